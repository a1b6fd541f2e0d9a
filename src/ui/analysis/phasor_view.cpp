/*
 * Implements the phasor tab. update copies recording, cursor and view state from the tab context,
 * and refresh then measures phasors and fills a table and one or two PhasorDiagrams. In single
 * mode the phasors are taken at the tab's own instant, which follows the main cursor but can be
 * moved from the timeline. In compare mode they are taken at cursors A and B, and both diagrams
 * share one scale. Rows hidden by clicking or key presses are stored as keys in m_hidden, and they
 * strike out the table row and are passed to the diagrams. The table is rebuilt only when its row
 * signature changes, and the CSV and PNG exports reuse the last measured maps.
 */
#include "ui/analysis/phasor_view.h"

#include "ui/analysis/analysis_widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/analysis/phasor.h"
#include "core/viewer/chart_theme.h"
#include "core/viewer/export_text.h"
#include "ui/analysis/phasor_diagram.h"
#include "ui/charts/chart_colors.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/table_batch.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace {

// Item data role that holds the row key on every cell of a phasor row. Click and key activation
// read it back to toggle that row.
constexpr int KEY_ROLE = Qt::UserRole + 1;
// Fixed table width in single mode. COMPARE_WIDTH is used when the table gains the B columns.
constexpr int LIST_WIDTH = 320;
constexpr int COMPARE_WIDTH = 400;

}  // namespace

