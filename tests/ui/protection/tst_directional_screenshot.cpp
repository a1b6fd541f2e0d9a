// Renders the "Directional" tab on the distance-fault sample with the
// cursor inside the fault: the picture must be drawn (not blank). With
// VELMOR_SCREENSHOT_DIR set, directional.png is written there (run under
// Xvfb to refresh docs/screenshots/).

#include "core/comtrade/file_set.h"

#include <QTest>
#include <fstream>
#include <sstream>

#include "analysis/analysis_test_support.h"
#include "screenshot_support.h"
#include "ui/protection/directional_view.h"
#include "ui/viewer/fault_analysis_runner.h"

using namespace velmor;

class TestDirectionalScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersOnTheDistanceSample() {
        // Reads the whole sample in binary mode so the bytes reach the parser untranslated.
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-distance-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        // Only the single-file form is filled in; the parser takes the set as a whole.
        files.cff = comtrade::NamedBytes{"sample-distance-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files));
        analysis_test::Page page(recording);
        ui::FaultAnalysisInput input;
        input.recording = recording;
        input.factors = page.factors;
        // The analysis returns its result directly, and the cursor and context below both depend
        // on it.
        const auto result = ui::FaultAnalysisRunner::run(input);
        // The cursor sits 30 ms past inception, inside the fault: an inception at 100 ms puts it
        // at 130 ms.
        page.state.cursorTime = result.timing.inceptionMs + 30;
        page.state.directionalSettings.mode = "earth";
        ui::TabContext context = page.context();
        // The tab takes the fault classification and window from the analysis result, not from the
        // page.
        context.classification = result.timeline;
        context.faultWindow = result.timing;

        ui::DirectionalView view{ui::TabServices{}};
        view.resize(1100, 1300);
        view.show();
        view.update(context, viewer::EVERYTHING_CHANGE);
        // The tab analyses in the background, so this polls for up to 20 s until a result is
        // present and no run is pending.
        QTRY_VERIFY_WITH_TIMEOUT(view.analysis() && !view.analysing(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Gives pending paints 200 ms before the picture is checked.
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(view, QStringLiteral("directional.png"));
    }
};

QTEST_MAIN(TestDirectionalScreenshot)
#include "tst_directional_screenshot.moc"
