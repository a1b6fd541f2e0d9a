// Renders the "Phasors" and "Harmonics" tabs on the feeder-fault sample
// with the main cursor inside the fault: each picture must be drawn (not
// blank). With VELMOR_SCREENSHOT_DIR set, phasors.png and harmonics.png are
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
#include "screenshot_support.h"
#include "ui/analysis/harmonics_view.h"
#include "ui/analysis/phasor_view.h"

using namespace velmor;

namespace {

std::shared_ptr<const comtrade::Recording> feederSample() {
    std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    comtrade::RecordingFileSet files;
    files.cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
    return std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files));
}

}  // namespace

class TestAnalysisScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersBothTabsOnTheFeederSample() {
        const auto recording = feederSample();
        QVERIFY(!recording->analogChannels.empty());
        analysis_test::Page page(recording);
        const auto timing = protection::detectFaultTiming(
            recording->samples.analog, recording->analogChannels, recording->samples.timestamps,
            viewer::viewerNominalFrequency(*recording));
        // Two cycles into the fault, where the currents have grown.
        page.state.cursorTime = timing.inceptionMs >= 0 ? timing.inceptionMs + 40
                                                        : viewer::timeBounds(*recording).second / 2;

        ui::PhasorView phasors{ui::TabServices{}};
        phasors.resize(1280, 760);
        phasors.show();
        phasors.update(page.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(QTest::qWaitForWindowExposed(&phasors));
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(phasors, QStringLiteral("phasors.png"));

        ui::HarmonicsView harmonics{ui::TabServices{}};
        harmonics.resize(1280, 900);
        harmonics.show();
        harmonics.update(page.context(), viewer::EVERYTHING_CHANGE);
        QVERIFY(QTest::qWaitForWindowExposed(&harmonics));
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(harmonics, QStringLiteral("harmonics.png"));
    }
};

QTEST_MAIN(TestAnalysisScreenshot)
#include "tst_analysis_screenshot.moc"
