// The plotting kit's charts built with known data, checked the way a tab and
// a person use them: legend clicks, hover text, equal scaling across
// resizes, log ticks, dual axes, PNG capture and the accessible summaries.

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <qcustomplot.h>
#include <cmath>

#include "core/viewer/plot_math.h"
#include "ui/charts/bar_chart.h"
#include "ui/charts/chart_legend.h"
#include "ui/charts/log_log_chart.h"
#include "ui/charts/plane_chart.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/polar_chart.h"
#include "ui/charts/xy_chart.h"

using namespace velmor;
using namespace velmor::ui::charts;

namespace {

// Returns an empty string when Qt gives no accessible interface for the widget, so the callers'
// contains(), startsWith() and QCOMPARE checks fail on a missing interface instead of
// dereferencing null.
QString accessibleText(QWidget* w, QAccessible::Text kind) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(kind) : QString();
}

// Waits until the chart has been laid out at its size and drawn.
void settle(QWidget* w) {
    // A QVERIFY failure inside this helper is recorded, but it returns only from settle(); the
    // calling test keeps running its own checks.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Events are processed before the replot so pending resize and layout events have landed. The
    // forced rpImmediateRefresh replot of every QCustomPlot inside the widget, followed by another
    // processEvents, means grab(), plotArea() and pixelFor() read the drawing at its final size.
    QCoreApplication::processEvents();
    for (auto* plot : w->findChildren<QCustomPlot*>())
        plot->replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
}

// Builds a series with a fixed 1.5 line width. The sample vectors are moved in rather than copied,
// and a series goes on the left axis unless a side is passed.
XYSeries line(const QString& name, QColor color, std::vector<double> x, std::vector<double> y,
              YAxisSide axis = YAxisSide::Left) {
    XYSeries s;
    s.name = name;
    s.x = std::move(x);
    s.y = std::move(y);
    s.line = {color, 1.5};
    s.axis = axis;
    return s;
}

// Compares red, green and blue separately and ignores alpha, so antialiasing and opacity blending
// still match. For example, (0xd0, 0x30, 0x2c) is near (0xd3, 0x2f, 0x2f): the channel differences
// are 3, 1 and 3, all within the default 12.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class TestPlotKit : public QObject {
    Q_OBJECT

