#include "store/database.h"

#include <sqlite3.h>

#include <stdexcept>

#include <SQLiteCpp/Transaction.h>

namespace velmor::store {

namespace {

// Every statement is IF NOT EXISTS, so running the script on a file that already holds some of the
// tables only adds the missing ones.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS kv(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS workspaces(
  id TEXT PRIMARY KEY,
  config TEXT NOT NULL,
  saved_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS recordings(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  station_name TEXT NOT NULL,
  device_id TEXT NOT NULL,
  trigger_time TEXT,
  duration_ms REAL NOT NULL,
  sample_rate_hz REAL NOT NULL,
  nominal_frequency REAL NOT NULL,
  analog_channels INTEGER NOT NULL,
  digital_channels INTEGER NOT NULL,
  revision_year INTEGER NOT NULL,
  files TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  source_path TEXT,
  merged INTEGER NOT NULL,
  notes TEXT NOT NULL,
  added_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_opened_at TEXT);
CREATE TABLE IF NOT EXISTS files(
  recording_id TEXT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('cff', 'cfg', 'dat', 'hdr', 'inf')),
  name TEXT NOT NULL,
  blob BLOB NOT NULL,
  PRIMARY KEY (recording_id, kind));
CREATE TABLE IF NOT EXISTS folders(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  color TEXT NOT NULL,
  sort_order INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS folder_items(
  id TEXT PRIMARY KEY,
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  recording_id TEXT NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
  date_label TEXT,
  added_at TEXT NOT NULL,
  UNIQUE (folder_id, recording_id));
CREATE INDEX IF NOT EXISTS folder_items_recording ON folder_items(recording_id);
)sql";

}  // namespace

std::unique_ptr<SQLite::Database> openDatabase(const std::filesystem::path& file) {
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    // FULLMUTEX serialises use of one connection across threads, and the 5000 ms busy timeout lets
    // a call wait for another connection's lock before failing with SQLITE_BUSY.
    auto db = std::make_unique<SQLite::Database>(
        file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX, 5000);
    // Large pages suit a file that is mostly recording bytes: a 250 MB blob
    // spans 16 times fewer overflow pages. Takes effect only on a new file.
    db->exec("PRAGMA page_size = 65536");
    // Foreign keys are a per-connection setting, so each open must switch them on for the ON
    // DELETE CASCADE clauses to act.
    db->exec("PRAGMA foreign_keys = ON");
    // page_size has to run before this, because once a file is in WAL mode its page size can no
    // longer change.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version > SCHEMA_VERSION)
        throw std::runtime_error("the database was written by a newer version of Velmor");
    if (version < SCHEMA_VERSION) {
        // IMMEDIATE takes the write lock at the start, so two processes opening a new file at once
        // create the schema one after the other; a fresh file reads user_version 0.
        SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
        db->exec(SCHEMA);
        db->exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
        tx.commit();
    }
    return db;
}

bool isReadOnly(SQLite::Database& db) {
    // sqlite3_db_readonly gives 1 for read-only, 0 for read-write and -1 for an unknown schema
    // name, so only 1 counts.
    return sqlite3_db_readonly(db.getHandle(), "main") == 1;
}

}  // namespace velmor::store
