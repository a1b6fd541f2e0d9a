// The "Power" tab on generated recordings with known P, Q, S and PF per
// phase: the table and badge read through the accessibility tree, the curves
// computed off the UI thread, metric and scope choices reported as the
// recording's powerConfig, cursors A and B placed from the settings panel and
// the chart with the delta in the footer, pairing edits, line-to-line
// recordings, exports, and the empty state and bad input.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "analysis_test_support.h"
#include "ui/analysis/analysis_tabs.h"
#include "ui/analysis/power_view.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/playback_timeline.h"

using namespace velmor;
using namespace analysis_test;
using viewer::CursorSlot;
using viewer::PowerMetric;

namespace {

const double R2 = std::sqrt(2.0);

// 63.5 kV RMS per phase (A 0°, B −120°, C 120°); IA 400 A at −30° (800 A
// from 120 ms), IB 400 A at −110°, IC 200 A at 110°. 4 kHz for 200 ms.
// Phase A: P 22.00 MW, Q 12.70 MVAr, PF 0.866 lagging; B: φ −10°, leading;
// C: φ 10°; totals 59.52 MW, 10.49 MVAr, PF 0.985, φ 10°.
std::shared_ptr<comtrade::Recording> threePhase() {
    return makeRecording({analog("VA", "kV"), analog("VB", "kV"), analog("VC", "kV"),
                          analog("IA", "A"), analog("IB", "A"), analog("IC", "A")},
                         801, 4000, [](size_t c, double t) {
                             switch (c) {
                                 case 0:
                                     return wave(t, 63.5 * R2, 1, 0);
                                 case 1:
                                     return wave(t, 63.5 * R2, 1, -120);
                                 case 2:
                                     return wave(t, 63.5 * R2, 1, 120);
                                 case 3:
                                     return wave(t, (t < 120 ? 400 : 800) * R2, 1, -30);
                                 case 4:
                                     return wave(t, 400 * R2, 1, -110);
                                 default:
                                     return wave(t, 200 * R2, 1, 110);
                             }
                         });
}

struct Saved {
    QString name;
    QByteArray bytes;
};

struct Fixture {
    Page page;
    std::vector<Saved> saved;
    std::unique_ptr<ui::PowerAnalysisPanel> view;

    explicit Fixture(std::shared_ptr<const comtrade::Recording> rec) : page(std::move(rec)) {
        ui::TabServices services;
        services.saveBytes = [this](const QString& name, const QByteArray& bytes, const QString&) {
            saved.push_back({name, bytes});
        };
        view = std::make_unique<ui::PowerAnalysisPanel>(services);
        view->resize(1400, 900);
        page.listen(view.get());
    }
    void update(viewer::ViewChanges changes = viewer::EVERYTHING_CHANGE) {
        view->update(page.context(), changes);
    }
    // Applies the tab's edits as the page does and hands back what changed.
    void settle() { update(page.applyEdits()); }
    QStringList row(int r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << cellText(view->table(), r, c);
        return cells;
    }
    QStringList seriesNames() {
        QStringList names;
        for (const auto& s : view->chart()->series())
            names << s.name;
        return names;
    }
    void waitForCurves() {
        if (view->curvesComputing()) {
            QSignalSpy ready(view.get(), &ui::PowerAnalysisPanel::curvesReady);
            QVERIFY(ready.wait(10000));
        }
    }
};

QString text(QWidget* w) {
    return accessibleText(w);
}

}  // namespace

