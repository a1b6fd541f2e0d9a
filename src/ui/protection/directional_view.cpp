// Core headers first: some name parameters "signals", which Qt defines as a
// keyword once its headers are in.
#include "core/viewer/directional_view.h"
#include "core/protection/directional.h"
#include "core/viewer/export_text.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/viewer_texts.h"

#include "ui/protection/directional_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

#include "ui/analysis/signal_builder_panel.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/polar_chart.h"
#include "ui/protection/protection_widgets.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Style for captions and secondary text, passed as the third argument of label().
constexpr const char* MUTED = "color: #6b7b79;";
// One colour per phase; fillPhase indexes it with k = 0, 1, 2 for phases A, B and C.
const QColor PHASE_COLORS[3] = {QColor(239, 68, 68), QColor(59, 130, 246), QColor(34, 197, 94)};

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Every label is plain text, so channel names and figures taken from the recording are never read
// as rich text. The style is applied only when one is given, so an empty style leaves the
// inherited look.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Bold label scaled from the current font size; the tab title uses 1.3, the verdict icon 2 and
// section headings 1.
QLabel* heading(const QString& text, QWidget* parent, double scale = 1.1) {
    auto* l = label(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    return l;
}

// The object name lets a stylesheet target one card; fillCard styles "QFrame#verdictCard" this
// way, and tests can find cards by name.
QFrame* card(QWidget* parent, const QString& objectName) {
    auto* f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// A collapsible section's toggle: "▸ Title" / "▾ Title".
QToolButton* sectionToggle(const QString& title, QWidget* parent, bool open) {
    // The arrow shows the state: ▾ when open, ▸ when closed. The accessible name stays the bare
    // title in both states. The caller connects toggled to the body's setVisible and must set the
    // body's first visibility to match `open`; for example, the phase residual card starts hidden
    // because its toggle starts closed.
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setChecked(open);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    // Runs once for the initial state and again on every toggle. The connection's context is the
    // button itself, so it ends when the button is destroyed.
    auto setText = [b, title](bool on) {
        b->setText((on ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title);
        b->setAccessibleName(title);
    };
    setText(open);
    QObject::connect(b, &QToolButton::toggled, b, setText);
    return b;
}

// An empty text hides the chip, so a missing confidence tag takes no space.
void setChip(QLabel* l, const std::string& text, const std::string& color) {
    l->setText(q(text));
    l->setStyleSheet(chipStyle(q(color)));
    l->setVisible(!text.empty());
}

// The half-plane shading, the zero-torque and MTA lines of a polar diagram
// around the maximum torque angle `mta` (degrees), radius 1.
std::vector<charts::XYSeries> torquePlanes(double mta, bool dark) {
    // Angles are in degrees. Each half is a fan polygon: it starts at the origin, passes through
    // 61 points on the unit circle over 180° beginning at `from`, and returns to the origin. The
    // forward half runs from mta−90 to mta+90, centred on the MTA. The reverse half runs from
    // mta+90 to mta+270. For example, with mta = −30 the forward half spans −120°…60° and the
    // reverse half 60°…240°.
    constexpr double DEG = std::numbers::pi / 180;
    auto half = [&](double from, const QString& name, QColor fill) {
        std::vector<double> x{0}, y{0};
        for (int k = 0; k <= 60; ++k) {
            const double a = (from + 180.0 * k / 60) * DEG;
            x.push_back(std::cos(a));
            y.push_back(std::sin(a));
        }
        x.push_back(0);
        y.push_back(0);
        auto s = charts::PlaneChart::polygon(name, x, y, {QColor(0, 0, 0, 0), 0}, fill);
        s.inLegend = false;
        s.hoverable = false;
        return s;
    };
    std::vector<charts::XYSeries> series;
    series.push_back(
        half(mta - 90, QStringLiteral("Forward"), QColor(34, 197, 94, dark ? 50 : 38)));
    series.push_back(
        half(mta + 90, QStringLiteral("Reverse"), QColor(239, 68, 68, dark ? 50 : 38)));
    // The zero-torque line joins the two points where the halves meet, at mta+90 and mta−90, so it
    // passes through the origin.
    auto zero = charts::PlaneChart::segment(QStringLiteral("Zero torque"),
                                            std::cos((mta + 90) * DEG), std::sin((mta + 90) * DEG),
                                            std::cos((mta - 90) * DEG), std::sin((mta - 90) * DEG),
                                            {QColor(0x64, 0x74, 0x8b), 1, charts::LineDash::Dash});
    // The planes and lines stay out of the legend and ignore hover, so only the arrows answer the
    // pointer.
    zero.inLegend = false;
    zero.hoverable = false;
    series.push_back(std::move(zero));
    auto mtaLine = charts::PlaneChart::segment(
        QStringLiteral("MTA"), 0, 0, std::cos(mta * DEG), std::sin(mta * DEG),
        {QColor(0xa1, 0x62, 0x07), 1.5, charts::LineDash::DashDot});
    mtaLine.inLegend = false;
    mtaLine.hoverable = false;
    // Only the far end of the MTA line is labelled; the origin end gets an empty label.
    mtaLine.pointLabels = {QString(), QStringLiteral("MTA")};
    series.push_back(std::move(mtaLine));
    return series;
}

// Hover text uses <br> line breaks. The angle has one decimal and the margin none; for example
// "Angle: -25.0°" and "Margin: 83%".
QString decisionHover(const pr::DirectionalDecision& d) {
    return QStringLiteral("Direction: %1<br>Angle: %2°<br>Margin: %3%")
        .arg(q(d.direction), q(vv::fixedText(d.directionalAngle, 1)),
             q(vv::fixedText(d.marginPercent, 0)));
}

// Only the exact texts "FORWARD" and "REVERSE" get their own colours; any other direction gets the
// third, neutral colour.
QColor directionColor(const std::string& direction) {
    if (direction == "FORWARD")
        return QColor(0x22, 0xc5, 0x5e);
    if (direction == "REVERSE")
        return QColor(0xef, 0x44, 0x44);
    return QColor(0x9c, 0xa3, 0xaf);
}

// One decision on a polar diagram: the operating current and its
// polarising voltage, the planes around its maximum torque angle.
void drawSingle(charts::PolarChart* chart, const pr::DirectionalDecision& d, bool dark) {
    // Both arrows are placed by angle only: their lengths are fixed at 0.6 and 0.95 of the radius,
    // not scaled by magnitude. The current is drawn at the voltage angle plus the directional
    // angle, and the planes are centred on the voltage angle plus the RCA. Example: Vpol at 0°,
    // RCA −30° and directional angle −25° put the current at −25°, inside the forward half of
    // −120°…60°.
    const double vAngle = d.polariseVoltage.angle;
    const double iAngle = vAngle + d.directionalAngle;
    chart->setSeries(torquePlanes(vAngle + d.rcaDeg, dark));
    // A radius of 1.15 leaves room outside the unit circle for the arrow heads and their labels.
    chart->setRadius(1.15);
    std::vector<charts::PolarArrow> arrows;
    arrows.emplace_back(QStringLiteral("Vpol"), QStringLiteral("Vₚₒₗ"), 0.6, vAngle,
                        charts::LineStyle{QColor(0x64, 0x74, 0x8b), 2, charts::LineDash::Dot}, 10);
    arrows.emplace_back(
        QStringLiteral("I"), QStringLiteral("I (%1°)").arg(q(vv::fixedText(d.directionalAngle, 1))),
        0.95, iAngle, charts::LineStyle{directionColor(d.direction), 3}, 14, decisionHover(d));
    chart->setArrows(std::move(arrows));
}

}  // namespace

// --- the window bar ---------------------------------------------------------------------------

// The recording's span with the analysis window highlighted and a handle
// at each end; dragging a handle moves that end (never past the other),
// and the window is committed on release.
class DirectionalWindowBar : public QWidget {
public:
    // Receives the new window and whether the start handle was moved. It is called once per mouse
    // release and once per dragTo, never during mouse moves.
    std::function<void(std::pair<double, double>, bool start)> committed;

    explicit DirectionalWindowBar(QWidget* parent) : QWidget(parent) {
        setMinimumHeight(34);
        setMouseTracking(true);
        setAccessibleName(QStringLiteral("Analysis window"));
    }
    // While a drag is in progress the incoming window is ignored, so a refresh that arrives
    // mid-drag does not snap the handle back to the stored window. The bounds are always taken.
    void setInputs(std::pair<double, double> bounds, std::pair<double, double> window) {
        m_bounds = bounds;
        if (!m_drag)
            m_window = window;
        setAccessibleDescription(describe());
        update();
    }
    std::pair<double, double> shownWindow() const { return m_window; }
    // Moves a handle as a drag to `timeMs` and releases it.
    void dragTo(bool start, double timeMs) {
        m_window = vv::dragWindowHandle(m_window, m_bounds, start, timeMs);
        if (committed)
            committed(m_window, start);
        update();
    }
    // Used as the accessible description and refreshed on every setInputs; every time has two
    // decimals, for example "10.00 to 60.00 ms of 0.00 to 200.00 ms".
    QString describe() const {
        return QStringLiteral("%1 to %2 ms of %3 to %4 ms")
            .arg(q(vv::fixedText(m_window.first, 2)), q(vv::fixedText(m_window.second, 2)),
                 q(vv::fixedText(m_bounds.first, 2)), q(vv::fixedText(m_bounds.second, 2)));
    }

protected:
    // The track is inset 8 px on each side and 10 px from the top and bottom; the handles reach
    // beyond it vertically.
    QRectF track() const { return QRectF(8, 10, width() - 16, height() - 20); }
    // Maps a time to an x position on the track. A zero or negative span puts every time at the
    // left edge rather than dividing by zero.
    double xOf(double t) const {
        const double span = m_bounds.second - m_bounds.first;
        return track().left() + (span > 0 ? (t - m_bounds.first) / span : 0) * track().width();
    }
    // The inverse of xOf. The track width is floored at 1 so a collapsed widget cannot divide by
    // zero. The result can fall outside the bounds when the pointer leaves the track; it goes to
    // dragWindowHandle together with the bounds.
    double timeAt(double x) const {
        const double span = m_bounds.second - m_bounds.first;
        return m_bounds.first + (x - track().left()) / std::max(1.0, track().width()) * span;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF t = track();
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Mid).lighter(150));
        p.drawRoundedRect(t, 4, 4);
        // The highlighted rectangle comes from the window's fractions of the bounds. For example,
        // window 50–100 in bounds 0–200 gives a = 0.25 and b = 0.5 of the track width.
        const auto [a, b] = vv::windowBarFractions(m_window, m_bounds);
        QRectF w(t.left() + a * t.width(), t.top(), (b - a) * t.width(), t.height());
        p.setBrush(QColor(239, 68, 68, 70));
        p.drawRect(w);
        p.setBrush(QColor(0xb9, 0x1c, 0x1c));
        // A 6 px handle is drawn centred on each edge of the window rectangle.
        for (double x : {w.left(), w.right()})
            p.drawRoundedRect(QRectF(x - 3, 4, 6, height() - 8), 2, 2);
    }
    // A drag starts only within 10 px of a handle; presses elsewhere do nothing. When both handles
    // are in reach, the nearer one is taken, and a tie goes to the start handle. For example, a
    // zero-width window at x = 100 with a press at x = 100 gives ds = de = 0, so the start handle
    // is dragged.
    void mousePressEvent(QMouseEvent* e) override {
        const double x = e->position().x();
        const double ds = std::abs(x - xOf(m_window.first));
        const double de = std::abs(x - xOf(m_window.second));
        if (std::min(ds, de) > 10)
            return;
        m_drag = true;
        m_dragStart = ds <= de;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const double x = e->position().x();
        // With mouse tracking on, hovering without a drag only switches the cursor, within the
        // same 10 px reach as mousePressEvent.
        if (!m_drag) {
            const bool near = std::min(std::abs(x - xOf(m_window.first)),
                                       std::abs(x - xOf(m_window.second))) <= 10;
            setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
            return;
        }
        // During a drag only the local window moves and repaints. The view learns the new window
        // on release.
        m_window = vv::dragWindowHandle(m_window, m_bounds, m_dragStart, timeAt(x));
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (!m_drag)
            return;
        // The drag flag is cleared before the callback, so a setInputs triggered by the commit
        // takes the committed window.
        m_drag = false;
        if (committed)
            committed(m_window, m_dragStart);
    }

private:
    // Both pairs start at zero until the first setInputs; with equal ends, xOf maps every time to
    // the left edge.
    std::pair<double, double> m_bounds{0, 0};
    std::pair<double, double> m_window{0, 0};
    bool m_drag = false;
    bool m_dragStart = true;
};

