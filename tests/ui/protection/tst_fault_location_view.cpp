// The "Fault Location" tab on simulated faults at a known distance, on
// recordings it cannot locate, its settings through the page (re-run off the
// UI thread, kept with the recording's view state) and its exports. Values
// are read through the accessibility interface.

// The command line's JSON first: its headers name parameters "signals",
// which Qt defines as a keyword.
#include "core/protection/protection_json.h"

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "core/viewer/fault_location_view.h"
#include "ui/charts/xy_chart.h"
#include "ui/protection/fault_location_view.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/fault_analysis_runner.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

// Pairs the parsed recording with its file set; RecordingView::open takes both.
struct Simulated {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
};

Simulated simulated(const std::function<void(sim::Scenario&)>& adjust) {
    // The 400 ms duration comes before `adjust`, so a scenario callback may change it.
    sim::Scenario scenario;
    scenario.durationMs = 400;
    adjust(scenario);
    const auto bytes = comtrade::serializeComtradeAsCFF(sim::simulate(scenario));
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"simulated.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files};
}

// The simulator's default 100 km line, entered as primary ohms.
protection::FaultLocationSettings lineOfTheSimulator() {
    protection::FaultLocationSettings s;
    // The per-km impedances are multiplied by 100 to give the whole line's impedance, matching
    // lineLength 100. The resulting |Z₁| is the 35.128 that the Z₁ field shows in badInputs.
    const std::complex<double> z1 = sim::LineSpec{}.z1PerKm * 100.0;
    const std::complex<double> z0 = sim::LineSpec{}.z0PerKm * 100.0;
    s.z1Mag = std::abs(z1);
    // std::arg gives radians; the settings take degrees.
    s.z1Angle = std::arg(z1) * 180 / M_PI;
    s.z0Mag = std::abs(z0);
    s.z0Angle = std::arg(z0) * 180 / M_PI;
    s.lineLength = 100;
    s.z1Reference = "primary";
    return s;
}

// A page stand-in with the page's fault analysis done.
struct AnalysedPage : analysis_test::Page {
    FaultAnalysisResult result;
    explicit AnalysedPage(std::shared_ptr<const comtrade::Recording> rec) : Page(std::move(rec)) {
        // Only the recording and the scale factors go in, with no settings from the state, so line
        // settings put into `state` after construction do not change the classification; the view
        // runs the location itself.
        FaultAnalysisInput input;
        input.recording = recording;
        input.factors = factors;
        result = FaultAnalysisRunner::run(input);
    }
    TabContext context() const {
        TabContext c = Page::context();
        c.classification = result.timeline;
        // The fault window is the automatic timing as it stands, with no override applied.
        c.faultWindow = result.timing;
        c.automaticTiming = result.timing;
        return c;
    }
};

void showAndLocate(FaultLocationView& view, const AnalysedPage& page) {
    view.update(page.context(), viewer::EVERYTHING_CHANGE);
    // The location runs off the UI thread, so the wait lasts until it has finished and a result is
    // present, for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(!view.locating() && view.analysis(), 20000);
}

QLineEdit* fieldNamed(QWidget* panel, const QString& name) {
    // A field with the name that is visible within its window is preferred; the second pass takes
    // any field with that name, and nullptr means none exists.
    for (auto* e : panel->findChildren<QLineEdit*>())
        if (e->accessibleName() == name && e->isVisibleTo(panel->window()))
            return e;
    for (auto* e : panel->findChildren<QLineEdit*>())
        if (e->accessibleName() == name)
            return e;
    return nullptr;
}

void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    // QLineEdit::setText does not emit editingFinished, so it is emitted to commit the value as a
    // user would.
    emit e->editingFinished();
}

}  // namespace

