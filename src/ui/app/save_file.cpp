/*
 * Saves bytes to a path the user picks. The native dialog runs first, then the host writes the
 * bytes, and done gets the outcome. A data URL is decoded to bytes and then takes the same route.
 */
#include "ui/app/save_file.h"

#include <QUrl>

#include "host/commands.h"

namespace velmor::ui {

void saveBlob(DesktopBridge& bridge, host::Commands& commands, QByteArray bytes,
              const QString& defaultName, const QList<FileFilter>& filters, QObject* context,
              std::function<void(SaveOutcome)> done) {
    const std::optional<QString> path = bridge.showSaveDialog({QString(), defaultName, filters});
    // A dismissed dialog reports a default outcome: not saved and no error, which cancelled()
    // reads as true. Nothing is written.
    if (!path) {
        done(SaveOutcome{});
        return;
    }
    commands.write_file_bytes(host::encodePathHeader(*path), host::RequestBody(std::move(bytes)),
                              context, [done = std::move(done), path = *path](host::CommandResult<host::NoValue> result) {
                                  done(result.ok() ? SaveOutcome{true, {}, path} : SaveOutcome{false, result.error(), {}});
                              });
}

void saveDataUrl(DesktopBridge& bridge, host::Commands& commands, const QString& dataUrl,
                 const QString& defaultName, const QList<FileFilter>& filters, QObject* context,
                 std::function<void(SaveOutcome)> done) {
    // With no comma, both header and payload are empty, so an empty file is offered for saving.
    // Any header ending in ";base64" is decoded as base64; every other header is percent-decoded.
    const int comma = dataUrl.indexOf(QLatin1Char(','));
    const QString header = comma >= 0 ? dataUrl.left(comma) : QString();
    const QByteArray payload = comma >= 0 ? dataUrl.mid(comma + 1).toLatin1() : QByteArray();
    const QByteArray bytes = header.endsWith(QLatin1String(";base64"))
                                 ? QByteArray::fromBase64(payload)
                                 : QByteArray::fromPercentEncoding(payload);
    saveBlob(bridge, commands, bytes, defaultName, filters, context, std::move(done));
}

}  // namespace velmor::ui
