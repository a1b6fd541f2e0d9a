/*
 * Tests the dialog that picks channels for fault detection, built from a list of four analog
 * channels. It starts in global mode with the current channels chosen, and the detect button is
 * enabled. Unticking global enables per-channel boxes, grouped under tri-state group boxes with
 * counts, and a footer that counts the selection. The static ask runs the dialog modally and is
 * driven by zero-delay timers that press its buttons from inside its event loop. Names containing
 * "&" must show literally and never become shortcuts.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/viewer/fault_window_dialog.h"

using velmor::ui::FaultWindowDialog;

namespace {

std::vector<velmor::comtrade::AnalogChannel> channels() {
    std::vector<velmor::comtrade::AnalogChannel> list;
    // The tests expect VA under Voltages, IA and IB (indices 1 and 2) under Currents, and F under
    // Other.
    for (auto [name, unit] : {std::pair{"VA", "kV"}, {"IA", "A"}, {"IB", "A"}, {"F", "Hz"}}) {
        velmor::comtrade::AnalogChannel ch;
        ch.name = name;
        ch.unit = unit;
        list.push_back(ch);
    }
    return list;
}

// The name a screen reader announces, which is also what the button shows.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // Returns an empty string when Qt has no accessible interface for the widget.
    return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace

class TestFaultWindowDialog : public QObject {
    Q_OBJECT
private slots:
    void globalModeIsTheDefault();
    void channelModeGroupsAndFooter();
    void askReturnsNothingWhenCancelled();
    void ampersandsShowAsWritten();
};

void TestFaultWindowDialog::globalModeIsTheDefault() {
    FaultWindowDialog d(channels());
    QCOMPARE(d.windowTitle(), QStringLiteral("Fault Detection Channels"));
    QVERIFY(d.globalCheck()->isChecked());
    QCOMPARE(accessibleName(d.globalCheck()), QStringLiteral("Global inception & clearance"));
    // In global mode the per-channel boxes are disabled.
    QVERIFY(!d.channelCheck(1)->isEnabled());
    QCOMPARE(d.footer()->text(), QStringLiteral("Detects on all current channels"));
    QVERIFY(d.detectButton()->isEnabled());
    QCOMPARE(d.cancelButton()->text(), QStringLiteral("Cancel"));
    const auto choice = d.choice();
    QVERIFY(choice.global);
    // Global mode still reports a channel set: the two currents, IA and IB.
    QCOMPARE(choice.channels, (std::set<int>{1, 2}));
}

void TestFaultWindowDialog::channelModeGroupsAndFooter() {
    FaultWindowDialog d(channels());
    d.show();
    // Unticking global switches to per-channel mode with the currents still ticked.
    d.globalCheck()->click();
    QVERIFY(d.channelCheck(1)->isEnabled());
    QCOMPARE(d.footer()->text(), QStringLiteral("2 channels selected"));
    QCOMPARE(d.groupCheck(0)->text(), QStringLiteral("Voltages (0/1)"));
    QCOMPARE(d.groupCheck(1)->text(), QStringLiteral("Currents (2/2)"));
    QCOMPARE(d.groupCheck(1)->checkState(), Qt::Checked);
    QCOMPARE(d.groupCheck(2)->text(), QStringLiteral("Other (0/1)"));

    // Unticking IB leaves one of two currents, so the group box shows partially checked.
    d.channelCheck(2)->click();  // one current left
    QCOMPARE(d.groupCheck(1)->checkState(), Qt::PartiallyChecked);
    QCOMPARE(d.footer()->text(), QStringLiteral("1 channel selected"));
    d.groupCheck(1)->click();  // some selected: selects all
    QCOMPARE(d.groupCheck(1)->checkState(), Qt::Checked);
    d.groupCheck(1)->click();  // all selected: clears
    QCOMPARE(d.groupCheck(1)->text(), QStringLiteral("Currents (0/2)"));
    QCOMPARE(d.footer()->text(), QStringLiteral("0 channels selected"));
    // With nothing selected, detection cannot start.
    QVERIFY(!d.detectButton()->isEnabled());

    d.groupCheck(0)->click();
    QCOMPARE(d.groupCheck(0)->checkState(), Qt::Checked);
    QVERIFY(d.detectButton()->isEnabled());
    const auto choice = d.choice();
    QVERIFY(!choice.global);
    // Only VA is chosen now, so the set holds its index 0 alone.
    QCOMPARE(choice.channels, std::set<int>{0});
}

void TestFaultWindowDialog::askReturnsNothingWhenCancelled() {
    // ask blocks in the dialog's own event loop, so the zero-delay timer fires inside it and finds
    // the dialog as the active modal widget.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<FaultWindowDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->cancelButton()->click();
    });
    // Cancelling makes ask return an empty optional.
    QVERIFY(!FaultWindowDialog::ask(channels(), nullptr));
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<FaultWindowDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->detectButton()->click();
    });
    const auto choice = FaultWindowDialog::ask(channels(), nullptr);
    // Pressing detect without changes returns the default, global, choice.
    QVERIFY(choice && choice->global);
}

void TestFaultWindowDialog::ampersandsShowAsWritten() {
    auto list = channels();
    list[2].name = "IB & IN";
    FaultWindowDialog d(list);
    d.show();
    QCOMPARE(accessibleName(d.globalCheck()), QStringLiteral("Global inception & clearance"));
    // The channel's name is read back with its ampersand intact, as the button shows it.
    QCOMPARE(accessibleName(d.channelCheck(2)), QStringLiteral("IB & IN"));
    // No "&" became a shortcut: Alt+C does not toggle the global box.
    QVERIFY(d.globalCheck()->shortcut().isEmpty());
    QVERIFY(d.channelCheck(2)->shortcut().isEmpty());
}

// QTEST_MAIN builds the QApplication that the dialogs and modal loops need, and runs each slot as
// a test.
QTEST_MAIN(TestFaultWindowDialog)
#include "tst_fault_window_dialog.moc"
