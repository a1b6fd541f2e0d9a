/*
 * Builds a panel that shows the impedance of a chosen voltage and current channel as a point on an
 * R-X chart, with text figures beside it. setInputs takes in the channels, the renames, the
 * per-channel phasors at the main cursor, whether a cursor is set and the theme. choose, or a
 * selector, sets the pair of channel positions. Either path then calls refresh, which recomputes
 * the optional impedance from the stored phasors and redraws the chart, the status message and the
 * value labels. fillBoxes rebuilds the two selectors only when the channel names or the renames
 * change.
 */
#include "ui/analysis/impedance_rx_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/analysis/analysis_widgets.h"
#include "ui/analysis/compute_widgets.h"
#include "ui/charts/plane_chart.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Rebuilds one selector in this order: a prompt item holding -1, the channels suited to this role,
// a group caption, and then every analog channel, so a suitable channel appears twice. Finally the
// box reselects the current choice.
void fillChannelBox(QComboBox* box, const QString& prompt,
                    const std::vector<vv::SourceOption>& matching,
                    const std::vector<vv::SourceOption>& all, int chosen) {
    // Suppresses the box's signals while it is cleared, refilled and reselected, so the rebuild
    // does not report as a change made by the user.
    const QSignalBlocker block(box);
    box->clear();
    // The prompt's data is -1, so picking it passes -1 to choose, which clears that side of the
    // pair.
    box->addItem(prompt, -1);
    for (const auto& o : matching)
        box->addItem(qs(o.text), o.value);
    addComboGroupCaption(box, QString::fromUtf8(vv::RX_ALL_ANALOG_GROUP));
    for (const auto& o : all)
        box->addItem(qs(o.text), o.value);
    selectComboValue(box, chosen);
}

}  // namespace

ImpedanceRxBox::ImpedanceRxBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("impedanceRxBox"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(QString::fromUtf8(vv::RX_BOX_TITLE), this));
    auto* text = new QLabel(QString::fromUtf8(vv::RX_BOX_TEXT), this);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* pickers = new QGridLayout;
    // Makes a caption above a selector in one column of a two-row grid, and sets the caption as
    // the box's buddy and accessible name. The voltage selector goes in column 0 and the current
    // selector in column 1.
    const auto picker = [&](const char* caption, int column) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        auto* box = new QComboBox(this);
        box->setAccessibleName(QString::fromUtf8(caption));
        box->setMinimumContentsLength(16);
        label->setBuddy(box);
        pickers->addWidget(label, 0, column);
        pickers->addWidget(box, 1, column);
        return box;
    };
    m_voltageBox = picker(vv::RX_VOLTAGE_CHANNEL, 0);
    m_currentBox = picker(vv::RX_CURRENT_CHANNEL, 1);
    layout->addLayout(pickers);

    m_active = boldLabel(QString::fromUtf8(vv::RX_SELECTION_ACTIVE), this);
    m_calculating = new QLabel(this);
    layout->addWidget(m_active);
    layout->addWidget(m_calculating);

    layout->addWidget(boldLabel(QString::fromUtf8(vv::RX_CHART_TITLE), this));
    auto* plot = new QHBoxLayout;
    m_chart = new charts::PlaneChart(this);
    m_chart->setAccessibleName(QString::fromUtf8(vv::RX_CHART_TITLE));
    m_chart->setAxisTitles(QString::fromUtf8(vv::RX_R_TITLE), QString::fromUtf8(vv::RX_X_TITLE));
    m_chart->setLegendVisible(false);
    m_chart->setFixedHeight(400);
    plot->addWidget(m_chart, 1);
    m_values = new QFrame(this);
    static_cast<QFrame*>(m_values)->setFrameShape(QFrame::StyledPanel);
    auto* values = new QVBoxLayout(m_values);
    // Four selectable labels for the readout figures. refresh fills at most this many lines, and
    // readout returns all four when there is a point.
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(m_values);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        values->addWidget(label);
        m_valueLabels.push_back(label);
    }
    values->addStretch(1);
    plot->addWidget(m_values, 0, Qt::AlignTop);
    layout->addLayout(plot);

    // Both connections use activated, which reports only a choice made by the user. Each one
    // changes only its own side and keeps the other side's current position.
    connect(m_voltageBox, &QComboBox::activated, this,
            [this](int i) { choose(m_voltageBox->itemData(i).toInt(), m_current); });
    connect(m_currentBox, &QComboBox::activated, this,
            [this](int i) { choose(m_voltage, m_currentBox->itemData(i).toInt()); });
    // Starts in the "choose channels" state, because both positions are -1.
    refresh();
}

