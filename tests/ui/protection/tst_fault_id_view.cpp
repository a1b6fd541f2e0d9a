// The "Fault ID" tab on simulated faults whose truth is known, on hand-made
// timelines and on recordings it cannot classify; its settings through the
// page (re-run off the UI thread, kept with the recording's view state);
// its exports. Values are read through the accessibility interface.

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "ui/protection/fault_angle_diagram.h"
#include "ui/protection/fault_id_settings_panel.h"
#include "ui/protection/fault_id_view.h"
#include "ui/protection/fault_timeline_strip.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/fault_analysis_runner.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

// Pairs the parsed recording with the file set it came from, because RecordingView::open needs
// both while the view tests use only the recording.
struct Simulated {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
};

// A simulated recording written as a .cff and read back, as the program
// opens it.
Simulated simulated(const std::function<void(sim::Scenario&)>& adjust) {
    // The 400 ms duration is set before `adjust` runs, so a scenario callback can still override
    // it along with the fault and channel choices.
    sim::Scenario scenario;
    scenario.durationMs = 400;
    adjust(scenario);
    // The simulator's output is serialised to CFF bytes and parsed back, so every test sees what
    // the parser yields from a file rather than the simulator's in-memory recording.
    const auto bytes = comtrade::serializeComtradeAsCFF(sim::simulate(scenario));
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    // The file set holds just this one .cff entry, named as openAndWait later passes it to open.
    files->cff = comtrade::NamedBytes{"simulated.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files};
}

Simulated simulatedFault(sim::FaultType type) {
    return simulated([type](sim::Scenario& s) { s.fault.type = type; });
}

// The page's fault analysis, as the viewer runs it.
FaultAnalysisResult analyse(const std::shared_ptr<const comtrade::Recording>& recording,
                            const viewer::ViewState& state) {
    // The input takes the fault-ID settings, the global fault window override and the scale
    // factors from the view state, so a change to any of these in `state` needs a fresh call to
    // give a matching result.
    FaultAnalysisInput input;
    input.recording = recording;
    input.faultId = state.faultIdSettings;
    input.override = state.globalFaultOverride;
    input.factors = viewer::viewerScaleFactors(*recording, state);
    return FaultAnalysisRunner::run(input);
}

// A page stand-in with the page's fault analysis done.
struct AnalysedPage : analysis_test::Page {
    FaultAnalysisResult result;
    // The analysis runs once here, with the page's starting state; a test that edits `state`
    // afterwards must assign `result = analyse(...)` again, as the outside-window case in
    // unclassifiableRecordings does.
    explicit AnalysedPage(std::shared_ptr<const comtrade::Recording> rec) : Page(std::move(rec)) {
        result = analyse(recording, state);
    }
    TabContext context() const {
        // Starts from the base page context and adds the analysis outputs: the timeline, a fault
        // window that combines the state's override with the automatic timing through
        // effectiveFaultWindow, and the automatic timing on its own.
        TabContext c = Page::context();
        c.classification = result.timeline;
        c.faultWindow = viewer::effectiveFaultWindow(state.globalFaultOverride, result.timing);
        c.automaticTiming = result.timing;
        return c;
    }
};

QStringList chipTexts(FaultIdView& view) {
    // Texts come in findChildren order, and the tests compare whole lists in order, so for the CAG
    // row the chips must read "Phase A" and then "Phase C".
    QStringList out;
    for (auto* chip : view.phaseChips()->findChildren<QLabel*>())
        out << accessibleText(chip);
    return out;
}

// The texts of the card's row labels, fault values and changes, row by row.
QStringList cardColumn(QWidget* card, const char* name) {
    QStringList out;
    // The object name picks one column, for example "rowLabel", "faultValue" or "change"; labels
    // under other names in the card are skipped.
    for (auto* l : card->findChildren<QLabel*>(QLatin1String(name)))
        out << accessibleText(l);
    return out;
}

protection::FaultSegment segment(std::string code, std::string type,
                                 std::vector<std::string> phases, double start, double end) {
    protection::FaultSegment s;
    s.classification = std::move(code);
    s.type = std::move(type);
    s.phases = std::move(phases);
    s.startMs = start;
    s.endMs = end;
    // Every hand-made segment gets the same point count of 4; only the codes, phases and
    // millisecond bounds differ between segments.
    s.pointCount = 4;
    return s;
}

void openAndWait(RecordingView& view, const Simulated& sim) {
    // Success needs two things: the open callback reporting ok, and at least one
    // faultAnalysisFinished signal.
    bool opened = false;
    // The spy is attached before open, so an analysis that finishes during the open is still
    // counted.
    QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
    view.open(sim.recording, sim.files, QStringLiteral("simulated.cff"),
              [&](bool ok) { opened = ok; });
    QTRY_VERIFY(opened);
    // The fault analysis can take a while, so this wait allows up to 20 s instead of the default
    // QTRY timeout.
    QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
    QTest::qWait(1);  // saving is armed on the turn after the recording is shown
}

// Chooses the option of `box` whose text starts with "<number>:".
void chooseChannel(QComboBox* box, int number) {
    // The match is on the item data equal to `number`, not on the text; if no option carries that
    // number the test fails with the channel named in the message.
    const int i = box->findData(number);
    QVERIFY2(i >= 0, qPrintable(QStringLiteral("no channel %1").arg(number)));
    box->setCurrentIndex(i);
    // QComboBox::setCurrentIndex does not emit activated, which Qt sends only for a user's pick,
    // so it is emitted by hand to act as the user's choice.
    emit box->activated(i);
}

}  // namespace

