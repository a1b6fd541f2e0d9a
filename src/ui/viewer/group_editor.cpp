/*
 * Edits custom channel groups in a dialog. The left list names the groups; the right side shows
 * the current group's label and a checkable list of every analog channel followed by the computed
 * signals. The member list is built once, and only its check marks change. showGroup() loads them
 * from m_groups and storeMembers() writes them back on each user check. m_loading mutes the list
 * signals while code fills or selects rows, so only user edits reach showGroup and storeMembers.
 * groups() cleans the groups for output, and Apply emits them through applied().
 */
#include "ui/viewer/group_editor.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/viewer/chart_rows.h"

namespace velmor::ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A small round swatch for a member's colour.
QIcon dotIcon(const std::string& color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A colour string that QColor cannot parse falls back to grey.
    QColor c = QColor::fromString(qs(color));
    p.setBrush(c.isValid() ? c : QColor(Qt::gray));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pixmap);
}

constexpr int ROLE_KEY = Qt::UserRole;     // analog key, or −1 for a computed signal
constexpr int ROLE_ID = Qt::UserRole + 1;  // computed signal id

}  // namespace

GroupEditor::GroupEditor(Input input, QWidget* parent)
    : QDialog(parent), m_in(std::move(input)), m_groups(m_in.groups) {
    setWindowTitle(QStringLiteral("Edit groups"));
    setObjectName(QStringLiteral("groupEditor"));
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns, 1);

    // Left: the groups.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("<b>Groups</b>"), this));
    m_groupList = new QListWidget(this);
    m_groupList->setObjectName(QStringLiteral("groupList"));
    left->addWidget(m_groupList, 1);
    auto* groupButtons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add group"), this);
    m_remove = new QPushButton(QStringLiteral("Remove group"), this);
    groupButtons->addWidget(add);
    groupButtons->addWidget(m_remove);
    left->addLayout(groupButtons);
    // The per-source button appears only when both source names and prefixes are given, the same
    // condition that sourceOf() and groupBySource() check.
    if (m_in.sourceNames && m_in.sourcePrefixes) {
        m_bySource = new QPushButton(QStringLiteral("One group per source"), this);
        m_bySource->setToolTip(
            QStringLiteral("Adds a group for each recording of the merge, holding its channels"));
        left->addWidget(m_bySource);
        connect(m_bySource, &QPushButton::clicked, this, &GroupEditor::groupBySource);
    }
    columns->addLayout(left, 2);

    // Right: the current group's label and members.
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("<b>Label</b>"), this));
    m_label = new QLineEdit(this);
    m_label->setObjectName(QStringLiteral("groupLabel"));
    m_label->setPlaceholderText(QStringLiteral("Group name"));
    right->addWidget(m_label);
    right->addWidget(new QLabel(QStringLiteral("<b>Channels</b>"), this));
    m_members = new QListWidget(this);
    m_members->setObjectName(QStringLiteral("groupMembers"));
    right->addWidget(m_members, 1);
    columns->addLayout(right, 3);

    // Every channel the groups may hold, in channel order, then the
    // computed signals.
    for (int k = 0; k < static_cast<int>(m_in.analog.size()); ++k) {
        const auto& channel = m_in.analog[k];
        QString text = qs(channel.name);
        if (!channel.unit.empty())
            text += QStringLiteral(" [") + qs(channel.unit) + QStringLiteral("]");
        text += sourceTag(channel.name);
        auto* item = new QListWidgetItem(
            dotIcon(viewer::getChannelColor(channel, k, m_in.colorScheme, {})), text, m_members);
        item->setData(ROLE_KEY, k);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    for (const auto& signal : m_in.computed) {
        auto* item = new QListWidgetItem(
            dotIcon(signal.color), qs(signal.name) + QStringLiteral(" (computed)"), m_members);
        item->setData(ROLE_KEY, -1);
        item->setData(ROLE_ID, qs(signal.id));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    outer->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeGroup(m_current); });
    connect(m_groupList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_loading)
            showGroup(row);
    });
    connect(m_label, &QLineEdit::textEdited, this, &GroupEditor::setLabel);
    connect(m_members, &QListWidget::itemChanged, this, [this] {
        if (!m_loading)
            storeMembers();
    });
    // applied receives the cleaned groups() before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        emit applied(groups());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Muted so adding rows does not call showGroup through currentRowChanged; the first group, or
    // the empty state, is then shown explicitly.
    m_loading = true;
    for (const auto& group : m_groups)
        m_groupList->addItem(qs(group.label));
    m_loading = false;
    showGroup(m_groups.empty() ? -1 : 0);
    resize(560, 420);
}

