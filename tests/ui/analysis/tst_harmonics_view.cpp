// The "Harmonics" tab on a generated recording with known harmonics: the
// tables, tiles and header read through the accessibility tree, display
// factors, channel choice, the trend computed off the UI thread, a click on
// the trend moving the main cursor, exports and the empty states.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <limits>

#include "analysis_test_support.h"
#include "ui/analysis/harmonics_view.h"
#include "ui/charts/bar_chart.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/playback_timeline.h"

using namespace velmor;
using namespace analysis_test;

namespace {

// VA (kV): 0.5 DC, 100 peak, H2 1 %, H3 2 % at 30°, H5 4 %. IB (A): a clean
// 10 A at −120°. Freq (Hz): constant. 4 kHz for 400 ms.
std::shared_ptr<comtrade::Recording> harmonicRecording(size_t n = 1601) {
    // 1601 samples at 4000 Hz put the last timestamp at 1000·1600/4000 = 400 ms.
    return makeRecording({analog("VA", "kV"), analog("IB", "A"), analog("Freq", "Hz")}, n, 4000,
                         [](size_t c, double t) {
                             // Orders 2, 3 and 5 have peaks 1, 2 and 4 against a fundamental peak
                             // of 100, that is 1 %, 2 % and 4 %.
                             if (c == 0)
                                 return 0.5 + wave(t, 100, 1, 0) + wave(t, 1, 2, 0) +
                                        wave(t, 2, 3, 30) + wave(t, 4, 5, 0);
                             if (c == 1)
                                 return wave(t, 10, 1, -120);
                             // The frequency channel is a constant 50, so its only content is DC.
                             return 50.0;
                         });
}

// One captured call of the saveBytes service, kept so the export test can check file names and
// bytes.
struct Saved {
    QString name;
    QByteArray bytes;
};

struct Fixture {
    Page page;
    std::vector<Saved> saved;
    std::unique_ptr<ui::HarmonicsView> view;

    explicit Fixture(std::shared_ptr<const comtrade::Recording> rec) : page(std::move(rec)) {
        ui::TabServices services;
        // The lambda captures this, which stays valid because the same Fixture owns the view; the
        // third argument is ignored.
        services.saveBytes = [this](const QString& name, const QByteArray& bytes, const QString&) {
            saved.push_back({name, bytes});
        };
        view = std::make_unique<ui::HarmonicsView>(services);
        view->resize(1300, 900);
        page.listen(view.get());
    }
    // Defaults to EVERYTHING_CHANGE, the full refresh used for a first display.
    void update(viewer::ViewChanges changes = viewer::EVERYTHING_CHANGE) {
        view->update(page.context(), changes);
    }
};

// Reads a header tile's value the way a screen reader does.
QString tile(ui::HarmonicsView& v, int i) {
    return accessibleText(v.tileValue(i));
}

}  // namespace

class TestHarmonicsView : public QObject {
    Q_OBJECT

private slots:
    // Accessibility must be active before any table is built, so that cellText sees the live
    // cells.
    void initTestCase() { activateAccessibility(); }

