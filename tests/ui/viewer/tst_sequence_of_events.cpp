// The event list on the Readout tab: rows and texts read through the
// accessibility tree, the filter, the exports, and a long list built off the
// UI thread.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "core/viewer/view_change.h"
#include "ui/viewer/readout_tab.h"
#include "ui/viewer/sequence_of_events_view.h"

namespace comtrade = velmor::comtrade;
namespace viewer = velmor::viewer;
using velmor::ui::SequenceOfEventsView;

namespace {

// 1 kHz for `n` ms; trigger 20 ms after the start. TRIP rises at 5 ms and
// falls at 25 ms, CB rises at 12 ms; SPARE never changes. With `toggles`,
// FAST toggles every `toggleEvery` samples.
std::shared_ptr<const comtrade::Recording> switching(std::size_t n = 40,
                                                     std::size_t toggleEvery = 0) {
    // Sample stamps are the sample indices, so sample i sits at i ms. The trigger at start + 20
    // therefore falls on sample 20.
    auto r = std::make_shared<comtrade::Recording>();
    r->metadata.stationName = "Ridge 132 kV";
    r->metadata.deviceId = "F7";
    r->metadata.startTime = 1'700'000'000'000.0;
    r->metadata.triggerTime = r->metadata.startTime + 20;
    // The order here fixes the digital row indices used below: 0 TRIP, 1 CB, 2 SPARE, 3 FAST.
    for (const char* name : {"TRIP", "CB", "SPARE", "FAST"}) {
        comtrade::DigitalChannel ch;
        ch.name = name;
        r->digitalChannels.push_back(ch);
    }
    for (std::size_t i = 0; i < n; ++i)
        r->samples.timestamps.push_back(static_cast<double>(i));
    r->samples.digital.assign(4, std::vector<uint8_t>(n, 0));
    // TRIP reads 1 on samples 5 to 24, so it changes at 5 and changes back at 25.
    for (std::size_t i = 5; i < 25; ++i)
        r->samples.digital[0][i] = 1;
    for (std::size_t i = 12; i < n; ++i)
        r->samples.digital[1][i] = 1;
    // With toggleEvery 2, FAST reads 0,0,1,1,0,0…, so it changes at every even sample from 2 on.
    if (toggleEvery > 0)
        for (std::size_t i = 0; i < n; ++i)
            r->samples.digital[3][i] = (i / toggleEvery) % 2;
    return r;
}

QString accessibleText(QWidget* w) {
    // A QLabel's accessible Name is the text it shows, so this returns what a screen reader would
    // announce.
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

// Reads the cell through the accessible table instead of the model, which checks that the
// accessible cells were updated. A cell outside the table gives an empty string.
QString cell(QTableView* table, int row, int column) {
    auto* iface = QAccessible::queryAccessibleInterface(table);
    auto* tableIface = iface->tableInterface();
    auto* c = tableIface->cellAt(row, column);
    return c ? c->text(QAccessible::Name) : QString();
}

// Searches all descendants and returns the first button whose label matches exactly, or null.
// QVERIFY on the result therefore checks that a button with that label exists.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QLabel* labelNamed(QWidget* w, const QString& name) {
    for (auto* l : w->findChildren<QLabel*>())
        if (l->objectName() == name)
            return l;
    return nullptr;
}

}  // namespace

// Each slot builds its own view. initTestCase runs first and turns accessibility on, which cell()
// and accessibleText() rely on.
class TestSequenceOfEvents : public QObject {
    Q_OBJECT
private slots:
    // Accessibility switched on, as a screen reader does: Qt then keeps the
    // table's accessible cells in step with the model.
    void initTestCase() { QAccessible::setActive(true); }

