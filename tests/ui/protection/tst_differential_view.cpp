// The "Differential Protection" tab on simulated transformer events whose
// truth is known, on a recording with one current set, with a refused
// custom characteristic and rating, its settings through the page (kept with
// the recording's view state) and its exports. Values are read through the
// accessibility interface.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "core/viewer/differential_view.h"
#include "ui/charts/xy_chart.h"
#include "ui/protection/differential_view.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/playback_timeline.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

// Keeps the parsed recording together with the file set it was parsed from. RecordingView::open
// takes both.
struct Simulated {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
};

// Starts from a 400 ms scenario and lets adjust change it. The result is serialised to CFF and
// parsed back, so the tab sees the recording as a loaded file would give it.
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

// Every transformer event uses an ABC fault type. Only the event name differs between rows.
Simulated transformer(const std::string& event) {
    return simulated([&](sim::Scenario& s) {
        s.kind = "transformer";
        s.transformer.event = event;
        s.fault.type = sim::FaultType::ABC;
    });
}

// The simulator's transformer (40 MVA, 132/33 kV, Dyn11) entered in the tab.
protection::DifferentialSettings transformerEntered() {
    // Ratings and vector group come from a default TransformerSpec, so the entered data matches
    // what the simulator uses when the spec is left at its defaults.
    protection::DifferentialSettings s;
    auto& t = s.transformerSettings;
    const sim::TransformerSpec spec;
    t.enabled = true;
    t.ratedMVA = spec.ratedMva;
    t.hvKV = spec.hvKv;
    t.lvKV = spec.lvKv;
    return viewer::withVectorGroup(s, spec.vectorGroup);
}

struct Page : analysis_test::Page {
    using analysis_test::Page::Page;
    // This is the base page's context with availability computed from the recording's analog
    // channels, as the differential tab gets it in the application.
    TabContext context() const {
        TabContext c = analysis_test::Page::context();
        c.availability = viewer::tabAvailability(recording->analogChannels);
        return c;
    }
};

void showAndCompute(DifferentialView& view, const Page& page) {
    // EVERYTHING_CHANGE has the view take the whole context. The wait then allows up to 20 s for
    // an analysis with no computation still running.
    view.update(page.context(), viewer::EVERYTHING_CHANGE);
    QTRY_VERIFY_WITH_TIMEOUT(!view.computing() && view.analysis(), 20000);
}

QStringList verdicts(const DifferentialView& view) {
    QStringList out;
    // Gathers the accessible text of every label named "verdict" under the classification section,
    // in the order findChildren returns them.
    for (auto* l : view.classificationSection()->findChildren<QLabel*>("verdict"))
        out << accessibleText(l);
    return out;
}

template <typename W>
W* named(QWidget* parent, const QString& name) {
    // Matches on accessible name, not object name. Returns the first widget of type W with that
    // name, or nullptr.
    for (auto* w : parent->findChildren<W*>())
        if (w->accessibleName() == name)
            return w;
    return nullptr;
}

}  // namespace

