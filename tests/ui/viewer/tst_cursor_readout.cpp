/*
 * Tests the cursor readout widget and the readout tab that hosts it, fed with a small synthetic
 * recording and, in one test, an optional sample file. dataAt measures the recording the same way
 * the page does, through the viewer's initial view state, scale factors and nominal frequency, and
 * hands the result to setData. The single-cursor tests then check the analog table, the digital
 * grid, the timeline markers and the jump buttons. The export tests swap in a save function that
 * records each call in Saved instead of writing a file. The A/B test goes through
 * ReadoutTab::update with a TabContext, as the page does.
 */
#include <QAccessible>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <cmath>

#include "core/comtrade/file_set.h"
#include "core/viewer/page_rules.h"
#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/playback_timeline.h"
#include "ui/viewer/readout_tab.h"

using velmor::ui::CursorReadout;
namespace viewer = velmor::viewer;
namespace comtrade = velmor::comtrade;

namespace {

// Two analog channels (a 50 Hz cosine and a silent one) and ten digital
// channels, 1 kHz for 200 ms, station "Sub 1/Bay-2".
std::shared_ptr<const comtrade::Recording> smallRecording() {
    // The cosine has amplitude 1500 and a 20-sample period, so it reads +1500 at 20, 40 and 100 ms
    // and −1500 at 70 ms. Every test's expected "1.50 k A" or "-1.50 k A" rests on this.
    auto r = std::make_shared<comtrade::Recording>();
    r->metadata.stationName = "Sub 1/Bay-2";
    r->metadata.nominalFrequency = 50;
    r->metadata.startTime = 1709820309000;
    for (const char* name : {"IA", "VN"}) {
        comtrade::AnalogChannel ch;
        ch.name = name;
        ch.unit = name[0] == 'I' ? "A" : "V";
        r->analogChannels.push_back(ch);
    }
    for (int i = 0; i < 10; ++i) {
        comtrade::DigitalChannel ch;
        ch.name = "D" + std::to_string(i + 1);
        r->digitalChannels.push_back(ch);
    }
    // Timestamps run 0..199 ms, one per sample, so the last one (199) is what the timeline reports
    // as its end.
    const size_t n = 200;
    for (size_t i = 0; i < n; ++i)
        r->samples.timestamps.push_back(static_cast<double>(i));
    r->samples.analog.resize(2);
    for (double t : r->samples.timestamps) {
        r->samples.analog[0].push_back(1500 * std::cos(2 * M_PI * 50 * t / 1000));
        r->samples.analog[1].push_back(0);
    }
    r->samples.digital.assign(10, std::vector<uint8_t>(n, 0));
    // D1 is high throughout and the other nine stay low, which lets the grid test tell a high
    // state from a low one.
    r->samples.digital[0].assign(n, 1);
    return r;
}

// Without a cursor, the measurements and digital states are left empty. That is how
// exportsNeedACursor gets a readout with nothing to export.
CursorReadout::Data dataAt(std::shared_ptr<const comtrade::Recording> rec,
                           std::optional<double> cursor) {
    CursorReadout::Data d;
    d.recording = rec;
    d.cursorTime = cursor;
    const viewer::ViewState state = viewer::initialViewState(*rec);
    const auto factors = viewer::viewerScaleFactors(*rec, state);
    const double f = viewer::viewerNominalFrequency(*rec);
    if (cursor) {
        d.measurements = viewer::measureAtMainCursor(*rec, {}, factors, *cursor, f);
        d.digitalStates = viewer::digitalStatesAt(*rec, *cursor);
    }
    return d;
}

// One recorded call to the save function: suggested file name, bytes and file-type filter.
struct Saved {
    QString name;
    QByteArray bytes;
    QString filter;
};

}  // namespace

class TestCursorReadout : public QObject {
    Q_OBJECT
private slots:
    void tableShowsEveryChannel();
    void digitalGridRowsOfEight();
    void timelineAndJumpButtons();
    void csvExport();
    void pngAndPdfExport();
    void exportsNeedACursor();
    void abModeReadsCursorsAAndB();
    void sampleRecording();
};

