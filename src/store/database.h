#pragma once

// The program's one database file. Every store opens its own connection to
// it (a connection is used by one thread at a time); the file is in WAL mode
// so readers never wait for the writer, and foreign keys are enforced so a
// recording's files and folder memberships cannot outlive it.

#include <filesystem>
#include <memory>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace velmor::store {

constexpr std::string_view DATABASE_FILE_NAME = "velmor.db";
constexpr int SCHEMA_VERSION = 1;

// Opens the file (creating it and its folder when missing), switches on WAL
// and foreign keys, and creates the tables that are missing. Throws
// SQLite::Exception or std::filesystem::filesystem_error on failure, and
// std::runtime_error for a file written by a newer schema.
std::unique_ptr<SQLite::Database> openDatabase(const std::filesystem::path& file);

// Whether SQLite opened `db` read-only: a file or folder the user may not
// write, or a read-only medium. Reads work; every write fails.
bool isReadOnly(SQLite::Database& db);

}  // namespace velmor::store
