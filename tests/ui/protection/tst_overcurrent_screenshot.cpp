// Renders the "Overcurrent Protection" tab on the feeder-fault sample, with
// an earth-fault stage and the relay's trip output as the trip source: the
// picture must be drawn (not blank). With VELMOR_SCREENSHOT_DIR set,
// overcurrent.png is written there (run under Xvfb to refresh
// docs/screenshots/).

#include <QTest>
#include <fstream>
#include <sstream>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "screenshot_support.h"
#include "ui/protection/overcurrent_view.h"
#include "ui/viewer/fault_analysis_runner.h"

using namespace velmor;

class TestOvercurrentScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersOnTheFeederSample() {
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        files.cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files));
        analysis_test::Page page(recording);
        ui::FaultAnalysisInput input;
        input.recording = recording;
        input.factors = page.factors;
        const auto result = ui::FaultAnalysisRunner::run(input);
        page.state.cursorTime.reset();
        auto& settings = page.state.overcurrentSettings;
        settings.efStages = {protection::NEW_EF_STAGE};
        for (size_t i = 0; i < recording->digitalChannels.size(); ++i)
            if (recording->digitalChannels[i].name.find("TRIP") != std::string::npos)
                settings.tripSource = {"digital", int(i)};
        ui::TabContext context = page.context();
        context.classification = result.timeline;
        context.faultWindow = result.timing;

        ui::OvercurrentView view{ui::TabServices{}};
        view.resize(1400, 1000);
        view.show();
        view.update(context, viewer::EVERYTHING_CHANGE);
        QTRY_VERIFY_WITH_TIMEOUT(view.hasCurrents() && !view.computing(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(view, QStringLiteral("overcurrent.png"));
    }
};

QTEST_MAIN(TestOvercurrentScreenshot)
#include "tst_overcurrent_screenshot.moc"