class TestFaultIdView : public QObject {
    Q_OBJECT

private slots:
    // Accessibility is turned on once for the whole class, because every value below is read
    // through accessibleText.
    void initTestCase() { analysis_test::activateAccessibility(); }

    // Simulated faults of several kinds read as their true type and phases.
    void showsTheSimulatedFaultType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("chips");
        // Each row gives the expected code, headline and chip list for one simulated fault type;
        // the type travels as an int and is cast back to sim::FaultType in the test.
        QTest::newRow("AG") << int(sim::FaultType::AG) << "SLG-A"
                            << "Single Line-to-Ground" << QStringList{"Phase A"};
        QTest::newRow("CG") << int(sim::FaultType::CG) << "SLG-C"
                            << "Single Line-to-Ground" << QStringList{"Phase C"};
        QTest::newRow("BC") << int(sim::FaultType::BC) << "LL-BC"
                            << "Line-to-Line" << QStringList{"Phase B", "Phase C"};
        QTest::newRow("CAG") << int(sim::FaultType::CAG) << "DLG-CA"
                             << "Double Line-to-Ground" << QStringList{"Phase A", "Phase C"};
        QTest::newRow("ABC") << int(sim::FaultType::ABC) << "3-Phase"
                             << "Three-Phase" << QStringList{"Phase A", "Phase B", "Phase C"};
    }
    void showsTheSimulatedFaultType() {
        QFETCH(int, type);
        QFETCH(QString, code);
        QFETCH(QString, headline);
        QFETCH(QStringList, chips);
        // Each row builds its own 400 ms simulated recording and runs the analysis on it.
        AnalysedPage page(simulatedFault(static_cast<sim::FaultType>(type)).recording);
        // Without a timeline the view would show its empty state, so the test stops here rather
        // than failing on the labels.
        QVERIFY(page.result.timeline);
        // The view is never shown; label texts and isHidden can be read without showing it.
        FaultIdView view{TabServices{}};
        view.resize(1200, 900);
        view.update(page.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(view.emptyState()->isHidden());
        QCOMPARE(accessibleText(view.codeLabel()), code);
        QCOMPARE(accessibleText(view.typeLabel()), headline);
        QCOMPARE(chipTexts(view), chips);
        // The strip's marker for the selected segment must mention the same code as the headline
        // label.
        const QString marker = accessibleText(view.strip()->marker(view.selectedSegment()));
        QVERIFY2(marker.contains(code), qPrintable(marker));
        // The faulted phases' currents rose: their changes are emphasised figures.
        const QStringList labels = cardColumn(view.currentsCard(), "rowLabel");
        // The rows stay A, B, C and 3I₀ whatever the fault type; only their values change.
        QCOMPARE(labels, (QStringList{"A", "B", "C", "3I₀"}));
        // The method and duration are only checked for being present and for their unit, because
        // their exact values depend on the simulation.
        QVERIFY(!accessibleText(view.methodLabel()).isEmpty());
        QVERIFY(accessibleText(view.durationLabel()).endsWith(" ms"));
    }

    // A two-segment timeline: the more confident segment is shown first;
    // the arrows and the legend appear; the cards read the change formats.
    void segmentsNavigationAndCards() {
        // Every sample is zero, so nothing real can be classified from it; the view reads only the
        // hand-made timeline built below.
        auto rec = analysis_test::makeRecording(
            {analysis_test::analog("VA", "kV"), analysis_test::analog("IA", "kA")}, 1000, 1000,
            [](size_t, double) { return 0.0; });
        analysis_test::Page page(rec);
        auto timeline = std::make_shared<protection::ClassificationTimeline>();
        // Two adjacent segments: SLG-A from 100 to 160 ms and DLG-AB from 160 to 1250 ms.
        timeline->segments = {
            segment("SLG-A", "Single Line-to-Ground (A-G)", {"A"}, 100, 160),
            segment("DLG-AB", "Double Line-to-Ground (A-B-G)", {"A", "B"}, 160, 1250)};
        // segmentEvidence pairs with segments by index: `weak` belongs to SLG-A and `strong` to
        // DLG-AB.
        protection::FaultEvidence weak, strong;
        weak.confidence = 0.3;
        weak.method = "fids";
        // The FIDS angle of 4° and phase A produce the caption checked later, "∠(I₂) − ∠(I₀) = 4°
        // → Phase A"; `strong` has no FIDS values, so its caption reads as unavailable.
        weak.fidsAlpha = 4;
        weak.fidsPhase = "A";
        strong.confidence = 0.9;
        strong.method = "current-ranking";
        protection::PhaseComparison comparison;
        // The numbers show each entry's order: phase, pre-fault value, fault value, percent
        // change. For A, (20 − 63.5) / 63.5 = −68.5%, which the card rounds to "-69%". The "0"
        // row's fault value of 12 is shown as 36.0 kA, three times the stored value, under the 3I₀
        // label.
        comparison.currents = {
            {"A", 63.5, 20, -68.5}, {"B", 63.5, 60, -5.5}, {"C", 63.5, 64, 0.8}, {"0", 0, 12, 0}};
        // These voltage changes give the card's change texts: an infinite change reads "NEW", and
        // 1400% (from 0.1 to 1.5, a ratio of 15) reads "×15". A change of 0 reads "0%", even in
        // the "0" row, where 0 rises to 1.
        comparison.voltages = {{"A", 0, 3.2, std::numeric_limits<double>::infinity()},
                               {"B", 0.1, 1.5, 1400},
                               {"C", 0.1, 0.1, 0},
                               {"0", 0, 1, 0}};
        strong.phaseComparison = comparison;
        // Each trail step lists a step number, the test, its conclusion and a status; the last
        // conclusion is checked once advanced mode is on.
        strong.decisionTrail = {
            {1, "I₀/I₁ = 40.0%", "Ground fault", "confirmed"},
            {2, "Classification complete", "Result: Double Line-to-Ground (A-B-G)", "confirmed"}};
        timeline->segmentEvidence = {weak, strong};
        timeline->evidence = strong;
        TabContext context = page.context();
        context.classification = timeline;
        context.faultWindow = {100, 1300};

        FaultIdView view{TabServices{}};
        view.resize(1200, 900);
        // The view is shown because the arrow and legend checks use isVisible, which is false for
        // a widget that was never shown.
        view.show();
        view.update(context, viewer::EVERYTHING_CHANGE);
        // Index 1 is selected first because its evidence confidence (0.9) beats the first
        // segment's (0.3).
        QCOMPARE(view.selectedSegment(), 1);
        QCOMPARE(accessibleText(view.codeLabel()), QStringLiteral("DLG-AB"));
        // 1.14 s matches 1300 − 160 ms, from the segment's start to the fault window's end, not to
        // the segment's own 1250 ms end.
        QCOMPARE(accessibleText(view.durationLabel()), QStringLiteral("1.14 s"));
        // The span label gives the recording's time range, not the selected segment's bounds.
        QCOMPARE(accessibleText(view.spanLabel()), QStringLiteral("0.0 ms – 999.0 ms"));
        QVERIFY(view.previousButton()->isVisible());
        // The last segment is selected, so the next button is disabled while the previous button
        // stays visible.
        QVERIFY(!view.nextButton()->isEnabled());
        QVERIFY(view.legend()->isVisible());
        QCOMPARE(cardColumn(view.voltagesCard(), "change"),
                 (QStringList{"NEW", "×15", "0%", "0%"}));
        QCOMPARE(cardColumn(view.currentsCard(), "faultValue"),
                 (QStringList{"20.0 kA", "60.0 kA", "64.0 kA", "36.0 kA"}));
        QCOMPARE(cardColumn(view.currentsCard(), "change").first(), QStringLiteral("-69%"));

        // Advanced mode reveals the decision trail and the angle diagram caption.
        view.setAdvancedShown(true);
        const auto conclusions = view.trailBox()->findChildren<QLabel*>("trailConclusion");
        QCOMPARE(conclusions.size(), 2);
        QCOMPARE(accessibleText(conclusions.last()),
                 QStringLiteral("Result: Double Line-to-Ground (A-B-G)"));
        QCOMPARE(accessibleText(view.diagramCaption()),
                 QStringLiteral("FIDS unavailable: insufficient data"));

        // Previous: the first segment with its FIDS angle.
        view.previousButton()->click();
        QCOMPARE(accessibleText(view.codeLabel()), QStringLiteral("SLG-A"));
        QCOMPARE(accessibleText(view.diagramCaption()),
                 QStringLiteral("∠(I₂) − ∠(I₀) = 4° → Phase A"));
        // A marker selects its segment; its checked state follows.
        view.strip()->marker(1)->click();
        QCOMPARE(view.selectedSegment(), 1);
        QVERIFY(view.strip()->marker(1)->isChecked());

        // A narrow window: the settings panel covers the content at 280 px;
        // the toggle closes it.
        QVERIFY(view.settingsOpen());
        view.resize(700, 900);
        // The layout settles over later events after a resize, so the width is polled; at 700 px
        // the panel overlays the content at OVERLAY_WIDTH against the right edge, whose
        // geometry().right() is width − 1 in Qt.
        QTRY_COMPARE(view.settingsPanel()->width(), FaultIdSettingsPanel::OVERLAY_WIDTH);
        QCOMPARE(view.settingsPanel()->geometry().right(), view.width() - 1);
        view.settingsToggle()->click();
        QVERIFY(!view.settingsOpen());
        // The window is widened before the panel is reopened, so it comes back docked at
        // PANEL_WIDTH rather than as the overlay.
        view.resize(1200, 900);
        view.settingsToggle()->click();
        QTRY_COMPARE(view.settingsPanel()->width(), FaultIdSettingsPanel::PANEL_WIDTH);

        // A single segment: no arrows, no legend.
        timeline->segments.pop_back();
        timeline->segmentEvidence.pop_back();
        auto single = std::make_shared<const protection::ClassificationTimeline>(*timeline);
        context.classification = single;
        // Only FAULT_WINDOW_CHANGE is passed, yet the new single-segment timeline must still hide
        // the arrows and the legend.
        view.update(context, viewer::FAULT_WINDOW_CHANGE);
        QVERIFY(!view.previousButton()->isVisible());
        QVERIFY(!view.nextButton()->isVisible());
        QVERIFY(!view.legend()->isVisible());
    }

    // What it cannot classify: clear states, never a crash.
    void unclassifiableRecordings() {
        // One view is reused for every case, so each update must clear whatever the previous case
        // left on screen.
        FaultIdView view{TabServices{}};
        view.resize(1000, 800);

        // No fault in the recording.
        AnalysedPage healthy(
            simulated([](sim::Scenario& s) { s.fault.enabled = false; }).recording);
        view.update(healthy.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(!view.emptyState()->isHidden());
        QCOMPARE(accessibleText(view.emptyTitle()),
                 QStringLiteral("No fault detected in this recording."));

        // While the first analysis runs it says so instead.
        TabContext running = healthy.context();
        // With the classification cleared and faultAnalysisRunning set, the title reads
        // "Classifying…" instead of "No fault detected…".
        running.classification.reset();
        running.faultAnalysisRunning = true;
        view.update(running, viewer::EVERYTHING_CHANGE);
        QCOMPARE(accessibleText(view.emptyTitle()), QStringLiteral("Classifying…"));

        // A fault window past the end of the recording.
        const auto fault = simulatedFault(sim::FaultType::AG).recording;
        AnalysedPage outside(fault);
        // The override of 5000–5100 ms lies past the end of the 400 ms recording; the analysis is
        // run again because the constructor ran with no override.
        outside.state.globalFaultOverride = viewer::FaultWindowOverride{5000, 5100};
        outside.result = analyse(fault, outside.state);
        // The analysis itself reports no error; the outside-window message comes from the view.
        QVERIFY(outside.result.error.isEmpty());
        view.update(outside.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(!view.emptyState()->isHidden());
        QCOMPARE(accessibleText(view.emptyTitle()),
                 QStringLiteral("The fault window lies outside this recording."));

        // Currents only: the voltages card says so.
        AnalysedPage currentOnly(simulated([](sim::Scenario& s) {
                                     // A B-to-ground fault with no voltage channels still
                                     // classifies from the currents alone, as SLG-B.
                                     s.fault.type = sim::FaultType::BG;
                                     s.channels.voltages = "none";
                                 }).recording);
        QVERIFY(currentOnly.result.timeline);
        view.update(currentOnly.context(), viewer::EVERYTHING_CHANGE);
        QCOMPARE(accessibleText(view.codeLabel()), QStringLiteral("SLG-B"));
        QCOMPARE(accessibleText(view.voltagesCard()->findChild<QLabel*>("cardEmpty")),
                 QStringLiteral("Current-only recording"));

        // Voltages only: the currents card says so.
        auto voltagesOnly = std::make_shared<comtrade::Recording>(*fault);
        // The loop runs backwards so that erasing index i does not shift the indices still to be
        // visited. Channel and sample vectors are erased at the same index to stay aligned, and
        // every channel whose name starts with "I" goes.
        for (size_t i = voltagesOnly->analogChannels.size(); i-- > 0;) {
            if (voltagesOnly->analogChannels[i].name.starts_with("I")) {
                voltagesOnly->analogChannels.erase(voltagesOnly->analogChannels.begin() + long(i));
                voltagesOnly->samples.analog.erase(voltagesOnly->samples.analog.begin() + long(i));
            }
        }
        // The analysis runs on the edited copy, which has voltages but no currents, and must still
        // give a timeline.
        AnalysedPage noCurrents(voltagesOnly);
        view.update(noCurrents.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(noCurrents.result.timeline);
        QCOMPARE(accessibleText(view.currentsCard()->findChild<QLabel*>("cardEmpty")),
                 QStringLiteral("Voltage-only recording"));
    }

    // Through the page: a settings edit re-runs the classification off the UI
    // thread; the settings are kept with the recording's view state, come
    // back when it is opened again, and "Reset to auto-detected" undoes them.
    void settingsReclassifyAndPersist() {
        RecordingView::Services services;
        // The protection tab definitions make the page build the real Fault ID tab, which is
        // looked up under "fault-id" below.
        services.tabs = protectionTabDefinitions();
        RecordingView view(services);
        view.resize(1400, 900);
        view.show();
        const Simulated fault = simulatedFault(sim::FaultType::AG);
        openAndWait(view, fault);
        view.selectTab(QStringLiteral("fault-id"));
        auto* tab = qobject_cast<FaultIdView*>(view.tab(QStringLiteral("fault-id")));
        QVERIFY(tab);
        QCOMPARE(accessibleText(tab->codeLabel()), QStringLiteral("SLG-A"));
        FaultIdSettingsPanel* panel = tab->settingsPanel();
        QVERIFY(panel->isVisible());
        // Before any edit, channel box 3 reads "Auto".
        QCOMPARE(panel->channelBox(3)->currentText(), QStringLiteral("Auto"));

        // Swap phases A and B in the channel choice: the same fault reads as B.
        const auto& channels = fault.recording->analogChannels;
        // Channel numbers are 1-based positions in analogChannels; an absent name gives −1, which
        // chooseChannel then fails on.
        auto number = [&](const std::string& name) {
            for (size_t i = 0; i < channels.size(); ++i)
                if (channels[i].name == name)
                    return int(i) + 1;
            return -1;
        };
        QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
        chooseChannel(panel->channelBox(0), number("VB"));
        // Right after the first choice the tab already reports classifying, so the re-run has
        // started and the test can go on while it runs.
        QVERIFY(tab->classifying());
        // Boxes 0 and 1 get VB and VA, and boxes 3 and 4 get IB and IA, so the same A-to-ground
        // fault feeds in as phase B.
        chooseChannel(panel->channelBox(1), number("VA"));
        chooseChannel(panel->channelBox(3), number("IB"));
        chooseChannel(panel->channelBox(4), number("IA"));
        QVERIFY(view.state().faultIdSettings.overrides.channels);
        // Several edits can start overlapping runs, so the wait is for no run in progress and at
        // least one finished.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isFaultAnalysisRunning() && analysed.count() > 0, 20000);
        QTRY_COMPARE(accessibleText(tab->codeLabel()), QStringLiteral("SLG-B"));
        QVERIFY(!tab->classifying());

        // R_F without line data: the note says it falls back.
        panel->rfComparisonButton()->click();
        QVERIFY(view.state().faultIdSettings.overrides.slgDlgMethod);
        QVERIFY(accessibleText(panel->rfNote())
                    .endsWith("(not configured; falls back to phase comparison)"));

        // Reopening the same files restores the settings and their result.
        view.close();
        openAndWait(view, fault);
        view.selectTab(QStringLiteral("fault-id"));
        tab = qobject_cast<FaultIdView*>(view.tab(QStringLiteral("fault-id")));
        QVERIFY(view.state().faultIdSettings.overrides.channels);
        // The stored method is the string "rf-comparison".
        QCOMPARE(view.state().faultIdSettings.slgDlgMethod, std::string("rf-comparison"));
        QTRY_COMPARE(accessibleText(tab->codeLabel()), QStringLiteral("SLG-B"));
        panel = tab->settingsPanel();
        // Box 3 holds IB's channel number again after the reopen.
        QCOMPARE(panel->channelBox(3)->currentData().toInt(), number("IB"));

        // The spy is cleared so the wait below counts only the run started by the reset.
        analysed.clear();
        panel->resetButton()->click();
        // After the reset the overrides equal a default-constructed FaultIdOverrides.
        QCOMPARE(view.state().faultIdSettings.overrides, protection::FaultIdOverrides{});
        QTRY_VERIFY_WITH_TIMEOUT(!view.isFaultAnalysisRunning() && analysed.count() > 0, 20000);
        QTRY_COMPARE(accessibleText(tab->codeLabel()), QStringLiteral("SLG-A"));
        QCOMPARE(panel->channelBox(3)->currentText(), QStringLiteral("Auto"));
    }

    // The strip and the diagram as PNG, the segments and the trail as CSV.
    void exportsGoThroughTheSaveDialog() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        // Each save appends its name and bytes in call order; the third argument is ignored.
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        AnalysedPage page(simulatedFault(sim::FaultType::AG).recording);
        FaultIdView view(services);
        view.resize(1200, 900);
        view.show();
        view.update(page.context(), viewer::EVERYTHING_CHANGE);
        view.setAdvancedShown(true);
        view.exportStripPng();
        view.exportSegmentsCsv();
        view.exportTrailCsv();
        view.exportDiagramPng();
        // One save per export, in call order: strip PNG, segments CSV, trail CSV, diagram PNG.
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved[0].first, QStringLiteral("SIMULATED_SUBSTATION_fault_timeline.png"));
        // A PNG file starts with the byte 0x89 followed by "PNG".
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        QVERIFY(saved[1].second.startsWith("Segment,Code,Type"));
        QVERIFY(saved[1].second.contains("SLG-A"));
        // The trail CSV has its header row and then a first row for step 1.
        QVERIFY(saved[2].second.startsWith("Step,Test,Conclusion,Status\n1,"));
        QVERIFY(saved[3].second.startsWith("\x89PNG"));
    }
};

// QTEST_MAIN supplies main() and the application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFaultIdView)
#include "tst_fault_id_view.moc"
