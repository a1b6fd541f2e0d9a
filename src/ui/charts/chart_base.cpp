/*
 * Builds the shared chart widget: a vertical layout holding a top row and a KitPlot that takes the
 * rest, plus a centred message label over the plot and a hover chip label over the whole chart.
 * Mouse signals from the plot drive both click detection (a left press and release close together)
 * and hover, where the virtual hitTest supplied by a subclass finds the point and showHoverAt
 * places the chip. Changes of look go through applyTheme, which restyles every axis and both
 * labels, and the setters then queue one replot. refreshSummary picks the accessible description:
 * the tab's summary first, then a shown message, then describe().
 */
#include "ui/charts/chart_base.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <functional>

#include "ui/charts/plot_capture.h"

namespace velmor::ui::charts {

namespace {

// A release within 4 px (Manhattan distance) of its press counts as a click; anything farther is a
// drag and emits nothing.
constexpr int CLICK_SLOP_PX = 4;
// The chip sits 12 px right of the point, with its bottom edge 6 px (half the offset) above it.
constexpr int HOVER_OFFSET_PX = 12;

// The plot, telling its chart when a resize has been laid out.
class KitPlot : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;
    // Assigned in ChartBase's constructor; resizeEvent checks it because it is empty until then.
    std::function<void()> onResized;

protected:
    // The callback runs only after QCustomPlot has handled the resize, so the chart reacts to the
    // new size.
    void resizeEvent(QResizeEvent* event) override {
        QCustomPlot::resizeEvent(event);
        if (onResized)
            onResized();
    }
};

}  // namespace

ChartBase::ChartBase(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_topRow = new QHBoxLayout;
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(0);
    m_layout->addLayout(m_topRow);

    // Held as KitPlot here so that onResized can be set below; the member only sees a QCustomPlot.
    auto* plot = new KitPlot(this);
    m_plot = plot;
    m_plot->setMinimumSize(120, 80);
    m_plot->setMouseTracking(true);
    m_plot->setAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    // Antialiasing is dropped while dragging and returns once the drag ends.
    m_plot->setNoAntialiasingOnDrag(true);
    m_layout->addWidget(m_plot, 1);

    m_plot->addLayer(QStringLiteral("overlay"), nullptr, QCustomPlot::limAbove);
    m_overlay = m_plot->layer(QStringLiteral("overlay"));
    m_overlay->setMode(QCPLayer::lmBuffered);

    // The message is a child of the plot, so placeMessage can position it in the plot's own
    // coordinates.
    m_message = new QLabel(m_plot);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->hide();

    // The chip is a child of the chart rather than of the plot, so it may extend over the top row;
    // showHoverAt positions it in chart coordinates.
    m_hover = new QLabel(this);
    m_hover->setTextFormat(Qt::RichText);
    // The pointer passes through the chip, so the plot keeps receiving mouse moves under it.
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hover->hide();
    setNotExported(m_hover);

    plot->onResized = [this] {
        placeMessage();
        plotResized();
    };
    // The filter is only used to catch the plot's Leave event and hide the chip.
    m_plot->installEventFilter(this);
    connect(m_plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        // Every press is recorded, but only a left press arms the click; a right press disarms it.
        m_pressed = event->button() == Qt::LeftButton;
        m_pressPos = event->pos();
    });
    connect(m_plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        if (!m_pressed || event->button() != Qt::LeftButton)
            return;
        m_pressed = false;
        if ((event->pos() - m_pressPos).manhattanLength() > CLICK_SLOP_PX)
            return;
        // Converted to chart coordinates because both plotArea and valueAt work in them.
        const QPointF at = m_plot->mapTo(this, event->position().toPoint());
        if (!plotArea().contains(at.toPoint()))
            return;
        const QPointF value = valueAt(at);
        emit plotClicked(value.x(), value.y());
    });
    connect(m_plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        // The chip is hidden while the left button is held, so a drag shows no hover text.
        if (m_hoverEnabled && !(event->buttons() & Qt::LeftButton))
            showHoverAt(event->position());
        else
            hideHover();
    });
    // Run once here so the palette and fonts are applied before the first paint.
    applyTheme();
}

