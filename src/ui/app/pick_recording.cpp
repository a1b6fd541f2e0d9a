/*
 * Two dialog-then-load helpers. Each shows the bridge's open dialog and reports a cancelled or
 * empty choice as nullopt. Otherwise it hands the paths to the recording loader with context and
 * passes the loader's result on to done.
 */
#include "ui/app/pick_recording.h"

#include "ui/app/desktop_bridge.h"

namespace velmor::ui {

void pickRecording(DesktopBridge& bridge, QObject* context,
                   std::function<void(std::optional<LoadResult>)> done,
                   std::function<void(const QString&)> chosen) {
    const std::optional<QStringList> paths =
        bridge.showOpenDialog({QStringLiteral("Open recording"), recordingFilters(), false});
    if (!paths || paths->isEmpty()) {
        done(std::nullopt);
        return;
    }
    // chosen may be empty. When set, it hears the path before loading starts.
    if (chosen) chosen(paths->front());
    // Only the first returned path is loaded.
    loadRecordingFromPath(paths->front(), context,
                          [done = std::move(done)](LoadResult result) { done(std::move(result)); });
}

void pickRecordingsForImport(DesktopBridge& bridge, QObject* context,
                             std::function<void(std::optional<LoadedBatch>)> done) {
    const std::optional<QStringList> paths =
        bridge.showOpenDialog({QStringLiteral("Import recordings"), recordingFilters(), true});
    if (!paths || paths->isEmpty()) {
        done(std::nullopt);
        return;
    }
    // Every chosen path is loaded as one batch.
    loadRecordingsFromPaths(*paths, context,
                            [done = std::move(done)](LoadedBatch batch) { done(std::move(batch)); });
}

}  // namespace velmor::ui
