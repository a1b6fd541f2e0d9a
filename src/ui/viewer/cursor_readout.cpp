/*
 * Builds the cursor readout widget: a playback timeline with A/B markers and jump buttons, above a
 * block that exports capture. The block holds a title, an analog table, a grid of digital channel
 * cells and a date footer. Each setData call stores the page's Data and runs rebuild. Rebuild
 * refreshes the timeline, the table (switching between the single-cursor and A/B column sets), the
 * digital grid and the footer, then decides which export buttons are enabled. Cursor moves leave
 * only as signals, and no cursor state is kept besides the held Data. PNG and PDF exports both
 * paint the block through renderExportImage and hand bytes to the injected save function.
 */
#include "ui/viewer/cursor_readout.h"

#include <QBuffer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/viewer/page_rules.h"
#include "ui/charts/table_batch.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Cursor colours shared by the jump buttons' filled state, the timeline markers and the A/B
// letters in digital cells.
constexpr const char* COLOR_A = "#3b82f6";
constexpr const char* COLOR_B = "#f97316";
// Digital cells fill the grid row by row in this many columns; channel index 10 lands in row 1,
// column 2.
constexpr int DIGITAL_COLUMNS = 8;
// White margin, in logical pixels, added on every side of a captured block.
constexpr int CAPTURE_MARGIN = 24;

// Hides the widgets that are not part of an export while alive.
class HiddenForExport {
public:
    // Only non-null widgets that are visible now are hidden and remembered, so widgets that were
    // already hidden stay hidden afterwards.
    explicit HiddenForExport(std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets) {
            if (w && w->isVisible()) {
                w->hide();
                m_hidden.push_back(w);
            }
        }
    }
    // Runs when the guard leaves scope, so the widgets come back on every path out of the export
    // code, early returns included.
    ~HiddenForExport() {
        for (QWidget* w : m_hidden)
            w->show();
    }

private:
    std::vector<QWidget*> m_hidden;
};

}  // namespace