// Row 0 shows the rename, not "IA". Removing VN's phasor gives dashes in the fundamental-magnitude
// and angle columns, while its instant value still shows.
void TestCursorReadout::tableShowsEveryChannel() {
    CursorReadout r;
    auto data = dataAt(smallRecording(), 40);
    data.channelRenames = {{0, "Phase A"}};
    data.measurements.phasors.erase(viewer::ChannelKey::analog(1));  // VN
    r.setData(data);
    auto* t = r.analogTable();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->horizontalHeaderItem(5)->text(), QStringLiteral("Mag (fund.)"));
    QCOMPARE(t->horizontalHeaderItem(4)->toolTip(),
             QStringLiteral("True RMS over one cycle (includes all harmonics and DC)"));
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("Phase A"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1.50 k A"));   // instant
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("-1.50 k A"));  // Pk−
    // 1500 / √2 ≈ 1060.7, which formats with three significant digits.
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral("1.06 k A"));   // 1500 / √2
    QCOMPARE(t->item(0, 6)->text(), QStringLiteral("0.0°"));
    QCOMPARE(t->item(1, 1)->text(), QStringLiteral("0.00 V"));
    QCOMPARE(t->item(1, 5)->text(), QStringLiteral("—"));  // no phasor
    QCOMPARE(t->item(1, 6)->text(), QStringLiteral("—"));
    QVERIFY(r.footerLabel()->text().contains(QStringLiteral("2024-03-07 / 14:05:09.040")));
    QVERIFY(r.footerLabel()->text().contains(QStringLiteral("t = 40.000 ms")));
}

// Showing the widget is needed because isVisible is only true once every ancestor is shown.
void TestCursorReadout::digitalGridRowsOfEight() {
    CursorReadout r;
    r.show();
    auto rec = smallRecording();
    auto data = dataAt(rec, 40);
    data.digitalStates[9] = viewer::DigitalState::Inactive;
    r.setData(data);
    QVERIFY(r.digitalGrid()->isVisible());
    auto* grid = r.digitalGrid()->findChild<QGridLayout*>();
    QVERIFY(grid);
    // Ten channels in rows of eight give two rows: D1 to D8 in row 0, and D9 and D10 in row 1 at
    // columns 0 and 1.
    QCOMPARE(grid->rowCount(), 2);
    auto* first = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    // Only D1 is high, so only its label is bold; the low D8 has no bold markup.
    QVERIFY(first->text().contains(QStringLiteral("<b>D1</b>")));
    auto* eighth = qobject_cast<QLabel*>(grid->itemAtPosition(0, 7)->widget());
    QVERIFY(eighth->text().contains(QStringLiteral("D8")));
    QVERIFY(!eighth->text().contains(QStringLiteral("<b>")));
    auto* last = qobject_cast<QLabel*>(grid->itemAtPosition(1, 1)->widget());
    QVERIFY(last->text().contains(QStringLiteral("Inac")));
    QVERIFY(!grid->itemAtPosition(1, 2));

    data.digitalStates.clear();
    r.setData(data);
    // With no digital states the grid is hidden rather than left empty.
    QVERIFY(!r.digitalGrid()->isVisible());
}

