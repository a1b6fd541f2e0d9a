// A writer process killed in the middle of an import must leave a database
// that opens, passes SQLite's integrity check and holds only whole recordings.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "store/library_store.h"
#include "store_test_support.h"

using namespace velmor;
using namespace velmor::store;

namespace {

// Runs in the child: imports many recordings, writing one byte to `pipe`
// before each one. Never returns.
[[noreturn]] void importForever(const std::filesystem::path& db, int pipe, int round) {
    // Each set's name includes the round number, so every round imports new ids instead of finding
    // recordings that are already stored.
    std::vector<library::LoadedFileSet> sets;
    for (int i = 0; i < 40; ++i)
        sets.push_back(test::combinedSet("R" + std::to_string(round) + "-" + std::to_string(i),
                                         1'500'000));
    LibraryStore store(db);
    // The progress callback writes one byte per call so the parent can count how far the import
    // has got.
    store.importRecordings(sets, std::nullopt, [&](size_t, size_t, const std::string&) {
        const char byte = 1;
        (void)!write(pipe, &byte, 1);
    });
    // _exit ends the forked child without running the parent's destructors or flushing stdio
    // buffers it inherited.
    _exit(0);
}

// Runs in the child: imports five recordings and, while the third one's file
// row has been written but its transaction not committed, tells the parent
// and waits to be killed.
[[noreturn]] void importUntilThirdFileWritten(const std::filesystem::path& db, int pipe) {
    struct Hook {
        int pipe;
        int files = 0;
    };
    // The update hook is given a capture-less lambda and nullptr as user data, so its counter and
    // pipe must live in a static.
    static Hook hook{pipe};
    std::vector<library::LoadedFileSet> sets;
    for (int i = 0; i < 5; ++i) sets.push_back(test::combinedSet("Mid" + std::to_string(i), 200'000));
    // The store's third argument receives the database handle, and the hook is installed through
    // it on that connection.
    LibraryStore store(db, {}, [](SQLite::Database& d) {
        sqlite3_update_hook(
            d.getHandle(),
            [](void*, int op, const char*, const char* table, sqlite3_int64) {
                // Only inserts into files are counted. The third one belongs to the third
                // recording, and sleeping keeps its transaction open until the parent's SIGKILL
                // arrives.
                if (op != SQLITE_INSERT || std::string_view(table) != "files") return;
                if (++hook.files == 3) {
                    const char byte = 1;
                    (void)!write(hook.pipe, &byte, 1);
                    std::this_thread::sleep_for(std::chrono::seconds(30));
                }
            },
            nullptr);
    });
    store.importRecordings(sets);
    _exit(0);
}

void expectConsistent(const std::filesystem::path& db) {
    SQLite::Database raw(db, SQLite::OPEN_READWRITE);
    EXPECT_EQ(raw.execAndGet("PRAGMA integrity_check").getString(), "ok");
    SQLite::Statement fk(raw, "PRAGMA foreign_key_check");
    // foreign_key_check returns one row per violation, so any row at all fails the check.
    EXPECT_FALSE(fk.executeStep()) << "dangling reference in " << fk.getColumn(0).getString();

    LibraryStore store(db);
    const auto snap = store.load();
    for (const auto& r : snap->recordings) {
        const auto files = store.getFiles(r.id);
        ASSERT_TRUE(files) << r.id;
        long long total = 0;
        for (const auto& [kind, f] : files->files) {
            // Each stored file must have the size recorded for it, and the sizes must add up to
            // sizeBytes; a file written only in part breaks both.
            EXPECT_EQ(static_cast<long long>(f.bytes.size()), r.files.at(kind).size);
            total += static_cast<long long>(f.bytes.size());
        }
        EXPECT_EQ(total, r.sizeBytes);
        // Names end in ".cff", so cutting 4 characters gives the station name. Parsing the stored
        // bytes back to that name shows the file is whole.
        EXPECT_EQ(store.loadLibraryComtrade(r.id).metadata.stationName,
                  r.name.substr(0, r.name.size() - 4));
    }
}

}  // namespace

TEST(ImportCrash, KilledInsideATransactionLeavesNoPartialRecording) {
    test::TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        importUntilThirdFileWritten(dir.db(), fds[1]);
    }
    close(fds[1]);
    char byte;
    // Blocks until the child reports that the third file row is written. SIGKILL cannot be caught,
    // so the child stops mid-transaction.
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    // Confirms that the kill ended the child, not a normal exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    expectConsistent(dir.db());
    LibraryStore store(dir.db());
    const auto snap = store.load();
    // Mid0 and Mid1 had committed before the kill.
    ASSERT_EQ(snap->recordings.size(), 2u);  // the third never committed
    std::set<std::string> names;
    for (const auto& r : snap->recordings) names.insert(r.name);
    EXPECT_EQ(names, (std::set<std::string>{"Mid0.cff", "Mid1.cff"}));
    SQLite::Database raw(dir.db());
    // Two file rows, not three: the uncommitted row of Mid2 was rolled back.
    EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM files").getInt(), 2);
}

TEST(ImportCrash, KilledWriterLeavesWholeRecordingsOnly) {
    test::TempDir dir;
    size_t before = 0;
    // Each pair gives the progress bytes to wait for and a delay before the kill, so the three
    // rounds stop the import at different moments on one growing database.
    const std::pair<int, int> killPoints[] = {{2, 0}, {4, 3}, {3, 11}};  // (progress, ms)
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            importForever(dir.db(), fds[1], round);
        }
        close(fds[1]);
        int seen = 0;
        char byte;
        while (seen < killPoints[round].first && read(fds[0], &byte, 1) == 1) ++seen;
        ASSERT_EQ(seen, killPoints[round].first) << "the import ended before it could be killed";
        std::this_thread::sleep_for(std::chrono::milliseconds(killPoints[round].second));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        EXPECT_TRUE(WIFSIGNALED(status));

        expectConsistent(dir.db());
        LibraryStore store(dir.db());
        const size_t now = store.load()->recordings.size();
        // A progress byte is written before each recording, so after N bytes at least N-1
        // recordings have committed. Round 0, for example, waits for 2 bytes, so it needs at least
        // 1 new recording. Fewer than 40 means the kill landed before the import ended.
        EXPECT_GE(now, before + killPoints[round].first - 1);
        EXPECT_LT(now, before + 40);
        before = now;
    }
}
