#pragma once

// DirectionalView: the viewer's "Directional" protection tab. Top to
// bottom: the header "Directional Assessment" with the PNG/CSV exports; the
// channel line with "Override" (the "Channel Override" box of six
// selectors); the "Phase Fault" / "Earth Fault" mode tabs; the window bar
// with draggable handles and the typed window; the verdict card of the
// mode's window verdict with its RCA line, "Change" and the RCA chooser;
// the mode's detail (phase mode: the polar diagrams "All" / "A" / "B" /
// "C", the figures, margin bar, phase badges and "Residual Quantities";
// earth mode: the "Earth Fault Direction" card); "Advanced" (negative
// sequence, "Phase Fault Signals", "Create Residual Signals"); the "Phase
// Fault Direction (Computed Signal)" card; and the Signal Builder in its
// directional mode with the directional signals below.
//
// The assessment is protection::analyzeDirectional (the command line's
// code path), run on a worker whenever the channels, window, RCA choices,
// cursor, scaling or computed signals change; the newest request wins. The
// choices live in the recording's view state (directionalSettings), so they
// come back when the recording is reopened. Every value a person reads is a
// label whose accessible text is its visible text.

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/protection/directional.h"
#include "core/viewer/directional_view.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

namespace charts {
class PolarChart;
}
class SignalBuilderPanel;
class DirectionalWindowBar;
class DirectionalDecisionBox;

class DirectionalView : public ViewerTab {
    Q_OBJECT
public:
    explicit DirectionalView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // Waiting for the assessment of the newest inputs.
    bool analysing() const;
    const protection::DirectionalAnalysis* analysis() const { return m_analysis.get(); }
    bool earthMode() const;

    // What a person does (also used by tests).
    void setMode(bool earth);
    void choosePreset(const std::string& id);
    void setCustomRca(double value);
    void setChannelOverride(const std::vector<int>& positions);  // empty: auto-detect
    void setWindow(std::pair<double, double> window);
    void showPhaseDiagram(const QString& which);  // "All", "A", "B", "C"
    void setNegativeSequence(bool on);
    void createPhaseSignals(int current, int voltage);
    void createResidualSignals();
    void exportChartPng();
    void exportTableCsv();

    // Parts, for tests.
    QLabel* channelLine() const { return m_channelLine; }
    QPushButton* overrideButton() const { return m_overrideButton; }
    QFrame* overrideBox() const { return m_overrideBox; }
    QComboBox* overrideSelector(int k) const { return m_overrideBoxes[size_t(k)]; }
    QLabel* noVoltagesLabel() const { return m_noVoltages; }
    QToolButton* modeButton(bool earth) const { return earth ? m_earthTab : m_phaseTab; }
    DirectionalWindowBar* windowBar() const { return m_windowBar; }
    QLabel* noFaultLabel() const { return m_noFault; }
    QDoubleSpinBox* windowStartField() const { return m_startField; }
    QDoubleSpinBox* windowEndField() const { return m_endField; }
    QFrame* verdictCard() const { return m_card; }
    QLabel* verdictMessage() const { return m_cardMessage; }
    QLabel* verdictHeading() const { return m_heading; }
    QLabel* verdictPercent() const { return m_percent; }
    QLabel* verdictCounts() const { return m_counts; }
    QLabel* rcaLine() const { return m_rcaLine; }
    QLabel* confidenceTag() const { return m_confidenceTag; }
    QLabel* uncertainNote() const { return m_note; }
    QPushButton* changeRcaButton() const { return m_changeRca; }
    QFrame* rcaChooser() const { return m_chooser; }
    QLabel* rcaChooserTitle() const { return m_chooserTitle; }
    QComboBox* rcaPresetBox() const { return m_presetBox; }
    QLabel* phaseNeedsSix() const { return m_phaseNeedsSix; }
    QLabel* earthNeedsSix() const { return m_earthNeedsSix; }
    charts::PolarChart* phaseChart() const { return m_phaseChart; }
    charts::PolarChart* earthChart() const { return m_earthChart; }
    // The figures of a decision ("Angle:", "RCA:", "Margin:", "P₀:", …).
    QWidget* phaseDecision() const;
    QWidget* earthDecision() const;
    QLabel* phaseBadge(int phase) const { return m_phaseBadges[size_t(phase)]; }
    QLabel* earthBadge() const { return m_earthBadge; }
    // "Residual Quantities" values by caption ("3V₀:" …), of the mode shown.
    QLabel* residualValue(const QString& caption) const;
    QFrame* negativeSequenceCard() const { return m_negCard; }
    QLabel* negativeSequenceValue(const QString& caption) const;
    QLabel* phaseSignalsMessage() const { return m_signalsMessage; }
    QLabel* residualSignalsMessage() const { return m_residualMessage; }
    QFrame* computedCard() const { return m_computedCard; }
    QWidget* computedDecision() const;
    SignalBuilderPanel* signalBuilder() const { return m_builder; }
    QLabel* errorLabel() const { return m_error; }

private:
    void requestAnalysis();
    void refresh();
    void fillChannels();
    void fillWindow();
    void fillCard();
    void fillChooser();
    void fillPhase();
    void fillEarth();
    void fillAdvanced();
    void fillComputed();
    void fillResidual(QFrame* box, std::map<QString, QLabel*>& values);
    void edit(const protection::DirectionalSettings& settings);
    void editWindow(std::pair<double, double> window, bool start);
    std::pair<double, double> window() const;
    protection::DirectionalChannels channels() const;
    viewer::DirectionalUnits units() const;
    void saveExport(const QByteArray& bytes, const char* extension, const QString& filter);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    protection::DirectionalSettings m_settings;
    protection::FaultTiming m_fault;
    std::pair<double, double> m_bounds{0, 0};
    std::optional<double> m_cursor;
    comtrade::ChannelScaleFactors m_factors;
    std::vector<comtrade::ComputedSignal> m_signals;
    bool m_hasOverride = false;
    bool m_hasVoltages = true;
    bool m_dark = false;
    QString m_phaseShown = QStringLiteral("All");

