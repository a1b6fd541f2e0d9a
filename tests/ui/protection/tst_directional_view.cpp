// The "Directional" tab on simulated earth faults (forward as recorded,
// reverse with the currents' polarity inverted), against the command line's
// numbers, on recordings it cannot assess, with its settings kept with the
// recording, and its exports and signal creation. Values are read through
// the accessibility interface.

// The command line's JSON first: core headers before Qt's.
#include "core/protection/protection_json.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "core/viewer/directional_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/analysis/signal_builder_panel.h"
#include "ui/charts/polar_chart.h"
#include "ui/protection/directional_view.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/fault_analysis_runner.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

// Keeps the file set alongside the parsed recording because RecordingView::open needs both.
struct Simulated {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
};

// Applies the caller's changes after the defaults, so any of them can be overridden. It then
// simulates, writes the result as CFF and parses it back, so the tab sees a recording as it would
// arrive from disk.
Simulated simulated(const std::function<void(sim::Scenario&)>& adjust) {
    sim::Scenario scenario;
    scenario.durationMs = 400;
    // With a residual current channel present, the tab starts in earth mode and the channel line
    // names I₀, as earthFaultDirection checks.
    scenario.channels.residualCurrent = true;
    adjust(scenario);
    const auto bytes = comtrade::serializeComtradeAsCFF(sim::simulate(scenario));
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"simulated.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files};
}

// A page stand-in with the page's fault analysis done.
struct AnalysedPage : analysis_test::Page {
    FaultAnalysisResult result;
    // An optional that the constructor always fills from the recording's analog channels.
    std::optional<viewer::TabAvailability> availability;
    // Runs the fault analysis once, at construction, with the page's own recording and scale
    // factors.
    explicit AnalysedPage(std::shared_ptr<const comtrade::Recording> rec) : Page(std::move(rec)) {
        FaultAnalysisInput input;
        input.recording = recording;
        input.factors = factors;
        result = FaultAnalysisRunner::run(input);
        availability = viewer::tabAvailability(recording->analogChannels);
    }
    // Adds the analysis results and channel availability to the page's context; the automatic
    // timing and the fault window start out equal.
    TabContext context() const {
        TabContext c = Page::context();
        c.classification = result.timeline;
        c.faultWindow = result.timing;
        c.automaticTiming = result.timing;
        c.availability = availability;
        return c;
    }
    // Applies the tab's edits and shows it the result.
    void settle(DirectionalView& view) {
        // Edits are applied first so that the scale factors are rebuilt from the updated state
        // before the tab sees the change flags applyEdits returned.
        const auto changes = applyEdits();
        factors = viewer::viewerScaleFactors(*recording, state);
        view.update(context(), changes);
    }
};

void waitForAnalysis(DirectionalView& view) {
    // A run can start on any update, so this waits up to 20 s for it to finish with a result.
    QTRY_VERIFY_WITH_TIMEOUT(!view.analysing() && view.analysis(), 20000);
}

}  // namespace

class TestDirectionalView : public QObject {
    Q_OBJECT

private slots:
    // Accessibility is switched on once for the whole class so that accessibleText can read the
    // widgets' values.
    void initTestCase() { analysis_test::activateAccessibility(); }

