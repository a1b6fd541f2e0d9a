#pragma once

// Saved view state per recording (table workspaces), keyed by workspace id.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace SQLite {
class Database;
}

namespace velmor::store {

// Use from one thread. The connection opens on first use; a failed open is
// forgotten so the next call tries again.
class WorkspaceStore {
public:
    using Clock = std::function<int64_t()>;
    explicit WorkspaceStore(std::filesystem::path databaseFile, Clock now = {});
    ~WorkspaceStore();

    // The stored config, or nothing when none is stored (or it is not JSON).
    // Throws when the database cannot be opened or read, so that a caller
    // never takes a failed read for "nothing saved" and writes over it.
    std::optional<nlohmann::json> loadWorkspace(const std::string& id);

    // Writes {id, config, saved_at: now}. Throws std::runtime_error with
    // "Could not open the workspace store" when the database cannot be opened,
    // or the database's message when the write fails.
    void saveWorkspace(const std::string& id, const nlohmann::json& config);

private:
    SQLite::Database& db();

    std::filesystem::path m_file;
    Clock m_now;
    std::unique_ptr<SQLite::Database> m_db;
};

}  // namespace velmor::store
