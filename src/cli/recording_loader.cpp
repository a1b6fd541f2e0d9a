/*
 * Finds, reads and parses the files of one COMTRADE recording from a path given on the command
 * line. resolveRecording lets the shared resolver inspect the requested file's folder through
 * callbacks and learn which companion files exist. loadRecordingFiles reads them into a file set,
 * preferring a combined file, and openRecording parses that set, collects warnings and completes
 * merged metadata. Every failure reaches the caller as std::runtime_error carrying the message
 * shown to the user.
 */
#include "cli/recording_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "core/comtrade/companion_files.h"
#include "core/comtrade/large_buffer.h"
#include "core/comtrade/text.h"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Builds strerror's text followed by the raw code, e.g. code 2 gives the system's text for it,
// then " (os error 2)".
std::string osError(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Reads a whole file with the desktop program's size limit and messages.
std::string readFileBytes(const std::string& path) {
    // The error_code overloads turn filesystem errors into these messages instead of
    // filesystem_error exceptions.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) throw std::runtime_error("The file " + path + " could not be opened: " + osError(ec.value()));
    // Directories and other non-regular entries are refused before their size is asked.
    if (!fs::is_regular_file(status)) throw std::runtime_error(path + " is not a file.");
    const auto size = fs::file_size(path, ec);
    if (ec) throw std::runtime_error("The file " + path + " could not be opened: " + osError(ec.value()));
    // Size is checked before any memory is allocated. The MB figure is bytes divided by 1048576,
    // rounded down: 300,000,000 bytes reads as 286 MB.
    if (size > comtrade::MAX_FILE_BYTES)
        throw std::runtime_error("This file is " + std::to_string(size / 1048576) +
                                 " MB. Velmor Zuvadir opens files up to 250 MB.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("The file " + path + " could not be read: " + osError(errno));
    std::string bytes;
    comtrade::sizeOnce(bytes, static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A read shorter than the size taken before opening is a failure. errno falls back to EIO when
    // the stream left it at zero.
    if (static_cast<uint64_t>(in.gcount()) != size)
        throw std::runtime_error("The file " + path + " could not be read: " + osError(errno ? errno : EIO));
    return bytes;
}

}  // namespace

ResolvedFiles resolveRecording(const std::string& path) {
    const fs::path p(path);
    // A bare file name has no parent path, so the current directory is listed.
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    comtrade::RecordingFolder folder;
    // The callbacks capture p and parent by reference, so they are only valid during the
    // resolveRecordingFiles call below.
    folder.requestedIsFile = [&] {
        std::error_code ec;
        return fs::is_regular_file(p, ec);
    };
    folder.forEachEntry = [&](const std::function<void(std::string_view)>& visit) {
        std::error_code ec;
        // Listing stops quietly at the first directory error, so an unreadable folder gives fewer
        // candidates or none rather than an exception.
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            visit(it->path().filename().string());
    };
    folder.regularFilePath = [&](std::string_view name) -> std::optional<std::string> {
        const fs::path entry = parent / std::string(name);
        std::error_code ec;
        if (!fs::is_regular_file(entry, ec))
            return std::nullopt;
        return entry.string();
    };
    auto resolved = comtrade::resolveRecordingFiles(p.filename().string(), path, folder);
    // The resolver returns either an error message, thrown here as runtime_error, or the resolved
    // files.
    if (auto* message = std::get_if<std::string>(&resolved))
        throw std::runtime_error(*message);
    auto& files = std::get<comtrade::ResolvedRecordingFiles>(resolved);
    ResolvedFiles r;
    r.name = files.stem;
    // paths is mapped by position in the order cfg, dat, cff, hdr, inf.
    r.cfg = files.paths[0];
    r.dat = files.paths[1];
    r.cff = files.paths[2];
    r.hdr = files.paths[3];
    r.inf = files.paths[4];
    return r;
}

comtrade::RecordingFileSet loadRecordingFiles(const std::string& path) {
    const ResolvedFiles r = resolveRecording(path);
    comtrade::RecordingFileSet set;
    auto load = [](const std::string& p) { return comtrade::NamedBytes{fileName(p), readFileBytes(p)}; };
    // When a combined file is found only it is read; any .cfg, .dat, .hdr or .inf beside it is
    // ignored.
    if (r.cff) {
        set.cff = load(*r.cff);
        return set;
    }
    if (r.cfg && r.dat) {
        set.cfg = load(*r.cfg);
        set.dat = load(*r.dat);
        // A header or information file that cannot be read is left out.
        try {
            if (r.hdr) set.hdr = load(*r.hdr);
        } catch (const std::exception&) {
        }
        try {
            if (r.inf) set.inf = load(*r.inf);
        } catch (const std::exception&) {
        }
        return set;
    }
    // Half of a pair gets a message naming the missing partner; with neither, the path is not a
    // recording.
    if (r.cfg)
        throw std::runtime_error("The .dat file for " + r.name +
                                 " was not found next to the .cfg file. Keep both files in the same folder.");
    if (r.dat)
        throw std::runtime_error("The .cfg file for " + r.name +
                                 " was not found next to the .dat file. Keep both files in the same folder.");
    throw std::runtime_error(fileName(path) + " is not a COMTRADE recording (.cff, or .cfg with .dat).");
}

comtrade::Recording openRecording(const std::string& path, std::vector<std::string>& warnings,
                                  const std::string& encoding) {
    comtrade::ReadOptions options;
    options.textEncoding = encoding;
    // The parser reports warnings through this callback, which appends them to the caller's
    // vector.
    options.warn = [&](const std::string& w) { warnings.push_back(w); };
    comtrade::Recording rec = comtrade::parseRecordingFiles(loadRecordingFiles(path), options);
    // The time-base warning is also added to the list, so callers see it with the others.
    if (rec.metadata.timeBaseWarning) warnings.push_back(*rec.metadata.timeBaseWarning);
    // Only headers that isVelmorMergedHeader recognises get their metadata rebuilt by
    // backfillMergedMetadata.
    if (comtrade::isVelmorMergedHeader(rec.metadata.headerText))
        rec.metadata = comtrade::backfillMergedMetadata(rec.metadata, true);
    return rec;
}

}  // namespace velmor::cli
