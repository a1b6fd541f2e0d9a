#pragma once

// The editor of the chart's custom channel groups: a list of groups, each
// with a label and its members (analog channels and computed signals). The
// page opens it and takes the new list when the user presses "Apply";
// "Cancel" (or closing) leaves the page's groups as they were.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"
#include "core/viewer/view_state.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velmor::ui {

class GroupEditor : public QDialog {
    Q_OBJECT

public:
    struct Input {
        std::vector<viewer::CustomGroup> groups;
        std::vector<comtrade::AnalogChannel> analog;
        std::vector<comtrade::ComputedSignal> computed;
        std::string colorScheme = "IEC";
        // Merged recordings: the two sources' names and channel-name prefixes.
        std::optional<std::pair<std::string, std::string>> sourceNames;
        std::optional<std::pair<std::string, std::string>> sourcePrefixes;
    };

    explicit GroupEditor(Input input, QWidget* parent = nullptr);

    // The groups as edited so far: labels trimmed (an empty label becomes
    // "Group <n>"), unknown and repeated members dropped. A group the user
    // edited lists its members in channel order; others keep their order.
    std::vector<viewer::CustomGroup> groups() const;

    // --- For the page and tests. ---
    void addGroup(const QString& label = {});
    void removeGroup(int index);
    void selectGroup(int index);
    int currentGroup() const;
    void setLabel(const QString& label);
    // Checks or unchecks a member of the current group: an analog key, or a
    // computed signal by id.
    void setAnalogMember(int key, bool member);
    void setComputedMember(const std::string& id, bool member);
    // Adds one group per merge source holding that source's channels.
    void groupBySource();
    QPushButton* applyButton() const { return m_apply; }

signals:
    void applied(const std::vector<velmor::viewer::CustomGroup>& groups);

private:
    void showGroup(int index);
    void storeMembers();
    // The merge source (0 or 1) a channel belongs to, by its name's prefix.
    std::optional<int> sourceOf(const std::string& channelName) const;
    QString sourceTag(const std::string& channelName) const;

    Input m_in;
    std::vector<viewer::CustomGroup> m_groups;
    int m_current = -1;
    bool m_loading = false;
    QListWidget* m_groupList = nullptr;
    QLineEdit* m_label = nullptr;
    QListWidget* m_members = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_bySource = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace velmor::ui
