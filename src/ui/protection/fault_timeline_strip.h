#pragma once

// FaultTimelineStrip: the "Fault ID" tab's classification timeline bar. The
// recording span maps to the width; the fault window is a faint band, each
// segment a bar in its code's colour (full strength when selected), dashed
// lines mark inception and clearance, and a round marker per segment sits
// at its mid time. The markers are buttons: a click or Space selects the
// segment, and a screen reader reads each as "Segment <n> of <m>: <code>,
// <span>" with its checked state. The span of the selected or hovered
// segment is written under its marker. A click on a bar selects it too.

#include <QAbstractButton>
#include <QWidget>
#include <vector>

#include "core/viewer/fault_id_view.h"

namespace velmor::ui {

class FaultTimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit FaultTimelineStrip(QWidget* parent = nullptr);

    void setStrip(velmor::viewer::StripLayout strip, int selected);
    void setDark(bool dark);
    int selected() const { return m_selected; }
    // The marker button of segment i (null when out of range).
    QAbstractButton* marker(int i) const;
    int markerCount() const { return static_cast<int>(m_markers.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF barRect() const;
    void placeMarkers();
    void setHovered(int index);

    velmor::viewer::StripLayout m_strip;
    int m_selected = -1;
    int m_hovered = -1;
    bool m_dark = false;
    std::vector<QAbstractButton*> m_markers;
};

}  // namespace velmor::ui
