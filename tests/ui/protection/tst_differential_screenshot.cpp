// Renders the "Differential Protection" tab on the transformer-fault sample
// with the transformer's data entered and the cursor inside the fault: the
// picture must be drawn (not blank). With VELMOR_SCREENSHOT_DIR set,
// differential.png is written there.

#include <QTest>
#include <fstream>
#include <sstream>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/viewer/differential_view.h"
#include "screenshot_support.h"
#include "ui/protection/differential_view.h"

using namespace velmor;

class TestDifferentialScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersOnTheTransformerSample() {
        // VELMOR_SAMPLES_DIR is joined to the file name as a string literal. The whole file is
        // read into memory and parsed as a single CFF file set.
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-transformer-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        files.cff = comtrade::NamedBytes{"sample-transformer-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files));
        analysis_test::Page page(recording);
        // T2: 40 MVA, 132/33 kV, Dyn11.
        auto& t = page.state.differentialSettings.transformerSettings;
        t.enabled = true;
        t.ratedMVA = 40;
        t.hvKV = 132;
        t.lvKV = 33;
        // withVectorGroup returns new settings that replace the whole differentialSettings. It is
        // applied after the ratings so they are in the settings it receives.
        page.state.differentialSettings =
            viewer::withVectorGroup(page.state.differentialSettings, "Dyn11");
        page.state.cursorTime = 160;
        ui::TabContext context = page.context();
        // Availability is filled in from the recording's analog channels; the base context alone
        // does not set it.
        context.availability = viewer::tabAvailability(recording->analogChannels);

        ui::DifferentialView view{ui::TabServices{}};
        view.resize(1400, 1000);
        view.show();
        view.update(context, viewer::EVERYTHING_CHANGE);
        // Waits up to 20 s until an analysis exists and computing has stopped. Its results must be
        // non-empty before the picture is checked.
        QTRY_VERIFY_WITH_TIMEOUT(view.analysis() && !view.computing(), 20000);
        QVERIFY(!view.analysis()->results.empty());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A short wait after exposure lets the chart paint before the screenshot is taken.
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(view, QStringLiteral("differential.png"));
    }
};

QTEST_MAIN(TestDifferentialScreenshot)
#include "tst_differential_screenshot.moc"