// --- a decision's figures ---------------------------------------------------------------------

// The figures of one decision ("Angle:" or "Directional Angle:", "RCA:",
// "Margin:", "Torque:", "V_pol:", "I_op:"), the margin bar from "Boundary" to
// "MTA" and the warnings.
class DirectionalDecisionBox : public QWidget {
public:
    // The first caption differs by use: "Angle:" on the phase card and "Directional Angle:" on the
    // earth and computed cards. setDecision looks up the first row by the caption given here.
    DirectionalDecisionBox(const QString& angleCaption, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* grid = new QGridLayout;
        int row = 0;
        for (const QString& caption :
             {angleCaption, QStringLiteral("RCA:"), QStringLiteral("Margin:"),
              QStringLiteral("Torque:"), QStringLiteral("V_pol:"), QStringLiteral("I_op:")}) {
            // Each value label is stored under its caption and takes the caption as its object
            // name, so value() and tests can find it. Only the Torque row carries the torque
            // tooltip, on both its caption and its value.
            auto* captionLabel = label(caption, this, MUTED);
            grid->addWidget(captionLabel, row, 0);
            auto* value = label({}, this);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(value, row, 1);
            m_values[caption] = value;
            value->setObjectName(caption);
            if (caption == QLatin1String("Torque:")) {
                captionLabel->setToolTip(q(vv::DIRECTIONAL_TORQUE_TIP));
                value->setToolTip(q(vv::DIRECTIONAL_TORQUE_TIP));
            }
            ++row;
        }
        m_angleCaption = angleCaption;
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
        auto* barRow = new QHBoxLayout;
        barRow->addWidget(label(QStringLiteral("Boundary"), this, MUTED));
        m_track = new QFrame(this);
        m_track->setFixedHeight(8);
        m_track->setStyleSheet(
            QStringLiteral("background: rgba(148,163,184,0.35); border-radius: 4px;"));
        // The fill is a child of the track with no layout. placeFill sizes it by hand from
        // m_fraction, so it must be re-placed whenever the box resizes.
        m_fill = new QFrame(m_track);
        barRow->addWidget(m_track, 1);
        barRow->addWidget(label(QStringLiteral("MTA"), this, MUTED));
        layout->addLayout(barRow);
        m_warnings = label({}, this, QStringLiteral("color: #b45309;"));
        m_warnings->setWordWrap(true);
        layout->addWidget(m_warnings);
    }

    // All texts come from decisionFigures for these units. The torque text takes its colour from
    // the figures, and the margin bar takes the margin colour and fraction. The track's accessible
    // name repeats the margin text, so the bar can be read without seeing it.
    void setDecision(const pr::DirectionalDecision& decision, const vv::DirectionalUnits& units) {
        const auto f = vv::decisionFigures(decision, units);
        m_values[m_angleCaption]->setText(q(f.angle));
        m_values[QStringLiteral("RCA:")]->setText(q(f.rca));
        m_values[QStringLiteral("Margin:")]->setText(q(f.margin));
        auto* torque = m_values[QStringLiteral("Torque:")];
        torque->setText(q(f.torque));
        torque->setStyleSheet(QStringLiteral("color: %1;").arg(q(f.torqueColor)));
        m_values[QStringLiteral("V_pol:")]->setText(q(f.vPol));
        m_values[QStringLiteral("I_op:")]->setText(q(f.iOp));
        m_fraction = f.marginFraction;
        m_fill->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px;").arg(q(f.marginColor)));
        m_track->setAccessibleName(QStringLiteral("Margin %1").arg(q(f.margin)));
        placeFill();
        // Each warning gets a ⚠ prefix and its own line. The label is hidden when there are none.
        QStringList warnings;
        for (const auto& w : f.warnings)
            warnings << QStringLiteral("⚠ ") + q(w);
        m_warnings->setText(warnings.join(QLatin1Char('\n')));
        m_warnings->setVisible(!warnings.isEmpty());
    }
    // Returns null for a caption the box was not built with.
    QLabel* value(const QString& caption) const {
        const auto it = m_values.find(caption);
        return it == m_values.end() ? nullptr : it->second;
    }
    QLabel* warnings() const { return m_warnings; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        placeFill();
    }

private:
    void placeFill() {
        // Width is the track width times the margin fraction, truncated. For example, a 200 px
        // track with a fraction of 0.4 gives an 80 px fill.
        m_fill->setGeometry(0, 0, int(m_track->width() * m_fraction), m_track->height());
    }

