// The "Distance Protection" tab on simulated faults at a known distance, on
// recordings it cannot judge, its settings through the page (kept with the
// recording's view state), the line data it shares with the Fault Location
// tab, the "Apply to all protection tabs?" question and its exports. Values
// are read through the accessibility interface.

// The command line's JSON first: its headers name parameters "signals",
// which Qt defines as a keyword.
#include "core/protection/protection_json.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "core/viewer/distance_view.h"
#include "core/viewer/fault_location_view.h"
#include "ui/charts/plane_chart.h"
#include "ui/protection/distance_view.h"
#include "ui/protection/fault_location_view.h"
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
};

Simulated simulated(const std::function<void(sim::Scenario&)>& adjust) {
    sim::Scenario scenario;
    scenario.durationMs = 400;
    adjust(scenario);
    const auto bytes = comtrade::serializeComtradeAsCFF(sim::simulate(scenario));
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"simulated.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files};
}

// A relay protecting 100 km of the simulator's line (primary ohms): zone 1
// reaches 80 % of the line, zone 2 150 %, zone 3 250 %, zone 4 reverse.
protection::DistanceProtectionSettings relayFor100Km() {
    protection::DistanceProtectionSettings s;
    const std::complex<double> z1 = sim::LineSpec{}.z1PerKm * 100.0;
    const std::complex<double> z0 = sim::LineSpec{}.z0PerKm * 100.0;
    s.z1Mag = std::abs(z1);
    s.z1Angle = std::arg(z1) * 180 / M_PI;
    s.z0Mag = std::abs(z0);
    s.z0Angle = std::arg(z0) * 180 / M_PI;
    const double reach[] = {0.8, 1.5, 2.5, 0.2};
    for (size_t i = 0; i < s.zones.size(); ++i) {
        s.zones[i].reachOhms = reach[i] * s.z1Mag;
        s.zones[i].alphaAngleDeg = s.z1Angle;
    }
    return s;
}

// A page stand-in with the page's fault analysis done.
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

void showAndAnalyse(DistanceView& view, const AnalysedPage& page) {
    view.update(page.context(), viewer::EVERYTHING_CHANGE);
    QTRY_VERIFY_WITH_TIMEOUT(!view.computing() && view.analysis(), 20000);
}

QLineEdit* fieldNamed(QWidget* panel, const QString& name) {
    for (auto* e : panel->findChildren<QLineEdit*>())
        if (e->accessibleName() == name)
            return e;
    return nullptr;
}

QPushButton* buttonNamed(QWidget* panel, const QString& text) {
    for (auto* b : panel->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    emit e->editingFinished();
}

}  // namespace