void TestCursorReadout::timelineAndJumpButtons() {
    CursorReadout r;
    r.show();
    auto data = dataAt(smallRecording(), 30);
    data.cursorA = 30;
    data.cursorB = 70;
    data.dualCursorMode = true;
    r.setData(data);
    // In dual mode the timeline carries the A and B markers, with B second.
    QCOMPARE(r.timeline()->markers().size(), size_t(2));
    QCOMPARE(r.timeline()->markers()[1].label, QStringLiteral("B"));
    QCOMPARE(r.timeline()->lastMs(), 199.0);
    QVERIFY(r.jumpAButton()->isVisible());
    // Push buttons to assistive technology, named for what they do; the one
    // at the main cursor says so and is filled with its cursor's colour.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(r.jumpAButton());
    QAccessibleInterface* bButton = QAccessible::queryAccessibleInterface(r.jumpBButton());
    QCOMPARE(a->role(), QAccessible::Button);
    QCOMPARE(bButton->role(), QAccessible::Button);
    QVERIFY(!a->state().checkable && !bButton->state().checkable);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Jump to A"));
    QCOMPARE(bButton->text(QAccessible::Name), QStringLiteral("Jump to B"));
    // The main cursor (30) sits at A, so only A's button carries this description.
    QCOMPARE(a->text(QAccessible::Description), QStringLiteral("Main cursor is here"));
    QVERIFY(bButton->text(QAccessible::Description).isEmpty());
    // Whether most of the button is painted in `color`.
    const auto filledWith = [](QWidget* w, const char* color) {
        const QImage image = w->grab().toImage();
        int same = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                same += image.pixelColor(x, y) == QColor(QLatin1String(color));
        return same * 2 > image.width() * image.height();
    };
    QVERIFY(filledWith(r.jumpAButton(), "#3b82f6"));
    QVERIFY(!filledWith(r.jumpBButton(), "#f97316"));

    QSignalSpy main(&r, &CursorReadout::cursorTimeRequested);
    QSignalSpy b(&r, &CursorReadout::cursorBRequested);
    // The button only requests the move; the readout's own cursor changes only once the page calls
    // setData again.
    r.jumpBButton()->click();
    QCOMPARE(main.last().at(0).toDouble(), 70.0);
    data.cursorTime = 70;  // the page moves the main cursor to B
    r.setData(data);
    QVERIFY(a->text(QAccessible::Description).isEmpty());
    QCOMPARE(bButton->text(QAccessible::Description), QStringLiteral("Main cursor is here"));
    QVERIFY(filledWith(r.jumpBButton(), "#f97316"));
    QVERIFY(!filledWith(r.jumpAButton(), "#3b82f6"));
    // Dragging the B marker asks for a new B through cursorBRequested, not the main-cursor signal.
    r.timeline()->markers()[1].onMove(90);
    QCOMPARE(b.last().at(0).toDouble(), 90.0);
    r.timeline()->advanceFrame(0);  // the timeline drives the main cursor
    // One request from the jump button and one from the timeline frame.
    QCOMPARE(main.count(), 2);

    data.dualCursorMode = false;
    r.setData(data);
    // Leaving dual mode hides the jump buttons.
    QVERIFY(!r.jumpAButton()->isVisible());
}

void TestCursorReadout::csvExport() {
    CursorReadout r;
    std::vector<Saved> saved;
    r.setSaveFunction([&](const QString& n, const QByteArray& b, const QString& f) {
        saved.push_back({n, b, f});
    });
    const auto data = dataAt(smallRecording(), 49.6);
    r.setData(data);
    // A real mouse click goes through the button's connection, not straight to exportCsv.
    QTest::mouseClick(r.csvButton(), Qt::LeftButton);
    QCOMPARE(saved.size(), size_t(1));
    // 49.6 ms is rounded to t50ms, and the space, slash and dash in the station name become
    // underscores.
    QCOMPARE(saved[0].name, QStringLiteral("Sub_1_Bay_2_readout_t50ms.csv"));
    QCOMPARE(saved[0].filter, QStringLiteral("CSV file"));
    const std::string expected =
        viewer::readoutCsv(*data.recording, 49.6, {}, data.measurements, data.digitalStates);
    // The bytes must equal readoutCsv's output exactly, so the widget adds nothing around it.
    QCOMPARE(saved[0].bytes, QByteArray::fromStdString(expected));
    // No device name is set, so the header shows a dash for it.
    QVERIFY(saved[0].bytes.startsWith("# Station: Sub 1/Bay-2, Device: —\n# Time: 2024-03-07"));
}