ChartBase::~ChartBase() = default;

void ChartBase::setDark(bool dark) {
    // An unchanged value returns early, skipping both the restyle and the replot.
    if (dark == m_dark)
        return;
    m_dark = dark;
    applyTheme();
    replot();
}

void ChartBase::setFontSize(int px) {
    // Clamped to 6–40 before comparing, so asking for 50 stores 40, and a second request for 50
    // changes nothing.
    px = std::clamp(px, 6, 40);
    if (px == m_fontSize)
        return;
    m_fontSize = px;
    applyTheme();
    replot();
}

// No equality check here: each call restyles and replots.
void ChartBase::setGridLines(bool on) {
    m_grid = on;
    applyTheme();
    replot();
}

void ChartBase::setAxisTitles(const QString& x, const QString& y) {
    m_plot->xAxis->setLabel(x);
    m_plot->yAxis->setLabel(y);
    refreshSummary();
    replot();
}

void ChartBase::setMessage(const QString& text) {
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    placeMessage();
    refreshSummary();
}

QString ChartBase::message() const {
    return m_message->text();
}

void ChartBase::setSummary(const QString& text) {
    m_summary = text;
    refreshSummary();
}

// Returns the effective accessible description, which may come from the message or describe(), not
// only m_summary.
QString ChartBase::summary() const {
    return accessibleDescription();
}

void ChartBase::setHoverEnabled(bool on) {
    m_hoverEnabled = on;
    if (!on)
        hideHover();
}

QString ChartBase::hoverTextAt(QPoint pos) const {
    // pos is in chart coordinates; hitTest expects plot pixels.
    const auto hit = hitTest(m_plot->mapFrom(this, QPointF(pos)));
    return hit ? hit->text : QString();
}

QString ChartBase::shownHoverText() const {
    return m_hover->isVisible() ? m_hover->text() : QString();
}

QPointF ChartBase::pixelFor(double x, double y, YAxisSide side) const {
    QCPAxis* yAxis = side == YAxisSide::Right ? m_plot->yAxis2 : m_plot->yAxis;
    // The axes give plot pixels, which are then shifted into chart coordinates.
    return m_plot->mapTo(this, QPointF(m_plot->xAxis->coordToPixel(x), yAxis->coordToPixel(y)));
}

QPointF ChartBase::valueAt(QPointF pos, YAxisSide side) const {
    const QPointF p = m_plot->mapFrom(this, pos);
    QCPAxis* yAxis = side == YAxisSide::Right ? m_plot->yAxis2 : m_plot->yAxis;
    return {m_plot->xAxis->pixelToCoord(p.x()), yAxis->pixelToCoord(p.y())};
}

QRect ChartBase::plotArea() const {
    const QRect r = m_plot->axisRect()->rect();
    // The axis rect is in plot coordinates; shifting by the plot's offset (the height of the top
    // row) gives chart coordinates.
    return r.translated(m_plot->mapTo(this, QPoint(0, 0)));
}

QByteArray ChartBase::toPng() {
    return capturePng(this);
}

// With no hit, showHoverAt hides the chip, so a chart that does not override this never shows one.
std::optional<ChartBase::HoverHit> ChartBase::hitTest(QPointF) const {
    return std::nullopt;
}

QFont ChartBase::tickFont() const {
    QFont f = font();
    // Two pixels below the base size but never under 6: 11 gives 9, 7 gives 6.
    f.setPixelSize(std::max(6, m_fontSize - 2));
    return f;
}

QFont ChartBase::titleFont() const {
    QFont f = font();
    f.setPixelSize(m_fontSize);
    return f;
}

void ChartBase::styleAxis(QCPAxis* axis) const {
    axis->setTickLabelFont(tickFont());
    axis->setTickLabelColor(m_palette.axisText);
    axis->setLabelFont(titleFont());
    axis->setLabelColor(m_palette.axisText);
    axis->setBasePen(QPen(m_palette.zeroLine, 1));
    axis->setTickPen(QPen(m_palette.axisText, 1));
    axis->setSubTickPen(Qt::NoPen);
    axis->setTickLengthIn(0);
    axis->setTickLengthOut(4);
    axis->grid()->setPen(m_grid ? QPen(m_palette.grid, 1) : QPen(Qt::NoPen));
    // darker() with a factor under 100 lightens, so the zero line is brightened in the dark theme
    // and slightly darkened in the light one.
    axis->grid()->setZeroLinePen(QPen(m_palette.zeroLine.darker(m_dark ? 70 : 115), 1));
}

