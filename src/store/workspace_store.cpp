/*
 * Reads and writes per-workspace JSON configs in the workspaces table of an SQLite file, opening
 * the connection lazily through db(). Each call prepares its own statement. saved_at comes from
 * the injected clock, or from wall-clock milliseconds when no clock is given.
 */
#include "store/workspace_store.h"

#include <chrono>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>

#include "store/database.h"

namespace velmor::store {

WorkspaceStore::WorkspaceStore(std::filesystem::path databaseFile, Clock now)
    : m_file(std::move(databaseFile)), m_now(std::move(now)) {
    if (!m_now) {
        m_now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

WorkspaceStore::~WorkspaceStore() = default;

SQLite::Database& WorkspaceStore::db() {
    // m_db stays null when openDatabase throws, so a later call retries the open; the original
    // error is replaced by one fixed message.
    if (!m_db) {
        try {
            m_db = openDatabase(m_file);
        } catch (const std::exception&) {
            throw std::runtime_error("Could not open the workspace store");
        }
    }
    return *m_db;
}

std::optional<nlohmann::json> WorkspaceStore::loadWorkspace(const std::string& id) {
    SQLite::Statement q(db(), "SELECT config FROM workspaces WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    // A record that is not JSON can never be read back: it counts as none.
    auto config = nlohmann::json::parse(q.getColumn(0).getString(), nullptr, false);
    if (config.is_discarded()) return std::nullopt;
    return config;
}

void WorkspaceStore::saveWorkspace(const std::string& id, const nlohmann::json& config) {
    // Upsert: a new id inserts a row, and an existing id has its config and saved_at replaced.
    SQLite::Statement q(db(),
                        "INSERT INTO workspaces(id, config, saved_at) VALUES(?, ?, ?) "
                        "ON CONFLICT(id) DO UPDATE SET config = excluded.config, "
                        "saved_at = excluded.saved_at");
    q.bind(1, id);
    q.bind(2, config.dump());
    q.bind(3, static_cast<int64_t>(m_now()));
    q.exec();
}

}  // namespace velmor::store