void TestCursorReadout::pngAndPdfExport() {
    CursorReadout r;
    // Sizing the widget and waiting for it to be exposed gives the grab real pixels to capture.
    r.resize(700, 600);
    r.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r));
    std::vector<Saved> saved;
    r.setSaveFunction([&](const QString& n, const QByteArray& b, const QString& f) {
        saved.push_back({n, b, f});
    });
    r.setData(dataAt(smallRecording(), 12.4));

    r.exportPng();
    QCOMPARE(saved.size(), size_t(1));
    // 12.4 ms is rounded down to t12ms.
    QCOMPARE(saved[0].name, QStringLiteral("Sub_1_Bay_2_readout_t12ms.png"));
    QCOMPARE(saved[0].filter, QStringLiteral("PNG image"));
    QImage png;
    QVERIFY(png.loadFromData(saved[0].bytes, "PNG"));
    // The check requires at least twice the table's width plus 48 px.
    QVERIFY(png.width() >= 2 * (r.analogTable()->width() + 48));
    QCOMPARE(png.pixelColor(4, 4), QColor(Qt::white));  // the margin is white
    // The capture must hand the export buttons back shown and enabled.
    QVERIFY(r.csvButton()->isVisible());                // buttons come back after the capture
    QVERIFY(r.pngButton()->isEnabled());

    r.exportPdf();
    QCOMPARE(saved.size(), size_t(2));
    // The PDF name keeps the station name as written, space and slash included.
    QCOMPARE(saved[1].name, QStringLiteral("Readout-Sub 1/Bay-2-t12ms.pdf"));
    QVERIFY(saved[1].bytes.startsWith("%PDF"));
}

void TestCursorReadout::exportsNeedACursor() {
    CursorReadout r;
    int saves = 0;
    r.setSaveFunction([&](const QString&, const QByteArray&, const QString&) { ++saves; });
    r.setData(dataAt(smallRecording(), std::nullopt));
    QVERIFY(!r.csvButton()->isEnabled());
    QVERIFY(!r.pngButton()->isEnabled());
    // Calling the exports directly also saves nothing, not only the disabled buttons.
    r.exportCsv();
    r.exportPng();
    QCOMPARE(saves, 0);
    // With no cursor the footer shows a time of zero.
    QVERIFY(r.footerLabel()->text().contains(QStringLiteral("t = 0.000 ms")));
}

