#pragma once

// PNG capture of a view for exports and the report: the widget rendered at
// device pixel ratio 2 onto white, so the image is twice the widget's size
// in each direction and crisp when printed. Descendant widgets marked
// not-exported (hover labels, toolbars, buttons that make no sense on paper)
// are hidden for the duration of the render and shown again afterwards.
// Plots inside the widget are redrawn at the doubled resolution for the
// capture, not scaled up from their screen buffers.
//
// A tab exports a chart with `capturePng(chart)` (or a whole panel with
// `capturePng(panel)`) and hands the bytes to the host's save dialog.

#include <QByteArray>
#include <QImage>

class QWidget;

namespace velmor::ui::charts {

// Dynamic property name of the not-exported mark.
inline constexpr const char* NOT_EXPORTED_PROPERTY = "velmorNotExported";

void setNotExported(QWidget* widget, bool notExported = true);
bool isNotExported(const QWidget* widget);

// The widget at pixel ratio 2 on white; a null image for a null or empty
// widget.
QImage captureImage(QWidget* widget);

// captureImage encoded as PNG bytes (empty on failure).
QByteArray capturePng(QWidget* widget);

}  // namespace velmor::ui::charts
