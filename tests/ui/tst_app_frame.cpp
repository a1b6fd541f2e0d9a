/*
 * Tests the assembled main window and its parts. `Program` builds the host pieces (pending paths,
 * zoom, events, menu, commands) around a `FakeBridge`, an in-memory text store and an in-memory
 * recording library, and sets an `AppFrame` as the window's central widget. Tests drive it through
 * host events, router navigation, key clicks and answers queued on the bridge. They then check the
 * route, whether a recording is loaded, and the calls the bridge recorded. The prompt, confirm and
 * toast tests build their widgets directly, without a frame.
 */
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "host/app_identity.h"
#include "host/commands.h"
#include "host/host_events.h"
#include "host/menu.h"
#include "host/pending_paths.h"
#include "host/zoom.h"
#include "ui/app/app_frame.h"
#include "ui/app/dialogs.h"
#include "ui/app/open_controller.h"
#include "ui/app/recording_library.h"
#include "ui/app/router.h"
#include "ui/app/text_store.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/recording_view.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;
using namespace velmor::ui::test;

namespace {

// The main window as the program assembles it, with a scripted bridge.
struct Program {
    // Members are built in declaration order, so `menu` and `commands` must stay below the objects
    // they take. `window` is declared after the bridge, store and library, so it is destroyed
    // first and deletes `frame`, its child, while those references are still alive.
    host::PendingPaths pending;
    host::Zoom zoom;
    host::HostEvents events;
    host::MenuController menu{zoom, events};
    host::Commands commands{pending};
    FakeBridge bridge;
    MemoryTextStore store;
    MemoryRecordingLibrary library;
    QMainWindow window;
    AppFrame* frame = nullptr;

    explicit Program(const QStringList& paths = {}) {
        // Paths are queued before the frame exists, so `start` finds them.
        pending.replaceQueue(paths);
        host::configureMainWindow(window);
        menu.install(window);
        frame = new AppFrame({commands, events, bridge, store, library}, &window);
        window.setCentralWidget(frame);
    }
    QString route() const { return frame->router().currentRoute(); }
    // Returns whether the frame finished starting within 5 s.
    bool startAndShow() {
        window.show();
        frame->start();
        return QTest::qWaitFor([this] { return frame->isStarted(); }, 5000);
    }
    bool waitIdle() {
        // The spy is created at call time, so an `idle` emitted before `waitIdle` is called is
        // missed. Returns false if no idle arrives within 20 s.
        QSignalSpy idle(&frame->viewerPage().controller(), &OpenController::idle);
        return idle.wait(20000);
    }
};

}  // namespace

class TestAppFrame : public QObject {
    Q_OBJECT
private slots:
    void gateWaitsForPendingPaths() {
        Program program;
        program.window.show();
        program.frame->start();
        // Right after `start`, the loading screen stays up until the pending paths are ready.
        QVERIFY(program.frame->isShowingLoading());
        QVERIFY(QTest::qWaitFor([&] { return program.frame->isStarted(); }));
        QVERIFY(!program.frame->isShowingLoading());
        QCOMPARE(program.route(), QStringLiteral("/"));
        QVERIFY(program.pending.isReady());
    }

    void gateGoesToViewerWithACommandLinePath() {
        QTemporaryDir dir;
        const QString path = writeCff(dir.path(), "startup");
        // The second path is not a recording and is skipped; the cff alone opens. The window title
        // comes from the cff's name.
        Program program({path, dir.filePath("readme.txt")});
        QVERIFY(program.startAndShow());
        QCOMPARE(program.route(), QStringLiteral("/viewer"));
        QVERIFY(!program.frame->isShowingLoading());
        QVERIFY(program.waitIdle());
        QVERIFY(program.frame->viewerPage().recording());
        QCOMPARE(program.bridge.title, QStringLiteral("startup - Velmor"));
    }

