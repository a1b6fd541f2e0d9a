#pragma once

// Small pieces the analysis tabs share: a colour dot for table rows, the
// kit's dash for a view model's dash name, and the hover text of a chart
// item from its lines.

#include <QColor>
#include <QIcon>
#include <QString>
#include <string>
#include <vector>

#include "ui/charts/plot_style.h"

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

}  // namespace velmor::ui
