#pragma once

// FaultAngleDiagram: the "FIDS Angle" / "Beta Angle" circle of the "Fault
// ID" tab's advanced details. A circle of radius 100 (rings at one and two
// thirds) with 0° up and angles growing clockwise; three ±30° sectors in the
// phase colours with dashed edges and their labels at radius 55, the one
// holding the measured angle filled stronger; an arrow of length 85 at the
// measured angle. The accessible name is the title, the description the
// caption (which the tab also shows as text).

#include <QWidget>

#include "core/viewer/fault_id_view.h"

namespace velmor::ui {

class FaultAngleDiagram : public QWidget {
    Q_OBJECT
public:
    explicit FaultAngleDiagram(QWidget* parent = nullptr);

    void setDiagram(velmor::viewer::AngleDiagram diagram);
    const velmor::viewer::AngleDiagram& diagram() const { return m_diagram; }
    void setDark(bool dark);

    QSize sizeHint() const override { return {220, 220}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    velmor::viewer::AngleDiagram m_diagram;
    bool m_dark = false;
};

}  // namespace velmor::ui
