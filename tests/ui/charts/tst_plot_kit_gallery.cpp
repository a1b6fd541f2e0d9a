// A gallery of the plotting kit's charts with representative data: a
// harmonic spectrum, a trend with legend and instant line, power with a PF
// axis, an R–X plane, a time–current characteristic and a phasor diagram.
// The picture must be drawn (not blank) and its PNG capture twice the size.
// With VELMOR_SCREENSHOT set, the capture is written to that path (run under
// Xvfb to refresh docs/screenshots/plot-kit.png).

#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <set>

#include "core/viewer/plot_math.h"
#include "ui/charts/bar_chart.h"
#include "ui/charts/log_log_chart.h"
#include "ui/charts/plane_chart.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/polar_chart.h"
#include "ui/charts/xy_chart.h"

using namespace velmor;
using namespace velmor::ui::charts;

namespace {

// These colours are shared by the spectrum bars and the phasor arrows.
const QColor PHASE_A("#d32f2f"), PHASE_B("#fbc02d"), PHASE_C("#1976d2");

// Creates the box and label without a parent. Adding them to layouts reparents them, and the
// grid's addWidget finally parents the box to the gallery, which deletes it. A stretch of 1 gives
// the chart the room left under the bold title.
QWidget* titled(const QString& title, QWidget* chart) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* label = new QLabel(title);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    layout->addWidget(chart, 1);
    return box;
}

BarChart* spectrum() {
    auto* chart = new BarChart;
    chart->setAxisTitles(QStringLiteral("Harmonic Order"), QStringLiteral("% of Fundamental"));
    std::vector<Bar> bars;
    // There are 14 orders, 0 to 13. Order 0 is grey at 0.5 opacity and order 1 is fully opaque.
    // The other orders alternate: odd orders at 0.85 and even at 0.65, so order 4 gets 0.65 and
    // order 5 gets 0.85. Orders 3 (6.5 %) and 11 (2.2 %) are drawn red.
    const double pct[] = {1.2, 100, 0.8, 6.5, 0.4, 4.8, 0.3, 3.1, 0.2, 0.9, 0.1, 2.2, 0.1, 1.6};
    std::vector<double> ticks;
    for (int order = 0; order < 14; ++order) {
        const bool failing = order == 3 || order == 11;
        const QColor color = order == 0 ? QColor("#d1d5db") : failing ? QColor("#dc2626") : PHASE_A;
        const double opacity = order == 0 ? 0.5 : order == 1 ? 1 : order % 2 ? 0.85 : 0.65;
        bars.emplace_back(order, pct[order], color, opacity,
                          order == 1 ? QStringLiteral("100%")
                                     : QString::number(pct[order], 'f', 1) + QLatin1Char('%'));
        ticks.push_back(order);
    }
    chart->setBars(bars, 0.75);
    chart->setXTicks(ticks);
    // 1.18 × 105 = 123.9 leaves headroom above the 100 % bar.
    chart->setYRange(std::pair{0.0, 1.18 * 105});
    chart->setLimitLines({LimitLine(4.0, 1.5, 13.5)});
    return chart;
}

XYChart* trend() {
    auto* chart = new XYChart;
    chart->setXAxis({QStringLiteral("Time (s)")});
    chart->setYAxis({QStringLiteral("H\u2099 / H\u2081 (%)"), std::nullopt, true});
    std::vector<XYSeries> series;
    const struct {
        const char* name;
        const char* color;
        LineDash dash;
        double level;
    } lines[] = {{"THD", "#64748b", LineDash::Solid, 9},
                 {"H2/H1", "#dc2626", LineDash::Solid, 2},
                 {"H3/H1", "#ea580c", LineDash::Solid, 6},
                 {"H4/H1", "#d97706", LineDash::Dash, 1},
                 {"H5/H1", "#ca8a04", LineDash::Solid, 4.5}};
    for (const auto& l : lines) {
        XYSeries s;
        s.name = l.name;
        s.line = {QColor(l.color), std::string(l.name) == "THD" ? 2.0 : 1.5, l.dash};
        // There are 101 samples from 0 to 1 s. Each line is its level times (1 + 0.6 × a Gaussian
        // bump centred at 0.4 s with width 0.12), so it peaks at 1.6 × level at t = 0.4. For THD
        // that is 9 × 1.6 = 14.4. The dashed vertical line at 0.4 marks that peak.
        for (int i = 0; i <= 100; ++i) {
            const double t = i * 0.01;
            s.x.push_back(t);
            s.y.push_back(l.level * (1 + 0.6 * std::exp(-std::pow((t - 0.4) / 0.12, 2))));
        }
        series.push_back(std::move(s));
    }
    chart->setSeries(std::move(series));
    // Index 3 is H4/H1 in the lines table order.
    chart->clickLegendEntry(3);  // H4/H1 hidden, as after a click
    chart->setVerticalLines({{0.4, {QColor("#0f172a"), 1.2, LineDash::Dash}}});
    return chart;
}

