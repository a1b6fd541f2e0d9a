// The "Phasors" tab on a generated recording with known phasors: the values
// a person reads (table cells, captions, titles, messages) read through the
// accessibility tree, the tab's own instant, compare mode through the page's
// dual-cursor state, hiding rows, the persisted radial scale, exports and
// the empty states of bad input.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <limits>
#include <map>

#include "analysis_test_support.h"
#include "ui/analysis/analysis_tabs.h"
#include "ui/analysis/phasor_diagram.h"
#include "ui/analysis/phasor_view.h"
#include "ui/charts/polar_chart.h"
#include "ui/viewer/playback_timeline.h"

using namespace velmor;
using namespace analysis_test;

namespace {

// VA/VB/VC 100 kV peak at 0°, −120°, 120°; IA/IB/IC 10 A peak lagging by
// 30°, 50 A between 100 and 200 ms; a frequency channel of no class. 2 kHz
// for 400 ms.
std::shared_ptr<comtrade::Recording> threePhase() {
    // 801 samples at 2000 per second run from 0 to 400 ms inclusive, so sample k lies at k × 0.5
    // ms; index 110 is 55 ms and index 400 is 200 ms.
    return makeRecording(
        {analog("VA", "kV"), analog("VB", "kV"), analog("VC", "kV"), analog("IA", "A"),
         analog("IB", "A"), analog("IC", "A"), analog("Freq", "Hz")},
        801, 2000, [](size_t c, double t) {
            // Channel 6 is "Freq". It is held flat at 50 so that it carries a unit of no voltage
            // or current class.
            if (c == 6)
                return 50.0;
            // c % 3 maps VA/IA to 0°, VB/IB to −120° and VC/IC to −240°, which is the same
            // direction as 120°.
            const double shift = -120.0 * static_cast<double>(c % 3);
            if (c < 3)
                return wave(t, 100, 1, shift);
            // The window is half-open: 100 ms reads 50 A peak, and 200 ms is back to 10 A.
            const double peak = (t >= 100 && t < 200) ? 50 : 10;
            // Each current takes its voltage's angle minus 30°. For example, IB gets −120 − 30 =
            // −150°.
            return wave(t, peak, 1, shift - 30);
        });
}

// One call to the save service, recorded so tests can check the file name, filter and content.
struct Saved {
    QString name;
    QByteArray bytes;
    QString filter;
};

// Holds the page, a fake key-value store and the saved exports that the view's services write
// into. The service lambdas capture `this`, so a Fixture must stay where it was built for as long
// as its view lives.
struct Fixture {
    Page page;
    std::map<std::string, std::string> stored;
    std::vector<Saved> saved;
    std::unique_ptr<ui::PhasorView> view;

    explicit Fixture(std::shared_ptr<const comtrade::Recording> rec) : page(std::move(rec)) {
        ui::TabServices services;
        // An unknown key reads as no value. A fresh fixture therefore starts with no stored
        // choices.
        services.readValue = [this](const std::string& key) -> std::optional<std::string> {
            auto it = stored.find(key);
            if (it == stored.end())
                return std::nullopt;
            return it->second;
        };
        services.writeValue = [this](const std::string& key, const std::string& value) {
            stored[key] = value;
        };
        services.saveBytes = [this](const QString& name, const QByteArray& bytes,
                                    const QString& filter) {
            saved.push_back({name, bytes, filter});
        };
        build(services);
    }
    void build(const ui::TabServices& services) {
        view = std::make_unique<ui::PhasorView>(services);
        view->resize(1200, 700);
        // The page is hooked to the view here, so edits the view requests, such as the compare
        // toggle, collect in page.edits until applyEdits.
        page.listen(view.get());
    }
    // By default, every part of the page context counts as changed, as on a first show.
    void update(viewer::ViewChanges changes = viewer::EVERYTHING_CHANGE) {
        view->update(page.context(), changes);
    }
    // Feeds the changes the page reports from applying queued edits back into the view, the way
    // the page itself would.
    void applyEdits() { update(page.applyEdits()); }
    QTableWidget* table() const { return view->table(); }
};

}  // namespace

class TestPhasorView : public QObject {
    Q_OBJECT

private slots:
    // Accessibility must be active before any accessibleText read in the tests below.
    void initTestCase() { activateAccessibility(); }

    void tabDefinitionsOfferBothTabs() {
        const auto tabs = ui::analysisTabDefinitions();
        QVERIFY(tabs.size() >= 2);  // other analysis tabs follow these two
        QCOMPARE(tabs[0].id, QStringLiteral("phasors"));
        QCOMPARE(tabs[1].id, QStringLiteral("harmonics"));
        QWidget parent;
        // Each definition must build its tab from empty services.
        for (const auto& tab : tabs)
            QVERIFY(tab.create(ui::TabServices{}, &parent) != nullptr);
    }

