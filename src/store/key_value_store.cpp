/*
 * Stores string values by key in the kv table through one connection opened on first use; every
 * call holds m_mutex while it builds and runs its statement.
 */
#include "store/key_value_store.h"

#include <SQLiteCpp/Statement.h>

#include "store/database.h"

namespace velmor::store {

KeyValueStore::KeyValueStore(std::filesystem::path databaseFile)
    : m_file(std::move(databaseFile)) {}

KeyValueStore::~KeyValueStore() = default;

SQLite::Database& KeyValueStore::db() {
    // When openDatabase throws, m_db stays empty and the next call tries again.
    if (!m_db) m_db = openDatabase(m_file);
    return *m_db;
}

std::optional<std::string> KeyValueStore::get(std::string_view key) {
    std::lock_guard lock(m_mutex);
    // Any failure, a failed open included, returns nullopt just like a missing key.
    try {
        SQLite::Statement q(db(), "SELECT value FROM kv WHERE key = ?");
        q.bind(1, std::string(key));
        if (q.executeStep()) return q.getColumn(0).getString();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void KeyValueStore::set(std::string_view key, std::string_view value) {
    std::lock_guard lock(m_mutex);
    // Upsert: a new key is inserted, an existing key has its value replaced.
    SQLite::Statement q(db(),
                        "INSERT INTO kv(key, value) VALUES(?, ?) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    q.bind(1, std::string(key));
    q.bind(2, std::string(value));
    q.exec();
}

void KeyValueStore::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    SQLite::Statement q(db(), "DELETE FROM kv WHERE key = ?");
    q.bind(1, std::string(key));
    q.exec();
}

}  // namespace velmor::store
