/*
 * Tests the menu bar that MenuController installs on the main window, and how its items are
 * dispatched. Forwarded item ids become HostEvents::menu signals, while host items such as exit,
 * zoom and full screen are handled without a signal. For every test, init builds a fresh Zoom,
 * HostEvents, configured QMainWindow and controller, installs the menu and sets a zoom applier.
 * That applier records each factor and returns m_zoomWorks, which tests flip to simulate a failed
 * zoom. cleanup destroys the controller before the window it was installed on.
 */
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "host/app_identity.h"
#include "host/host_events.h"
#include "host/menu.h"
#include "host/zoom.h"

using namespace velmor::host;

namespace {

// One menu action as the tests compare it. A separator appears with a dash as its text, and the id
// comes from the action's data.
struct Item {
    QString text;
    QString id;
    QKeySequence shortcut;
};

QList<Item> items(const QMenu* menu) {
    QList<Item> result;
    for (const QAction* action : menu->actions()) {
        result << Item{action->isSeparator() ? QStringLiteral("—") : action->text(),
                       action->data().toString(), action->shortcut()};
    }
    return result;
}

}  // namespace

class TestMenu : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_zoom = std::make_unique<Zoom>();
        m_events = std::make_unique<HostEvents>();
        m_window = std::make_unique<QMainWindow>();
        configureMainWindow(*m_window);
        m_menu = std::make_unique<MenuController>(*m_zoom, *m_events);
        m_menu->install(*m_window);
        // The applier reads m_applied and m_zoomWorks when it is called, so resetting them after
        // installing it is enough.
        m_menu->setZoomApplier([this](double factor) {
            m_applied << factor;
            return m_zoomWorks;
        });
        m_applied.clear();
        m_zoomWorks = true;
    }
    void cleanup() {
        m_menu.reset();
        m_window.reset();
    }

    // Checks the three menus' titles, each item's text, id and portable shortcut, and that every
    // item is enabled.
    void menuItemsAccessKeysAndAccelerators() {
        const QList<QMenu*> menus =
            m_window->menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->title(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->title(), QStringLiteral("&View"));
        QCOMPARE(menus[2]->title(), QStringLiteral("&Help"));
        const auto describe = [](const QList<Item>& list) {
            QStringList lines;
            for (const Item& item : list) {
                lines << item.text + "|" + item.id + "|" +
                             item.shortcut.toString(QKeySequence::PortableText);
            }
            return lines;
        };
        QCOMPARE(describe(items(menus[0])),
                 (QStringList{QStringLiteral("&Open Recording\u2026|open|Ctrl+O"),
                              "&Close Recording|close-recording|", "—||",
                              "&Settings|settings|Ctrl+,", "—||", "E&xit|exit|"}));
        QCOMPARE(describe(items(menus[1])),
                 (QStringList{"&Viewer|viewer|", "—||", "Zoom &In|zoom-in|Ctrl+=",
                              "Zoom &Out|zoom-out|Ctrl+-", "&Actual Size|zoom-reset|Ctrl+0", "—||",
                              "&Full Screen|fullscreen|F11"}));
        QCOMPARE(describe(items(menus[2])),
                 (QStringList{"&Keyboard Shortcuts|shortcuts|", "—||", "Velmor &website|website|",
                              "—||", "&About Velmor Zuvadir|about|"}));
        for (QMenu* menu : menus) {
            for (QAction* action : menu->actions()) {
                QVERIFY(action->isEnabled());
            }
        }
    }

    // Each forwarded action emits menu with its id, in FORWARDED_MENU_ITEMS order. handle with an
    // unknown id emits nothing, and no forwarded item reaches the zoom applier.
    void forwardedItemsBecomeMenuEvents() {
        QSignalSpy menuEvents(m_events.get(), &HostEvents::menu);
        for (const char* id : FORWARDED_MENU_ITEMS) {
            m_menu->action(QString::fromLatin1(id))->trigger();
        }
        m_menu->handle("no-such-item");
        QStringList ids;
        for (const QList<QVariant>& event : menuEvents) {
            ids << event.at(0).toString();
        }
        QCOMPARE(ids, (QStringList{"open", "close-recording", "settings", "viewer", "shortcuts",
                                   "website", "about"}));
        QVERIFY(m_applied.isEmpty());
    }

    // The exit handler runs once. The applied factors 1.1, 1.0, 1.0 come from zoom in, zoom out
    // and actual size. The full-screen item changes the window. No host item emits a menu signal.
    void hostItemsAreNotForwarded() {
        QSignalSpy menuEvents(m_events.get(), &HostEvents::menu);
        int exits = 0;
        m_menu->setExitHandler([&] { ++exits; });
        m_window->show();
        for (const char* id : HOST_MENU_ITEMS) {
            m_menu->action(QString::fromLatin1(id))->trigger();
        }
        QCOMPARE(exits, 1);
        QCOMPARE(m_applied, (QList<double>{1.1, 1.0, 1.0}));
        QVERIFY(m_window->isFullScreen());
        QCOMPARE(menuEvents.count(), 0);
    }

    void zoomAcceleratorsStepTheZoom() {
        m_window->show();
        // Keyboard shortcuts only reach an active window, hence the wait before the key clicks.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Equal, Qt::ControlModifier);
        }
        QCOMPARE(m_applied, (QList<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.0}));
        QCOMPARE(m_zoom->factor(), 3.0);
        QTest::keyClick(m_window.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(m_zoom->factor(), 1.0);
        QTest::keyClick(m_window.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(m_zoom->factor(), 0.9);

        // A failed change is not remembered: the next step starts from 0.9.
        m_zoomWorks = false;
        QTest::keyClick(m_window.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(m_zoom->factor(), 0.9);
        m_zoomWorks = true;
        QTest::keyClick(m_window.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(m_zoom->factor(), 0.8);
    }

    // Leaving full screen must bring back the maximised state the window had before, not a normal
    // window.
    void fullScreenTogglesBackToTheWindowItCameFrom() {
        m_window->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_F11);
        QVERIFY(m_window->isFullScreen());
        QTest::keyClick(m_window.get(), Qt::Key_F11);
        QVERIFY(!m_window->isFullScreen());
        QVERIFY(m_window->isMaximized());
    }

    void acceleratorsForForwardedItems() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QSignalSpy menuEvents(m_events.get(), &HostEvents::menu);
        QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Comma, Qt::ControlModifier);
        // Ctrl+Shift+O matches no shortcut, so only open and settings arrive.
        QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(menuEvents.count(), 2);
        QCOMPARE(menuEvents.at(0).at(0).toString(), QStringLiteral("open"));
        QCOMPARE(menuEvents.at(1).at(0).toString(), QStringLiteral("settings"));
    }

private:
    // Members are held by unique_ptr so that init can rebuild them for every test and cleanup can
    // choose their destruction order.
    std::unique_ptr<Zoom> m_zoom;
    std::unique_ptr<HostEvents> m_events;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<MenuController> m_menu;
    QList<double> m_applied;
    bool m_zoomWorks = true;
};

QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