// Top to bottom the widget stacks the timeline, the jump row and m_block, the part that exports
// capture; the trailing stretch keeps them at the top.
CursorReadout::CursorReadout(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_timeline = new PlaybackTimeline(this);
    outer->addWidget(m_timeline);

    m_jumpRow = new QWidget(this);
    auto* jump = new QHBoxLayout(m_jumpRow);
    jump->setContentsMargins(0, 0, 0, 0);
    jump->addWidget(new QLabel(tr("Jump to:"), m_jumpRow));
    m_jumpA = new QPushButton(QStringLiteral("A"), m_jumpRow);
    m_jumpB = new QPushButton(QStringLiteral("B"), m_jumpRow);
    // Plain push buttons (an action, not a setting); the one whose cursor the
    // main cursor sits on is filled with that cursor's colour and says so to
    // assistive technology.
    m_jumpA->setAccessibleName(tr("Jump to A"));
    m_jumpB->setAccessibleName(tr("Jump to B"));
    for (auto* b : {m_jumpA, m_jumpB}) {
        b->setMaximumWidth(40);
        // The "current" property drives the [current="true"] stylesheet rule below; starting at
        // false gives markCurrent a defined value to compare against.
        b->setProperty("current", false);
        jump->addWidget(b);
    }
    // %1 is replaced per button by its own cursor colour, so each button fills with the colour of
    // the marker it jumps to.
    const QString jumpStyle = QStringLiteral(
        "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:2px 6px;"
        "background:palette(button);}"
        "QPushButton[current=\"true\"]{background:%1;border-color:%1;color:white;}");
    m_jumpA->setStyleSheet(jumpStyle.arg(COLOR_A));
    m_jumpB->setStyleSheet(jumpStyle.arg(COLOR_B));
    jump->addStretch(1);
    outer->addWidget(m_jumpRow);

    // The exported block.
    // No background of its own: the capture paints it on white.
    m_block = new QWidget(this);
    auto* block = new QVBoxLayout(m_block);
    block->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout();
    m_title = new QLabel(m_block);
    m_title->setTextFormat(Qt::RichText);
    head->addWidget(m_title, 1);
    // The export buttons sit in their own container so captures can hide all three at once.
    m_buttons = new QWidget(m_block);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_csv = new QPushButton(QStringLiteral("CSV"), m_buttons);
    m_csv->setToolTip(tr("Export as CSV"));
    m_png = new QPushButton(QStringLiteral("PNG"), m_buttons);
    m_png->setToolTip(tr("Export as PNG"));
    m_pdf = new QPushButton(QStringLiteral("PDF"), m_buttons);
    m_pdf->setToolTip(tr("Export as PDF"));
    for (auto* b : {m_csv, m_png, m_pdf})
        buttons->addWidget(b);
    head->addWidget(m_buttons);
    block->addLayout(head);

    // Created with 7 columns; setTableColumns(false) then installs the single-cursor headers and
    // sets m_abColumns, so the first rebuildTable switches layouts only if A/B reading is on.
    m_table = new QTableWidget(0, 7, m_block);
    setTableColumns(false);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // No vertical scroll bar, because rebuildTable fixes the table height to fit every row.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 0 (channel names) takes the spare width; every other column fits its content.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    block->addWidget(m_table);

    m_digitalBox = new QWidget(m_block);
    auto* digital = new QVBoxLayout(m_digitalBox);
    digital->setContentsMargins(0, 6, 0, 0);
    auto* heading = new QLabel(tr("Digital Channels"), m_digitalBox);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    digital->addWidget(heading);
    // Filled and emptied by rebuildDigital, which owns the cell labels.
    m_digitalGrid = new QGridLayout();
    m_digitalGrid->setHorizontalSpacing(8);
    digital->addLayout(m_digitalGrid);
    block->addWidget(m_digitalBox);

    m_footer = new QLabel(m_block);
    m_footer->setStyleSheet(QStringLiteral("color:#64748b;"));
    block->addWidget(m_footer);
    outer->addWidget(m_block);
    outer->addStretch(1);

    // Timeline requests are forwarded unchanged as main-cursor requests; the view itself moves
    // only when setData brings new values.
    connect(m_timeline, &PlaybackTimeline::timeRequested, this,
            &CursorReadout::cursorTimeRequested);
    // A jump asks for the main cursor at A's time and sends nothing when A is unset; the rebuild
    // then runs from the Data held once the signal returns.
    connect(m_jumpA, &QPushButton::clicked, this, [this] {
        if (m_data.cursorA)
            emit cursorTimeRequested(*m_data.cursorA);
        rebuild();
    });
    connect(m_jumpB, &QPushButton::clicked, this, [this] {
        if (m_data.cursorB)
            emit cursorTimeRequested(*m_data.cursorB);
        rebuild();
    });
    connect(m_csv, &QPushButton::clicked, this, &CursorReadout::exportCsv);
    connect(m_png, &QPushButton::clicked, this, &CursorReadout::exportPng);
    connect(m_pdf, &QPushButton::clicked, this, &CursorReadout::exportPdf);

    // First rebuild with empty Data: no recording, so no table rows, a hidden digital box, an
    // empty footer and every export button disabled.
    rebuild();
}

CursorReadout::~CursorReadout() = default;

// Replaces the whole Data and rebuilds everything, so callers must pass the complete state each
// time, not just the changed field.
void CursorReadout::setData(Data data) {
    m_data = std::move(data);
    rebuild();
}

// Order matters: the table and digital grid are rebuilt before the footer and export state, and
// rebuildTable sets the table height that later captures use.
void CursorReadout::rebuild() {
    const auto* rec = m_data.recording.get();
    const QString station = rec ? qs(rec->metadata.stationName) : QString();
    // The station name is HTML-escaped because the title is rich text; a missing recording or an
    // empty station leaves only the bold title.
    m_title->setText(QStringLiteral("<b>%1</b>%2")
                         .arg(tr("Cursor Readout"),
                              station.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" <span style='color:#64748b'>%1</span>")
                                        .arg(station.toHtmlEscaped())));
    updateTimeline();
    rebuildTable();
    rebuildDigital();
    if (rec) {
        // Footer reads "date / clock" followed by four spaces and the time value, all three coming
        // from readoutFooter.
        const auto f = viewer::readoutFooter(*rec, m_data.cursorTime, m_data.timeReferenceMs);
        m_footer->setText(qs(f.date) + QStringLiteral(" / ") + qs(f.clock) +
                          QStringLiteral("    ") + qs(f.t));
    } else {
        m_footer->clear();
    }
    setExportEnabled();
}