std::optional<int> GroupEditor::sourceOf(const std::string& channelName) const {
    // A throwaway metadata marked as merged lets the comtrade lookup match the channel name
    // against the source prefixes.
    if (!m_in.sourceNames || !m_in.sourcePrefixes)
        return std::nullopt;
    comtrade::RecordingMetadata metadata;
    metadata.isMerged = true;
    metadata.mergeSourcePrefixes = m_in.sourcePrefixes;
    return comtrade::getChannelSourceIndex(channelName, metadata);
}

QString GroupEditor::sourceTag(const std::string& channelName) const {
    const auto source = sourceOf(channelName);
    if (!source)
        return {};
    // With source names ("A", "B"), a source-0 channel gets " — A"; any other index gets the
    // second name.
    return QStringLiteral(" \u2014 ") +
           qs(*source == 0 ? m_in.sourceNames->first : m_in.sourceNames->second);
}

std::vector<viewer::CustomGroup> GroupEditor::groups() const {
    std::vector<viewer::CustomGroup> out;
    const int analogCount = static_cast<int>(m_in.analog.size());
    std::set<std::string> knownIds;
    for (const auto& signal : m_in.computed)
        knownIds.insert(signal.id);
    for (size_t i = 0; i < m_groups.size(); ++i) {
        // Works on a copy, so the edit state keeps blank labels and stray keys and only the output
        // is cleaned.
        viewer::CustomGroup group = m_groups[i];
        QString label = qs(group.label).trimmed();
        if (label.isEmpty())
            label = QStringLiteral("Group %1").arg(i + 1);
        group.label = label.toStdString();
        // The group's own order stays; out-of-range and repeated keys go.
        std::set<int> seen;
        // The first occurrence wins: with 4 analog channels, {2, 7, 2, -1, 0} becomes {2, 0}.
        std::erase_if(group.channelIndices,
                      [&](int k) { return k < 0 || k >= analogCount || !seen.insert(k).second; });
        if (group.computedIds) {
            std::erase_if(*group.computedIds,
                          [&](const std::string& id) { return !knownIds.count(id); });
            // Ids not among the given signals are dropped, and an emptied list is reset, so "no
            // computed members" is always an absent list.
            if (group.computedIds->empty())
                group.computedIds.reset();
        }
        out.push_back(std::move(group));
    }
    return out;
}

void GroupEditor::addGroup(const QString& label) {
    viewer::CustomGroup group;
    // Counts the new group, so with two existing groups the new one is "Group 3".
    group.label = (label.isEmpty() ? QStringLiteral("Group %1").arg(m_groups.size() + 1) : label)
                      .toStdString();
    m_groups.push_back(std::move(group));
    m_loading = true;
    m_groupList->addItem(qs(m_groups.back().label));
    m_loading = false;
    selectGroup(static_cast<int>(m_groups.size()) - 1);
}

void GroupEditor::removeGroup(int index) {
    if (index < 0 || index >= static_cast<int>(m_groups.size()))
        return;
    m_groups.erase(m_groups.begin() + index);
    m_loading = true;
    // Muted so currentRowChanged does not show a group while the list and m_groups disagree;
    // takeItem passes ownership, so the item is deleted here.
    delete m_groupList->takeItem(index);
    m_loading = false;
    // Shows the row that moved into the removed slot, or the new last row. With no groups left the
    // index is −1 and the editor is emptied.
    selectGroup(std::min(index, static_cast<int>(m_groups.size()) - 1));
}

void GroupEditor::selectGroup(int index) {
    m_loading = true;
    // The row change is muted and showGroup is called directly, so the group is shown once even
    // when the row did not change.
    m_groupList->setCurrentRow(index);
    m_loading = false;
    showGroup(index);
}

int GroupEditor::currentGroup() const {
    return m_current;
}