PhasorView::PhasorView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    setObjectName(QStringLiteral("phasorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Toolbar: compare toggle, radial scale, exports.
    auto* toolbar = new QHBoxLayout;
    m_compare = new QPushButton(tr("A / B Compare"), this);
    m_compare->setCheckable(true);
    toolbar->addWidget(m_compare);
    toolbar->addSpacing(12);
    auto* scaleBox = new QWidget(this);
    scaleBox->setToolTip(
        tr("Log scale keeps small voltages visible alongside large fault currents"));
    scaleBox->setAccessibleName(tr("Radial scale"));
    auto* scaleRow = new QHBoxLayout(scaleBox);
    scaleRow->setContentsMargins(0, 0, 0, 0);
    scaleRow->setSpacing(2);
    scaleRow->addWidget(new QLabel(tr("Radial scale"), scaleBox));
    m_linear = new QToolButton(scaleBox);
    m_linear->setText(tr("Linear"));
    m_logButton = new QToolButton(scaleBox);
    m_logButton->setText(tr("Log"));
    auto* group = new QButtonGroup(scaleBox);
    // Both buttons sit in one QButtonGroup, which is exclusive by default, so checking one
    // unchecks the other.
    for (QToolButton* b : {m_linear, m_logButton}) {
        b->setCheckable(true);
        b->setToolTip(scaleBox->toolTip());
        group->addButton(b);
        scaleRow->addWidget(b);
    }
    m_linear->setChecked(true);
    toolbar->addWidget(scaleBox);
    toolbar->addStretch(1);
    m_csv = new QPushButton(tr("CSV"), this);
    m_csv->setToolTip(tr("Export as CSV"));
    m_csv->setAccessibleName(tr("Export table as CSV"));
    m_png = new QPushButton(tr("PNG"), this);
    m_png->setToolTip(tr("Export as PNG"));
    m_png->setAccessibleName(tr("Export diagram as PNG"));
    toolbar->addWidget(m_csv);
    toolbar->addWidget(m_png);
    layout->addLayout(toolbar);

    m_timeline = new PlaybackTimeline(this);
    layout->addWidget(m_timeline);

    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMinimumHeight(80);
    m_message->hide();
    layout->addWidget(m_message);

    auto* content = new QHBoxLayout;
    content->setSpacing(12);
    m_table = new QTableWidget(this);
    m_table->setAccessibleName(tr("Phasors"));
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setFixedWidth(LIST_WIDTH);
    m_table->setWordWrap(false);
    m_table->installEventFilter(this);
    content->addWidget(m_table, 0);

    m_diagrams = new QWidget(this);
    auto* diagrams = new QHBoxLayout(m_diagrams);
    diagrams->setContentsMargins(0, 0, 0, 0);
    m_single = new PhasorDiagram(m_diagrams);
    // The compare diagrams are built when compare mode first shows them:
    // building the tab stays short for the one diagram a person sees.
    diagrams->addWidget(m_single, 1);
    content->addWidget(m_diagrams, 1);
    layout->addLayout(content, 1);
    setMinimumHeight(460);

    // The toggle only requests a view-state edit. m_dual changes when update delivers the new
    // state, and refresh then sets the button's checked state from it.
    connect(m_compare, &QPushButton::clicked, this, [this](bool on) {
        emit editRequested([on](viewer::ViewState& s) { return viewer::setDualCursorMode(s, on); });
    });
    connect(m_linear, &QToolButton::clicked, this, [this] { setLogScale(false); });
    connect(m_logButton, &QToolButton::clicked, this, [this] { setLogScale(true); });
    connect(m_csv, &QPushButton::clicked, this, &PhasorView::exportCsv);
    connect(m_png, &QPushButton::clicked, this, &PhasorView::exportPng);
    connect(m_timeline, &PlaybackTimeline::timeRequested, this, &PhasorView::setInstant);
    connect(m_table, &QTableWidget::cellClicked, this,
            [this](int row, int) { onRowActivated(row); });

    // The stored scale counts as log only when it is exactly "true". A missing service or value
    // keeps the default linear scale.
    if (this->services().readValue) {
        if (const auto stored = this->services().readValue(viewer::PHASOR_LOG_SCALE_KEY))
            m_log = *stored == "true";
    }
    m_logButton->setChecked(m_log);
    m_linear->setChecked(!m_log);
    refresh();
}

QAbstractButton* PhasorView::compareButton() const {
    return m_compare;
}

void PhasorView::update(const TabContext& context, viewer::ViewChanges changes) {
    using namespace velmor::viewer;
    // A new recording, or a different recording pointer, clears the hidden rows, the instant and
    // the remembered cursor. It also rechecks whether the timestamps never decrease, and this flag
    // is passed to every phasor measurement.
    if (changes & RECORDING_CHANGE || context.recording != m_recording) {
        m_recording = context.recording;
        m_monotonic =
            m_recording && analysis::timestampsNeverDecrease(m_recording->samples.timestamps);
        m_hidden.clear();
        m_instant.reset();
        m_cursor.reset();
    }
    m_frequency = context.nominalFrequency;
    m_bounds = context.timeBounds;
    m_dark = context.dark();
    // Factors and the view state are copied only when the context provides them. Otherwise the
    // last values are kept.
    if (context.factors)
        m_factors = *context.factors;
    if (context.state) {
        const ViewState& state = *context.state;
        if (changes & (COMPUTED_CHANGE | RECORDING_CHANGE))
            m_computed = state.computedSignals;
        // The main cursor moved (or a recording opened): the tab's instant follows.
        if (state.cursorTime != m_cursor || changes & RECORDING_CHANGE) {
            // The instant is reset only when the cursor really changed, so a time chosen on the
            // timeline survives updates that leave the cursor alone.
            m_cursor = state.cursorTime;
            m_instant = state.cursorTime;
        }
        m_dual = state.dualCursorMode;
        m_cursorA = state.cursorA;
        m_cursorB = state.cursorB;
        m_reference = state.timeReferenceMs;
        // Without a recording there are no rows, so the table and the diagram show their empty
        // states.
        m_rows = m_recording ? buildPhasorRows(*m_recording, state) : std::vector<PhasorRow>{};
    }
    // The compare diagrams may not exist yet. When they are created later, refresh applies m_dark
    // to them.
    for (PhasorDiagram* d : {m_single, m_diagA, m_diagB})
        if (d)
            d->setDark(m_dark);
    refresh();
}

double PhasorView::instant() const {
    if (m_instant)
        return *m_instant;
    // With no instant, the phasors are measured at the start of the time bounds.
    return m_bounds.first;
}

void PhasorView::setInstant(double timeMs) {
    m_instant = timeMs;
    refresh();
}

bool PhasorView::compareShown() const {
    return m_dual && m_cursorA && m_cursorB;
}

void PhasorView::setLogScale(bool on) {
    m_log = on;
    m_logButton->setChecked(on);
    m_linear->setChecked(!on);
    if (services().writeValue)
        services().writeValue(viewer::PHASOR_LOG_SCALE_KEY, on ? "true" : "false");
    refresh();
}

void PhasorView::toggleRow(const std::string& key) {
    // erase returns 0 when the key was absent, so one call hides a shown row and the next call
    // shows it again.
    if (!m_hidden.erase(key))
        m_hidden.insert(key);
    refresh();
}

void PhasorView::onRowActivated(int row) {
    QTableWidgetItem* item = m_table->item(row, 0);
    if (!item)
        return;
    // Heading cells and the empty-message cell carry no key, so activating them does nothing.
    const QString key = item->data(KEY_ROLE).toString();
    if (!key.isEmpty())
        toggleRow(key.toStdString());
}

bool PhasorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return, Enter and Space toggle the current row, like a click. The event is consumed so
        // the table does not act on it too.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Space) {
            onRowActivated(m_table->currentRow());
            return true;
        }
    }
    return ViewerTab::eventFilter(watched, event);
}

