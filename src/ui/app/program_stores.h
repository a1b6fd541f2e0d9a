#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

namespace velmor::store {
class KeyValueStore;
class LibraryStore;
class SerialQueue;
class SettingsStore;
}  // namespace velmor::store

namespace velmor::ui {

class DatabaseRecordingLibrary;
class DatabaseTextStore;
class DatabaseWorkspaceAccess;
class RecordingLibrary;
class SettingsAccess;
class TextStore;
class WorkspaceAccess;

// Everything the program keeps on disk, in the one database file
// "velmor.db" of the data folder: the key-value values (settings, theme,
// recent recordings), the saved view state and the recording library.
//
// Guarantees:
// - The database is opened (and its tables created) in the constructor, and
//   the settings are loaded there, so the first window can be drawn with the
//   stored theme. A database that cannot be opened leaves the program
//   running on defaults; openError() says why. A database that opens but
//   cannot be written keeps what it holds readable; readOnlyWarning() says so.
// - Writes never run on the UI thread: each subsystem (key-value values,
//   view state, library) has its own serial queue, so writes of one
//   subsystem land in the order they were made.
// - flush() and the destructor wait for every write already queued, so
//   closing the program loses nothing.
// Create it on the UI thread after the application object.
class ProgramStores {
public:
    explicit ProgramStores(const QString& dataFolder);
    ~ProgramStores();
    ProgramStores(const ProgramStores&) = delete;
    ProgramStores& operator=(const ProgramStores&) = delete;

    // The per-user data folder (QStandardPaths::AppDataLocation).
    static QString defaultDataFolder();

    const std::filesystem::path& databaseFile() const { return m_file; }
    // Why the database could not be opened at start-up, if it could not.
    const std::optional<QString>& openError() const { return m_openError; }
    // Set when the database opened but cannot be written (a read-only data
    // folder or medium): what the user should know about it.
    const std::optional<QString>& readOnlyWarning() const { return m_readOnlyWarning; }

    TextStore& text();
    SettingsAccess& settings();
    store::SettingsStore& settingsStore();
    WorkspaceAccess& workspaces();
    RecordingLibrary& library();
    DatabaseRecordingLibrary& databaseLibrary();
    store::LibraryStore& libraryStore();
    // The theme the program last applied ("light" or "dark").
    QString rememberedTheme();

    // Blocks until every write queued so far has run.
    void flush();

private:
    std::filesystem::path m_file;
    std::optional<QString> m_openError;
    std::optional<QString> m_readOnlyWarning;
    std::unique_ptr<store::KeyValueStore> m_kv;
    std::unique_ptr<store::SerialQueue> m_kvWrites;
    std::unique_ptr<store::SettingsStore> m_settingsStore;
    std::unique_ptr<SettingsAccess> m_settings;
    std::unique_ptr<DatabaseTextStore> m_text;
    std::unique_ptr<DatabaseWorkspaceAccess> m_workspaces;
    std::unique_ptr<store::LibraryStore> m_library;
    std::unique_ptr<DatabaseRecordingLibrary> m_recordingLibrary;
};

}  // namespace velmor::ui
