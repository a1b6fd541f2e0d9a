// The status bar's "Text encoding" chip: it shows how the names were read,
// a choice re-reads them at once and is remembered for the recording.

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/app/open_controller.h"
#include "ui/app/open_requests.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_library.h"
#include "ui/app/text_encoding_choices.h"
#include "ui/app/text_store.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/text_encoding_chip.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;
using namespace velmor::ui::test;

namespace {

// Station "ЗМН-1" and channel "Ток А" in windows-1251.
const std::string CFG_1251 =
    "\xC7\xCC\xCD-1,\xD0\xC7\xC0,1999\n1,1A,0D\n1,\xD2\xEE\xEA \xC0,A,,\xEA\xC0,1,0,0,-99999,99999,"
    "1,1,P\n50\n1\n1000,3\n01/01/2020,00:00:00.000000\n01/01/2020,00:00:00.000000\nASCII\n1\n";

// Builds a new file set on each call, so a second opening gets a separate shared_ptr holding the
// same bytes.
LoadedFileSet cyrillicSet() {
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cfg = comtrade::NamedBytes{"r.cfg", CFG_1251};
    files->dat = comtrade::NamedBytes{"r.dat", "1,0,5\n2,1000,6\n3,2000,7\n"};
    return LoadedFileSet{files, QStringLiteral("r"), std::nullopt};
}

// A library that stores nothing: imports report zero and recording an opened file answers with no
// note.
class QuietLibrary : public RecordingLibrary {
public:
    void importRecordings(const QList<LoadedFileSet>&, QObject* context, ImportDone done,
                          ImportProgress = {}) override {
        // Answers on the next turn of the event loop, never synchronously, and not at all if
        // `context` is destroyed first.
        QTimer::singleShot(0, context, [done] { done(LibraryImportAnswer{0, 0, {}}); });
    }
    void recordOpenedRecording(const LoadedFileSet&, QObject* context, RecordDone done) override {
        QTimer::singleShot(0, context, [done] { done(std::nullopt); });
    }
};

// `recent` and `page` are declared after the members they use, so those members are built first.
struct Harness {
    FakeBridge bridge;
    MemoryTextStore store;
    QuietLibrary library;
    OpenRequests requests;
    ToastService toasts;
    RecentFiles recent{store};
    // The memory text store is handed to the viewer as well, so chosen encodings are kept where
    // TextEncodingChoices below reads them.
    ViewerPage page{{requests, bridge, toasts, recent, library, [](const QString&) {}, nullptr,
                     nullptr, nullptr, &store}};

    bool open(const LoadedFileSet& set) {
        // The spy exists before the drop is opened, so the idle signal cannot be missed.
        QSignalSpy idle(&page.controller(), &OpenController::idle);
        page.controller().openDropped(set);
        // True only if opening went idle in time and a recording is now shown.
        return idle.wait(20000) && page.recording();
    }
    bool choose(const QString& encoding) {
        bool finished = false, shown = false;
        // The callback records both that the choice finished and whether the recording was shown
        // again.
        page.chooseTextEncoding(encoding, [&](bool ok) {
            finished = true;
            shown = ok;
        });
        return QTest::qWaitFor([&] { return finished; }, 20000) && shown;
    }
    QString station() const {
        return QString::fromStdString(page.recording()->metadata.stationName);
    }
    QString chipText() const {
        // The chip's accessible name, the text a screen reader reads.
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(page.textEncodingChip());
        return chip ? chip->text(QAccessible::Name) : QString();
    }
};

}  // namespace

class TestTextEncoding : public QObject {
    Q_OBJECT
private slots:
    void detectedChosenAndRemembered() {
        Harness h;
        QVERIFY(h.open(cyrillicSet()));
        QCOMPARE(h.station(), QStringLiteral("ЗМН-1"));
        // The chip names the detected code page.
        QCOMPARE(h.chipText(), QStringLiteral("Text: windows-1251"));
        QVERIFY(h.page.textEncodingChip()->toolTip().contains(QStringLiteral("Detected")));
        // Under Xvfb, VELMOR_SCREENSHOT names the picture of the page taken here.
        if (const QString shot = qEnvironmentVariable("VELMOR_SCREENSHOT"); !shot.isEmpty()) {
            h.page.resize(1280, 720);
            h.page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&h.page));
            QTest::qWait(300);
            QVERIFY(h.page.grab().save(shot));
        }
        const auto actions = h.page.textEncodingChip()->choices()->actions();
        // The first entry is Automatic, naming what detection chose, and it is checked while no
        // choice is made.
        QCOMPARE(actions.first()->text(), QStringLiteral("Automatic (windows-1251)"));
        QVERIFY(actions.first()->isChecked());

        // A code page from the chip's menu renames at once.
        QAction* western = nullptr;
        // Found by the encoding name held in the action's data, not by its label.
        for (QAction* action : actions)
            if (action->data().toString() == QStringLiteral("windows-1252"))
                western = action;
        QVERIFY(western);
        // The spy exists before the action is triggered.
        QSignalSpy changed(&h.page, &ViewerPage::recordingChanged);
        western->trigger();
        QVERIFY(changed.wait(20000));
        QCOMPARE(h.station(), QStringLiteral("ÇÌÍ-1"));
        QCOMPARE(h.page.recording()->analogChannels[0].name, std::string("Òîê À"));
        QCOMPARE(h.chipText(), QStringLiteral("Text: windows-1252"));
        // The tooltip now reports a chosen encoding instead of a detected one.
        QVERIFY(h.page.textEncodingChip()->toolTip().contains(QStringLiteral("Chosen")));
        QVERIFY(h.page.textEncodingChip()->isEnabled());

        // Kept under the recording's workspace id, and applied when it opens again.
        const auto id = h.page.recordingView().workspaceId();
        QVERIFY(id.has_value());
        // A second reader over the same memory store sees what the page wrote.
        TextEncodingChoices choices(h.store);
        QCOMPARE(choices.choiceFor(*id), std::optional<std::string>("windows-1252"));
        // A new file set with the same bytes opens with the remembered code page, not the detected
        // one.
        QVERIFY(h.open(cyrillicSet()));
        QCOMPARE(h.station(), QStringLiteral("ÇÌÍ-1"));

        // "Automatic" goes back to detection and forgets the choice.
        QVERIFY(h.choose(QString()));
        QCOMPARE(h.station(), QStringLiteral("ЗМН-1"));
        QCOMPARE(choices.choiceFor(*id), std::nullopt);
        QCOMPARE(h.chipText(), QStringLiteral("Text: windows-1251"));
    }
};

QTEST_MAIN(TestTextEncoding)
#include "tst_text_encoding.moc"
