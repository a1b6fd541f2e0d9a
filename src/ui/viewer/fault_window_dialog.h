#pragma once

// The "Fault Detection Channels" dialog: global mode or a choice of analog
// channels grouped into Voltages / Currents / Other with tri-state group
// boxes. `choice()` is what the user settled on; the page runs Detect with it
// (see core/viewer/fault_window.h).

#include <QDialog>
#include <optional>
#include <set>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/viewer/fault_window.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmor::ui {

class FaultWindowDialog : public QDialog {
    Q_OBJECT
public:
    FaultWindowDialog(const std::vector<comtrade::AnalogChannel>& channels,
                      QWidget* parent = nullptr);

    viewer::FaultDetectChoice choice() const;

    // Runs the dialog modally; nothing when cancelled.
    static std::optional<viewer::FaultDetectChoice> ask(
        const std::vector<comtrade::AnalogChannel>& channels, QWidget* parent);

    QCheckBox* globalCheck() const { return m_global; }
    QCheckBox* groupCheck(int group) const { return m_groupChecks.at(group); }
    QCheckBox* channelCheck(int position) const;
    QLabel* footer() const { return m_footer; }
    QPushButton* detectButton() const { return m_detect; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();
    void onGroupClicked(size_t group);

    std::vector<viewer::FaultChannelGroup> m_groups;
    std::set<int> m_selected;
    QCheckBox* m_global;
    QWidget* m_channelBox;
    std::vector<QCheckBox*> m_groupChecks;
    std::vector<std::pair<int, QCheckBox*>> m_channelChecks;
    QLabel* m_footer;
    QPushButton* m_detect;
    QPushButton* m_cancel;
    bool m_refreshing = false;
};

}  // namespace velmor::ui