    void showsTheAnalyticHarmonicsAtTheCursor() {
        Fixture f(harmonicRecording());
        // The cursor is placed at 120 ms, well inside the 0–400 ms recording.
        f.page.state.cursorTime = 120;
        f.update();
        auto& v = *f.view;
        QCOMPARE(v.selectedChannel(), 0);  // the first "VA"/"IA"
        QCOMPARE(v.channelBox()->currentText(), QStringLiteral("VA"));
        QCOMPARE(accessibleText(v.timeLabel()), QStringLiteral("t = 0.120 s"));
        // THD = √(1² + 2² + 4²) = √21 ≈ 4.58, shown as 4.6 %.
        QCOMPARE(tile(v, 0), QStringLiteral("4.6%"));  // √(1 + 4 + 16)
        QCOMPARE(tile(v, 1), QStringLiteral("1.0"));
        // 70.7 kV is the fundamental's RMS, 100/√2.
        QCOMPARE(tile(v, 3), QStringLiteral("70.7 kV"));

        QTableWidget* d = v.detailTable();
        // 26 rows, so row n holds order n from DC (row 0) up to order 25.
        QCOMPARE(d->rowCount(), 26);
        QCOMPARE(cellText(d, 0, 0), QStringLiteral("0 DC"));
        QCOMPARE(cellText(d, 0, 2), QStringLiteral("0.500"));
        QCOMPARE(cellText(d, 1, 0), QStringLiteral("1 F"));
        QCOMPARE(cellText(d, 1, 1), QStringLiteral("100.000"));
        // Column 1 holds the peak and column 2 the RMS: 100 gives 70.711.
        QCOMPARE(cellText(d, 1, 2), QStringLiteral("70.711"));
        QCOMPARE(cellText(d, 1, 4), QStringLiteral("---"));
        QCOMPARE(cellText(d, 3, 3), QStringLiteral("30.0°"));
        QCOMPARE(cellText(d, 3, 4), QStringLiteral("2.0%"));
        // The test expects 3.0% in column 6 for H3 and a single spectrum limit line at 3.0. H5 at
        // 4.0% carries the above-limit tooltip.
        QCOMPARE(cellText(d, 3, 6), QStringLiteral("3.0%"));
        QCOMPARE(cellText(d, 5, 4), QStringLiteral("4.0%"));
        QCOMPARE(d->item(5, 4)->toolTip(), QStringLiteral("Above the IEEE 519 limit"));

        QTableWidget* o = v.overviewTable();
        QCOMPARE(o->rowCount(), 3);
        QCOMPARE(cellText(o, 0, 0), QStringLiteral("VA"));
        QCOMPARE(cellText(o, 0, 1), QStringLiteral("4.6"));
        QCOMPARE(cellText(o, 0, 2), QStringLiteral("70.7 kV"));
        QCOMPARE(cellText(o, 0, 5), QStringLiteral("2.0%"));
        QCOMPARE(cellText(o, 0, 6), QStringLiteral("4.0%"));
        // IB's clean 10 A peak reads as 7.1 A RMS.
        QCOMPARE(cellText(o, 1, 2), QStringLiteral("7.1 A"));

        const auto& bars = v.spectrumChart()->bars();
        QCOMPARE(bars.size(), size_t(26));
        // Bars are labelled relative to the fundamental, so H1 reads 100 % and H3 2.0 %.
        QCOMPARE(bars[1].text, QStringLiteral("100%"));
        QCOMPARE(bars[3].text, QStringLiteral("2.0%"));
        QCOMPARE(v.spectrumChart()->limitLines().size(), size_t(1));
        QCOMPARE(v.spectrumChart()->limitLines()[0].y, 3.0);
    }

    void displayFactorScalesOnlyItsChannel() {
        Fixture f(harmonicRecording());
        f.page.state.cursorTime = 120;
        // Factors are keyed by channel index, so only IB is scaled by 10 while VA stays at 70.7
        // kV.
        f.page.factors[1] = 10;
        f.update();
        QTableWidget* o = f.view->overviewTable();
        QCOMPARE(cellText(o, 0, 2), QStringLiteral("70.7 kV"));
        QCOMPARE(cellText(o, 1, 2), QStringLiteral("70.7 A"));  // 7.07 × 10
        f.view->selectChannel(1);
        // After IB is selected, its 10 A peak shows as 100.000 with the factor 10, and tile 3
        // shows 70.7 A.
        QCOMPARE(cellText(f.view->detailTable(), 1, 1), QStringLiteral("100.000"));
        QCOMPARE(tile(*f.view, 3), QStringLiteral("70.7 A"));
    }

    void overviewRowAndChannelBoxSelectTheChannel() {
        Fixture f(harmonicRecording());
        f.page.state.cursorTime = 120;
        // The rename must appear both in the overview and in the channel box.
        f.page.state.channelRenames[1] = "Feeder IB";
        f.update();
        QTableWidget* o = f.view->overviewTable();
        QCOMPARE(cellText(o, 1, 0), QStringLiteral("Feeder IB"));
        // Clicking the overview row selects that channel. IB is a pure sine, so its THD tile reads
        // 0.0%.
        QTest::mouseClick(o->viewport(), Qt::LeftButton, {},
                          o->visualItemRect(o->item(1, 0)).center());
        QCOMPARE(f.view->selectedChannel(), 1);
        QCOMPARE(f.view->channelBox()->currentText(), QStringLiteral("Feeder IB"));
        QCOMPARE(tile(*f.view, 0), QStringLiteral("0.0%"));
        f.view->channelBox()->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated, so the test emits it to mimic a user's
        // choice.
        emit f.view->channelBox()->activated(0);
        QCOMPARE(f.view->selectedChannel(), 0);
    }

