/*
 * Helpers shared by the analysis tabs: they turn plain strings and colours into Qt icons, rich
 * text, line dashes and draggable timeline markers.
 */
#include "ui/analysis/analysis_widgets.h"

#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include "core/viewer/chart_theme.h"

namespace velmor::ui {

QIcon colorDot(const QColor& color) {
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The 8 px circle sits inside a 1 px transparent margin so its antialiased edge is not
    // clipped.
    p.drawEllipse(QRectF(1, 1, 8, 8));
    return QIcon(pixmap);
}

charts::LineDash lineDash(const std::string& dash) {
    if (dash == "dot")
        return charts::LineDash::Dot;
    if (dash == "dash")
        return charts::LineDash::Dash;
    return charts::LineDash::Solid;
}

QString hoverHtml(const std::vector<std::string>& lines) {
    QStringList out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line is escaped before the first is wrapped in bold, so text such as "<5" stays
        // literal.
        const QString line = qs(lines[i]).toHtmlEscaped();
        out << (i == 0 ? QStringLiteral("<b>%1</b>").arg(line) : line);
    }
    return out.join(QStringLiteral("<br>"));
}

std::vector<PlaybackTimeline::Marker> cursorMarkers(
    bool abMode, std::optional<double> a, std::optional<double> b,
    const std::function<void(const viewer::ViewEdit&)>& edit) {
    std::vector<PlaybackTimeline::Marker> markers;
    if (!abMode)
        return markers;
    // With a = 1.5 and no b, the result is one marker "A" at 1.5; dragging it to t calls edit with
    // a change that sets cursor A to t.
    if (a)
        markers.push_back(
            {*a, QStringLiteral("A"), QString::fromUtf8(viewer::CURSOR_A_COLOR), [edit](double t) {
                 edit([t](viewer::ViewState& s) { return viewer::setCursorA(s, t); });
             }});
    if (b)
        markers.push_back(
            {*b, QStringLiteral("B"), QString::fromUtf8(viewer::CURSOR_B_COLOR), [edit](double t) {
                 edit([t](viewer::ViewState& s) { return viewer::setCursorB(s, t); });
             }});
    return markers;
}

}  // namespace velmor::ui