private slots:
    void barChartColoursLimitLineAndHover() {
        BarChart chart;
        chart.setAccessibleName(QStringLiteral("Harmonic spectrum"));
        chart.resize(500, 300);
        chart.setAxisTitles(QStringLiteral("Harmonic Order"), QStringLiteral("% of Fundamental"));
        std::vector<Bar> bars;
        const QColor phase(0xd3, 0x2f, 0x2f), fail(0xdc, 0x26, 0x26);
        for (int order = 1; order <= 7; ++order) {
            // Order 1 is the 100 % fundamental and every other order gets 20 / order. Order 3 is
            // 6.67, so its label reads "6.7%"; order 5 is 4.0 and is the only bar drawn in the
            // fail colour.
            const double pct = order == 1 ? 100 : 20.0 / order;
            bars.push_back(
                {double(order), pct, order == 5 ? fail : phase, 1,
                 order == 1 ? QStringLiteral("100%") : QString::number(pct, 'f', 1) + "%",
                 QStringLiteral("H%1").arg(order)});
        }
        chart.setBars(bars, 0.75);
        chart.setXTicks({1, 2, 3, 4, 5, 6, 7});
        chart.setYRange(std::pair{0.0, 118.0});
        // The first field is the level, which the description check below reports as "Limit line
        // at 3".
        chart.setLimitLines({{3.0, 1.5, 7.5}});
        chart.show();
        settle(&chart);

        QCOMPARE(chart.xTickValues(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(chart.yRange(), (std::pair<double, double>{0, 118}));
        // The fundamental's bar is drawn in its own colour.
        const QImage image = chart.grab().toImage();
        // (1, 50) is halfway up the 100 % fundamental bar, well inside its fill, so the sampled
        // pixel is bar colour and not an edge, a label or the background.
        const QPointF mid = chart.pixelFor(1, 50);
        QVERIFY(near(image.pixelColor(mid.toPoint()), phase));
        // Hover over bar 3 (anywhere above it) names it; between bars, nothing.
        QCOMPARE(chart.hoverTextAt(chart.pixelFor(3, 90).toPoint()), QStringLiteral("H3"));
        // barAt returns a zero-based index: x = 3.2 is over the third bar (order 3), giving index
        // 2. The next line's x = 3.5 lies midway between orders 3 and 4, so it hits no bar.
        QCOMPARE(chart.barAt(chart.pixelFor(3.2, 1).toPoint()), 2);
        QVERIFY(chart.hoverTextAt(chart.pixelFor(3.5, 1).toPoint()).isEmpty());

        const QString description = accessibleText(&chart, QAccessible::Description);
        QVERIFY2(description.contains(QStringLiteral("7 bars")), qPrintable(description));
        // "1: 100%" pairs the bar's x value with its label text, so the summary lists bars by
        // position and label rather than by raw value.
        QVERIFY(description.contains(QStringLiteral("1: 100%")));
        QVERIFY(description.contains(QStringLiteral("Limit line at 3")));
        QCOMPARE(accessibleText(&chart, QAccessible::Name), QStringLiteral("Harmonic spectrum"));
    }

    void legendClickTogglesAndDoubleClickIsolates() {
        XYChart chart;
        chart.resize(600, 320);
        chart.setSeries({line("THD", Qt::gray, {0, 1, 2}, {1, 2, 3}),
                         line("H2/H1", Qt::red, {0, 1, 2}, {3, 2, 1}),
                         line("H3/H1", Qt::blue, {0, 1, 2}, {2, 2, 2})});
        chart.show();
        settle(&chart);
        // The spy is attached after settle(), so it counts only the legend interactions below and
        // not the emissions from the initial setSeries and show.
        QSignalSpy changed(&chart, &XYChart::legendStateChanged);
        ChartLegend* legend = chart.legend();
        QVERIFY(legend->isVisible());
        QCOMPARE(legend->count(), 3);
        // Legend entry indices follow the order of the series passed to setSeries.
        QAbstractButton* h2 = legend->entryButton(1);
        QCOMPARE(h2->text(), QStringLiteral("H2/H1"));

        // A single click toggles only the clicked series; the others keep their state.
        QTest::mouseClick(h2, Qt::LeftButton);
        QVERIFY(!chart.isSeriesShown(1));
        QVERIFY(chart.isSeriesShown(0));
        // The entry reads as unchecked to assistive technology.
        QVERIFY(!QAccessible::queryAccessibleInterface(h2)->state().checked);
        QVERIFY(accessibleText(&chart, QAccessible::Description).contains("H2/H1 (hidden)"));
        QTest::mouseClick(h2, Qt::LeftButton);
        QVERIFY(chart.isSeriesShown(1));

        // A double-click (its first press is a click) isolates the entry …
        QAbstractButton* h3 = legend->entryButton(2);
        // Qt's double-click sequence is a click, then the double-click event, then a release. The
        // first click hides H3, yet the result isolates H3 ({false, false, true}), so the
        // double-click acts on the state from before its own click.
        QTest::mouseClick(h3, Qt::LeftButton);
        QTest::mouseDClick(h3, Qt::LeftButton);
        QTest::mouseRelease(h3, Qt::LeftButton);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{false, false, true}));
        QVERIFY(h3->isChecked());
        // … and a second double-click on it brings everything back.
        QTest::mouseClick(h3, Qt::LeftButton);
        QTest::mouseDClick(h3, Qt::LeftButton);
        QTest::mouseRelease(h3, Qt::LeftButton);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{true, true, true}));
        // Each of the six clicks and double-clicks above changes the state at least once. Using >=
        // leaves room for the chart to emit more than once per gesture.
        QVERIFY(changed.count() >= 6);

        // Hidden entries stay hidden when the tab hands over new data.
        chart.clickLegendEntry(0);
        chart.setSeries(
            {line("THD", Qt::gray, {0, 1}, {1, 1}), line("H5/H1", Qt::green, {0, 1}, {2, 2})});
        QCOMPARE(chart.legendEntries(), (QStringList{"THD", "H5/H1"}));
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{false, true}));
        // Keyboard: Enter on the only shown entry shows all again. Enter
        // after a click on another entry works on the state that click left
        // (only a mouse double-click reaches back past its own click).
        legend->entryButton(1)->setFocus();
        // Trace: {false, true} has entry 1 as the only shown one, so Return shows all. Next,
        // clicking entry 1 gives {true, false}. Then Return on entry 0, now the only shown entry,
        // again shows all. Finally doubleClickLegendEntry(1) isolates entry 1.
        QTest::keyClick(legend->entryButton(1), Qt::Key_Return);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{true, true}));
        chart.clickLegendEntry(1);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{true, false}));
        QTest::keyClick(legend->entryButton(0), Qt::Key_Return);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{true, true}));
        chart.doubleClickLegendEntry(1);
        QCOMPARE(chart.legendState().visible, (std::vector<bool>{false, true}));
    }

    void dualAxesCursorLinesAndClicks() {
        XYChart chart;
        chart.resize(640, 360);
        chart.setXAxis({QStringLiteral("time (ms)")});
        // The true third field makes the left range start at zero, as the check below confirms.
        // std::nullopt leaves the range to follow the data.
        chart.setYAxis({QStringLiteral("Power (W / VAr / VA)"), std::nullopt, true});
        // The right axis gets a fixed 0 to 1.05 range, so the PF series is drawn independently of
        // the megawatt-scale left axis.
        chart.setRightAxis(AxisSetup{QStringLiteral("PF"), std::pair{0.0, 1.05}});
        chart.setSeries(
            {line("P 3φ", QColor("#3ecf8e"), {0, 50, 100}, {2e6, 4e6, 1e6}),
             line("PF 3φ", QColor("#f5a524"), {0, 50, 100}, {0.95, 0.5, 0.9}, YAxisSide::Right)});
        chart.setVerticalLines({{20, {QColor("#3b82f6"), 1.4}, QStringLiteral("A")},
                                {60, {QColor("#ef4444"), 1.4}, QStringLiteral("B")}});
        chart.show();
        settle(&chart);

        QCOMPARE(chart.range(AxisId::Right), (std::pair<double, double>{0, 1.05}));
        const auto left = chart.range(AxisId::Left);
        QCOMPARE(left.first, 0.0);  // from zero
        // The top must reach the P series' 4e6 peak at 50 ms.
        QVERIFY(left.second >= 4e6);
        QVERIFY(chart.customPlot()->yAxis2->visible());
        // The PF point at 50 ms sits where the right axis puts 0.5.
        const QString hover =
            chart.hoverTextAt(chart.pixelFor(50, 0.5, YAxisSide::Right).toPoint());
        QVERIFY2(hover.contains(QStringLiteral("PF 3φ")) && hover.contains(QStringLiteral("0.5")),
                 qPrintable(hover));
        // Round ticks on the time axis.
        for (const double t : chart.tickValues(AxisId::X))
            QCOMPARE(std::fmod(t, 10.0), 0.0);

        // Moving a cursor line does not rebuild the data.
        auto* graph = chart.customPlot()->graph(0);
        chart.setVerticalLines({{80, {QColor("#3b82f6"), 1.4}, QStringLiteral("A")}});
        // The same graph pointer after setVerticalLines shows that only the cursor lines were
        // replaced and the data plottables were not recreated.
        QCOMPARE(chart.customPlot()->graph(0), graph);
        QVERIFY(accessibleText(&chart, QAccessible::Description)
                    .contains("Vertical lines at x = 80 (A)"));

        // A click (not a drag) inside the plot reports data coordinates.
        QSignalSpy clicked(&chart, &ChartBase::plotClicked);
        // pixelFor works in chart coordinates, but mouse events go to the QCustomPlot child, so
        // the point is mapped into its coordinates. The signal's first argument is the data x,
        // checked to within half a unit of 25.
        const QPoint at = chart.customPlot()->mapFrom(&chart, chart.pixelFor(25, 1e6).toPoint());
        QTest::mouseClick(chart.customPlot(), Qt::LeftButton, {}, at);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(std::abs(clicked[0][0].toDouble() - 25) < 0.5);

        // Passing std::nullopt removes the right axis setup and hides yAxis2.
        chart.setRightAxis(std::nullopt);
        QVERIFY(!chart.customPlot()->yAxis2->visible());
    }

    void hoverNamesTheNearestPoint() {
        XYChart chart;
        chart.resize(600, 320);
        chart.setAxisTitles(QStringLiteral("t"), QStringLiteral("v"));
        XYSeries a = line("IA", Qt::red, {0, 10, 20, 30}, {0, 5, 0, -5});
        XYSeries b = line("IB", Qt::blue, {0, 10, 20, 30}, {1, 1, 1, 1});
        // IB carries per-point hover texts and IA does not. At (20, 1.2) the nearest point is IB's
        // (20, 1) and not IA's (20, 0), and its own text "b2" is used, so per-point texts take
        // precedence over the formatter set below.
        b.hoverTexts = {"b0", "b1", "b2", "b3"};
        chart.setSeries({a, b});
        chart.setHoverFormatter([](const XYSeries& s, size_t i) {
            return QStringLiteral("%1 #%2").arg(s.name).arg(i);
        });
        chart.show();
        settle(&chart);
        QCOMPARE(chart.hoverTextAt((chart.pixelFor(10, 5) + QPointF(3, -2)).toPoint()),
                 QStringLiteral("IA #1"));
        QCOMPARE(chart.hoverTextAt(chart.pixelFor(20, 1.2).toPoint()), QStringLiteral("b2"));
        // Outside the plot area: nothing.
        QVERIFY(chart.hoverTextAt(QPoint(1, 1)).isEmpty());

        // The chip follows a real pointer move and leaves with it.
        const QPointF p = chart.customPlot()->mapFrom(&chart, chart.pixelFor(30, -5));
        QMouseEvent move(QEvent::MouseMove, p, chart.customPlot()->mapToGlobal(p), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart.customPlot(), &move);
        QCOMPARE(chart.shownHoverText(), QStringLiteral("IA #3"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chart.customPlot(), &leave);
        QVERIFY(chart.shownHoverText().isEmpty());
        // Hidden series are not hovered.
        chart.clickLegendEntry(0);
        // After IA is hidden, the query at (10, 5) returns an empty string, and IB's point at (10,
        // 1) is not named in its place.
        QCOMPARE(chart.hoverTextAt(chart.pixelFor(10, 5).toPoint()), QString());
    }

    void planeKeepsEqualScalingAcrossResizesAndZoom() {
        PlaneChart chart;
        chart.resize(800, 400);
        const double e = 26;
        chart.setSeries(
            {PlaneChart::circle("Z1", 4 * std::cos(1.396), 4 * std::sin(1.396), 4,
                                {QColor(34, 197, 94), 1}, QColor(34, 197, 94, 25)),
             PlaneChart::locus("AG", {30, 20, 10, 4}, {28, 15, 8, 7}, QColor("#f97316")),
             PlaneChart::marker("AG @ cursor", 3, 5, QColor("#ef4444"), MarkerShape::Cross, 10,
                                "AG @ cursor")});
        chart.setView(viewer::rxDefaultBox(e));
        chart.show();
        settle(&chart);

        // Units per pixel must agree on x and y within 1 %, and the visible box must contain the
        // wanted view, allowing 1e-9 for rounding. For example, a wanted 52 × 52 box in a 700 ×
        // 350 px area gives y 52/350 units per pixel, so x must span 700 × 52/350 = 104 units.
        auto check = [&] {
            const QRect area = chart.plotArea();
            const auto box = chart.visibleBox();
            const double perPxX = (box.xMax - box.xMin) / area.width();
            const double perPxY = (box.yMax - box.yMin) / area.height();
            QVERIFY2(std::abs(perPxX / perPxY - 1) < 0.01,
                     qPrintable(QStringLiteral("%1 vs %2").arg(perPxX).arg(perPxY)));
            const auto wanted = chart.wantedView();
            QVERIFY(box.xMin <= wanted.xMin + 1e-9 && box.xMax >= wanted.xMax - 1e-9);
            QVERIFY(box.yMin <= wanted.yMin + 1e-9 && box.yMax >= wanted.yMax - 1e-9);
        };
        check();
        // This box is kept so that returning to 800 × 400 can be checked against it. Matching xMin
        // shows the box is recomputed from the wanted view and the current size, not accumulated
        // over resizes.
        const auto first = chart.visibleBox();
        chart.resize(420, 700);
        settle(&chart);
        check();
        chart.resize(800, 400);
        settle(&chart);
        check();
        QVERIFY(std::abs(chart.visibleBox().xMin - first.xMin) < 1e-6);

        // A wheel zoom keeps the scaling and becomes the kept view.
        QWidget* plot = chart.customPlot();
        const QPointF centre = plot->rect().center();
        // An angle delta of (0, 120) is one wheel notch. The zoom narrows the box, and the checks
        // after the next resize show the zoomed box became the wanted view.
        QWheelEvent wheel(centre, plot->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        settle(&chart);
        const auto zoomed = chart.visibleBox();
        QVERIFY(zoomed.xMax - zoomed.xMin < first.xMax - first.xMin);
        check();
        chart.resize(600, 600);
        settle(&chart);
        check();
        chart.resetView();
        QCOMPARE(chart.wantedView(), viewer::rxDefaultBox(e));

        // Loci and the cursor marker hover; zone outlines do not.
        QCOMPARE(chart.hoverTextAt(chart.pixelFor(3, 5).toPoint()), QStringLiteral("AG @ cursor"));
        QVERIFY(chart.hoverTextAt(chart.pixelFor(20, 15).toPoint()).contains("AG"));
        QVERIFY(accessibleText(&chart, QAccessible::Description).startsWith("Equal-aspect plane"));
        // The test never sets axis titles, so these R and X labels come from PlaneChart itself.
        QCOMPARE(chart.customPlot()->xAxis->label(), QStringLiteral("R (\u03a9)"));
        QCOMPARE(chart.customPlot()->yAxis->label(), QStringLiteral("X (\u03a9)"));
    }

    // A cursor marker on the overlay layer moves without rebuilding the
    // other series (their plottables are kept and the data layer is not
    // replotted); a change of any other series rebuilds them all.
    void overlaySeriesMoveAlone() {
        PlaneChart chart;
        chart.resize(600, 400);
        // Builds a locus plus a cursor marker flagged as overlay; only the marker's position and
        // the locus's x values vary between calls.
        auto series = [](double r, double x, std::vector<double> locusX) {
            auto cursor = PlaneChart::marker("AG @ cursor", r, x, QColor("#ef4444"),
                                             MarkerShape::Cross, 10, "AG @ cursor");
            cursor.overlay = true;
            return std::vector<XYSeries>{
                PlaneChart::locus("AG", {30, 20, 10}, std::move(locusX), QColor("#f97316")),
                cursor};
        };
        chart.setSeries(series(3, 5, {28, 15, 8}));
        chart.setView(viewer::rxDefaultBox(26));
        chart.show();
        settle(&chart);
        // Plottables follow series order: index 0 is the locus and index 1 is the cursor.
        QCPAbstractPlottable* locus = chart.customPlot()->plottable(0);
        QCPAbstractPlottable* cursor = chart.customPlot()->plottable(1);
        QCOMPARE(cursor->layer(), chart.customPlot()->layer(QStringLiteral("cursors")));
        // Only the overlay marker moves here. Both plottable pointers stay the same while series()
        // already reports the new x of 6.
        chart.setSeries(series(6, 9, {28, 15, 8}));
        QCOMPARE(chart.customPlot()->plottable(0), locus);
        QCOMPARE(chart.customPlot()->plottable(1), cursor);
        QCOMPARE(chart.series()[1].x, std::vector<double>{6});
        settle(&chart);
        QCOMPARE(chart.hoverTextAt(chart.pixelFor(6, 9).toPoint()), QStringLiteral("AG @ cursor"));
        // Changing a locus value counts as a change to a non-overlay series. The plottables are
        // rebuilt: the count stays 2 and the new marker is again on the "cursors" layer.
        chart.setSeries(series(6, 9, {28, 15, 7}));
        QCOMPARE(chart.customPlot()->plottableCount(), 2);
        QCOMPARE(chart.series()[0].y, (std::vector<double>{28, 15, 7}));
        QCOMPARE(chart.customPlot()->plottable(1)->layer(),
                 chart.customPlot()->layer(QStringLiteral("cursors")));
    }

    void logLogTicksFollowTheDecadeRule_data() {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QStringList>("labels");
        // Each row gives the x range and the exact labels expected inside it. Ticks outside the
        // range are filtered out by the test before comparing. Note the "0.50" format near 0.4 and
        // the "10k" and "20k" forms on the wide range.
        QTest::newRow("one decade")
            << 80.0 << 700.0
            << QStringList{"80", "90", "100", "200", "300", "400", "500", "600", "700"};
        QTest::newRow("two decades")
            << 80.0 << 3000.0 << QStringList{"100", "200", "300", "500", "1000", "2000", "3000"};
        QTest::newRow("wide") << 80.0 << 30000.0 << QStringList{"100",  "200",  "500", "1000",
                                                                "2000", "5000", "10k", "20k"};
        QTest::newRow("earth fault")
            << 0.4 << 300.0 << QStringList{"0.50", "1", "2", "5", "10", "20", "50", "100", "200"};
    }

    void logLogTicksFollowTheDecadeRule() {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QStringList, labels);
        LogLogChart chart;
        chart.resize(900, 420);
        XYSeries curve;
        curve.name = QStringLiteral("S1 IEC Standard Inverse (Is=100A)");
        // The curve is the IEC standard inverse time, 0.1 × 0.14 / (M^0.02 − 1), at 100 A pickup.
        // M starts at 1.05 because M = 1 would divide by zero. M grows by 10 % per step up to just
        // under 300 (30 kA). Times fall as current rises, so y.front() is the largest and y.back()
        // the smallest.
        for (double m = 1.05; m < 300; m *= 1.1) {
            curve.x.push_back(m * 100);
            curve.y.push_back(0.1 * 0.14 / (std::pow(m, 0.02) - 1));
        }
        chart.setSeries({curve});
        chart.setXAxis({QStringLiteral("Current (A)"), std::pair{lower, upper}});
        chart.setYAxis({QStringLiteral("Operating time (s)")});
        chart.show();
        settle(&chart);
        QStringList shown;
        auto* x = chart.customPlot()->xAxis;
        // tickVector can hold ticks beyond the visible range, so only those within range are
        // compared.
        for (int i = 0; i < x->tickVector().size(); ++i)
            if (x->range().contains(x->tickVector()[i]))
                shown << x->tickVectorLabels()[i];
        QCOMPARE(shown, labels);
        QCOMPARE(x->scaleType(), QCPAxis::stLogarithmic);
        // The time axis covers the curve (automatic log range).
        const auto [lo, hi] = chart.range(AxisId::Left);
        QVERIFY(lo > 0 && lo <= curve.y.back() && hi >= curve.y.front());
    }

    void polarDiagramScalesEquallyAndLabelsTips() {
        PolarChart chart;
        chart.resize(700, 420);
        const auto scale = viewer::phasorScale(63500, 10000, viewer::RadialScale::Linear);
        chart.setRadius(scale.radius);
        // The ring sits at 80 % of the radius. The description check below finds its "61.0 kV"
        // label.
        chart.setRings({{0.8 * scale.radius, QStringLiteral("61.0 kV")}});
        std::vector<PolarArrow> arrows;
        arrows.push_back({"VA",
                          "VA",
                          viewer::phasorLength(63500, false, scale),
                          0,
                          {QColor("#d32f2f"), 5},
                          14,
                          "<b>VA</b><br>Mag: 63500.00"});
        arrows.push_back({"VB",
                          "VB",
                          viewer::phasorLength(63500, false, scale),
                          90,
                          {QColor("#fbc02d"), 5},
                          14,
                          {}});
        arrows.push_back({"IA",
                          "IA",
                          viewer::phasorLength(10000, true, scale),
                          225,
                          {QColor("#d32f2f"), 4, LineDash::Dot},
                          12,
                          {}});
        chart.setArrows(arrows);
        chart.setCaption(QString::fromStdString(viewer::phasorScaleCaption(scale, true, true)));
        chart.show();
        settle(&chart);

        // Equal scaling: equal magnitudes reach equally far on both axes.
        const QPointF origin = chart.pixelFor(0, 0);
        // tipPixel takes the arrow's index in setArrows order. VA at 0° and VB at 90° have equal
        // magnitudes, so equal pixel lengths prove equal scaling on both axes.
        const double along = QLineF(origin, chart.tipPixel(0)).length();
        const double up = QLineF(origin, chart.tipPixel(1)).length();
        QVERIFY2(std::abs(along - up) < 1.0,
                 qPrintable(QStringLiteral("%1 %2").arg(along).arg(up)));
        QVERIFY(chart.tipPixel(1).y() < origin.y());  // 90° points up
        // The current at 225° reaches 80 % of the voltage length.
        QVERIFY(std::abs(QLineF(origin, chart.tipPixel(2)).length() / along - 0.8) < 0.01);

        QCOMPARE(chart.hoverTextAt(chart.tipPixel(0).toPoint()),
                 QStringLiteral("<b>VA</b><br>Mag: 63500.00"));
        // VB has no hover text of its own, so the default bold name is shown. A point 4 px off the
        // tip still hits it.
        QCOMPARE(chart.hoverTextAt((chart.tipPixel(1) + QPointF(4, 4)).toPoint()),
                 QStringLiteral("<b>VB</b>"));
        QCOMPARE(chart.caption(), QStringLiteral("Currents scaled x5.08"));
        const QString description = accessibleText(&chart, QAccessible::Description);
        QVERIFY2(description.contains("3 arrows: VA at 0.0°, VB at 90.0°, IA at 225.0°"),
                 qPrintable(description));
        QVERIFY(description.contains("61.0 kV"));

        // Log radial scale: the caption changes, the tab hands log lengths.
        const auto logScale = viewer::phasorScale(63500, 10000, viewer::RadialScale::Log);
        // The chart does not transform lengths itself: each length is recomputed from the log
        // scale, using the name's first letter to pick voltage or current magnitude.
        for (auto& a : arrows)
            a.length = viewer::phasorLength(a.name.startsWith('V') ? 63500 : 10000,
                                            a.name.startsWith('I'), logScale);
        chart.setRadius(logScale.radius);
        chart.setArrows(arrows);
        chart.setCaption(QString::fromStdString(viewer::phasorScaleCaption(logScale, true, true)));
        settle(&chart);
        QCOMPARE(chart.caption(), QStringLiteral("Log radial scale: log\u2081\u2080(1 + |p|)"));
        // Only one axis has to end exactly at the radius, since equal scaling widens the other
        // axis to fit the widget's shape.
        QVERIFY(std::abs(chart.visibleBox().yMax - logScale.radius) < 1e-9 ||
                std::abs(chart.visibleBox().xMax - logScale.radius) < 1e-9);

        // Nothing to draw: the message is what a screen reader gets.
        chart.setArrows({});
        chart.setMessage(
            QStringLiteral("Click on the waveform to select a time point for phasor display"));
        QCOMPARE(accessibleText(&chart, QAccessible::Description),
                 QStringLiteral("Click on the waveform to select a time point for phasor display"));
        QCOMPARE(chart.legend()->isVisible(), false);
    }

    void pngCaptureIsDoubleSizeOnWhiteWithoutMarkedWidgets() {
        QWidget panel;
        panel.resize(320, 220);
        // Zero margins let the chart fill the panel, so chart pixels map into the capture without
        // an offset.
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* chart = new BarChart(&panel);
        chart->setBars({{1, 50, Qt::blue}, {2, 80, Qt::blue}});
        layout->addWidget(chart);
        // The red label is raised above the chart at the top-left corner and marked with
        // setNotExported. A red pixel in the capture would mean the label was exported.
        auto* marker = new QLabel(&panel);
        marker->setStyleSheet(QStringLiteral("background: #ff0000;"));
        marker->setGeometry(0, 0, 30, 30);
        marker->raise();
        setNotExported(marker);
        panel.show();
        settle(&panel);

        const QByteArray png = capturePng(&panel);
        QVERIFY(png.startsWith("\x89PNG"));
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        // The capture is twice the panel's 320 × 220 size.
        QCOMPARE(image.size(), QSize(640, 440));
        // The marked label is left out (white where it sat), and shown again.
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
        QVERIFY(marker->isVisible());
        // The plot is drawn at the doubled resolution: bars are there.
        const QPointF bar = chart->mapTo(&panel, chart->pixelFor(2, 40).toPoint());
        QVERIFY(near(image.pixelColor((bar * 2).toPoint()), QColor(Qt::blue)));
        QCOMPARE(chart->toPng().size() > 0, true);
        // A null widget yields a null image.
        QVERIFY(captureImage(nullptr).isNull());
    }

    void darkThemeRestylesFromTheChartTheme() {
        XYChart chart;
        chart.resize(400, 300);
        chart.setSeries({line("a", Qt::red, {0, 1}, {0, 1})});
        chart.setDark(true);
        chart.show();
        settle(&chart);
        const QImage image = chart.grab().toImage();
        // The point sits 3 px inside the plot area's corner so that the sample is background and
        // not an axis line.
        QCOMPARE(image.pixelColor(chart.plotArea().topLeft() + QPoint(3, 3)),
                 plotPalette(true).background);
        QCOMPARE(chart.customPlot()->xAxis->tickLabelColor(), plotPalette(true).axisText);
        chart.setDark(false);
        QCOMPARE(chart.customPlot()->xAxis->tickLabelColor(), plotPalette(false).axisText);
        chart.setFontSize(15);
        // With setFontSize(15), the tick labels get a pixel size of 13.
        QCOMPARE(chart.customPlot()->xAxis->tickLabelFont().pixelSize(), 13);

        // Texts the kit draws inside the plot follow the theme too.
        BarChart bars;
        bars.setBars({Bar(1, 50, Qt::blue, 1, QStringLiteral("50%"))});
        bars.setDark(true);
        bool found = false;
        for (int i = 0; i < bars.customPlot()->itemCount(); ++i) {
            if (auto* text = qobject_cast<QCPItemText*>(bars.customPlot()->item(i))) {
                QCOMPARE(text->color(), plotPalette(true).axisText);
                found = true;
            }
        }
        QVERIFY(found);
    }
};

QTEST_MAIN(TestPlotKit)
#include "tst_plot_kit.moc"
