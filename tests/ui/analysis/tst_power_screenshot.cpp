// The "Power" tab reached as a person reaches it: the feeder-fault sample
// opened in the viewer page with the analysis tabs, the Power tab chosen,
// PF switched on, cursor A placed before the fault and B inside it with
// mouse clicks on the chart. The footer then carries the delta, the page's
// view state holds the cursors and the configuration, and the page must be
// drawn (not blank). With VELMOR_SCREENSHOT_DIR set, power.png is written
// there (run under Xvfb to refresh docs/screenshots/).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <set>
#include <sstream>

#include "analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "screenshot_support.h"
#include "ui/analysis/analysis_tabs.h"
#include "ui/analysis/power_view.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;

namespace {

// A left click on the chart at time `x` of its axis, as the mouse gives it.
void clickChartAt(ui::charts::XYChart* chart, double x) {
    const QPoint pos = chart->pixelFor(x, 0).toPoint() - QPoint(0, 20);
    QWidget* target = chart->childAt(pos);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(chart, pos));
}

}  // namespace

class TestPowerScreenshot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    void powerTabOnTheFeederSample() {
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        QVERIFY(in);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));

        ui::RecordingView::Services services;
        services.tabs = ui::analysisTabDefinitions();
        ui::RecordingView view(services);
        view.setWindowTitle(QStringLiteral("sample-feeder-fault - Velmor"));
        view.resize(1440, 960);
        view.show();
        QSignalSpy analysed(&view, &ui::RecordingView::faultAnalysisFinished);
        bool shown = false;
        view.open(recording, files, QStringLiteral("sample-feeder-fault.cff"),
                  [&](bool ok) { shown = ok; });
        QTRY_VERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        QVERIFY(view.offeredTabs().contains(QStringLiteral("power")));

        view.selectTab(QStringLiteral("power"));
        auto* power = qobject_cast<ui::PowerAnalysisPanel*>(view.tab(QStringLiteral("power")));
        QVERIFY(power);
        QTRY_VERIFY_WITH_TIMEOUT(!power->curvesComputing(), 10000);
        QCOMPARE(analysis_test::accessibleText(power->badge()), QStringLiteral("L-N"));
        QCOMPARE(power->table()->rowCount(), 4);

        power->metricButton(viewer::PowerMetric::PF)->click();
        QVERIFY(view.state().powerConfig && view.state().powerConfig->visibleMetrics.PF);
        QCOMPARE(power->chart()->series().size(), size_t(3));

        const double inception = view.effectiveFaultWindow().inceptionMs;
        QVERIFY(inception >= 0);
        QTest::qWait(100);  // laid out and drawn
        // Arm A and click the chart before the fault; arm B (A is disarmed)
        // and click inside it. A press on a placed cursor removes it.
        const auto press = [&](viewer::CursorSlot slot) {
            QTest::mouseClick(power->cursorButton(slot), Qt::LeftButton);
        };
        press(viewer::CursorSlot::A);
        clickChartAt(power->chart(), inception - 30);
        QVERIFY(view.state().cursorA && std::abs(*view.state().cursorA - (inception - 30)) < 5);
        press(viewer::CursorSlot::B);
        clickChartAt(power->chart(), inception + 40);
        QVERIFY(view.state().cursorB && std::abs(*view.state().cursorB - (inception + 40)) < 5);
        QCOMPARE(analysis_test::accessibleText(power->deltaLabel()), QStringLiteral("Δ (B−A)"));
        QVERIFY(power->cursorButton(viewer::CursorSlot::A)->text().endsWith(QStringLiteral(" ms")));
        press(viewer::CursorSlot::A);
        QVERIFY(!view.state().cursorA);
        QCOMPARE(analysis_test::accessibleText(power->deltaLabel()), QString());
        press(viewer::CursorSlot::A);
        clickChartAt(power->chart(), inception - 30);
        QVERIFY(view.state().cursorA);
        QTest::qWait(400);

        ui_test::checkAndSaveScreenshot(view, QStringLiteral("power.png"),
                                        "the page rendered nearly blank");
    }
};

QTEST_MAIN(TestPowerScreenshot)
#include "tst_power_screenshot.moc"
