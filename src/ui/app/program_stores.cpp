/*
 * Opens the database file once to create it and to detect a read-only file, then builds each store
 * over that file. Settings writes go through a serial queue, and the text store shares that queue.
 * Workspace access and the library store each take the file path, and the recording library wraps
 * the library store. Start-up failures become user messages, and construction goes on either way.
 * flush drains every queue, and the destructor flushes before tearing the stores down in reverse
 * order of construction.
 */
#include "ui/app/program_stores.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include "store/database.h"
#include "store/key_value_store.h"
#include "store/library_store.h"
#include "store/serial_queue.h"
#include "store/settings_store.h"
#include "ui/app/recording_library.h"
#include "ui/app/settings_access.h"
#include "ui/app/text_store.h"
#include "ui/app/workspace_access.h"

namespace velmor::ui {

QString ProgramStores::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// m_file is the data folder made absolute, joined with DATABASE_FILE_NAME.
ProgramStores::ProgramStores(const QString& dataFolder)
    : m_file(std::filesystem::path(QDir(dataFolder).absolutePath().toStdString()) /
             std::string(store::DATABASE_FILE_NAME)) {
    try {
        // Creates the folder, the file and its tables once, before any store
        // opens its own connection.
        const auto db = store::openDatabase(m_file);
        // db is a local and goes away at the end of the try, so this connection serves only setup
        // and the read-only check.
        if (store::isReadOnly(*db)) {
            m_readOnlyWarning =
                QStringLiteral(
                    "%1 cannot be written. Settings, saved views and library changes "
                    "last only until the program closes.")
                    .arg(QDir::toNativeSeparators(QString::fromStdString(m_file.string())));
            qWarning().noquote() << "The database is read-only:"
                                 << QString::fromStdString(m_file.string());
        }
    } catch (const SQLite::Exception& error) {
        // A read-only folder or medium: SQLite cannot even set up its
        // write-ahead log there. Say so in the user's terms.
        m_openError =
            error.getErrorCode() == SQLITE_READONLY
                ? QStringLiteral(
                      "The data folder is read-only: %1 cannot be written. "
                      "The program runs on its defaults and keeps nothing.")
                      .arg(QDir::toNativeSeparators(QString::fromStdString(m_file.string())))
                : QString::fromStdString(error.what());
        // SQLite exceptions are caught first so a read-only error gets its own message. Any other
        // std::exception falls to the next handler.
        qWarning().noquote() << "Could not open the database"
                             << QString::fromStdString(m_file.string()) << ":" << error.what();
    } catch (const std::exception& error) {
        m_openError = QString::fromStdString(error.what());
        qWarning().noquote() << "Could not open the database"
                             << QString::fromStdString(m_file.string()) << ":" << error.what();
    }
    // The stores are built even when opening failed.
    m_kv = std::make_unique<store::KeyValueStore>(m_file);
    m_kvWrites = std::make_unique<store::SerialQueue>();
    // The writer captures raw pointers. They stay valid because the destructor resets the settings
    // store and flushes before destroying the queue and the key-value store.
    m_settingsStore = std::make_unique<store::SettingsStore>(
        *m_kv, store::SettingsStore::Clock{},
        [kv = m_kv.get(), writes = m_kvWrites.get()](std::string_view key, std::string value) {
            // The key is copied into a std::string because the string_view may not outlive the
            // queued task.
            writes->post([kv, key = std::string(key), value = std::move(value)] {
                try {
                    kv->set(key, value);
                } catch (const std::exception& error) {
                    // A failed write is only logged, so the in-memory setting and the file can
                    // differ.
                    qWarning().noquote() << "Failed to save settings:" << error.what();
                }
            });
        });
    m_settingsStore->load();
    m_settings = std::make_unique<SettingsAccess>(*m_settingsStore);
    // The text store shares m_kvWrites, so its writes and settings writes land in one order.
    m_text = std::make_unique<DatabaseTextStore>(*m_kv, *m_kvWrites);
    m_workspaces = std::make_unique<DatabaseWorkspaceAccess>(m_file);
    m_library = std::make_unique<store::LibraryStore>(m_file);
    m_recordingLibrary = std::make_unique<DatabaseRecordingLibrary>(*m_library);
}

ProgramStores::~ProgramStores() {
    // Queued work first, while everything it uses still exists.
    flush();
    // Reset in reverse of construction: each wrapper goes before what it wraps, and the settings
    // store goes before the queue and key-value store its writer captured.
    m_recordingLibrary.reset();
    m_library.reset();
    m_workspaces.reset();
    m_text.reset();
    m_settings.reset();
    m_settingsStore.reset();
    m_kvWrites.reset();
    m_kv.reset();
}

TextStore& ProgramStores::text() {
    return *m_text;
}
SettingsAccess& ProgramStores::settings() {
    return *m_settings;
}
store::SettingsStore& ProgramStores::settingsStore() {
    return *m_settingsStore;
}
WorkspaceAccess& ProgramStores::workspaces() {
    return *m_workspaces;
}
RecordingLibrary& ProgramStores::library() {
    return *m_recordingLibrary;
}
DatabaseRecordingLibrary& ProgramStores::databaseLibrary() {
    return *m_recordingLibrary;
}
store::LibraryStore& ProgramStores::libraryStore() {
    return *m_library;
}

QString ProgramStores::rememberedTheme() {
    return QString::fromStdString(store::SettingsStore::rememberedTheme(*m_kv));
}

void ProgramStores::flush() {
    // Because the queue is serial, waiting on an empty task returns only after every earlier task
    // has run. The library queue below is drained the same way.
    m_kvWrites->post([] {}).wait();
    m_workspaces->flush();
    m_library->enqueue([](store::LibraryStore&) {}).wait();
}

}  // namespace velmor::ui
