// Captures into the report on the feeder-fault sample (it has digital
// channels): the waveform chart with the digital question answered each
// way, insertion after the block selected in the report tab, and a view
// with nothing to show.

#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "core/report/report.h"
#include "ui/report/report_capture.h"
#include "ui/report/report_print.h"
#include "ui/report/report_tab.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using velmor::ui::RecordingView;
namespace ur = velmor::ui::report;

namespace {

// Reads the blocks back from the report JSON stored in the view state, not from the report tab, so
// the check also works before any tab has been opened. An absent `userReport` gives an empty list.
std::vector<velmor::report::ReportBlock> storedBlocks(const RecordingView& view) {
    if (!view.state().userReport)
        return {};
    return velmor::report::reportFromJson(*view.state().userReport)->report.blocks;
}

}  // namespace

class TestReportCapture : public QObject {
    Q_OBJECT

private slots:
    void capturesIntoTheReport() {
        RecordingView::Services services;
        // Registers the report tab's definition, so that `selectTab("report")` can later create a
        // tab that `qobject_cast` accepts as a `ReportTab`.
        services.tabs = {ur::reportTabDefinition()};
        RecordingView view(services);
        view.resize(1400, 900);
        view.show();
        // The sample is read whole into memory. The same bytes are both parsed into the recording
        // and kept in the file set that `open` receives.
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));
        bool opened = false;
        // `open` reports its outcome through the callback. `QTRY_VERIFY` then spins the event loop
        // until the callback has reported success.
        view.open(recording, files, QStringLiteral("sample-feeder-fault.cff"),
                  [&](bool ok) { opened = ok; });
        QTRY_VERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QStringList errors;
        // Errors arrive as title and message and are stored as "title: message", the form the
        // nothing-captured comparison below expects.
        ur::ReportCapturer capturer(
            &view,
            [&](const QString& t, const QString& m) { errors << t + QStringLiteral(": ") + m; },
            {});
        // All three timings are zeroed so that each capture can finish within the test's short
        // waits.
        capturer.setTimings(0, 0, 0);
        // The digital question is answered from this optional. 0 gives a chart with no digital
        // channels, 1 (set further down) gives one with digital channels, and an empty optional
        // cancels the capture. `asked` counts how often the question was put.
        std::optional<int> answer = 0;
        int asked = 0;
        capturer.setDigitalQuestion([&](QWidget*) {
            ++asked;
            return answer;
        });
        QSignalSpy captured(&capturer, &ur::ReportCapturer::captured);

        // Analog only: the visible analog names, no digital names, an image.
        capturer.capture(QStringLiteral("waveforms"));
        QTRY_COMPARE(captured.count(), 1);
        // One capture of the waveform view puts the digital question exactly once.
        QCOMPARE(asked, 1);
        auto blocks = storedBlocks(view);
        QCOMPARE(blocks.size(), 1u);
        QCOMPARE(blocks[0].type, std::string("waveform-chart"));
        const auto& spec = blocks[0].fields["chartSpec"];
        // Every analog channel is visible by default, so the chart spec lists as many channels as
        // the recording has analog channels.
        QCOMPARE(spec["channels"].size(), recording->analogChannels.size());
        QVERIFY(spec["digitalChannels"].empty());
        const QImage image =
            ur::imageFromDataUrl(blocks[0].fields["imageDataUrl"].get<std::string>());
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 2 * 400);

        // Cancel: nothing changes and nothing is reported.
        answer.reset();
        // With `answer` reset, the question returns no value. The capture is abandoned: no block
        // is added and, unlike the empty-view case below, no error is reported.
        capturer.capture(QStringLiteral("waveforms"));
        // A cancel emits nothing a spy could wait for, so a fixed wait gives any stray work time
        // to run before the block count is checked.
        QTest::qWait(50);
        QCOMPARE(storedBlocks(view).size(), 1u);
        QVERIFY(errors.isEmpty());

        // A tab never opened has nothing to show.
        QSignalSpy nothing(&capturer, &ur::ReportCapturer::nothingCaptured);
        // The harmonics tab was never opened, so `nothingCaptured` has already fired when
        // `capture` returns. The count is therefore checked without waiting, and one error text
        // has been reported.
        capturer.capture(QStringLiteral("harmonics"));
        QCOMPARE(nothing.count(), 1);
        QCOMPARE(errors,
                 QStringList{QStringLiteral(
                     "Nothing was captured: That view has nothing to show for this recording.")});

        // With the report tab open, a capture goes after its selected block.
        view.selectTab(QStringLiteral("report"));
        auto* tab = qobject_cast<ur::ReportTab*>(view.tab(QStringLiteral("report")));
        QVERIFY(tab);
        tab->applyTemplate(QStringLiteral("quick-summary"));
        // quick-summary gives five blocks. Selecting the first one makes the capture land at index
        // 1, which gives six blocks.
        tab->selectBlock(tab->editorState().report.blocks[0].id);
        answer = 1;
        // Switching back to waveforms gives the capture something to draw. The report tab keeps
        // its selected block for the insertion point.
        view.selectTab(QStringLiteral("waveforms"));
        capturer.capture(QStringLiteral("waveforms"));
        QTRY_COMPARE(captured.count(), 2);
        blocks = storedBlocks(view);
        QCOMPARE(blocks.size(), 6u);
        QCOMPARE(blocks[1].type, std::string("waveform-chart"));
        QVERIFY(!blocks[1].fields["chartSpec"]["digitalChannels"].empty());
        // The capture entered the report tab's history, so one undo removes it and leaves the
        // template's five blocks.
        tab->undo();
        QCOMPARE(storedBlocks(view).size(), 5u);
    }
};

QTEST_MAIN(TestReportCapture)
#include "tst_report_capture.moc"