void ChartBase::applyTheme() {
    m_palette = plotPalette(m_dark);
    m_plot->setBackground(m_palette.background);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_palette.background);
    pal.setColor(QPalette::WindowText, m_palette.axisText);
    setPalette(pal);
    // Fills the chart's background with the Window colour, so the top row matches the plot.
    setAutoFillBackground(true);
    // Covers every axis of the axis rect, including ones that are hidden.
    for (QCPAxis* axis : m_plot->axisRect()->axes())
        styleAxis(axis);
    QFont messageFont = font();
    messageFont.setPixelSize(m_fontSize + 1);
    m_message->setFont(messageFont);
    m_message->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(m_palette.axisText.name()));
    m_hover->setFont(tickFont());
    // The chip colours keep their alpha (HexArgb), so a translucent chip background stays
    // translucent.
    m_hover->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 4px; padding: 3px 6px; }")
            .arg(m_palette.chipText.name(), m_palette.chipBackground.name(QColor::HexArgb),
                 m_palette.chipBorder.name(QColor::HexArgb)));
}

QString ChartBase::describe() const {
    return {};
}

void ChartBase::refreshSummary() {
    QString text = m_summary.isEmpty() ? describe() : m_summary;
    if (m_summary.isEmpty() && !m_message->text().isEmpty())
        text = m_message->text();
    // Compared first so that an unchanged text does not set the description again.
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

void ChartBase::hideHover() {
    m_hover->hide();
}

void ChartBase::replot() {
    // A queued replot: several setters called in one event-loop pass produce a single repaint.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

bool ChartBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plot && event->type() == QEvent::Leave)
        hideHover();
    // Forwarded to the base, so the Leave event still reaches the plot.
    return QWidget::eventFilter(watched, event);
}

void ChartBase::placeMessage() {
    // A hidden message is not placed; setMessage makes it visible first, so a new message is
    // placed at once.
    if (!m_message->isVisible())
        return;
    const QRect area = m_plot->axisRect()->rect();
    // Falls back to the whole plot when the axis rect is not laid out or is 40 px wide or less,
    // then insets by 12 px on each side.
    const QRect target = area.isValid() && area.width() > 40 ? area : m_plot->rect();
    m_message->setGeometry(target.adjusted(12, 12, -12, -12));
    // Raised so the label stays above the plot's own painting.
    m_message->raise();
}

void ChartBase::showHoverAt(QPointF plotPixel) {
    const auto hit = hitTest(plotPixel);
    // A hit with empty text is treated the same as no hit.
    if (!hit || hit->text.isEmpty()) {
        hideHover();
        return;
    }
    m_hover->setText(hit->text);
    // Resized to fit the new text first, because the placement below uses the chip's width and
    // height.
    m_hover->adjustSize();
    const QPointF anchor = m_plot->mapTo(this, hit->pixel);
    QPoint at(static_cast<int>(anchor.x()) + HOVER_OFFSET_PX,
              static_cast<int>(anchor.y()) - m_hover->height() - HOVER_OFFSET_PX / 2);
    // Kept inside the chart: flipped to the left of / below the point.
    if (at.x() + m_hover->width() > width())
        at.setX(static_cast<int>(anchor.x()) - HOVER_OFFSET_PX - m_hover->width());
    // A chip that would go above the chart's top edge flips to 12 px below the point.
    if (at.y() < 0)
        at.setY(static_cast<int>(anchor.y()) + HOVER_OFFSET_PX);
    // Last clamp on x: a 300 px chart, an 80 px chip and an anchor at x 250 give 262, which
    // overflows, so x becomes 250 − 12 − 80 = 158; a chip wider than the chart is pinned at 0.
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - m_hover->width())));
    m_hover->move(at);
    m_hover->show();
    m_hover->raise();
}

}  // namespace velmor::ui::charts
