// The "Overcurrent Protection" tab on simulated recordings with known
// currents: the trip time of an IEC standard-inverse stage on a balanced
// overload (checked against the IEC formula on the recording's own RMS),
// the command line's numbers, a fault's trip check, recordings and typed
// values it cannot use, its settings through the page (kept with the
// recording's view state) and its exports. Values are read through the
// accessibility interface.

// The command line's JSON first: its headers name parameters "signals",
// which Qt defines as a keyword.
#include "core/protection/protection_json.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "core/viewer/overcurrent_view.h"
#include "ui/charts/log_log_chart.h"
#include "ui/protection/overcurrent_view.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/fault_analysis_runner.h"
#include "ui/viewer/playback_timeline.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

struct Simulated {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
    sim::SimulationTruth truth;
};

Simulated simulated(const std::function<void(sim::Scenario&)>& adjust) {
    sim::Scenario scenario;
    scenario.durationMs = 400;
    adjust(scenario);
    auto result = sim::simulateWithTruth(scenario);
    const auto bytes = comtrade::serializeComtradeAsCFF(result.recording);
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"simulated.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files, result.truth};
}

// A feeder carrying a heavy balanced load and no fault: every phase well
// above the default 100 A pickup and below the 1000 A instantaneous stage.
Simulated balancedOverload() {
    return simulated([](sim::Scenario& s) {
        s.fault.enabled = false;
        s.remote.enabled = false;
        s.load.activeMw = 60;
        s.load.reactiveMvar = 15;
    });
}

struct AnalysedPage : analysis_test::Page {
    FaultAnalysisResult result;
    explicit AnalysedPage(std::shared_ptr<const comtrade::Recording> rec) : Page(std::move(rec)) {
        FaultAnalysisInput input;
        input.recording = recording;
        input.factors = factors;
        result = FaultAnalysisRunner::run(input);
    }
    TabContext context() const {
        TabContext c = Page::context();
        c.classification = result.timeline;
        c.faultWindow = result.timing;
        c.automaticTiming = result.timing;
        return c;
    }
};

void showAndCompute(OvercurrentView& view, const AnalysedPage& page) {
    view.update(page.context(), viewer::EVERYTHING_CHANGE);
    QTRY_VERIFY_WITH_TIMEOUT(!view.computing(), 20000);
    QCoreApplication::processEvents();  // the panel is rebuilt after the results
}

// RMS over the cycle ending at `timeMs`, straight from the samples.
double cycleRms(const comtrade::Recording& rec, int channel, double factor, double timeMs) {
    const auto& t = rec.samples.timestamps;
    const auto& x = rec.samples.analog[size_t(channel)];
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] > timeMs - 20 && t[i] <= timeMs) {
            sum += x[i] * factor * x[i] * factor;
            ++n;
        }
    }
    return std::sqrt(sum / n);
}

QLineEdit* fieldIn(QWidget* panel, const QString& card, const QString& name) {
    auto* frame = panel->findChild<QWidget*>(card);
    return frame ? frame->findChild<QLineEdit*>(name) : nullptr;
}

void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    emit e->editingFinished();
}

QStringList seriesNames(const charts::XYChart* chart) {
    QStringList names;
    for (const auto& s : chart->series())
        names << s.name;
    return names;
}

}  // namespace