void PhasorView::refresh() {
    using namespace velmor::viewer;
    const bool hasRecording = m_recording != nullptr;
    m_compare->setChecked(m_dual);
    updateTimeline();

    // Returns an empty map when there is no recording, so the table and diagram still go through
    // their empty-state paths.
    const auto measure = [&](double t) {
        return hasRecording ? phasorsAt(*m_recording, m_computed, m_factors, m_rows, t, m_frequency,
                                        m_monotonic)
                            : PhasorMap{};
    };

    // Single mode measures at instant() and keeps the map for the CSV export. The exports are
    // enabled only when there is a recording.
    if (!m_dual) {
        m_message->hide();
        m_table->show();
        m_diagrams->show();
        if (m_diagA) {
            m_diagA->hide();
            m_diagB->hide();
        }
        m_single->show();
        m_table->setFixedWidth(LIST_WIDTH);
        m_atInstant = measure(instant());
        fillTable(phasorListTable(m_rows, m_atInstant), false);
        m_single->setPhasors(m_rows, m_atInstant, m_hidden, m_log);
        m_csv->setEnabled(hasRecording);
        m_png->setEnabled(hasRecording);
        return;
    }
    // Compare mode with a missing cursor replaces the table and diagrams with a message naming
    // which cursors are absent, and disables both exports.
    if (!m_cursorA || !m_cursorB) {
        m_message->setText(qs(compareMissingText(m_cursorA.has_value(), m_cursorB.has_value())));
        m_message->show();
        m_table->hide();
        m_diagrams->hide();
        m_csv->setEnabled(false);
        m_png->setEnabled(false);
        return;
    }
    m_message->hide();
    m_table->show();
    m_diagrams->show();
    m_single->hide();
    // The A and B diagrams are created on first use, appended to the diagrams row and then kept,
    // only hidden again when compare mode ends.
    if (!m_diagA) {
        auto* row = static_cast<QHBoxLayout*>(m_diagrams->layout());
        m_diagA = new PhasorDiagram(m_diagrams);
        m_diagB = new PhasorDiagram(m_diagrams);
        row->addWidget(m_diagA, 1);
        row->addWidget(m_diagB, 1);
        for (PhasorDiagram* d : {m_diagA, m_diagB})
            d->setDark(m_dark);
    }
    m_diagA->show();
    m_diagB->show();
    m_table->setFixedWidth(COMPARE_WIDTH);
    m_atA = measure(*m_cursorA);
    m_atB = measure(*m_cursorB);
    fillTable(phasorCompareTable(m_rows, m_atA, m_atB), true);
    // The visible maxima from both cursors are combined, so the same phasor magnitude is drawn at
    // the same length in A and B.
    const PhasorMaxima shared = combineMaxima(visiblePhasorMaxima(m_rows, m_atA, m_hidden),
                                              visiblePhasorMaxima(m_rows, m_atB, m_hidden));
    m_diagA->setTitle(qs(compareTitle("A", *m_cursorA, m_reference)));
    m_diagB->setTitle(qs(compareTitle("B", *m_cursorB, m_reference)));
    m_diagA->setPhasors(m_rows, m_atA, m_hidden, m_log, shared);
    m_diagB->setPhasors(m_rows, m_atB, m_hidden, m_log, shared);
    m_csv->setEnabled(true);
    m_png->setEnabled(true);
}

