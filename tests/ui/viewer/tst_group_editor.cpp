// The custom-group editor: groups are edited in place and handed back only
// on "Apply".

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "ui/viewer/group_editor.h"

using namespace velmor;
using velmor::ui::GroupEditor;

namespace {

GroupEditor::Input mergedInput() {
    GroupEditor::Input in;
    for (const char* name : {"S1_IA", "S1_IB", "S2_IA", "S2_VA"}) {
        comtrade::AnalogChannel c;
        c.name = name;
        c.unit = "A";
        in.analog.push_back(c);
    }
    comtrade::ComputedSignal p;
    p.id = "cs_1";
    p.name = "P";
    p.color = "#ff0000";
    in.computed.push_back(p);
    in.sourceNames = {"Bay one", "Bay two"};
    in.sourcePrefixes = {"S1", "S2"};
    viewer::CustomGroup existing;
    existing.label = "Mixed";
    existing.channelIndices = {3, 0, 9, 0};  // its own order, a stale key, a repeat
    existing.computedIds = std::vector<std::string>{"gone"};
    in.groups = {existing};
    return in;
}

}  // namespace

class TestGroupEditor : public QObject {
    Q_OBJECT

private slots:
    void editsAndAppliesGroups() {
        GroupEditor editor(mergedInput());
        QSignalSpy applied(&editor, &GroupEditor::applied);

        // An untouched group keeps its order; stale and repeated keys and
        // unknown computed ids are dropped.
        auto groups = editor.groups();
        QCOMPARE(groups.size(), size_t(1));
        QCOMPARE(groups[0].channelIndices, (std::vector<int>{3, 0}));
        QVERIFY(!groups[0].computedIds);

        // A new group with a blank label gets a numbered one; members are
        // stored in channel order with the computed signal by id.
        editor.addGroup();
        QCOMPARE(editor.currentGroup(), 1);
        editor.setComputedMember("cs_1", true);
        editor.setAnalogMember(2, true);
        editor.setAnalogMember(1, true);
        editor.setLabel(QStringLiteral("   "));
        groups = editor.groups();
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(groups[1].label, std::string("Group 2"));
        QCOMPARE(groups[1].channelIndices, (std::vector<int>{1, 2}));
        QCOMPARE(groups[1].computedIds, std::optional(std::vector<std::string>{"cs_1"}));

        // Switching groups shows each one's own members.
        editor.selectGroup(0);
        auto* members = editor.findChild<QListWidget*>(QStringLiteral("groupMembers"));
        QCOMPARE(members->item(3)->checkState(), Qt::Checked);
        QCOMPARE(members->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("groupLabel"))->text(),
                 QStringLiteral("Mixed"));

        // One group per merge source, named after it.
        editor.removeGroup(0);
        editor.groupBySource();
        groups = editor.groups();
        QCOMPARE(groups.size(), size_t(3));
        QCOMPARE(groups[1].label, std::string("Bay one"));
        QCOMPARE(groups[1].channelIndices, (std::vector<int>{0, 1}));
        QCOMPARE(groups[2].label, std::string("Bay two"));
        QCOMPARE(groups[2].channelIndices, (std::vector<int>{2, 3}));

        QCOMPARE(applied.size(), 0);
        editor.applyButton()->click();
        QCOMPARE(applied.size(), 1);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
    }

    void cancelReportsNothing() {
        GroupEditor editor(mergedInput());
        QSignalSpy applied(&editor, &GroupEditor::applied);
        editor.addGroup(QStringLiteral("New"));
        editor.reject();
        QCOMPARE(applied.size(), 0);
        // Without a merge there is no per-source shortcut.
        auto in = mergedInput();
        in.sourceNames.reset();
        in.sourcePrefixes.reset();
        GroupEditor plain(in);
        bool found = false;
        for (auto* b : plain.findChildren<QPushButton*>())
            found |= b->text() == QStringLiteral("One group per source");
        QVERIFY(!found);
    }
};

QTEST_MAIN(TestGroupEditor)
#include "tst_group_editor.moc"
