/*
 * Draws annotation marks over a chart of stacked rows and keeps one floating label widget (a card)
 * for each card of each annotation. AnnotationOverlay::paint reads the annotations, rows and
 * scales from the geometry object, paints lines and dots, records hit rectangles in m_marks, and
 * creates, places or hides card widgets keyed by annotation id and card index. Card widgets turn
 * mouse and key input into calls back on the overlay (click, drag, label edit). The overlay
 * answers these with selection, nudge and edit signals; it does not change annotations itself. The
 * hit rectangles and the shown-card list reflect only the last paint.
 */
#include "ui/charts/annotation_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/charts/chart_colors.h"

namespace velmor::ui::charts {

namespace {

// Dot diameters in pixels: DOT for a plain mark, DOT_FOCUSED when the annotation is selected or
// its card has focus.
constexpr double DOT = 10;
constexpr double DOT_FOCUSED = 14;
constexpr double ROW_BOTTOM_KEEP = 30;  // a card's top stays this far above its row's bottom
// A press must move more than 3 px (Manhattan distance) before it counts as a drag. Smaller moves
// still end as a click.
constexpr int DRAG_SLOP = 3;

// A missing key or a non-number value (string, null) yields `fallback`, so a malformed annotation
// draws at the default instead of throwing.
double number(const nlohmann::json& f, const std::string& key, double fallback = 0) {
    if (auto it = f.find(key); it != f.end() && it->is_number())
        return it->get<double>();
    return fallback;
}

// The stored number is truncated toward zero, so 2.9 gives channel 2. An absent or non-numeric
// value gives nullopt, which callers treat as no row.
std::optional<int> channelOf(const nlohmann::json& f, const char* key) {
    if (auto it = f.find(key); it != f.end() && it->is_number())
        return static_cast<int>(it->get<double>());
    return std::nullopt;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

// The dash pattern is in units of pen width, so {4, 2} at width 2 gives 8 px dashes with 4 px
// gaps. Flat caps keep the ends at the exact endpoints.
void dashedLine(QPainter& p, QPointF a, QPointF b, const QColor& color, double width,
                QVector<qreal> dashes) {
    QPen pen(color, width);
    pen.setDashPattern(dashes);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(a, b);
}

// The white 1.5 px rim separates the dot from a trace of the same colour. `size` is the diameter.
void dot(QPainter& p, QPointF at, const QColor& color, double size) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(color);
    p.drawEllipse(at, size / 2, size / 2);
}

// The point of `r` nearest to `from` (where a leader meets its card).
QPointF nearestOn(const QRectF& r, QPointF from) {
    // Clamping each coordinate gives the closest point. For example, rect (100,50)-(160,70) and
    // `from` (80,90) give (100,70). A point inside the rect returns itself.
    return {std::clamp(from.x(), r.left(), r.right()), std::clamp(from.y(), r.top(), r.bottom())};
}

}  // namespace

// ---------------------------------------------------------------------------

AnnotationCardWidget::AnnotationCardWidget(AnnotationOverlay* overlay, QWidget* parent)
    : QLabel(parent), m_overlay(overlay) {
    // The stylesheet that paint sets uses the selector QLabel#annotationCard, which matches this
    // object name.
    setObjectName(QStringLiteral("annotationCard"));
    setFocusPolicy(Qt::StrongFocus);
    setTextFormat(Qt::RichText);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Double-click to edit"));
}

void AnnotationCardWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Taking focus on press makes this the focused annotation, so paint enlarges its dots and
    // Delete reaches keyPressEvent.
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_dragging = false;
    // The global press point and the starting top-left are kept so each move can derive the new
    // top-left from the pointer delta. The card moving under the pointer does not affect the
    // result.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressTopLeft = pos();
    event->accept();
}

void AnnotationCardWidget::mouseMoveEvent(QMouseEvent* event) {
    // A card without an offset key cannot be dragged, but a press on it still ends as a click.
    if (!m_pressed || !m_movable)
        return;
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    // For example, a move of 2 px right and 1 px down has Manhattan length 3 and is ignored. Once
    // dragging has started, the slop no longer applies.
    if (!m_dragging && delta.manhattanLength() <= DRAG_SLOP)
        return;
    m_dragging = true;
    m_overlay->cardMoved(*this, m_pressTopLeft + delta);
    event->accept();
}

void AnnotationCardWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press on this card is ignored.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // Only a press that never became a drag toggles selection.
    if (!m_dragging)
        m_overlay->cardClicked(m_id);
    m_dragging = false;
    event->accept();
}

void AnnotationCardWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only an annotation's first card edits its label; double-clicks on later cards go to QLabel.
    if (event->button() == Qt::LeftButton && m_cardIndex == 0) {
        startLabelEdit();
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

QLineEdit* AnnotationCardWidget::startLabelEdit() {
    // A second request returns the open editor instead of creating another.
    if (m_editor)
        return m_editor;
    const auto* a = m_overlay->find(m_id);
    // The annotation may have been deleted since the card was last painted; then there is nothing
    // to edit.
    if (!a)
        return nullptr;
    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("annotationLabelEditor"));
    m_editor->setAccessibleName(QStringLiteral("Annotation label"));
    m_editor->setText(QString::fromStdString(a->label));
    m_editor->selectAll();
    // The editor is at least 120 px wide, and a narrower card is widened to fit it.
    m_editor->setGeometry(0, 0, std::max(width(), 120), m_editor->sizeHint().height());
    if (m_editor->width() > width())
        resize(m_editor->width(), height());
    // The card filters the editor's events to catch Escape and focus loss.
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    connect(m_editor, &QLineEdit::returnPressed, this, [this] { finishEdit(true); });
    return m_editor;
}

bool AnnotationCardWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        // Escape cancels without saving, and the event is consumed so it goes no further.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            finishEdit(false);
            return true;
        }
        // The save is queued instead of run here, so the editor is not hidden and scheduled for
        // deletion while its own focus event is still being delivered.
        if (event->type() == QEvent::FocusOut) {
            // Leaving the field saves, as Enter does.
            QMetaObject::invokeMethod(
                this, [this] { finishEdit(true); }, Qt::QueuedConnection);
        }
    }
    return QLabel::eventFilter(watched, event);
}

void AnnotationCardWidget::finishEdit(bool save) {
    // Enter, Escape and the queued focus-out save can all arrive for one edit. Only the first one
    // acts, because the editor pointer is cleared on the way.
    if (!m_editor)
        return;
    // m_editor is cleared first, so focus events caused by hiding the editor find no edit open.
    QLineEdit* editor = std::exchange(m_editor, nullptr);
    const QString text = editor->text().trimmed();
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
    // Focus goes back to the card so that keys after the edit reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    // An empty or whitespace-only label is dropped and the old label kept. The overlay also
    // ignores an unchanged label.
    if (save && !text.isEmpty())
        m_overlay->labelEdited(m_id, text);
}

void AnnotationCardWidget::keyPressEvent(QKeyEvent* event) {
    // Shift makes an arrow nudge ten times larger. The unit of the step is up to whoever handles
    // nudgeRequested.
    const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
        case Qt::Key_Left:
            emit m_overlay->nudgeRequested(m_id, -step);
            event->accept();
            return;
        case Qt::Key_Right:
            emit m_overlay->nudgeRequested(m_id, step);
            event->accept();
            return;
        case Qt::Key_F2:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            startLabelEdit();
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // The page deletes the selected mark: the focused one is selected
            // first, and the key goes on to the page.
            if (m_overlay->m_geometry.selectedAnnotation() != m_id)
                emit m_overlay->selectRequested(m_id);
            event->ignore();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void AnnotationCardWidget::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // Repainting the host lets paint see the new focused annotation and enlarge its dots.
    parentWidget()->update();
}

void AnnotationCardWidget::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    if (parentWidget())
        parentWidget()->update();
}

// ---------------------------------------------------------------------------

AnnotationOverlay::AnnotationOverlay(QWidget* host, const AnnotationGeometry& geometry)
    : QObject(host), m_host(host), m_geometry(geometry) {}

AnnotationOverlay::~AnnotationOverlay() = default;

const viewer::Annotation* AnnotationOverlay::find(const std::string& id) const {
    for (const auto& a : m_geometry.annotations())
        if (a.id == id)
            return &a;
    return nullptr;
}