    // A forward AG fault reads FORWARD in both modes; with the polarity of
    // every current channel inverted it reads REVERSE. The numbers are the
    // command line's.
    void earthFaultDirection_data() {
        // Each row gives whether current polarity is inverted and the verdict heading expected in
        // both modes.
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<QString>("direction");
        QTest::newRow("as recorded") << false << "FORWARD";
        QTest::newRow("currents inverted") << true << "REVERSE";
    }
    void earthFaultDirection() {
        QFETCH(bool, inverted);
        QFETCH(QString, direction);
        // An earth fault 30 km along the simulated line, with the other scenario defaults kept.
        const auto fault = simulated([](sim::Scenario& s) { s.fault.distanceKm = 30; });
        AnalysedPage page(fault.recording);
        // A precondition: the analysis must have found an inception, or the cursor and window
        // would be meaningless.
        QVERIFY(page.result.timing.inceptionMs > 0);
        if (inverted) {
            // Every channel whose unit contains 'A' is taken as a current and marked inverted by
            // its position.
            for (size_t p = 0; p < fault.recording->analogChannels.size(); ++p)
                if (fault.recording->analogChannels[p].unit.find('A') != std::string::npos)
                    page.state.channelInverted.insert(int(p));
            // The factors are rebuilt from the state that now holds the inversions, before the
            // first update reaches the view.
            page.factors = viewer::viewerScaleFactors(*fault.recording, page.state);
        }
        DirectionalView view{TabServices{}};
        // The page listens to the view so that the mode, preset and override edits made below can
        // be applied later by settle.
        page.listen(&view);
        view.resize(1200, 1400);
        view.show();
        view.update(page.context(), viewer::EVERYTHING_CHANGE);
        waitForAnalysis(view);

        // A residual channel: the line names it and the tab starts in earth mode.
        QVERIFY2(accessibleText(view.channelLine()).contains(" / I₀ = "),
                 qPrintable(accessibleText(view.channelLine())));
        QVERIFY(view.earthMode());
        QVERIFY(view.modeButton(true)->isChecked());
        QCOMPARE(accessibleText(view.verdictHeading()), direction);
        QVERIFY(accessibleText(view.verdictPercent()).endsWith("% of cycles"));
        QVERIFY(accessibleText(view.rcaLine()).contains("° RCA)"));
        QVERIFY(accessibleText(view.earthBadge()).startsWith(direction));
        // Only presence is checked here; the exact 3V₀ text is compared with the command line
        // below.
        QVERIFY(view.residualValue("3V₀:"));
        QVERIFY(accessibleText(view.residualValue("3I₀:")).contains(" A ∠"));
        // Read while still in earth mode, because the JSON comparison below uses the earth
        // window's counts.
        const QString earthCounts = accessibleText(view.verdictCounts());
        // The card's torque (−3V₀ against 3I₀, positive forward) and the
        // residual P₀ (V₀·I₀ into the line, negative forward) are labelled
        // apart and both agree with the verdict.
        auto* torque = view.earthDecision()->findChild<QLabel*>(QStringLiteral("Torque:"));
        QVERIFY(torque);
        const QString torqueText = accessibleText(torque);
        // Forward needs a leading '+' and reverse a leading '-', each ending in VA.
        QVERIFY2(
            torqueText.startsWith(direction == "FORWARD" ? "+" : "-") && torqueText.endsWith("VA"),
            qPrintable(torqueText));
        const QString p0 = accessibleText(view.residualValue("P₀:"));
        // A forward P₀ must start with '-'; for reverse, startsWith("") always holds, so only the
        // ending is checked.
        QVERIFY2(p0.startsWith(direction == "FORWARD" ? "-" : "") &&
                     p0.endsWith(direction == "FORWARD" ? " W (→ Forward)" : " W (→ Reverse)"),
                 qPrintable(p0));

        // One code path: the command line's verdicts and residual quantities.
        if (!inverted) {
            protection::ProtectionJsonInputs inputs;
            inputs.inceptionMs = page.result.timing.inceptionMs;
            inputs.clearanceMs = page.result.timing.clearanceMs;
            const auto json =
                nlohmann::json::parse(protection::directionalJson(*fault.recording, inputs).dump());
            const auto& earth = json["earthWindow"];
            // Counts render as "F forward · R reverse · L low confidence", e.g. "12 forward · 0
            // reverse · 1 low confidence".
            QCOMPARE(earthCounts, QStringLiteral("%1 forward · %2 reverse · %3 low confidence")
                                      .arg(earth["forwardCount"].get<int>())
                                      .arg(earth["reverseCount"].get<int>())
                                      .arg(earth["indeterminateCount"].get<int>()));
            QCOMPARE(view.analysis()->earthPreset, json["earthPreset"].get<std::string>());
            QCOMPARE(view.analysis()->earthWindow.percentage, earth["percentage"].get<double>());
            QCOMPARE(view.analysis()->phaseWindow.meanAngle,
                     json["phaseWindow"]["meanAngle"].get<double>());
            // The magnitude is compared at 3 decimals and the angle at 1, e.g. "1.234 V ∠-85.0°".
            const auto& v3 = json["residualAt"]["residualVoltage"];
            QCOMPARE(accessibleText(view.residualValue("3V₀:")),
                     QString::fromStdString(viewer::fixedText(v3["magnitude"].get<double>(), 3) +
                                            " V ∠" +
                                            viewer::fixedText(v3["angle"].get<double>(), 1) + "°"));
        }

        // Phase mode: the quadrature elements agree.
        view.setMode(false);
        page.settle(view);
        waitForAnalysis(view);
        QVERIFY(!view.earthMode());
        QVERIFY(view.modeButton(false)->isChecked());
        QCOMPARE(accessibleText(view.verdictHeading()), direction);
        // The default phase preset is 90°-30°; its line shows the 30° RCA.
        QCOMPARE(accessibleText(view.rcaLine()), QStringLiteral("90°-30° (30° RCA)"));
        // The faulted phase's badge reads the same direction.
        QVERIFY2(accessibleText(view.phaseBadge(0)).startsWith("A: " + direction),
                 qPrintable(accessibleText(view.phaseBadge(0))));
        QVERIFY(view.phaseDecision()->isVisible());
        view.showPhaseDiagram("A");
        // One phase's diagram draws 2 arrows, and "All" draws 2 for each of the three phases,
        // giving 6.
        QCOMPARE(view.phaseChart()->arrows().size(), size_t(2));
        view.showPhaseDiagram("All");
        QCOMPARE(view.phaseChart()->arrows().size(), size_t(6));

        // The RCA chooser names the mode and changes the element.
        view.changeRcaButton()->click();
        QVERIFY(view.rcaChooser()->isVisible());
        QCOMPARE(accessibleText(view.rcaChooserTitle()), QStringLiteral("Phase Fault RCA"));
        // Choosing a preset goes through the page as well; after it settles, the element's RCA
        // reads 45°.
        view.choosePreset("90-45");
        page.settle(view);
        waitForAnalysis(view);
        QCOMPARE(accessibleText(view.rcaLine()), QStringLiteral("90°-45° (45° RCA)"));
        QCOMPARE(view.analysis()->phaseAt->a.rcaDeg, 45.0);
    }