    QString m_angleCaption;
    std::map<QString, QLabel*> m_values;
    QFrame* m_track;
    QFrame* m_fill;
    double m_fraction = 0;
    QLabel* m_warnings;
};

// --- the tab ----------------------------------------------------------------------------------

DirectionalView::DirectionalView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    // The whole tab scrolls as one body; widgetResizable lets the body follow the viewport width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* main = new QVBoxLayout(body);
    main->setSpacing(8);

    // Header with the exports.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(heading(q(vv::DIRECTIONAL_TITLE), body, 1.3));
    titles->addWidget(label(q(vv::DIRECTIONAL_SUBTITLE), body, MUTED));
    header->addLayout(titles, 1);
    // Captures the header layout by reference, so it is only used while the constructor runs. The
    // tooltip and accessible name carry the longer text behind the short "PNG" and "CSV" captions.
    auto exportButton = [&](const QString& text, const QString& accessible) {
        auto* b = new QToolButton(body);
        b->setText(text);
        b->setToolTip(accessible);
        b->setAccessibleName(accessible);
        charts::setNotExported(b);
        header->addWidget(b, 0, Qt::AlignTop);
        return b;
    };
    auto* png = exportButton(tr("PNG"), tr("Export diagram as PNG"));
    auto* csv = exportButton(tr("CSV"), tr("Export decisions as CSV"));
    main->addLayout(header);

    // Shown by refresh only while analysing() is true; the error label stays hidden while
    // m_failure is empty.
    m_busy = label(tr("Analysing…"), body, MUTED);
    main->addWidget(m_busy);
    m_error = label({}, body, QStringLiteral("color: #ef4444;"));
    m_error->setWordWrap(true);
    main->addWidget(m_error);

    // Channel line and override.
    auto* channelRow = new QHBoxLayout;
    m_channelLine = label({}, body);
    m_channelLine->setObjectName(QStringLiteral("channelLine"));
    m_channelLine->setWordWrap(true);
    channelRow->addWidget(m_channelLine, 1);
    m_overrideButton = new QPushButton(tr("Override"), body);
    channelRow->addWidget(m_overrideButton);
    main->addLayout(channelRow);
    m_noVoltages =
        label(q(vv::DIRECTIONAL_NO_VOLTAGES_TEXT), body, QStringLiteral("color: #b45309;"));
    m_noVoltages->setWordWrap(true);
    main->addWidget(m_noVoltages);
    m_overrideBox = card(body, QStringLiteral("channelOverride"));
    {
        auto* box = new QVBoxLayout(m_overrideBox);
        box->addWidget(heading(tr("Channel Override"), m_overrideBox, 1));
        auto* grid = new QGridLayout;
        // Six selectors in a 3×2 grid: k % 3 gives the row, and k / 3 picks the column pair. For
        // example, k = 4 lands on row 1, columns 2 and 3. Positions 0–2 feed residual voltage and
        // 3–5 residual current in createResidualSignals.
        for (size_t k = 0; k < 6; ++k) {
            grid->addWidget(label(q(vv::DIRECTIONAL_CHANNEL_LABELS[k]), m_overrideBox, MUTED),
                            int(k % 3), int(k / 3) * 2);
            auto* combo = new QComboBox(m_overrideBox);
            combo->setAccessibleName(q(vv::DIRECTIONAL_CHANNEL_LABELS[k]));
            grid->addWidget(combo, int(k % 3), int(k / 3) * 2 + 1);
            m_overrideBoxes.push_back(combo);
            // activated fires only on a user choice, not on the programmatic setCurrentIndex in
            // fillChannels. Every choice sends all six positions, with −1 for a selector still on
            // the select entry.
            connect(combo, &QComboBox::activated, this, [this] {
                std::vector<int> positions;
                for (auto* c : m_overrideBoxes)
                    positions.push_back(c->currentData().toInt());
                setChannelOverride(positions);
            });
        }
        box->addLayout(grid);
        m_useAuto = new QPushButton(tr("Use auto-detect"), m_overrideBox);
        box->addWidget(m_useAuto, 0, Qt::AlignLeft);
        // An empty list clears the override, so auto-detection decides the channels again.
        connect(m_useAuto, &QPushButton::clicked, this, [this] { setChannelOverride({}); });
    }
    m_overrideBox->hide();
    main->addWidget(m_overrideBox);
    // The Override button only shows or hides the box; nothing is edited until a selector is used.
    connect(m_overrideButton, &QPushButton::clicked, this,
            [this] { m_overrideBox->setVisible(m_overrideBox->isHidden()); });

    // Mode tabs.
    auto* modes = new QHBoxLayout;
    m_phaseTab = new QToolButton(body);
    m_phaseTab->setText(tr("Phase Fault"));
    m_earthTab = new QToolButton(body);
    m_earthTab->setText(tr("Earth Fault"));
    // Both buttons are checkable, but a click only edits the settings' mode. refresh then sets
    // which button is checked from earthMode().
    for (auto* b : {m_phaseTab, m_earthTab}) {
        b->setCheckable(true);
        b->setAccessibleName(b->text());
        modes->addWidget(b);
    }
    modes->addStretch(1);
    main->addLayout(modes);
    connect(m_phaseTab, &QToolButton::clicked, this, [this] { setMode(false); });
    connect(m_earthTab, &QToolButton::clicked, this, [this] { setMode(true); });

    // Window bar and typed window.
    m_windowBar = new DirectionalWindowBar(body);
    // Every committed drag goes through editWindow, which may ask to apply the moved edge to all
    // tabs.
    m_windowBar->committed = [this](std::pair<double, double> w, bool start) {
        editWindow(w, start);
    };
    main->addWidget(m_windowBar);
    m_noFault = label(q(vv::DIRECTIONAL_NO_FAULT_TEXT), body, MUTED);
    main->addWidget(m_noFault);
    m_windowFields = new QWidget(body);
    {
        auto* row = new QHBoxLayout(m_windowFields);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(tr("Fault window:"), m_windowFields));
        // Keyboard tracking is off, so a value is taken only when editing finishes, not on every
        // keystroke. The range is kept wide so the window is limited by typedWindowEdge, not by
        // the spin box.
        auto field = [&](const QString& name) {
            auto* f = new QDoubleSpinBox(m_windowFields);
            f->setDecimals(1);
            f->setSingleStep(0.1);
            f->setRange(-1e9, 1e9);
            f->setKeyboardTracking(false);
            f->setAccessibleName(name);
            return f;
        };
        m_startField = field(tr("Window start (ms)"));
        row->addWidget(m_startField);
        row->addWidget(label(tr("to"), m_windowFields));
        m_endField = field(tr("Window end (ms)"));
        row->addWidget(m_endField);
        row->addWidget(label(tr("ms"), m_windowFields));
        row->addStretch(1);
    }
    main->addWidget(m_windowFields);
    // typedWindowEdge either returns the new window or refuses the value. On refusal, fillWindow
    // writes the current window back into both fields.
    auto typed = [this](bool start) {
        const double v = (start ? m_startField : m_endField)->value();
        if (const auto w = vv::typedWindowEdge(window(), start, v))
            editWindow(*w, start);
        else
            fillWindow();  // refused: the field shows the window again
    };
    connect(m_startField, &QDoubleSpinBox::editingFinished, this, [typed] { typed(true); });
    connect(m_endField, &QDoubleSpinBox::editingFinished, this, [typed] { typed(false); });

    // Verdict card.
    m_cardMessage = label(q(vv::DIRECTIONAL_EMPTY_WINDOW_TEXT), body, MUTED);
    m_cardMessage->setObjectName(QStringLiteral("verdictMessage"));
    main->addWidget(m_cardMessage);
    m_card = card(body, QStringLiteral("verdictCard"));
    {
        auto* box = new QVBoxLayout(m_card);
        auto* top = new QHBoxLayout;
        m_icon = heading({}, m_card, 2);
        m_icon->setAccessibleName(tr("Direction icon"));
        top->addWidget(m_icon);
        auto* texts = new QVBoxLayout;
        m_heading = heading({}, m_card, 1.6);
        m_heading->setObjectName(QStringLiteral("verdictHeading"));
        texts->addWidget(m_heading);
        m_percent = label({}, m_card);
        texts->addWidget(m_percent);
        m_counts = label({}, m_card, MUTED);
        texts->addWidget(m_counts);
        top->addLayout(texts, 1);
        box->addLayout(top);
        auto* rca = new QHBoxLayout;
        m_rcaLine = label({}, m_card);
        m_rcaLine->setObjectName(QStringLiteral("rcaLine"));
        rca->addWidget(m_rcaLine);
        m_autoTag = label({}, m_card, MUTED);
        rca->addWidget(m_autoTag);
        m_confidenceTag = label({}, m_card);
        rca->addWidget(m_confidenceTag);
        rca->addStretch(1);
        // Change only shows or hides the RCA chooser below the card.
        m_changeRca = new QPushButton(tr("Change"), m_card);
        rca->addWidget(m_changeRca);
        box->addLayout(rca);
        m_note =
            label(q(vv::DIRECTIONAL_UNCERTAIN_TEXT), m_card, QStringLiteral("color: #b45309;"));
        m_note->setWordWrap(true);
        box->addWidget(m_note);
    }
    main->addWidget(m_card);

    // RCA chooser.
    m_chooser = card(body, QStringLiteral("rcaChooser"));
    {
        auto* box = new QVBoxLayout(m_chooser);
        m_chooserTitle = heading({}, m_chooser, 1);
        box->addWidget(m_chooserTitle);
        auto* row = new QHBoxLayout;
        m_presetBox = new QComboBox(m_chooser);
        row->addWidget(m_presetBox, 1);
        // Whole degrees from −95° to 95°. valueChanged also fires on setValue, so fillChooser
        // blocks signals around it, and setCustomRca edits only when the settings really change.
        m_customRca = new QDoubleSpinBox(m_chooser);
        m_customRca->setRange(-95, 95);
        m_customRca->setSingleStep(1);
        m_customRca->setDecimals(0);
        m_customRca->setSuffix(QStringLiteral("°"));
        m_customRca->setKeyboardTracking(false);
        m_customRca->setAccessibleName(tr("Custom RCA"));
        row->addWidget(m_customRca);
        box->addLayout(row);
        m_presetDescription = label({}, m_chooser, MUTED);
        m_presetDescription->setWordWrap(true);
        box->addWidget(m_presetDescription);
    }
    m_chooser->hide();
    main->addWidget(m_chooser);
    connect(m_changeRca, &QPushButton::clicked, this,
            [this] { m_chooser->setVisible(m_chooser->isHidden()); });
    // Each item's data is the preset id; choosePreset ignores ids that are not in the preset list
    // for the current mode.
    connect(m_presetBox, &QComboBox::activated, this,
            [this] { choosePreset(m_presetBox->currentData().toString().toStdString()); });
    connect(m_customRca, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { setCustomRca(v); });

    // Phase-mode detail.
    m_phaseDetail = new QWidget(body);
    {
        auto* box = new QVBoxLayout(m_phaseDetail);
        box->setContentsMargins(0, 0, 0, 0);
        // Shown only when an analysis exists but has no complete per-phase result; without any
        // analysis both this note and the body stay hidden.
        m_phaseNeedsSix = label(q(vv::DIRECTIONAL_PHASE_NEEDS_SIX), m_phaseDetail, MUTED);
        box->addWidget(m_phaseNeedsSix);
        m_phaseBody = new QWidget(m_phaseDetail);
        auto* pb = new QVBoxLayout(m_phaseBody);
        pb->setContentsMargins(0, 0, 0, 0);
        auto* buttons = new QHBoxLayout;
        // Buttons are keyed by their text. showPhaseDiagram checks exactly one of them, and
        // fillPhase reads the letter of the chosen button as the phase.
        for (const QString& which : {QStringLiteral("All"), QStringLiteral("A"),
                                     QStringLiteral("B"), QStringLiteral("C")}) {
            auto* b = new QToolButton(m_phaseBody);
            b->setText(which);
            b->setAccessibleName(which);
            b->setCheckable(true);
            buttons->addWidget(b);
            m_phaseButtons[which] = b;
            connect(b, &QToolButton::clicked, this, [this, which] { showPhaseDiagram(which); });
        }
        buttons->addStretch(1);
        pb->addLayout(buttons);
        auto* row = new QHBoxLayout;
        m_phaseChart = new charts::PolarChart(m_phaseBody);
        m_phaseChart->setAccessibleName(tr("Phase fault polar diagram"));
        m_phaseChart->setFixedSize(320, 320);
        row->addWidget(m_phaseChart, 0, Qt::AlignTop);
        m_phaseDecision = new DirectionalDecisionBox(QStringLiteral("Angle:"), m_phaseBody);
        row->addWidget(m_phaseDecision, 1, Qt::AlignTop);
        pb->addLayout(row);
        auto* badges = new QHBoxLayout;
        // Badges are named phaseBadgeA, phaseBadgeB and phaseBadgeC and are filled in phase order
        // by fillPhase.
        for (int k = 0; k < 3; ++k) {
            auto* b = label({}, m_phaseBody);
            b->setObjectName(QStringLiteral("phaseBadge%1").arg(QChar('A' + k)));
            m_phaseBadges.push_back(b);
            badges->addWidget(b);
        }
        badges->addStretch(1);
        pb->addLayout(badges);
        // Starts closed, so the card below is hidden to match; the earth residual section instead
        // starts open.
        m_phaseResidualToggle = sectionToggle(tr("Residual Quantities"), m_phaseBody, false);
        pb->addWidget(m_phaseResidualToggle, 0, Qt::AlignLeft);
        m_phaseResidual = card(m_phaseBody, QStringLiteral("phaseResidual"));
        m_phaseResidual->hide();
        pb->addWidget(m_phaseResidual);
        connect(m_phaseResidualToggle, &QToolButton::toggled, m_phaseResidual,
                &QWidget::setVisible);
        box->addWidget(m_phaseBody);
    }
    main->addWidget(m_phaseDetail);

    // Earth-mode detail.
    m_earthDetail = new QWidget(body);
    {
        auto* box = new QVBoxLayout(m_earthDetail);
        box->setContentsMargins(0, 0, 0, 0);
        m_earthNeedsSix = label(q(vv::DIRECTIONAL_EARTH_NEEDS_SIX), m_earthDetail, MUTED);
        box->addWidget(m_earthNeedsSix);
        // The earth section starts open. fillEarth shows the body only when a result exists and
        // this toggle is checked.
        m_earthToggle = sectionToggle(tr("Earth Fault Direction"), m_earthDetail, true);
        box->addWidget(m_earthToggle, 0, Qt::AlignLeft);
        m_earthBody = card(m_earthDetail, QStringLiteral("earthCard"));
        auto* eb = new QVBoxLayout(m_earthBody);
        m_earthBadge = label({}, m_earthBody);
        m_earthBadge->setObjectName(QStringLiteral("earthBadge"));
        eb->addWidget(m_earthBadge, 0, Qt::AlignLeft);
        m_earthPlaceCursor = label(q(vv::DIRECTIONAL_PLACE_CURSOR), m_earthBody, MUTED);
        m_earthPlaceCursor->setWordWrap(true);
        eb->addWidget(m_earthPlaceCursor);
        auto* row = new QHBoxLayout;
        m_earthChart = new charts::PolarChart(m_earthBody);
        m_earthChart->setAccessibleName(tr("Earth fault polar diagram"));
        m_earthChart->setFixedSize(280, 280);
        row->addWidget(m_earthChart, 0, Qt::AlignTop);
        m_earthDecision =
            new DirectionalDecisionBox(QStringLiteral("Directional Angle:"), m_earthBody);
        row->addWidget(m_earthDecision, 1, Qt::AlignTop);
        eb->addLayout(row);
        m_earthResidualToggle = sectionToggle(tr("Residual Quantities"), m_earthBody, true);
        eb->addWidget(m_earthResidualToggle, 0, Qt::AlignLeft);
        m_earthResidual = card(m_earthBody, QStringLiteral("earthResidual"));
        eb->addWidget(m_earthResidual);
        connect(m_earthResidualToggle, &QToolButton::toggled, m_earthResidual,
                &QWidget::setVisible);
        box->addWidget(m_earthBody);
        connect(m_earthToggle, &QToolButton::toggled, m_earthBody, &QWidget::setVisible);
    }
    main->addWidget(m_earthDetail);

    // Advanced.
    m_advancedToggle = sectionToggle(tr("Advanced"), body, false);
    main->addWidget(m_advancedToggle, 0, Qt::AlignLeft);
    m_advanced = card(body, QStringLiteral("advanced"));
    m_advanced->hide();
    connect(m_advancedToggle, &QToolButton::toggled, m_advanced, &QWidget::setVisible);
    {
        auto* box = new QVBoxLayout(m_advanced);
        // toggled also fires on programmatic setChecked. fillAdvanced blocks signals while
        // syncing, and setNegativeSequence ignores a value equal to the stored one.
        m_negToggle = new QCheckBox(tr("Neg-Seq Polarisation"), m_advanced);
        box->addWidget(m_negToggle);
        connect(m_negToggle, &QCheckBox::toggled, this,
                [this](bool on) { setNegativeSequence(on); });
        m_negNeedsSix = label(q(vv::DIRECTIONAL_NEG_SEQ_NEEDS_SIX), m_advanced, MUTED);
        box->addWidget(m_negNeedsSix);
        m_negCard = card(m_advanced, QStringLiteral("negativeSequence"));
        auto* nb = new QVBoxLayout(m_negCard);
        nb->addWidget(heading(tr("Negative Sequence"), m_negCard, 1));
        auto* grid = new QGridLayout;
        int r = 0;
        for (const QString& caption :
             {QStringLiteral("V2:"), QStringLiteral("I2:"), QStringLiteral("Angle (I2 vs -V2):"),
              QStringLiteral("Signal strength:"), QStringLiteral("Direction:")}) {
            grid->addWidget(label(caption, m_negCard, MUTED), r, 0);
            auto* v = label({}, m_negCard);
            grid->addWidget(v, r++, 1);
            m_negValues[caption] = v;
        }
        grid->setColumnStretch(1, 1);
        nb->addLayout(grid);
        auto* bar = new QHBoxLayout;
        bar->addWidget(label(tr("Low"), m_negCard, MUTED));
        auto* track = new QFrame(m_negCard);
        track->setFixedHeight(8);
        track->setStyleSheet(
            QStringLiteral("background: rgba(148,163,184,0.35); border-radius: 4px;"));
        // The strength bar has no layout; fillAdvanced sets its geometry from the strength.
        m_negBar = new QFrame(track);
        m_negBar->setStyleSheet(QStringLiteral("background: #6366f1; border-radius: 4px;"));
        bar->addWidget(track, 1);
        bar->addWidget(label(tr("Strong"), m_negCard, MUTED));
        nb->addLayout(bar);
        m_negWarnings = label({}, m_negCard, QStringLiteral("color: #b45309;"));
        m_negWarnings->setWordWrap(true);
        nb->addWidget(m_negWarnings);
        box->addWidget(m_negCard);

        box->addWidget(heading(tr("Phase Fault Signals"), m_advanced, 1));
        auto* signalsRow = new QHBoxLayout;
        signalsRow->addWidget(label(tr("Current"), m_advanced, MUTED));
        m_signalCurrent = new QComboBox(m_advanced);
        m_signalCurrent->setAccessibleName(tr("Current"));
        signalsRow->addWidget(m_signalCurrent, 1);
        signalsRow->addWidget(label(tr("Voltage"), m_advanced, MUTED));
        m_signalVoltage = new QComboBox(m_advanced);
        m_signalVoltage->setAccessibleName(tr("Voltage"));
        signalsRow->addWidget(m_signalVoltage, 1);
        auto* create = new QPushButton(tr("Create"), m_advanced);
        signalsRow->addWidget(create);
        box->addLayout(signalsRow);
        m_signalsMessage = label({}, m_advanced, QStringLiteral("color: #b91c1c;"));
        m_signalsMessage->setWordWrap(true);
        m_signalsMessage->hide();
        box->addWidget(m_signalsMessage);
        // Data −1 means a selector is still on the select entry; createPhaseSignals then shows its
        // incomplete message instead of creating signals.
        connect(create, &QPushButton::clicked, this, [this] {
            createPhaseSignals(m_signalCurrent->currentData().toInt(),
                               m_signalVoltage->currentData().toInt());
        });

        box->addWidget(heading(tr("Earth Fault (6-channel)"), m_advanced, 1));
        m_residualButton = new QPushButton(tr("Create Residual Signals"), m_advanced);
        box->addWidget(m_residualButton, 0, Qt::AlignLeft);
        m_residualMessage = label({}, m_advanced, QStringLiteral("color: #b91c1c;"));
        m_residualMessage->setWordWrap(true);
        m_residualMessage->hide();
        box->addWidget(m_residualMessage);
        connect(m_residualButton, &QPushButton::clicked, this,
                &DirectionalView::createResidualSignals);
    }
    main->addWidget(m_advanced);

    // The computed-signal decision.
    m_computedCard = card(body, QStringLiteral("computedCard"));
    {
        auto* box = new QVBoxLayout(m_computedCard);
        m_computedToggle =
            sectionToggle(tr("Phase Fault Direction (Computed Signal)"), m_computedCard, true);
        box->addWidget(m_computedToggle, 0, Qt::AlignLeft);
        m_computedDecision =
            new DirectionalDecisionBox(QStringLiteral("Directional Angle:"), m_computedCard);
        box->addWidget(m_computedDecision);
        connect(m_computedToggle, &QToolButton::toggled, m_computedDecision, &QWidget::setVisible);
    }
    main->addWidget(m_computedCard);

    // The Signal Builder with the directional templates and signals.
    m_builder = new SignalBuilderPanel(ViewerTab::services(), body);
    // Forwarding editRequested lets signals created in the builder change the shared state in the
    // same way as this tab's own edits.
    m_builder->setDirectionalMode();
    main->addWidget(m_builder);
    main->addStretch(1);
    connect(m_builder, &ViewerTab::editRequested, this, &ViewerTab::editRequested);
    connect(m_builder, &SignalBuilderPanel::requestsFinished, this, [this](const QString& message) {
        // The message goes to the label of the button that started the last creation. Any other
        // pending state, including None, goes to the residual label. Pending is reset before the
        // text is shown, and an empty message hides the label.
        QLabel* target = m_pending == Pending::PhaseSignals ? m_signalsMessage : m_residualMessage;
        m_pending = Pending::None;
        target->setText(message);
        target->setVisible(!message.isEmpty());
    });

    connect(png, &QToolButton::clicked, this, &DirectionalView::exportChartPng);
    connect(csv, &QToolButton::clicked, this, &DirectionalView::exportTableCsv);
    // m_phaseShown must name one of the four phase buttons here, as showPhaseDiagram also ensures.
    m_phaseButtons[m_phaseShown]->setChecked(true);
    // With no recording yet, refresh hides the recording-dependent parts and leaves the
    // placeholders.
    refresh();
}

