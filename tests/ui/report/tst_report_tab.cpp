// The "User Report" tab: library insertion, templates, undo of removals and
// of edits, the inspector, image drops, the pane layout key, and a printed
// PDF read back as text.

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <map>

#include "analysis/analysis_test_support.h"
#include "core/analysis/phasor.h"
#include "core/report/report.h"
#include "ui/report/report_tab.h"

using namespace velmor;
using analysis_test::Page;
using nlohmann::json;
using ui::report::ReportTab;

namespace {

// A 2-second recording: VA (100 V peak), VB, IA (10 A peak).
std::shared_ptr<comtrade::Recording> twoSeconds() {
    // 4001 samples at 2000 per second span exactly 0 to 2000 ms. That is the `timeRangeMs` that
    // the waveform block's default chart spec must show in `libraryTemplateAndCards`.
    return analysis_test::makeRecording(
        {analysis_test::analog("VA", "V"), analysis_test::analog("VB", "V"),
         analysis_test::analog("IA", "A")},
        4001, 2000, [](size_t c, double t) {
            // Per channel index c, the peak and the phase in degrees: VB lags VA by 120° and IA
            // lags by 30°. The PDF test depends on VA at 0° and IA at −30°.
            const double peak[] = {100, 100, 10};
            const double phase[] = {0, -120, -30};
            return analysis_test::wave(t, peak[c], 1, phase[c]);
        });
}

// The service lambdas capture `this`. A copied or moved Harness would keep writing into the
// original, so each test builds one in place and never copies it.
struct Harness {
    Page page{twoSeconds()};
    std::map<std::string, std::string> stored;
    QStringList errors;
    QString savedName;
    QByteArray savedBytes;
    std::unique_ptr<ReportTab> tab;

    // `stored` is filled before the tab is built, so the tab can read the layout key during
    // construction, as `layoutKey` relies on.
    explicit Harness(std::map<std::string, std::string> values = {}) : stored(std::move(values)) {
        ui::TabServices services;
        services.readValue = [this](const std::string& key) -> std::optional<std::string> {
            const auto it = stored.find(key);
            return it == stored.end() ? std::nullopt : std::optional(it->second);
        };
        services.writeValue = [this](const std::string& key, const std::string& value) {
            stored[key] = value;
        };
        // Errors are kept as "title: message", so tests can search one string for both parts.
        services.errorToast = [this](const QString& title, const QString& message) {
            errors << title + QStringLiteral(": ") + message;
        };
        // The print result lands here. The third argument is ignored.
        services.saveBytes = [this](const QString& name, const QByteArray& bytes, const QString&) {
            savedName = name;
            savedBytes = bytes;
        };
        tab = std::make_unique<ReportTab>(services);
        page.listen(tab.get());
        tab->resize(1400, 900);
        tab->show();
        // The first update passes `EVERYTHING_CHANGE` so that the tab has seen the whole page
        // context before any test step runs.
        tab->update(page.context(), viewer::EVERYTHING_CHANGE);
    }

    // The page applies the tab's edits and tells it what changed.
    void sync() {
        // Tab edits reach the stored report only here. `applyEdits` applies them to the page and
        // returns what changed, and that change set is passed back to the tab. Tests call `sync`
        // after each edit before they read `storedBlocks`.
        const auto changes = page.applyEdits();
        tab->update(page.context(), changes);
    }

    // Reads the report the page has stored, unlike `types()`, which reads the tab's editor state.
    // Comparing the two shows whether an edit was persisted.
    std::vector<report::ReportBlock> storedBlocks() const {
        if (!page.state.userReport)
            return {};
        return report::reportFromJson(*page.state.userReport)->report.blocks;
    }

    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& b : tab->editorState().report.blocks)
            out.push_back(b.type);
        return out;
    }

    // What a screen reader reads for each card of the document.
    QStringList cardTexts() const {
        QStringList out;
        // Cards are found by the object name "reportBlock", in `findChildren` order, which the
        // tests take as document order.
        for (auto* card : tab->findChildren<QFrame*>(QStringLiteral("reportBlock")))
            out << analysis_test::accessibleText(card);
        return out;
    }

    QTreeWidgetItem* libraryItem(const QString& label) const {
        auto* tree = tab->findChild<QTreeWidget*>();
        // An exact, recursive match also finds labels nested under library categories. The first
        // match is returned, or null when there is none.
        const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
};

