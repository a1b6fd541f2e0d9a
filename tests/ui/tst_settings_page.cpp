/*
 * Drives the settings page through the accessibility tree and the keyboard, as a user would, and
 * checks that each change reaches the settings store, survives a rebuild of the stores, and
 * reaches a recording already in the viewer. Program builds the frame over the stores of a data
 * folder, this time with the library store too, then starts it and navigates to /settings inside
 * its constructor. The free helpers first find a control by its accessible name or the label
 * related to it, then set a value, toggle, press or pick an option with key presses. Results are
 * read back from the store with dotted key paths and from the controls' accessible values.
 */
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "host/commands.h"
#include "host/host_events.h"
#include "host/pending_paths.h"
#include "store/library_store.h"
#include "ui/app/app_frame.h"
#include "ui/app/open_controller.h"
#include "ui/app/program_stores.h"
#include "ui/app/recording_library.h"
#include "ui/app/router.h"
#include "ui/app/theme.h"
#include "ui/app/viewer_page.h"
#include "ui/charts/waveform_chart.h"
#include "ui/settings/settings_access.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_page.h"
#include "ui/viewer/recording_view.h"
#include "screenshot_support.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;
using namespace velmor::ui::test;
using nlohmann::json;

namespace {

// The main window as the program assembles it over the stores of `dataDir`,
// showing the settings page.
struct Program {
    host::PendingPaths pending;
    host::HostEvents events;
    host::Commands commands{pending};
    FakeBridge bridge;
    ProgramStores stores;
    QMainWindow window;
    AppFrame* frame = nullptr;

    explicit Program(const QString& dataDir) : stores(dataDir) {
        applyTheme(themeFromText(stores.rememberedTheme()));
        frame = new AppFrame({commands, events, bridge, stores.text(), stores.library(),
                              &stores.settings(), &stores.workspaces(), &stores.libraryStore()},
                             &window);
        window.setCentralWidget(frame);
        // A fixed window size keeps layout, and so the screenshot, the same between runs.
        window.resize(1280, 720);
        window.show();
        frame->start();
        QVERIFY(QTest::qWaitFor([this] { return frame->isStarted(); }, 5000));
        frame->navigate(QStringLiteral("/settings"));
    }
    SettingsPage& page() const { return frame->settingsPage(); }
    // `path` is a dotted key such as "analysis.faultDetection.groundThreshold".
    json value(const char* path) { return stores.settings().value(path); }
    // Opens every section, as a person would before reaching its controls.
    void openSections() const {
        // Clicks a header only when its section is closed, so calling this twice never closes a
        // section.
        for (const char* title : {"Annotations", "Recordings", "Expert: Fault Thresholds"}) {
            SettingsSection* section = page().section(QString::fromLatin1(title));
            if (!section->isOpen()) section->headerButton()->click();
        }
    }
};

// Buttons pressed through the tree click on a short timer (as a key press
// shows the button down first), so what a press changes is awaited.

// The control named `name` in the accessibility tree: by its accessible
// name, or (selects on Linux, whose name is their value) by the label that
// the tree relates to it.
QAccessibleInterface* control(QWidget& root, const QString& name) {
    // Walks every descendant widget in findChildren order and returns the first match, or nullptr.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        // Labels are skipped, so a label carrying the same text as its control never stands in for
        // the control.
        if (!a || a->role() == QAccessible::StaticText) continue;
        if (a->text(QAccessible::Name) == name) return a;
        // Matches a control through a label related to it, for widgets whose own name is their
        // value.
        for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
            if (other && other->text(QAccessible::Name) == name) return a;
        }
    }
    return nullptr;
}

QString valueText(QWidget& root, const QString& name) {
    QAccessibleInterface* a = control(root, name);
    // The placeholder names the missing control, so a failed QCOMPARE shows which one was not
    // found.
    return a ? a->text(QAccessible::Value) : QStringLiteral("<missing %1>").arg(name);
}

void setValue(QWidget& root, const QString& name, double value) {
    QAccessibleInterface* a = control(root, name);
    QVERIFY2(a && a->valueInterface(), qPrintable(name));
    // Sets the value directly, as assistive technology would, without going through the widget's
    // text.
    a->valueInterface()->setCurrentValue(value);
}

