#pragma once

// The common frame of the plotting kit's charts (BarChart, XYChart and its
// PlaneChart and LogLogChart, PolarChart): one plot on the plotting
// component, styled from the app's light or dark theme, with
//  - axis titles and tick labels in the theme's axis colour at the chart
//    font size minus 2 (the appearance.chartFontSize rule);
//  - a row above the plot for a legend or caption (`topRow`);
//  - an empty-state message centred over the plot (`setMessage`);
//  - hover text: a small chip near the pointer naming the nearest point,
//    never part of a PNG export;
//  - `plotClicked(x, y)` for a click (not a drag) inside the plot area, in
//    the data coordinates of the bottom and left axes;
//  - an accessible name (set by the tab: what the chart is, for example
//    "Harmonic spectrum") and an accessible description that the chart keeps
//    up to date with a summary of what it draws, unless the tab sets its own
//    with `setSummary`;
//  - `toPng()`: the chart at pixel ratio 2 on white (plot_capture.h).
//
// Charts own no analysis state: a tab computes values (off the UI thread
// where they are costly) and hands them over with the setters; every setter
// replaces what was there and repaints once. `customPlot()` is an escape
// hatch for a tab that needs something the kit does not offer yet; prefer
// adding it to the kit.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <optional>

#include "ui/charts/plot_style.h"

class QCustomPlot;
class QCPAxis;
class QCPLayer;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace velmor::ui::charts {

class ChartBase : public QWidget {
    Q_OBJECT

public:
    explicit ChartBase(QWidget* parent = nullptr);
    ~ChartBase() override;

    // --- Theme and metrics. ---
    void setDark(bool dark);
    bool isDark() const { return m_dark; }
    // Base font size in px (tick labels use it minus 2).
    void setFontSize(int px);
    void setGridLines(bool on);
    const PlotPalette& plotColors() const { return m_palette; }

    void setAxisTitles(const QString& x, const QString& y);

    // --- What a person reads. ---
    // Text shown centred over the plot instead of data (empty: none).
    void setMessage(const QString& text);
    QString message() const;
    // Replaces the automatic accessible description (empty: automatic again).
    void setSummary(const QString& text);
    QString summary() const;

    // --- Hover. ---
    void setHoverEnabled(bool on);
    // The hover text for a pointer at `pos` (widget coordinates): the
    // nearest point's text, empty when nothing is near.
    QString hoverTextAt(QPoint pos) const;
    // The text of the hover chip shown now (empty when hidden).
    QString shownHoverText() const;

    // --- Coordinates (widget pixels ↔ data of the bottom/left axes). ---
    QPointF pixelFor(double x, double y, YAxisSide side = YAxisSide::Left) const;
    QPointF valueAt(QPointF pos, YAxisSide side = YAxisSide::Left) const;
    // The plot area (inside the axes) in widget coordinates.
    QRect plotArea() const;

    // The chart at pixel ratio 2 on white, as PNG bytes.
    QByteArray toPng();

    QCustomPlot* customPlot() const { return m_plot; }

signals:
    void plotClicked(double x, double y);

protected:
    struct HoverHit {
        QString text;   // rich text
        QPointF pixel;  // plot pixel of the point
    };
    // The point nearest to `plotPixel` (plot widget coordinates), if any.
    virtual std::optional<HoverHit> hitTest(QPointF plotPixel) const;
    // Restyles axes after a theme or font change; subclasses extend it.
    virtual void applyTheme();
    // Automatic accessible description.
    virtual QString describe() const;
    // Called after the plot's widget was resized (equal-aspect charts refit).
    virtual void plotResized() {}

    // Recomputes the accessible description (unless the tab set one).
    void refreshSummary();
    void styleAxis(QCPAxis* axis) const;
    QFont tickFont() const;
    QFont titleFont() const;
    // A buffered layer above the data: items on it (cursor lines) repaint
    // without redrawing the data.
    QCPLayer* overlayLayer() const { return m_overlay; }
    QHBoxLayout* topRow() const { return m_topRow; }
    void hideHover();
    void replot();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeMessage();
    void showHoverAt(QPointF plotPixel);

    QCustomPlot* m_plot = nullptr;
    QCPLayer* m_overlay = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_hover = nullptr;
    PlotPalette m_palette;
    QString m_summary;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dark = false;
    bool m_grid = true;
    bool m_hoverEnabled = true;
    int m_fontSize = 11;
};

}  // namespace velmor::ui::charts
