// Renders the "User Report" tab on the feeder-fault sample with the
// fault-investigation template and the measurement table selected; the
// picture must be drawn (not blank). With VELMOR_SCREENSHOT_DIR set,
// report-editor.png is written there (run under Xvfb to refresh
// docs/screenshots/).

#include <QTest>
#include <fstream>
#include <sstream>

#include "analysis/analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "screenshot_support.h"
#include "ui/report/report_tab.h"

using namespace velmor;

class TestReportScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersTheEditorOnTheFeederSample() {
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        files.cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        analysis_test::Page page(
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files)));
        ui::report::ReportTab tab{ui::TabServices{}};
        page.listen(&tab);
        tab.resize(1440, 900);
        tab.show();
        tab.update(page.context(), viewer::EVERYTHING_CHANGE);
        tab.applyTemplate(QStringLiteral("fault-investigation"));
        const auto& blocks = tab.editorState().report.blocks;
        tab.selectBlock(blocks[3].id);
        tab.patchSelected({{"markdown",
                            "Single-phase fault on the **B phase** of feeder F07, "
                            "cleared by the feeder protection after 274 ms."}});
        tab.selectBlock(blocks[11].id);
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::qWait(200);
        ui_test::checkAndSaveScreenshot(tab, QStringLiteral("report-editor.png"));
    }
};

QTEST_MAIN(TestReportScreenshot)
#include "tst_report_screenshot.moc"