// --- inputs ---------------------------------------------------------------------------------

void DirectionalView::update(const TabContext& context, vv::ViewChanges changes) {
    // A new recording drops the old result and the old failure, and clears the request key, so
    // requestAnalysis below starts a fresh run even if the other inputs match.
    if (context.recording != m_recording) {
        m_recording = context.recording;
        m_analysis.reset();
        m_requestedKey.reset();
        m_failure.clear();
        m_work.cancel();
    }
    m_fault = context.faultWindow;
    m_bounds = context.timeBounds;
    m_dark = context.dark();
    // Voltages count as present while availability is unknown, so the no-voltages warning shows
    // only when availability says so.
    m_hasVoltages = !context.availability || context.availability->hasVoltages;
    // Scale factors and view state are kept from the last update when the context omits them.
    if (context.factors)
        m_factors = *context.factors;
    if (context.state) {
        m_settings = context.state->directionalSettings;
        m_cursor = context.state->cursorTime;
        m_hasOverride = context.state->globalFaultOverride.has_value();
        // The definitions (and samples) of the signals the decisions read.
        m_signals = context.state->computedSignals;
    }
    for (auto* chart : {m_phaseChart, m_earthChart})
        chart->setDark(m_dark);
    // The builder gets the same context and changes, so its signal list follows the shared state.
    m_builder->update(context, changes);
    // The request goes first so that refresh already sees the new work and shows the busy label.
    requestAnalysis();
    refresh();
}

