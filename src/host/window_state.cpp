/*
 * Saves and restores a top-level window's size, position and maximised flag as a small JSON
 * object. captureWindowState reads a widget into a WindowState, saveWindowState writes it through
 * QSaveFile, loadWindowState validates it back, and applyWindowState puts it on a widget while
 * keeping it on a visible screen. WindowStateKeeper ties these to one widget: restore() is called
 * once, then the same file is written on the widget's Close event and again when the application
 * is about to quit.
 */
#include "host/window_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

namespace velmor::host {

namespace {

// Sizes beyond this are taken as a damaged file rather than a window.
constexpr int MAX_EXTENT = 100000;

// True when the rectangle overlaps some screen's available area by at least 50×20 pixels; with no
// screens at all it is false, so the saved position is dropped.
bool onSomeScreen(const QRect& rect) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // At least a strip of the title bar region must be reachable.
        const QRect visible = screen->availableGeometry().intersected(rect);
        if (visible.width() >= 50 && visible.height() >= 20) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString defaultWindowStatePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder).filePath(QString::fromLatin1(WINDOW_STATE_FILE_NAME));
}

std::optional<WindowState> loadWindowState(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QJsonParseError error{};
    // At most 64 KiB is read; a longer file is cut off, fails to parse and counts as no saved
    // state.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Accepts only JSON numbers within ±MAX_EXTENT and truncates them toward zero, so 1280.9 reads
    // as 1280, and a width of 0.5 becomes 0 and is then rejected below.
    const auto integer = [&](const char* key) -> std::optional<int> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble()) {
            return std::nullopt;
        }
        const double number = value.toDouble();
        if (number < -MAX_EXTENT || number > MAX_EXTENT) {
            return std::nullopt;
        }
        return static_cast<int>(number);
    };
    const auto width = integer("width");
    const auto height = integer("height");
    const auto x = integer("x");
    const auto y = integer("y");
    // x and y may be negative (screens left of or above the primary one), but the size must be at
    // least 1×1.
    if (!width || !height || !x || !y || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    WindowState state;
    state.size = QSize(*width, *height);
    state.position = QPoint(*x, *y);
    // A missing or non-boolean value reads as not maximised.
    state.maximized = object.value(QLatin1String("maximized")).toBool(false);
    return state;
}

bool saveWindowState(const QString& filePath, const WindowState& state) {
    // A failed mkpath is not checked here; it shows up as the open failure below.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QJsonObject object;
    object.insert(QLatin1String("width"), state.size.width());
    object.insert(QLatin1String("height"), state.size.height());
    object.insert(QLatin1String("x"), state.position.x());
    object.insert(QLatin1String("y"), state.position.y());
    object.insert(QLatin1String("maximized"), state.maximized);
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

WindowState captureWindowState(const QWidget& window) {
    // normalGeometry() is the geometry the window returns to when it leaves
    // maximised or full screen, so a full-screen window is saved at its
    // windowed size.
    QRect normal = window.normalGeometry();
    // When the normal geometry is not valid, the current geometry is saved instead.
    if (!normal.isValid()) {
        normal = window.geometry();
    }
    WindowState state;
    state.size = normal.size();
    state.position = normal.topLeft();
    state.maximized = window.windowState().testFlag(Qt::WindowMaximized);
    return state;
}

void applyWindowState(QWidget& window, const WindowState& state) {
    // The saved size never goes below the window's minimum: 300×200 with a 400×300 minimum becomes
    // 400×300.
    const QSize size = state.size.expandedTo(window.minimumSize());
    if (onSomeScreen(QRect(state.position, size))) {
        window.setGeometry(QRect(state.position, size));
    } else {
        // Off every screen, only the size is kept and placement is left to the window system.
        window.resize(size);
    }
    // Geometry is set first so it becomes the normal geometry; then full screen and minimised are
    // cleared, other flags are kept, and maximised is set or cleared from the state.
    Qt::WindowStates flags = window.windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized);
    flags.setFlag(Qt::WindowMaximized, state.maximized);
    window.setWindowState(flags);
}

WindowStateKeeper::WindowStateKeeper(QWidget& window, QString filePath, QObject* parent)
    : QObject(parent), m_window(&window), m_filePath(std::move(filePath)) {
    // The filter sees the window's events before the window does, which is how Close is caught.
    window.installEventFilter(this);
    // Without an application object, only closing the window saves.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &WindowStateKeeper::save);
    }
}

bool WindowStateKeeper::restore() {
    // m_window is a guarded pointer; once the widget is destroyed, restore and save do nothing.
    if (!m_window) {
        return false;
    }
    const std::optional<WindowState> state = loadWindowState(m_filePath);
    if (!state) {
        return false;
    }
    applyWindowState(*m_window, *state);
    return true;
}

void WindowStateKeeper::save() {
    if (m_window) {
        saveWindowState(m_filePath, captureWindowState(*m_window));
    }
}

bool WindowStateKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        save();
    }
    // The event is never consumed, so the window still handles Close as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace velmor::host