    // The readout's CSV export goes through the save dialog and the host's
    // write to the chosen file.
    void readoutExportReachesTheDisk() {
        QTemporaryDir dir;
        const QString path = writeCff(dir.path(), "export");
        Program program({path});
        QVERIFY(program.startAndShow());
        QVERIFY(program.waitIdle());
        RecordingView& view = program.frame->viewerPage().recordingView();
        // The readout has values only once a cursor time exists.
        QVERIFY(QTest::qWaitFor([&] { return view.state().cursorTime.has_value(); }, 10000));
        view.selectTab(QStringLiteral("readout"));
        QVERIFY(view.cursorReadout());
        const QString target = dir.filePath("readout.csv");
        // The queued path is what the bridge's next save dialog returns.
        program.bridge.saveAnswers.push_back(target);
        view.cursorReadout()->csvButton()->click();
        // The write finishes later, so the test waits for the file to have content.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 10000));
        QCOMPARE(program.bridge.saveCalls.size(), 1);
        QVERIFY(program.bridge.saveCalls[0].defaultPath.endsWith(QStringLiteral(".csv")));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("# Station: "));
    }

    void laterPathsArriveAsOpenPathsEvents() {
        QTemporaryDir dir;
        Program program;
        QVERIFY(program.startAndShow());
        program.frame->navigate("/settings");
        // A path that yields no recording leaves the route unchanged.
        emit program.events.openPaths({dir.filePath("notes.txt")});  // nothing to open
        QCOMPARE(program.route(), QStringLiteral("/settings"));
        emit program.events.openPaths({writeCff(dir.path(), "later")});
        // The route switches as soon as the event is handled. Loading continues, hence `waitIdle`.
        QCOMPARE(program.route(), QStringLiteral("/viewer"));
        QVERIFY(program.waitIdle());
        QVERIFY(program.frame->viewerPage().recording());
    }

    void routerSelectsPagesByFirstSegment() {
        Program program;
        QVERIFY(program.startAndShow());
        Router& router = program.frame->router();
        // "/recordings" and unknown routes give the same page as "/". For "/viewer/abc", the first
        // segment selects the viewer.
        QWidget* home = router.pageFor("/");
        QCOMPARE(router.pageFor("/recordings"), home);
        QCOMPARE(router.pageFor("/nowhere"), home);
        QCOMPARE(router.pageFor("/viewer/abc"), &program.frame->viewerPage());
        QVERIFY(router.pageFor("/settings") != home);
        QSignalSpy changed(&router, &Router::routeChanged);
        router.navigate("/settings");
        // Navigating to the current route emits no second `routeChanged`.
        router.navigate("/settings");
        QCOMPARE(changed.size(), 1);
    }

    void menuEventsAreRouted() {
        QTemporaryDir dir;
        Program program;
        QVERIFY(program.startAndShow());
        emit program.events.menu("settings");
        QCOMPARE(program.route(), QStringLiteral("/settings"));
        emit program.events.menu("viewer");
        QCOMPARE(program.route(), QStringLiteral("/viewer"));

        // "open" from the settings page: the dialog, then the viewer with
        // the chosen recording.
        program.frame->navigate("/settings");
        // The answer is queued before the "open" menu event, so the open dialog returns this file.
        program.bridge.openAnswers.push_back(QStringList{writeCff(dir.path(), "picked")});
        emit program.events.menu("open");
        QCOMPARE(program.route(), QStringLiteral("/viewer"));
        QVERIFY(program.waitIdle());
        QCOMPARE(program.bridge.openCalls.size(), 1);
        QVERIFY(program.frame->viewerPage().recording());

        // Closing also goes through the open controller, so the test waits for idle.
        emit program.events.menu("close-recording");
        QVERIFY(program.waitIdle());
        QVERIFY(!program.frame->viewerPage().recording());

        emit program.events.menu("website");
        QCOMPARE(program.bridge.opened, QList<QUrl>{QUrl(host::WEBSITE_URL)});
        // An unknown menu id changes nothing.
        emit program.events.menu("no-such-item");
        QCOMPARE(program.route(), QStringLiteral("/viewer"));
    }

    void helpDialogs() {
        Program program;
        QVERIFY(program.startAndShow());
        emit program.events.menu("shortcuts");
        QVERIFY(program.frame->openDialog());
        QCOMPARE(program.frame->openDialog()->windowTitle(), QStringLiteral("Keyboard shortcuts"));
        emit program.events.menu("about");
        // `openDialog` returns the most recently opened dialog, now the about box.
        QDialog* about = program.frame->openDialog();
        QCOMPARE(about->windowTitle(), QStringLiteral("About Velmor Zuvadir"));
        QVERIFY(about->findChild<QLabel*>("aboutVersion")->text().startsWith("Version "));
        about->close();

        int rows = 0;
        // The shortcut table has 4 sections and 26 rows in all; these counts must change with the
        // table.
        for (const ShortcutSection& section : KEYBOARD_SHORTCUTS) rows += section.entries.size();
        QCOMPARE(KEYBOARD_SHORTCUTS.size(), 4);
        QCOMPARE(rows, 26);
    }

    void promptAndConfirmAnswers() {
        PromptRequest request;
        request.title = "Rename";
        request.defaultValue = "  ";
        PromptDialog prompt(request, nullptr);
        // Answers are required by default, and a whitespace-only value counts as blank.
        QVERIFY(!prompt.confirmButton()->isEnabled());  // a required answer is blank
        prompt.setText("  Bay 3 ");
        QVERIFY(prompt.confirmButton()->isEnabled());
        QCOMPARE(prompt.answer(), QStringLiteral("Bay 3"));
        request.required = false;
        PromptDialog optional(request, nullptr);
        QVERIFY(optional.confirmButton()->isEnabled());
        // An optional answer comes back as typed, spaces included.
        QCOMPARE(optional.answer(), QStringLiteral("  "));

        // Enter confirms, unless the request is destructive.
        for (const bool destructive : {false, true}) {
            ConfirmRequest confirm;
            confirm.title = "Delete?";
            confirm.destructive = destructive;
            ConfirmDialog dialog(confirm, nullptr);
            QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("Confirm"));
            QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
            dialog.show();
            dialog.setFocus();
            // Return accepts the dialog only when the request is not destructive.
            QTest::keyClick(&dialog, Qt::Key_Return);
            QCOMPARE(dialog.result() == QDialog::Accepted, !destructive);
            dialog.hide();
        }
    }

    void libraryShortcut() {
        Program program;
        QVERIFY(program.startAndShow());
        QVERIFY(QTest::qWaitForWindowActive(&program.window));
        program.frame->navigate("/settings");
        // Ctrl+Shift+L matches no shortcut; plain Ctrl+L goes to the library.
        QTest::keyClick(&program.window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(program.route(), QStringLiteral("/settings"));
        QTest::keyClick(&program.window, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(program.route(), QStringLiteral("/recordings"));
        // Ctrl+, is the menu's accelerator, which reaches the frame as "menu".
        QSignalSpy menu(&program.events, &host::HostEvents::menu);
        QTest::keyClick(&program.window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(menu.size(), 1);
        QCOMPARE(program.route(), QStringLiteral("/settings"));
    }

    void toastsExpireAndDismiss() {
        ToastService toasts;
        QWidget host;
        host.resize(800, 600);
        ToastStack stack(toasts, &host);
        // Toast a lasts 30 ms, b gets the default duration, and c's 0 keeps it until dismissed.
        // Ids increase with each toast.
        const int a = toasts.show({0, "Short", std::nullopt, ToastVariant::Info, 30});
        const int b = toasts.error("Stays", QStringLiteral("why"));
        const int c = toasts.show({0, "Forever", std::nullopt, ToastVariant::Success, 0});
        QVERIFY(a < b && b < c);
        QCOMPARE(toasts.toasts().size(), 3);
        QCOMPARE(toasts.toasts()[1].durationMs, DEFAULT_TOAST_DURATION_MS);
        const auto cards = stack.findChildren<QFrame*>("toast");
        QCOMPARE(std::count_if(cards.begin(), cards.end(), [](QFrame* card) { return !card->isHidden(); }), 3);
        // After a expires, b is first.
        QVERIFY(QTest::qWaitFor([&] { return toasts.toasts().size() == 2; }, 2000));
        QCOMPARE(toasts.toasts().front().title, QStringLiteral("Stays"));

        // The dismiss button of the first card removes that toast.
        const auto buttons = stack.findChildren<QPushButton*>();
        // The first visible Dismiss button belongs to b's card, so c is the one left.
        auto dismiss = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* button) {
            return !button->isHidden() && button->accessibleName() == "Dismiss";
        });
        QVERIFY(dismiss != buttons.end());
        (*dismiss)->click();
        QCOMPARE(toasts.toasts().size(), 1);
        QCOMPARE(toasts.toasts().front().id, c);
        toasts.dismiss(c);
        QVERIFY(toasts.toasts().isEmpty());
        // The stack hides once no toasts remain.
        QVERIFY(!stack.isVisible());
    }
};

QTEST_MAIN(TestAppFrame)
#include "tst_app_frame.moc"