class TestOvercurrentView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    // A balanced overload: each phase shows S1's IEC standard-inverse time,
    // t = TMS · 0.14 / ((I/Is)^0.02 − 1), with I the phase's RMS at the
    // tab's instant; the command line gives the same numbers.
    void balancedOverloadTripsOnTheInverseStage() {
        const auto load = balancedOverload();
        AnalysedPage page(load.recording);
        QCOMPARE(page.result.timing.inceptionMs, -1.0);
        page.state.cursorTime = 250;
        OvercurrentView view{TabServices{}};
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        QVERIFY(view.hasCurrents());
        QVERIFY(view.emptyState()->isHidden());

        const char* phases[] = {"A:", "B:", "C:"};
        for (int p = 0; p < 3; ++p) {
            const int channel = load.truth.currentChannels[size_t(p)];
            const double amps =
                cycleRms(*load.recording, channel, std::fabs(page.factors.at(channel)), 250);
            QVERIFY2(amps > 150 && amps < 900, qPrintable(QString::number(amps)));
            const double expected = 0.14 / (std::pow(amps / 100, 0.02) - 1);
            QCOMPARE(accessibleText(view.footerPart(p, "label")), QString(phases[p]));
            QCOMPARE(accessibleText(view.footerPart(p, "stage")), QStringLiteral("→ S1"));
            const QString time = accessibleText(view.footerPart(p, "time"));
            QVERIFY2(time.endsWith('s'), qPrintable(time));
            QVERIFY2(std::fabs(time.chopped(1).toDouble() - expected) < 0.02 * expected,
                     qPrintable(time + " vs " + QString::number(expected)));
            const double shownAmps =
                accessibleText(view.footerPart(p, "current")).chopped(2).toDouble();
            QVERIFY(std::fabs(shownAmps - amps) < 0.01 * amps);
        }
        // No earth-fault stages: 3I₀ of a balanced load is not picked up.
        QCOMPARE(accessibleText(view.footerPart(3, "label")), QStringLiteral("3I₀:"));
        QCOMPARE(accessibleText(view.footerPart(3, "time")), QStringLiteral("—"));
        QCOMPARE(accessibleText(view.tripLabel()), QStringLiteral("Trip: Not configured"));
        QVERIFY(view.validationRow()->isHidden());
        // Each stage card reads its own time per phase.
        auto* times =
            view.settingsPanel()->findChild<QWidget*>("stage-S1")->findChild<QLabel*>("stageTimes");
        QVERIFY(
            accessibleText(times).startsWith("A " + accessibleText(view.footerPart(0, "time"))));
        QCOMPARE(accessibleText(view.settingsPanel()
                                    ->findChild<QWidget*>("stage-S2")
                                    ->findChild<QLabel*>("stageTimes")),
                 QStringLiteral("A — · B — · C —"));

        // The TCC: S1's curve up to S2's pickup, S2 instantaneous beyond, three points.
        const QStringList names = seriesNames(view.tccChart());
        QVERIFY(names.contains("S1 IEC Standard Inverse (Is=100A)"));
        QVERIFY(names.contains("S2 DT (INST)"));
        const QString pointA = "A: " + accessibleText(view.footerPart(0, "current")) + " → " +
                               accessibleText(view.footerPart(0, "time"));
        QVERIFY2(names.contains(pointA), qPrintable(names.join(" | ")));
        QVERIFY(std::fabs(view.tccChart()->range(charts::AxisId::X).first - 80) < 1e-6);

        // One code path: the command line's numbers at the same instant.
        protection::ProtectionJsonInputs inputs;
        inputs.atMs = 250;
        const auto json =
            nlohmann::json::parse(protection::overcurrentJson(*load.recording, inputs).dump());
        for (int p = 0; p < 3; ++p) {
            const auto& phase = json["phases"][p];
            QCOMPARE(phase["fastestStageIdx"].get<int>(), 0);
            QCOMPARE(accessibleText(view.footerPart(p, "time")),
                     QString::fromStdString(
                         viewer::overcurrentTimeText(phase["fastestTimeS"].get<double>())));
            QCOMPARE(
                accessibleText(view.footerPart(p, "current")),
                QString::fromStdString(
                    viewer::overcurrentCurrentText(phase["faultCurrentRMS"].get<double>()) + " A"));
        }

        // The RMS trend: the three phases, 3I₀ and the pickups.
        view.showTrend(true);
        const QStringList trend = seriesNames(view.trendChart());
        for (const char* name : {"IA RMS", "IB RMS", "IC RMS", "3I₀ RMS", "S1 Is = 100 A"})
            QVERIFY2(trend.contains(QString::fromUtf8(name)), name);
        QVERIFY(view.viewButton("Phase")->isHidden());
    }

    // A three-phase fault cleared by the breaker: the trip from the
    // current clearance is checked against the instantaneous stage, and the
    // playback bar carries F, T and C.
    void faultTripIsValidated() {
        const auto fault = simulated([](sim::Scenario& s) {
            s.fault.type = sim::FaultType::ABC;
            s.fault.distanceKm = 10;
        });
        AnalysedPage page(fault.recording);
        QVERIFY(page.result.timing.inceptionMs > 0 && page.result.timing.clearanceMs > 0);
        page.state.overcurrentSettings.tripSource = {"current", -1};
        page.state.cursorTime.reset();  // evaluated at inception + 2 cycles
        OvercurrentView view{TabServices{}};
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        const double clearance = page.result.timing.clearanceMs;
        QCOMPARE(accessibleText(view.tripLabel()),
                 "Trip: Current clearance at " + QString::number(clearance, 'f', 1) + " ms");
        QVERIFY(view.validationRow()->isVisible());
        const double actualMs = clearance - page.result.timing.inceptionMs;
        QCOMPARE(accessibleText(view.validationPart("times")),
                 "Actual " + QString::number(actualMs, 'f', 0) + " ms · Expected INST");
        QCOMPARE(accessibleText(view.validationPart("verdict")),
                 actualMs <= 80 ? QStringLiteral("PASS") : QStringLiteral("SLOW"));
        QVERIFY(accessibleText(view.validationPart("operator")).startsWith("S2 on "));
        QStringList markers;
        for (const auto& m : view.playback()->markers())
            markers << m.label;
        QCOMPARE(markers, (QStringList{"F", "T", "C"}));

        // Playback moves the tab's instant: before inception the load current
        // stays below the instantaneous stage.
        QCOMPARE(accessibleText(view.footerPart(0, "time")), QStringLiteral("INST"));
        view.setTabTime(20);
        QVERIFY(accessibleText(view.footerPart(0, "time")) != QStringLiteral("INST"));
        QCOMPARE(view.tabTime(), std::optional<double>(20));
    }

    // Recordings and values the tab cannot use: clear messages, nothing
    // silently wrong, never a crash.
    void badInputs() {
        // No current channels.
        {
            auto rec = analysis_test::makeRecording(
                {analysis_test::analog("VA", "kV"), analysis_test::analog("VB", "kV")}, 400, 4000,
                [](size_t, double t) { return analysis_test::wave(t, 10, 1, 0); });
            AnalysedPage page(rec);
            OvercurrentView view{TabServices{}};
            view.resize(1500, 950);
            view.show();
            view.setSettingsOpen(false);
            showAndCompute(view, page);
            QVERIFY(view.emptyState()->isVisible());
            QCOMPARE(accessibleText(view.emptyState()->findChild<QLabel*>("emptyHint")),
                     QString(viewer::OVERCURRENT_NO_CHANNELS_TEXT));
            QVERIFY(view.settingsOpen());
            auto* selectors = view.settingsPanel()->findChild<QWidget*>("channelSelectors");
            QVERIFY(selectors && selectors->isVisible());
        }
        // Typed pickups and multipliers.
        const auto load = balancedOverload();
        AnalysedPage page(load.recording);
        QStringList errors;
        TabServices services;
        services.errorToast = [&](const QString&, const QString& m) { errors << m; };
        OvercurrentView view(services);
        page.listen(&view);
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        const struct {
            const char* card;
            const char* field;
            const char* text;
        } refused[] = {{"stage-S1", "Is", "0"},   {"stage-S1", "Is", "-5"},
                       {"stage-S1", "Is", "abc"}, {"stage-S1", "TMS", "0"},
                       {"stage-S1", "TMS", "-1"}, {"stage-S2", "TMS", "-0.1"}};
        for (const auto& r : refused) {
            QLineEdit* e = fieldIn(view.settingsPanel(), r.card, r.field);
            QVERIFY(e);
            const QString before = e->text();
            type(e, r.text);
            QCOMPARE(e->text(), before);
        }
        QCOMPARE(errors.size(), 6);
        QVERIFY(page.edits.empty());
        // An instantaneous definite-time delay of 0 is a valid entry.
        type(fieldIn(view.settingsPanel(), "stage-S2", "TMS"), "0.3");
        QCOMPARE(int(page.edits.size()), 1);
        page.applyEdits();
        QCOMPARE(page.state.overcurrentSettings.phaseStages[1].tms, 0.3);
        // A stored stage that cannot trip is named on its card.
        page.state.overcurrentSettings.phaseStages[0].pickupCurrent = 0;
        view.update(page.context(), viewer::PROTECTION_CHANGE);
        QTRY_VERIFY(view.settingsPanel()->findChild<QWidget*>("stage-S1") &&
                    view.settingsPanel()
                        ->findChild<QWidget*>("stage-S1")
                        ->findChild<QLabel*>("stageProblem"));
        QCOMPARE(accessibleText(view.footerPart(0, "time")), QStringLiteral("—"));
    }

    // Settings go to the page, re-evaluate, and come back with the recording.
    void settingsThroughThePageAndPersisted() {
        RecordingView::Services services;
        services.tabs = protectionTabDefinitions();
        RecordingView view(services);
        view.resize(1500, 950);
        view.show();
        const auto load = balancedOverload();
        bool opened = false;
        QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
        view.open(load.recording, load.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        view.selectTab(QStringLiteral("overcurrent"));
        auto* tab = qobject_cast<OvercurrentView*>(view.tab(QStringLiteral("overcurrent")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->hasCurrents() && !tab->computing(), 20000);
        QTRY_VERIFY(tab->settingsPanel()->findChild<QWidget*>("stage-S1"));

        // A faster multiplier: the footer follows.
        const QString before = accessibleText(tab->footerPart(0, "time"));
        type(fieldIn(tab->settingsPanel(), "stage-S1", "TMS"), "0.1");
        QCOMPARE(view.state().overcurrentSettings.phaseStages[0].tms, 0.1);
        const double slower = before.chopped(1).toDouble();
        QTRY_VERIFY(std::fabs(accessibleText(tab->footerPart(0, "time")).chopped(1).toDouble() -
                              slower / 10) < 0.011);
        // An earth-fault stage and a digital trip source.
        QPushButton* addEf = nullptr;
        for (auto* b : tab->settingsPanel()->findChildren<QPushButton*>())
            if (b->text() == "Add EF Stage")
                addEf = b;
        QVERIFY(addEf);
        addEf->click();
        QCOMPARE(view.state().overcurrentSettings.efStages.size(), size_t(1));
        QTRY_VERIFY(tab->settingsPanel()->findChild<QWidget*>("stage-E1"));
        QRadioButton* digital = nullptr;
        for (auto* r : tab->settingsPanel()->findChildren<QRadioButton*>())
            if (r->text() == "Digital channel")
                digital = r;
        QVERIFY(digital);
        digital->click();
        QCOMPARE(view.state().overcurrentSettings.tripSource.mode, std::string("digital"));
        QTRY_VERIFY(accessibleText(tab->tripLabel()).startsWith("Trip: "));
        const auto settings = view.state().overcurrentSettings;

        view.close();
        opened = false;
        view.open(load.recording, load.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QVERIFY(view.state().overcurrentSettings == settings);
    }

    // The shown chart as PNG and the evaluation as CSV through the save dialog.
    void exports() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        AnalysedPage page(balancedOverload().recording);
        OvercurrentView view(services);
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        view.exportChartPng();
        view.exportTableCsv();
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].first.endsWith("overcurrent.png"));
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        QVERIFY(saved[1].second.startsWith("Element,Current (A),Stage,Curve,Is (A),TMS,M,"));
        QCOMPARE(saved[1].second.count('\n'), 7);  // the header, three phases × two stages
    }
};

QTEST_MAIN(TestOvercurrentView)
#include "tst_overcurrent_view.moc"