    // The newest assessment asked for and the one shown.
    std::optional<std::string> m_requestedKey;
    std::shared_ptr<const protection::DirectionalAnalysis> m_analysis;
    QString m_failure;
    LatestWork m_work;

    QLabel* m_busy;
    QLabel* m_error;
    QLabel* m_channelLine;
    QPushButton* m_overrideButton;
    QFrame* m_overrideBox;
    std::vector<QComboBox*> m_overrideBoxes;
    QPushButton* m_useAuto;
    QLabel* m_noVoltages;
    QToolButton* m_phaseTab;
    QToolButton* m_earthTab;
    DirectionalWindowBar* m_windowBar;
    QLabel* m_noFault;
    QWidget* m_windowFields;
    QDoubleSpinBox* m_startField;
    QDoubleSpinBox* m_endField;
    QLabel* m_cardMessage;
    QFrame* m_card;
    QLabel* m_icon;
    QLabel* m_heading;
    QLabel* m_percent;
    QLabel* m_counts;
    QLabel* m_rcaLine;
    QLabel* m_autoTag;
    QLabel* m_confidenceTag;
    QPushButton* m_changeRca;
    QLabel* m_note;
    QFrame* m_chooser;
    QLabel* m_chooserTitle;
    QComboBox* m_presetBox;
    QDoubleSpinBox* m_customRca;
    QLabel* m_presetDescription;
    QWidget* m_phaseDetail;
    QLabel* m_phaseNeedsSix;
    QWidget* m_phaseBody;
    std::map<QString, QToolButton*> m_phaseButtons;
    charts::PolarChart* m_phaseChart;
    DirectionalDecisionBox* m_phaseDecision;
    std::vector<QLabel*> m_phaseBadges;
    QToolButton* m_phaseResidualToggle;
    QFrame* m_phaseResidual;
    std::map<QString, QLabel*> m_phaseResidualValues;
    QWidget* m_earthDetail;
    QLabel* m_earthNeedsSix;
    QToolButton* m_earthToggle;
    QFrame* m_earthBody;
    QLabel* m_earthBadge;
    QLabel* m_earthPlaceCursor;
    charts::PolarChart* m_earthChart;
    DirectionalDecisionBox* m_earthDecision;
    QToolButton* m_earthResidualToggle;
    QFrame* m_earthResidual;
    std::map<QString, QLabel*> m_earthResidualValues;
    QToolButton* m_advancedToggle;
    QFrame* m_advanced;
    QCheckBox* m_negToggle;
    QFrame* m_negCard;
    QLabel* m_negNeedsSix;
    std::map<QString, QLabel*> m_negValues;
    QFrame* m_negBar;
    QLabel* m_negWarnings;
    QComboBox* m_signalCurrent;
    QComboBox* m_signalVoltage;
    QLabel* m_signalsMessage;
    QPushButton* m_residualButton;
    QLabel* m_residualMessage;
    QFrame* m_computedCard;
    QToolButton* m_computedToggle;
    DirectionalDecisionBox* m_computedDecision;
    SignalBuilderPanel* m_builder;
    enum class Pending { None, PhaseSignals, ResidualSignals };
    Pending m_pending = Pending::None;
};

}  // namespace velmor::ui