void PhasorView::fillTable(const std::vector<viewer::PhasorTableSection>& sections, bool compare) {
    const QStringList headers =
        compare ? QStringList{tr("Channel"), tr("Mag A"), tr("Angle A"), tr("Mag B"), tr("Angle B")}
                : QStringList{tr("Channel"), tr("Mag"), tr("Angle")};
    const int columns = static_cast<int>(headers.size());

    // The same rows as last time (a cursor move): only the texts change, in
    // place, so the selection, the scroll position and the cells' accessible
    // identities stay.
    QStringList signature{compare ? QStringLiteral("compare") : QStringLiteral("list")};
    int rowCount = 0;
    for (const auto& s : sections) {
        signature << QStringLiteral("#") + qs(s.heading);
        for (const auto& row : s.rows)
            signature << qs(row.key);
        rowCount += 1 + static_cast<int>(s.rows.size());
    }
    if (signature != m_tableSignature) {
        m_tableSignature = signature;
        m_table->clearSpans();
        m_table->clear();
        m_table->setColumnCount(columns);
        m_table->setHorizontalHeaderLabels(headers);
        m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < columns; ++c)
            m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        // With no sections there is a single row spanning every column, which holds the message.
        m_table->setRowCount(sections.empty() ? 1 : rowCount);
        if (sections.empty()) {
            m_table->setSpan(0, 0, 1, columns);
        } else {
            int r = 0;
            for (const auto& section : sections) {
                m_table->setSpan(r, 0, 1, columns);
                r += 1 + static_cast<int>(section.rows.size());
            }
        }
    }
    // Creates the cell only when it is missing and sets the text only when it differs. This lets a
    // cursor move update the cells in place.
    const auto put = [this](int r, int c, const QString& text) {
        QTableWidgetItem* item = m_table->item(r, c);
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(r, c, item);
        }
        if (item->text() != text)
            item->setText(text);
        return item;
    };

    if (sections.empty()) {
        auto* empty = put(
            0, 0, QString::fromUtf8(compare ? viewer::NO_PHASORS : viewer::NO_PHASORS_AT_CURSOR));
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setTextAlignment(Qt::AlignCenter);
        return;
    }
    const QColor muted = palette().color(QPalette::Disabled, QPalette::Text);
    const charts::TableEditBatch batch(m_table);
    int r = 0;
    for (const auto& section : sections) {
        auto* heading = put(r, 0, qs(section.heading));
        QFont bold = m_table->font();
        bold.setBold(true);
        if (heading->font() != bold)
            heading->setFont(bold);
        // Heading rows are enabled but not selectable, and they carry no KEY_ROLE, so they cannot
        // be toggled.
        if (heading->flags() != Qt::ItemIsEnabled)
            heading->setFlags(Qt::ItemIsEnabled);
        ++r;
        for (const auto& row : section.rows) {
            const bool hidden = m_hidden.count(row.key) > 0;
            const QStringList cells =
                compare ? QStringList{qs(row.label), qs(row.magnitude), qs(row.angle),
                                      qs(row.magnitudeB), qs(row.angleB)}
                        : QStringList{qs(row.label), qs(row.magnitude), qs(row.angle)};
            // The tooltip comes from the matching row in m_rows. It stays empty when the table
            // row's key is not among the current rows.
            auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                   [&](const auto& pr) { return pr.key == row.key; });
            const QString tip =
                it != m_rows.end() ? qs(viewer::phasorToggleTitle(*it, hidden)) : QString();
            for (int c = 0; c < columns; ++c) {
                auto* item = put(r, c, cells[c]);
                if (item->flags() != (Qt::ItemIsEnabled | Qt::ItemIsSelectable))
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                if (item->data(KEY_ROLE).toString() != qs(row.key))
                    item->setData(KEY_ROLE, qs(row.key));
                if (item->toolTip() != tip)
                    item->setToolTip(tip);
                if (c > 0 && item->textAlignment() != int(Qt::AlignRight | Qt::AlignVCenter))
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // Role UserRole + 2 remembers the colour behind the icon, so the colour dot is
                // redrawn only when the row's colour changes.
                if (c == 0 && item->data(Qt::UserRole + 2).toString() != qs(row.color)) {
                    item->setIcon(colorDot(charts::cssColor(row.color)));
                    item->setData(Qt::UserRole + 2, qs(row.color));
                }
                QFont f = m_table->font();
                f.setStrikeOut(hidden);
                if (item->font() != f)
                    item->setFont(f);
                // Hidden rows get the disabled text colour. Shown rows drop any foreground colour
                // they have, so a row shown again goes back to the palette's colour.
                if (hidden && item->foreground().color() != muted)
                    item->setForeground(muted);
                else if (item->data(Qt::ForegroundRole).isValid())
                    item->setData(Qt::ForegroundRole, QVariant());
            }
            ++r;
        }
    }
}

