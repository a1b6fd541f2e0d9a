#pragma once

// PhasorView: the viewer's "Phasors" tab. It shows the fundamental phasors
// of the recording's voltage and current channels and of the classed
// computed signals, as a list beside one diagram at the tab's own instant,
// or (A/B mode of the page) as a comparison table beside the diagrams at
// cursors A and B, both drawn to one shared scale.
//
// The tab's instant follows the main cursor: every change of the main
// cursor resets it; the tab's timeline moves it without moving the main
// cursor. The "A / B Compare" toggle edits the page's dual-cursor mode
// (switching it on clears both cursors). Hidden rows and the instant live
// only while the tab exists; the radial scale is kept across sessions
// ("velmor_phasor_log_scale"). Phasors are read from one cycle per
// channel, so a cursor move costs the same on any recording length.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/viewer/phasor_view.h"
#include "ui/viewer/viewer_tab.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace velmor::ui {

class PhasorDiagram;
class PlaybackTimeline;

class PhasorView : public ViewerTab {
    Q_OBJECT
public:
    explicit PhasorView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // The tab's analysis instant (the first sample time when none was set).
    double instant() const;
    void setInstant(double timeMs);
    bool compareShown() const;
    bool logScale() const { return m_log; }
    void setLogScale(bool on);
    // Hides or shows the row of `key` in the diagrams.
    void toggleRow(const std::string& key);
    const std::set<std::string>& hiddenKeys() const { return m_hidden; }

    void exportCsv();
    void exportPng();

    QAbstractButton* compareButton() const;
    QToolButton* linearButton() const { return m_linear; }
    QToolButton* logButton() const { return m_logButton; }
    QTableWidget* table() const { return m_table; }
    QLabel* messageLabel() const { return m_message; }
    PhasorDiagram* singleDiagram() const { return m_single; }
    PhasorDiagram* diagramA() const { return m_diagA; }
    PhasorDiagram* diagramB() const { return m_diagB; }
    PlaybackTimeline* timeline() const { return m_timeline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fillTable(const std::vector<velmor::viewer::PhasorTableSection>& sections, bool compare);
    void updateTimeline();
    void onRowActivated(int row);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::vector<comtrade::ComputedSignal> m_computed;
    comtrade::ChannelScaleFactors m_factors;
    std::vector<velmor::viewer::PhasorRow> m_rows;
    double m_frequency = 50;
    bool m_monotonic = false;
    bool m_dark = false;
    bool m_dual = false;
    std::optional<double> m_cursor;
    std::optional<double> m_cursorA;
    std::optional<double> m_cursorB;
    std::optional<double> m_reference;
    std::pair<double, double> m_bounds{0, 0};

    // The tab's own state.
    std::optional<double> m_instant;
    std::set<std::string> m_hidden;
    bool m_log = false;
    velmor::viewer::PhasorMap m_atInstant, m_atA, m_atB;
    QStringList m_tableSignature;  // the table's rows as last built

    QPushButton* m_compare;
    QToolButton* m_linear;
    QToolButton* m_logButton;
    QPushButton* m_csv;
    QPushButton* m_png;
    PlaybackTimeline* m_timeline;
    QLabel* m_message;
    QTableWidget* m_table;
    QWidget* m_diagrams;
    PhasorDiagram* m_single;
    PhasorDiagram* m_diagA = nullptr;  // built when compare mode first shows them
    PhasorDiagram* m_diagB = nullptr;
};

}  // namespace velmor::ui