XYChart* power() {
    auto* chart = new XYChart;
    chart->setXAxis({QStringLiteral("time (ms)")});
    // The fourth field formats left tick labels in millions: 22e6 becomes "22 M". The false third
    // field leaves the range free to not start at zero.
    chart->setYAxis({QStringLiteral("Power (W / VAr / VA)"), std::nullopt, false,
                     [](double v) { return QString::number(v / 1e6) + QStringLiteral(" M"); }});
    chart->setRightAxis(AxisSetup{QStringLiteral("PF"), std::pair{0.0, 1.05}});
    chart->setLegendAlignment(Qt::AlignRight);
    XYSeries p, q, pf;
    p.name = QStringLiteral("P 3\u03c6");
    p.line = {QColor("#3ecf8e"), 1.8};
    q.name = QStringLiteral("Q 3\u03c6");
    q.line = {QColor("#60a5fa"), 1.8};
    pf.name = QStringLiteral("PF 3\u03c6");
    pf.line = {QColor("#f5a524"), 1.4};
    pf.axis = YAxisSide::Right;
    // Time runs from −50 to 150 ms in 1 ms steps. Inside 0 ≤ t < 80, P drops to 9e6, Q rises to
    // 38e6 and PF falls to 0.23. PF is drawn against the 0 to 1.05 right axis.
    for (int i = 0; i <= 200; ++i) {
        const double t = i - 50.0;
        const bool fault = t >= 0 && t < 80;
        p.x.push_back(t);
        q.x.push_back(t);
        pf.x.push_back(t);
        p.y.push_back(fault ? 9e6 : 22e6);
        q.y.push_back(fault ? 38e6 : 12.7e6);
        pf.y.push_back(fault ? 0.23 : 0.866);
    }
    chart->setSeries({p, q, pf});
    chart->setVerticalLines({{-20, {QColor("#3b82f6"), 1.4}, QStringLiteral("A")},
                             {30, {QColor("#ef4444"), 1.4}, QStringLiteral("B")}});
    return chart;
}

PlaneChart* rx() {
    auto* chart = new PlaneChart;
    const double reaches[] = {8, 12, 20};
    const QColor fills[] = {QColor(34, 197, 94, 26), QColor(59, 130, 246, 20),
                            QColor(168, 85, 247, 18)};
    const QColor lines[] = {QColor(34, 197, 94, 153), QColor(59, 130, 246, 128),
                            QColor(168, 85, 247, 115)};
    std::vector<XYSeries> series;
    const double a = 80 * M_PI / 180;
    // Each zone circle has the reach as its diameter and a centre half a reach out along 80°, so
    // every circle passes through the origin. Looping from z = 2 down puts Z3 first and Z1 last in
    // the series list.
    for (int z = 2; z >= 0; --z) {
        series.push_back(PlaneChart::circle(
            QStringLiteral("Z%1").arg(z + 1), reaches[z] / 2 * std::cos(a),
            reaches[z] / 2 * std::sin(a), reaches[z] / 2, {lines[z], 1.5}, fills[z]));
    }
    series.push_back(PlaneChart::segment(QStringLiteral("Z\u2081 line"), 0, 0, 10 * std::cos(a),
                                         10 * std::sin(a),
                                         {QColor("#94a3b8"), 1.2, LineDash::Dash}));
    std::vector<double> r, x;
    // The locus has 61 points running from (24, 6) at k = 0 toward (2.4 + 2 sin 9, 5.2) at k = 1.
    // The sine term adds a wiggle in R, and 3k(1 − k) adds a bulge in X.
    for (int i = 0; i <= 60; ++i) {
        const double k = i / 60.0;
        r.push_back(24 * (1 - k) + 2.4 * k + 2 * std::sin(k * 9));
        x.push_back(6 * (1 - k) + 5.2 * k + 3 * k * (1 - k));
    }
    series.push_back(PlaneChart::locus(QStringLiteral("AG"), r, x, QColor("#f97316"), 4));
    series.push_back(
        PlaneChart::marker(QStringLiteral("AG @ cursor"), r.back(), x.back(), QColor("#ef4444")));
    chart->setSeries(std::move(series));
    // The view extent is 1.3 times the largest reach of 20.
    chart->setView(viewer::rxDefaultBox(1.3 * 20));
    return chart;
}

