/*
 * Provides two RecordingLibrary implementations. The memory one tells recordings apart by a
 * fingerprint of file names and sizes, and answers through a zero-delay timer, so callbacks come
 * after the call returns, as with the database one. The database one moves each request into a
 * closure on LibraryStore's queue and runs it there. Exceptions become message text. Answers and
 * progress go back through deliverOnUiThread, with a QPointer to the caller's context.
 */
#include "ui/app/recording_library.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/library/workspace_id.h"
#include "store/library_store.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {
namespace {

// Each of the five slots adds its lowercased name, a NUL, its byte count and a newline. An empty
// slot adds only the newline, so positions stay distinct: with no cff and "A.CFG" of 10 bytes, the
// key begins "\n", "a.cfg", NUL, "10\n".
QByteArray fingerprint(const comtrade::RecordingFileSet& files) {
    QByteArray key;
    for (const auto* file : {&files.cff, &files.cfg, &files.dat, &files.hdr, &files.inf}) {
        if (*file)
            key += QByteArray::fromStdString((*file)->name).toLower() + '\0' +
                   QByteArray::number(qulonglong((*file)->bytes.size()));
        key += '\n';
    }
    return key;
}

}  // namespace

// Returns true only for a fingerprint not seen before. Contents are never compared.
bool MemoryRecordingLibrary::add(const LoadedFileSet& recording) {
    const QByteArray key = fingerprint(*recording.files);
    if (m_keys.contains(key))
        return false;
    m_keys.insert(key);
    return true;
}

void MemoryRecordingLibrary::importRecordings(const QList<LoadedFileSet>& recordings,
                                              QObject* context, ImportDone done, ImportProgress) {
    LibraryImportAnswer answer;
    for (const LoadedFileSet& recording : recordings) {
        if (add(recording)) {
            ++answer.added;
        } else {
            ++answer.existing;
        }
    }
    // With a context, Qt drops the queued call if that object is destroyed first, and otherwise
    // runs it on the context's thread.
    QTimer::singleShot(0, context, [done = std::move(done), answer] { done(answer); });
}

void MemoryRecordingLibrary::recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                                                   RecordDone done) {
    // Whether the recording was new is ignored, and success is always answered.
    add(recording);
    QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
}

DatabaseRecordingLibrary::DatabaseRecordingLibrary(store::LibraryStore& library)
    : m_store(library) {}

namespace {

// Falls back to the given text when the exception carries an empty message.
QString failureText(const std::exception& error, const char* fallback) {
    const QString text = QString::fromStdString(error.what());
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

}  // namespace

void DatabaseRecordingLibrary::importRecordings(const QList<LoadedFileSet>& recordings,
                                                QObject* context, ImportDone done,
                                                ImportProgress progress) {
    // The sources are built on the calling thread, so the queued closure holds no Qt strings from
    // the recordings.
    std::vector<store::ImportSource> sources;
    sources.reserve(size_t(recordings.size()));
    for (const LoadedFileSet& set : recordings) {
        sources.push_back(
            {set.files, set.name.toStdString(),
             set.path ? std::optional<std::string>(set.path->toStdString()) : std::nullopt});
    }
    const QPointer<QObject> guard(context);
    m_store.enqueue([sources = std::move(sources), guard, done = std::move(done),
                     progress = std::move(progress)](store::LibraryStore& db) {
        std::variant<LibraryImportAnswer, QString> answer;
        try {
            // Runs on the queue. The name is converted to QString there, and the call is posted
            // back, so progress only ever runs on the context's thread. With no progress callback
            // nothing is posted.
            const auto onProgress = [&](size_t position, size_t count, const std::string& name) {
                if (!progress)
                    return;
                deliverOnUiThread(guard,
                                  [progress, position, count, name = QString::fromStdString(name)] {
                                      progress(int(position), int(count), name);
                                  });
            };
            const library::ImportResult result =
                db.importSources(sources, std::nullopt, onProgress);
            LibraryImportAnswer summary;
            // Counts come from the sizes of the result's lists. Each failure keeps its own name
            // and message.
            summary.added = int(result.added.size());
            summary.existing = int(result.existing.size());
            for (const auto& failure : result.failed) {
                summary.failed << LoadFailure{QString::fromStdString(failure.name),
                                              QString::fromStdString(failure.message)};
            }
            answer = summary;
        } catch (const std::exception& error) {
            answer = failureText(error, library::messages::WRITE.data());
        }
        deliverOnUiThread(guard, [done, answer = std::move(answer)] { done(answer); });
    });
}

void DatabaseRecordingLibrary::recordOpenedRecording(const LoadedFileSet& recording,
                                                     QObject* context, RecordDone done) {
    // The note source is asked now, on the calling thread, before the work is queued, so it is
    // never called from the queue.
    const QPointer<QObject> guard(context);
    std::optional<std::string> path;
    if (recording.path)
        path = recording.path->toStdString();
    std::optional<OpenedNote> viewerNote;
    if (m_notes)
        viewerNote = m_notes(recording.files);
    m_store.enqueue([files = recording.files, path = std::move(path), guard,
                     viewerNote = std::move(viewerNote),
                     done = std::move(done)](store::LibraryStore& db) {
        std::optional<QString> failure;
        try {
            store::OpenedRecordingNote note;
            // A viewer note supplies both the id and the metadata, so no parse happens on the
            // queue.
            if (viewerNote) {
                note.workspaceId = viewerNote->workspaceId;
                note.metadata = viewerNote->metadata;
            } else {
                note.workspaceId = library::computeWorkspaceId(*files);
                // A recording already in the library needs no summary: only
                // its lastOpenedAt changes.
                db.ensureLoaded();
                // ensureLoaded comes before the lookup, so a recording already stored is not
                // parsed again. Only an unknown id leads to a full parse for its metadata.
                if (note.workspaceId && !db.getRecording(*note.workspaceId)) {
                    note.metadata = comtrade::parseRecordingFiles(*files).metadata;
                }
            }
            // Without a workspace id nothing is written, yet done still receives an empty failure.
            if (note.workspaceId)
                db.recordOpenedRecording(*files, path, note);
        } catch (const std::exception& error) {
            failure = failureText(error, library::messages::WRITE.data());
        }
        deliverOnUiThread(guard, [done, failure] { done(failure); });
    });
}

}  // namespace velmor::ui