// Without a recording the range is 0 to 0; with no cursor time the timeline sits at the start of
// the range.
void CursorReadout::updateTimeline() {
    const auto* rec = m_data.recording.get();
    const auto [first, last] = rec ? viewer::timeBounds(*rec) : std::pair<double, double>{0, 0};
    m_timeline->setRange(first, last);
    m_timeline->setTimeReference(m_data.timeReferenceMs);
    m_timeline->setTime(m_data.cursorTime.value_or(first));
    // Each marker carries a callback that emits the matching cursor A or B request with the time
    // the timeline passes to it.
    std::vector<PlaybackTimeline::Marker> markers;
    if (m_data.cursorA) {
        markers.push_back({*m_data.cursorA, QStringLiteral("A"), COLOR_A,
                           [this](double t) { emit cursorARequested(t); }});
    }
    if (m_data.cursorB) {
        markers.push_back({*m_data.cursorB, QStringLiteral("B"), COLOR_B,
                           [this](double t) { emit cursorBRequested(t); }});
    }
    m_timeline->setMarkers(std::move(markers));

    // The jump row shows only in dual-cursor mode with both A and B set.
    const bool both = m_data.dualCursorMode && m_data.cursorA && m_data.cursorB;
    m_jumpRow->setVisible(both);
    // Returns early when the property already matches, so playback does not restyle the buttons on
    // every update; otherwise unpolish/polish re-evaluates the property selector, which a plain
    // setProperty does not trigger.
    const auto markCurrent = [this](QPushButton* button, bool current) {
        if (button->property("current").toBool() == current)
            return;
        button->setProperty("current", current);
        button->setAccessibleDescription(current ? tr("Main cursor is here") : QString());
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    };
    // Comparing optionals is true only when both are set and hold the same value: cursorTime 12.5
    // and cursorA 12.5 mark A, while an unset cursorTime never matches.
    markCurrent(m_jumpA, both && m_data.cursorTime == m_data.cursorA);
    markCurrent(m_jumpB, both && m_data.cursorTime == m_data.cursorB);
}

// Dual-cursor mode with neither cursor set falls back to the single-cursor table and digital grid.
bool CursorReadout::readsAB() const {
    return m_data.dualCursorMode && (m_data.cursorA || m_data.cursorB);
}

// Switches between the 10-column A/B headers and the 7-column single-cursor headers, recording the
// choice in m_abColumns for rebuildTable to compare against readsAB.
void CursorReadout::setTableColumns(bool ab) {
    m_abColumns = ab;
    const charts::TableEditBatch batch(m_table);
    // Items of the other layout would keep texts under the wrong headers.
    m_table->clearContents();
    const QString rmsTip = tr("True RMS over one cycle (includes all harmonics and DC)");
    const QString angleTip = tr("Phasor angle of the fundamental frequency component");
    if (ab) {
        const QStringList headers{tr("Channel"), tr("Instant A"), tr("Instant B"), tr("Δ Instant"),
                                  tr("RMS A"),   tr("RMS B"),     tr("Δ RMS"),     tr("Angle A"),
                                  tr("Angle B"), tr("Δ Angle")};
        m_table->setColumnCount(headers.size());
        m_table->setHorizontalHeaderLabels(headers);
        // Columns 4 and 5 are RMS A and RMS B; 7 and 8 below are Angle A and Angle B.
        for (int c : {4, 5})
            m_table->horizontalHeaderItem(c)->setToolTip(rmsTip);
        for (int c : {7, 8})
            m_table->horizontalHeaderItem(c)->setToolTip(angleTip);
        m_table->horizontalHeaderItem(3)->setToolTip(tr("Instant at B minus instant at A"));
        m_table->horizontalHeaderItem(6)->setToolTip(tr("RMS at B minus RMS at A"));
        m_table->horizontalHeaderItem(9)->setToolTip(tr("Angle at B minus angle at A"));
    } else {
        const QStringList headers{tr("Channel"), tr("Instant"),     tr("Pk+"),  tr("Pk−"),
                                  tr("RMS"),     tr("Mag (fund.)"), tr("Angle")};
        m_table->setColumnCount(headers.size());
        m_table->setHorizontalHeaderLabels(headers);
        m_table->horizontalHeaderItem(4)->setToolTip(rmsTip);
        m_table->horizontalHeaderItem(5)->setToolTip(
            tr("Fundamental frequency RMS magnitude from DFT (excludes harmonics and DC offset)"));
        m_table->horizontalHeaderItem(6)->setToolTip(angleTip);
    }
    // Resize modes are applied again for the new column set, keeping the name column stretched.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Items are created only for empty cells: column 0 left-aligned, the rest right-aligned. Existing
// items get a new text only when it differs, and only column 0 carries the tool tip, so refreshing
// with equal values leaves the items untouched.
void CursorReadout::fillRow(int r, const QStringList& cells, const QString& toolTip) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = m_table->item(r, c);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(c == 0 ? (Qt::AlignLeft | Qt::AlignVCenter)
                                          : (Qt::AlignRight | Qt::AlignVCenter));
            m_table->setItem(r, c, item);
        }
        if (item->text() != cells[c])
            item->setText(cells[c]);
        if (c == 0 && item->toolTip() != toolTip)
            item->setToolTip(toolTip);
    }
}

