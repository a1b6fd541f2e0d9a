// The status bar's time-base warning: a recording whose time axis comes from
// its declared sample rates shows a chip whose tooltip and accessible
// description give the reason; a recording on its own time stamps shows none.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/status_bar.h"

using namespace velmor;
using namespace velmor::ui;

namespace {

// Reads a whole file in binary into a string, the form NamedBytes passes to the parser.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// go-comtrade's test2: 950 samples at 1 kHz whose stamps jump back.
std::shared_ptr<comtrade::RecordingFileSet> brokenStamps() {
    // VELMOR_CORPUS_DIR is a string literal joined to the suffix at compile time.
    const std::filesystem::path dir = VELMOR_CORPUS_DIR "/yonwoo9__go-comtrade";
    // Supplies a .cfg/.dat pair, while feederSample supplies a single .cff. Both go through
    // parseRecordingFiles the same way.
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cfg = comtrade::NamedBytes{"test2.cfg", readBytes(dir / "test2.cfg")};
    files->dat = comtrade::NamedBytes{"test2.dat", readBytes(dir / "test2.dat")};
    return files;
}

std::shared_ptr<comtrade::RecordingFileSet> feederSample() {
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff",
                                      readBytes(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff")};
    return files;
}

QString accessible(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // Gives an empty string when the widget has no accessible interface.
    return iface ? iface->text(text) : QString();
}

}  // namespace

class TestStatusBarTimeBase : public QObject {
    Q_OBJECT

private slots:
    // Only the broken row reads its duration. 950 samples 1 ms apart span 949 intervals, hence
    // 949.0 ms taken from the sample rate rather than from the stamps that go back.
    void chipShowsTheReason_data() {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QString>("duration");
        QTest::newRow("stamps that go back") << true << QStringLiteral("Dur 949.0 ms");
        QTest::newRow("stamps that agree") << false << QString();
    }

    void chipShowsTheReason() {
        QFETCH(bool, broken);
        QFETCH(QString, duration);
        const auto files = broken ? brokenStamps() : feederSample();
        const comtrade::Recording recording = comtrade::parseRecordingFiles(*files);
        ViewerStatusBar bar;
        bar.resize(1280, 32);
        bar.show();
        StatusBarContent content;
        content.recording = &recording;
        content.fileName = broken ? "test2.cfg" : "sample-feeder-fault.cff";
        bar.setContent(content);

        // The chip exists for both rows. It is hidden, with empty item text, when the recording
        // keeps its own stamps.
        auto* chip = bar.findChild<QLabel*>(QStringLiteral("timeBase"));
        QVERIFY(chip);
        if (!broken) {
            QVERIFY(bar.itemText("timeBase").isEmpty());
            QVERIFY(chip->isHidden());
            return;
        }
        QCOMPARE(bar.itemText("duration"), duration);
        // The shown text carries a ⚠ prefix that the accessible name drops. The tooltip and the
        // accessible description both give the full reason, naming sample 401 and the two stamps.
        QCOMPARE(bar.itemText("timeBase"), QStringLiteral("⚠ Time from sample rates"));
        QVERIFY(chip->isVisible());
        const QString reason = QStringLiteral(
            "Time axis built from the declared sample rates: the time stamps go back at sample "
            "401 (17291 ms, then 17092 ms).");
        QCOMPARE(chip->toolTip(), reason);
        QCOMPARE(accessible(chip, QAccessible::Name), QStringLiteral("Time from sample rates"));
        QCOMPARE(accessible(chip, QAccessible::Description), reason);

        // Another recording on its own stamps clears the chip.
        const comtrade::Recording sound = comtrade::parseRecordingFiles(*feederSample());
        // fileName still says test2.cfg, so the clearing follows from the recording alone. The
        // same bar and chip are reused, not rebuilt.
        content.recording = &sound;
        bar.setContent(content);
        QVERIFY(bar.itemText("timeBase").isEmpty());
        QVERIFY(chip->toolTip().isEmpty());
    }

    // In the program: the page opened on the recording shows the chip.
    void pageShowsTheChip() {
        RecordingView::Services services;
        // The config loader answers at once with a default StoredViewState, so opening needs no
        // stored settings.
        services.loadConfig = [](const std::string&, auto done) { done(StoredViewState{}); };
        RecordingView view(services);
        view.resize(1280, 800);
        view.show();
        const auto files = brokenStamps();
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));
        bool finished = false;
        QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
        // open reports through the callback, and finished becomes true only when it succeeds.
        view.open(recording, files, QStringLiteral("test2.cfg"), [&](bool ok) { finished = ok; });
        QTRY_VERIFY(finished);
        // Fault analysis ends after the page opens and can take long. The status bar is read only
        // once faultAnalysisFinished has fired, within 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        QCOMPARE(view.statusBar()->itemText("duration"), QStringLiteral("Dur 949.0 ms"));
        QCOMPARE(view.statusBar()->itemText("timeBase"),
                 QStringLiteral("⚠ Time from sample rates"));
        // Under Xvfb, VELMOR_SCREENSHOT names a PNG of the page to write.
        const QString target = qEnvironmentVariable("VELMOR_SCREENSHOT");
        if (!target.isEmpty()) {
            QTest::qWait(1500);  // the chart is mounted a moment after the page
            QVERIFY(view.grab().save(target, "PNG"));
        }
    }
};

// A QApplication is made by hand because the widgets need one before qExec runs the slots.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestStatusBarTimeBase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_status_bar.moc"