void TestCursorReadout::sampleRecording() {
    // VELMOR_SAMPLES_DIR comes from the build. If the file cannot be opened, the test is skipped,
    // not failed.
    QFile file(QStringLiteral(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("sample recording not available");
    const QByteArray bytes = file.readAll();
    auto rec = std::make_shared<const comtrade::Recording>(comtrade::parseCFFFile(
        comtrade::readComtradeText(std::string_view(bytes.constData(), bytes.size()))));
    const auto [first, last] = viewer::timeBounds(*rec);
    CursorReadout r;
    r.setData(dataAt(rec, (first + last) / 2));
    QCOMPARE(r.analogTable()->rowCount(), static_cast<int>(rec->analogChannels.size()));
    for (int row = 0; row < r.analogTable()->rowCount(); ++row) {
        // Columns 1 to 6 are every value column of the single-cursor table. QVERIFY2 prints the
        // offending text.
        for (int c = 1; c < 7; ++c) {
            const QString text = r.analogTable()->item(row, c)->text();
            QVERIFY2(!text.contains(QStringLiteral("nan"), Qt::CaseInsensitive), qPrintable(text));
        }
    }
}

// In A/B mode the table and the digital grid read cursors A and B, not the
// hidden main cursor: the page hands the tab its measurements at A and B.
void TestCursorReadout::abModeReadsCursorsAAndB() {
    // The cast is needed to change the freshly built recording before it is measured.
    auto rec = std::const_pointer_cast<comtrade::Recording>(smallRecording());
    for (size_t i = 50; i < rec->samples.timestamps.size(); ++i)
        rec->samples.digital[1][i] = 1;  // D2 rises at 50 ms
    const viewer::ViewState initial = viewer::initialViewState(*rec);
    const auto factors = viewer::viewerScaleFactors(*rec, initial);
    viewer::ViewState state = initial;
    state.cursorTime = 100;  // the hidden main cursor: IA +1.50 k A, D2 high
    state.dualCursorMode = true;
    state.cursorA = 20;  // IA +1.50 k A, D2 low
    state.cursorB = 70;  // IA −1.50 k A (half a cycle later), D2 high
    // The main-cursor measurements go into the context too, so the table must ignore them in
    // favour of atA and atB.
    const auto main = viewer::measureAtMainCursor(*rec, {}, factors, 100, 50);
    const auto mainStates = viewer::digitalStatesAt(*rec, 100);
    const auto atA = viewer::measureAtPoint(*rec, {}, factors, 20, 50);
    const auto atB = viewer::measureAtPoint(*rec, {}, factors, 70, 50);
    velmor::ui::TabContext context;
    context.recording = rec;
    context.state = &state;
    context.measurements = &main;
    context.digitalStates = &mainStates;
    context.atA = &atA;
    context.atB = &atB;

    // The tab creates its own CursorReadout, which is found below as a child.
    velmor::ui::ReadoutTab tab({});
    tab.update(context, viewer::CURSOR_CHANGE);
    auto* readout = tab.findChild<CursorReadout*>();
    QVERIFY(readout);
    auto* t = readout->analogTable();
    const auto headers = [t] {
        QStringList texts;
        for (int c = 0; c < t->columnCount(); ++c)
            texts << t->horizontalHeaderItem(c)->text();
        return texts;
    };
    QCOMPARE(headers(), (QStringList{"Channel", "Instant A", "Instant B", "Δ Instant", "RMS A",
                                     "RMS B", "Δ RMS", "Angle A", "Angle B", "Δ Angle"}));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1.50 k A"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("-1.50 k A"));
    // The delta is B − A: −1500 − 1500 = −3000.
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("-3.00 k A"));
    // The RMS is compared with the formatted value at A rather than a hard-coded number, so only
    // the column's source is tested.
    QCOMPARE(t->item(0, 4)->text(), QString::fromStdString(viewer::formatReadoutValue(
                                        atA.at(viewer::ChannelKey::analog(0)).rms, "A")));
    const auto phaseA = atA.at(viewer::ChannelKey::analog(0)).phase;
    const auto phaseB = atB.at(viewer::ChannelKey::analog(0)).phase;
    QVERIFY(phaseA && phaseB);
    QCOMPARE(t->item(0, 9)->text(),
             QString::fromStdString(viewer::formatAngle(viewer::phaseDelta(*phaseA, *phaseB))));
    auto* grid = readout->digitalGrid()->findChild<QGridLayout*>();
    // D2 is the second label in the first row. It was low at 20 ms and high at 70 ms, after rising
    // at 50.
    auto* d2 = qobject_cast<QLabel*>(grid->itemAtPosition(0, 1)->widget());
    QCOMPARE(d2->toolTip(), QStringLiteral("D2 — A: 0, B: 1"));

    // Only A set: B's and the differences' cells are empty.
    state.cursorB.reset();
    // An empty set of readings stands for a missing cursor B.
    const viewer::PointMeasurements none;
    context.atB = &none;
    tab.update(context, viewer::CURSOR_CHANGE);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1.50 k A"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("—"));
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("—"));
    QCOMPARE(d2->toolTip(), QStringLiteral("D2 — A: 0, B: —"));

    // Back to one cursor: the usual columns at the main cursor.
    state.dualCursorMode = false;
    tab.update(context, viewer::CURSOR_CHANGE);
    // The single-cursor layout has seven columns. Column 2 becomes Pk+, which is +1500 over the
    // cycle.
    QCOMPARE(t->columnCount(), 7);
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("Instant"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("1.50 k A"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("1.50 k A"));  // Pk+
    QCOMPARE(d2->toolTip(), QStringLiteral("D2"));
}

// QTEST_MAIN builds the application and runs each private slot as a test. The .moc include is
// needed for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestCursorReadout)
#include "tst_cursor_readout.moc"
