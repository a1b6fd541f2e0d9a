#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

namespace velmor::ui {

// One entry of a file-type filter: a name and its extensions ("*" = all).
struct FileFilter {
    QString name;
    QStringList extensions;
};

// "COMTRADE recording" and "All files", used to open and import recordings.
QList<FileFilter> recordingFilters();

// The filters for saved files.
struct SaveFilters {
    static FileFilter cff();
    static FileFilter zip();
    static FileFilter json();
    static FileFilter csv();
    static FileFilter png();
    static FileFilter text();
};

struct OpenDialogOptions {
    QString title;
    QList<FileFilter> filters;
    bool multiple = false;
};

struct SaveDialogOptions {
    QString title;
    QString defaultPath;
    QList<FileFilter> filters;
};

// The operating-system services the interface uses besides the host
// commands: file choosers, the system browser and the window title. Every
// interface module reaches them through this one object, so tests substitute
// a fake and never show a native dialog.
class DesktopBridge {
public:
    virtual ~DesktopBridge() = default;
    // Files only, never folders. Nothing when cancelled; a single choice is a
    // one-element list.
    virtual std::optional<QStringList> showOpenDialog(const OpenDialogOptions& options) = 0;
    virtual std::optional<QString> showSaveDialog(const SaveDialogOptions& options) = 0;
    virtual void openExternal(const QUrl& url) = 0;
    // Errors are ignored.
    virtual void setWindowTitle(const QString& title) = 0;
};

// The native implementation: QFileDialog, QDesktopServices, the title of the
// given window.
class NativeDesktopBridge : public DesktopBridge {
public:
    explicit NativeDesktopBridge(QWidget* window);

    std::optional<QStringList> showOpenDialog(const OpenDialogOptions& options) override;
    std::optional<QString> showSaveDialog(const SaveDialogOptions& options) override;
    void openExternal(const QUrl& url) override;
    void setWindowTitle(const QString& title) override;

private:
    QWidget* m_window;
};

// "COMTRADE recording (*.cff *.cfg *.dat);;All files (*)"
QString filterString(const QList<FileFilter>& filters);

}  // namespace velmor::ui