LogLogChart* tcc() {
    auto* chart = new LogLogChart;
    XYSeries si;
    si.name = QStringLiteral("S1 IEC Standard Inverse (Is=100A)");
    si.line = {QColor("#22c55e"), 2};
    // The standard inverse curve uses TMS 0.2 and a 100 A pickup. It rises in 3 % steps from 102 A
    // while the current stays at or below 1000 A.
    for (double m = 1.02; m * 100 <= 1000; m *= 1.03) {
        si.x.push_back(m * 100);
        si.y.push_back(0.2 * 0.14 / (std::pow(m, 0.02) - 1));
    }
    XYSeries dt;
    dt.name = QStringLiteral("S2 DT (0.05s)");
    dt.line = {QColor("#3b82f6"), 2};
    dt.x = {1000, 1000, 45000};
    // The definite-time curve drops vertically at 1000 A from the inverse curve's last time to
    // 0.05 s, then runs flat out to 45 kA.
    dt.y = {si.y.back(), 0.05, 0.05};
    XYSeries points;
    points.name = QStringLiteral("Operating points");
    points.drawLine = false;
    points.marker = MarkerShape::Circle;
    points.markerSize = 9;
    points.line = {QColor("#d32f2f"), 1};
    points.x = {450, 2400};
    // The first point is M = 4.5 (450 A) on the inverse curve; the second lies on the 0.05 s
    // definite-time stage. Both labels show the time to two decimals.
    points.y = {0.2 * 0.14 / (std::pow(4.5, 0.02) - 1), 0.05};
    points.pointLabels = {QString::number(points.y[0], 'f', 2) + "s", QStringLiteral("0.05s")};
    chart->setSeries({si, dt, points});
    const double pickups[] = {100, 1000};
    const auto [lo, hi] = viewer::overcurrentCurrentRange(pickups, points.x, false);
    chart->setXAxis({QStringLiteral("Current (A)"), std::pair{lo, hi}});
    chart->setYAxis({QStringLiteral("Operating time (s)")});
    return chart;
}

PolarChart* phasors() {
    auto* chart = new PolarChart;
    const auto scale = viewer::phasorScale(63500, 10000, viewer::RadialScale::Linear);
    chart->setRadius(scale.radius);
    chart->setRings({PolarRing(0.8 * scale.radius, QStringLiteral("61.0 kV / 12.0 kA"))});
    std::vector<PolarArrow> arrows;
    const struct {
        const char* name;
        QColor color;
        double mag, angle;
        bool current;
    } ph[] = {{"VA", PHASE_A, 40000, 0, false},   {"VB", PHASE_B, 63500, -120, false},
              {"VC", PHASE_C, 63500, 120, false}, {"IA", PHASE_A, 10000, -75, true},
              {"IB", PHASE_B, 900, -150, true},   {"IC", PHASE_C, 900, 90, true}};
    for (const auto& p : ph) {
        const double length = viewer::phasorLength(p.mag, p.current, scale);
        // Voltage labels are always shown. Current labels depend on showCurrentLabel, and an empty
        // label string is passed when it returns false. Currents are drawn dotted at width 4,
        // voltages solid at width 5.
        const bool label = !p.current || viewer::showCurrentLabel(p.mag, 63500, scale);
        arrows.emplace_back(
            p.name, label ? QString(p.name) : QString(), length, p.angle,
            LineStyle(p.color, p.current ? 4 : 5, p.current ? LineDash::Dot : LineDash::Solid),
            p.current ? 12 : 14);
    }
    chart->setArrows(arrows);
    chart->setCaption(QString::fromStdString(viewer::phasorScaleCaption(scale, true, true)));
    return chart;
}

}  // namespace

class TestPlotKitGallery : public QObject {
    Q_OBJECT

private slots:
    void rendersTheGallery() {
        QWidget gallery;
        gallery.setWindowTitle(QStringLiteral("Plotting kit"));
        // A white window palette with auto-fill makes the gallery background, and so the capture's
        // background, white.
        QPalette white = gallery.palette();
        white.setColor(QPalette::Window, Qt::white);
        gallery.setPalette(white);
        gallery.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&gallery);
        grid->addWidget(titled(QStringLiteral("Spectrum (bars, limit line)"), spectrum()), 0, 0);
        grid->addWidget(titled(QStringLiteral("Trend (legend, instant line)"), trend()), 0, 1);
        grid->addWidget(titled(QStringLiteral("Power (dual y axes, cursors)"), power()), 0, 2);
        grid->addWidget(titled(QStringLiteral("R\u2013X plane (equal aspect)"), rx()), 1, 0);
        grid->addWidget(titled(QStringLiteral("Time\u2013current (log\u2013log)"), tcc()), 1, 1);
        grid->addWidget(titled(QStringLiteral("Phasor diagram (polar)"), phasors()), 1, 2);
        for (int c = 0; c < 3; ++c)
            grid->setColumnStretch(c, 1);
        gallery.resize(1260, 740);
        gallery.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gallery));
        // The 200 ms wait gives the six charts time to lay out and draw before capture.
        QTest::qWait(200);

        const QImage image = captureImage(&gallery);
        QCOMPARE(image.size(), gallery.size() * 2);
        // Every 9th pixel in each direction is sampled. More than 30 distinct colours means the
        // charts were actually drawn.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 9)
            for (int x = 0; x < image.width(); x += 9)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 30, "the gallery rendered nearly blank");

        // Without the variable, the PNG goes to a temporary directory that is removed when the
        // test ends; the save is still verified.
        QString target = qEnvironmentVariable("VELMOR_SCREENSHOT");
        QTemporaryDir temp;
        if (target.isEmpty())
            target = temp.filePath(QStringLiteral("plot-kit.png"));
        QVERIFY(image.save(target, "PNG"));
    }
};

QTEST_MAIN(TestPlotKitGallery)
#include "tst_plot_kit_gallery.moc"