    void timelineMovesTheInstantNotTheCursor() {
        Fixture f(harmonicRecording());
        f.page.state.cursorTime = 120;
        f.update();
        // A time request from the timeline moves only the view's own instant and requests no edit
        // of the page cursor.
        emit f.view->timeline()->timeRequested(250);
        QCOMPARE(accessibleText(f.view->timeLabel()), QStringLiteral("t = 0.250 s"));
        QVERIFY(f.page.edits.empty());
        // A later cursor change coming from the page moves the instant back onto the cursor.
        viewer::setCursorTime(f.page.state, 300);
        f.update(viewer::CURSOR_CHANGE);
        QCOMPARE(f.view->instant(), 300.0);

        // In A/B cursor mode the timeline carries the placed cursors; a drag
        // of A moves the page's cursor A.
        QVERIFY(f.view->timeline()->markers().empty());
        // With dual-cursor mode on and only cursor A placed, the timeline shows exactly one
        // marker.
        f.page.state.dualCursorMode = true;
        viewer::setCursorA(f.page.state, 100);
        f.update(viewer::CURSOR_CHANGE);
        const auto& markers = f.view->timeline()->markers();
        QCOMPARE(markers.size(), size_t(1));
        QCOMPARE(markers[0].label, QStringLiteral("A"));
        // Moving the marker requests an edit instead of changing the state directly; applying that
        // edit sets cursorA to 140.
        markers[0].onMove(140);
        QCOMPARE(f.page.edits.size(), size_t(1));
        f.page.applyEdits();
        QCOMPARE(f.page.state.cursorA, std::optional<double>(140));
    }

    void trendRunsOffTheUiThreadAndClicksMoveTheCursor() {
        Fixture f(harmonicRecording());
        f.page.state.cursorTime = 120;
        // The reference at 100 ms makes the trend's x values relative, so the cursor at 120 ms
        // plots at 0.020 s.
        f.page.state.timeReferenceMs = 100;
        f.update();
        QSignalSpy ready(f.view.get(), &ui::HarmonicsView::trendReady);
        f.view->trendButton()->click();
        // Handed to a worker: nothing is on screen until it answers.
        QVERIFY(f.view->trendComputing());
        QCOMPARE(f.view->trendChart()->message(), QStringLiteral("Computing trend..."));
        // Waits up to 10 s for the worker's result.
        QVERIFY(ready.wait(10000));
        QVERIFY(!f.view->trendComputing());
        QCOMPARE(f.view->trendChart()->message(), QString());
        const auto& series = f.view->trendChart()->series();
        // Ten series: THD, then H2/H1 through H10/H1, so series[2] is H3/H1.
        QCOMPARE(series.size(), size_t(10));
        QCOMPARE(series[0].name, QStringLiteral("THD"));
        QCOMPARE(series[9].name, QStringLiteral("H10/H1"));
        // At the end of the recording THD ≈ √21 ≈ 4.58 and H3/H1 = 2 %.
        QVERIFY(std::abs(series[0].y.back() - std::sqrt(21.0)) < 0.01);
        QVERIFY(std::abs(series[2].y.back() - 2) < 0.01);
        // x in seconds relative to the reference; the instant line at 0.020 s.
        QCOMPARE(f.view->trendChart()->verticalLines().size(), size_t(1));
        QVERIFY(std::abs(f.view->trendChart()->verticalLines()[0].x - 0.02) < 1e-12);

        // A click moves the main cursor, clamped to the trend's span.
        emit f.view->trendChart()->plotClicked(10.0, 1.0);
        QCOMPARE(f.page.edits.size(), size_t(1));
        f.update(f.page.applyEdits());
        QCOMPARE(*f.page.state.cursorTime, f.view->trend().back().timeMs);

        // Moving the cursor does not recompute the trend.
        QCOMPARE(ready.count(), 1);
        QVERIFY(!f.view->trendComputing());

        // Another channel: a new trend.
        f.view->selectChannel(1);
        QVERIFY(f.view->trendComputing());
        QVERIFY(ready.wait(10000));
        // IB's trend THD is near 0, confirming the recomputation ran on the new channel.
        QVERIFY(std::abs(f.view->trendChart()->series()[0].y.back()) < 0.01);
    }

