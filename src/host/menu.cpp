/*
 * Builds the main window's menu bar from a fixed table and dispatches each activated item by its
 * id. install walks applicationMenu, creates one action for each item with a non-empty id, and
 * records the actions for action() to look up. Each action's trigger calls handle with its id.
 * handle deals with exit, zoom and full screen itself, using the window remembered by install, and
 * emits the forwarded ids through HostEvents. The zoom applier and exit handler are read at each
 * activation, so they may be set before or after install.
 */
#include "host/menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "host/host_events.h"
#include "host/zoom.h"

namespace velmor::host {

namespace {

// Compares by string content against any range of C strings, such as the fixed id arrays in the
// header.
bool contains(const auto& ids, const QString& id) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](const char* candidate) { return id == QLatin1String(candidate); });
}

}  // namespace

const std::vector<MenuDef>& applicationMenu() {
    // Built once on the first call as a function-local static; entries whose id and label are both
    // empty stand for separators.
    static const std::vector<MenuDef> menus = {
        {"&File",
         {
             {"open", "&Open Recording\u2026", QKeySequence(Qt::CTRL | Qt::Key_O)},
             {"close-recording", "&Close Recording", {}},
             {"", "", {}},
             {"settings", "&Settings", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
             {"", "", {}},
             {"exit", "E&xit", {}},
         }},
        {"&View",
         {
             {"viewer", "&Viewer", {}},
             {"", "", {}},
             {"zoom-in", "Zoom &In", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
             {"zoom-out", "Zoom &Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             {"zoom-reset", "&Actual Size", QKeySequence(Qt::CTRL | Qt::Key_0)},
             {"", "", {}},
             {"fullscreen", "&Full Screen", QKeySequence(Qt::Key_F11)},
         }},
        {"&Help",
         {
             {"shortcuts", "&Keyboard Shortcuts", {}},
             {"", "", {}},
             {"website", "Velmor &website", {}},
             {"", "", {}},
             {"about", "&About Velmor Zuvadir", {}},
         }},
    };
    return menus;
}

MenuController::MenuController(Zoom& zoom, HostEvents& events, QObject* parent)
    : QObject(parent),
      m_zoom(zoom),
      m_events(events),
      m_exitHandler([] { QCoreApplication::exit(0); }) {}

QMenuBar* MenuController::install(QMainWindow& window) {
    m_window = &window;
    auto* bar = new QMenuBar(&window);
    // Starting from an empty map means a repeated install leaves only the newest bar's actions
    // reachable through action().
    m_actions.clear();
    for (const MenuDef& menuDef : applicationMenu()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(menuDef.title));
        for (const MenuItemDef& item : menuDef.items) {
            const QString id = QString::fromLatin1(item.id);
            if (id.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.label));
            action->setObjectName(id);
            action->setData(id);
            if (!item.accelerator.isEmpty()) {
                action->setShortcut(item.accelerator);
                // The accelerators act wherever focus is inside the window,
                // like the native menu's own accelerators.
                action->setShortcutContext(Qt::WindowShortcut);
            }
            // Capturing id by value gives each handler its own copy once this iteration's string
            // goes out of scope.
            connect(action, &QAction::triggered, this, [this, id] { handle(id); });
            m_actions.insert(id, action);
        }
    }
    window.setMenuBar(bar);
    return bar;
}

void MenuController::setZoomApplier(std::function<bool(double)> applier) {
    m_zoomApplier = std::move(applier);
}

void MenuController::setExitHandler(std::function<void()> handler) {
    m_exitHandler = std::move(handler);
}

void MenuController::handle(const QString& id) {
    // The host items are matched by the literal comparisons below; an id that matches neither
    // these nor FORWARDED_MENU_ITEMS does nothing.
    if (id == QLatin1String("exit")) {
        // An exit handler set to an empty function makes exit do nothing.
        if (m_exitHandler) {
            m_exitHandler();
        }
    } else if (id == QLatin1String("zoom-in") || id == QLatin1String("zoom-out") ||
               id == QLatin1String("zoom-reset")) {
        const int direction = id == QLatin1String("zoom-in")    ? 1
                              : id == QLatin1String("zoom-out") ? -1
                                                                : 0;
        // No main window means nothing to zoom.
        const Zoom::Applier apply = m_window ? Zoom::Applier(m_zoomApplier) : Zoom::Applier();
        (void)m_zoom.step_zoom(direction, apply);
    } else if (id == QLatin1String("fullscreen")) {
        toggleFullScreen();
    } else if (contains(FORWARDED_MENU_ITEMS, id)) {
        emit m_events.menu(id);
    }
}

QAction* MenuController::action(const QString& id) const {
    // Null for an unknown id, and for every id before install has run.
    return m_actions.value(id, nullptr);
}

// Example: a maximised window becomes maximised plus full screen, and the next toggle clears only
// the full-screen bit, leaving it maximised again.
void MenuController::toggleFullScreen() {
    // m_window is a guarded pointer, so it is also null once the window has been destroyed.
    if (!m_window) {
        return;
    }
    // XOR keeps the maximised bit, so leaving full screen returns to the
    // maximised or normal window the user had before.
    m_window->setWindowState(m_window->windowState() ^ Qt::WindowFullScreen);
}

}  // namespace velmor::host
