/*
 * Reads rgb()/rgba() texts with a regular expression, clamping each channel to 0–255 and alpha to
 * 0–1; any other text goes to QColor::fromString, and text that yields no valid colour becomes
 * gray.
 */
#include "ui/charts/chart_colors.h"

#include <QRegularExpression>
#include <QString>

namespace velmor::ui::charts {

QColor cssColor(const std::string& text) {
    const QString s = QString::fromStdString(text).trimmed();
    static const QRegularExpression rgba(QStringLiteral(
        R"(^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$)"));
    const auto match = rgba.match(s);
    if (match.hasMatch()) {
        QColor c(qBound(0, match.captured(1).toInt(), 255),
                 qBound(0, match.captured(2).toInt(), 255),
                 qBound(0, match.captured(3).toInt(), 255));
        // Without a fourth number the colour stays fully opaque.
        if (!match.captured(4).isEmpty())
            c.setAlphaF(qBound(0.0, match.captured(4).toDouble(), 1.0));
        return c;
    }
    QColor c = QColor::fromString(s);
    return c.isValid() ? c : QColor(Qt::gray);
}

}  // namespace velmor::ui::charts