void ImpedanceRxBox::setInputs(const std::vector<comtrade::AnalogChannel>& channels,
                               const std::map<int, std::string>& renames,
                               const vv::MainCursorMeasurements* measurements, bool cursorSet,
                               bool dark) {
    // Set when the selectors need rebuilding. Channel lists count as equal when their sizes match
    // and each name and unit match pairwise, so a new list with the same names keeps the current
    // choice.
    bool names = false;
    if (channels.size() != m_channels.size() ||
        !std::equal(
            channels.begin(), channels.end(), m_channels.begin(),
            [](const auto& a, const auto& b) { return a.name == b.name && a.unit == b.unit; })) {
        m_channels = channels;
        // The choice is cleared before fillBoxes, so both rebuilt selectors fall back to their
        // prompt items.
        m_voltage = m_current = -1;
        names = true;
    }
    if (renames != m_renames) {
        m_renames = renames;
        names = true;
    }
    if (names)
        fillBoxes();
    // The phasors are rebuilt on every call and keyed by analog position. Entries with a negative
    // position are skipped, and a null measurements pointer leaves the map empty.
    m_phasors.clear();
    if (measurements)
        for (const auto& [key, phasor] : measurements->phasors)
            if (key.analogPosition >= 0)
                m_phasors[key.analogPosition] = phasor;
    m_cursorSet = cursorSet;
    m_chart->setDark(dark);
    refresh();
}

void ImpedanceRxBox::choose(int voltage, int current) {
    const int count = int(m_channels.size());
    // Positions outside the channel list become -1. For example, with 3 channels, choose(5, 2)
    // stores voltage -1 and current 2, so the chart asks for channels again.
    m_voltage = voltage >= 0 && voltage < count ? voltage : -1;
    m_current = current >= 0 && current < count ? current : -1;
    selectComboValue(m_voltageBox, m_voltage);
    selectComboValue(m_currentBox, m_current);
    refresh();
}

QStringList ImpedanceRxBox::readout() const {
    QStringList out;
    // Returns an empty list when no impedance is shown, even though the labels may still hold
    // older text.
    if (m_z)
        for (const auto* label : m_valueLabels)
            out << label->text();
    return out;
}

QString ImpedanceRxBox::statusText() const {
    return m_chart->message();
}

void ImpedanceRxBox::fillBoxes() {
    const auto all = vv::allAnalogOptions(m_channels, m_renames);
    fillChannelBox(m_voltageBox, QString::fromUtf8(vv::RX_SELECT_VOLTAGE),
                   vv::impedanceVoltageOptions(m_channels, m_renames), all, m_voltage);
    fillChannelBox(m_currentBox, QString::fromUtf8(vv::RX_SELECT_CURRENT),
                   vv::impedanceCurrentOptions(m_channels, m_renames), all, m_current);
}

void ImpedanceRxBox::refresh() {
    // The status label and the calculation text are shown only when both channels are chosen.
    const bool both = m_voltage >= 0 && m_current >= 0;
    m_active->setVisible(both);
    m_calculating->setVisible(both);
    // Cleared first, so that any branch that does not compute a point leaves impedance() empty.
    m_z.reset();
    if (both)
        m_calculating->setText(qs(vv::impedanceCalculationText(
            vv::channelCaption(m_channels, m_renames, size_t(m_voltage)),
            vv::channelCaption(m_channels, m_renames, size_t(m_current)))));
    if (!both) {
        m_chart->setMessage(QString::fromUtf8(vv::RX_CHOOSE_CHANNELS));
    } else if (!m_cursorSet) {
        m_chart->setMessage(QString::fromUtf8(vv::RX_CHOOSE_TIME));
    } else {
        m_chart->setMessage({});
        // A channel with no phasor at the cursor is passed as a default-constructed Phasor instead
        // of being skipped.
        const auto v = m_phasors.find(m_voltage);
        const auto i = m_phasors.find(m_current);
        m_z = vv::impedanceFromPhasors(v != m_phasors.end() ? v->second : analysis::Phasor{},
                                       i != m_phasors.end() ? i->second : analysis::Phasor{});
    }
    m_values->setVisible(m_z.has_value());
    if (!m_z) {
        m_chart->setSeries({});
        // Without a point, the series are removed and the view is fixed at plus or minus 10 on
        // both axes.
        m_chart->setView({-10, 10, -10, 10});
        return;
    }
    const auto lines = vv::impedanceReadout(*m_z);
    for (size_t k = 0; k < lines.size() && k < m_valueLabels.size(); ++k)
        m_valueLabels[k]->setText(qs(lines[k]));
    const double m = vv::rxHalfSpan(m_z->magnitude);
    const QColor red(QString::fromUtf8(vv::RX_MARKER_COLOR));
    std::vector<charts::XYSeries> series;
    // The dotted segment from the origin and the cross are drawn only for finite R and X. The
    // values panel and the square view are still shown without them.
    if (std::isfinite(m_z->r) && std::isfinite(m_z->x)) {
        series.push_back(charts::PlaneChart::segment(QStringLiteral("Z"), 0, 0, m_z->r, m_z->x,
                                                     {red, 1.5, charts::LineDash::Dot}));
        series.push_back(charts::PlaneChart::marker(
            QStringLiteral("Z"), m_z->r, m_z->x, red, charts::MarkerShape::Cross, 12,
            hoverHtml({"Z", lines[0], lines[1], lines[2], lines[3]})));
    }
    m_chart->setSeries(std::move(series));
    // The view is square and centred on the origin, with the half span taken from the magnitude.
    m_chart->setView({-m, m, -m, m});
}

}  // namespace velmor::ui
