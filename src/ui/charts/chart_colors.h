#pragma once

// CSS colour texts of the chart logic ("#rrggbb", "rgba(r,g,b,a)", names)
// turned into QColor.

#include <QColor>
#include <string>

namespace velmor::ui::charts {

QColor cssColor(const std::string& text);

}  // namespace velmor::ui::charts
