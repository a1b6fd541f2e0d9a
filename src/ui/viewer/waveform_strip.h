#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace velmor::ui {

// The waveform strip under the other tabs' content: a 32 px bar (the
// "Waveforms" button and a drag grip) above a copy of the waveform chart.
// The chart area starts collapsed. Showing it restores the last height (30 %
// of the tab area the first time, clamped to 15 %–60 %); dragging the grip
// moves it between 0 and 60 %, and on release a height below 7.5 % collapses
// it and one below 15 % snaps to 15 %. Height changes animate over 200 ms
// except while dragging. heightChanged() follows each change: at once while
// dragging, 220 ms after a button or release change (when the animation has
// settled). The chart is built by `makeChart` 500 ms after the strip first
// opens, so switching tabs is not delayed by drawing; until it reports that
// it has drawn (or 3 s pass) an animated placeholder covers it.
class WaveformStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int BAR_HEIGHT = 32;

    WaveformStrip(std::function<int()> tabAreaHeight, std::function<QWidget*(QWidget*)> makeChart,
                  QWidget* parent = nullptr);

    bool isOpen() const { return m_height > 0; }
    double chartHeight() const { return m_height; }
    QToolButton* toggleButton() const { return m_toggle; }
    QWidget* chart() const { return m_chart; }
    bool placeholderShown() const;
    QWidget* placeholder() const { return m_placeholder; }

    void toggle();
    void setOpen(bool open);
    // The grip's drag, in pixels of the chart height (tests drive it too).
    void beginDrag();
    void dragTo(double height);
    void endDrag();
    // The chart has drawn: the placeholder goes.
    void chartReady();
    // Stops the pending height-change signal (the page is being left).
    void cancelPendingSignal();

signals:
    // The layout changed size; the page signals a window resize.
    void heightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyHeight(double height, bool animate);
    void mountChart();
    void updateButton();

    std::function<int()> m_tabAreaHeight;
    std::function<QWidget*(QWidget*)> m_makeChart;
    QToolButton* m_toggle;
    QWidget* m_grip;
    QWidget* m_area;
    QStackedLayout* m_areaStack;
    QWidget* m_placeholder;
    QWidget* m_chart = nullptr;
    QTimer* m_mountTimer;
    QTimer* m_placeholderLimit;
    QTimer* m_feedback;
    QVariantAnimation* m_animation;
    double m_height = 0;
    std::optional<double> m_lastHeight;
    double m_heightBeforeDrag = 0;
    bool m_dragging = false;
    int m_dragStartY = 0;
};

}  // namespace velmor::ui
