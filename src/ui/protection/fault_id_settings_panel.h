#pragma once

// FaultIdSettingsPanel: the "Classification Settings" side panel of the
// "Fault ID" tab. It shows the recording's FaultIdSettings and reports each
// edit as a whole new settings record (settingsEdited); it never changes the
// settings it shows by itself, so the page's view state stays the only
// truth. Every control carries its visible text as its accessible name.

#include <QFrame>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/fault_classification.h"
#include "core/viewer/fault_id_view.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace velmor::ui {

class FaultIdSettingsPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 300;
    static constexpr int OVERLAY_WIDTH = 280;

    struct Input {
        protection::FaultIdSettings settings;
        std::vector<comtrade::AnalogChannel> channels;
        std::map<int, std::string> renames;
        bool llReconstructed = false;
        bool lineImpedanceAvailable = false;
    };

    explicit FaultIdSettingsPanel(QWidget* parent = nullptr);

    void setInput(Input input);
    const protection::FaultIdSettings& settings() const { return m_input.settings; }

    // VA, VB, VC, IA, IB, IC.
    QComboBox* channelBox(int i) const { return m_channels.at(static_cast<size_t>(i)); }
    QLabel* channelLabel(int i) const { return m_channelLabels.at(static_cast<size_t>(i)); }
    QComboBox* voltageTypeBox() const { return m_voltageType; }
    QComboBox* groundingBox() const { return m_grounding; }
    QLabel* groundingAutoBadge() const { return m_groundingAuto; }
    QPushButton* rotationButton(const QString& rotation) const;
    QRadioButton* phaseComparisonButton() const { return m_phaseComparison; }
    QRadioButton* rfComparisonButton() const { return m_rfComparison; }
    QLabel* rfNote() const { return m_rfNote; }
    QPushButton* resetButton() const { return m_reset; }
    QToolButton* closeButton() const { return m_close; }

signals:
    void settingsEdited(const velmor::protection::FaultIdSettings& settings);
    void closeRequested();

private:
    void fill();
    void chooseChannel(int slot, int index);

    Input m_input;
    std::array<QComboBox*, 6> m_channels{};
    std::array<QLabel*, 6> m_channelLabels{};
    QComboBox* m_voltageType;
    QComboBox* m_grounding;
    QLabel* m_groundingAuto;
    QPushButton* m_abc;
    QPushButton* m_acb;
    QRadioButton* m_phaseComparison;
    QRadioButton* m_rfComparison;
    QLabel* m_rfNote;
    QPushButton* m_reset;
    QToolButton* m_close;
};

}  // namespace velmor::ui
