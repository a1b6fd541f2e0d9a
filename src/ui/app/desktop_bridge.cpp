/*
 * Puts the bridge's file dialogs, URL opening and window title on top of Qt, and defines the
 * filters the open and save dialogs use. filterString turns FileFilter lists into Qt's name-filter
 * text. Both dialog methods report a cancelled dialog, which returns an empty result, as
 * std::nullopt.
 */
#include "ui/app/desktop_bridge.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QWidget>

namespace velmor::ui {

QList<FileFilter> recordingFilters() {
    return {{QStringLiteral("COMTRADE recording"), {"cff", "cfg", "dat"}},
            {QStringLiteral("All files"), {"*"}}};
}

FileFilter SaveFilters::cff() { return {QStringLiteral("COMTRADE file"), {"cff"}}; }
FileFilter SaveFilters::zip() { return {QStringLiteral("ZIP archive"), {"zip"}}; }
FileFilter SaveFilters::json() { return {QStringLiteral("JSON file"), {"json"}}; }
FileFilter SaveFilters::csv() { return {QStringLiteral("CSV file"), {"csv"}}; }
FileFilter SaveFilters::png() { return {QStringLiteral("PNG image"), {"png"}}; }
FileFilter SaveFilters::text() { return {QStringLiteral("Text file"), {"txt"}}; }

QString filterString(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const QString& extension : filter.extensions) {
            // A "*" extension stays a bare "*"; the others become "*.ext". For example, the
            // recording filter becomes "COMTRADE recording (*.cff *.cfg *.dat)", and the entries
            // are joined with ";;".
            patterns << (extension == QLatin1String("*") ? QStringLiteral("*")
                                                         : QStringLiteral("*.") + extension);
        }
        parts << QStringLiteral("%1 (%2)").arg(filter.name, patterns.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

NativeDesktopBridge::NativeDesktopBridge(QWidget* window) : m_window(window) {}

std::optional<QStringList> NativeDesktopBridge::showOpenDialog(const OpenDialogOptions& options) {
    const QString filters = filterString(options.filters);
    QStringList chosen;
    if (options.multiple) {
        chosen = QFileDialog::getOpenFileNames(m_window, options.title, {}, filters);
    } else {
        const QString one = QFileDialog::getOpenFileName(m_window, options.title, {}, filters);
        if (!one.isEmpty()) chosen << one;
    }
    // Cancelling yields an empty result in both modes, so callers never receive an empty list,
    // only nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<QString> NativeDesktopBridge::showSaveDialog(const SaveDialogOptions& options) {
    const QString path = QFileDialog::getSaveFileName(m_window, options.title, options.defaultPath,
                                                      filterString(options.filters));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void NativeDesktopBridge::openExternal(const QUrl& url) { QDesktopServices::openUrl(url); }

void NativeDesktopBridge::setWindowTitle(const QString& title) {
    // Sets the title of the top-level window that contains m_window; with no window set it does
    // nothing.
    if (m_window) m_window->window()->setWindowTitle(title);
}

}  // namespace velmor::ui
