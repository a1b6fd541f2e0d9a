#pragma once

// PhasorDiagram: one titled phasor diagram of the "Phasors" tab on the
// plotting kit's polar chart. It is handed the rows, their phasors, the
// hidden rows, the radial scale and (in compare mode) the scale shared with
// the other diagram, and draws the arrows, labels, the dotted reference
// circle at 0.8 R and the caption of the scale. With no phasor at all it
// shows "Click on the waveform to select a time point for phasor display".
// Holds no analysis state beyond what it was last given.

#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/viewer/phasor_view.h"

class QLabel;

namespace velmor::ui::charts {
class PolarChart;
}

namespace velmor::ui {

class PhasorDiagram : public QWidget {
    Q_OBJECT
public:
    explicit PhasorDiagram(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setDark(bool dark);
    void setPhasors(const std::vector<viewer::PhasorRow>& rows, const viewer::PhasorMap& phasors,
                    const std::set<std::string>& hidden, bool logScale,
                    std::optional<viewer::PhasorMaxima> shared = std::nullopt);

    const viewer::PhasorDiagramLayout& layout() const { return m_layout; }
    charts::PolarChart* chart() const { return m_chart; }
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
    charts::PolarChart* m_chart;
    viewer::PhasorDiagramLayout m_layout;
};

}  // namespace velmor::ui
