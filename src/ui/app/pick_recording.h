#pragma once

#include <functional>
#include <optional>

#include "ui/app/recording_loader.h"

class QObject;

namespace velmor::ui {

class DesktopBridge;

// The open dialog "Open recording" (one file), then the recording's files
// read on a worker thread. `done` gets nothing when the dialog was cancelled.
// The chosen path is reported through `chosen` as soon as it is known.
void pickRecording(DesktopBridge& bridge, QObject* context,
                   std::function<void(std::optional<LoadResult>)> done,
                   std::function<void(const QString&)> chosen = {});

// The open dialog "Import recordings" (several files), then every chosen
// recording loaded; nothing when cancelled.
void pickRecordingsForImport(DesktopBridge& bridge, QObject* context,
                             std::function<void(std::optional<LoadedBatch>)> done);

}  // namespace velmor::ui
