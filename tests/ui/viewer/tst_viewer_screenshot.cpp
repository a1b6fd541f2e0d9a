// Renders the viewer page on the feeder-fault sample into a PNG: the picture
// must be drawn (not blank) once the recording and its fault analysis are
// shown. With VELMOR_SCREENSHOT set, the PNG is written to that path (run
// under Xvfb to refresh docs/screenshots/viewer.png).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <set>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "ui/charts/waveform_chart.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;

class TestViewerScreenshot : public QObject {
    Q_OBJECT

private slots:
    void rendersTheFeederSample() {
        const QString path = QStringLiteral(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff");
        std::ifstream in(path.toStdString(), std::ios::binary);
        QVERIFY(in);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));

        ui::RecordingView view;
        view.setWindowTitle(QStringLiteral("sample-feeder-fault - Velmor"));
        view.resize(1440, 860);
        view.show();
        QSignalSpy analysed(&view, &ui::RecordingView::faultAnalysisFinished);
        bool shown = false;
        view.open(recording, files, QStringLiteral("sample-feeder-fault.cff"),
                  [&](bool ok) { shown = ok; });
        QTRY_VERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        if (auto* chart = view.chart())
            QTRY_VERIFY_WITH_TIMEOUT(chart->isReady(), 10000);
        QTest::qWait(600);  // chart fade-in and pending repaints

        const QImage image = view.grab().toImage();
        QVERIFY(!image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 20, "the page rendered nearly blank");

        QString target = qEnvironmentVariable("VELMOR_SCREENSHOT");
        QTemporaryDir temp;
        if (target.isEmpty())
            target = temp.filePath(QStringLiteral("viewer.png"));
        QVERIFY(image.save(target, "PNG"));
    }
};

QTEST_MAIN(TestViewerScreenshot)
#include "tst_viewer_screenshot.moc"
