#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmor::host {

class HostEvents;
class PendingPaths;
class SingleInstance;

// Handles a later launch's hand-over on the event-loop thread: its recording
// paths (taken from `args` against `workingDirectory`) are emitted as
// "open-paths" when the interface is ready, or queued in `pending` when it is
// not; then, paths or not, the main window (when there is one) is
// un-minimised, shown and given focus. Nothing here can fail the running
// instance.
void on_second_instance(const QStringList& args, const QString& workingDirectory,
                        PendingPaths& pending, HostEvents& events, QWidget* mainWindow);

// Un-minimises, shows, raises and activates a window.
void bringToFront(QWidget& window);

// Routes every hand-over of `instance` to on_second_instance. Call it once the
// main window exists (hand-overs only arrive once the event loop runs); the
// window is held through a guarded pointer, so a destroyed window is skipped.
void connectSecondLaunch(SingleInstance& instance, PendingPaths& pending, HostEvents& events,
                         QWidget* mainWindow);

}  // namespace velmor::host
