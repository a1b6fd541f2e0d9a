// Real recordings go into the library and come back byte for byte: the
// workspace id of what is read back equals the id it was stored under.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/library/library_rules.h"
#include "core/library/workspace_id.h"
#include "store/library_store.h"
#include "store_test_support.h"

using namespace velmor;
using namespace velmor::store;

namespace {

// Reads in binary mode so newline translation cannot change the bytes. A file that cannot be
// opened reads as empty.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the corpus, grouped into recordings as a drop would group them.
std::vector<library::LoadedFileSet> corpusSets() {
    const std::filesystem::path root = VELMOR_CORPUS_DIR;
    std::vector<library::LoadedFileSet> sets;
    std::error_code ec;
    // A missing corpus folder gives an empty list, and the test turns that into a skip.
    if (!std::filesystem::is_directory(root, ec)) return sets;
    std::map<std::filesystem::path, std::vector<comtrade::NamedBytes>> byFolder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        // Files over 20,000,000 bytes are left out of the corpus.
        if (!entry.is_regular_file() || entry.file_size() > 20'000'000) continue;
        byFolder[entry.path().parent_path()].push_back(
            {entry.path().filename().string(), readAll(entry.path())});
    }
    // Files are grouped per folder, so files pair only with others in the same folder. Each set's
    // path is its folder joined with the set name.
    for (auto& [folder, files] : byFolder) {
        auto groups = library::groupRecordingFiles(files);
        for (auto& set : groups.sets) {
            set.path = (folder / set.name).string();
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

}  // namespace

TEST(CorpusImport, StoredBytesComeBackUnchanged) {
    const auto sets = corpusSets();
    if (sets.empty()) GTEST_SKIP() << "no corpus of real recordings";
    test::TempDir dir;
    LibraryStore store(dir.db());
    const auto result = store.importRecordings(sets);
    EXPECT_FALSE(result.added.empty());
    // Every set must land in exactly one of added, existing or failed.
    EXPECT_EQ(result.added.size() + result.existing.size() + result.failed.size(), sets.size());
    for (const auto& f : result.failed) EXPECT_FALSE(f.message.empty()) << f.name;

    LibraryStore reopened(dir.db());
    const auto snap = reopened.load();
    // The database started empty, so an existing entry can only repeat another corpus set and adds
    // no row. The row count must therefore equal the added count.
    EXPECT_EQ(snap->recordings.size(), result.added.size());
    for (const auto& r : snap->recordings) {
        const auto set = reopened.openLibraryRecording(r.id);
        EXPECT_EQ(library::computeWorkspaceId(set.files), r.id) << r.name;
    }
}