std::optional<size_t> AnnotationOverlay::hitAt(QPointF pos) const {
    // The search runs from last to first, so where marks overlap, the one painted last (on top)
    // wins. The result is the annotation's position in the geometry list, not the mark's.
    for (auto mark = m_marks.rbegin(); mark != m_marks.rend(); ++mark)
        if (mark->rect.contains(pos))
            return mark->index;
    return std::nullopt;
}

std::optional<QRectF> AnnotationOverlay::markRect(size_t index) const {
    // For annotations with several dots, this returns the first one painted.
    for (const auto& mark : m_marks)
        if (mark.index == index)
            return mark.rect;
    return std::nullopt;
}

std::vector<AnnotationCardWidget*> AnnotationOverlay::cards() const {
    return m_shown;
}

std::optional<std::string> AnnotationOverlay::focusedAnnotation() const {
    // A card still counts as focused while its label editor has focus, so the dots stay large
    // during editing.
    for (auto* card : m_shown)
        if (card->hasFocus() || (card->m_editor && card->m_editor->hasFocus()))
            return card->annotationId();
    return std::nullopt;
}

void AnnotationOverlay::cardClicked(const std::string& id) {
    // Clicking the selected annotation's card asks to clear the selection; clicking any other card
    // asks to select its annotation.
    const bool selected = m_geometry.selectedAnnotation() == id;
    emit selectRequested(selected ? std::nullopt : std::optional<std::string>(id));
}

void AnnotationOverlay::labelEdited(const std::string& id, const QString& label) {
    const auto* a = find(id);
    // No signal is emitted when the annotation is gone or the label has not changed.
    if (!a || a->label == label.toStdString())
        return;
    viewer::Annotation updated = *a;
    updated.label = label.toStdString();
    emit annotationEdited(updated);
}

// Inverts paint's placement. Event markers sit at anchor + (4 + offsetX, offsetY); other cards at
// anchor + (offsetX, offsetY − height/2). For example, anchor (200,40), card height 20 and
// top-left (230,45) give (30,15) for a plain card and (26,5) for an event marker.
QPointF AnnotationOverlay::offsetFor(const AnnotationCardWidget& card, QPoint topLeft) const {
    const auto* a = find(card.m_id);
    if (a && a->type == "event-marker")
        return {topLeft.x() - card.m_anchor.x() - 4, topLeft.y() - card.m_anchor.y()};
    return {topLeft.x() - card.m_anchor.x(), topLeft.y() + card.height() / 2.0 - card.m_anchor.y()};
}

void AnnotationOverlay::cardMoved(AnnotationCardWidget& card, QPoint topLeft) {
    const auto* a = find(card.m_id);
    if (!a)
        return;
    const auto cards = viewer::annotationCards(*a);
    // The annotation may have fewer cards than when this card was painted; then the move is
    // dropped.
    if (card.m_cardIndex >= static_cast<int>(cards.size()))
        return;
    // The card stays inside its row: its top at most 30 px above the bottom.
    const double low = card.m_row.top();
    // `high` never falls below `low`, so in a row shorter than 30 px the card is pinned to the row
    // top.
    const double high = std::max(low, card.m_row.bottom() - ROW_BOTTOM_KEEP);
    topLeft.setY(int(std::lround(std::clamp<double>(topLeft.y(), low, high))));
    // The card moves at once so it follows the pointer. Paint does not reposition a pressed card,
    // so it will not snap back.
    card.move(topLeft);
    const QPointF offset = offsetFor(card, topLeft);
    // Offsets are rounded to whole pixels before withCardOffset stores them on this card's offset
    // keys.
    emit annotationEdited(viewer::withCardOffset(*a, cards[size_t(card.m_cardIndex)],
                                                 std::round(offset.x()), std::round(offset.y())));
}

