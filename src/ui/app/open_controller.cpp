/*
 * Serialises every way of opening a recording (dialog, paths, drops, restore, close) through a
 * queue of OpenRequest values. enqueue appends a request and schedules pump; pump runs one request
 * at a time through run; each run path ends in finish, either directly or from a loader, library
 * or target completion callback, and finish schedules the next pump. While a request runs, label
 * and importProgress drive the busy text through labelChanged; failures become toasts and
 * lastErrorChanged; a missing recent file adds its lower-cased path to m_missing. mount must be
 * called for requests from OpenRequests to arrive here.
 */
#include "ui/app/open_controller.h"

#include <QDateTime>
#include <QTimer>

#include "ui/app/desktop_bridge.h"
#include "ui/app/import_message.h"
#include "ui/app/pick_recording.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_library.h"
#include "ui/app/toasts.h"

namespace velmor::ui {

OpenController::OpenController(Services services, OpenTarget target, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_target(std::move(target)) {}

OpenController::~OpenController() {
    if (m_unregister) m_unregister();
}

void OpenController::mount() {
    OpenRequests& requests = m_services.requests;
    // Only a restore when the page is blank and nothing is waiting; restore = true makes openSet
    // skip recording the file in the library again.
    if (requests.currentRecording() && !m_target.isShowingRecording() &&
        !requests.hasPendingOpenRequests()) {
        OpenRequest reopen;
        reopen.kind = OpenRequest::Kind::Recording;
        reopen.recording = requests.currentRecording();
        reopen.restore = true;
        enqueue(reopen);
    }
    // The unregister function is kept so the destructor can detach this handler before the
    // controller goes away.
    m_unregister = requests.registerOpenHandler([this](const OpenRequest& request) { enqueue(request); });
}

void OpenController::openDialog() { m_services.requests.requestOpen(OpenRequest::dialog()); }

void OpenController::openRecent(const QString& path) {
    m_services.requests.requestOpen(OpenRequest::forPaths({path}));
}

void OpenController::openDropped(const LoadedFileSet& set) {
    OpenRequest request;
    request.kind = OpenRequest::Kind::Recording;
    request.recording = set;
    m_services.requests.requestOpen(request);
}

void OpenController::importDropped(const QList<LoadedFileSet>& sets) {
    OpenRequest request;
    request.kind = OpenRequest::Kind::Import;
    request.recordings = sets;
    m_services.requests.requestOpen(request);
}

void OpenController::enqueue(const OpenRequest& request) {
    if (request.kind == OpenRequest::Kind::Dialog) {
        // A second dialog request is dropped until runDialog's result callback clears the flag, so
        // at most one dialog request is queued or running at a time.
        if (m_dialogPending) return;
        m_dialogPending = true;
    }
    m_queue.push_back(request);
    // Start on the next turn of the event loop so the caller (a menu handler
    // that also navigates) finishes first.
    if (!m_running) QTimer::singleShot(0, this, &OpenController::pump);
}

void OpenController::pump() {
    // Each enqueue made while idle schedules its own pump, so extra ones can arrive: with two
    // requests queued before the first pump, that pump runs the first request and the second pump
    // finds m_running set and returns, leaving finish to start the next one.
    if (m_running || m_queue.empty()) return;
    m_running = true;
    OpenRequest next = std::move(m_queue.front());
    m_queue.pop_front();
    run(next);
}

void OpenController::finish() {
    // Clears the busy text before the next request or idle, so a follow-up request never shows the
    // previous label.
    m_importProgress.clear();
    setLabel(std::nullopt);
    m_running = false;
    if (m_queue.empty()) {
        emit idle();
    } else {
        // The next request starts from the event loop, not inside the completion callback that
        // called finish.
        QTimer::singleShot(0, this, &OpenController::pump);
    }
}

void OpenController::setLabel(std::optional<QString> label) {
    // Setting the same value again emits nothing.
    if (label == m_label) return;
    m_label = std::move(label);
    emit labelChanged();
}

void OpenController::run(const OpenRequest& request) {
    switch (request.kind) {
    case OpenRequest::Kind::Dialog: runDialog(); return;
    case OpenRequest::Kind::Paths: runPaths(request.paths); return;
    case OpenRequest::Kind::Import: importSets(request.recordings, request.failed); return;
    case OpenRequest::Kind::Recording:
        if (request.recording) {
            openSet(*request.recording, request.restore);
        } else {
            finish();
        }
        return;
    case OpenRequest::Kind::Close: {
        // The function is checked for emptiness before it is called; the answer is read before
        // close so it still describes the page as it was.
        const bool wasShowing = m_target.isShowingRecording && m_target.isShowingRecording();
        m_services.requests.setCurrentRecording(std::nullopt);
        m_target.close();
        // The open screen comes back without an error from before the
        // recording was shown.
        if (wasShowing) emit lastErrorChanged(QString());
        finish();
        return;
    }
    }
    // Reached only for a kind that none of the cases above names.
    finish();
}

void OpenController::runDialog() {
    pickRecording(
        m_services.bridge, this,
        [this](std::optional<LoadResult> result) {
            m_dialogPending = false;
            if (!result) {
                finish();
                return;
            }
            if (auto* error = std::get_if<RecordingOpenError>(&*result)) {
                m_services.toasts.error(QStringLiteral("Could not open the recording"), error->message);
                noteFailure(error->message);
                finish();
                return;
            }
            // A loaded set goes on to openSet, which calls finish itself.
            openSet(std::get<LoadedFileSet>(*result), false);
        },
        [this](const QString& path) {
            // Runs once a path is chosen, before loading ends, so the busy text can name the file
            // while it loads.
            setLabel(pathFileName(path));
            emit lastErrorChanged(QString());
        });
}

void OpenController::runPaths(const QStringList& paths) {
    // Zero unique paths finish at once, one is opened, and two or more are loaded together and
    // added to the library instead of being opened.
    const QStringList unique = dedupeRecordingPaths(paths);
    if (unique.isEmpty()) {
        finish();
    } else if (unique.size() == 1) {
        openPath(unique.front());
    } else {
        setLabel(QStringLiteral("%1 recordings").arg(unique.size()));
        loadRecordingsFromPaths(unique, this, [this](LoadedBatch batch) {
            importSets(batch.recordings, batch.failed);
        });
    }
}

void OpenController::openPath(const QString& path) {
    setLabel(pathFileName(path));
    emit lastErrorChanged(QString());
    loadRecordingFromPath(path, this, [this, path](LoadResult result) {
        if (auto* error = std::get_if<RecordingOpenError>(&result)) {
            if (error->missing) {
                // Missing paths are kept lower-cased, and a later successful open of the same path
                // removes it; missingChanged is emitted only when the set actually changed.
                m_missing.insert(path.toLower());
                emit missingChanged();
                m_services.toasts.error(QStringLiteral("Recording not found"), error->message);
            } else {
                m_services.toasts.error(QStringLiteral("Could not open the recording"), error->message);
            }
            noteFailure(error->message);
            finish();
            return;
        }
        if (m_missing.remove(path.toLower())) emit missingChanged();
        openSet(std::get<LoadedFileSet>(result), false);
    });
}

void OpenController::importSets(const QList<LoadedFileSet>& sets, QList<LoadFailure> failed) {
    if (sets.isEmpty()) {
        // With nothing loaded, only the load failures are reported; the library page is shown only
        // when something failed.
        if (auto toast = importMessage({0, 0, failed})) m_services.toasts.show(*toast);
        if (!failed.isEmpty()) m_services.navigate(QStringLiteral("/recordings"));
        finish();
        return;
    }
    setLabel(sets.size() == 1 ? sets.front().name : QStringLiteral("%1 recordings").arg(sets.size()));
    m_services.library.importRecordings(
        sets, this, [this, failed](std::variant<LibraryImportAnswer, QString> answer) {
            if (auto* message = std::get_if<QString>(&answer)) {
                m_services.toasts.error(QStringLiteral("The recordings were not added"), *message);
                finish();
                return;
            }
            const LibraryImportAnswer& result = std::get<LibraryImportAnswer>(answer);
            if (auto toast = importMessage({result.added, result.existing, failed + result.failed})) {
                m_services.toasts.show(*toast);
            }
            m_services.navigate(QStringLiteral("/recordings"));
            finish();
        },
        [this](int position, int count, const QString& name) {
            // position is zero-based: position 0 of 3 named x shows "1 of 3: x"; a position at or
            // past count clears the text.
            m_importProgress = position < count
                                   ? QStringLiteral("%1 of %2: %3").arg(position + 1).arg(count).arg(name)
                                   : QString();
            emit labelChanged();
        });
}

void OpenController::openSet(const LoadedFileSet& set, bool restore) {
    setLabel(set.name);
    emit lastErrorChanged(QString());  // a new attempt
    // set and restore are copied into the callback, so it does not depend on the caller's
    // reference staying alive.
    m_target.open(set, [this, set, restore](bool opened) {
        if (!opened) {
            finish();
            return;
        }
        // The current recording and the recent list change only after the page reports a
        // successful open; the recent list is updated only when the set has a path.
        m_services.requests.setCurrentRecording(set);
        if (set.path) {
            m_services.recent.add(*set.path, set.name, QDateTime::currentDateTimeUtc());
        }
        if (restore) {
            finish();
            return;
        }
        // A library failure leaves the recording open and only adds an error toast; finish runs in
        // both cases.
        m_services.library.recordOpenedRecording(set, this, [this](std::optional<QString> failure) {
            if (failure) {
                m_services.toasts.error(
                    QStringLiteral("The recording is open but was not added to the library"), *failure);
            }
            finish();
        });
    });
}

void OpenController::noteFailure(const QString& message) {
    // Over a shown recording the toast is the whole report; the open screen
    // keeps an error only while it is the screen the user sees.
    const bool showing = m_target.isShowingRecording && m_target.isShowingRecording();
    emit lastErrorChanged(showing ? QString() : message);
}

}  // namespace velmor::ui
