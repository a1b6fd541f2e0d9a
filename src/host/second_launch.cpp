/*
 * Links the single-instance hand-over to the interface. Each received command line becomes
 * recording paths, which PendingPaths either queues or clears for emission as "open-paths", and
 * then the main window is brought forward.
 */
#include "host/second_launch.h"

#include <QPointer>
#include <QWidget>

#include "host/host_events.h"
#include "host/pending_paths.h"
#include "host/recording_paths.h"
#include "host/single_instance.h"

namespace velmor::host {

void on_second_instance(const QStringList& args, const QString& workingDirectory,
                        PendingPaths& pending, HostEvents& events, QWidget* mainWindow) {
    const QStringList paths = paths_from_args(args, workingDirectory);
    // An empty result skips offer entirely, so nothing is queued or emitted.
    if (!paths.isEmpty() && pending.offer(paths)) {
        emit events.openPaths(paths);
    }
    if (mainWindow != nullptr) {
        bringToFront(*mainWindow);
    }
}

void bringToFront(QWidget& window) {
    if (window.isMinimized()) {
        // Clearing only the minimised bit keeps a maximised or full-screen state.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

void connectSecondLaunch(SingleInstance& instance, PendingPaths& pending, HostEvents& events,
                         QWidget* mainWindow) {
    // events is the connection's context, so the connection ends when events is destroyed; pending
    // is captured by reference and must outlive the connection.
    QObject::connect(&instance, &SingleInstance::secondInstance, &events,
                     [&pending, &events, window = QPointer<QWidget>(mainWindow)](
                         const QStringList& args, const QString& workingDirectory) {
                         on_second_instance(args, workingDirectory, pending, events, window.data());
                     });
}

}  // namespace velmor::host
