// Renders the "Power" tab on the feeder-fault sample with cursor A before
// the fault and cursor B inside it: the picture must be drawn (not blank)
// and the curves present. With VELMOR_SCREENSHOT_DIR set, power.png is
// written there (run under Xvfb to refresh docs/screenshots/).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <set>
#include <sstream>

#include "analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/protection/fault_timing.h"
#include "ui/analysis/power_view.h"
#include "ui/charts/xy_chart.h"

using namespace velmor;

class TestPowerScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersThePowerTabOnTheFeederSample() {
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        files.cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        const auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files));
        analysis_test::Page page(recording);
        const auto timing = protection::detectFaultTiming(
            recording->samples.analog, recording->analogChannels, recording->samples.timestamps,
            viewer::viewerNominalFrequency(*recording));
        QVERIFY(timing.inceptionMs >= 0);
        page.state.cursorA = timing.inceptionMs - 20;
        page.state.cursorB = timing.inceptionMs + 40;
        page.state.cursorTime = *page.state.cursorB;
        analysis::PowerConfig config;
        config.visibleMetrics.PF = true;
        page.state.powerConfig = config;

        ui::PowerAnalysisPanel power{ui::TabServices{}};
        power.resize(1400, 900);
        QSignalSpy ready(&power, &ui::PowerAnalysisPanel::curvesReady);
        power.show();
        power.update(page.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(QTest::qWaitForWindowExposed(&power));
        QVERIFY(ready.count() > 0 || ready.wait(10000));
        QCOMPARE(power.chart()->series().size(), size_t(3));
        QTest::qWait(200);

        const QImage image = power.grab().toImage();
        QVERIFY(!image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 12, "the tab rendered nearly blank");
        QTemporaryDir temp;
        QString dir = qEnvironmentVariable("VELMOR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            dir = temp.path();
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("power.png")), "PNG"));
    }
};

QTEST_MAIN(TestPowerScreenshot)
#include "tst_power_screenshot.moc"