protection::DirectionalChannels DirectionalView::channels() const {
    // Without a recording there are no channels; units() and earthMode() then work from this empty
    // result.
    if (!m_recording)
        return {};
    // The override is resolved against the current analog channels; an empty override leaves the
    // choice to auto-detection.
    return pr::directionalChannels(m_recording->analogChannels, m_settings.channelOverride);
}

vv::DirectionalUnits DirectionalView::units() const {
    if (!m_recording)
        return {};
    return vv::directionalUnits(m_recording->analogChannels, channels());
}

std::pair<double, double> DirectionalView::window() const {
    return vv::directionalWindow(m_settings, m_fault, m_bounds);
}

// Any mode text other than "earth" counts as phase mode.
bool DirectionalView::earthMode() const {
    return vv::directionalMode(m_settings, channels()) == "earth";
}

void DirectionalView::requestAnalysis() {
    if (!m_recording)
        return;
    const auto inputs =
        vv::directionalInputs(m_settings, channels(), window(), m_cursor, m_factors);
    // What the assessment depends on, as one comparable text.
    std::ostringstream key;
    key << m_recording.get() << '|';
    for (int p : inputs.channels.phases)
        key << p << ',';
    key << inputs.channels.residual << '|' << inputs.startMs << ',' << inputs.endMs << '|'
        << (inputs.atMs ? *inputs.atMs : NAN) << '|' << inputs.phaseRcaDeg << '|'
        << inputs.earthPreset.value_or("auto") << ',' << inputs.earthCustomRca << '|';
    for (const auto& [k, f] : inputs.factors)
        key << k << ':' << f << ',';
    for (const auto& s : m_signals)
        key << s.id << ',';
    // An identical key means the same inputs, so refreshes that change nothing else start no new
    // run. The stored key is replaced before the run starts.
    if (m_requestedKey && *m_requestedKey == key.str())
        return;
    m_requestedKey = key.str();
    m_failure.clear();
    m_work.run(
        this,
        [recording = m_recording, computed = m_signals, inputs] {
            return std::make_shared<const pr::DirectionalAnalysis>(
                pr::analyzeDirectional(*recording, computed, inputs));
        },
        [this](std::shared_ptr<const pr::DirectionalAnalysis> analysis) {
            // Results and failures both arrive through refresh, which redraws every section from
            // m_analysis or m_failure.
            m_analysis = std::move(analysis);
            refresh();
        },
        [this](const QString& message) {
            m_failure = message;
            refresh();
        });
}

