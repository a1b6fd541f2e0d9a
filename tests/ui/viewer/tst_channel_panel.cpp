// The channel panel's list and measurement columns, fed as the page feeds it.

#include <QtTest>

#include <QCheckBox>
#include <QFrame>

#include "ui/viewer/channel_panel.h"
#include "ui/viewer/display_scale_menu.h"

using namespace velmor;
using velmor::ui::ChannelPanel;

namespace {

std::shared_ptr<const comtrade::Recording> threeChannels() {
    auto r = std::make_shared<comtrade::Recording>();
    for (const char* name : {"IA", "IB", "VN"}) {
        comtrade::AnalogChannel c;
        c.name = name;
        c.unit = name[0] == 'I' ? "A" : "V";
        r->analogChannels.push_back(c);
    }
    r->samples.timestamps = {0, 1};
    r->samples.analog.assign(3, std::vector<double>{0, 0});
    return r;
}

// The three analog channels and two digital ones: TRIP changes, CB does not.
std::shared_ptr<const comtrade::Recording> withTripAndBreaker() {
    auto recording = std::make_shared<comtrade::Recording>(*threeChannels());
    for (const char* name : {"TRIP", "CB"}) {
        comtrade::DigitalChannel d;
        d.name = name;
        recording->digitalChannels.push_back(d);
    }
    recording->samples.digital = {{0, 1}, {0, 0}};
    return recording;
}

}  // namespace

class TestChannelPanel : public QObject {
    Q_OBJECT

private slots:
    void customGroupsListEachChannelOnce() {
        ChannelPanel panel;
        viewer::ViewState state;
        state.visibleAnalog = {0, 1, 2};
        state.groupBy = "custom";
        state.customGroups = {{"First", {1, 0, 1}, std::nullopt}, {"Second", {0, 7}, std::nullopt}};
        panel.setState(threeChannels(), state, {});
        // The group's order, the repeat and the channel already shown by the
        // first group dropped, the stale key ignored, then the rest.
        QCOMPARE(panel.analogRowNames(),
                 (QStringList{QStringLiteral("IB"), QStringLiteral("IA"), QStringLiteral("VN")}));
    }

    void dualCursorColumns() {
        ChannelPanel panel;
        viewer::ViewState state;
        state.visibleAnalog = {0, 1, 2};
        panel.setState(threeChannels(), state, {});
        ui::PanelMeasurements m;
        m.dualCursorMode = true;
        m.cursorA = 10;
        m.cursorB = 20;
        m.atA[viewer::ChannelKey::analog(0)] = {1234.5, 0.005, 170.0};  // IA
        m.atB[viewer::ChannelKey::analog(0)] = {-2.0, 0.0004, -170.0};
        panel.setMeasurements(m);
        panel.setDeltaMetric(ChannelPanel::DeltaMetric::Phase);
        QCOMPARE(panel.measurementHeaders().last(), QStringLiteral("Δ∠"));
        // Phase delta wrapped into (−180°, 180°]: −170 − 170 = −340 → 20.
        QCOMPARE(panel.measurementCells(0),
                 (QStringList{"1.2k", "-2.0", "5.0e-3", "4.0e-4", "170.0°", "-170.0°", "20.0°"}));
        // A channel without readings at either cursor shows dashes.
        QCOMPARE(panel.measurementCells(2).last(), QStringLiteral("—"));
    }

    void changedDigitalFollowsTheCallersScan() {
        auto recording = withTripAndBreaker();
        viewer::ViewState state;
        state.visibleDigital = {0};

        ChannelPanel scanned;
        scanned.setState(recording, state, {});
        QCOMPARE(scanned.digitalSelectionState(), QStringLiteral("changed"));

        // The page hands over its own scan; the panel takes it as it is.
        ChannelPanel given;
        const std::set<int> changing{1};
        given.setState(recording, state, {}, &changing);
        QCOMPARE(given.digitalSelectionState(), QStringLiteral("custom"));
        state.visibleDigital = {1};
        given.setState(recording, state, {}, &changing);
        QCOMPARE(given.digitalSelectionState(), QStringLiteral("changed"));
    }

    void digitalRowsOfANewRecordingFollowInALaterTurn() {
        auto recording = withTripAndBreaker();
        viewer::ViewState state;
        state.visibleDigital = {0};
        auto checkedBoxes = [](ChannelPanel& panel, const char* name) {
            int n = 0;
            for (auto* box : panel.findChildren<QCheckBox*>(QString::fromLatin1(name)))
                n += box->isChecked();
            return n;
        };

        ChannelPanel panel;
        panel.setState(recording, state, {});
        QVERIFY(!panel.findChild<QCheckBox*>(QStringLiteral("digitalRow-0")));
        QTRY_VERIFY(panel.findChild<QCheckBox*>(QStringLiteral("digitalRow-0")));
        // A change on the same recording rebuilds every row at once.
        state.visibleDigital = {0, 1};
        panel.setState(recording, state, {});
        QCOMPARE(checkedBoxes(panel, "digitalRow-1"), 1);

        // Asking for a box before its turn completes the list.
        ChannelPanel asked;
        asked.setState(recording, state, {});
        QVERIFY(asked.digitalBox(1) && asked.digitalBox(1)->isChecked());
    }

    void displayValuesChevronFollowsThePopover() {
        ChannelPanel panel;
        panel.show();
        auto* menu = panel.scaleMenu();
        QCOMPARE(menu->text(), QStringLiteral("Primary ▾"));
        QCOMPARE(menu->toolTip(), QStringLiteral("Display values: Primary"));
        QFrame* popover = menu->openMenu();
        QTRY_COMPARE(menu->text(), QStringLiteral("Primary ▴"));
        popover->hide();
        QTRY_COMPARE(menu->text(), QStringLiteral("Primary ▾"));
    }
};

QTEST_MAIN(TestChannelPanel)
#include "tst_channel_panel.moc"