// One row per analog channel in recording order; the row index serves both as the analog
// ChannelKey and as the key into channelRenames.
void CursorReadout::rebuildTable() {
    const auto* rec = m_data.recording.get();
    const int rows = rec ? static_cast<int>(rec->analogChannels.size()) : 0;
    // The layout flips only when the mode changes; the switch clears contents, so fillRow
    // recreates every item with fresh alignment.
    if (readsAB() != m_abColumns)
        setTableColumns(readsAB());
    m_table->setRowCount(rows);
    const charts::TableEditBatch batch(m_table);
    const auto& m = m_data.measurements;
    for (int r = 0; r < rows; ++r) {
        const auto& ch = rec->analogChannels[r];
        auto rename = m_data.channelRenames.find(r);
        // A rename changes only the displayed name; the row tool tip keeps the recording's own
        // channel name.
        const std::string name = rename != m_data.channelRenames.end() ? rename->second : ch.name;
        const auto key = viewer::ChannelKey::analog(static_cast<size_t>(r));
        if (m_abColumns) {
            // A side counts only when its cursor is set and its map holds the channel; with cursor
            // B unset, the B column and all three Δ columns show "—".
            const auto a = m_data.cursorA ? m_data.atA.find(key) : m_data.atA.end();
            const auto b = m_data.cursorB ? m_data.atB.find(key) : m_data.atB.end();
            const bool hasA = a != m_data.atA.end(), hasB = b != m_data.atB.end();
            const auto value = [&ch](bool has, double v) {
                return has ? qs(viewer::formatReadoutValue(v, ch.unit)) : QStringLiteral("—");
            };
            const auto angle = [](bool has, const std::optional<double>& phase) {
                return qs(viewer::formatAngle(has ? phase : std::nullopt));
            };
            // Deltas are B minus A and need both sides; the angle delta also needs both phases and
            // goes through phaseDelta instead of plain subtraction.
            const bool both = hasA && hasB;
            std::optional<double> dAngle;
            if (both && a->second.phase && b->second.phase)
                dAngle = viewer::phaseDelta(*a->second.phase, *b->second.phase);
            fillRow(r,
                    {qs(name), value(hasA, hasA ? a->second.instant : 0),
                     value(hasB, hasB ? b->second.instant : 0),
                     value(both, both ? b->second.instant - a->second.instant : 0),
                     value(hasA, hasA ? a->second.rms : 0), value(hasB, hasB ? b->second.rms : 0),
                     value(both, both ? b->second.rms - a->second.rms : 0),
                     angle(hasA, hasA ? a->second.phase : std::nullopt),
                     angle(hasB, hasB ? b->second.phase : std::nullopt),
                     qs(viewer::formatAngle(dAngle))},
                    qs(ch.name));
            continue;
        }
        // In single-cursor mode, missing info or RMS entries fall back to a default info and 0 and
        // are still formatted as values; only a missing phasor turns Mag into "—" and the angle
        // into an unset angle.
        viewer::CursorChannelInfo info;
        if (auto it = m.info.find(key); it != m.info.end())
            info = it->second;
        double rms = 0;
        if (auto it = m.rms.find(key); it != m.rms.end())
            rms = it->second;
        std::optional<analysis::Phasor> phasor;
        if (auto it = m.phasors.find(key); it != m.phasors.end())
            phasor = it->second;

        const QStringList cells{
            qs(name),
            qs(viewer::formatReadoutValue(info.instant, ch.unit)),
            qs(viewer::formatReadoutValue(info.peakPos, ch.unit)),
            qs(viewer::formatReadoutValue(info.peakNeg, ch.unit)),
            qs(viewer::formatReadoutValue(rms, ch.unit)),
            phasor ? qs(viewer::formatReadoutValue(phasor->magnitude, ch.unit))
                   : QStringLiteral("—"),
            qs(viewer::formatAngle(phasor ? std::optional<double>(phasor->angle) : std::nullopt)),
        };
        fillRow(r, cells, qs(ch.name));
    }
    // The whole table shows at once; the readout tab scrolls as a page.
    int height = m_table->horizontalHeader()->sizeHint().height() + 2 * m_table->frameWidth();
    for (int r = 0; r < rows; ++r)
        height += m_table->verticalHeader()->sectionSize(r);
    m_table->setFixedHeight(height + 2);
}