bool DirectionalView::analysing() const {
    // Busy only while a recording is loaded and work is running.
    return m_recording && m_work.isRunning();
}

void DirectionalView::edit(const pr::DirectionalSettings& settings) {
    // The local copy changes at once and the shared state is edited through editRequested. The new
    // analysis and redraw do not wait for the state to come back through update().
    m_settings = settings;
    emit editRequested(
        [settings](vv::ViewState& s) { return vv::setDirectionalSettings(s, settings); });
    requestAnalysis();
    refresh();
}

void DirectionalView::editWindow(std::pair<double, double> w, bool start) {
    // The moved edge's old value is taken before the settings change, so an unchanged edge never
    // triggers the prompt.
    const double before = start ? window().first : window().second;
    auto s = m_settings;
    s.window = w;
    const double now = start ? w.first : w.second;
    // The question is asked only when a global fault override exists, the moved edge really
    // changed, and an ask service is set. For example, with an override present, dragging the
    // start from 10 to 12 ms asks whether to apply inception 12 to all tabs.
    if (m_hasOverride && now != before && services().ask) {
        const std::string field = start ? "inception" : "clearance";
        if (services().ask(q(std::string(vv::APPLY_ALL_TITLE)),
                           q(vv::applyToAllText(field, now, true)), tr("Apply to All"),
                           tr("No, Just This Tab"))) {
            // When accepted, a second edit applies the edge across the protection tabs and reports
            // fault-window, annotation and protection changes. This tab's own window is set by
            // edit(s) below whatever the answer.
            emit editRequested([field, now](vv::ViewState& state) {
                vv::applyProtectionTabEdit(state, field, now);
                return vv::FAULT_WINDOW_CHANGE | vv::ANNOTATIONS_CHANGE | vv::PROTECTION_CHANGE;
            });
        }
    }
    edit(s);
}

void DirectionalView::setMode(bool earth) {
    auto s = m_settings;
    // The mode is stored as the text "earth" or "phase"; earthMode() reads it back through
    // directionalMode together with the channels.
    s.mode = earth ? "earth" : "phase";
    edit(s);
}

void DirectionalView::choosePreset(const std::string& id) {
    auto s = m_settings;
    // The preset list depends on the current mode, so an id valid only for the other mode is
    // ignored.
    if (earthMode()) {
        if (!pr::findRcaPreset(pr::EARTH_FAULT_RCA_PRESETS, id))
            return;
        s.earthPreset = id;
    } else {
        if (!pr::findRcaPreset(pr::PHASE_FAULT_RCA_PRESETS, id))
            return;
        s.phasePreset = id;
    }
    edit(s);
}

void DirectionalView::setCustomRca(double value) {
    auto s = m_settings;
    // The spin value goes through its six-decimal text and parseCustomRca, so it is read in the
    // same way as a typed custom RCA. Choosing a custom angle also switches the preset to
    // "custom".
    const double v = pr::parseCustomRca(vv::fixedText(value, 6));
    if (earthMode()) {
        s.earthPreset = "custom";
        s.earthCustomRca = v;
    } else {
        s.phasePreset = "custom";
        s.phaseCustomRca = v;
    }
    // Settings equal to the stored ones make no edit, so a value that parses back to the current
    // angle triggers no new analysis.
    if (s != m_settings)
        edit(s);
}

void DirectionalView::setChannelOverride(const std::vector<int>& positions) {
    auto s = m_settings;
    // An override is kept only as a full set of six positions; any other size clears it and
    // returns to auto-detection.
    s.channelOverride = positions.size() == 6 ? positions : std::vector<int>{};
    edit(s);
}

void DirectionalView::setWindow(std::pair<double, double> w) {
    // Windows with start not before end are ignored. A valid one goes through editWindow as a
    // start-edge move, so any prompt concerns the inception.
    if (w.first < w.second)
        editWindow(w, true);
}

void DirectionalView::showPhaseDiagram(const QString& which) {
    // Unknown names are ignored. Only the phase diagram is redrawn, since the analysis does not
    // change.
    if (!m_phaseButtons.count(which))
        return;
    m_phaseShown = which;
    for (auto& [name, b] : m_phaseButtons)
        b->setChecked(name == which);
    fillPhase();
}

void DirectionalView::setNegativeSequence(bool on) {
    if (m_settings.negativeSequence == on)
        return;
    auto s = m_settings;
    s.negativeSequence = on;
    edit(s);
}

void DirectionalView::createPhaseSignals(int current, int voltage) {
    // −1 comes from a selector left on the select entry; the message stays until the next attempt.
    if (current < 0 || voltage < 0) {
        m_signalsMessage->setText(q(vv::DIRECTIONAL_SIGNALS_INCOMPLETE));
        m_signalsMessage->show();
        return;
    }
    m_signalsMessage->hide();
    // Both signals take the current phase RCA as their "rca" parameter, with the current in the
    // first slot and the voltage in the second.
    const double rca = vv::directionalPhaseRca(m_settings);
    std::vector<analysis::AddSignalRequest> requests;
    for (const char* type : {"directional_angle", "directional_torque"}) {
        analysis::AddSignalRequest r;
        r.templateType = type;
        r.slotSources = {current, voltage};
        r.params = {{"rca", rca}};
        requests.push_back(r);
    }
    // Set before the builder is called, so the requestsFinished handler routes its message to the
    // phase-signals label.
    m_pending = Pending::PhaseSignals;
    m_builder->createSignals(std::move(requests));
}

void DirectionalView::createResidualSignals() {
    const auto c = channels();
    // Residual signals need all six channels; an incomplete set shows the message and creates
    // nothing.
    if (!c.complete()) {
        m_residualMessage->setText(q(vv::DIRECTIONAL_RESIDUAL_INCOMPLETE));
        m_residualMessage->show();
        return;
    }
    m_residualMessage->hide();
    const auto& p = c.phases;
    std::vector<analysis::AddSignalRequest> requests(3);
    requests[0].templateType = "residual_voltage";
    requests[0].slotSources = {p[0], p[1], p[2]};
    requests[1].templateType = "residual_current";
    requests[1].slotSources = {p[3], p[4], p[5]};
    // The zero-sequence power request takes all six positions, voltages first and then currents,
    // in the same order as the two residual requests.
    requests[2].templateType = "zero_seq_active_power";
    requests[2].slotSources = {p[0], p[1], p[2], p[3], p[4], p[5]};
    m_pending = Pending::ResidualSignals;
    m_builder->createSignals(std::move(requests));
}

