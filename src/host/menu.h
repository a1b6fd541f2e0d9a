#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QMainWindow;
class QMenuBar;

namespace velmor::host {

class HostEvents;
class Zoom;

// One entry of the application menu. An empty id is a separator.
struct MenuItemDef {
    const char* id;
    const char* label;
    QKeySequence accelerator;
};

struct MenuDef {
    const char* title;
    std::vector<MenuItemDef> items;
};

// The application menu: File, View and Help with their items, access keys
// ("&") and accelerators. Fixed for the life of the process.
const std::vector<MenuDef>& applicationMenu();

// Items the host acts on itself.
inline constexpr std::array<const char*, 5> HOST_MENU_ITEMS = {"exit", "zoom-in", "zoom-out",
                                                               "zoom-reset", "fullscreen"};
// Items forwarded to the interface as "menu" events.
inline constexpr std::array<const char*, 7> FORWARDED_MENU_ITEMS = {
    "open", "close-recording", "settings", "viewer", "shortcuts", "website", "about"};

// Builds the native menu bar of the main window and handles its activations
// on the event-loop thread: "exit" ends the application with code 0, the zoom
// items step the shared Zoom through the zoom applier, "fullscreen" toggles
// the window's full-screen state, and the other known ids are emitted as
// "menu" events. Unknown ids are ignored. All items are always enabled.
class MenuController : public QObject {
    Q_OBJECT
public:
    MenuController(Zoom& zoom, HostEvents& events, QObject* parent = nullptr);

    // Creates the menu bar, sets it on `window` and remembers the window as
    // the target of full screen and zoom.
    QMenuBar* install(QMainWindow& window);

    // Applies a zoom factor to the interface (the UI's scale factor). Without
    // one, zoom items change nothing.
    void setZoomApplier(std::function<bool(double)> applier);

    // Ends the application; defaults to QCoreApplication::exit(0).
    void setExitHandler(std::function<void()> handler);

    // Acts on one menu item id, as a click on it would.
    void handle(const QString& id);

    // The menu action of an item id, or null.
    QAction* action(const QString& id) const;

private:
    void toggleFullScreen();

    Zoom& m_zoom;
    HostEvents& m_events;
    QPointer<QMainWindow> m_window;
    std::function<bool(double)> m_zoomApplier;
    std::function<void()> m_exitHandler;
    QHash<QString, QAction*> m_actions;
};

}  // namespace velmor::host