class TestDistanceView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    // Bolted faults at a known share of the protected line: the faulted
    // loop, the zone at the cursor and the zone verdicts; the command line
    // reads the same loop and zone.
    void zonesOfSimulatedFaults_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("lineKm");
        QTest::addColumn<double>("faultKm");
        QTest::addColumn<QString>("loop");
        QTest::addColumn<QString>("zone");
        QTest::newRow("AG at 50 %") << int(sim::FaultType::AG) << 100.0 << 50.0 << "AG"
                                    << "Z1";
        QTest::newRow("BC at 50 %") << int(sim::FaultType::BC) << 100.0 << 50.0 << "BC"
                                    << "Z1";
        QTest::newRow("AG at 120 %") << int(sim::FaultType::AG) << 120.0 << 120.0 << "AG"
                                     << "Z2";
    }
    void zonesOfSimulatedFaults() {
        QFETCH(int, type);
        QFETCH(double, lineKm);
        QFETCH(double, faultKm);
        QFETCH(QString, loop);
        QFETCH(QString, zone);
        const auto fault = simulated([&](sim::Scenario& s) {
            s.line.lengthKm = lineKm;
            s.fault.type = static_cast<sim::FaultType>(type);
            s.fault.distanceKm = faultKm;
        });
        AnalysedPage page(fault.recording);
        page.state.distanceProtectionSettings = relayFor100Km();
        const double inception = page.result.timing.inceptionMs;
        QVERIFY(inception > 0);
        page.state.cursorTime = inception + 40;
        DistanceView view{TabServices{}};
        view.resize(1400, 900);
        showAndAnalyse(view, page);

        QVERIFY(view.emptyState()->isHidden());
        QVERIFY2(accessibleText(view.faultedLoopLabel()).startsWith("Faulted loop: " + loop),
                 qPrintable(accessibleText(view.faultedLoopLabel())));
        // The faulted loop is the one shown, its pill says so.
        QCOMPARE(view.activeLoops(), std::vector<std::string>{loop.toStdString()});
        QCOMPARE(accessibleText(view.loopPill(loop.toStdString())), loop + " (faulted loop)");
        QCOMPARE(accessibleText(view.zoneBadge()), zone);
        QVERIFY(view.readoutMessage()->isHidden());
        const QString reading = accessibleText(view.reading(loop.toStdString()));
        QVERIFY2(
            reading.startsWith(loop + ": R=") && reading.contains(" |Z|=") && reading.contains("°"),
            qPrintable(reading));
        // |Z| is the line's impedance up to the fault.
        const double z = reading.section("|Z|=", 1).section(' ', 0, 0).toDouble();
        const double expected = faultKm / 100 * relayFor100Km().z1Mag;
        QVERIFY2(std::fabs(z - expected) < 0.05 * expected, qPrintable(reading));
        // Zone 1 trips for the near fault only; both enter zone 2, whose
        // 350 ms outlast the simulated breaker.
        const auto verdicts = view.zoneVerdicts();
        QCOMPARE(verdicts.size(), size_t(4));
        QCOMPARE(accessibleText(verdicts[0]).contains("trips at"), zone == "Z1");
        QVERIFY2(accessibleText(verdicts[1]).contains("entered at") &&
                     accessibleText(verdicts[1]).endsWith("left within 350 ms"),
                 qPrintable(accessibleText(verdicts[1])));
        QVERIFY(accessibleText(verdicts[3]).endsWith("not entered"));

        // One code path: the command line's section at its instant.
        protection::ProtectionJsonInputs inputs;
        inputs.inceptionMs = inception;
        inputs.clearanceMs = page.result.timing.clearanceMs;
        inputs.faultCode = viewer::timelineFaultCode(*page.result.timeline);
        inputs.distanceSettings = page.state.distanceProtectionSettings;
        const auto json =
            nlohmann::json::parse(protection::distanceJson(*fault.recording, inputs).dump());
        QCOMPARE(QString::fromStdString(json["faultedLoop"].get<std::string>()), loop);
        page.state.cursorTime = json["atMs"].get<double>();
        view.update(page.context(), viewer::CURSOR_CHANGE);
        const auto& cli = json["loops"][loop.toStdString()];
        QCOMPARE(accessibleText(view.zoneBadge()),
                 QString::fromStdString(cli["zone"].get<std::string>()));
        QVERIFY(accessibleText(view.reading(loop.toStdString()))
                    .contains("R=" + QString::number(cli["r"].get<double>(), 'f', 3) + " Ω"));
    }

    // Playback draws the loci up to its time; play at the end restarts.
    void playbackLimitsTheLoci() {
        AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
        DistanceView view{TabServices{}};
        view.resize(1400, 900);
        view.show();
        showAndAnalyse(view, page);
        auto drawnPoints = [&] {
            size_t n = 0;
            for (const auto& s : view.chart()->series())
                if (s.legendGroup == QStringLiteral("AG"))
                    n += s.x.size();
            return n;
        };
        const size_t all = drawnPoints();
        QVERIFY(all > 100);
        QCOMPARE(view.playbackTime(), viewer::timeBounds(*page.recording).second);
        view.playback()->play();  // at the end: from the beginning
        QVERIFY(view.playbackTime() < 1);
        QVERIFY(drawnPoints() < all / 10);
        view.playback()->pause();
    }

    // Recordings and entries the tab cannot use: clear states, never a crash.
    void badInputs() {
        // No voltage channels.
        {
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.channels.voltages = "none"; }).recording);
            DistanceView view{TabServices{}};
            view.resize(1400, 900);
            view.show();
            showAndAnalyse(view, page);
            QVERIFY(view.emptyState()->isVisible());
            QCOMPARE(accessibleText(view.emptyState()->findChild<QLabel*>("emptyHint")),
                     QString(protection::DISTANCE_MISSING_CHANNELS_TEXT));
        }
        // No fault: the loop is judged over the whole recording; without a
        // cursor the readout asks for one.
        {
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.fault.enabled = false; }).recording);
            page.state.cursorTime.reset();
            DistanceView view{TabServices{}};
            view.resize(1400, 900);
            view.show();
            showAndAnalyse(view, page);
            QVERIFY(accessibleText(view.faultedLoopLabel()).contains("no fault detected"));
            QCOMPARE(accessibleText(view.readoutMessage()),
                     QString(protection::DISTANCE_NO_CURSOR_TEXT));
            QVERIFY(view.settingsPanel()->findChild<QLabel*>("noFaultNote"));
        }
        // Zero, negative or unparsable reach and impedance entries are refused.
        {
            AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
            QStringList errors;
            TabServices services;
            services.errorToast = [&](const QString&, const QString& m) { errors << m; };
            DistanceView view(services);
            page.listen(&view);
            view.resize(1400, 900);
            view.show();
            showAndAnalyse(view, page);
            for (const QString& name : {QStringLiteral("Z1 |Z| Ω"), QStringLiteral("Z₁ mag")}) {
                QLineEdit* e = fieldNamed(view.settingsPanel(), name);
                QVERIFY2(e, qPrintable(name));
                const QString before = e->text();
                for (const QString text : {"0", "-3", "abc"}) {
                    type(e, text);
                    QCOMPARE(e->text(), before);
                }
            }
            QCOMPARE(errors.size(), 4);
            QVERIFY(page.edits.empty());
        }
    }

    // A typed inception is this tab's own; with a global override the tab
    // asks whether every protection tab takes it.
    void faultWindowEditsAskToApplyToAll() {
        AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
        QStringList asked;
        bool answer = true;
        TabServices services;
        services.ask = [&](const QString& title, const QString& text, const QString& yes,
                           const QString& no) {
            asked << title + "|" + text + "|" + yes + "|" + no;
            return answer;
        };
        DistanceView view(services);
        page.listen(&view);
        view.resize(1400, 900);
        showAndAnalyse(view, page);
        auto typeInception = [&](const QString& text) {
            view.update(page.context(), viewer::EVERYTHING_CHANGE);
            type(fieldNamed(view.settingsPanel(), "Inception"), text);
            page.applyEdits();
        };
        // No override: nothing to ask; the value stays with this tab.
        typeInception("120.5");
        QVERIFY(asked.isEmpty());
        QCOMPARE(page.state.distanceProtectionSettings.faultInceptionMs, std::optional(120.5));
        QVERIFY(!page.state.globalFaultOverride);
        // With an override: asked; "No, Just This Tab" keeps the override.
        page.state.globalFaultOverride = viewer::FaultWindowOverride{100, 170};
        answer = false;
        typeInception("110");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0], QStringLiteral("Apply to all protection tabs?|Update fault inception to "
                                          "110.0 ms across all protection tabs and update the "
                                          "waveform cursors.|Apply to All|No, Just This Tab"));
        QCOMPARE(page.state.globalFaultOverride->inceptionMs, 100.0);
        // "Apply to All" moves the override too.
        answer = true;
        typeInception("105");
        QCOMPARE(page.state.globalFaultOverride->inceptionMs, 105.0);
        QCOMPARE(page.state.distanceProtectionSettings.faultInceptionMs, std::optional(105.0));
    }

    // Settings go to the page, the line data cross to the Fault Location
    // tab, and everything comes back when the recording is opened again.
    void settingsPersistAndLineDataCross() {
        RecordingView::Services services;
        services.tabs = protectionTabDefinitions();
        RecordingView view(services);
        view.resize(1400, 900);
        view.show();
        const auto fault = simulated([](sim::Scenario& s) { s.fault.distanceKm = 40; });
        bool opened = false;
        QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
        view.open(fault.recording, fault.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        view.selectTab(QStringLiteral("distance"));
        auto* tab = qobject_cast<DistanceView*>(view.tab(QStringLiteral("distance")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->analysis() && !tab->computing(), 20000);

        type(fieldNamed(tab->settingsPanel(), "Z₁ mag"), "35.128");
        QCOMPARE(view.state().distanceProtectionSettings.z1Mag, 35.128);
        QTRY_COMPARE(fieldNamed(tab->settingsPanel(), "Z₁ mag")->text(), QStringLiteral("35.128"));
        QPushButton* add = buttonNamed(tab->settingsPanel(), "Add Zone");
        QVERIFY(add);
        add->click();
        QCOMPARE(view.state().distanceProtectionSettings.zones.size(), size_t(5));
        QTRY_COMPARE(tab->zoneVerdicts().size(), size_t(5));

        // The two tabs' line data now differ: pushed into Fault Location.
        QPushButton* push = buttonNamed(tab->settingsPanel(), "Apply these to all tabs");
        QVERIFY(push);
        push->click();
        QCOMPARE(view.state().faultLocationSettings.z1Mag, 35.128);
        QCOMPARE(view.state().faultLocationSettings.z0Mag,
                 view.state().distanceProtectionSettings.z0Mag);
        QTRY_VERIFY(!buttonNamed(tab->settingsPanel(), "Apply these to all tabs"));

        view.close();
        opened = false;
        view.open(fault.recording, fault.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QCOMPARE(view.state().distanceProtectionSettings.z1Mag, 35.128);
        QCOMPARE(view.state().distanceProtectionSettings.zones.size(), size_t(5));
        QCOMPARE(view.state().faultLocationSettings.z1Mag, 35.128);
    }

    // The plane as PNG and the loci as CSV through the save dialog.
    void exports() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
        DistanceView view(services);
        view.resize(1400, 900);
        view.show();
        showAndAnalyse(view, page);
        view.exportChartPng();
        view.exportLociCsv();
        QTRY_COMPARE(saved.size(), 2);
        QVERIFY(saved[0].first.endsWith("distance.png"));
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        QVERIFY(saved[1].first.endsWith("distance.csv"));
        QVERIFY(saved[1].second.startsWith("Time (ms),AB R (Ω),AB X (Ω),BC R (Ω)"));
    }
};

QTEST_MAIN(TestDistanceView)
#include "tst_distance_view.moc"
