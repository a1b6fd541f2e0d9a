// The channel panel's list and measurement columns, fed as the page feeds it.

#include <QtTest>

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>

#include "ui/viewer/channel_panel.h"
#include "ui/viewer/display_scale_menu.h"

using namespace velmor;
using velmor::ui::ChannelPanel;

namespace {

// Three analog channels, IA, IB and VN, each with two zero samples. The unit comes from the first
// letter: "A" for I, "V" otherwise. The tests use only names and indices.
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
    // Copies a fresh three-channel recording into a mutable one, because threeChannels returns a
    // pointer to const.
    auto recording = std::make_shared<comtrade::Recording>(*threeChannels());
    for (const char* name : {"TRIP", "CB"}) {
        comtrade::DigitalChannel d;
        d.name = name;
        recording->digitalChannels.push_back(d);
    }
    // The rows follow the push order: TRIP goes 0→1 and CB stays 0, so a scan of the samples finds
    // only channel 0 changing.
    recording->samples.digital = {{0, 1}, {0, 0}};
    return recording;
}

template <typename T>
T* childWithText(QWidget* parent, const QString& text) {
    // findChildren searches recursively, so a matching widget inside nested layouts or frames is
    // found too. The first match wins, and nullptr means none matched.
    for (T* child : parent->findChildren<T*>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

bool accessibleChecked(QWidget* widget) {
    // Reads the checked state that assistive technology reports, not QAbstractButton::isChecked.
    // It is false when Qt has no interface for the widget.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface && iface->state().checked;
}

// The colour at the middle of a button's left padding, as drawn.
QColor fillOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    // The grab is in device pixels, so x is scaled by devicePixelRatio to stay 4 logical pixels
    // in. height() is already in device pixels, so halving it gives the middle row.
    return image.pixelColor(4 * image.devicePixelRatio(), image.height() / 2);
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
        // Channel 1 appears twice in First, and Second holds channel 0 (already placed) and 7 (no
        // such channel), so only first appearances of real channels survive.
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
        // Each entry holds three readings. The cells list each reading at A and then at B, so
        // 1234.5 and −2.0 come first as "1.2k" and "-2.0".
        m.atA[viewer::ChannelKey::analog(0)] = {1234.5, 0.005, 170.0};  // IA
        m.atB[viewer::ChannelKey::analog(0)] = {-2.0, 0.0004, -170.0};
        panel.setMeasurements(m);
        // The metric is set after the readings, so the last header and cells must follow the
        // metric without new measurements.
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

        // With no scan passed in, the panel scans the samples itself. Only TRIP changes, so
        // showing just channel 0 counts as "changed".
        ChannelPanel scanned;
        scanned.setState(recording, state, {});
        QCOMPARE(scanned.digitalSelectionState(), QStringLiteral("changed"));

        // The page hands over its own scan; the panel takes it as it is.
        ChannelPanel given;
        // The page's set names CB, even though CB never changes. The panel trusts the set, so {0}
        // becomes "custom" and {1} becomes "changed".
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
        // On a new recording the digital rows are not built in the same call. QTRY_VERIFY runs the
        // event loop until they appear or the timeout passes.
        QVERIFY(!panel.findChild<QCheckBox*>(QStringLiteral("digitalRow-0")));
        QTRY_VERIFY(panel.findChild<QCheckBox*>(QStringLiteral("digitalRow-0")));
        // A change on the same recording rebuilds every row at once.
        state.visibleDigital = {0, 1};
        panel.setState(recording, state, {});
        QCOMPARE(checkedBoxes(panel, "digitalRow-1"), 1);

        // Asking for a box before its turn completes the list.
        ChannelPanel asked;
        asked.setState(recording, state, {});
        // No event loop runs here, so the box exists only because digitalBox builds the rows on
        // demand.
        QVERIFY(asked.digitalBox(1) && asked.digitalBox(1)->isChecked());
    }

    void displayValuesChevronFollowsThePopover() {
        ChannelPanel panel;
        panel.show();
        auto* menu = panel.scaleMenu();
        // ▾ marks a closed popover and ▴ an open one. QTRY_COMPARE lets the event loop deliver the
        // show and hide before comparing.
        QCOMPARE(menu->text(), QStringLiteral("Primary ▾"));
        QCOMPARE(menu->toolTip(), QStringLiteral("Display values: Primary"));
        QFrame* popover = menu->openMenu();
        QTRY_COMPARE(menu->text(), QStringLiteral("Primary ▴"));
        popover->hide();
        QTRY_COMPARE(menu->text(), QStringLiteral("Primary ▾"));
    }

    // The current display mode is the one checked and filled with the
    // primary colour; a press on it keeps it.
    void displayValuesHighlightsTheCurrentMode() {
        ChannelPanel panel;
        panel.show();
        auto* menu = panel.scaleMenu();
        QSignalSpy changed(menu, &ui::DisplayScaleMenu::scalingChanged);
        comtrade::ScalingConfig config = comtrade::DEFAULT_SCALING_CONFIG;
        for (const char* mode : {"secondary", "primary"}) {
            config.displayMode = mode;
            // Each pass sets the mode from outside first, so the highlight is tested for a mode
            // the popover did not choose itself.
            menu->setScaling(config, {});
            QFrame* popover = menu->openMenu();
            QVERIFY(QTest::qWaitForWindowExposed(popover));
            auto* primary = popover->findChild<QPushButton*>(QStringLiteral("displayMode_primary"));
            auto* secondary =
                popover->findChild<QPushButton*>(QStringLiteral("displayMode_secondary"));
            QVERIFY(primary && secondary);
            QPushButton* on = config.displayMode == "primary" ? primary : secondary;
            QPushButton* off = on == primary ? secondary : primary;
            QVERIFY(accessibleChecked(on));
            QVERIFY(!accessibleChecked(off));
            const QColor highlight = popover->palette().color(QPalette::Highlight);
            QCOMPARE(fillOf(on), highlight);
            QVERIFY(fillOf(off) != highlight);

            // Clearing the spy makes the count below cover only this pass's two clicks: the press
            // on the current mode also emits, and the press on the other one emits the new mode
            // last.
            changed.clear();
            on->click();  // already current: stays checked
            QVERIFY(accessibleChecked(on));
            off->click();
            QCOMPARE(changed.count(), 2);
            QCOMPARE(changed.last().at(0).value<comtrade::ScalingConfig>().displayMode,
                     on == primary ? std::string("secondary") : std::string("primary"));
            QVERIFY(accessibleChecked(off));
            QVERIFY(!accessibleChecked(on));
            popover->hide();
        }
    }

    // "Clear override" is there exactly while the channel has an override,
    // also when the override is set or cleared with the popover open.
    void yScaleClearOverrideFollowsTheOverride() {
        ChannelPanel panel;
        panel.show();
        viewer::ViewState state;
        state.visibleAnalog = {0, 1, 2};
        const auto recording = threeChannels();
        panel.setState(recording, state, {});
        QSignalSpy chosen(&panel, &ChannelPanel::yOverrideChosen);

        // The popover is for channel 1, IB. It starts with no override, so the clear button exists
        // but is hidden.
        QFrame* popover = panel.openYScalePopover(1);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        auto* clear = childWithText<QPushButton>(popover, QStringLiteral("Clear override"));
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());

        childWithText<QRadioButton>(popover, QStringLiteral("Fit this channel"))->click();
        // The choice is reported once and the button shows at once, before the page answers
        // through setState.
        QCOMPARE(chosen.count(), 1);
        QVERIFY(clear->isVisible());
        state.channelYOverrides[1] = viewer::YOverride{"fit"};
        // The page's answer agrees with the choice, so the button must stay as it is.
        panel.setState(recording, state, {});  // the page answers
        QVERIFY(clear->isVisible());

        childWithText<QRadioButton>(popover, QStringLiteral("Follow global"))->click();
        // Choosing the global setting hides the button at once, again before the page's answer.
        QVERIFY(!clear->isVisible());
        state.channelYOverrides.clear();
        panel.setState(recording, state, {});
        QVERIFY(!clear->isVisible());
        popover->close();

        // Opened on a channel with an override: the button clears it and closes.
        state.channelYOverrides[2] = viewer::YOverride{"manual-scale", 2};
        panel.setState(recording, state, {});
        // QPointer turns null if closing deletes the popover. The check below accepts either
        // deletion or hiding, and QTRY allows a deferred close.
        QPointer<QFrame> second = panel.openYScalePopover(2);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        clear = childWithText<QPushButton>(second, QStringLiteral("Clear override"));
        QVERIFY(clear && clear->isVisible());
        chosen.clear();
        clear->click();
        QCOMPARE(chosen.count(), 1);
        // The signal carries the channel index and an empty override, meaning the override is
        // cleared.
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
        QVERIFY(!chosen.at(0).at(1).value<std::optional<viewer::YOverride>>().has_value());
        QTRY_VERIFY(!second || !second->isVisible());
    }
};

// QTEST_MAIN builds the application and runs each private slot as a test. The .moc include is
// needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestChannelPanel)
#include "tst_channel_panel.moc"