void PhasorView::updateTimeline() {
    // In A/B cursor mode the timeline also carries the A and B cursors, so
    // they can be moved from here.
    m_timeline->setVisible(m_recording != nullptr);
    m_timeline->setRange(m_bounds.first, m_bounds.second);
    m_timeline->setTimeReference(m_reference);
    // The timeline's time is set only when it differs from the instant.
    if (m_timeline->time() != instant())
        m_timeline->setTime(instant());
    // The markers' edits are forwarded as editRequested, so dragging A or B on the timeline
    // changes the shared view state.
    m_timeline->setMarkers(
        cursorMarkers(m_dual, m_cursorA, m_cursorB,
                      [this](const viewer::ViewEdit& e) { emit editRequested(e); }));
}

void PhasorView::exportCsv() {
    if (!m_recording || !services().saveBytes)
        return;
    const std::string& station = m_recording->metadata.stationName;
    // Compare export needs both cursors, the same condition as compareShown, and it uses the maps
    // from the last refresh.
    if (compareShown()) {
        const std::string csv =
            viewer::phasorCompareCsv(m_rows, m_atA, m_atB, *m_cursorA, *m_cursorB, m_reference);
        services().saveBytes(qs(viewer::analysisExportName(station, "phasors_compare", "csv")),
                             QByteArray::fromStdString(csv), tr("CSV file"));
        return;
    }
    // List export writes the map measured at the current instant in the last refresh.
    const std::string csv = viewer::phasorListCsv(m_rows, m_atInstant, instant(), m_reference);
    services().saveBytes(qs(viewer::analysisExportName(station, "phasors", "csv")),
                         QByteArray::fromStdString(csv), tr("CSV file"));
}

void PhasorView::exportPng() {
    if (!m_recording || !services().saveBytes)
        return;
    // In compare mode the capture covers the whole diagrams row with both A and B. Otherwise it
    // covers only the single diagram.
    const QByteArray png = charts::capturePng(compareShown() ? m_diagrams : m_single);
    // An empty capture reports an error through the toast service if one is provided, and nothing
    // is saved.
    if (png.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The diagram could not be captured."));
        return;
    }
    services().saveBytes(
        qs(viewer::analysisExportName(m_recording->metadata.stationName,
                                      compareShown() ? "phasors_compare" : "phasors", "png")),
        png, tr("PNG image"));
}

}  // namespace velmor::ui
