/*
 * Renders a widget at twice its size for export. Descendants marked with the not-exported property
 * are hidden, each visible plot is replotted at pixel ratio 2, and the widget is rendered onto
 * white. Each plot's ratio is then restored and the hidden widgets are shown again. capturePng
 * encodes the image as PNG in memory.
 */
#include "ui/charts/plot_capture.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace velmor::ui::charts {

namespace {

constexpr double CAPTURE_RATIO = 2;

}  // namespace

void setNotExported(QWidget* widget, bool notExported) {
    if (widget)
        widget->setProperty(NOT_EXPORTED_PROPERTY, notExported);
}

bool isNotExported(const QWidget* widget) {
    return widget && widget->property(NOT_EXPORTED_PROPERTY).toBool();
}

QImage captureImage(QWidget* widget) {
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return {};
    // Hide what is marked, remembering only what was visible.
    std::vector<QPointer<QWidget>> hidden;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (isNotExported(child) && child->isVisible()) {
            hidden.emplace_back(child);
            child->hide();
        }
    }
    // Plots redraw their buffers at the capture's ratio.
    struct PlotRatio {
        QPointer<QCustomPlot> plot;
        double ratio;
    };
    std::vector<PlotRatio> plots;
    auto addPlot = [&](QCustomPlot* plot) {
        if (!plot || !plot->isVisible())
            return;
        // The old ratio is kept so it can be restored after the render.
        plots.push_back({plot, plot->bufferDevicePixelRatio()});
        plot->setBufferDevicePixelRatio(CAPTURE_RATIO);
        // Immediate, so the buffers already hold the doubled resolution when render copies them.
        plot->replot(QCustomPlot::rpImmediateRefresh);
    };
    if (auto* self = qobject_cast<QCustomPlot*>(widget))
        addPlot(self);
    for (QCustomPlot* plot : widget->findChildren<QCustomPlot*>())
        addPlot(plot);

    QPixmap pixmap(widget->size() * CAPTURE_RATIO);
    pixmap.setDevicePixelRatio(CAPTURE_RATIO);
    pixmap.fill(Qt::white);
    widget->render(&pixmap);

    for (const auto& entry : plots) {
        if (entry.plot) {
            entry.plot->setBufferDevicePixelRatio(entry.ratio);
            // Queued, so the screen redraw at the old ratio happens later rather than inside the
            // capture.
            entry.plot->replot(QCustomPlot::rpQueuedReplot);
        }
    }
    for (const auto& child : hidden)
        if (child)
            child->show();
    return pixmap.toImage();
}

QByteArray capturePng(QWidget* widget) {
    const QImage image = captureImage(widget);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

}  // namespace velmor::ui::charts