// --- drawing the state ------------------------------------------------------------------------

void DirectionalView::refresh() {
    // Status labels come first; the sections then follow in page order, and only the section for
    // the current mode is filled.
    m_busy->setVisible(analysing());
    m_error->setVisible(!m_failure.isEmpty());
    m_error->setText(m_failure.isEmpty() ? QString()
                                         : tr("Directional analysis failed: %1").arg(m_failure));
    fillChannels();
    fillWindow();
    const bool earth = earthMode();
    m_phaseTab->setChecked(!earth);
    m_earthTab->setChecked(earth);
    fillCard();
    fillChooser();
    m_phaseDetail->setVisible(!earth);
    m_earthDetail->setVisible(earth);
    if (earth)
        fillEarth();
    else
        fillPhase();
    fillAdvanced();
    fillComputed();
}

void DirectionalView::fillChannels() {
    // Without a recording, the channel line, the override button and the voltage warning are all
    // cleared or hidden.
    if (!m_recording) {
        m_channelLine->clear();
        m_overrideButton->hide();
        m_noVoltages->hide();
        return;
    }
    const auto& analog = m_recording->analogChannels;
    const auto c = channels();
    const std::string line = vv::directionalChannelLine(c, analog);
    // An empty channel line means nothing was resolved; the button then reads "Select channels"
    // when auto-detection was used.
    m_channelLine->setText(line.empty() ? q(vv::DIRECTIONAL_NO_CHANNELS_TEXT) : q(line));
    m_overrideButton->show();
    m_overrideButton->setText(line.empty() && c.autoDetected ? tr("Select channels")
                                                             : tr("Override"));
    m_noVoltages->setVisible(!m_hasVoltages);
    const auto autoChannels = pr::directionalChannels(analog, {});
    // "Use auto-detect" is offered only when auto-detection alone finds a complete set of
    // channels.
    m_useAuto->setVisible(autoChannels.complete());
    for (size_t k = 0; k < 6; ++k) {
        QComboBox* box = m_overrideBoxes[k];
        // The options are rebuilt only when their count is not the analog channel count plus one
        // for the select entry. Signals are blocked so the rebuild does not count as a user
        // choice.
        if (box->count() != int(analog.size()) + 1) {
            const QSignalBlocker block(box);
            box->clear();
            box->addItem(q(vv::DIRECTIONAL_SELECT_OPTION), -1);
            for (size_t p = 0; p < analog.size(); ++p)
                box->addItem(q(vv::directionalChannelOption(analog[p])), int(p));
        }
        const QSignalBlocker block(box);
        // A position not among the options, such as −1, gives findData −1, which is raised to
        // index 0, the select entry.
        box->setCurrentIndex(std::max(0, box->findData(c.phases[k])));
    }
    // The "Phase Fault Signals" selectors: every analog channel.
    for (auto* box : {m_signalCurrent, m_signalVoltage}) {
        // These two selectors are rebuilt only when the channel count changes. Their defaults,
        // current from position 3 and voltage from position 1, apply only on a rebuild, so a
        // user's later pick survives refreshes.
        if (box->count() == int(analog.size()) + 1)
            continue;
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(q(vv::DIRECTIONAL_SELECT_OPTION), -1);
        for (size_t p = 0; p < analog.size(); ++p)
            box->addItem(q(vv::directionalChannelOption(analog[p])), int(p));
        const int preset = box == m_signalCurrent ? c.phases[3] : c.phases[1];
        box->setCurrentIndex(std::max(0, box->findData(preset)));
    }
}

void DirectionalView::fillWindow() {
    const auto w = window();
    m_windowBar->setInputs(m_bounds, w);
    // A fault exists once an inception time is known (not negative) or the settings hold a window.
    // Otherwise the no-fault note replaces the typed fields.
    const bool fault = m_fault.inceptionMs >= 0 || m_settings.window.has_value();
    m_noFault->setVisible(m_recording && !fault);
    m_windowFields->setVisible(m_recording && fault);
    // Blocking keeps these programmatic values from emitting anything, so redrawing the fields
    // never looks like an edit.
    const QSignalBlocker a(m_startField), b(m_endField);
    m_startField->setValue(w.first);
    m_endField->setValue(w.second);
}

void DirectionalView::fillCard() {
    const auto* a = m_analysis.get();
    // With no analysis, both the card and its message are hidden. An incomplete analysis shows the
    // no-channels text instead of a verdict.
    const bool shown = a && a->complete;
    if (!shown) {
        m_card->hide();
        m_cardMessage->setVisible(a != nullptr);
        if (a)
            m_cardMessage->setText(q(vv::DIRECTIONAL_NO_CHANNELS_TEXT));
        return;
    }
    const auto c = vv::verdictCard(*a, earthMode(), m_settings);
    m_cardMessage->setVisible(c.empty);
    m_card->setVisible(!c.empty);
    if (c.empty) {
        m_cardMessage->setText(q(c.message));
        return;
    }
    // The border uses the verdict colour, and the background is the same colour passed through
    // QColor::lighter: a factor of 185 brightens it for light mode, while 60 darkens it for dark
    // mode.
    m_card->setStyleSheet(
        QStringLiteral("QFrame#verdictCard { border: 2px solid %1; border-radius: 8px; "
                       "background: %2; }")
            .arg(q(c.color), QColor(q(c.color)).lighter(m_dark ? 60 : 185).name()));
    m_icon->setText(q(c.icon));
    m_icon->setStyleSheet(QStringLiteral("color: %1;").arg(q(c.color)));
    m_heading->setText(q(c.heading));
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(q(c.color)));
    m_percent->setText(q(c.percent));
    m_counts->setText(q(c.counts));
    m_rcaLine->setText(q(c.rcaLine));
    m_autoTag->setText(q(c.autoTag));
    // The auto tag and confidence chip disappear when their texts are empty; the uncertainty note
    // shows only when the verdict has a note.
    m_autoTag->setVisible(!c.autoTag.empty());
    setChip(m_confidenceTag, c.confidenceTag, c.confidenceColor);
    m_note->setVisible(!c.note.empty());
}

void DirectionalView::fillChooser() {
    const bool earth = earthMode();
    m_chooserTitle->setText(q(vv::rcaChooserTitle(earth)));
    const auto& presets = vv::rcaPresets(earth);
    // In earth mode the preset comes from the analysis when one exists, otherwise from the
    // settings or the default earth preset. The phase preset always comes from the settings.
    std::string chosen = m_settings.phasePreset;
    if (earth)
        chosen = m_analysis ? m_analysis->earthPreset
                            : m_settings.earthPreset.value_or(pr::DEFAULT_EARTH_RCA_PRESET);
    {
        // The list is rebuilt on every refresh with signals blocked. An unknown preset id falls
        // back to index 0.
        const QSignalBlocker block(m_presetBox);
        m_presetBox->clear();
        for (const auto& p : presets)
            m_presetBox->addItem(q(p.label), q(p.id));
        m_presetBox->setCurrentIndex(std::max(0, m_presetBox->findData(q(chosen))));
        m_presetBox->setAccessibleName(q(vv::rcaChooserTitle(earth)));
    }
    const auto* preset = pr::findRcaPreset(presets, chosen);
    m_presetDescription->setText(preset ? q(preset->description) : QString());
    // The custom angle field shows only for the "custom" preset; its value is set with signals
    // blocked, so valueChanged does not fire.
    m_customRca->setVisible(chosen == "custom");
    const QSignalBlocker block(m_customRca);
    m_customRca->setValue(earth ? m_settings.earthCustomRca : m_settings.phaseCustomRca);
}