    void trendStartsFromTheSetting() {
        Fixture f(harmonicRecording());
        // With this setting the first update shows the trend and starts computing it without any
        // click.
        f.page.settings.harmonicsDefaultView = "trend";
        QSignalSpy ready(f.view.get(), &ui::HarmonicsView::trendReady);
        f.update();
        QVERIFY(f.view->trendShown());
        QVERIFY(f.view->trendButton()->isChecked());
        QVERIFY(ready.wait(10000));
        QVERIFY(!f.view->trend().empty());
    }

    void exportsGoThroughTheSaveService() {
        Fixture f(harmonicRecording());
        f.page.state.cursorTime = 120;
        f.update();
        f.view->show();
        // The exports reach saveBytes in call order, so saved[0], saved[1] and saved[2] are the
        // detail CSV, the overview CSV and the spectrum PNG.
        f.view->exportDetailCsv();
        f.view->exportOverviewCsv();
        f.view->exportChartPng();
        QCOMPARE(f.saved.size(), size_t(3));
        // File names start with the station name, its space turned into an underscore.
        QCOMPARE(f.saved[0].name, QStringLiteral("Test_Station_harmonic_detail.csv"));
        QVERIFY(f.saved[0].bytes.startsWith("# t = 0.120 s\n# Channel: VA (kV)\nOrder,"));
        QCOMPARE(f.saved[1].name, QStringLiteral("Test_Station_channel_overview.csv"));
        QVERIFY(f.saved[1].bytes.contains("\nIB,A,"));
        QCOMPARE(f.saved[2].name, QStringLiteral("Test_Station_harmonic_spectrum.png"));
        // PNG files begin with these signature bytes.
        QVERIFY(f.saved[2].bytes.startsWith("\x89PNG"));
    }

    void badInputShowsAClearEmptyState() {
        {
            // A recording with no analog channels shows only the empty-state label.
            Fixture f(makeRecording({}, 100, 2000, [](size_t, double) { return 0.0; }));
            f.update();
            QVERIFY(f.view->emptyLabel()->isVisibleTo(f.view.get()));
            QCOMPARE(accessibleText(f.view->emptyLabel()),
                     QStringLiteral("No analog channels available for harmonic analysis."));
        }
        {  // NaN samples in the cycle before the instant
            auto rec = harmonicRecording();
            // Index 470 at 4 kHz is 117.5 ms, inside the 100–120 ms cycle before the instant. VA's
            // results therefore read "—" while IB still computes normally.
            rec->samples.analog[0][470] = std::numeric_limits<double>::quiet_NaN();
            Fixture f(rec);
            f.page.state.cursorTime = 120;
            f.update();
            QVERIFY(!f.view->emptyLabel()->isVisibleTo(f.view.get()));
            QCOMPARE(tile(*f.view, 0), QStringLiteral("—"));
            QCOMPARE(cellText(f.view->overviewTable(), 0, 1), QStringLiteral("—"));
            QCOMPARE(cellText(f.view->overviewTable(), 1, 1), QStringLiteral("0.0"));
        }
        {  // a single sample, nominal frequency 0
            // A single sample with nominal frequency 0 leaves no window to analyse: no detail
            // rows, a spectrum message, and a trend that reports no data.
            auto rec = harmonicRecording(1);
            rec->metadata.nominalFrequency = 0;
            Fixture f(rec);
            QSignalSpy ready(f.view.get(), &ui::HarmonicsView::trendReady);
            f.update();
            QCOMPARE(f.view->detailTable()->rowCount(), 0);
            QCOMPARE(f.view->spectrumChart()->message(),
                     QStringLiteral("No spectrum at this instant"));
            f.view->showTrend(true);
            QVERIFY(ready.wait(10000));
            QCOMPARE(f.view->trendChart()->message(), QStringLiteral("No trend data available"));
        }
    }
};

QTEST_MAIN(TestHarmonicsView)
#include "tst_harmonics_view.moc"
