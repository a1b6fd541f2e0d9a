#pragma once

// The time-range navigator of the waveforms toolbar: a small track whose bar
// shows the visible window within the whole recording, and the window's
// duration beside it. Dragging the bar pans, dragging one of its 10 px edge
// zones resizes that side, double-clicking returns to the full view. All
// times are displayed times (the page passes the full range shifted by the
// time reference). The navigator holds no state: it reports new ranges and
// the page feeds them back.

#include <QWidget>
#include <optional>
#include <utility>

#include "core/viewer/chart_time.h"

namespace velmor::ui::charts {

class TimeRangeNavigator : public QWidget {
    Q_OBJECT

public:
    explicit TimeRangeNavigator(QWidget* parent = nullptr);

    void setRanges(std::optional<std::pair<double, double>> xRange,
                   std::pair<double, double> fullRange);
    void setInteractive(bool interactive);

    viewer::NavigatorState state() const { return m_state; }
    QString labelText() const;
    // The track inside the widget.
    QRect trackRect() const;

    QSize sizeHint() const override;

signals:
    void xRangeChanged(std::optional<std::pair<double, double>> range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Bar, Left, Right };
    QRectF barRect() const;
    void refresh();

    std::optional<std::pair<double, double>> m_xRange;
    std::pair<double, double> m_full{0, 0};
    viewer::NavigatorState m_state;
    bool m_interactive = true;
    Drag m_drag = Drag::None;
    double m_pressX = 0;
    std::pair<double, double> m_pressWindow;
};

}  // namespace velmor::ui::charts
