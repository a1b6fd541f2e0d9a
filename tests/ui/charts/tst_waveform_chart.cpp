// The waveform chart driven the way the viewer page drives it: inputs in,
// changes out through signals.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>
#include <cmath>

#include "core/comtrade/file_set.h"
#include "ui/charts/time_range_navigator.h"
#include "ui/charts/waveform_chart.h"
#include "ui/charts/y_scale_control.h"

using namespace velmor;
using velmor::ui::charts::WaveformChart;

namespace {

using Range = std::optional<std::pair<double, double>>;

// Three phase currents and a neutral voltage at 10 kHz over `ms`
// milliseconds; one digital channel that rises at 20 ms, one that never
// changes.
std::shared_ptr<const comtrade::Recording> makeRecording(double ms = 100, double rate = 10000) {
    auto r = std::make_shared<comtrade::Recording>();
    r->metadata.nominalFrequency = 50;
    r->metadata.effectiveSampleRate = rate;
    for (const char* name : {"IA", "IB", "IC"}) {
        comtrade::AnalogChannel c;
        c.name = name;
        c.unit = "A";
        c.phase = std::string(1, name[1]);
        r->analogChannels.push_back(c);
    }
    comtrade::AnalogChannel vn;
    vn.name = "VN";
    vn.unit = "V";
    r->analogChannels.push_back(vn);
    r->digitalChannels = {{std::nullopt, "Trip", "", "", 0}, {std::nullopt, "Steady", "", "", 0}};
    const size_t n = static_cast<size_t>(ms * rate / 1000) + 1;
    r->samples.timestamps.resize(n);
    r->samples.analog.assign(4, std::vector<double>(n));
    r->samples.digital.assign(2, std::vector<uint8_t>(n, 0));
    for (size_t i = 0; i < n; ++i) {
        const double t = i * 1000.0 / rate;
        r->samples.timestamps[i] = t;
        for (int k = 0; k < 3; ++k)
            r->samples.analog[k][i] = 100 * std::sin(2 * M_PI * 50 * t / 1000 - k * 2.0944);
        r->samples.analog[3][i] = 5;
        r->samples.digital[0][i] = t >= 20 ? 1 : 0;
    }
    return r;
}

WaveformChart::Inputs inputsFor(std::shared_ptr<const comtrade::Recording> r) {
    WaveformChart::Inputs in;
    in.recording = r;
    for (int k = 0; k < static_cast<int>(r->analogChannels.size()); ++k)
        in.state.visibleAnalog.insert(k);
    for (int k = 0; k < static_cast<int>(r->digitalChannels.size()); ++k)
        in.state.visibleDigital.insert(k);
    in.annotationToolsActive = false;
    return in;
}

QWidget* overlayOf(WaveformChart& chart) {
    return chart.findChild<QWidget*>(QStringLiteral("chartOverlay"));
}

// A left-button drag on `widget` in `steps` moves.
void drag(QWidget* widget, QPoint from, QPoint to, int steps = 1) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int step = 1; step <= steps; ++step) {
        const QPoint p = from + (to - from) * step / steps;
        QMouseEvent move(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// Shows the chart and waits until it has appeared (its overlay then paints,
// and with it the hit areas of cursors and annotations).
bool showAndAppear(WaveformChart& chart) {
    chart.show();
    if (!QTest::qWaitForWindowExposed(&chart) ||
        !QTest::qWaitFor([&chart] { return chart.isShownAfterMount(); }))
        return false;
    chart.repaint();
    return true;
}

}  // namespace

class TestWaveformChart : public QObject {
    Q_OBJECT

private slots:
    void sampleRecordingDrawsItsTraces() {
        QFile file(QStringLiteral(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        auto recording = std::make_shared<const comtrade::Recording>(
            comtrade::parseCFFFile(std::string_view(bytes.constData(), bytes.size())));
        WaveformChart chart;
        chart.resize(1000, 800);
        auto in = inputsFor(recording);
        in.state.groupBy = "type";
        chart.setInputs(in);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        std::vector<std::string> labels;
        for (const auto& row : chart.rows())
            labels.push_back(row.label);
        QCOMPARE(labels, (std::vector<std::string>{"Voltages: UL1, UL2, UL3",
                                                   "Currents: IL1, IL2, IL3", "IN"}));
        QVERIFY(!chart.transitions().empty());
        auto redPixels = [&chart] {
            const QImage image = chart.grab().toImage();
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == QColor("#D32F2F"))
                        ++red;
            return red;
        };
        // Right after it is shown the chart is only its background...
        QVERIFY(!chart.isShownAfterMount());
        QCOMPARE(redPixels(), 0);
        // ...and a moment later the phase-A voltage trace is on screen in its
        // IEC colour.
        QTRY_VERIFY(chart.isShownAfterMount());
        const int red = redPixels();
        QVERIFY2(red > 200, qPrintable(QString::number(red)));
    }

    void rowsAndDecimation() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording(1000));  // 10,001 samples
        in.state.groupBy = "type";
        chart.setInputs(in);
        chart.show();
        QVERIFY(chart.isReady());
        QCOMPARE(chart.rows().size(), size_t(2));
        QCOMPARE(chart.rows()[0].label, std::string("Currents: IA, IB, IC"));
        QCOMPARE(chart.rows()[1].label, std::string("VN"));
        // Above 8000 points the plain renderer draws 4000 per trace.
        QCOMPARE(chart.drawnPointCount(0), 4000);
        // A zoomed window keeps every sample in it plus 5 % each side.
        in.state.xRange = std::pair{100.0, 110.0};
        chart.setInputs(in);
        QCOMPARE(chart.drawnPointCount(0), 111);
        QCOMPARE(chart.visibleSpan(), (std::pair{100.0, 110.0}));
        // Proportional range of the currents, shared per unit.
        const auto range = chart.rowRange(0);
        QVERIFY(std::abs(range.second - 120) < 1e-6);
    }

    void rowsOutOfViewAreDrawnWhenScrolledIn() {
        WaveformChart chart;
        chart.resize(800, 300);
        chart.setInputs(inputsFor(makeRecording()));
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QVERIFY(chart.drawnPointCount(0) > 0);
        QCOMPARE(chart.drawnPointCount(3), 0);
        auto* scroll = chart.findChild<QScrollArea*>();
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCOMPARE(chart.drawnPointCount(3), 1001);
    }

    void computedSignalsFollowTheirData() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto recording = makeRecording();
        auto in = inputsFor(recording);
        comtrade::ComputedSignal zero;
        zero.id = "cs_1";
        zero.name = "I0";
        zero.unit = "A";
        zero.color = "#123456";
        zero.data.assign(recording->samples.size(), 10.0);
        in.state.computedSignals = {zero};
        in.choices.yScaleMode = "fit";
        chart.setInputs(in);
        chart.show();
        QCOMPARE(chart.rows().back().keys(), std::vector<int>{4});
        QCOMPARE(chart.drawnPointCount(4), int(recording->samples.size()));
        QCOMPARE(chart.rowRange(4), (std::pair{9.9, 10.1}));
        // New samples of the same length are drawn, not the old decimation.
        in.state.computedSignals[0].data.assign(recording->samples.size(), -4.0);
        chart.setInputs(in);
        QCOMPARE(chart.rowRange(4), (std::pair{-4.1, -3.9}));
    }

    void clicksPlaceAndSnapCursors() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        chart.setInputs(in);
        chart.show();
        QCOMPARE(chart.transitions(), std::vector<double>{20});
        QSignalSpy cursor(&chart, &WaveformChart::cursorTimeChanged);
        // 4 px away from the transition snaps onto it.
        const double msPerPx =
            100.0 / (chart.pixelForDisplayedTime(100) - chart.pixelForDisplayedTime(0));
        chart.clickAtTime(20 + 4 * msPerPx);
        QCOMPARE(cursor.size(), 1);
        QCOMPARE(cursor[0][0].value<std::optional<double>>(), std::optional<double>(20));
        chart.clickAtTime(20 + 9 * msPerPx);
        QVERIFY(std::abs(*cursor[1][0].value<std::optional<double>>() - (20 + 9 * msPerPx)) < 1e-9);
        // Without the digital panel nothing snaps.
        in.choices.showDigitalPanel = false;
        chart.setInputs(in);
        chart.clickAtTime(20 + 4 * msPerPx);
        QVERIFY(*cursor[2][0].value<std::optional<double>>() != 20);

        // Dual mode alternates A and B, starting with A.
        in.state.dualCursorMode = true;
        chart.setInputs(in);
        QSignalSpy a(&chart, &WaveformChart::cursorAChanged),
            b(&chart, &WaveformChart::cursorBChanged);
        chart.clickAtTime(30);
        chart.clickAtTime(40);
        chart.clickAtTime(50);
        QCOMPARE(a.size(), 2);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0][0].value<std::optional<double>>(), std::optional<double>(40));

        // With an annotation tool the click goes to the page instead.
        in.annotationToolsActive = true;
        in.activeAnnotationTool = "event-marker";
        chart.setInputs(in);
        QSignalSpy tool(&chart, &WaveformChart::annotationClick);
        chart.clickAtTime(33, 0);
        QCOMPARE(tool.size(), 1);
        QCOMPARE(tool[0][0].value<ui::charts::ChartClick>().channelIndex, 0);
        QCOMPARE(a.size(), 2);
    }

    void dragsZoomAndReset() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        in.state.xRange = std::pair{10.0, 90.0};
        chart.setInputs(in);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QWidget* overlay = overlayOf(chart);
        QVERIFY(overlay);
        QSignalSpy range(&chart, &WaveformChart::xRangeChanged);
        const auto x = [&](double t) {
            return static_cast<int>(std::round(chart.pixelForDisplayedTime(t)));
        };
        const int y = 40;  // inside the first row
        drag(overlay, {x(30), y}, {x(50), y});
        QCOMPARE(range.size(), 1);
        const auto zoomed = range[0][0].value<Range>();
        QVERIFY(zoomed && std::abs(zoomed->first - 30) < 0.2 &&
                std::abs(zoomed->second - 50) < 0.2);

        // Narrower than 0.1 ms: back to the full view.
        in.state.xRange = std::pair{30.0, 30.5};
        chart.setInputs(in);
        drag(overlay, {x(30.1), y}, {x(30.1) + 6, y});  // 6 px is 0.08 ms here
        QCOMPARE(range.size(), 2);
        QVERIFY(!range[1][0].value<Range>());

        // A double-click resets the zoom and leaves the cursor where it was
        // before its first click; an 8 px drag zooms and places no cursor.
        in.state.xRange = std::pair{10.0, 90.0};
        in.state.cursorTime = 25.0;
        chart.setInputs(in);
        QSignalSpy cursor(&chart, &WaveformChart::cursorTimeChanged);
        drag(overlay, {x(60), y}, {x(60) + 8, y});
        QCOMPARE(cursor.size(), 0);
        range.clear();
        QTest::mouseClick(overlay, Qt::LeftButton, {}, {x(70), y});
        QTest::mouseDClick(overlay, Qt::LeftButton, {}, {x(70), y});
        QVERIFY(!range.isEmpty());
        QVERIFY(!range.last()[0].value<Range>());
        QVERIFY(!cursor.isEmpty());
        QCOMPARE(cursor.last()[0].value<std::optional<double>>(), std::optional<double>(25.0));
        // A zoom under a resting pointer hides the hover box until it moves.
        {
            const QPoint p(x(40), y);
            QMouseEvent move(QEvent::MouseMove, p, overlay->mapToGlobal(p), Qt::NoButton,
                             Qt::NoButton, {});
            QApplication::sendEvent(overlay, &move);
        }
        QVERIFY(chart.isHoverShown());
        in.state.xRange = std::pair{20.0, 60.0};
        chart.setInputs(in);
        QVERIFY(!chart.isHoverShown());

        in.state.cursorTime.reset();
        in.state.xRange = std::pair{30.0, 30.5};
        chart.setInputs(in);
        range.clear();

        // The zoom-reset counter clears a held range.
        in.zoomResetCounter++;
        chart.setInputs(in);
        QCOMPARE(range.size(), 1);
        QVERIFY(!range[0][0].value<Range>());

        // Pan mode moves the window, clamped to the recording.
        in.choices.dragMode = "pan";
        in.state.xRange = std::pair{10.0, 30.0};
        chart.setInputs(in);
        drag(overlay, {x(20), y}, {x(20) + 2000, y});
        const auto panned = range.back()[0].value<Range>();
        QVERIFY(panned && std::abs(panned->first) < 1e-9 && std::abs(panned->second - 20) < 1e-9);
    }

    void dividerAndVerticalZoomDrags() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        chart.setInputs(in);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QWidget* overlay = overlayOf(chart);
        // Rows of 91 px from y = 8 with 34 px gaps: the first divider is at 116.
        QSignalSpy heights(&chart, &WaveformChart::channelHeightsChanged);
        drag(overlay, {300, 116}, {300, 116 + 91}, 4);
        QVERIFY(!heights.isEmpty());
        QCOMPARE(heights.last()[0].value<ui::charts::HeightMap>(),
                 (ui::charts::HeightMap{{0, 1.8}, {1, 0.3}}));

        // A vertical drag over a row sets that channel's range.
        QSignalSpy overrides(&chart, &WaveformChart::channelYOverrideChanged);
        const auto [lo, hi] = chart.rowRange(0);
        drag(overlay, {300, 8 + 20}, {302, 8 + 71}, 4);
        QCOMPARE(overrides.size(), 1);
        QCOMPARE(overrides[0][0].toInt(), 0);
        const auto ov = overrides[0][1].value<ui::charts::OptionalYOverride>();
        QVERIFY(ov && ov->kind == "manual-range");
        const double perPx = (hi - lo) / 91;
        QVERIFY(std::abs(ov->max - (hi - 20 * perPx)) < 1e-6);
        QVERIFY(std::abs(ov->min - (hi - 71 * perPx)) < 1e-6);

        // In a grouped row the drag goes to the member drawn inside the box:
        // at 5 ms IA is at +100 and IB, IC at −50, so a box around −50 sets
        // IB's range and a box around +100 sets IA's.
        in.state.groupBy = "type";
        chart.setInputs(in);
        QCOMPARE(chart.rows().front().channels.size(), size_t(3));
        const auto [glo, ghi] = chart.rowRange(0);
        const double top = chart.rows()[0].top / 100 * overlay->height();
        const double h = chart.rows()[0].height / 100 * overlay->height();
        const auto yFor = [&](double v) {
            return static_cast<int>(std::round(top + (ghi - v) / (ghi - glo) * h));
        };
        const int x5 = static_cast<int>(std::round(chart.pixelForDisplayedTime(5)));
        drag(overlay, {x5, yFor(-30)}, {x5 + 2, yFor(-70)}, 4);
        QCOMPARE(overrides.size(), 2);
        QCOMPARE(overrides[1][0].toInt(), 1);
        drag(overlay, {x5, yFor(110)}, {x5 + 2, yFor(80)}, 4);
        QCOMPARE(overrides.size(), 3);
        QCOMPARE(overrides[2][0].toInt(), 0);
    }

    void analysisMarkersMoveOnlyAfterConfirmation() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        viewer::Annotation marker;
        marker.id = "m1";
        marker.type = "event-marker";
        marker.label = "Event";
        marker.color = "#ef4444";
        marker.source = "computed";
        marker.fields = {{"timeMs", 50.0}, {"text", "Inception"}};
        in.state.annotations = {marker};
        chart.setInputs(in);
        QVERIFY(showAndAppear(chart));
        QWidget* overlay = overlayOf(chart);
        int asked = 0;
        bool answer = false;
        chart.setMoveConfirmation([&] {
            ++asked;
            return answer;
        });
        QSignalSpy selected(&chart, &WaveformChart::annotationSelected);
        QSignalSpy updated(&chart, &WaveformChart::annotationUpdated);
        QSignalSpy ended(&chart, &WaveformChart::analysisMarkerDragEnded);
        const int x50 = static_cast<int>(std::round(chart.pixelForDisplayedTime(50)));
        const int x70 = static_cast<int>(std::round(chart.pixelForDisplayedTime(70)));
        auto moveMarker = [&] { drag(overlay, {x50, 60}, {x70, 60}); };
        moveMarker();
        QCOMPARE(asked, 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(updated.size(), 0);
        QCOMPARE(ended.size(), 0);
        answer = true;
        moveMarker();
        QCOMPARE(asked, 2);
        QCOMPARE(updated.size(), 1);
        const auto moved = updated[0][0].value<viewer::Annotation>();
        QVERIFY(std::abs(moved.fields["timeMs"].get<double>() - 70) < 0.2);
        QCOMPARE(ended.size(), 1);
        moveMarker();  // confirmed once: not asked again
        QCOMPARE(asked, 2);
    }

    void cursorRemoveButtonsNameTheirCursor() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        in.state.cursorTime = 50;
        chart.setInputs(in);
        QVERIFY(showAndAppear(chart));
        // The remove button sits in the tag to the right of the cursor line.
        auto tooltipRightOf = [&chart](double displayedMs) {
            const int x0 = static_cast<int>(chart.pixelForDisplayedTime(displayedMs));
            for (int x = x0; x < x0 + 200; ++x)
                if (const QString tip = chart.toolTipAt(QPoint(x, 7)); !tip.isEmpty())
                    return tip;
            return QString();
        };
        QTRY_COMPARE(tooltipRightOf(50), QStringLiteral("Remove cursor (Esc)"));
        QCOMPARE(chart.toolTipAt(QPoint(static_cast<int>(chart.pixelForDisplayedTime(10)), 300)),
                 QString());
        in.state.dualCursorMode = true;
        in.state.cursorA = 30;
        in.state.cursorB = 70;
        chart.setInputs(in);
        QTRY_COMPARE(tooltipRightOf(30), QStringLiteral("Remove cursor A"));
        QTRY_COMPARE(tooltipRightOf(70), QStringLiteral("Remove cursor B"));
    }

    void referenceAndHoverValues() {
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        in.state.timeReferenceMs = 20;
        chart.setInputs(in);
        chart.show();
        QCOMPARE(chart.visibleSpan(), (std::pair{-20.0, 80.0}));
        // Hover over the first row at displayed 5 ms: sample 25 ms of IA.
        const auto* overlay = overlayOf(chart);
        const double rowTop = chart.rows()[0].top / 100 * overlay->height();
        const QPoint at(static_cast<int>(std::round(chart.pixelForDisplayedTime(5))),
                        static_cast<int>(rowTop) + 20);
        const QString text = chart.hoverTextAt(at);
        // The box names the unit and what kind of value it shows.
        QVERIFY2(text.startsWith(QStringLiteral("5.0")) &&
                     text.section('\n', 0, 0).endsWith(QStringLiteral(" ms \u00b7 Instantaneous")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\nIA: 100.0 A")), qPrintable(text));
        in.choices.hoverValueMode = "rms";
        chart.setInputs(in);
        const QString rms = chart.hoverTextAt(at);
        // One cycle of a 100 A peak sine: about 70.7 A.
        QVERIFY2(rms.section('\n', 0, 0).endsWith(QStringLiteral(" ms \u00b7 RMS (one cycle)")),
                 qPrintable(rms));
        QVERIFY2(rms.contains(QStringLiteral("IA: 70.")) || rms.contains(QStringLiteral("IA: 71.")),
                 qPrintable(rms));
        QVERIFY2(rms.endsWith(QStringLiteral(" A")), qPrintable(rms));
    }

    void yAxesUseSiPrefixedUnitsAndFewSamplesAreMarked() {
        // A 100 kV-peak voltage and 1.2 kA-peak currents.
        auto r = std::const_pointer_cast<comtrade::Recording>(makeRecording());
        for (auto& v : r->samples.analog[3])
            v = 0;
        for (size_t i = 0; i < r->samples.timestamps.size(); ++i)
            r->samples.analog[3][i] =
                100000 * std::sin(2 * M_PI * 50 * r->samples.timestamps[i] / 1000);
        for (int k = 0; k < 3; ++k)
            for (auto& v : r->samples.analog[k])
                v *= 12;
        WaveformChart chart;
        chart.resize(1000, 900);
        auto in = inputsFor(r);
        in.state.visibleDigital.clear();
        chart.setInputs(in);
        QVERIFY(showAndAppear(chart));
        QCOMPARE(chart.rows().size(), size_t(4));
        QCOMPARE(chart.axisUnitText(0), QStringLiteral("kA"));
        QCOMPARE(chart.axisUnitText(3), QStringLiteral("kV"));
        auto* plot = chart.findChild<QCustomPlot*>();
        QVERIFY(plot);
        plot->replot();
        const QVector<QString> labels =
            plot->axisRect(3)->axis(QCPAxis::atLeft)->tickVectorLabels();
        QVERIFY(!labels.isEmpty());
        for (const auto& label : labels)
            QVERIFY2(label.size() <= 4 && !label.contains(QStringLiteral("000")),
                     qPrintable(label));
        QVERIFY2(labels.contains(QStringLiteral("100")) || labels.contains(QStringLiteral("50")),
                 qPrintable(QStringList(labels.begin(), labels.end()).join(',')));
        auto shape = [plot] { return plot->graph(0)->scatterStyle().shape(); };
        QCOMPARE(shape(), QCPScatterStyle::ssNone);
        // 2 ms at 10 kHz: 21 samples across the plot, each marked.
        in.state.xRange = std::pair{10.0, 12.0};
        chart.setInputs(in);
        QTRY_COMPARE(shape(), QCPScatterStyle::ssDisc);
    }

    void digitalBadgesReadTheCursorsShown() {
        // "Trip" rises at 20 ms.
        WaveformChart chart;
        chart.resize(1000, 700);
        auto in = inputsFor(makeRecording());
        chart.setInputs(in);
        QCOMPARE(chart.digitalBadgeTexts(0), QStringList());
        in.state.cursorTime = 30;
        chart.setInputs(in);
        QCOMPARE(chart.digitalBadgeTexts(0), QStringList{"1"});
        // A/B mode: the hidden main cursor no longer speaks; A and B do.
        in.state.dualCursorMode = true;
        in.state.cursorA = 10;
        in.state.cursorB = 40;
        chart.setInputs(in);
        QCOMPARE(chart.digitalBadgeTexts(0), (QStringList{"A: 0", "B: 1"}));
        QCOMPARE(chart.digitalBadgeTexts(1), (QStringList{"A: 0", "B: 0"}));
        in.state.cursorB.reset();
        chart.setInputs(in);
        QCOMPARE(chart.digitalBadgeTexts(0), QStringList{"A: 0"});
    }

    void groupedRowsReadTrueAgainstTheirOwnAxes() {
        // Currents of 1.2 kA peak grouped by type; IA carries a manual range
        // of ±100 A, far inside its data.
        auto r = std::const_pointer_cast<comtrade::Recording>(makeRecording());
        for (int k = 0; k < 3; ++k)
            for (auto& v : r->samples.analog[k])
                v *= 12;
        WaveformChart chart;
        chart.resize(1000, 800);
        auto in = inputsFor(r);
        in.state.visibleDigital.clear();
        in.state.groupBy = "type";
        in.state.channelYOverrides[0] = viewer::YOverride{"manual-range", 1, -100, 100};
        chart.setInputs(in);
        QVERIFY(showAndAppear(chart));
        QCOMPARE(chart.rows()[0].label, std::string("Currents: IA, IB, IC"));
        // IB and IC on the shared left axis in kA; IA on an axis of its own
        // that reads its ±100 A.
        QCOMPARE(chart.axisCaptions(0), (QStringList{"kA", "IA \u00b7 A"}));
        auto* plot = chart.findChild<QCustomPlot*>();
        QVERIFY(plot);
        QCPAxis* own = plot->axisRect(0)->axis(QCPAxis::atRight, 0);
        QVERIFY(own->visible());
        QCOMPARE(own->range().lower, -100.0);
        QCOMPARE(own->range().upper, 100.0);
        // IA is cut at the row's edge and marked, never squashed onto it: its
        // drawn points go far beyond the row's range.
        QVERIFY(chart.isClipped(0));
        QVERIFY(!chart.isClipped(1));
        const auto [lo, hi] = chart.rowRange(0);
        double drawnMax = -1e300;
        for (auto it = plot->graph(0)->data()->constBegin();
             it != plot->graph(0)->data()->constEnd(); ++it)
            drawnMax = std::max(drawnMax, it->value);
        QVERIFY2(drawnMax > 2 * hi, qPrintable(QString::number(drawnMax)));

        // A current and a voltage in one custom group: an axis each.
        in.state.channelYOverrides.clear();
        in.state.groupBy = "custom";
        in.state.customGroups = {{"Feeder", {0, 3}, std::nullopt}};
        chart.setInputs(in);
        QCOMPARE(chart.rows()[0].channels.size(), size_t(2));
        QCOMPARE(chart.axisCaptions(0), (QStringList{"kA", "V"}));
        QVERIFY(!chart.isClipped(0));
        QCOMPARE(plot->axisRect(0)->axis(QCPAxis::atRight, 0)->range().lower, 4.9);
    }

    void largeRecordingPreparesOnAWorker() {
        WaveformChart chart;
        chart.resize(800, 600);
        auto in = inputsFor(makeRecording(100000, 10000));  // 1,000,001 samples
        QSignalSpy ready(&chart, &WaveformChart::ready);
        chart.setInputs(in);
        QVERIFY(!chart.isReady());
        QVERIFY(ready.wait(20000));
        QVERIFY(chart.isReady());
        QCOMPARE(chart.drawnPointCount(0), 4000);
    }

    void resizesReplotAtOnceOnlyOnceTracesAreShown() {
        // Shown with traces: a resize (a window being dragged) replots at
        // once, so that no paint shows a buffer of the old size.
        WaveformChart chart;
        chart.resize(800, 600);
        chart.setInputs(inputsFor(makeRecording()));
        QVERIFY(showAndAppear(chart));
        QVERIFY(chart.isReady());
        auto* plot = chart.findChild<QCustomPlot*>();
        QVERIFY(plot);
        QSignalSpy replots(plot, &QCustomPlot::afterReplot);
        chart.resize(900, 600);
        QVERIFY(replots.count() >= 1);

        // Waiting for a large recording's traces: the steps of a layout share
        // one replot, made in a later turn.
        chart.setInputs(inputsFor(makeRecording(100000, 10000)));
        QVERIFY(!chart.isReady());
        replots.clear();
        chart.resize(820, 600);
        chart.resize(840, 600);
        QCOMPARE(replots.count(), 0);
        QTRY_VERIFY(replots.count() >= 1);
    }

    void yScaleControlTexts() {
        ui::charts::YScaleControl control;
        QSignalSpy mode(&control, &ui::charts::YScaleControl::modeChanged);
        QCOMPARE(control.toggleButton()->toolTip(),
                 QStringLiteral("Y-scale: Proportional, click to use Fit all"));
        control.setMode(QStringLiteral("fit"));
        control.setOverrideCount(2);
        QCOMPARE(control.toggleButton()->toolTip(),
                 QStringLiteral("Y-scale: Fit all, click to use Proportional (2 overridden)"));
        control.toggleButton()->click();
        QCOMPARE(mode.takeFirst()[0].toString(), QStringLiteral("proportional"));
        control.setOverrideCount(0);
        for (auto* b : control.popover()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Clear all overrides"))
                QVERIFY(!b->isEnabled());
        QVERIFY(!control.popover()->findChildren<QLabel*>().isEmpty());
    }

    void navigatorDragsAndResets() {
        ui::charts::TimeRangeNavigator nav;
        nav.resize(nav.sizeHint());
        nav.setRanges(std::pair{0.0, 500.0}, {0.0, 2000.0});
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        QCOMPARE(nav.labelText(), QStringLiteral("500 ms"));
        QSignalSpy spy(&nav, &ui::charts::TimeRangeNavigator::xRangeChanged);
        const QRect track = nav.trackRect();
        const int barMid = track.left() + track.width() / 8;
        drag(&nav, QPoint(barMid, track.center().y()), QPoint(barMid + 1000, track.center().y()));
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last()[0].value<Range>(), Range(std::pair{1500.0, 2000.0}));
        QTest::mouseDClick(&nav, Qt::LeftButton, {}, track.center());
        QVERIFY(!spy.last()[0].value<Range>());
    }

    void navigatorBarPansAtDeepZoomAndNeverCollapses() {
        ui::charts::TimeRangeNavigator nav;
        nav.resize(nav.sizeHint());
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        QSignalSpy spy(&nav, &ui::charts::TimeRangeNavigator::xRangeChanged);
        const QRect track = nav.trackRect();
        const double msPerPx = 2000.0 / track.width();
        // 0.3 ms of 2 s: the bar is at its minimum width; a drag that starts
        // on it (even 3 px beside its centre) pans with the span kept.
        nav.setRanges(std::pair{1000.0, 1000.3}, {0.0, 2000.0});
        const int barX = track.left() + track.width() / 2;
        for (const int grabOffset : {0, -3, 3}) {
            spy.clear();
            drag(&nav, QPoint(barX + grabOffset, track.center().y()),
                 QPoint(barX + grabOffset - 10, track.center().y()), 3);
            QVERIFY(!spy.isEmpty());
            const auto range = spy.last()[0].value<Range>();
            QVERIFY(range);
            QCOMPARE_LE(std::abs(range->second - range->first - 0.3), 1e-9);
            QCOMPARE_LE(std::abs(range->first - (1000 - 10 * msPerPx)), 1e-6);
        }
        // A wide bar's right edge dragged far past its left edge leaves a bar
        // of two edge zones, not a 0.1 ms sliver.
        nav.setRanges(std::pair{500.0, 1500.0}, {0.0, 2000.0});
        spy.clear();
        const int right = track.left() + static_cast<int>(std::round(track.width() * 0.75));
        drag(&nav, QPoint(right, track.center().y()), QPoint(0, track.center().y()), 3);
        QVERIFY(!spy.isEmpty());
        const auto collapsed = spy.last()[0].value<Range>();
        QVERIFY(collapsed);
        QCOMPARE(collapsed->first, 500.0);
        QCOMPARE_GE(collapsed->second - collapsed->first, 19 * msPerPx);
    }
};

QTEST_MAIN(TestWaveformChart)
#include "tst_waveform_chart.moc"