    // The table shows RMS values, peak/√2: 100 kV → 70.71 kV and 10 A → 7.071 A. Group headers
    // take rows of their own, so "Voltage" is row 0, VA–VC are rows 1–3 and "Current" is row 4.
    void listShowsTheAnalyticPhasorsAtTheCursor() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        QTableWidget* t = f.table();
        QCOMPARE(cellText(t, 0, 0), QStringLiteral("Voltage"));
        const int va = rowOf(t, QStringLiteral("VA"));
        QCOMPARE(va, 1);
        QCOMPARE(cellText(t, va, 1), QStringLiteral("70.71 kV"));
        QCOMPARE(cellText(t, va, 2), QStringLiteral("0.0°"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VB")), 2), QStringLiteral("-120.0°"));
        QCOMPARE(cellText(t, 4, 0), QStringLiteral("Current"));
        const int ia = rowOf(t, QStringLiteral("IA"));
        QCOMPARE(cellText(t, ia, 1), QStringLiteral("7.071 A"));
        QCOMPARE(cellText(t, ia, 2), QStringLiteral("-30.0°"));
        QCOMPARE(rowOf(t, QStringLiteral("Freq")), -1);  // of no class: left out

        // 70.71 / 7.071 × 0.8: the largest current reaches 80 % of the largest voltage.
        auto* chart = f.view->singleDiagram()->chart();
        QCOMPARE(chart->caption(), QStringLiteral("Currents scaled x8.00"));
        QCOMPARE(f.view->singleDiagram()->title(), QStringLiteral("Phasor Diagram"));
        QCOMPARE(accessibleText(f.view->singleDiagram()->titleLabel()),
                 QStringLiteral("Phasor Diagram"));
        bool captionReadable = false;
        for (QLabel* label : chart->findChildren<QLabel*>())
            captionReadable |= accessibleText(label) == QStringLiteral("Currents scaled x8.00");
        QVERIFY(captionReadable);
        // Six arrows: three voltages and three currents, with Freq left out.
        QCOMPARE(chart->arrows().size(), size_t(6));
    }

    // The factors are indexed by analog channel. VB ×10 gives 70.711 × 10 = 707.11 kV. IA ×−1
    // keeps its magnitude and turns its angle by 180°, from −30° to 150°. IB, with no factor,
    // stays at −120 − 30 = −150°.
    void displayFactorsScaleAndTurnOnlyTheirChannel() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.page.factors[1] = 10;  // VB
        f.page.factors[3] = -1;  // IA inverted
        f.update();
        QTableWidget* t = f.table();
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VA")), 1), QStringLiteral("70.71 kV"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VB")), 1), QStringLiteral("707.11 kV"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("IA")), 1), QStringLiteral("7.071 A"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("IA")), 2), QStringLiteral("150.0°"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("IB")), 2), QStringLiteral("-150.0°"));
    }

    // At 150 ms IA is inside the 50 A window, so its RMS is 50/√2 = 35.36 A.
    void timelineMovesOnlyTheTabsInstant() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        const int ia = rowOf(f.table(), QStringLiteral("IA"));
        emit f.view->timeline()->timeRequested(150);
        QCOMPARE(f.view->instant(), 150.0);
        QCOMPARE(cellText(f.table(), ia, 1), QStringLiteral("35.36 A"));
        QVERIFY(f.page.edits.empty());  // the main cursor stays
        QCOMPARE(*f.page.state.cursorTime, 60.0);

        // Another update without a cursor change keeps the tab's instant...
        f.update(viewer::CHANNELS_CHANGE);
        QCOMPARE(f.view->instant(), 150.0);
        // ...and moving the main cursor resets it.
        viewer::setCursorTime(f.page.state, 80);
        f.update(viewer::CURSOR_CHANGE);
        QCOMPARE(f.view->instant(), 80.0);
        QCOMPARE(cellText(f.table(), ia, 1), QStringLiteral("7.071 A"));
    }

    // The compare button only queues one edit on the page. Dual-cursor mode begins once the page
    // applies it.
    void compareModeGoesThroughThePagesDualCursors() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        f.view->compareButton()->click();
        QCOMPARE(f.page.edits.size(), size_t(1));
        f.applyEdits();
        QVERIFY(f.page.state.dualCursorMode);
        QVERIFY(f.view->messageLabel()->isVisibleTo(f.view.get()));
        QCOMPARE(accessibleText(f.view->messageLabel()),
                 QStringLiteral("Place Cursor A and Cursor B on the waveform to compare phasors."));

        viewer::setCursorA(f.page.state, 60);
        f.update(viewer::CURSOR_CHANGE);
        // With only cursor A placed, the message asks for B alone.
        QCOMPARE(f.view->messageLabel()->text(), QStringLiteral("Place Cursor B on the waveform."));

        // The diagram titles show times minus the time reference: 60 − 10 = 50.00 ms and 150.5 −
        // 10 = 140.50 ms.
        f.page.state.timeReferenceMs = 10;
        viewer::setCursorB(f.page.state, 150.5);
        f.update(viewer::CURSOR_CHANGE);
        QVERIFY(f.view->compareShown());
        QVERIFY(!f.view->messageLabel()->isVisibleTo(f.view.get()));
        QCOMPARE(f.view->diagramA()->title(), QStringLiteral("Cursor A: 50.00 ms"));
        QCOMPARE(f.view->diagramB()->title(), QStringLiteral("Cursor B: 140.50 ms"));
        QTableWidget* t = f.table();
        // In compare mode, column 1 holds the magnitude at A, column 3 the magnitude at B and
        // column 4 the angle at B.
        QCOMPARE(t->columnCount(), 5);
        const int ia = rowOf(t, QStringLiteral("IA"));
        QCOMPARE(cellText(t, ia, 1), QStringLiteral("7.071 A"));
        QCOMPARE(cellText(t, ia, 3), QStringLiteral("35.36 A"));
        QCOMPARE(cellText(t, ia, 4), QStringLiteral("-30.0°"));
        // One scale for both diagrams: the largest current over both cursors.
        QCOMPARE(f.view->diagramA()->layout().gain, f.view->diagramB()->layout().gain);
        // The largest current over both cursors is 35.36 A at B. That gives 70.71 / 35.36 × 0.8 =
        // 1.60.
        QCOMPARE(f.view->diagramA()->chart()->caption(), QStringLiteral("Currents scaled x1.60"));

        // The timeline carries A and B; dragging B moves the page's cursor B.
        const auto& markers = f.view->timeline()->markers();
        QCOMPARE(markers.size(), size_t(2));
        QCOMPARE(markers[0].label, QStringLiteral("A"));
        // The markers carry the page's raw cursor times (60 and 150.5), not the reference-shifted
        // ones in the titles.
        QCOMPARE(markers[0].timeMs, 60.0);
        QCOMPARE(markers[1].timeMs, 150.5);
        QVERIFY(f.view->timeline()->isVisibleTo(f.view.get()));
        // Moving B to 120 ms is queued as an edit. After it is applied, the title reads 120 − 10 =
        // 110.00 ms.
        markers[1].onMove(120);
        f.applyEdits();
        QCOMPARE(f.page.state.cursorB, std::optional<double>(120));
        QCOMPARE(f.view->diagramB()->title(), QStringLiteral("Cursor B: 110.00 ms"));

        // A second press leaves compare mode, which restores three columns and clears the markers.
        f.view->compareButton()->click();
        f.applyEdits();
        QVERIFY(!f.view->compareShown());
        QCOMPARE(f.table()->columnCount(), 3);
        QVERIFY(f.view->timeline()->markers().empty());
    }

    // A click on any cell of a row toggles that channel. IA is analog index 3, and its hidden key
    // reads "a3".
    void rowsHideAndShowTheirPhasors() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        QTableWidget* t = f.table();
        const int ia = rowOf(t, QStringLiteral("IA"));
        QCOMPARE(t->item(ia, 0)->toolTip(), QStringLiteral("Hide IA"));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualItemRect(t->item(ia, 1)).center());
        QVERIFY(f.view->hiddenKeys().count("a3"));
        QCOMPARE(t->item(ia, 0)->toolTip(), QStringLiteral("Show IA"));
        QVERIFY(t->item(ia, 0)->font().strikeOut());
        // The hidden row stays in the table, struck out, while its arrow leaves the diagram: 6 − 1
        // = 5.
        QCOMPARE(f.view->singleDiagram()->chart()->arrows().size(), size_t(5));
        // Keyboard: Space on the current row shows it again.
        t->setCurrentCell(ia, 0);
        QTest::keyClick(t, Qt::Key_Space);
        QVERIFY(f.view->hiddenKeys().empty());
        QCOMPARE(f.view->singleDiagram()->chart()->arrows().size(), size_t(6));
    }

    // The log choice is written through writeValue at once. A tab built later reads it back
    // through readValue when it is constructed, with no update needed.
    void radialScaleIsKeptAcrossSessions() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        QVERIFY(!f.view->logScale());
        f.view->logButton()->click();
        // The value is stored as the text "true".
        QCOMPARE(f.stored["velmor_phasor_log_scale"], std::string("true"));
        QCOMPARE(f.view->singleDiagram()->chart()->caption(),
                 QStringLiteral("Log radial scale: log₁₀(1 + |p|)"));
        QCOMPARE(f.view->logButton()->toolTip(),
                 QStringLiteral(
                     "Log scale keeps small voltages visible alongside large fault currents"));
        // A new tab reads the stored choice.
        ui::TabServices services;
        services.readValue = [&](const std::string& key) -> std::optional<std::string> {
            return f.stored[key];
        };
        // This tab has no writeValue and gets no update. logScale must therefore come from the
        // constructor's read alone.
        ui::PhasorView again(services);
        QVERIFY(again.logScale());
        QVERIFY(again.logButton()->isChecked());
    }

    void exportsGoThroughTheSaveService() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 60;
        f.update();
        f.view->show();
        f.view->exportCsv();
        QCOMPARE(f.saved.size(), size_t(1));
        // The file name is built from the recording's station name with an underscore, followed by
        // "_phasors" and the extension.
        QCOMPARE(f.saved[0].name, QStringLiteral("Test_Station_phasors.csv"));
        QCOMPARE(f.saved[0].filter, QStringLiteral("CSV file"));
        // The CSV opens with a comment line giving the tab's instant, then the column header.
        QVERIFY(f.saved[0].bytes.startsWith("# t = 60.000 ms\nGroup,Channel,Unit,Magnitude"));
        QVERIFY(f.saved[0].bytes.contains("\nCurrent,IA,A,7.07"));
        f.view->exportPng();
        QCOMPARE(f.saved.size(), size_t(2));
        QCOMPARE(f.saved[1].name, QStringLiteral("Test_Station_phasors.png"));
        QCOMPARE(f.saved[1].filter, QStringLiteral("PNG image"));
        // The PNG export must begin with the PNG file signature.
        QVERIFY(f.saved[1].bytes.startsWith("\x89PNG"));
    }

    // Four recordings with no readable phasors, or with one odd setting, each expected to give a
    // message rather than a crash.
    void badInputShowsAClearEmptyState_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no voltages or currents") << "unclassed";
        QTest::newRow("single sample") << "single";
        QTest::newRow("nominal frequency 0") << "frequency0";
        QTest::newRow("no analog channels") << "none";
    }
    void badInputShowsAClearEmptyState() {
        QFETCH(QString, kind);
        std::shared_ptr<comtrade::Recording> rec;
        // Hz and W channels fall into neither the voltage nor the current class.
        if (kind == "unclassed")
            rec = makeRecording({analog("Freq", "Hz"), analog("P", "W")}, 400, 2000,
                                [](size_t, double) { return 1.0; });
        else if (kind == "single")
            rec = makeRecording({analog("VA", "kV"), analog("IA", "A")}, 1, 2000,
                                [](size_t, double) { return 1.0; });
        else if (kind == "frequency0") {
            // The same three-phase signals, with only the nominal frequency zeroed.
            rec = threePhase();
            rec->metadata.nominalFrequency = 0;
        } else
            rec = makeRecording({}, 100, 2000, [](size_t, double) { return 0.0; });
        Fixture f(rec);
        f.page.state.cursorTime = 60;
        f.update();
        QTableWidget* t = f.table();
        auto* chart = f.view->singleDiagram()->chart();
        if (kind == "frequency0") {  // read as 50 Hz
            QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VA")), 1), QStringLiteral("70.71 kV"));
            return;
        }
        // With one sample, VA is still listed but its magnitude is a dash.
        if (kind == "single") {
            QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VA")), 1), QStringLiteral("—"));
        } else {
            // With no classed channels, the table collapses to one placeholder row.
            QCOMPARE(t->rowCount(), 1);
            QCOMPARE(cellText(t, 0, 0), QStringLiteral("No phasors at this cursor"));
        }
        // All three empty cases share the chart's placeholder message and draw no arrows.
        QCOMPARE(chart->message(),
                 QStringLiteral("Click on the waveform to select a time point for phasor display"));
        QVERIFY(chart->arrows().empty());
    }

    void missingSamplesReadAsDashes() {
        auto rec = threePhase();
        // One NaN in VA's samples before the 60 ms cursor blanks VA's magnitude and angle. VB is
        // not affected.
        rec->samples.analog[0][110] = std::numeric_limits<double>::quiet_NaN();  // 55 ms
        Fixture f(rec);
        f.page.state.cursorTime = 60;
        f.update();
        QTableWidget* t = f.table();
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VA")), 1), QStringLiteral("—"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VA")), 2), QStringLiteral("—"));
        QCOMPARE(cellText(t, rowOf(t, QStringLiteral("VB")), 1), QStringLiteral("70.71 kV"));
        // Only VA's arrow is dropped, so five remain.
        QCOMPARE(f.view->singleDiagram()->chart()->arrows().size(), size_t(5));
    }
};

// Builds the application object and runs every private slot above in order.
QTEST_MAIN(TestPhasorView)
#include "tst_phasor_view.moc"