void toggle(QWidget& root, const QString& name) {
    QAccessibleInterface* a = control(root, name);
    QVERIFY2(a && a->actionInterface(), qPrintable(name));
    // The toggle action, not a click, so checkboxes are driven the way a screen reader drives
    // them.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

void press(QWidget& root, const QString& name) {
    QAccessibleInterface* a = control(root, name);
    QVERIFY2(a && a->actionInterface(), qPrintable(name));
    // The press lands on a short timer, so a caller awaits its effect, as with QTRY_VERIFY below.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Picks the option shown as `label` in the select named `name`, with the keyboard.
void choose(QWidget& root, const QString& name, const QString& label) {
    QAccessibleInterface* a = control(root, name);
    QVERIFY2(a, qPrintable(name));
    auto* combo = qobject_cast<QComboBox*>(a->object());
    QVERIFY(combo);
    // findText matches the option's shown label, not its stored value.
    const int target = combo->findText(label);
    QVERIFY2(target >= 0, qPrintable(label));
    combo->setFocus();
    // One arrow key per step toward the target index; the guard stops after 20 presses if the
    // index stops moving. For example, from index 0 to target 2 it sends Down twice.
    for (int guard = 0; combo->currentIndex() != target && guard < 20; ++guard)
        QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(combo->currentText(), label);
}

NumberField* field(QWidget& root, const QString& name) {
    QAccessibleInterface* a = control(root, name);
    return a ? qobject_cast<NumberField*>(a->object()) : nullptr;
}

void type(NumberField* f, const QString& text) {
    f->setFocus();
    // Selecting everything first makes the typed text replace the field's contents.
    f->selectAll();
    QTest::keyClicks(f, text);
}

}  // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
private slots:
    // Each kind of control writes its key, and the value is there after the
    // program's stores are made again on the same data folder.
    void everyKindOfControlIsKept() {
        QTemporaryDir dir;
        {
            Program program(dir.path());
            QWidget& page = program.page();
            program.openSections();
            choose(page, "Frequency", "60 Hz");
            choose(page, "Default tab", "Harmonics");
            toggle(page, "Show grid lines");
            setValue(page, "Line width", 3);
            setValue(page, "Split ratio", 0.6);
            setValue(page, "Inception", 0.25);
            // The new value is stored as it is typed, with no commit key.
            type(field(page, "Max harmonic"), "40");
            // The first swatch, whose colour the restart check expects as the default annotation
            // colour.
            program.page().findChild<ColorSwatches*>()->swatches().first()->click();
            // The select shows "60 Hz", but what is stored is the plain number.
            QVERIFY(program.value("analysis.nominalFrequency") == json(60));  // the number
            QCOMPARE(valueText(page, "Line width"), QStringLiteral("3px"));
            // Writes pending changes out before the stores are closed at the end of the block.
            program.stores.flush();
        }
        Program restarted(dir.path());
        QWidget& page = restarted.page();
        restarted.openSections();
        QVERIFY(restarted.value("analysis.nominalFrequency") == json(60));
        QVERIFY(restarted.value("viewer.defaultTab") == json("harmonics"));
        QVERIFY(restarted.value("viewer.gridLines") == json(false));
        QVERIFY(restarted.value("viewer.chartLineWidth") == json(3));
        QVERIFY(restarted.value("viewer.defaultSplitRatio") == json(0.6));
        QVERIFY(restarted.value("analysis.faultDetection.inceptionThreshold") == json(0.25));
        // Not touched above: an untouched threshold keeps its default after the restart.
        QVERIFY(restarted.value("analysis.faultDetection.groundThreshold") == json(0.15));
        QVERIFY(restarted.value("analysis.harmonicsMaxOrder") == json(40));
        QVERIFY(restarted.value("annotations.defaultColor") == json("#ef4444"));
        // The controls show what was kept, through the accessibility tree.
        QCOMPARE(valueText(page, "Frequency"), QStringLiteral("60 Hz"));
        QCOMPARE(valueText(page, "Default tab"), QStringLiteral("Harmonics"));
        QCOMPARE(valueText(page, "Line width"), QStringLiteral("3px"));
        QCOMPARE(valueText(page, "Split ratio"), QStringLiteral("0.6"));
        QCOMPARE(valueText(page, "Inception"), QStringLiteral("0.25"));
        QCOMPARE(valueText(page, "Max harmonic"), QStringLiteral("40"));
        QAccessibleInterface* grid = control(page, "Show grid lines");
        QVERIFY(!grid->state().checked);
        // Swatches are named by their colour in the accessibility tree, and the chosen one reports
        // checked.
        QVERIFY(control(page, "#ef4444")->state().checked);
    }

    void resetsChangeWhatTheySay() {
        QTemporaryDir dir;
        Program program(dir.path());
        QWidget& page = program.page();
        program.openSections();
        choose(page, "Theme", "Dark");
        choose(page, "Drag mode", "Pan");
        setValue(page, "Current rise", 2.5);
        choose(page, "IEEE 519 class", "> 161 kV");
        // Choosing the theme applies it at once.
        QCOMPARE(currentTheme(), Theme::Dark);

        press(page, "Reset Viewer to defaults");
        QVERIFY(program.value("viewer.defaultDragMode") == json("zoom"));
        // Resetting the Viewer group leaves the Appearance group's theme as it was.
        QVERIFY(program.value("appearance.theme") == json("dark"));
        QCOMPARE(valueText(page, "Drag mode"), QStringLiteral("Zoom"));

        press(page, "Reset thresholds to defaults");
        QTRY_VERIFY(program.value("analysis.faultDetection.currentRiseThreshold") == json(1.5));
        // The thresholds reset leaves the voltage class chosen above.
        QVERIFY(program.value("analysis.harmonicsVoltageClass") == json("above_161kv"));

        setValue(page, "Current rise", 2.5);
        choose(page, "Sort by", "Name");
        QVERIFY(program.value("dashboard.defaultSortOrder") == json("file_name"));
        // The button labelled Recordings resets only the dashboard keys; the threshold set again
        // just above keeps 2.5.
        press(page, "Reset Recordings to defaults");  // the dashboard group
        QTRY_VERIFY(program.value("dashboard.defaultSortOrder") == json("created_at"));
        QVERIFY(program.value("analysis.faultDetection.currentRiseThreshold") == json(2.5));
        press(page, "Reset All");
        // Reset All brings the whole analysis group back to the built-in defaults.
        QTRY_VERIFY(program.stores.settings().settings()["analysis"] ==
                settings::DEFAULT_SETTINGS["analysis"]);
        QVERIFY(program.value("appearance.theme") == json("light"));
        // Reset All also returns the applied theme to Light.
        QCOMPARE(currentTheme(), Theme::Light);
        QCOMPARE(valueText(page, "Current rise"), QStringLiteral("1.5"));
        QCOMPARE(valueText(page, "Theme"), QStringLiteral("Light"));
    }

    // Typed numbers are stored as typed; the range bounds only the step
    // buttons; what is not a number leaves the stored value.
    void typedNumbers() {
        QTemporaryDir dir;
        Program program(dir.path());
        QWidget& page = program.page();
        program.openSections();
        NumberField* ground = field(page, "Ground");
        QVERIFY(ground);
        // Focus moves with Tab only in the active window (a real display
        // activates it later than the offscreen platform does).
        program.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&program.window));
        type(ground, "abc");
        // Text that is not a number leaves the stored value untouched.
        QVERIFY(program.value("analysis.faultDetection.groundThreshold") == json(0.15));
        QTest::keyClick(ground, Qt::Key_Tab);  // leaving the field shows the stored value
        // Once focus leaves, the field shows the stored value again in place of the rejected text.
        QCOMPARE(ground->text(), QStringLiteral("0.15"));
        type(ground, "1.5");
        // A typed value above the step range is still stored.
        QVERIFY(program.value("analysis.faultDetection.groundThreshold") == json(1.5));
        ground->stepBy(1);  // already above the range: stays
        QVERIFY(program.value("analysis.faultDetection.groundThreshold") == json(1.5));
        ground->stepBy(-1);
        // Stepping down from above the range lands on the upper bound, 1; three more steps down
        // reach 0.97, a step of 0.01.
        QVERIFY(program.value("analysis.faultDetection.groundThreshold") == json(1));
        ground->stepBy(-3);
        QVERIFY(program.value("analysis.faultDetection.groundThreshold") == json(0.97));

        NumberField* order = field(page, "Max harmonic");
        type(order, "12.5");  // the order is a whole number
        // 12.5 is stored as the whole number 12.
        QVERIFY(program.value("analysis.harmonicsMaxOrder") == json(12));
        type(order, "80");
        // 80 is stored as typed, since typed numbers are not held to the range.
        QVERIFY(program.value("analysis.harmonicsMaxOrder") == json(80));
    }

    void libraryLineCountsTheLibrary() {
        QTemporaryDir dir;
        QTemporaryDir files;
        Program program(dir.path());
        QLabel* line = program.page().libraryLine();
        // The line fills in asynchronously, hence the polling.
        QVERIFY(QTest::qWaitFor([&] { return line->text() == "0 recordings, 0 KB"; }, 5000));
        library::LoadedFileSet set;
        set.name = "feeder";
        // Reads back the bytes of a written .cff file so they can be imported as an in-memory file
        // set.
        const QByteArray bytes = [&] {
            QFile f(writeCff(files.path(), "feeder"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        set.files.cff = comtrade::NamedBytes{"feeder.cff", bytes.toStdString()};
        // Imported straight through the library store, not through the page, to show that the line
        // follows store changes.
        program.stores.libraryStore().importRecordings({set});
        // Singular "recording" for one; the size after the comma is not checked.
        QVERIFY(QTest::qWaitFor([&] { return line->text().startsWith("1 recording, "); }, 5000));
        QVERIFY(program.page().storageNote()->text().endsWith("your original files are never changed."));
    }

    // Settings applied live reach a recording already shown in the viewer.
    void liveSettingsReachTheViewer() {
        QTemporaryDir dir;
        QTemporaryDir files;
        Program program(dir.path());
        // Spy made before forwarding, so the idle signal is not missed.
        QSignalSpy idle(&program.frame->viewerPage().controller(), &OpenController::idle);
        program.frame->forwardPaths({writeCff(files.path(), "live", 200)});
        QVERIFY(idle.wait(20000));
        RecordingView& view = program.frame->viewerPage().recordingView();
        auto* chart = view.findChild<charts::WaveformChart*>();
        QVERIFY(chart);
        program.frame->navigate("/settings");
        QWidget& page = program.page();
        setValue(page, "Line width", 2.5);
        setValue(page, "Font size", 14);
        toggle(page, "Show grid lines");
        choose(page, "Theme", "Dark");
        choose(page, "Color std", "ANSI (Blk-R-B)");
        // Each change reached the chart while the viewer page was not shown.
        QCOMPARE(chart->inputs().lineWidth, 2.5);
        QCOMPARE(chart->inputs().fontSize, 14);
        QCOMPARE(chart->inputs().gridLines, false);
        QVERIFY(chart->inputs().dark);
        QCOMPARE(view.state().colorScheme, std::string("ANSI"));
        // The colour scheme reaches both the view's state and the chart's inputs.
        QCOMPARE(chart->inputs().state.colorScheme, std::string("ANSI"));
        program.frame->navigate("/viewer");
        // The choice is still in force after navigating back to the viewer.
        QCOMPARE(view.state().colorScheme, std::string("ANSI"));
        // The theme is global to the process, so Light is restored for the tests that follow.
        applyTheme(Theme::Light);
    }

    // The page at the smallest supported window, all sections open, scrolls.
    void screenshot() {
        QTemporaryDir dir;
        Program program(dir.path());
        program.openSections();
        QVERIFY(QTest::qWaitFor(
            [&] { return program.page().libraryLine()->text() != QStringLiteral("..."); }, 5000));
        auto* scroll = program.page().findChild<QAbstractScrollArea*>("settingsScroll");
        QVERIFY(scroll);
        // A positive scroll maximum means the open sections are taller than the 1280 by 720
        // window, so the page scrolls.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        velmor::ui_test::checkAndSaveScreenshot(program.window, "settings.png",
                                                "the settings page rendered nearly blank");
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