// Writes the PDF to a temporary file and runs pdftotext with "-layout" and "-" as the output, so
// the text comes back on stdout. pdftotext must be on the PATH.
QString pdfText(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    file.close();
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // After 30 s this returns a marker string instead, so every `contains` check then fails and
    // prints it.
    if (!process.waitForFinished(30000))
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class ReportTabTest : public QObject {
    Q_OBJECT

private slots:
    // Accessibility is switched on once for all tests, so that `accessibleText` can read card and
    // label names.
    void initTestCase() { analysis_test::activateAccessibility(); }

    // A click on a library item inserts after the selected block; the
    // document is the view state's and its cards read their numbers.
    void libraryTemplateAndCards() {
        Harness h;
        QVERIFY(h.cardTexts().isEmpty());
        auto* tree = h.tab->findChild<QTreeWidget*>();
        QTreeWidgetItem* heading = h.libraryItem(QStringLiteral("Heading"));
        QVERIFY(heading);
        // Emitting `itemClicked` directly acts like a click on the item without any mouse hit
        // testing.
        emit tree->itemClicked(heading, 0);
        h.sync();
        QCOMPARE(h.storedBlocks().size(), 1u);
        QCOMPARE(h.storedBlocks()[0].type, std::string("heading"));

        // Applying the template replaces the single heading, giving exactly the five template
        // blocks.
        h.tab->applyTemplate(QStringLiteral("quick-summary"));
        h.sync();
        QCOMPARE(h.types(), (std::vector<std::string>{"heading", "narrative", "waveform-chart",
                                                      "measurement-table", "event-timeline"}));
        const auto& waveform = h.tab->editorState().report.blocks[2];
        // The default chart spec covers the whole recording, 0 to 2000 ms.
        QVERIFY(waveform.fields["chartSpec"]["timeRangeMs"] == json::array({0.0, 2000.0}));
        QCOMPARE(h.storedBlocks().size(), 5u);

        // Insert after the selected waveform block: Image goes to index 3.
        h.tab->selectBlock(waveform.id);
        emit tree->itemClicked(h.libraryItem(QStringLiteral("Image")), 0);
        h.sync();
        QCOMPARE(h.types()[3], std::string("image"));
        // The inserted block becomes the selected one.
        QCOMPARE(h.tab->editorState().selectedId, h.tab->editorState().report.blocks[3].id);

        const QStringList cards = h.cardTexts();
        QCOMPARE(cards.size(), 6);
        QCOMPARE(cards[0], QStringLiteral("Heading: Event Summary"));
        // Figures are numbered in document order: the waveform is Figure 1 and the image inserted
        // after it is Figure 2. Tables keep their own counter. Default blocks list no channels,
        // hence "0 channels".
        QCOMPARE(cards[2], QStringLiteral("Waveform · Figure 1: 0 channels"));
        QCOMPARE(cards[3], QStringLiteral("Image · Figure 2: Image"));
        QCOMPARE(cards[4], QStringLiteral("Measurements · Table 1: 0 channels at 0 ms"));
    }

    // Removal offers "<label> removed" with an undo that puts the block
    // back; clearing offers "Report cleared"; Ctrl+Z/Ctrl+Y walk the history.
    void undoToastsAndHistory() {
        Harness h;
        h.tab->applyTemplate(QStringLiteral("quick-summary"));
        h.sync();
        // A copy of the blocks is taken before the removal. Equality after the undo shows the
        // block came back at the same index with the same id.
        const auto before = h.tab->editorState().report.blocks;
        // Index 3 is the measurement-table, whose label in the undo bar is "Measurements".
        h.tab->removeBlock(QString::fromStdString(before[3].id));
        h.sync();
        auto* bar = h.tab->findChild<QFrame*>(QStringLiteral("reportUndoBar"));
        auto* text = h.tab->findChild<QLabel*>(QStringLiteral("reportUndoText"));
        QVERIFY(bar->isVisible());
        QCOMPARE(analysis_test::accessibleText(text), QStringLiteral("Measurements removed"));
        QTest::mouseClick(h.tab->findChild<QPushButton*>(QStringLiteral("reportUndoRemoval")),
                          Qt::LeftButton);
        h.sync();
        QVERIFY(!bar->isVisible());
        QVERIFY(h.tab->editorState().report.blocks == before);
        QVERIFY(h.storedBlocks() == before);

        h.tab->clearReport();
        h.sync();
        QCOMPARE(analysis_test::accessibleText(text), QStringLiteral("Report cleared"));
        QVERIFY(h.storedBlocks().empty());
        // The keys are sent to the focus widget, so the window must be active and the tab focused
        // before Ctrl+Z (undo the clear) and Ctrl+Y (redo it).
        h.tab->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.tab.get()));
        h.tab->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        h.sync();
        QVERIFY(h.storedBlocks() == before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        h.sync();
        QVERIFY(h.storedBlocks().empty());
    }

    // Typing into the inspector patches the block; one undo takes back the
    // whole word, not one letter.
    void inspectorEditsCoalesce() {
        Harness h;
        h.tab->addLibraryItem(QStringLiteral("cover"));
        h.sync();
        // Several line edits can have the accessible name "Title", so the first visible one is
        // taken.
        auto* title = [&]() -> QLineEdit* {
            for (auto* edit : h.tab->findChildren<QLineEdit*>())
                if (edit->accessibleName() == QLatin1String("Title") && edit->isVisible())
                    return edit;
            return nullptr;
        }();
        QVERIFY(title);
        title->selectAll();
        // `selectAll` and then typing replaces the default "Report" one letter at a time. The
        // keystrokes merge into one history step, so a single undo restores "Report".
        QTest::keyClicks(title, QStringLiteral("Feeder 7"));
        h.sync();
        QVERIFY(h.storedBlocks()[0].fields["title"] == json("Feeder 7"));
        QVERIFY(h.cardTexts()[0].endsWith(QStringLiteral("Feeder 7")));
        h.tab->undo();
        h.sync();
        QVERIFY(h.storedBlocks()[0].fields["title"] == json("Report"));
    }

    // Dropped files: images enter as image blocks at the drop index; a file
    // that is not an image, or one over 10 MB, is refused with a message.
    void imageDrops() {
        Harness h;
        h.tab->applyTemplate(QStringLiteral("quick-summary"));
        h.sync();
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("scope.png"));
        QImage(40, 20, QImage::Format_RGB32).save(png);
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        QFile(text).open(QIODevice::WriteOnly);
        QFile t(text);
        t.open(QIODevice::WriteOnly);
        t.write("not an image");
        t.close();
        // huge.png is the valid PNG plus `MAX_IMAGE_BYTES` zero bytes, so it exceeds the limit by
        // the PNG's own size.
        const QString big = dir.filePath(QStringLiteral("huge.png"));
        QFile::copy(png, big);
        QFile b(big);
        b.open(QIODevice::Append);
        b.write(QByteArray(ui::report::MAX_IMAGE_BYTES, '\0'));
        b.close();

        // Only the PNG is accepted and it lands at index 1. Both refusals arrive together in one
        // error, which is why exactly one error is counted.
        h.tab->insertImageFiles({text, png, big}, 1);
        h.sync();
        QCOMPARE(h.types()[1], std::string("image"));
        QCOMPARE(h.types().size(), 6u);
        const auto& image = h.tab->editorState().report.blocks[1];
        // The caption is the file name without its extension.
        QVERIFY(image.fields["caption"] == json("scope"));
        QVERIFY(!ui::report::imageFromDataUrl(image.fields["imageDataUrl"].get<std::string>())
                     .isNull());
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(h.errors[0].contains(QStringLiteral("notes.txt is not an image.")));
        QVERIFY(h.errors[0].contains(QStringLiteral("huge.png is larger than 10 MB.")));

        // An empty list is refused with its own error at once, with no sync needed.
        h.tab->insertImageFiles({}, 0);
        QCOMPARE(h.errors.size(), 2);
        QVERIFY(h.errors[1].startsWith(QStringLiteral("Nothing to insert")));
    }

    // The layout key: read (width clamped), written on change; the legacy
    // key is emptied.
    void layoutKey() {
        Harness h(
            {{"velmor_report_editor_ui", R"({"leftOpen":false,"rightOpen":true,"rightWidth":900})"},
             {"velmor_report_panel_state", R"({"open":true})"}});
        // The stored width of 900 is clamped down to 720. Further down, 100 is clamped up to 280,
        // so widths stay within 280 to 720.
        QCOMPARE(h.tab->layoutState().rightWidth, 720);
        QVERIFY(!h.tab->layoutState().leftOpen);
        // Building the tab overwrites the legacy key with an empty string.
        QCOMPARE(h.stored["velmor_report_panel_state"], std::string());
        h.tab->setInspectorWidth(100);
        QCOMPARE(h.tab->layoutState().rightWidth, 280);
        h.tab->setLeftOpen(true);
        const json written = json::parse(h.stored["velmor_report_editor_ui"]);
        // The written object holds all three fields, including the clamped width of 280.
        QVERIFY(written == json({{"leftOpen", true}, {"rightOpen", true}, {"rightWidth", 280}}));
    }

    // The printed PDF holds the cover, contents, headings, Markdown, figure
    // and table numbers and the measured values; a missing image prints a note.
    void printedPdf() {
        Harness h;
        // `blockContext` supplies what `createDefaultBlock` uses for its defaults. The fields
        // given to `block` then override those defaults one key at a time.
        auto ctx = h.tab->blockContext();
        auto block = [&](const char* type, json fields) {
            auto b = *report::createDefaultBlock(type, ctx);
            for (auto& [k, v] : fields.items())
                b.fields[k] = v;
            return b;
        };
        h.tab->insertBlocks({
            block("cover", {{"title", "Feeder Fault Study"}, {"author", "J. Engineer"}}),
            block("table-of-contents", json::object()),
            block("heading", {{"text", "1  Introduction"}}),
            block("narrative", {{"markdown", "The **breaker** opened."}}),
            block("waveform-chart", {{"caption", "Phase voltages"}}),
            block("measurement-table", {{"timeMs", 500.0}, {"channels", {"VA", "IA"}}}),
            block("custom-table", {{"headers", {"Item", "Value"}},
                                   {"rows", json::array({json::array({"Relay", "P442"})})},
                                   {"caption", "Devices"}}),
            block("image", {{"caption", "Site photo"}}),
            block("heading", {{"text", "2  Conclusions"}}),
        });
        h.sync();
        // Printing completes asynchronously. The `printed` signal marks the end, by which point
        // `saveBytes` has received the name and the PDF.
        QSignalSpy printed(h.tab.get(), &ReportTab::printed);
        h.tab->print();
        QVERIFY(printed.wait(30000));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // The file name is "Report-", the station name, "-" and today's ISO date.
        QCOMPARE(h.savedName, QStringLiteral("Report-Test Station-%1.pdf").arg(today));
        QVERIFY(h.savedBytes.startsWith("%PDF"));
        // `simplified` collapses the layout's runs of spaces, so the table rows below can be
        // matched with single spaces.
        const QString text = pdfText(h.savedBytes).simplified();
        const auto& rec = *h.page.recording;
        // The expected RMS is recomputed at the table's 500 ms with the core function, so the test
        // does not hard-code the windowed value.
        auto rms = [&](int c) {
            return analysis::calculateRMSAtTime(rec.samples.analog[c], rec.samples.timestamps, 500,
                                                50);
        };
        // Each row reads: name, unit, RMS, phasor magnitude, angle. The magnitudes are peak over
        // √2: 100/√2 = 70.71 and 10/√2 = 7.071.
        for (const QString& expected :
             {QStringLiteral("Feeder Fault Study"), QStringLiteral("J. Engineer"),
              QStringLiteral("Contents"), QStringLiteral("Introduction"),
              QStringLiteral("Conclusions"), QStringLiteral("The breaker opened."),
              QStringLiteral("Figure 1: Phase voltages"), QStringLiteral("Table 1:"),
              QStringLiteral("Table 2: Devices"), QStringLiteral("Figure 2: Site photo"),
              QStringLiteral("[Image missing]"), QStringLiteral("P442"),
              // Phasors: VA 100 V peak at 0°, IA 10 A peak at −30°; RMS as
              // the core computes it over its window.
              QStringLiteral("VA V %1 70.71 0.0").arg(rms(0), 0, 'f', 2),
              QStringLiteral("IA A %1 7.071 -30.0").arg(rms(2), 0, 'f', 3)})
            QVERIFY2(text.contains(expected),
                     qPrintable(expected + QStringLiteral(" in: ") + text));
    }
};

QTEST_MAIN(ReportTabTest)
#include "tst_report_tab.moc"
