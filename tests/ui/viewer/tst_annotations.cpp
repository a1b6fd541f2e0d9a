// Annotations on the viewer page: the tools placed on a generated recording
// with known values (the card shows what the core computes), editing cards
// from the keyboard and in place, the annotation list, export and import,
// and the warning for a damaged `.inf` block. Texts are read through the
// accessibility tree.

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <numbers>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "core/viewer/annotation_marks.h"
#include "core/viewer/annotation_tools.h"
#include "core/viewer/annotations.h"
#include "core/viewer/comtrade_export.h"
#include "core/viewer/viewer_texts.h"
#include "screenshot_support.h"
#include "ui/charts/annotation_overlay.h"
#include "ui/charts/waveform_chart.h"
#include "ui/viewer/annotation_controller.h"
#include "ui/viewer/annotation_list.h"
#include "ui/viewer/annotation_tool_menu.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/waveforms_toolbar.h"

using namespace velmor;
using namespace velmor::ui;
namespace vv = velmor::viewer;

namespace {

// 1 kHz for 200 ms: IA a 50 Hz sine of peak 100 A, VA one of peak 1000 V,
// and a step of IA to peak 300 A from 120 ms.
std::shared_ptr<comtrade::Recording> generated() {
    // Timestamps are whole milliseconds from 0 to 199, so a sample's index equals its time in ms.
    // The tests below rely on this when they index analog[0][size_t(t)].
    auto r = std::make_shared<comtrade::Recording>();
    r->metadata.stationName = "Test Station";
    r->metadata.nominalFrequency = 50;
    r->metadata.startTime = 1'700'000'000'000.0;
    // The trigger sits 100 units after startTime.
    r->metadata.triggerTime = r->metadata.startTime + 100;
    for (const auto& [name, unit] : {std::pair{"IA", "A"}, std::pair{"VA", "V"}}) {
        comtrade::AnalogChannel ch;
        ch.name = name;
        ch.unit = unit;
        r->analogChannels.push_back(ch);
    }
    // Two empty sample columns, one for each channel pushed above, in the same order.
    r->samples.analog.assign(2, {});
    for (int i = 0; i < 200; ++i) {
        r->samples.timestamps.push_back(i);
        const double s = std::sin(2 * std::numbers::pi * 50 * i / 1000.0);
        // At 50 Hz and 1 kHz one cycle is 20 samples, so the positive peaks fall at i = 5, 25, 45
        // and so on. From i = 120 the amplitude of IA triples to 300.
        r->samples.analog[0].push_back((i >= 120 ? 300 : 100) * s);
        r->samples.analog[1].push_back(1000 * s);
    }
    return r;
}

// Gives an empty string when the widget exposes no accessibility interface, so a missing widget
// shows up as a failed compare.
QString accessibleName(QWidget* w) {
    auto* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Stands in for the page's services. Every prompt, file choice, save and toast is recorded, and
// the answers come from queues that the test fills before the action that asks.
struct Harness {
    std::deque<std::optional<QString>> promptAnswers;
    QStringList prompts;
    std::optional<QString> importPath;
    QList<std::pair<QString, QByteArray>> saved;
    QStringList errors;
    QStringList successes;
    std::deque<bool> answers;

    RecordingView::Services services() {
        RecordingView::Services s;
        s.ask = [this](const PageQuestion&) {
            // An empty answers queue reads as "no", so any confirmation the test did not script is
            // declined.
            if (answers.empty())
                return false;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        s.askText = [this](const QString& title, const QString& placeholder, const QString& button,
                           bool multiline) -> std::optional<QString> {
            // Each prompt is stored as title|placeholder|button|multi or single, which is the form
            // the prompt checks compare against.
            prompts << QStringList{title, placeholder, button, multiline ? "multi" : "single"}.join(
                '|');
            if (promptAnswers.empty())
                return std::nullopt;
            auto a = promptAnswers.front();
            promptAnswers.pop_front();
            return a;
        };
        // Both arguments are ignored, and the same importPath is handed back for every file
        // choice; while it is unset the choice yields nullopt.
        s.chooseOpenFile = [this](const QString&, const QString&) { return importPath; };
        // The third argument is dropped; only the suggested name and the bytes are kept for
        // comparison.
        s.saveBytes = [this](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        s.errorToast = [this](const QString& title, const QString& message) {
            // Toasts are flattened to "title: message", so tests can match on prefixes such as
            // "Import failed: ".
            errors << title + ": " + message;
        };
        s.successToast = [this](const QString& title, const QString& message) {
            successes << title + ": " + message;
        };
        return s;
    }
};

void openAndWait(RecordingView& view, std::shared_ptr<const comtrade::Recording> recording) {
    bool finished = false;
    view.open(std::move(recording), nullptr, QStringLiteral("generated.cfg"),
              [&](bool ok) { finished = ok; });
    QTRY_VERIFY(finished);
    // The chart can take longer to become ready than the default retry period, hence the explicit
    // 10 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(view.chart() && view.chart()->isReady(), 10000);
    // Marks are drawn once the chart has faded in.
    QTRY_VERIFY(view.chart()->isShownAfterMount());
}

QStringList cardTexts(charts::WaveformChart* chart) {
    // The surface is repainted synchronously before the cards are read, so the texts reflect the
    // latest state.
    chart->annotationSurface()->repaint();
    QStringList texts;
    for (auto* card : chart->annotationCards())
        texts << accessibleName(card);
    return texts;
}

// Chooses a tool the way a person does: "Add annotation", then the tool.
void chooseTool(RecordingView& view, const QString& id) {
    // QVERIFY inside this void helper only returns from the helper on failure. The calling test
    // then carries on, and a later assertion usually reports the fault.
    view.toolbar()->button(QStringLiteral("Add annotation"))->click();
    AnnotationToolMenu* menu = view.annotations()->toolMenu();
    QVERIFY(menu && menu->isVisible());
    menu->toolButton(id)->click();
    QVERIFY(!menu->isVisible());
}

QString bannerText(RecordingView& view) {
    QLabel* banner = view.annotations()->banner();
    // A hidden or absent banner gives an empty string, which is how tests check that no tool is
    // armed.
    return banner && banner->isVisible() ? accessibleName(banner) : QString();
}

}  // namespace

class TestAnnotations : public QObject {
    Q_OBJECT

private slots:
    // Accessibility is switched on before any view exists, because every text check reads
    // accessible names.
    void initTestCase() { QAccessible::setActive(true); }

    // Each tool builds the record the core builds from the same click, and
    // the card shows the core's card texts.
    void toolsPlaceRecordsWithTheCoreValues() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        auto recording = generated();
        openAndWait(view, recording);
        charts::WaveformChart* chart = view.chart();
        QVERIFY(view.toolbar()->button(QStringLiteral("Add annotation"))->isEnabled());

        // The menu lists the nine tools with their hints.
        view.toolbar()->button(QStringLiteral("Add annotation"))->click();
        AnnotationToolMenu* menu = view.annotations()->toolMenu();
        QCOMPARE(accessibleName(menu), QStringLiteral("Annotation tools"));
        // Each core tool id must find a button, and that button's accessible name must be the
        // tool's name; both strings are converted with an explicit data pointer and size.
        for (const auto& tool : vv::annotationTools()) {
            QAbstractButton* b =
                menu->toolButton(QString::fromUtf8(tool.id.data(), tool.id.size()));
            QVERIFY(b);
            QCOMPARE(accessibleName(b), QString::fromUtf8(tool.name.data(), tool.name.size()));
        }
        // Escape closes the menu without arming a tool, so chooseTool below starts from a closed
        // menu.
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!menu->isVisible());

        chooseTool(view, QStringLiteral("rms-stamp"));
        QCOMPARE(bannerText(view),
                 QStringLiteral("Click on a channel to stamp RMS value — Esc to cancel"));
        // clickAtTime takes a time in ms and a row: row 0 is IA and row 1 is VA, as the
        // cross-channel checks further down show.
        chart->clickAtTime(100, 0);
        QCOMPARE(view.state().annotations.size(), size_t(1));
        // A one-click tool disarms itself once it has placed its mark, and the banner goes away
        // with it.
        QVERIFY(!view.annotations()->activeTool());
        QVERIFY(bannerText(view).isEmpty());
        const vv::Annotation rms = view.state().annotations[0];
        QCOMPARE(rms.type, std::string("rms-stamp"));
        QCOMPARE(rms.label, std::string("IA RMS"));
        // The core's record from the same click on the same samples.
        const std::vector<double> times = recording->samples.timestamps;
        // The core is called directly with IA's samples and the placed record's colour, createdAt
        // and id, so only the computed fields could differ.
        const vv::ClickedChannel ia{0, "IA", "A", rms.color, recording->samples.analog[0], times};
        vv::AnnotationContext context{50, 0, 199, false, rms.createdAt, rms.id};
        const double t = rms.fields["timeMs"].get<double>();
        // The click must land within half a sample of 100 ms. The record's own timeMs and yFrac
        // are then fed to the core, so both sides compute from the same point.
        QVERIFY(std::abs(t - 100) < 0.5);
        const auto expected =
            vv::createAnnotation("rms-stamp", {t, rms.fields["yFrac"].get<double>(), ia}, context);
        QVERIFY(expected);
        QCOMPARE(rms.fields["rmsValue"].get<double>(), expected->fields["rmsValue"].get<double>());
        const auto card = vv::annotationCards(*expected)[0];
        // The card text is the label, then the core's first card line, then the time with two
        // decimals.
        QCOMPARE(cardTexts(chart),
                 QStringList{QStringLiteral("IA RMS\n") + QString::fromStdString(card.lines[0]) +
                             QStringLiteral("\nt = 100.00 ms")});

        // Two clicks of a delta, the second earlier: start and end in order.
        chooseTool(view, QStringLiteral("delta-measurement"));
        chart->clickAtTime(30, 0);
        QCOMPARE(bannerText(view), QStringLiteral("Click to set end point… — Esc to cancel"));
        // After the first click the chart keeps that time as pending until the second click
        // arrives.
        QCOMPARE(chart->inputs().pendingFirstClickMs.has_value(), true);
        chart->clickAtTime(10, 0);
        const vv::Annotation delta = view.state().annotations.back();
        QCOMPARE(delta.type, std::string("delta-measurement"));
        // The clicks came at 30 and then at 10, yet the record stores start 10 and end 30.
        QVERIFY(std::abs(delta.fields["startMs"].get<double>() - 10) < 0.5);
        QVERIFY(std::abs(delta.fields["endMs"].get<double>() - 30) < 0.5);

        // Escape drops the tool and its pending first click.
        chooseTool(view, QStringLiteral("cross-channel-delta"));
        chart->clickAtTime(40, 0);
        QVERIFY(view.annotations()->pendingFirstClickMs());
        // handleEscape clears the tool in both the controller and the chart's inputs and creates
        // nothing, so the count stays at the two earlier records.
        view.handleEscape();
        QVERIFY(!view.annotations()->activeTool());
        QVERIFY(!view.annotations()->pendingFirstClickMs());
        QVERIFY(!chart->inputs().activeAnnotationTool);
        QCOMPARE(view.state().annotations.size(), size_t(2));

        // A cross-channel delta reads each row's own channel.
        chooseTool(view, QStringLiteral("cross-channel-delta"));
        chart->clickAtTime(5, 0);
        chart->clickAtTime(5, 1);
        const vv::Annotation cross = view.state().annotations.back();
        QVERIFY(cross.fields["startChannelName"] == "IA");
        QVERIFY(cross.fields["endChannelName"] == "VA");
        // endSampleValue is VA's sample at index 5, the 1000 V peak of its sine.
        QCOMPARE(cross.fields["endSampleValue"].get<double>(), recording->samples.analog[1][5]);

        // Prompted tools: a cancelled prompt creates nothing; an answer does.
        chooseTool(view, QStringLiteral("text-note"));
        // The first answer is a cancel and the second is text. The first click at 50 ms therefore
        // leaves the count at 3 (RMS, delta, cross), and the second click adds the note.
        h.promptAnswers = {std::nullopt, QStringLiteral("Breaker slow")};
        chart->clickAtTime(50, 0);
        QCOMPARE(view.state().annotations.size(), size_t(3));
        chart->clickAtTime(50, 0);
        // front() is the prompt from the cancelled click; both clicks are prompted the same way.
        QCOMPARE(h.prompts.front(), QStringLiteral("Add note|Enter note text…|Add note|multi"));
        QVERIFY(view.state().annotations.back().fields["text"] == "Breaker slow");
        h.promptAnswers = {QStringLiteral("Trip")};
        chooseTool(view, QStringLiteral("channel-event-marker"));
        chart->clickAtTime(60, 1);
        const vv::Annotation marker = view.state().annotations.back();
        QCOMPARE(h.prompts.back(),
                 QStringLiteral("Add event marker|Enter event description…|Add event|single"));
        // The tool id is channel-event-marker but the stored type is event-marker, and
        // channelIndex 1 comes from the click on row 1.
        QCOMPARE(marker.type, std::string("event-marker"));
        QVERIFY(marker.fields["channelIndex"] == 1);

        // "RMS at peak" finds the larger step and "Mark peaks" the extremes in view.
        chooseTool(view, QStringLiteral("rms-peak"));
        // Although the click is at 20 ms, the tool looks past 120 ms, where IA's peak is 300 A.
        // That gives an RMS of about 300/√2 ≈ 212 A, above the 200 threshold.
        chart->clickAtTime(20, 0);
        const vv::Annotation atPeak = view.state().annotations.back();
        QCOMPARE(atPeak.label, std::string("IA Peak RMS"));
        QVERIFY(atPeak.fields["timeMs"].get<double>() >= 120);
        QVERIFY(atPeak.fields["rmsValue"].get<double>() > 200);
        chooseTool(view, QStringLiteral("peak-markers"));
        chart->clickAtTime(20, 1);
        const vv::Annotation peaks = view.state().annotations.back();
        // VA's extremes are its samples at 5 ms and 15 ms, ±1000 V.
        QCOMPARE(peaks.fields["peakPosValue"].get<double>(), 1000.0);
        QCOMPARE(peaks.fields["peakNegValue"].get<double>(), -1000.0);

        // Every mark has its card in the accessibility tree.
        const QStringList texts = cardTexts(chart);
        QVERIFY(texts.contains(QStringLiteral("Note\nBreaker slow")));
        QVERIFY(texts.contains(QStringLiteral("Event\nTrip")));
        // The peak card shows +Peak at 5 ms and Vpp as the 2000 V between the two extremes.
        QVERIFY(texts.contains(
            QStringLiteral("VA Peaks\n+Peak: 1000.0 V\nt = 5.00 ms\nVpp = 2000.0 V")));
        // The cross delta's values depend on the clicked samples, so only its fixed prefix and
        // unit suffix are checked.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(QStringLiteral("X-Ch Delta\nIA: ")) && t.endsWith(" ms");
        }));
    }

    // Cards: a click selects and a second deselects; the arrow keys move a
    // stamp by one sample (ten with Shift) with its values read again; the
    // label is edited in place; Delete removes the focused mark.
    void cardsAreEditedOnTheChart() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        auto recording = generated();
        openAndWait(view, recording);
        charts::WaveformChart* chart = view.chart();
        chooseTool(view, QStringLiteral("amplitude-stamp"));
        chart->clickAtTime(100, 0);
        const std::string id = view.state().annotations.at(0).id;
        // Deselecting after placing leaves nothing selected, so the first click below selects the
        // card instead of toggling it off.
        view.selectAnnotation(std::nullopt);
        // Reading the cards once makes them exist before the build count is taken.
        cardTexts(chart);
        // Every edit below repaints only the overlay.
        const int builds = chart->traceBuildCount();
        auto* card = chart->annotationCards().at(0);

        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(view.selectedAnnotation(), std::optional<std::string>(id));
        // Cards are looked up again after each change, because the overlay may recreate its card
        // widgets and an old pointer would then be stale.
        card = chart->annotationCards().at(0);
        QTest::mouseClick(card, Qt::LeftButton);
        QVERIFY(!view.selectedAnnotation());

        const double start = view.state().annotations[0].fields["timeMs"].get<double>();
        card = chart->annotationCards().at(0);
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Right);
        // Right moves the stamp one sample, which is 1 ms on this recording.
        QCOMPARE(view.state().annotations[0].fields["timeMs"].get<double>(), start + 1);
        QTest::keyClick(chart->annotationCards().at(0), Qt::Key_Left, Qt::ShiftModifier);
        const auto& moved = view.state().annotations[0].fields;
        // Shift+Left moves it ten samples back: start + 1 − 10 = start − 9.
        QCOMPARE(moved["timeMs"].get<double>(), start - 9);
        // sampleValue is read again at the new index; indexing by time works because sample i sits
        // at i ms.
        QCOMPARE(moved["sampleValue"].get<double>(),
                 recording->samples.analog[0][size_t(start - 9)]);
        QVERIFY(cardTexts(chart).front().contains(QStringLiteral("t = %1.00 ms").arg(start - 9)));

        card = chart->annotationCards().at(0);
        QLineEdit* editor = card->startLabelEdit();
        QVERIFY(editor);
        editor->setText(QStringLiteral("Before trip"));
        QTest::keyClick(editor, Qt::Key_Escape);
        // Escape discards the edit, so the default label "IA Amp" stays.
        QCOMPARE(view.state().annotations[0].label, std::string("IA Amp"));
        editor = chart->annotationCards().at(0)->startLabelEdit();
        editor->setText(QStringLiteral("Before trip"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(view.state().annotations[0].label, std::string("Before trip"));

        card = chart->annotationCards().at(0);
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Delete);
        QVERIFY(view.state().annotations.empty());
        QVERIFY(cardTexts(chart).isEmpty());
        // An unchanged traceBuildCount shows that the selection, moves, relabel and delete never
        // rebuilt the traces.
        QCOMPARE(chart->traceBuildCount(), builds);

        // Clicking a stamp's dot selects it; clicking again deselects.
        chooseTool(view, QStringLiteral("amplitude-stamp"));
        chart->clickAtTime(80, 0);
        view.selectAnnotation(std::nullopt);
        const std::string dotId = view.state().annotations.at(0).id;
        const QPointF at = chart->annotationMarkPosition(dotId);
        // The mark's position is checked to be non-negative before it is clicked.
        QVERIFY(at.x() >= 0);
        QTest::mouseClick(chart->annotationSurface(), Qt::LeftButton, {}, at.toPoint());
        QCOMPARE(view.selectedAnnotation(), std::optional<std::string>(dotId));
        QTest::mouseClick(chart->annotationSurface(), Qt::LeftButton, {}, at.toPoint());
        QVERIFY(!view.selectedAnnotation());
    }

    // Dragging: a card keeps its time and takes new offsets (kept inside its
    // row); an RMS stamp's dot moves its time, snapped to a sample, with its
    // values read again.
    void marksAreDragged() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        auto recording = generated();
        openAndWait(view, recording);
        charts::WaveformChart* chart = view.chart();
        chooseTool(view, QStringLiteral("rms-stamp"));
        chart->clickAtTime(60, 0);
        view.selectAnnotation(std::nullopt);
        const vv::Annotation before = view.state().annotations.at(0);
        cardTexts(chart);
        auto* card = chart->annotationCards().at(0);
        // Grabbing at the card's centre keeps press, move and release all on the card.
        const QPoint grab(card->width() / 2, card->height() / 2);
        QTest::mousePress(card, Qt::LeftButton, {}, grab);
        QTest::mouseMove(card, grab + QPoint(40, 2));
        QTest::mouseRelease(card, Qt::LeftButton, {}, grab + QPoint(40, 2));
        const vv::Annotation carded = view.state().annotations.at(0);
        // Dragging a card changes only its offsets: timeMs stays the same and cardOffsetX grows by
        // the 40 px moved.
        QVERIFY(carded.fields["timeMs"] == before.fields["timeMs"]);
        QCOMPARE(carded.fields["cardOffsetX"].get<double>(),
                 before.fields["cardOffsetX"].get<double>() + 40);
        const QRectF row = QRectF(chart->annotationSurface()->rect());
        // The 2 px downward part of the drag must not push the card past the bottom of the
        // surface.
        QVERIFY(card->geometry().bottom() <= row.bottom());

        // The dot, dragged right by about ten samples' width.
        const QPointF at = chart->annotationMarkPosition(before.id);
        // Pixels per ms are measured between 60 and 61 ms, so a move of 10.2 of them lands near 70
        // ms whatever the chart width.
        const double perMs = chart->pixelForDisplayedTime(61) - chart->pixelForDisplayedTime(60);
        QWidget* surface = chart->annotationSurface();
        QTest::mousePress(surface, Qt::LeftButton, {}, at.toPoint());
        QTest::mouseMove(surface, (at + QPointF(perMs * 10.2, 0)).toPoint());
        QTest::mouseRelease(surface, Qt::LeftButton, {}, (at + QPointF(perMs * 10.2, 0)).toPoint());
        const auto& moved = view.state().annotations.at(0).fields;
        const double t = moved["timeMs"].get<double>();
        // Snapping to a sample makes the time whole, since samples sit on integer ms; t may come
        // out as 69, 70 or 71.
        QCOMPARE(t, std::round(t));  // on a sample
        QVERIFY(std::abs(t - 70) <= 1);
        QCOMPARE(moved["sampleValue"].get<double>(), recording->samples.analog[0][size_t(t)]);
        const std::vector<double> times = recording->samples.timestamps;
        const vv::ClickedChannel ia{0, "IA", "A", "", recording->samples.analog[0], times};
        // The RMS after the drag must equal what moveAnnotationTo computes from the original
        // record at the snapped time, given the same channel and 50.
        QCOMPARE(moved["rmsValue"].get<double>(),
                 vv::moveAnnotationTo(before, t, ia, 50).fields["rmsValue"].get<double>());
    }

    // "Auto-annotate faults" places event markers at the detected inception
    // and clearance, once.
    void autoAnnotateFaults() {
        Harness h;
        RecordingView view(h.services());
        nlohmann::json settings = nlohmann::json::object();
        settings["annotations"] = {{"autoAnnotateFaults", true}};
        // The setting is applied before open, so the fault analysis that follows the open places
        // the markers.
        view.setSettings(settings);
        view.resize(1280, 800);
        view.show();
        // The sample .cff is read whole, in binary, from the build's samples folder and handed
        // over as the file set's cff entry.
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));
        // The spy exists before open, so a fast finish is still counted.
        QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
        bool shown = false;
        view.open(recording, files, QStringLiteral("sample-feeder-fault.cff"),
                  [&](bool ok) { shown = ok; });
        QTRY_VERIFY(shown);
        // The analysis finishes after the page is shown, so its signal is awaited with a 20 s
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
        QVERIFY(view.automaticFaultTiming());
        std::vector<std::string> labels;
        for (const auto& a : view.state().annotations) {
            // Every annotation here must be marked as computed; a user-placed one would fail this.
            QCOMPARE(a.source, std::optional<std::string>("computed"));
            labels.push_back(a.label);
        }
        QCOMPARE(labels, (std::vector<std::string>{"Fault inception", "Fault clearance"}));
        QCOMPARE(vv::annotationTimeMs(view.state().annotations[0]),
                 std::optional<double>(view.automaticFaultTiming()->inceptionMs));
        // A second faultTimingKnown call must not add duplicates: the count stays at 2.
        view.annotations()->faultTimingKnown();
        QCOMPARE(view.state().annotations.size(), size_t(2));
    }

    // The list: empty texts, rows with their texts, recolour, label edit,
    // delete, export, import (a bad file refused, skipped channels counted)
    // and "Clear All".
    void listEditsExportAndImport() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, generated());
        charts::WaveformChart* chart = view.chart();
        view.toolbar()->button(QStringLiteral("Annotation list"))->click();
        AnnotationList* list = view.annotations()->list();
        QVERIFY(list && list->isVisible());
        // Beside the chart, not over it.
        QTRY_VERIFY(list->x() >= chart->x() + chart->width());
        QCOMPARE(list->headerText(), QStringLiteral("Annotations (0)"));
        const auto labels = list->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->isVisible() && l->text() == QStringLiteral("No annotations yet.");
        }));

        chooseTool(view, QStringLiteral("rms-stamp"));
        chart->clickAtTime(100, 0);
        chooseTool(view, QStringLiteral("delta-measurement"));
        chart->clickAtTime(10, 0);
        chart->clickAtTime(30, 0);
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->headerText(), QStringLiteral("Annotations (2)"));
        const double t = view.state().annotations[0].fields["timeMs"].get<double>();
        const double rms = view.state().annotations[0].fields["rmsValue"].get<double>();
        // The expected row text is built with fixedText to 2 decimals from the stored time and
        // RMS, so it follows the core's rounding.
        QCOMPARE(accessibleName(list->row(0)),
                 QStringLiteral("RMS · IA RMS · %1 ms · RMS: %2 A")
                     .arg(QString::fromStdString(vv::fixedText(t, 2)),
                          QString::fromStdString(vv::fixedText(rms, 2))));
        QVERIFY(accessibleName(list->row(1)).startsWith(QStringLiteral("Delta · Delta · ")));

        // Recolour from the eight colours; relabel in place (Escape cancels).
        QMenu* colours = list->openColorMenu(0);
        QCOMPARE(colours->actions().size(), 8);
        // The fourth of the eight colour actions sets the colour checked below.
        colours->actions()[3]->trigger();
        QCOMPARE(view.state().annotations[0].color, std::string("#22c55e"));
        delete colours;
        QLineEdit* field = list->labelField(0);
        // The label field stays read-only until it is double-clicked. Escape then restores the old
        // label, and Return commits the new one.
        QVERIFY(field->isReadOnly());
        QTest::mouseDClick(field, Qt::LeftButton);
        QVERIFY(!field->isReadOnly());
        field->setText(QStringLiteral("Pre-fault"));
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(view.state().annotations[0].label, std::string("IA RMS"));
        field = list->labelField(0);
        QTest::mouseDClick(field, Qt::LeftButton);
        field->setText(QStringLiteral("Pre-fault"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view.state().annotations[0].label, std::string("Pre-fault"));

        // Export through the save routine, named after the station.
        const auto buttons = list->findChildren<QPushButton*>();
        // Looks a button up by its visible text among the list's push buttons and gives nullptr
        // when none matches.
        auto button = [&](const QString& text) {
            for (auto* b : buttons)
                if (b->text() == text)
                    return b;
            return static_cast<QPushButton*>(nullptr);
        };
        button(QStringLiteral("Export"))->click();
        QCOMPARE(h.saved.size(), 1);
        // The suggested name is the station name followed by "-annotations.json".
        QCOMPARE(h.saved[0].first, QStringLiteral("Test Station-annotations.json"));
        const QByteArray exported = h.saved[0].second;
        // The exported bytes must equal the core's export text for the current annotations,
        // including the recolour and relabel.
        QCOMPARE(exported.toStdString(), vv::annotationExportText(view.state().annotations));

        // A row's delete button removes its annotation.
        list->row(1)->findChild<QToolButton*>(QStringLiteral("annotationDelete"))->click();
        QCOMPARE(view.state().annotations.size(), size_t(1));

        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            // The result of open is not checked; the returned name is the path the import will
            // read.
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        // A file that is not an annotation file is refused and nothing changes.
        const auto before = view.state().annotations;
        // Two bad inputs are tried: text that is not JSON, and JSON with version 2 and an empty
        // list. Each must raise an "Import failed" toast and leave the annotations as they were.
        for (const QByteArray& bad :
             {QByteArray("not json"), QByteArray(R"({"version":2,"annotations":[]})")}) {
            h.importPath = write(QStringLiteral("bad.json"), bad);
            button(QStringLiteral("Import"))->click();
            QVERIFY(h.errors.last().startsWith(QStringLiteral("Import failed: ")));
            QCOMPARE(view.state().annotations, before);
        }
        // The exported file comes back whole (new ids for those already here);
        // an entry on a channel this recording lacks is skipped and counted.
        auto json = nlohmann::json::parse(exported.toStdString());
        auto foreign = json["annotations"][0];
        foreign["channelIndex"] = 7;
        json["annotations"].push_back(foreign);
        h.importPath = write(QStringLiteral("back.json"), QByteArray::fromStdString(json.dump()));
        button(QStringLiteral("Import"))->click();
        QCOMPARE(view.state().annotations.size(), size_t(3));
        // The re-imported RMS clashes with the id already present, so it receives a new one.
        QVERIFY(view.state().annotations[1].id != view.state().annotations[0].id);
        QCOMPARE(view.state().annotations[1].label, std::string("Pre-fault"));
        // The skipped count arrives through the error toast, whose title is "Some annotations were
        // skipped".
        QCOMPARE(h.errors.last(), QStringLiteral("Some annotations were skipped: Imported 2 "
                                                 "annotations. 1 skipped: their channel is not in "
                                                 "this recording."));

        // "Clear All" asks, then removes every annotation.
        h.answers = {true};
        button(QStringLiteral("Clear All"))->click();
        QVERIFY(view.state().annotations.empty());
        QCOMPARE(list->rowCount(), 0);
    }

    // Exported COMTRADE files carry the annotations in their `.inf` block;
    // opening the file shows them again.
    void annotationsTravelInExportedFiles() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, generated());
        chooseTool(view, QStringLiteral("rms-stamp"));
        view.chart()->clickAtTime(60, 0);
        h.promptAnswers = {QStringLiteral("Trip")};
        chooseTool(view, QStringLiteral("event-marker"));
        view.chart()->clickAtTime(120, 0);
        vv::ComtradeExportChoice choice;
        // Both flags are off: every channel and the whole recording are exported, not just what is
        // visible or in view.
        choice.visibleOnly = false;
        choice.currentView = false;
        view.exportComtrade(choice);
        // The saved list is polled, because the export can complete after exportComtrade returns.
        QTRY_COMPARE(h.saved.size(), 1);
        QVERIFY(h.saved[0].first.endsWith(QStringLiteral(".cff")));

        auto files = std::make_shared<comtrade::RecordingFileSet>();
        // The saved bytes are parsed again as a .cff into a new recording and shown in a second
        // view that has its own harness.
        files->cff = comtrade::NamedBytes{"exported.cff", h.saved[0].second.toStdString()};
        auto reopened =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));
        Harness other;
        RecordingView second(other.services());
        second.resize(1280, 800);
        second.show();
        openAndWait(second, reopened);
        // The annotations must compare equal, ids included, and loading must raise no error toast.
        QCOMPARE(second.state().annotations, view.state().annotations);
        QVERIFY(other.errors.isEmpty());
    }

    // A damaged annotation block in the `.inf` text: the recording opens and
    // a warning names the problem.
    void damagedInfBlockIsReported() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1000, 700);
        view.show();
        auto recording = generated();
        // The info text carries the block marker followed by JSON that stops after its first
        // field, so parsing the block fails.
        recording->metadata.infoText = "[Public Record]\nVELMOR_ANNOTATIONS_V1\n{\"version\":1,";
        openAndWait(view, recording);
        QVERIFY(view.recording());
        QVERIFY(view.state().annotations.empty());
        // There is exactly one error toast, and the recording still opens with no annotations.
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(h.errors[0].contains(QStringLiteral("is not valid JSON")));
    }

    // The annotated chart, as the README shows it.
    void screenshot() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1440, 860);
        view.show();
        openAndWait(view, generated());
        charts::WaveformChart* chart = view.chart();
        chooseTool(view, QStringLiteral("rms-stamp"));
        chart->clickAtTime(60, 0);
        chooseTool(view, QStringLiteral("rms-peak"));
        chart->clickAtTime(150, 0);
        chooseTool(view, QStringLiteral("delta-measurement"));
        chart->clickAtTime(100, 0);
        chart->clickAtTime(120, 0);
        chooseTool(view, QStringLiteral("peak-markers"));
        chart->clickAtTime(20, 1);
        h.promptAnswers = {QStringLiteral("Fault current step")};
        chooseTool(view, QStringLiteral("event-marker"));
        chart->clickAtTime(120, 0);
        view.toolbar()->button(QStringLiteral("Annotation list"))->click();
        chooseTool(view, QStringLiteral("cross-channel-delta"));
        chart->clickAtTime(175, 0);
        chart->clickAtTime(185, 1);
        // Clearing the selection keeps every card unhighlighted in the capture.
        view.selectAnnotation(std::nullopt);
        // The fixed wait lets pending repaints and fades settle before the capture.
        QTest::qWait(600);
        ui_test::checkAndSaveScreenshot(view, QStringLiteral("annotations.png"));
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot in
// declaration order.
QTEST_MAIN(TestAnnotations)
#include "tst_annotations.moc"