void GroupEditor::setLabel(const QString& label) {
    if (m_current < 0)
        return;
    // Reached from textEdited, which only user typing emits; writes the label through to the list
    // row. The final check avoids resetting the line edit, and its cursor, when the edit came from
    // it.
    m_groups[m_current].label = label.toStdString();
    if (auto* item = m_groupList->item(m_current))
        item->setText(label);
    if (m_label->text() != label)
        m_label->setText(label);
}

void GroupEditor::setAnalogMember(int key, bool member) {
    for (int i = 0; i < m_members->count(); ++i) {
        auto* item = m_members->item(i);
        // Only non-negative keys match, so −1 never reaches a computed item. The check change
        // emits itemChanged, which stores the members into the current group.
        if (item->data(ROLE_KEY).toInt() == key && key >= 0)
            item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
}

void GroupEditor::setComputedMember(const std::string& id, bool member) {
    for (int i = 0; i < m_members->count(); ++i) {
        auto* item = m_members->item(i);
        if (item->data(ROLE_KEY).toInt() < 0 && item->data(ROLE_ID).toString() == qs(id))
            item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
}

void GroupEditor::groupBySource() {
    if (!m_in.sourceNames || !m_in.sourcePrefixes)
        return;
    // Sources 0 and 1; a source with no channels adds no group.
    for (int source = 0; source < 2; ++source) {
        viewer::CustomGroup group;
        group.label = source == 0 ? m_in.sourceNames->first : m_in.sourceNames->second;
        for (int k = 0; k < static_cast<int>(m_in.analog.size()); ++k)
            if (sourceOf(m_in.analog[k].name) == source)
                group.channelIndices.push_back(k);
        if (group.channelIndices.empty())
            continue;
        m_groups.push_back(group);
        m_loading = true;
        m_groupList->addItem(qs(group.label));
        m_loading = false;
    }
    // Shows the last group. When neither source had channels, this reselects the existing last
    // group, or none.
    selectGroup(static_cast<int>(m_groups.size()) - 1);
}

void GroupEditor::showGroup(int index) {
    // Any out-of-range index, including −1, leaves no current group: label, members and Remove are
    // disabled and every box is unchecked.
    m_current = index >= 0 && index < static_cast<int>(m_groups.size()) ? index : -1;
    // Muted so the setCheckState calls below do not run storeMembers and overwrite the group
    // halfway through loading.
    m_loading = true;
    const bool any = m_current >= 0;
    m_label->setEnabled(any);
    m_members->setEnabled(any);
    m_remove->setEnabled(any);
    m_label->setText(any ? qs(m_groups[m_current].label) : QString());
    std::set<int> analog;
    std::set<QString> computed;
    if (any) {
        const auto& group = m_groups[m_current];
        analog.insert(group.channelIndices.begin(), group.channelIndices.end());
        if (group.computedIds)
            for (const auto& id : *group.computedIds)
                computed.insert(qs(id));
    }
    for (int i = 0; i < m_members->count(); ++i) {
        auto* item = m_members->item(i);
        const int key = item->data(ROLE_KEY).toInt();
        const bool on =
            key >= 0 ? analog.count(key) > 0 : computed.count(item->data(ROLE_ID).toString()) > 0;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_loading = false;
}

// The checked members into the current group, in channel order; computed
// ids keep the order of the signal list.
void GroupEditor::storeMembers() {
    if (m_current < 0)
        return;
    auto& group = m_groups[m_current];
    // Rebuilt from the list, so checking channel 5 and then channel 1 stores {1, 5}. Keys outside
    // the channel list are dropped on the first store.
    group.channelIndices.clear();
    std::vector<std::string> ids;
    for (int i = 0; i < m_members->count(); ++i) {
        const auto* item = m_members->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const int key = item->data(ROLE_KEY).toInt();
        if (key >= 0)
            group.channelIndices.push_back(key);
        else
            ids.push_back(item->data(ROLE_ID).toString().toStdString());
    }
    // As in groups(), no checked computed signal leaves computedIds unset rather than empty.
    if (ids.empty())
        group.computedIds.reset();
    else
        group.computedIds = std::move(ids);
}

}  // namespace velmor::ui