class TestFaultLocationView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    // Bolted faults at known distances read as that distance (km) in the
    // loop the fault type calls for; the numbers are the command line's.
    void locatesSimulatedFaults_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("km");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("loop");
        QTest::newRow("AG at 40 km") << int(sim::FaultType::AG) << 40.0 << "SLG A-G · AG"
                                     << "AG";
        QTest::newRow("BC at 70 km") << int(sim::FaultType::BC) << 70.0 << "LL B-C · BC"
                                     << "BC";
        // A three-phase fault is located in the AB loop.
        QTest::newRow("ABC at 20 km") << int(sim::FaultType::ABC) << 20.0 << "3-Phase · AB"
                                      << "AB";
    }
    void locatesSimulatedFaults() {
        QFETCH(int, type);
        QFETCH(double, km);
        QFETCH(QString, pill);
        QFETCH(QString, loop);
        const auto fault = simulated([&](sim::Scenario& s) {
            s.fault.type = static_cast<sim::FaultType>(type);
            s.fault.distanceKm = km;
        });
        AnalysedPage page(fault.recording);
        // The line settings go into the state after the analysis ran; only the view's location
        // uses them.
        page.state.faultLocationSettings = lineOfTheSimulator();
        FaultLocationView view{TabServices{}};
        view.resize(1400, 900);
        showAndLocate(view, page);

        QVERIFY(view.emptyState()->isHidden());
        QCOMPARE(accessibleText(view.pill()), pill);
        QCOMPARE(accessibleText(view.loopChip()), loop + " loop");
        QCOMPARE(accessibleText(view.unitLabel()), QStringLiteral("km"));
        const double median = accessibleText(view.medianLabel()).toDouble();
        // The median read from its label must be within 2 km of the simulated distance.
        QVERIFY2(std::fabs(median - km) < 2.0, qPrintable(QString::number(median)));
        QCOMPARE(accessibleText(view.confidenceBadge()), QStringLiteral("high"));
        // The patrol range beside the median, in the line's unit, holds it.
        {
            const QString patrol = accessibleText(view.patrolRange());
            // The range must read as two decimals joined by an en dash and ending in "km", and the
            // median must lie between them.
            const auto m = QRegularExpression(
                               QStringLiteral("^patrol range (-?\\d+\\.\\d+)–(-?\\d+\\.\\d+) km$"))
                               .match(patrol);
            QVERIFY2(m.hasMatch() && view.patrolRange()->isVisibleTo(&view), qPrintable(patrol));
            QVERIFY2(m.captured(1).toDouble() <= median && median <= m.captured(2).toDouble(),
                     qPrintable(patrol));
        }
        QVERIFY(accessibleText(view.rfChip()).startsWith("Rf "));
        QVERIFY(accessibleText(view.sigmaChip()).startsWith("sigma "));
        QVERIFY(accessibleText(view.algorithmChip()) == "Reactance");
        QVERIFY(accessibleText(view.perUnitLabel()).endsWith(" p.u.)"));

        // Without source impedance Eriksson cannot run and says why.
        QPushButton* eriksson = view.algorithmButton("eriksson");
        // With no source impedance in the settings, the Eriksson button is disabled and its text
        // says why.
        QVERIFY(!eriksson->isEnabled());
        QVERIFY(accessibleText(eriksson).contains("Set source Z below"));
        // Takagi's median on its button, near the true distance too.
        {
            const QString takagi = accessibleText(view.algorithmButton("takagi"));
            const auto number = QRegularExpression(QStringLiteral("(\\d+\\.\\d+)")).match(takagi);
            QVERIFY2(number.hasMatch(), qPrintable(takagi));
            QVERIFY2(std::fabs(number.captured(1).toDouble() - km) < 2.0, qPrintable(takagi));
        }
        // The Modified Takagi button reads "Ground faults only" exactly when the loop does not end
        // in G: false for AG, true for BC and AB.
        QCOMPARE(
            accessibleText(view.algorithmButton("modifiedTakagi")).contains("Ground faults only"),
            !loop.endsWith('G'));

        // The readout at a cursor inside the fault reads the same distance.
        page.state.cursorTime = page.result.timing.inceptionMs + 40;
        view.update(page.context(), viewer::CURSOR_CHANGE);
        const QString readout = accessibleText(view.readout());
        QVERIFY2(readout.startsWith("Reactance " + loop + ": d="), qPrintable(readout));
        QVERIFY(readout.contains("|Z|: ") && readout.contains("Rf: "));
        // At 1 ms, before inception, the readout falls back to the no-data text.
        page.state.cursorTime = 1;  // before inception
        view.update(page.context(), viewer::CURSOR_CHANGE);
        QCOMPARE(accessibleText(view.readout()), QString(viewer::FAULT_LOCATION_NO_DATA_TEXT));

        // One code path: the command line's section reads the same median.
        protection::ProtectionJsonInputs inputs;
        inputs.inceptionMs = page.result.timing.inceptionMs;
        inputs.clearanceMs = page.result.timing.clearanceMs;
        inputs.faultCode = viewer::timelineFaultCode(*page.result.timeline);
        inputs.lineSettings = page.state.faultLocationSettings;
        const auto json =
            nlohmann::json::parse(protection::faultLocationJson(*fault.recording, inputs).dump());
        const double cli = json["algorithms"][0]["summary"]["medianDistance"].get<double>();
        QCOMPARE(accessibleText(view.medianLabel()), QString::number(cli, 'f', 3));
    }

    // Recordings the tab cannot locate: clear states, never a crash.
    void badInputs() {
        // No voltage channels.
        {
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.channels.voltages = "none"; }).recording);
            // Each case gets its own view; it is shown because the empty-state check uses
            // isVisible.
            FaultLocationView view{TabServices{}};
            view.resize(1400, 900);
            view.show();
            showAndLocate(view, page);
            QVERIFY(view.emptyState()->isVisible());
            auto* hint = view.emptyState()->findChild<QLabel*>("emptyHint");
            QCOMPARE(accessibleText(hint),
                     QString(protection::FAULT_LOCATION_MISSING_CHANNELS_TEXT));
        }
        // No fault: the window-based methods say so; line length 0 reads per unit.
        {
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.fault.enabled = false; }).recording);
            FaultLocationView view{TabServices{}};
            view.resize(1400, 900);
            view.show();
            showAndLocate(view, page);
            // With no fault, Takagi's button reports that none was detected, and the settings
            // panel gains a noFaultNote label.
            QVERIFY(accessibleText(view.algorithmButton("takagi")).contains("No fault detected"));
            QVERIFY(view.settingsPanel()->findChild<QLabel*>("noFaultNote"));
            QCOMPARE(accessibleText(view.readout()),
                     QString(viewer::FAULT_LOCATION_NO_CURSOR_TEXT));
        }
        // Line length 0: per unit; a zero or negative impedance typed in is refused.
        {
            AnalysedPage page(
                simulated([](sim::Scenario& s) { s.fault.distanceKm = 40; }).recording);
            // A line length of 0 with the simulator's impedances reads in p.u.: the 40 km fault on
            // the 100 km line gives about 0.4, within 0.02.
            auto settings = lineOfTheSimulator();
            settings.lineLength = 0;
            page.state.faultLocationSettings = settings;
            QStringList errors;
            TabServices services;
            // Error toasts are collected so that the refusals can be counted.
            services.errorToast = [&](const QString&, const QString& m) { errors << m; };
            FaultLocationView view(services);
            // The page listens to the view, so any settings edit the view sends would land in
            // page.edits.
            page.listen(&view);
            view.resize(1400, 900);
            view.show();
            showAndLocate(view, page);
            QCOMPARE(accessibleText(view.unitLabel()), QStringLiteral("p.u."));
            QVERIFY(std::fabs(accessibleText(view.medianLabel()).toDouble() - 0.4) < 0.02);
            QVERIFY(view.perUnitLabel()->isHidden());
            // After each of the three entries the field goes back to 35.128; they produce two
            // error toasts, and no edit reaches the page.
            for (const QString text : {"0", "-3", "abc"}) {
                QLineEdit* z1 = fieldNamed(view.settingsPanel(), "Z₁ mag");
                QVERIFY(z1);
                type(z1, text);
                QCOMPARE(z1->text(), QStringLiteral("35.128"));
            }
            QCOMPARE(errors.size(), 2);
            QVERIFY(page.edits.empty());
        }
    }

    // Settings go to the page, re-run the location and come back when the
    // recording is opened again.
    void settingsRerunAndPersist() {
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
        QTest::qWait(1);
        view.selectTab(QStringLiteral("fault-location"));
        auto* tab = qobject_cast<FaultLocationView*>(view.tab(QStringLiteral("fault-location")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->analysis() && !tab->locating(), 20000);
        // Without line settings in the state, the tab reads in p.u. at first.
        QCOMPARE(accessibleText(tab->unitLabel()), QStringLiteral("p.u."));

        // Typing a length of 100 stores it in the page's state, and the location re-runs in km.
        type(fieldNamed(tab->settingsPanel(), "Length"), "100");
        QCOMPARE(view.state().faultLocationSettings.lineLength, 100.0);
        QTRY_COMPARE(accessibleText(tab->unitLabel()), QStringLiteral("km"));
        // A wider Z1 tolerance widens the patrol range; out of range is refused.
        auto width = [&] {
            const auto m = QRegularExpression(QStringLiteral("(-?\\d+\\.\\d+)–(-?\\d+\\.\\d+)"))
                               .match(accessibleText(tab->patrolRange()));
            return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : -1.0;
        };
        QTRY_VERIFY(width() > 0);
        const double before = width();
        QCOMPARE(fieldNamed(tab->settingsPanel(), "Z₁ tolerance ±%")->text(),
                 QStringLiteral("5.0"));
        type(fieldNamed(tab->settingsPanel(), "Z₁ tolerance ±%"), "20");
        QCOMPARE(view.state().faultLocationSettings.z1TolerancePercent, 20.0);
        // The wait lasts until the re-run has finished and the range is wider than it was at 5%.
        QTRY_VERIFY(!tab->locating() && width() > before);
        type(fieldNamed(tab->settingsPanel(), "Z₀ tolerance ±%"), "150");
        // After the out-of-range entry of 150, the stored tolerance reads 15.0, not 150.
        QCOMPARE(view.state().faultLocationSettings.z0TolerancePercent, 15.0);
        // km → miles converts the length.
        auto boxes = tab->settingsPanel()->findChildren<QComboBox*>();
        QComboBox* unit = nullptr;
        for (auto* b : boxes)
            if (b->accessibleName() == "Length unit")
                unit = b;
        QVERIFY(unit);
        // Only setCurrentIndex is called here, with no activated signal, so the state change must
        // follow from the index change alone.
        unit->setCurrentIndex(unit->findData("miles"));
        // 100 km is 62.1371 miles; QCOMPARE on doubles uses a fuzzy comparison.
        QCOMPARE(view.state().faultLocationSettings.lineLength, 62.1371);
        QTRY_COMPARE(accessibleText(tab->unitLabel()), QStringLiteral("mi"));

        view.close();
        opened = false;
        // Reopening the same files must bring back the length in miles and its unit from the saved
        // view state.
        view.open(fault.recording, fault.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QCOMPARE(view.state().faultLocationSettings.lineLength, 62.1371);
        QCOMPARE(view.state().faultLocationSettings.lineLengthUnit, std::string("miles"));
    }

    // The chart as PNG and the series as CSV through the save dialog.
    void exports() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        // Each save appends its name and bytes in call order.
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        // The empty callback leaves the default scenario unchanged.
        AnalysedPage page(simulated([](sim::Scenario&) {}).recording);
        page.state.faultLocationSettings = lineOfTheSimulator();
        FaultLocationView view(services);
        view.resize(1400, 900);
        view.show();
        showAndLocate(view, page);
        view.exportChartPng();
        view.exportSeriesCsv();
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].first.endsWith("fault_location.png"));
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        // The series CSV starts with its time column, then one column per algorithm in km.
        QVERIFY(saved[1].second.startsWith("Time (ms),Reactance (km),Takagi (km)"));
        // The ± sigma band and the median line are drawn with the series.
        QStringList names;
        // The chart's series include the fault window and the ± sigma band alongside the algorithm
        // lines.
        for (const auto& s : view.chart()->series())
            names << s.name;
        QVERIFY(names.contains("Fault window"));
        QVERIFY(names.contains(QStringLiteral("± sigma")));
        const auto legend = view.legendBox()->findChildren<QLabel*>();
        QVERIFY(!legend.isEmpty());
        // The legend's last label is "Fault window".
        QCOMPARE(accessibleText(legend.back()), QStringLiteral("Fault window"));
        // The swatches and the algorithm buttons' dots are drawn in their
        // lines' colours, not in the text colour.
        for (QLabel* entry : legend) {
            // Each legend label is matched to a series by its text; labels with no matching
            // series, and series whose line is translucent, are skipped.
            const auto it =
                std::find_if(view.chart()->series().begin(), view.chart()->series().end(),
                             [&](const auto& s) { return s.name == entry->text(); });
            if (it == view.chart()->series().end() || it->line.color.alpha() < 255)
                continue;
            const QImage image = entry->grab().toImage();
            // The pixel 4 px in at mid-height of the grabbed label is the swatch, and it must be
            // in its series' line colour.
            QCOMPARE(image.pixelColor(4, image.height() / 2).name(), it->line.color.name());
            // Only series whose name starts with "Takagi" map to an algorithm button, whose icon
            // at 20×20 must have its centre pixel in the line's colour.
            const QString id = it->name.startsWith("Takagi") ? "takagi" : "";
            if (!id.isEmpty()) {
                const QImage dot =
                    view.algorithmButton(id.toStdString())->icon().pixmap(20, 20).toImage();
                QCOMPARE(dot.pixelColor(10, 10).name(), it->line.color.name());
            }
        }
    }
};

// QTEST_MAIN supplies main() and the application object; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestFaultLocationView)
#include "tst_fault_location_view.moc"