// The cell count is the number of known states, capped at the recording's digital channel count.
void CursorReadout::rebuildDigital() {
    const auto* rec = m_data.recording.get();
    const bool ab = readsAB();
    const auto& states = m_data.digitalStates;
    size_t known = states.size();
    // In A/B mode the longer list of a set cursor counts: A set with 12 states, B unset and 10
    // channels in the recording give 10 cells.
    if (ab)
        known = std::max(m_data.cursorA ? m_data.digitalStatesA.size() : 0,
                         m_data.cursorB ? m_data.digitalStatesB.size() : 0);
    const size_t count = rec ? std::min(known, rec->digitalChannels.size()) : 0;
    m_digitalBox->setVisible(count > 0);
    // Cells are rebuilt only when their number changes; during playback only
    // their texts change.
    if (m_digitalCells.size() != count) {
        // Deleting a label also takes it out of the grid layout, so the grid holds only the new
        // cells afterwards.
        for (QLabel* cell : m_digitalCells)
            delete cell;
        m_digitalCells.clear();
        for (size_t i = 0; i < count; ++i) {
            auto* cell = new QLabel(m_digitalBox);
            cell->setTextFormat(Qt::RichText);
            m_digitalGrid->addWidget(cell, static_cast<int>(i / DIGITAL_COLUMNS),
                                     static_cast<int>(i % DIGITAL_COLUMNS));
            cell->show();  // at once, so a capture right after an update includes it
            m_digitalCells.push_back(cell);
        }
        // Short rows stay aligned: every column takes an equal share.
        for (int c = 0; c < DIGITAL_COLUMNS; ++c)
            m_digitalGrid->setColumnStretch(c, 1);
    }
    for (size_t i = 0; i < count; ++i) {
        const QString name = qs(rec->digitalChannels[i].name).toHtmlEscaped();
        QString html;
        if (ab) {
            // One dot per cursor, after its letter in the cursor's colour.
            const auto stateAt = [i](bool set, const std::vector<viewer::DigitalState>& at) {
                // A state exists only when its cursor is set and its list reaches index i;
                // otherwise it is nullopt, drawn as the lightest dot and spelled "—".
                return set && i < at.size() ? std::optional(at[i]) : std::nullopt;
            };
            const auto a = stateAt(m_data.cursorA.has_value(), m_data.digitalStatesA);
            const auto b = stateAt(m_data.cursorB.has_value(), m_data.digitalStatesB);
            const auto dot = [](std::optional<viewer::DigitalState> state) {
                const char* color = !state                                 ? "#e2e8f0"
                                    : *state == viewer::DigitalState::High ? "#22c55e"
                                    : *state == viewer::DigitalState::Low  ? "#94a3b8"
                                                                           : "#cbd5e1";
                return QStringLiteral("<span style='color:%1'>●</span>").arg(color);
            };
            const auto word = [](std::optional<viewer::DigitalState> state) {
                return !state                                 ? QStringLiteral("—")
                       : *state == viewer::DigitalState::High ? QStringLiteral("1")
                       : *state == viewer::DigitalState::Low  ? QStringLiteral("0")
                                                              : QStringLiteral("Inac");
            };
            // The channel name is bold when either cursor reads High.
            const bool high =
                (a && *a == viewer::DigitalState::High) || (b && *b == viewer::DigitalState::High);
            html = QStringLiteral("<b style='color:%1'>A</b>%2 <b style='color:%3'>B</b>%4 %5")
                       .arg(COLOR_A, dot(a), COLOR_B, dot(b),
                            high ? QStringLiteral("<b>%1</b>").arg(name) : name);
            if (m_digitalCells[i]->text() != html)
                m_digitalCells[i]->setText(html);
            // The tool tip uses the unescaped name because it is plain text; it also serves as the
            // accessible name, so both states are spoken.
            const QString tip = qs(rec->digitalChannels[i].name) + QStringLiteral(" — A: ") +
                                word(a) + QStringLiteral(", B: ") + word(b);
            m_digitalCells[i]->setToolTip(tip);
            m_digitalCells[i]->setAccessibleName(tip);
            continue;
        }
        // Here known equals states.size(), so count never exceeds it and states[i] stays in range.
        switch (states[i]) {
            case viewer::DigitalState::High:
                html = QStringLiteral("<span style='color:#22c55e'>●</span> <b>%1</b>").arg(name);
                break;
            case viewer::DigitalState::Low:
                html = QStringLiteral("<span style='color:#94a3b8'>●</span> %1").arg(name);
                break;
            case viewer::DigitalState::Inactive:
                html = QStringLiteral(
                           "<span style='color:#cbd5e1'>●</span> <i style='color:#94a3b8'>%1 "
                           "<small>Inac</small></i>")
                           .arg(name);
                break;
        }
        if (m_digitalCells[i]->text() != html)
            m_digitalCells[i]->setText(html);
        m_digitalCells[i]->setToolTip(qs(rec->digitalChannels[i].name));
        // Cleared so an accessible name set in A/B mode does not outlive a switch back to
        // single-cursor mode.
        m_digitalCells[i]->setAccessibleName(QString());
    }
    // Lays out the cells now instead of on the next event-loop pass, so an immediate capture sees
    // them in place.
    m_digitalBox->layout()->activate();
}

