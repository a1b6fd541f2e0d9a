#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace velmor::host {

inline constexpr const char* WINDOW_STATE_FILE_NAME = ".window-state.json";

// The saved aspects of the main window: inner size, position and whether it
// was maximised. Visibility, decorations and full screen are never saved.
struct WindowState {
    QSize size;
    QPoint position;
    bool maximized = false;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// ".window-state.json" in the per-user application configuration folder.
QString defaultWindowStatePath();

// Reads a saved state; nothing when the file is missing, unreadable or does
// not hold a usable state (then the window keeps its defaults).
std::optional<WindowState> loadWindowState(const QString& filePath);

// Writes the state atomically (a crash never leaves half a file). Returns
// false when it could not be written; the caller has nothing to report.
bool saveWindowState(const QString& filePath, const WindowState& state);

// The state of a window as it would be saved now: its normal (not maximised,
// not full-screen) inner geometry plus the maximised flag.
WindowState captureWindowState(const QWidget& window);

// Applies a saved state to a window before it is shown: the normal geometry,
// then maximised when it was. A position that no longer lies on any screen
// (a monitor was removed) is dropped so the window stays reachable.
void applyWindowState(QWidget& window, const WindowState& state);

// Keeps a top-level window's state in a file: restore() applies the saved
// state once, as the window is created; the state is saved when the window
// closes and when the application is about to quit ("Exit" ends the event
// loop without closing the window first). Saving twice is harmless.
class WindowStateKeeper : public QObject {
    Q_OBJECT
public:
    explicit WindowStateKeeper(QWidget& window, QString filePath = defaultWindowStatePath(),
                               QObject* parent = nullptr);

    // Applies the saved state, if any. Returns whether one was applied.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_filePath;
};

}  // namespace velmor::host