class TestPowerView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { activateAccessibility(); }

    void registeredAsThePowerTab() {
        bool found = false;
        for (const auto& def : ui::analysisTabDefinitions()) {
            if (def.id != QStringLiteral("power"))
                continue;
            found = true;
            std::unique_ptr<ui::ViewerTab> tab(def.create(ui::TabServices{}, nullptr));
            QVERIFY(qobject_cast<ui::PowerAnalysisPanel*>(tab.get()));
        }
        QVERIFY(found);
    }

    void tableShowsTheAnalyticValuesPerPhase() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 100;
        f.update();
        auto& v = *f.view;
        QCOMPARE(text(v.badge()), QStringLiteral("L-N"));
        QCOMPARE(v.table()->rowCount(), 4);
        QCOMPARE(f.row(0), (QStringList{"3φ", "59.52 MW", "10.49 MVAr", "60.44 MVA",
                                        "0.985 lagging", "10.0°"}));
        QCOMPARE(f.row(1), (QStringList{"A", "22.00 MW", "12.70 MVAr", "25.40 MVA", "0.866 lagging",
                                        "30.0°"}));
        QCOMPARE(f.row(2), (QStringList{"B", "25.01 MW", "-4.41 MVAr", "25.40 MVA", "0.985 leading",
                                        "-10.0°"}));
        QCOMPARE(f.row(3), (QStringList{"C", "12.51 MW", "2.21 MVAr", "12.70 MVA", "0.985 lagging",
                                        "10.0°"}));
        // PF colour bands: amber for 0.866, green for 0.985.
        QCOMPARE(v.table()->item(1, 4)->foreground().color(), QColor("#d97706"));
        QCOMPARE(v.table()->item(2, 4)->foreground().color(), QColor("#16a34a"));
        QCOMPARE(text(v.footerTimes()), QStringLiteral("cursor 100.0 ms"));
        QVERIFY(v.deltaLabel()->isHidden());
        QCOMPARE(text(v.pairCountLabel()), QStringLiteral("3 pairs"));
        QVERIFY(v.emptyState()->isHidden());

        // The timeline moves the tab's instant only: past 140 ms IA is 800 A.
        emit v.timeline()->timeRequested(150);
        QCOMPARE(cellText(v.table(), 1, 1), QStringLiteral("43.99 MW"));
        QCOMPARE(text(v.footerTimes()), QStringLiteral("cursor 150.0 ms"));
        QVERIFY(f.page.edits.empty());
        // A display factor (CT shown in primary) scales the current's phase.
        f.page.factors[3] = 2;
        f.update(viewer::SCALING_CHANGE);
        emit v.timeline()->timeRequested(100);
        QCOMPARE(cellText(v.table(), 1, 1), QStringLiteral("43.99 MW"));
        QCOMPARE(cellText(v.table(), 2, 1), QStringLiteral("25.01 MW"));
    }

    void curvesComeFromAWorkerAndFollowMetricsAndScope() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 100;
        f.update();
        auto& v = *f.view;
        QVERIFY(v.curvesComputing());
        QCOMPARE(v.chart()->message(), QStringLiteral("Computing power curves…"));
        f.waitForCurves();
        QCOMPARE(v.chart()->message(), QString());
        QCOMPARE(v.curves().size(), size_t(801));
        QCOMPARE(f.seriesNames(), (QStringList{"P 3φ", "Q 3φ"}));
        const auto& p = v.chart()->series()[0];
        QCOMPARE(p.line.color, QColor("#3ecf8e"));
        QVERIFY(std::abs(p.y[400] - 59.518e6) < 0.01e6);  // 100 ms
        QCOMPARE(p.hoverTexts[400], QStringLiteral("100.0 ms · P 59.5M"));

        // PF on: a right axis; scope A: that phase's curves. Both are saved.
        v.metricButton(PowerMetric::PF)->click();
        QCOMPARE(f.seriesNames(), (QStringList{"P 3φ", "Q 3φ", "PF 3φ"}));
        QVERIFY(v.chart()->series()[2].axis == ui::charts::YAxisSide::Right);
        QCOMPARE(v.chart()->range(ui::charts::AxisId::Right), (std::pair{0.0, 1.05}));
        std::vector<QString> scopes;
        for (auto* b : v.scopeButtons())
            scopes.push_back(text(b));
        QCOMPARE(scopes, (std::vector<QString>{"3φ", "A", "B", "C"}));
        v.scopeButtons()[1]->click();
        QCOMPARE(f.seriesNames(), (QStringList{"P A", "Q A", "PF A"}));
        QVERIFY(v.scopeButtons()[1]->isChecked());
        f.settle();
        QVERIFY(f.page.state.powerConfig);
        QCOMPARE(f.page.state.powerConfig->scope, std::string("A"));
        QVERIFY(f.page.state.powerConfig->visibleMetrics.PF);
        QVERIFY(!f.page.state.powerConfig->lnPairs);  // the automatic pairs
        // Moving the cursor does not recompute the curves; a time reference
        // shifts them.
        viewer::setCursorTime(f.page.state, 50);
        f.update(viewer::CURSOR_CHANGE);
        QVERIFY(!v.curvesComputing());
        f.update(viewer::setTimeReference(f.page.state, 40.0));
        QCOMPARE(v.chart()->series()[0].x[400], 60.0);
        QCOMPARE(v.chart()->verticalLines().back().x, 10.0);  // the instant, 50 ms

        // Reopened with the saved choices.
        Fixture again(f.page.recording);
        again.page.state.powerConfig = f.page.state.powerConfig;
        again.update();
        again.waitForCurves();
        QCOMPARE(again.seriesNames(), (QStringList{"P A", "Q A", "PF A"}));
    }

    void cursorsPlacedFromTheSettingsGiveTheDelta() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 100;
        f.page.state.timeReferenceMs = 10;
        f.update();
        auto& v = *f.view;
        QVERIFY(v.settingsOpen());
        QPushButton* a = v.cursorButton(CursorSlot::A);
        QPushButton* b = v.cursorButton(CursorSlot::B);
        QCOMPARE(text(a), QStringLiteral("Cursor A\nnot placed"));
        QCOMPARE(a->toolTip(),
                 QStringLiteral("Click to arm cursor A, then click the chart to place it"));
        a->click();
        QCOMPARE(text(a), QStringLiteral("Cursor A\nplacing… click chart"));
        QVERIFY(v.chart()->cursor().shape() == Qt::CrossCursor);
        // A click at 80 ms on the chart's axis is 90 ms of the recording.
        emit v.chart()->plotClicked(80, 0);
        f.settle();
        QCOMPARE(*f.page.state.cursorA, 90.0);
        QCOMPARE(text(v.deltaLabel()), QStringLiteral("Δ (cursor−A)"));
        b->click();  // arming B disarms A
        QCOMPARE(text(a), QStringLiteral("Cursor A\n80.0 ms"));
        QCOMPARE(a->toolTip(), QStringLiteral("Cursor A placed — click to remove"));
        emit v.chart()->plotClicked(140, 0);
        f.settle();
        QCOMPARE(*f.page.state.cursorB, 150.0);
        QCOMPARE(text(v.footerTimes()), QStringLiteral("cursor 90.0 ms · A 80.0 ms · B 140.0 ms"));
        QCOMPARE(text(v.deltaLabel()), QStringLiteral("Δ (B−A)"));
        QCOMPARE(text(v.deltaPart(0)), QStringLiteral(" · ΔP +22.00 MW"));
        QCOMPARE(text(v.deltaPart(1)), QStringLiteral(" · ΔQ +12.70 MVAr"));
        QCOMPARE(text(v.deltaPart(2)), QStringLiteral(" · ΔPF −0.023"));
        QVERIFY(v.deltaPart(2)->styleSheet().contains(QStringLiteral("#dc2626")));
        // The chart's lines: A, B and the instant, in displayed time.
        const auto& lines = v.chart()->verticalLines();
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0].x, 80.0);
        QCOMPARE(lines[0].line.color, QColor("#3b82f6"));
        QCOMPARE(lines[1].line.color, QColor("#ef4444"));
        // The timeline's markers drag the cursors.
        QCOMPARE(v.timeline()->markers().size(), size_t(2));
        v.timeline()->markers()[1].onMove(160);
        f.settle();
        QCOMPARE(*f.page.state.cursorB, 160.0);
        // A press on a placed cursor removes it.
        b->click();
        f.settle();
        QVERIFY(!f.page.state.cursorB);
        QVERIFY(!v.armedCursor());
        QCOMPARE(text(b), QStringLiteral("Cursor B\nnot placed"));
        // A press on the armed one disarms it; the chart then places nothing.
        b->click();
        b->click();
        emit v.chart()->plotClicked(50, 0);
        QVERIFY(f.page.edits.empty());
    }

    void pairingEditsAreReportedByName() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 100;
        f.update();
        auto& v = *f.view;
        auto boxes = v.pairingBox()->findChildren<QComboBox*>();
        QCOMPARE(boxes.size(), 6);  // V and I per pair
        QComboBox* iB = boxes[3];
        QCOMPARE(iB->accessibleName(), QStringLiteral("Phase B I"));
        QCOMPARE(iB->currentText(), QStringLiteral("IB (A)"));
        // Pair B with IA: its row now shows VB × IA.
        iB->setCurrentIndex(0);
        emit iB->activated(0);
        f.settle();
        QCOMPARE(cellText(v.table(), 2, 3), QStringLiteral("25.40 MVA"));
        QCOMPARE(cellText(v.table(), 2, 5), QStringLiteral("-90.0°"));
        QVERIFY(f.page.state.powerConfig && f.page.state.powerConfig->lnPairs);
        QCOMPARE(f.page.state.powerConfig->lnPairs->at(1),
                 (analysis::LNPairConfig{"B", "VB", "IA"}));
        f.waitForCurves();

        // Remove two pairs, then add one: the next letter by count.
        const auto removeFirst = [&] {
            v.pairingBox()->findChildren<QToolButton*>().first()->click();
        };
        removeFirst();
        removeFirst();
        QCOMPARE(text(v.pairCountLabel()), QStringLiteral("1 pair"));
        QCOMPARE(v.table()->rowCount(), 2);
        QVERIFY(v.addPairButton());
        v.addPairButton()->click();
        QCOMPARE(v.pairs().size(), size_t(2));
        QCOMPARE(v.pairs()[1].phase, std::string("B"));
        QCOMPARE(v.pairs()[1].voltage.name, std::string("VA"));
        removeFirst();
        removeFirst();
        QCOMPARE(text(v.pairCountLabel()), QStringLiteral("0 pairs"));
        QVERIFY(!v.emptyState()->isHidden());
        const auto labels = v.pairingBox()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == QStringLiteral("No pairs configured.");
        }));
        f.settle();
        QVERIFY(f.page.state.powerConfig->lnPairs->empty());
    }

    void lineToLineRecordingDerivesPhaseVoltages() {
        // VAB and VBC only (110 kV), three currents of 100 A in phase with
        // their phase-to-neutral voltages: 63.5 kV × 100 A = 6.35 MW each.
        const double vll = 110 * R2, i = 100 * R2;
        auto rec = makeRecording({analog("VAB", "kV"), analog("VBC", "kV"), analog("IA", "A"),
                                  analog("IB", "A"), analog("IC", "A")},
                                 801, 4000, [=](size_t c, double t) {
                                     const double angles[] = {30, -90, 0, -120, 120};
                                     return wave(t, c < 2 ? vll : i, 1, angles[c]);
                                 });
        Fixture f(rec);
        f.page.state.cursorTime = 100;
        f.update();
        auto& v = *f.view;
        QCOMPARE(text(v.badge()), QStringLiteral("L-L → L-N"));
        QVERIFY(v.modeButton(true)->isChecked());
        QCOMPARE(text(v.pairCountLabel()), QStringLiteral("2 of 3 L-L"));
        QCOMPARE(v.table()->rowCount(), 4);
        QCOMPARE(cellText(v.table(), 3, 0), QStringLiteral("C"));
        QCOMPARE(cellText(v.table(), 3, 1), QStringLiteral("6.35 MW"));
        QCOMPARE(cellText(v.table(), 3, 3), QStringLiteral("6.35 MVA"));
        QCOMPARE(cellText(v.table(), 3, 4), QStringLiteral("1.000 unity"));
        QCOMPARE(cellText(v.table(), 0, 1), QStringLiteral("19.05 MW"));
        auto boxes = v.pairingBox()->findChildren<QComboBox*>();
        QCOMPARE(boxes.size(), 6);
        QCOMPARE(boxes[2]->currentText(), QStringLiteral("— derive —"));
        QCOMPARE(boxes[5]->currentText(), QStringLiteral("IC (A)"));
        boxes[5]->setCurrentIndex(0);
        QCOMPARE(boxes[5]->currentText(), QStringLiteral("— select —"));
        emit boxes[5]->activated(0);
        QCOMPARE(v.table()->rowCount(), 3);  // the 3φ row and A, B
        f.settle();
        QVERIFY(!f.page.state.powerConfig->llConfig->iC);
        // Back to phase-to-ground: no phase-neutral voltages, no pairs.
        v.modeButton(false)->click();
        QCOMPARE(text(v.badge()), QStringLiteral("L-N"));
        QVERIFY(!v.emptyState()->isHidden());
    }

    void exportsGoThroughTheSaveDialog() {
        Fixture f(threePhase());
        f.page.state.cursorTime = 100;
        f.update();
        f.waitForCurves();
        f.view->show();
        f.view->csvButton()->click();
        f.view->pngButton()->click();
        QCOMPARE(f.saved.size(), size_t(2));
        QCOMPARE(f.saved[0].name, QStringLiteral("Test_Station_power_table.csv"));
        QVERIFY(f.saved[0].bytes.startsWith("Time (ms),100\n"));
        QVERIFY(f.saved[0].bytes.contains("\nA,VA,IA,21997045"));
        QCOMPARE(f.saved[1].name, QStringLiteral("Test_Station_power_chart.png"));
        QVERIFY(f.saved[1].bytes.startsWith("\x89PNG"));
    }

    void badInputGivesAClearStateNotACrash() {
        // No currents: the empty state, and nothing to pair by hand.
        Fixture noCurrents(makeRecording({analog("VA", "kV"), analog("VB", "kV")}, 801, 4000,
                                         [](size_t, double t) { return wave(t, 1, 1, 0); }));
        noCurrents.update();
        auto& v = *noCurrents.view;
        QVERIFY(!v.emptyState()->isHidden());
        QVERIFY(v.chart()->isHidden());
        QVERIFY(v.table()->isHidden());
        const auto texts = v.emptyState()->findChildren<QLabel*>();
        QCOMPARE(text(texts[0]), QStringLiteral("No voltage-current pairs"));
        QCOMPARE(text(texts[1]),
                 QStringLiteral("Open settings (gear icon) to configure channel pairing."));
        QVERIFY(!v.addPairButton());
        QVERIFY(!v.curvesComputing());

        // NaN samples: "—" where the cycle holds them; nominal frequency 0
        // reads as 50 Hz.
        auto nan = threePhase();
        nan->metadata.nominalFrequency = 0;
        for (size_t k = 380; k < 400; ++k)
            nan->samples.analog[4][k] = std::numeric_limits<double>::quiet_NaN();
        Fixture f(nan);
        f.page.state.cursorTime = 100;
        f.update();
        QCOMPARE(f.row(2), (QStringList{"B", "—", "—", "—", "—", "—"}));
        QCOMPARE(cellText(f.view->table(), 1, 1), QStringLiteral("22.00 MW"));
        QCOMPARE(cellText(f.view->table(), 0, 1), QStringLiteral("34.50 MW"));
        f.waitForCurves();
        const auto& at100 = f.view->curves()[400];
        QVERIFY(!at100.perPhase[1]);
        QVERIFY(at100.total && std::abs(at100.total->P - 34.504e6) < 0.001e6);

        // One sample: no timeline, one point, no crash.
        Fixture one(makeRecording({analog("VA", "kV"), analog("IA", "A")}, 1, 4000,
                                  [](size_t, double) { return 1.0; }));
        one.update();
        one.waitForCurves();
        QVERIFY(one.view->timeline()->isHidden());
        QCOMPARE(one.view->curves().size(), size_t(1));
        QCOMPARE(one.view->table()->rowCount(), 2);

        // No samples at all.
        Fixture none(makeRecording({analog("VA", "kV"), analog("IA", "A")}, 0, 4000,
                                   [](size_t, double) { return 1.0; }));
        none.update();
        QVERIFY(!none.view->curvesComputing());
        QCOMPARE(none.view->chart()->message(), QStringLiteral("No samples to analyse"));
        QCOMPARE(none.row(1), (QStringList{"A", "—", "—", "—", "—", "—"}));
    }
};

QTEST_MAIN(TestPowerView)
#include "tst_power_view.moc"