void CursorReadout::setExportEnabled() {
    // CSV and PNG need a recording, a main cursor time and a save function; PNG also stays off
    // while an export runs. PDF drops the cursor condition because its title accepts an unset
    // cursor time.
    const bool ready = m_data.recording && m_data.cursorTime && m_save;
    m_csv->setEnabled(ready);
    m_png->setEnabled(ready && !m_exporting);
    m_pdf->setEnabled(m_data.recording && m_save);
}

void CursorReadout::exportCsv() {
    // The guards repeat the enabling rules, so a direct call without a cursor or save function
    // does nothing.
    if (!m_data.recording || !m_data.cursorTime || !m_save)
        return;
    const auto& rec = *m_data.recording;
    // CSV always uses the main-cursor measurements and digitalStates, even when the view is
    // reading A and B.
    const std::string csv = viewer::readoutCsv(rec, *m_data.cursorTime, m_data.channelRenames,
                                               m_data.measurements, m_data.digitalStates);
    m_save(qs(viewer::readoutFileName(rec.metadata.stationName, *m_data.cursorTime, "csv")),
           QByteArray::fromStdString(csv), tr("CSV file"));
}

QImage CursorReadout::renderExportImage() {
    // The export buttons reappear when this guard leaves scope, after the block size below is
    // restored.
    HiddenForExport hidden{m_buttons};
    // Lay out what changed since the last event-loop pass (innermost first),
    // so the capture never shows a cell at its initial position.
    m_digitalBox->layout()->activate();
    m_block->layout()->activate();
    // The block at its full width: wide enough for every table column.
    int tableWidth = 2 * m_table->frameWidth();
    for (int c = 0; c < m_table->columnCount(); ++c)
        tableWidth += m_table->columnWidth(c);
    const QSize oldSize = m_block->size();
    const int width = std::max({m_block->width(), tableWidth, m_block->sizeHint().width()});
    // heightForWidth gives -1 when the layout has no height-for-width, so the size-hint height
    // acts as the floor.
    const int height = std::max(m_block->heightForWidth(width), m_block->sizeHint().height());
    m_block->resize(width, height);
    // A second activation lays the children out at the new size before painting.
    m_block->layout()->activate();
    m_digitalBox->layout()->activate();

    // Margins are added in logical pixels, then doubled for the pixel ratio of 2; a 600x400 block
    // gives 648x448 logical and a 1296x896 image.
    const QSize logical(width + 2 * CAPTURE_MARGIN, height + 2 * CAPTURE_MARGIN);
    QImage image(logical * 2, QImage::Format_ARGB32_Premultiplied);
    // A null image, for example when the size cannot be allocated, restores the block and is
    // returned as is; both callers check isNull.
    if (image.isNull()) {
        m_block->resize(oldSize);
        return image;
    }
    image.setDevicePixelRatio(2);
    image.fill(QColor("#ffffff"));
    {
        // The painter lives in its own scope so painting ends before the block is resized back.
        QPainter painter(&image);
        // Only DrawChildren is passed, without DrawWindowBackground, so the white fill stays the
        // background.
        m_block->render(&painter, QPoint(CAPTURE_MARGIN, CAPTURE_MARGIN), QRegion(),
                        QWidget::DrawChildren);
    }
    m_block->resize(oldSize);
    return image;
}

