#pragma once

// Small pieces the analysis tabs share: a colour dot for table rows, the
// kit's dash for a view model's dash name, and the hover text of a chart
// item from its lines.

#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/view_change.h"
#include "ui/charts/plot_style.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A filled 10 px circle in `color`.
QIcon colorDot(const QColor& color);

// "dot" and "dash" to their dashes; anything else is solid.
charts::LineDash lineDash(const std::string& dash);

// The lines as rich text: the first in bold, one per line, escaped.
QString hoverHtml(const std::vector<std::string>& lines);

// A tab timeline's markers in A/B cursor mode: each placed cursor, "A" and
// "B" in their cursor colours, draggable; a drag hands `edit` the move of
// that cursor. None outside A/B mode.
std::vector<PlaybackTimeline::Marker> cursorMarkers(
    bool abMode, std::optional<double> a, std::optional<double> b,
    const std::function<void(const viewer::ViewEdit&)>& edit);

}  // namespace velmor::ui
