/*
 * Checks the settings and workspace stores against a real database file in a fresh temporary
 * folder for each test. The settings tests seed or damage the stored settings record through
 * KeyValueStore. They then drive SettingsStore through load, group updates and resets, and read
 * back both its in-memory settings and what a newly built store sees. Clock lambdas passed to the
 * constructors fix the timestamps that get written, so saved times can be compared exactly. The
 * failure cases use a trigger that aborts updates, or a folder where the database file should be,
 * to show that reads fall back to defaults and failed writes do not throw.
 */
#include "store/settings_store.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/workspace_store.h"
#include "store_test_support.h"

using namespace velmor::store;
using velmor::settings::DEFAULT_SETTINGS;

// Before load the store reports the defaults. After load the test expects the stored chartFontSize
// to be kept, the unknown "extra" key to be dropped, and the stored "system" theme to read back as
// "light".
TEST(SettingsStore, DefaultsUntilLoadedThenMergedStoredRecord) {
    test::TempDir dir;
    KeyValueStore kv(dir.db());
    kv.set(keys::SETTINGS, R"({"appearance":{"theme":"system","chartFontSize":14},"extra":1})");
    SettingsStore store(kv, [] { return 1000; });
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.settings(), DEFAULT_SETTINGS);
    int published = 0;
    // The subscription is made before load, so the publish count covers exactly the one publish
    // that load makes.
    store.subscribe([&](const auto&) { ++published; });
    store.load();
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(store.settings()["appearance"]["theme"], "light");
    EXPECT_EQ(store.settings()["appearance"]["chartFontSize"], 14);
    EXPECT_FALSE(store.settings().contains("extra"));
}

TEST(SettingsStore, ChangesAreSavedAndThemeRemembered) {
    test::TempDir dir;
    {
        // The inner scope destroys the first store and its KeyValueStore before the second pair
        // opens the same file.
        KeyValueStore kv(dir.db());
        SettingsStore store(kv, [] { return 42; });
        store.load();
        store.updateGroup("appearance", {{"theme", "dark"}});
        store.updateGroup("viewer", {{"gridLines", false}});
        // resetGroup undoes the gridLines edit, so the reopened store expects gridLines back at
        // true.
        store.resetGroup("viewer");
        store.updateGroup("analysis", {{"harmonicsMaxOrder", 40}});
    }
    KeyValueStore kv(dir.db());
    // rememberedTheme is static and reads straight from kv, without needing a loaded store.
    EXPECT_EQ(SettingsStore::rememberedTheme(kv), "dark");
    SettingsStore again(kv);
    again.load();
    EXPECT_EQ(again.settings()["appearance"]["theme"], "dark");
    EXPECT_EQ(again.settings()["viewer"]["gridLines"], true);
    EXPECT_EQ(again.settings()["analysis"]["harmonicsMaxOrder"], 40);
    // updatedAt keeps the clock value 42 written by the first store, even though the second store
    // was built without a clock.
    EXPECT_EQ(again.settings()["updatedAt"], 42);

    again.resetAll();
    EXPECT_EQ(SettingsStore::rememberedTheme(kv), "light");
}

TEST(SettingsStore, DamagedRecordGivesDefaultsAndFailedSaveIsIgnored) {
    test::TempDir dir;
    KeyValueStore kv(dir.db());
    kv.set(keys::SETTINGS, "{broken");
    SettingsStore store(kv, [] { return 7; });
    store.load();
    EXPECT_EQ(store.settings(), DEFAULT_SETTINGS);

    {
        auto db = openDatabase(dir.db());
        // The trigger aborts every UPDATE on the kv table, so the next save fails while the
        // damaged record is still in place.
        db->exec("CREATE TRIGGER no_writes BEFORE UPDATE ON kv BEGIN "
                 "SELECT RAISE(ABORT, 'read-only'); END");
    }
    // The failed save must not throw. The in-memory change must survive it, while the stored text
    // stays the damaged one.
    EXPECT_NO_THROW(store.updateGroup("viewer", {{"chartLineWidth", 3}}));
    EXPECT_EQ(store.settings()["viewer"]["chartLineWidth"], 3);
    EXPECT_EQ(*kv.get(keys::SETTINGS), "{broken");
}

TEST(SettingsStore, UnopenableDatabaseReadsAsDefaults) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.db());  // a folder where the file should be
    KeyValueStore kv(dir.db());
    // With a folder at the database path, get returns nullopt instead of throwing.
    EXPECT_EQ(kv.get(keys::SETTINGS), std::nullopt);
    SettingsStore store(kv);
    store.load();
    EXPECT_EQ(store.settings(), DEFAULT_SETTINGS);
    EXPECT_NO_THROW(store.resetAll());
}

TEST(WorkspaceStore, SaveLoadAndFailures) {
    test::TempDir dir;
    WorkspaceStore ws(dir.db(), [] { return 5; });
    EXPECT_EQ(ws.loadWorkspace("local:x"), std::nullopt);
    ws.saveWorkspace("local:x", {{"version", 2}, {"activeTab", "phasors"}});
    // The second save under the same key replaces what loadWorkspace returns, and saved_at holds
    // the value 5 from the injected clock.
    ws.saveWorkspace("local:x", {{"version", 2}, {"activeTab", "harmonics"}});
    EXPECT_EQ((*ws.loadWorkspace("local:x"))["activeTab"], "harmonics");
    SQLite::Database raw(dir.db());
    EXPECT_EQ(raw.execAndGet("SELECT saved_at FROM workspaces").getInt(), 5);

    test::TempDir other;
    std::filesystem::create_directories(other.db());
    // Unlike the settings path, WorkspaceStore reports an unopenable file by throwing
    // std::runtime_error, for both load and save.
    WorkspaceStore broken(other.db());
    EXPECT_THROW(broken.loadWorkspace("local:x"), std::runtime_error);
    try {
        broken.saveWorkspace("local:x", {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not open the workspace store");
    }
}
