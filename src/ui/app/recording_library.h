#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "ui/app/recording_loader.h"

class QObject;

namespace velmor::store {
class LibraryStore;
}

namespace velmor::ui {

struct LibraryImportAnswer {
    int added = 0;
    int existing = 0;
    QList<LoadFailure> failed;
};

// The recording library as the open flow sees it. The database-backed
// library implements it; answers arrive on the thread of `context`.
class RecordingLibrary {
public:
    virtual ~RecordingLibrary() = default;
    // The answer, or the message of a failure that added nothing.
    using ImportDone = std::function<void(std::variant<LibraryImportAnswer, QString>)>;
    // (position of the set about to be imported, count, its name); at the
    // end (count, count, empty). Called on the thread of `context`.
    using ImportProgress = std::function<void(int, int, const QString&)>;
    virtual void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context,
                                  ImportDone done, ImportProgress progress = {}) = 0;
    // Nothing on success, else the failure's message.
    using RecordDone = std::function<void(std::optional<QString>)>;
    virtual void recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                                       RecordDone done) = 0;
};

// A library kept in memory for the life of the process (tests). Two recordings are the same when
// their file names (ignoring case) and file sizes are equal.
class MemoryRecordingLibrary : public RecordingLibrary {
public:
    void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context, ImportDone done,
                          ImportProgress progress = {}) override;
    void recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                               RecordDone done) override;
    int size() const { return int(m_keys.size()); }

private:
    bool add(const LoadedFileSet& recording);
    QSet<QByteArray> m_keys;
};

// The library in the program's database. Every operation runs on the
// library's serial queue, in call order, off the UI thread; answers and
// progress come back on the thread of `context`. The files are shared with
// the queue, never copied. A recording just opened is recorded by its
// contents: when the library already holds the same files only its
// lastOpenedAt (and a missing source path) changes; otherwise its summary
// comes from the viewer's note, or from a parse on the queue without one.
class DatabaseRecordingLibrary : public RecordingLibrary {
public:
    // What the viewer learnt when it parsed exactly these files (the same
    // object, not equal contents): their workspace id and metadata. Lets a
    // recording just opened enter the library without a second parse.
    struct OpenedNote {
        std::string workspaceId;
        comtrade::RecordingMetadata metadata;
    };
    using NoteSource = std::function<std::optional<OpenedNote>(
        const std::shared_ptr<const comtrade::RecordingFileSet>& files)>;

    explicit DatabaseRecordingLibrary(store::LibraryStore& store);
    // Asked on the UI thread each time a recording just opened is recorded.
    void setNoteSource(NoteSource source) { m_notes = std::move(source); }
    void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context, ImportDone done,
                          ImportProgress progress = {}) override;
    void recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                               RecordDone done) override;

private:
    store::LibraryStore& m_store;
    NoteSource m_notes;
};

}  // namespace velmor::ui
