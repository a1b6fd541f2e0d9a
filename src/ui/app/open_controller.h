#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "ui/app/open_requests.h"
#include "ui/app/recording_loader.h"

namespace velmor::ui {

class DesktopBridge;
class RecentFiles;
class RecordingLibrary;
class ToastService;

// What the viewer page lends the controller.
struct OpenTarget {
    // Opens a loaded file set (parsing it off the UI thread) and reports
    // success; reports its own failures.
    std::function<void(const LoadedFileSet&, std::function<void(bool)>)> open;
    std::function<void()> close;
    std::function<bool()> isShowingRecording;
};

// Executes open requests strictly one after another in arrival order; a
// failing request never stops the ones behind it. A "dialog" request that
// arrives while another one is waiting or running is dropped, so choosing
// "Open Recording…" twice quickly shows one dialog. File reading and parsing
// run on worker threads, so the window keeps responding throughout.
class OpenController : public QObject {
    Q_OBJECT
public:
    struct Services {
        OpenRequests& requests;
        DesktopBridge& bridge;
        ToastService& toasts;
        RecentFiles& recent;
        RecordingLibrary& library;
        std::function<void(const QString&)> navigate;
    };

    OpenController(Services services, OpenTarget target, QObject* parent = nullptr);
    ~OpenController() override;

    // Reopens the current recording when the page shows none and nothing is
    // pending, then takes over open requests (delivering queued ones).
    void mount();

    // "Opening {label}…" is shown while this is set.
    const std::optional<QString>& label() const { return m_label; }
    // While recordings are being added to the library: "{position} of
    // {count}: {name}" for the one being added now; empty otherwise.
    const QString& importProgress() const { return m_importProgress; }
    // Lower-cased paths of recent entries found missing.
    const QSet<QString>& missingPaths() const { return m_missing; }
    bool isBusy() const { return m_running || !m_queue.empty(); }

    void openDialog();
    void openRecent(const QString& path);
    void openDropped(const LoadedFileSet& set);
    void importDropped(const QList<LoadedFileSet>& sets);
    // Reports `message` as the last failed attempt: kept for the open screen
    // while no recording is shown, cleared (the toast having said it) while
    // one is.
    void noteFailure(const QString& message);

signals:
    // The label or the import progress changed.
    void labelChanged();
    void missingChanged();
    // The last open attempt failed with this message (empty: cleared).
    void lastErrorChanged(const QString& message);
    // Every request has been executed.
    void idle();

private:
    void enqueue(const OpenRequest& request);
    void pump();
    void finish();
    void run(const OpenRequest& request);
    void runDialog();
    void runPaths(const QStringList& paths);
    void openPath(const QString& path);
    void importSets(const QList<LoadedFileSet>& sets, QList<LoadFailure> failed);
    void openSet(const LoadedFileSet& set, bool restore);
    void setLabel(std::optional<QString> label);

    Services m_services;
    OpenTarget m_target;
    std::deque<OpenRequest> m_queue;
    bool m_running = false;
    bool m_dialogPending = false;
    std::optional<QString> m_label;
    QString m_importProgress;
    QSet<QString> m_missing;
    std::function<void()> m_unregister;
};

}  // namespace velmor::ui