class TestDifferentialView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    // With the transformer's data entered, an internal fault reads internal
    // on every phase and a through fault reads through; an energisation
    // shows the inrush banner.
    void transformerEvents_data() {
        // The energisation row's empty verdict is never compared. That row checks the inrush
        // banner instead.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("inrush");
        QTest::newRow("internal") << "internal"
                                  << "Internal Fault" << false;
        QTest::newRow("through") << "through"
                                 << "Through Fault" << false;
        QTest::newRow("energisation") << "energisation"
                                      << "" << true;
    }
    void transformerEvents() {
        QFETCH(QString, event);
        QFETCH(QString, verdict);
        QFETCH(bool, inrush);
        Page page(transformer(event.toStdString()).recording);
        page.state.differentialSettings = transformerEntered();
        DifferentialView view{TabServices{}};
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);

        QVERIFY(view.dimmedNotice()->isHidden());
        QVERIFY(view.emptyState()->isHidden());
        QCOMPARE(view.analysis()->results.size(), size_t(3));  // pairs detected by winding
        QCOMPARE(view.inrushBanner()->isVisible(), inrush);
        if (inrush) {
            QCOMPARE(accessibleText(view.inrushTitle()),
                     QStringLiteral("Transformer inrush detected"));
            QVERIFY(accessibleText(view.inrushConfidence()).endsWith(" confidence"));
            QVERIFY(accessibleText(view.inrushLabel()).contains(" / "));
        } else {
            // Each label is the phase letter, a colon and the row's verdict, e.g. "B: Through
            // Fault".
            QCOMPARE(verdicts(view),
                     (QStringList{"A: " + verdict, "B: " + verdict, "C: " + verdict}));
        }
        // The summary line reads the three phases at the last sample.
        const QString summary = accessibleText(view.summaryLine());
        QVERIFY2(summary.startsWith("A: Idiff=") && summary.contains("C: Idiff=") &&
                     summary.contains("ratio="),
                 qPrintable(summary));
        QVERIFY(view.phaseFilter()->isVisible());
        // One phase alone: its points coloured by time with the colour bar.
        view.setPhaseFilter("B");
        // Filtering to phase B shows the time colour bar and keeps the Characteristic and
        // Pre-fault series. It drops the other phases' point series.
        QVERIFY(view.findChild<QLabel*>("timeColorBar")->isVisible());
        QStringList names;
        for (const auto& s : view.chart()->series())
            names << s.name;
        QVERIFY(names.contains("Characteristic"));
        QVERIFY(names.contains("Pre-fault"));
        QVERIFY(names.contains("Phase B"));
        QVERIFY(!names.contains("Phase A"));
    }

    // The playback bar draws the operating points up to its time (at first
    // the end); the settings column fits the panel at 1280 × 720 with every
    // section open.
    void playbackAndSettingsColumn() {
        Page page(transformer("internal").recording);
        page.state.differentialSettings = transformerEntered();
        DifferentialView view{TabServices{}};
        view.resize(1200, 680);
        view.show();
        showAndCompute(view, page);
        // The playback bar spans the analysis timestamps and starts at the last one, so every
        // point is drawn at first.
        const auto& t = view.analysis()->timestamps;
        QVERIFY(view.playback()->isVisible());
        QCOMPARE(view.playback()->firstMs(), t.front());
        QCOMPARE(view.playback()->lastMs(), t.back());
        QCOMPARE(view.playback()->time(), t.back());
        auto pointsOfA = [&] {
            for (const auto& s : view.chart()->series())
                if (s.name == "Phase A")
                    return s.x.size();
            return size_t(0);
        };
        // More than 100 points for phase A leaves room for the one-third bounds below.
        const size_t all = pointsOfA();
        QVERIFY(all > 100);
        // At the midpoint in time, about half the points should be drawn, strictly between all/3
        // and 2·all/3. With 800 points, 267 to 532 pass.
        const double mid = (t.front() + t.back()) / 2;
        emit view.playback()->timeRequested(mid);
        QCOMPARE(view.playbackTime(), std::optional<double>(mid));
        QCOMPARE(view.playback()->time(), mid);
        const size_t half = pointsOfA();
        QVERIFY2(half > all / 3 && half < 2 * all / 3, qPrintable(QString::number(half)));
        // A time before the first timestamp draws no points at all.
        emit view.playback()->timeRequested(t.front() - 1);
        QCOMPARE(pointsOfA(), size_t(0));

        // Opens each named section that exists. A missing toggle is skipped, not failed.
        for (const char* section : {"Signal", "Transformer", "Trip Signal"})
            if (auto* toggle = named<QToolButton>(view.settingsPanel(), section))
                toggle->click();
        // Processes pending events so the opened sections are laid out before any width is read.
        QApplication::processEvents();
        QScrollArea* panel = view.settingsPanel();
        const int width = panel->viewport()->width();
        QVERIFY2(panel->widget()->width() <= width,
                 qPrintable(QStringLiteral("%1 > %2").arg(panel->widget()->width()).arg(width)));
        // The right edge of each visible widget, mapped into the panel's content, must lie within
        // the viewport width. Otherwise the column would need horizontal scrolling.
        for (auto* w : panel->widget()->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(panel->widget()))
                continue;
            const int right = w->mapTo(panel->widget(), QPoint(w->width(), 0)).x();
            QVERIFY2(right <= width, qPrintable(w->metaObject()->className() + QStringLiteral(" ") +
                                                w->accessibleName()));
        }
    }

    // One current set: the tab says why it is dimmed and what to do, and
    // shows the empty state until a second current is chosen.
    void oneCurrentSet() {
        // The scenario is left unadjusted. This test checks the case where the recording has one
        // set of phase currents.
        Page page(simulated([](sim::Scenario&) {}).recording);
        DifferentialView view{TabServices{}};
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        QVERIFY(view.dimmedNotice()->isVisible());
        const auto texts = view.dimmedNotice()->findChildren<QLabel*>();
        // The first label in the notice is its title. The second is the hint, which names the
        // "Channels" tab.
        QCOMPARE(accessibleText(texts[0]), QStringLiteral("Needs two sets of phase currents"));
        QVERIFY(accessibleText(texts[1]).contains("\"Channels\""));
        QVERIFY(view.emptyState()->isVisible());
        QCOMPARE(accessibleText(view.emptyState()->findChild<QLabel*>("emptyTitle")),
                 QStringLiteral("No channel pairs configured"));
        QVERIFY(view.content()->isHidden());
    }

    // A custom characteristic that would overlap is refused with the
    // editor's message; a zero rating is refused with a message; neither
    // reaches the settings.
    void refusedEntries() {
        Page page(transformer("internal").recording);
        QStringList errors;
        TabServices services;
        // Error toasts are captured so the exact rating message can be compared.
        services.errorToast = [&](const QString&, const QString& m) { errors << m; };
        DifferentialView view(services);
        // The page listens to the view, so setting edits the view emits show up in page.edits and,
        // after applyEdits, in page.state.
        page.listen(&view);
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        QTest::qWait(1);  // the start-up write-back
        // Applying the start-up edits first means later checks of page.edits see only what this
        // test triggers.
        page.applyEdits();

        // The default characteristic is a custom one (the Schneider default curve).
        auto* type = named<QComboBox>(view.settingsPanel(), "Relay Type");
        QVERIFY(type);
        QCOMPARE(type->currentData().toString(), QStringLiteral("custom"));
        // Removing every segment leaves an empty custom characteristic for the segments added
        // below.
        named<QPushButton>(view.settingsPanel(), "Remove All")->click();
        page.applyEdits();
        QVERIFY(page.state.differentialSettings.relaySettings.segments.empty());
        // Sets the end point of a new segment from Ibias (x) and Idiff (y), then presses Add.
        auto setEnd = [&](double x, double y) {
            named<QDoubleSpinBox>(view.settingsPanel(), "End point: Ibias")->setValue(x);
            named<QDoubleSpinBox>(view.settingsPanel(), "End point: Idiff")->setValue(y);
            named<QPushButton>(view.settingsPanel(), "Add")->click();
        };
        // (2, 1) is accepted as the single segment.
        setEnd(2, 1);
        page.applyEdits();
        QCOMPARE(page.state.differentialSettings.relaySettings.segments.size(), size_t(1));
        setEnd(1, 2);  // back over the first segment
        // The overlap is shown in the editor's error label with the "⚠ " prefix, and no edit is
        // emitted to the page.
        QVERIFY(view.segmentError()->isVisible());
        QCOMPARE(accessibleText(view.segmentError()),
                 QStringLiteral("⚠ ") + viewer::SEGMENT_OVERLAP_TEXT);
        QVERIFY(page.edits.empty());

        named<QToolButton>(view.settingsPanel(), "Transformer")->click();
        auto* mva = named<QLineEdit>(view.settingsPanel(), "Rated MVA");
        QVERIFY(mva);
        // A zero rating is refused: the field shows 100 again and exactly one error toast is
        // raised.
        mva->setText("0");
        // setText does not emit editingFinished, so the signal is emitted by hand to trigger
        // validation.
        emit mva->editingFinished();
        QCOMPARE(mva->text(), QStringLiteral("100"));
        QCOMPARE(errors, QStringList{"Rated MVA must be a number greater than zero."});
        QVERIFY(page.edits.empty());
    }

    // Settings go to the page, re-run the analysis and come back when the
    // recording is opened again.
    void settingsPersist() {
        // A full RecordingView with the protection tabs, so settings travel through the view's own
        // state instead of a test page.
        RecordingView::Services services;
        services.tabs = protectionTabDefinitions();
        RecordingView view(services);
        view.resize(1500, 950);
        view.show();
        const auto rec = transformer("through");
        bool opened = false;
        view.open(rec.recording, rec.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        view.selectTab(QStringLiteral("differential"));
        auto* tab = qobject_cast<DifferentialView*>(view.tab(QStringLiteral("differential")));
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->analysis() && !tab->computing(), 20000);
        // Waits until the view state holds three phase configs before any setting is changed.
        QTRY_COMPARE(view.state().differentialSettings.phaseConfigs.size(), size_t(3));

        named<QToolButton>(tab->settingsPanel(), "Signal")->click();
        // Picking the 1.0 bias-factor radio updates the view state at once. The wait that follows
        // lets the re-run analysis finish.
        named<QRadioButton>(tab->settingsPanel(), "1.0")->click();
        QCOMPARE(view.state().differentialSettings.biasFactor, 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->computing(), 20000);

        // Closing and reopening the same recording must bring back both the bias factor and the
        // three phase configs.
        view.close();
        opened = false;
        view.open(rec.recording, rec.files, QStringLiteral("simulated.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QCOMPARE(view.state().differentialSettings.biasFactor, 1.0);
        QCOMPARE(view.state().differentialSettings.phaseConfigs.size(), size_t(3));
    }

    void exports() {
        QList<std::pair<QString, QByteArray>> saved;
        TabServices services;
        services.saveBytes = [&](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        Page page(transformer("internal").recording);
        DifferentialView view(services);
        view.resize(1500, 950);
        view.show();
        showAndCompute(view, page);
        // Both exports go through saveBytes, the PNG first and then the CSV, so saved has them in
        // that order.
        view.exportChartPng();
        view.exportTableCsv();
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].first.endsWith("differential.png"));
        // The PNG is checked by its file signature. The CSV is checked by its header: time, then
        // Idiff and Ibias for each phase.
        QVERIFY(saved[0].second.startsWith("\x89PNG"));
        QVERIFY(saved[1].second.startsWith("Time (ms),Idiff A (A),Ibias A (A),Idiff B (A)"));
    }
};

QTEST_MAIN(TestDifferentialView)
#include "tst_differential_view.moc"
