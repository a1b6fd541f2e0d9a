#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "ui/app/desktop_bridge.h"

class QObject;

namespace velmor::host {
class Commands;
}

namespace velmor::ui {

// What a save ended in: cancelled (nothing written), saved, or the host's
// message for a failed write (the caller reports it).
struct SaveOutcome {
    bool saved = false;
    QString error;
    QString path;  // the written file, when saved
    bool cancelled() const { return !saved && error.isEmpty(); }
};

// The one save routine of every export: the native save dialog (default name
// as the default path, the given filters), then the host's write of the
// bytes on a worker thread. `done` runs on the thread of `context`.
void saveBlob(DesktopBridge& bridge, host::Commands& commands, QByteArray bytes,
              const QString& defaultName, const QList<FileFilter>& filters, QObject* context,
              std::function<void(SaveOutcome)> done);

// As saveBlob for a "data:" URL (base64 or percent-encoded payload).
void saveDataUrl(DesktopBridge& bridge, host::Commands& commands, const QString& dataUrl,
                 const QString& defaultName, const QList<FileFilter>& filters, QObject* context,
                 std::function<void(SaveOutcome)> done);

}  // namespace velmor::ui
