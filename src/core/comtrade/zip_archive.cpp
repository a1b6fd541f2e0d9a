/*
 * Builds a ZIP archive in memory with libzip. An empty writable buffer source is opened as an
 * archive, each entry is added straight from the caller's string, and zip_close writes the archive
 * into the buffer. The buffer is then reopened and read back into the returned string. Every
 * failure releases what it holds and throws std::runtime_error.
 */
#include "core/comtrade/zip_archive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace velmor::comtrade {

std::string makeZipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("Could not create the ZIP archive.");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("Could not create the ZIP archive.");
    }
    // zip_close drops the archive's reference to the source, so this extra reference keeps the
    // buffer and its written bytes alive for the read-back; that is why each later path frees
    // buffer itself.
    zip_source_keep(buffer);  // read the finished archive back after closing
    auto fail = [&](const std::string& what) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error(what);
    };
    for (const auto& [name, content] : entries) {
        // With freep 0 the source borrows content's bytes, which stay valid because entries
        // outlives zip_close.
        zip_source_t* src = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!src) fail("Could not add " + name + " to the ZIP archive.");
        // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
        if (zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // A source that zip_file_add rejected still belongs to the caller, so it is freed
            // before fail discards the archive.
            zip_source_free(src);
            fail("Could not add " + name + " to the ZIP archive.");
        }
    }
    if (zip_close(archive) < 0) fail("Could not write the ZIP archive.");

    std::string bytes;
    if (zip_source_open(buffer) < 0) {
        zip_source_free(buffer);
        throw std::runtime_error("Could not read the ZIP archive back.");
    }
    char chunk[65536];
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<size_t>(n));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

}  // namespace velmor::comtrade