    void readoutTabSwitchesToTheEventList() {
        velmor::ui::ReadoutTab tab({});
        const auto rec = switching();
        viewer::ViewState state;
        velmor::ui::TabContext context;
        context.recording = rec;
        context.state = &state;
        tab.update(context, viewer::RECORDING_CHANGE);
        tab.show();
        auto* eventsButton = button(&tab, QStringLiteral("Sequence of Events"));
        QVERIFY(eventsButton && eventsButton->isEnabled());
        eventsButton->click();
        auto* view = tab.events();
        QVERIFY(view->isVisible());
        // The list is built asynchronously, so QTRY_VERIFY polls until the build ends before the
        // table is read.
        QTRY_VERIFY(!view->isBuilding());

        auto* table = view->findChild<QTableView*>();
        // There are three transitions: TRIP up at 5, CB up at 12 and TRIP down at 25. SPARE and
        // FAST stay 0 and count as the two idle channels.
        QCOMPARE(table->model()->rowCount(), 3);
        // Column 2 is the time relative to the trigger: 5 − 20 = −15.000. The first row has no row
        // before it, so its Δt in column 3 is a dash.
        QCOMPARE(cell(table, 0, 2), QStringLiteral("-15.000"));
        QCOMPARE(cell(table, 0, 3), QStringLiteral("—"));
        QCOMPARE(cell(table, 0, 4), QStringLiteral("TRIP"));
        QCOMPARE(cell(table, 0, 5), QStringLiteral("0 → 1"));
        // Δt is taken from the previous row: CB at 12 minus TRIP at 5 gives 7.000.
        QCOMPARE(cell(table, 1, 3), QStringLiteral("7.000"));
        QCOMPARE(cell(table, 2, 5), QStringLiteral("1 → 0"));
        QCOMPARE(accessibleText(labelNamed(view, "eventCount")), QStringLiteral("3 events"));
        // The footer's time ends in .020 because the trigger is 20 ms after the start.
        QCOMPARE(accessibleText(labelNamed(view, "triggerFooter")),
                 QStringLiteral("Trigger: 2023-11-14 22:13:20.020"));
        QCOMPARE(accessibleText(labelNamed(view, "channelFooter")),
                 QStringLiteral("2 active channels · 2 idle hidden"));
        auto* idle = button(view, QStringLiteral("2 idle channels hidden"));
        QVERIFY(idle);
        // The click relabels the button from hidden to shown and fills the idle label, which lists
        // the idle channels in channel order.
        idle->click();
        QCOMPARE(idle->text(), QStringLiteral("2 idle channels shown"));
        QCOMPARE(accessibleText(labelNamed(view, "idleChannels")),
                 QStringLiteral("Idle: SPARE, FAST"));

        // Filtering to CB lists its one event with no Δt; all channels is no filter.
        view->setFilter({"CB"});
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("—"));
        QCOMPARE(accessibleText(labelNamed(view, "eventCount")),
                 QStringLiteral("1 event (filtered)"));
        // With one of the two active channels chosen, the filter button reads "1 of 2". Choosing
        // both brings back all rows and the plain "Filter channels" label.
        QVERIFY(button(view, QStringLiteral("1 of 2")));
        view->setFilter({"CB", "TRIP"});
        QCOMPARE(table->model()->rowCount(), 3);
        QVERIFY(button(view, QStringLiteral("Filter channels")));

        // Going back to the cursor readout hides the event view.
        button(&tab, QStringLiteral("Cursor Readout"))->click();
        QVERIFY(!view->isVisible());
    }

    void exportsGoThroughTheSaveDialog() {
        SequenceOfEventsView view;
        QStringList names;
        QList<QByteArray> saved;
        // Each export hands the save function a file name and the bytes. Collecting both lets the
        // test check them without a dialog, and the third argument is ignored.
        view.setSaveFunction([&](const QString& name, const QByteArray& bytes, const QString&) {
            names << name;
            saved << bytes;
        });
        view.resize(700, 400);
        view.show();
        view.setRecording(switching());
        QTRY_VERIFY(!view.isBuilding());
        button(&view, QStringLiteral("CSV"))->click();
        button(&view, QStringLiteral("PNG"))->click();
        button(&view, QStringLiteral("PDF"))->click();
        // Saves may finish after the clicks return, so the count is polled.
        QTRY_COMPARE(names.size(), 3);
        // The CSV and PNG names replace the station's spaces with underscores. The PDF name keeps
        // the spaces and carries more text between the station and the extension.
        QCOMPARE(names[0], QStringLiteral("Ridge_132_kV_SOE.csv"));
        QVERIFY(saved[0].startsWith("# Sequence of Events: Ridge 132 kV\n# Device: F7\n"));
        QCOMPARE(names[1], QStringLiteral("Ridge_132_kV_SOE.png"));
        // Each payload is checked only by its leading bytes: the PNG signature and the "%PDF"
        // header.
        QVERIFY(saved[1].startsWith("\x89PNG"));
        QVERIFY(names[2].startsWith(QStringLiteral("SOE-Ridge 132 kV-")) &&
                names[2].endsWith(".pdf"));
        QVERIFY(saved[2].startsWith("%PDF"));

        button(&view, QStringLiteral("Copy"))->click();
        QCOMPARE(QApplication::clipboard()->text(), view.csvText());
        // After copying, the button is relabelled "Copied", which this lookup finds.
        QVERIFY(button(&view, QStringLiteral("Copied")));
    }

    void emptyStatesAndLongLists() {
        SequenceOfEventsView view;
        view.show();
        auto none = std::make_shared<comtrade::Recording>();
        // The recording has three samples but no digital channels, so the view shows a message
        // instead of events.
        none->samples.timestamps = {0, 1, 2};
        view.setRecording(none);
        QTRY_VERIFY(!view.isBuilding());
        QCOMPARE(accessibleText(labelNamed(&view, "eventsMessage")),
                 QStringLiteral("This recording contains no digital channels."));

        // 10,000 transitions: built off the UI thread, listed whole.
        view.setRecording(switching(20'020, 2));
        // This is checked straight after setRecording: a build this large is still running, which
        // shows it happens off the call.
        QVERIFY(view.isBuilding());
        QTRY_VERIFY(!view.isBuilding());
        // FAST changes at samples 2, 4, …, 20,018, which is 20,018 / 2 = 10,009 transitions.
        QCOMPARE(view.findChild<QTableView*>()->model()->rowCount(), 10'012); // 10,009 of FAST, 3 others
    }
};

QTEST_MAIN(TestSequenceOfEvents)
#include "tst_sequence_of_events.moc"
