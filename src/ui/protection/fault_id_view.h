#pragma once

// FaultIdView: the viewer's "Fault ID" tab. It presents the page's
// classification timeline: the timeline strip with its segments (one
// selected; by default the most confident), the "Fault Type" summary of the
// selected segment, the LL-reconstruction and current-distortion warnings,
// the "Currents" / "Voltages" comparison cards, and on request the
// "Advanced details" (ratio strip, "System", "Decision Trail", the FIDS /
// beta angle diagram). The "Classification Settings" panel edits the
// recording's FaultIdSettings.
//
// The tab computes nothing heavy: the classification is the page's, run on
// a worker by its fault analysis. A settings edit goes to the page as a
// view-state edit; the page re-runs the classification off the UI thread and
// the tab shows "Classifying…" until the new timeline arrives. Every value a
// person reads is a label or button whose accessible text is its visible
// text. Exports: PNG of the strip and of the angle diagram, CSV of the
// segments and of the decision trail, through the page's save dialog.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/viewer/fault_id_view.h"
#include "ui/viewer/viewer_tab.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

class FaultAngleDiagram;
class FaultIdSettingsPanel;
class FaultTimelineStrip;

class FaultIdView : public ViewerTab {
    Q_OBJECT
public:
    explicit FaultIdView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    int selectedSegment() const { return m_selected; }
    void selectSegment(int index);
    bool settingsOpen() const;
    void setSettingsOpen(bool open);
    bool advancedShown() const;
    void setAdvancedShown(bool shown);
    // Waiting for the page's classification (first run, or after an edit).
    bool classifying() const;

    void exportStripPng();
    void exportSegmentsCsv();
    void exportTrailCsv();
    void exportDiagramPng();

    // Parts, for tests.
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* busyLabel() const { return m_busy; }
    FaultTimelineStrip* strip() const { return m_strip; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* spanLabel() const { return m_span; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QWidget* legend() const { return m_legend; }
    QLabel* typeLabel() const { return m_type; }
    QLabel* methodLabel() const { return m_method; }
    QLabel* durationLabel() const { return m_duration; }
    QWidget* phaseChips() const { return m_chips; }
    QFrame* llWarning() const { return m_llWarning; }
    QFrame* distortionWarning() const { return m_distortion; }
    QFrame* currentsCard() const { return m_currentsCard; }
    QFrame* voltagesCard() const { return m_voltagesCard; }
    QWidget* ratioStrip() const { return m_ratios; }
    QWidget* systemBox() const { return m_system; }
    QWidget* trailBox() const { return m_trail; }
    FaultAngleDiagram* angleDiagram() const { return m_diagram; }
    QLabel* diagramTitle() const { return m_diagramTitle; }
    QLabel* diagramCaption() const { return m_diagramCaption; }
    QToolButton* advancedToggle() const { return m_advancedToggle; }
    QToolButton* settingsToggle() const { return m_settingsToggle; }
    FaultIdSettingsPanel* settingsPanel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showEmpty(bool classifying);
    void fillStrip();
    void fillSummary(const protection::FaultSegment& segment,
                     const protection::FaultEvidence& evidence);
    void fillWarnings(const protection::FaultEvidence& evidence);
    void fillCards(const protection::FaultSegment& segment,
                   const protection::FaultEvidence& evidence);
    void fillAdvanced(const protection::FaultSegment& segment,
                      const protection::FaultEvidence& evidence);
    void applyPanelPlacement();
    void saveExport(const QByteArray& bytes, const char* what, const char* extension,
                    const QString& filter);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::shared_ptr<const protection::ClassificationTimeline> m_timeline;
    protection::FaultTiming m_window;
    std::pair<double, double> m_bounds{0, 0};
    bool m_running = false;
    bool m_dark = false;
    velmor::viewer::FaultIdUnits m_units;

    // The tab's own state.
    int m_selected = -1;
    bool m_awaitingClassification = false;
    std::optional<protection::FaultEvidence> m_evidence;
    bool m_panelOverlay = false;

    QHBoxLayout* m_root;
    QScrollArea* m_scroll;
    QWidget* m_empty;
    QLabel* m_emptyTitle;
    QLabel* m_emptyHint;
    QLabel* m_busy;
    QWidget* m_content;
    QFrame* m_stripCard;
    FaultTimelineStrip* m_strip;
    QLabel* m_code;
    QLabel* m_span;
    QToolButton* m_previous;
    QToolButton* m_next;
    QWidget* m_legend;
    QToolButton* m_settingsToggle;
    QPushButton* m_emptySettings;
    QLabel* m_type;
    QWidget* m_chips;
    QLabel* m_method;
    QLabel* m_duration;
    QFrame* m_llWarning;
    QFrame* m_distortion;
    QVBoxLayout* m_distortionLines;
    QFrame* m_currentsCard;
    QFrame* m_voltagesCard;
    QToolButton* m_advancedToggle;
    QWidget* m_advanced;
    QWidget* m_ratios;
    QWidget* m_system;
    QWidget* m_trail;
    QVBoxLayout* m_trailLines;
    FaultAngleDiagram* m_diagram;
    QLabel* m_diagramTitle;
    QLabel* m_diagramCaption;
    FaultIdSettingsPanel* m_panel;
};

}  // namespace velmor::ui