void DirectionalView::fillResidual(QFrame* box, std::map<QString, QLabel*>& values) {
    const auto* a = m_analysis.get();
    // Without a residual result the card keeps its last texts; its visibility is handled by the
    // callers.
    if (!a || !a->residualAt)
        return;
    const auto rows = vv::residualRows(*a->residualAt, units());
    // The grid is built once, on the first call, from that call's captions. Later calls only
    // update the texts of captions already present, and any caption not built then is skipped.
    if (values.empty()) {
        auto* grid = new QGridLayout(box);
        int r = 0;
        for (const auto& [caption, value] : rows) {
            auto* captionLabel = label(q(caption), box, MUTED);
            grid->addWidget(captionLabel, r, 0);
            auto* v = label({}, box);
            if (caption == "P₀:") {
                captionLabel->setToolTip(q(vv::DIRECTIONAL_P0_TIP));
                v->setToolTip(q(vv::DIRECTIONAL_P0_TIP));
            }
            grid->addWidget(v, r++, 1);
            values[q(caption)] = v;
        }
        grid->setColumnStretch(1, 1);
    }
    for (const auto& [caption, value] : rows)
        if (auto it = values.find(q(caption)); it != values.end())
            it->second->setText(q(value));
}

QWidget* DirectionalView::phaseDecision() const {
    return m_phaseDecision;
}

QWidget* DirectionalView::earthDecision() const {
    return m_earthDecision;
}

QWidget* DirectionalView::computedDecision() const {
    return m_computedDecision;
}

QLabel* DirectionalView::residualValue(const QString& caption) const {
    // Residual values are looked up in the map of the current mode, so the same caption can return
    // a different label after a mode change.
    const auto& values = earthMode() ? m_earthResidualValues : m_phaseResidualValues;
    const auto it = values.find(caption);
    return it == values.end() ? nullptr : it->second;
}

QLabel* DirectionalView::negativeSequenceValue(const QString& caption) const {
    const auto it = m_negValues.find(caption);
    return it == m_negValues.end() ? nullptr : it->second;
}

void DirectionalView::fillPhase() {
    const auto* a = m_analysis.get();
    // The phase body needs a complete analysis with a per-phase result; the needs-six note shows
    // only when an analysis exists without one.
    const bool six = a && a->complete && a->phaseAt;
    m_phaseNeedsSix->setVisible(a && !six);
    m_phaseBody->setVisible(six);
    if (!six)
        return;
    const auto& inst = *a->phaseAt;
    const pr::DirectionalDecision* decisions[3] = {&inst.a, &inst.b, &inst.c};
    for (int k = 0; k < 3; ++k) {
        // Badges always show all three phases, whichever diagram is chosen.
        const auto f = vv::decisionFigures(*decisions[k]);
        m_phaseBadges[size_t(k)]->setText(
            QStringLiteral("%1: %2").arg(QChar('A' + k)).arg(q(f.badge)));
        m_phaseBadges[size_t(k)]->setStyleSheet(chipStyle(q(f.color)));
    }
    // The "All" diagram centres its planes on phase A's MTA and draws the polarising voltage and
    // the current of every phase in the phase colours. The decision figures beside it are phase
    // A's.
    if (m_phaseShown == QLatin1String("All")) {
        const double mta = inst.a.polariseVoltage.angle + inst.a.rcaDeg;
        m_phaseChart->setSeries(torquePlanes(mta, m_dark));
        m_phaseChart->setRadius(1.15);
        std::vector<charts::PolarArrow> arrows;
        for (int k = 0; k < 3; ++k) {
            const auto& d = *decisions[k];
            const QString phase(QChar('A' + k));
            arrows.emplace_back(QStringLiteral("Vpol ") + phase, QString(), 0.6,
                                d.polariseVoltage.angle,
                                charts::LineStyle{PHASE_COLORS[k], 1.5, charts::LineDash::Dot}, 8);
            arrows.emplace_back(QStringLiteral("I") + phase, QStringLiteral("I") + phase, 0.95,
                                d.polariseVoltage.angle + d.directionalAngle,
                                charts::LineStyle{PHASE_COLORS[k], 3}, 12, decisionHover(d));
        }
        m_phaseChart->setArrows(std::move(arrows));
        m_phaseChart->setFixedSize(320, 320);
        m_phaseDecision->setDecision(inst.a, units());
    } else {
        // The chosen button's letter gives the phase index; for example, "B" gives 1.
        const int k = m_phaseShown.at(0).unicode() - 'A';
        drawSingle(m_phaseChart, *decisions[k], m_dark);
        // The single-phase diagram is smaller than the 320 px "All" diagram.
        m_phaseChart->setFixedSize(280, 280);
        m_phaseDecision->setDecision(*decisions[k], units());
    }
    fillResidual(m_phaseResidual, m_phaseResidualValues);
}

void DirectionalView::fillEarth() {
    const auto* a = m_analysis.get();
    // The earth section needs an earth result; the needs-six note shows when an analysis exists
    // without one.
    const bool available = a && a->earthAt;
    m_earthNeedsSix->setVisible(a && !available);
    m_earthToggle->setVisible(available);
    m_earthBody->setVisible(available && m_earthToggle->isChecked());
    if (!available)
        return;
    const auto f = vv::decisionFigures(*a->earthAt);
    m_earthBadge->setText(q(f.badge));
    m_earthBadge->setStyleSheet(chipStyle(q(f.color)));
    // The place-cursor hint shows while no cursor time is set.
    m_earthPlaceCursor->setVisible(!m_cursor);
    drawSingle(m_earthChart, *a->earthAt, m_dark);
    m_earthDecision->setDecision(*a->earthAt, units());
    // The residual toggle and card appear only when a residual result exists, and the card only
    // while its toggle is checked.
    m_earthResidualToggle->setVisible(a->residualAt.has_value());
    m_earthResidual->setVisible(a->residualAt && m_earthResidualToggle->isChecked());
    fillResidual(m_earthResidual, m_earthResidualValues);
}

void DirectionalView::fillAdvanced() {
    {
        // The checkbox is synced from the settings with signals blocked, so this does not call
        // setNegativeSequence.
        const QSignalBlocker block(m_negToggle);
        m_negToggle->setChecked(m_settings.negativeSequence);
    }
    const auto* a = m_analysis.get();
    const bool on = m_settings.negativeSequence;
    const bool has = a && a->negativeSequence;
    // With the option on, the needs-six note shows when an analysis exists but has no
    // negative-sequence result.
    m_negNeedsSix->setVisible(on && a && !has);
    m_negCard->setVisible(on && has);
    if (!(on && has))
        return;
    const auto c = vv::negativeSequenceCard(*a->negativeSequence);
    for (const auto& [caption, value] : c.rows)
        if (auto it = m_negValues.find(q(caption)); it != m_negValues.end())
            it->second->setText(q(value));
    // The Direction row is set from the card's direction after the generic rows.
    m_negValues[QStringLiteral("Direction:")]->setText(q(c.direction));
    if (auto* track = m_negBar->parentWidget())
        m_negBar->setGeometry(0, 0, int(std::max(200, track->width()) * c.strength), 8);
    QStringList warnings;
    for (const auto& w : c.warnings)
        warnings << QStringLiteral("⚠ ") + q(w);
    m_negWarnings->setText(warnings.join(QLatin1Char('\n')));
    m_negWarnings->setVisible(!warnings.isEmpty());
}

void DirectionalView::fillComputed() {
    const auto* a = m_analysis.get();
    // The computed-signal card shows only when the analysis has a decision from a computed signal.
    const bool shown = a && a->computedAt;
    m_computedCard->setVisible(shown);
    if (shown)
        m_computedDecision->setDecision(*a->computedAt, units());
}

// --- exports ------------------------------------------------------------------------------

void DirectionalView::saveExport(const QByteArray& bytes, const char* extension,
                                 const QString& filter) {
    // Nothing is saved without a save service or a recording, since the file name comes from the
    // recording's station name.
    if (!services().saveBytes || !m_recording)
        return;
    // Empty bytes mean the capture produced nothing. The user is told through the error toast when
    // one is set.
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, "directional", extension)),
        bytes, filter);
}

void DirectionalView::exportChartPng() {
    // PNG export needs a complete analysis. It captures the diagram of the current mode: the earth
    // chart in earth mode, otherwise the phase chart.
    if (!m_analysis || !m_analysis->complete)
        return;
    saveExport(charts::capturePng(earthMode() ? static_cast<QWidget*>(m_earthChart) : m_phaseChart),
               "png", tr("PNG image"));
}

void DirectionalView::exportTableCsv() {
    // CSV export needs only an analysis, complete or not.
    if (m_analysis)
        saveExport(QByteArray::fromStdString(vv::directionalCsv(*m_analysis)), "csv",
                   tr("CSV file"));
}

}  // namespace velmor::ui
