#pragma once

// The interface's small stored values (the table kv), under the same key names
// and with the same JSON texts as the values they hold.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace velmor::store {

namespace keys {
inline constexpr std::string_view SETTINGS = "velmor-settings";
inline constexpr std::string_view THEME = "theme";
inline constexpr std::string_view RECENT_FILES = "velmor-offline-recent-files";
inline constexpr std::string_view PHASOR_LOG_SCALE = "velmor_phasor_log_scale";
inline constexpr std::string_view REPORT_EDITOR_UI = "velmor_report_editor_ui";
}  // namespace keys

// Opens its connection on first use and retries after a failed open. Reads
// never throw (a failure reads as missing); writes throw std::runtime_error.
// One lock guards the connection, so a read on one thread and a write on
// another (the program's write queue) never use it at the same time.
class KeyValueStore {
public:
    explicit KeyValueStore(std::filesystem::path databaseFile);
    ~KeyValueStore();

    std::optional<std::string> get(std::string_view key);
    void set(std::string_view key, std::string_view value);
    void remove(std::string_view key);

private:
    SQLite::Database& db();

    std::filesystem::path m_file;
    std::unique_ptr<SQLite::Database> m_db;
    std::mutex m_mutex;
};

}  // namespace velmor::store