    // Recordings the tab cannot assess: clear messages, never a crash.
    void badInputs() {
        // No voltages.
        {
            // With no voltage channels, neither mode can be assessed and residual signals cannot
            // be built.
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.channels.voltages = "none"; }).recording);
            DirectionalView view{TabServices{}};
            view.resize(1200, 1200);
            view.show();
            view.update(page.context(), viewer::EVERYTHING_CHANGE);
            waitForAnalysis(view);
            QCOMPARE(accessibleText(view.channelLine()),
                     QString(viewer::DIRECTIONAL_NO_CHANNELS_TEXT));
            QVERIFY(view.noVoltagesLabel()->isVisible());
            // The override button offers to select channels, since none were detected.
            QCOMPARE(view.overrideButton()->text(), QStringLiteral("Select channels"));
            QVERIFY(view.verdictCard()->isHidden());
            QVERIFY(view.earthNeedsSix()->isVisible());
            QCOMPARE(accessibleText(view.earthNeedsSix()),
                     QString(viewer::DIRECTIONAL_EARTH_NEEDS_SIX));
            // With no voltages to use, asking for residual signals only produces the incomplete
            // message.
            view.createResidualSignals();
            QCOMPARE(accessibleText(view.residualSignalsMessage()),
                     QString(viewer::DIRECTIONAL_RESIDUAL_INCOMPLETE));
        }
        // A phase missing from the override; a window with no cycle in it.
        {
            // Default scenario, which still has voltages and a residual current.
            const auto fault = simulated([](sim::Scenario&) {});
            AnalysedPage page(fault.recording);
            DirectionalView view{TabServices{}};
            page.listen(&view);
            view.resize(1200, 1200);
            view.show();
            view.update(page.context(), viewer::EVERYTHING_CHANGE);
            waitForAnalysis(view);
            view.setMode(false);
            // The override starts as a copy of the detected channel positions, in the tab's own
            // order.
            auto positions = std::vector<int>(view.analysis()->channels.phases.begin(),
                                              view.analysis()->channels.phases.end());
            // Sets the sixth entry, the one the selector names Current C, to -1; the selector then
            // shows "— Select —" and the phase element lacks a channel.
            positions[5] = -1;
            view.setChannelOverride(positions);
            page.settle(view);
            waitForAnalysis(view);
            QVERIFY(view.phaseNeedsSix()->isVisible());
            QCOMPARE(accessibleText(view.channelLine()),
                     QString(viewer::DIRECTIONAL_NO_CHANNELS_TEXT));
            QCOMPARE(view.overrideSelector(5)->accessibleName(), QStringLiteral("Current C"));
            QCOMPARE(accessibleText(view.overrideSelector(5)), QStringLiteral("— Select —"));
            // Clears the override so that only the window is at fault: a 1 to 2 ms window holds no
            // full cycle, and no verdict card is shown.
            view.setChannelOverride({});
            view.setWindow({1, 2});  // shorter than the first cycle
            page.settle(view);
            waitForAnalysis(view);
            QVERIFY(view.verdictCard()->isHidden());
            QCOMPARE(accessibleText(view.verdictMessage()),
                     QString(viewer::DIRECTIONAL_EMPTY_WINDOW_TEXT));
            // A first channel of -1 cannot form a phase signal, so only the incomplete message
            // appears.
            view.createPhaseSignals(-1, 0);
            QCOMPARE(accessibleText(view.phaseSignalsMessage()),
                     QString(viewer::DIRECTIONAL_SIGNALS_INCOMPLETE));
        }
    }

    // The choices go to the page's view state and come back when the
    // recording is opened again.
    void settingsPersist() {
        RecordingView::Services services;
        // Uses the real protection tab definitions, so the page creates a genuine DirectionalView
        // under the "directional" key.
        services.tabs = protectionTabDefinitions();
        RecordingView page(services);
        page.resize(1400, 1000);
        page.show();
        const auto fault = simulated([](sim::Scenario&) {});
        bool opened = false;
        // The spy is attached before open so that an early faultAnalysisFinished cannot be missed.
        QSignalSpy analysed(&page, &RecordingView::faultAnalysisFinished);
        page.open(fault.recording, fault.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        // The page's own fault analysis must finish before the tab is selected, or the tab would
        // analyse without a fault window.
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        page.selectTab(QStringLiteral("directional"));
        auto* tab = qobject_cast<DirectionalView*>(page.tab(QStringLiteral("directional")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->analysis() && !tab->analysing(), 20000);
        tab->setMode(false);
        tab->choosePreset("custom");
        // A custom RCA of -20° only makes sense once the "custom" preset is chosen, so the order
        // matters.
        tab->setCustomRca(-20);
        tab->setNegativeSequence(true);
        tab->setWindow({150, 190});
        // Turning on negative sequence and moving the window start a new analysis; the card
        // appears once it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->negativeSequenceCard()->isHidden(), 20000);
        QVERIFY(accessibleText(tab->negativeSequenceValue("I2:")).contains(" ∠"));
        // A copy, so that the comparison after reopening does not read the live state.
        const auto stored = page.state().directionalSettings;
        QCOMPARE(stored.mode, std::string("phase"));
        QCOMPARE(stored.phasePreset, std::string("custom"));
        QCOMPARE(stored.phaseCustomRca, -20.0);
        QVERIFY(stored.negativeSequence);

        // Closing and reopening the same recording and file set must bring back the stored
        // settings, including the 150 to 190 ms window.
        page.close();
        opened = false;
        page.open(fault.recording, fault.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QVERIFY(page.state().directionalSettings == stored);
        QCOMPARE(page.state().directionalSettings.window, std::optional(std::pair(150.0, 190.0)));
    }

    // The diagram as PNG and the decisions as CSV through the save dialog;
    // residual signals made through the Signal Builder join the view state.
    void exportsAndSignals() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        // Captures each save as a name and bytes pair instead of showing a dialog.
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
        DirectionalView view(services);
        page.listen(&view);
        view.resize(1200, 1400);
        view.show();
        view.update(page.context(), viewer::EVERYTHING_CHANGE);
        waitForAnalysis(view);
        view.exportChartPng();
        view.exportTableCsv();
        // Each export saves exactly once, so two calls leave two entries, PNG first.
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].first.endsWith("directional.png"));
        // The bytes must begin with the PNG signature and the CSV with its header; the CSV must
        // also hold an "Earth fault" row.
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        QVERIFY(saved[1].second.startsWith("Item,Direction,Angle (°)"));
        QVERIFY(saved[1].second.contains("\nEarth fault,"));

        // Listens before the request so the finish signal is counted even if it comes quickly.
        QSignalSpy done(view.signalBuilder(), &SignalBuilderPanel::requestsFinished);
        view.createResidualSignals();
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 20000);
        // The first argument of the finished signal is an empty string.
        QCOMPARE(done.first().first().toString(), QString());
        // The created signals reach the page's state only when its edits are applied.
        page.settle(view);
        // Residual creation adds three computed signals, the third being the zero-sequence active
        // power.
        QCOMPARE(page.state.computedSignals.size(), size_t(3));
        QCOMPARE(page.state.computedSignals[2].templateType, std::string("zero_seq_active_power"));
        // The directional templates and their signals are listed below.
        QVERIFY(view.signalBuilder()->directionalMode());
        QVERIFY(view.signalBuilder()->card("directional_angle"));

        // A directional-angle signal gives the computed-signal card.
        const auto& phases = view.analysis()->channels.phases;
        // Builds phase signals from the fourth and second detected channel positions; done then
        // counts a second finish.
        view.createPhaseSignals(phases[3], phases[1]);
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 2, 20000);
        page.settle(view);
        waitForAnalysis(view);
        // Two more computed signals bring the total to five, and the tab shows the computed-signal
        // card with a non-empty decision.
        QCOMPARE(page.state.computedSignals.size(), size_t(5));
        QVERIFY(view.computedCard()->isVisible());
        QVERIFY(!accessibleText(view.computedDecision()->findChild<QLabel*>()).isEmpty());
    }
};

QTEST_MAIN(TestDirectionalView)
#include "tst_directional_view.moc"