void CursorReadout::exportPng() {
    if (!m_data.recording || !m_data.cursorTime || !m_save || m_exporting)
        return;
    // m_exporting disables the PNG button and makes a nested call return at once until this export
    // ends.
    m_exporting = true;
    setExportEnabled();
    const QImage image = renderExportImage();
    QByteArray bytes;
    if (!image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed encoding clears the bytes, so a null image and a failed save reach the same
        // diagnostic.
        if (!image.save(&buffer, "PNG"))
            bytes.clear();
    }
    if (bytes.isEmpty()) {
        emit diagnostic(QString::fromUtf8(viewer::READOUT_EXPORT_FAILED.data()) +
                        QStringLiteral(" could not capture the readout"));
    } else {
        m_save(qs(viewer::readoutFileName(m_data.recording->metadata.stationName,
                                          *m_data.cursorTime, "png")),
               bytes, tr("PNG image"));
    }
    m_exporting = false;
    setExportEnabled();
}

// The writer, buffer and painter live in an inner scope; their destruction at its end finishes the
// document before the bytes go to m_save.
void CursorReadout::exportPdf() {
    if (!m_data.recording || !m_save)
        return;
    const QString title =
        qs(viewer::readoutPdfTitle(m_data.recording->metadata.stationName, m_data.cursorTime));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Velmor"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // The page is drawn at 144 dots per inch.
        pdf.setResolution(144);
        QPainter painter(&pdf);
        if (!painter.isActive()) {
            emit diagnostic(QString::fromUtf8(viewer::READOUT_EXPORT_FAILED.data()) +
                            QStringLiteral(" could not start the PDF"));
            return;
        }
        // Print at a 10 px body font, scaled down to the page width when wider.
        HiddenForExport hidden{m_buttons};
        QFont printFont = m_block->font();
        const QFont oldFont = m_block->font();
        // The smaller font is set on the block only for the capture and restored right after, so
        // the screen never keeps it.
        printFont.setPixelSize(10);
        m_block->setFont(printFont);
        const QImage image = renderExportImage();
        m_block->setFont(oldFont);
        // Fit the page width (never more than half again the screen size);
        // a readout taller than a page continues on the next ones.
        const QRect page = painter.viewport();
        const QSizeF size = image.deviceIndependentSize();
        // Logical image pixels map to page pixels at the page-to-image width ratio, capped at 1.5;
        // a page 1100 wide gives 1.375 for an 800-wide image and 1.5 for a 600-wide one. The max
        // with 1.0 avoids dividing by zero.
        const double scale = std::min(1.5, page.width() / std::max(1.0, size.width()));
        const double sliceHeight = page.height() / scale;  // logical px per page
        const double pixelRatio = image.devicePixelRatio();
        // The image is cut into page-height slices: 2000 logical px tall with scale 1.0 and a 1600
        // px page gives slices 0–1600 and 1600–2000 on two pages. Each source rectangle is
        // multiplied by the pixel ratio to address device pixels.
        for (double top = 0; top < size.height(); top += sliceHeight) {
            if (top > 0)
                pdf.newPage();
            const double h = std::min(sliceHeight, size.height() - top);
            const QRectF source(0, top * pixelRatio, size.width() * pixelRatio, h * pixelRatio);
            painter.drawImage(QRectF(0, 0, size.width() * scale, h * scale), image, source);
        }
    }
    // The suggested file name is the PDF title with ".pdf" appended.
    m_save(title + QStringLiteral(".pdf"), bytes, tr("PDF document"));
}

}  // namespace velmor::ui
