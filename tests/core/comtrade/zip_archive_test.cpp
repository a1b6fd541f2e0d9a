/*
 * Checks makeZipArchive by packing named entries and reading them back with libzip. The entries
 * include non-ASCII names, a large repetitive text, an empty file and raw binary bytes. The test
 * compares each entry's name and bytes in order and checks that the large text was compressed.
 */
#include "core/comtrade/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

using namespace velmor::comtrade;

namespace {

// Reads every entry of an archive back with the ZIP library itself.
std::vector<std::pair<std::string, std::string>> readBack(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // A freep argument of 0 means the source does not own the buffer, so bytes must stay alive
    // until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip check the archive's consistency, so a malformed directory fails
    // the open instead of reading garbage.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!archive) {
        // If the open fails, the archive never took the source, so it is freed here.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a readable archive";
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(static_cast<size_t>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        // An entry that cannot be opened is skipped, so the final comparison with the expected
        // list reports it.
        if (!file) continue;
        EXPECT_EQ(zip_fread(file, content.data(), content.size()), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
        entries.emplace_back(st.name, content);
    }
    zip_close(archive);
    return entries;
}

}  // namespace

TEST(ZipArchive, EntriesReadBackInOrderWithTheirNamesAndBytes) {
    std::string big;
    // About 200 000 short numbers that repeat every 97 values compress well. The size check below
    // therefore only passes if the entry was deflated.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i % 97) + ",";
    const std::vector<std::pair<std::string, std::string>> entries{
        {"Überspannung.cfg", "Station,Relay,1999\r\n"},
        {"Überspannung.dat", big},
        {"empty.inf", ""},
        {"binary.dat", std::string("\0\1\2\xFF", 4)}};
    const std::string zip = makeZipArchive(entries);
    EXPECT_LT(zip.size(), big.size() / 2);  // deflated
    EXPECT_EQ(readBack(zip), entries);
}