void AnnotationOverlay::paint(QPainter& p) {
    // Hit rectangles are rebuilt on every paint and refer to annotations by their index in the
    // list.
    m_marks.clear();
    std::vector<AnnotationCardWidget*> shown;
    const int rowCount = m_geometry.rowCount();
    const auto selected = m_geometry.selectedAnnotation();
    const auto focused = focusedAnnotation();
    const bool dark = m_geometry.dark();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);

    // Places (creating when needed) card `cardIndex` of `a` with its top-left
    // at `topLeft` (or from its anchor and offsets when not given).
    auto place = [&](const viewer::Annotation& a, int cardIndex, const viewer::AnnotationCard& c,
                     QPointF anchor, const QRectF& row, bool isSelected, bool eventMarker,
                     std::optional<QPointF> fixedCentre) -> AnnotationCardWidget* {
        // Cards are keyed by annotation id and card index and created on first use. They are
        // parented to the host so they float over the chart.
        auto& slot = m_cards[{a.id, cardIndex}];
        if (!slot) {
            slot = new AnnotationCardWidget(this, m_host);
            slot->m_id = a.id;
            slot->m_cardIndex = cardIndex;
        }
        AnnotationCardWidget* card = slot;
        QStringList plain;
        QStringList rich;
        if (!c.title.empty()) {
            plain << QString::fromStdString(c.title);
            rich << QStringLiteral("<b>") + QString::fromStdString(c.title).toHtmlEscaped() +
                        QStringLiteral("</b>");
        }
        for (const auto& line : c.lines) {
            plain << QString::fromStdString(line);
            rich << QString::fromStdString(line).toHtmlEscaped();
        }
        // The plain text serves as the change key: setText and adjustSize run only when the
        // content changes, not on every paint.
        const QString plainText = plain.join('\n');
        const QColor color = cssColor(a.color);
        // The key combines colour, selection and theme, so the stylesheet is rebuilt only when one
        // of them changes. For example, colour "#f00", selected, dark gives "#f001d".
        const QString styleKey =
            QString::fromStdString(a.color) + (isSelected ? "1" : "0") + (dark ? "d" : "l");
        if (card->m_plain != plainText) {
            card->m_plain = plainText;
            card->setText(rich.join(QStringLiteral("<br>")));
            card->setAccessibleName(plainText);
            card->adjustSize();
        }
        if (card->m_styleKey != styleKey) {
            card->m_styleKey = styleKey;
            card->setStyleSheet(
                QStringLiteral("QLabel#annotationCard { background: %1; color: %2;"
                               " border: %3px solid %4; border-radius: 4px; padding: 2px 5px;"
                               " font-size: 10px; }")
                    .arg(dark ? QStringLiteral("rgba(15,23,42,235)")
                              : QStringLiteral("rgba(255,255,255,235)"),
                         dark ? QStringLiteral("#e5e7eb") : QStringLiteral("#111827"))
                    .arg(isSelected ? 2 : 1)
                    .arg(color.name()));
            card->adjustSize();
        }
        card->m_anchor = anchor;
        card->m_row = row;
        // A card can be dragged only if it has a key to store its x offset.
        card->m_movable = !c.offsetXKey.empty();
        const QSizeF size = card->size();
        QPointF topLeft;
        // A fixed centre puts the card's bottom-middle on that point. Event-marker cards start 4
        // px right of the line, shifted by the offsets. All other cards are centred vertically on
        // the anchor, plus the offsets.
        if (fixedCentre)
            topLeft = *fixedCentre - QPointF(size.width() / 2, size.height());
        else if (eventMarker)
            topLeft = anchor + QPointF(4 + c.offsetX, c.offsetY);
        else
            topLeft = anchor + QPointF(c.offsetX, c.offsetY - size.height() / 2);
        const double low = row.top();
        const double high = std::max(low, row.bottom() - ROW_BOTTOM_KEEP);
        // The card is kept inside its row vertically and inside the host's width horizontally. A
        // card wider than the host sticks to x = 0.
        topLeft.setY(std::clamp(topLeft.y(), low, high));
        topLeft.setX(std::clamp(topLeft.x(), 0.0, std::max(0.0, m_host->width() - size.width())));
        const QPoint at = topLeft.toPoint();
        // A pressed card stays where the drag put it; moving it here would fight the pointer.
        if (!card->m_pressed && card->pos() != at)
            card->move(at);
        if (!card->isVisible())
            card->show();
        shown.push_back(card);
        return card;
    };

    const auto& list = m_geometry.annotations();
    const double chartHeight = m_geometry.chartHeight();
    // Converts a stored fraction of the whole chart height to y, kept at least 4 px inside the
    // row. For example, fraction 0.5, chart height 400 and row 100–180 give 200, clamped to 176.
    auto fracY = [&](double frac, const QRectF& r) {
        return std::clamp(frac * chartHeight, r.top() + 4, std::max(r.top() + 4, r.bottom() - 4));
    };
    // Nothing is drawn while there are no rows. `index` is what the hit rectangles record.
    for (size_t index = 0; index < list.size() && rowCount > 0; ++index) {
        const auto& a = list[index];
        const auto& f = a.fields;
        const bool isSelected = selected == a.id;
        const bool isFocused = focused == a.id;
        const QColor color = cssColor(a.color);
        const auto cards = viewer::annotationCards(a);
        if (cards.empty())
            continue;
        const auto channel = channelOf(f, "channelIndex");
        // Stays -1 when there is no channel, or when the channel is not shown in any row.
        const int row = channel ? m_geometry.rowOfKey(*channel) : -1;

        if (a.type == "event-marker") {
            // A marker bound to a hidden channel is skipped. One without a channel spans every
            // row, from the first to the last.
            if (channel && row < 0)
                continue;
            const QRectF top = m_geometry.rowRect(row >= 0 ? row : 0);
            const QRectF bottom = m_geometry.rowRect(row >= 0 ? row : rowCount - 1);
            const QRectF span(top.topLeft(), bottom.bottomRight());
            const double x = m_geometry.xForSample(number(f, "timeMs"));
            // A marker whose time lies outside the span's x range is not drawn.
            if (x < span.left() || x > span.right())
                continue;
            dashedLine(p, {x, span.top()}, {x, span.bottom()},
                       withAlpha(color, isSelected ? 1.0 : 0.6), 2, {4, 2});
            // The hit area is an 8 px band around the line, covering the full span height.
            m_marks.push_back({QRectF(x - 4, span.top(), 8, span.height()), index});
            place(a, 0, cards[0], {x, span.top()}, span, isSelected, true, std::nullopt);
            continue;
        }

        if (a.type == "cross-channel-delta") {
            std::vector<QPointF> ends;
            QRectF within;
            // Each end is drawn only if its channel has a row and its time falls inside that row.
            // A single valid end still gets a dot and a card.
            for (const char* prefix : {"start", "end"}) {
                const std::string p0(prefix);
                const auto key = channelOf(f, (p0 + "ChannelIndex").c_str());
                const int r = key ? m_geometry.rowOfKey(*key) : -1;
                if (r < 0)
                    continue;
                const QRectF rect = m_geometry.rowRect(r);
                const double x = m_geometry.xForSample(number(f, p0 + "TimeMs"));
                if (x < rect.left() || x > rect.right())
                    continue;
                const auto y = m_geometry.yForValue(r, *key, number(f, p0 + "SampleValue"));
                // A y computed from the sample value wins, clamped to the row. Without one, the
                // stored fraction places the point.
                ends.emplace_back(x, y ? std::clamp(*y, rect.top(), rect.bottom())
                                       : fracY(number(f, p0 + "YFrac"), rect));
                // `within` grows to cover both ends' rows and becomes the card's vertical range.
                within = within.isNull() ? rect : within.united(rect);
            }
            if (ends.empty())
                continue;
            const double size = isSelected || isFocused ? DOT_FOCUSED : DOT;
            if (ends.size() == 2)
                dashedLine(p, ends[0], ends[1], withAlpha(color, 0.8), 1.5, {3, 2});
            for (const QPointF& e : ends) {
                dot(p, e, color, size);
                m_marks.push_back({QRectF(e.x() - size / 2, e.y() - size / 2, size, size), index});
            }
            // The card's bottom-middle sits 8 px above the midpoint of the two ends, or above the
            // single end.
            const QPointF mid = ends.size() == 2 ? (ends[0] + ends[1]) / 2 : ends[0];
            place(a, 0, cards[0], mid, within, isSelected, false, mid - QPointF(0, 8));
            continue;
        }

        if (row < 0)
            continue;
        const QRectF r = m_geometry.rowRect(row);
        const double yFrac = number(f, "yFrac", 0.5);

        if (a.type == "delta-measurement") {
            double x1 = m_geometry.xForSample(number(f, "startMs"));
            double x2 = m_geometry.xForSample(number(f, "endMs"));
            // The span is skipped only when it lies wholly outside the row; a partly visible span
            // is clipped to the row edges below.
            if (x2 < r.left() || x1 > r.right())
                continue;
            const double y = fracY(yFrac, r);
            const QColor line = withAlpha(color, isSelected ? 1.0 : 0.8);
            // End lines are drawn only for ends inside the row, so a clipped end has no vertical
            // line.
            for (const double x : {x1, x2})
                if (x >= r.left() && x <= r.right())
                    dashedLine(p, {x, r.top()}, {x, r.bottom()}, withAlpha(color, 0.6), 1, {3, 2});
            x1 = std::max(x1, r.left());
            x2 = std::min(x2, r.right());
            p.setPen(QPen(line, isSelected ? 2.5 : 1.5));
            p.drawLine(QPointF(x1, y), QPointF(x2, y));
            p.drawLine(QPointF(x1, y - 5), QPointF(x1, y + 5));
            p.drawLine(QPointF(x2, y - 5), QPointF(x2, y + 5));
            // The hit band is 12 px tall and at least 6 px wide, so a very short span stays
            // clickable.
            m_marks.push_back({QRectF(x1, y - 6, std::max(6.0, x2 - x1), 12), index});
            const QPointF mid((x1 + x2) / 2, y);
            place(a, 0, cards[0], mid, r, isSelected, false, mid - QPointF(0, 6));
            continue;
        }

        // Stamps, peaks and notes: a dot at each card's time with a leader to the card.
        for (size_t ci = 0; ci < cards.size(); ++ci) {
            const auto& c = cards[ci];
            // Each card has its own time key, so one annotation can show several dots in the same
            // row, each with its own card.
            const double x = m_geometry.xForSample(number(f, c.timeKey));
            if (x < r.left() || x > r.right())
                continue;
            std::optional<double> y;
            if (!c.valueKey.empty())
                y = m_geometry.yForValue(row, *channel, number(f, c.valueKey));
            const QPointF anchor(x, y ? std::clamp(*y, r.top(), r.bottom()) : fracY(yFrac, r));
            AnnotationCardWidget* card =
                place(a, int(ci), c, anchor, r, isSelected, false, std::nullopt);
            // The leader is drawn after place so it ends at the card's updated position.
            const QRectF cardRect(card->pos(), card->size());
            dashedLine(p, anchor, nearestOn(cardRect, anchor), withAlpha(color, 0.6), 1, {3, 2});
            const double size = isSelected || isFocused ? DOT_FOCUSED : DOT;
            dot(p, anchor, color, size);
            m_marks.push_back(
                {QRectF(anchor.x() - size / 2, anchor.y() - size / 2, size, size), index});
        }
    }
    // A pending first click is drawn as a grey dashed line across all rows, but only when its time
    // lies within the first row's x range.
    if (const auto pending = m_geometry.pendingFirstClick()) {
        const QRectF top = m_geometry.rowRect(0);
        const QRectF bottom = m_geometry.rowRect(rowCount - 1);
        const double x = m_geometry.xForSample(*pending);
        if (rowCount > 0 && x >= top.left() && x <= top.right())
            dashedLine(p, {x, top.top()}, {x, bottom.bottom()}, QColor(100, 116, 139), 1.5, {2, 2});
    }
    p.restore();

    // Cards of marks not drawn now are hidden; those of deleted ones go.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        AnnotationCardWidget* card = it->second;
        if (std::find(shown.begin(), shown.end(), card) != shown.end()) {
            ++it;
            continue;
        }
        if (!find(it->first.first)) {
            // deleteLater, not delete, so a card still handling one of its own events is not
            // destroyed under it.
            card->deleteLater();
            it = m_cards.erase(it);
            continue;
        }
        if (card->isVisible())
            card->hide();
        ++it;
    }
    m_shown = std::move(shown);
}

// Cards are hidden but kept for reuse. With the hit rectangles and the shown list cleared, hitAt
// and focusedAnnotation find nothing until the next paint.
void AnnotationOverlay::hideAll() {
    m_marks.clear();
    for (auto& [key, card] : m_cards)
        if (card->isVisible())
            card->hide();
    m_shown.clear();
}

}  // namespace velmor::ui::charts
