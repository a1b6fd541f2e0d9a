/*
 * Shows a recording's digital state transitions as a table: setRecording scans the digital samples
 * on the thread pool, rebuildRows turns the events and the channel filter into m_list, and
 * EventRowsModel reads m_list.rows by pointer to fill the table. A generation counter makes only
 * the newest recording's scan land, and refreshTexts sets every label, visibility and button state
 * from m_list, m_building, m_filter, m_idleShown and m_printing. Copy, CSV, PNG and PDF all read
 * the current m_list; the three file exports also need the m_save callback. The PDF is laid out on
 * the pool, and m_printing keeps a second PDF from starting meanwhile.
 */
#include "ui/viewer/sequence_of_events_view.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "ui/charts/background_work.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Column order matches the indices in cellText, and index 5 (Transition) is the one coloured in
// both the table and the PDF.
const QStringList COLUMNS{
    QStringLiteral("#"),       QStringLiteral("Absolute Time"), QStringLiteral("Relative (ms)"),
    QStringLiteral("Δt (ms)"), QStringLiteral("Channel"),       QStringLiteral("Transition")};

// A row going from 0 to 1 reads "0 → 1".
QString transitionText(const vv::EventRow& row) {
    return QString::number(row.from) + QStringLiteral(" → ") + QString::number(row.to);
}

// Any column past 4 falls to the transition text, so the six COLUMNS map to cases 0–4 plus the
// default.
QString cellText(const vv::EventRow& row, int column) {
    switch (column) {
        case 0:
            return QString::number(row.index);
        case 1:
            return qs(row.absoluteTime);
        case 2:
            return qs(vv::relativeTimeText(row.relativeTimeMs));
        case 3:
            return qs(vv::deltaTimeText(row.deltaTimeMs));
        case 4:
            return qs(row.channel);
        default:
            return transitionText(row);
    }
}

}  // namespace

// The event rows for the table view; texts are made when a cell is shown.
class EventRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Only the pointer is kept: the vector must outlive the model, and its owner calls setRows
    // again after changing it, even with the same address, so the reset tells the view to re-read
    // every row.
    void setRows(const std::vector<vv::EventRow>* rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // Flat table: child indices and an unset row list both give zero rows.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_rows ? 0 : static_cast<int>(m_rows->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(COLUMNS.size());
    }
    // The bounds check against rowCount keeps a stale index from reading past the vector.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!m_rows || !index.isValid() || index.row() >= rowCount())
            return {};
        const auto& row = (*m_rows)[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return cellText(row, index.column());
        // Transition column: green when the channel goes to 1, red for any other target state.
        if (role == Qt::ForegroundRole && index.column() == 5)
            return QColor(row.to == 1 ? "#16a34a" : "#dc2626");
        // Only the Relative and Δt columns (2 and 3) are right-aligned.
        if (role == Qt::TextAlignmentRole && index.column() >= 2 && index.column() <= 3)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // Sections beyond COLUMNS fall back to the base class's header text.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < COLUMNS.size())
            return COLUMNS[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // Not owned; null until setRows, which makes the model empty.
    const std::vector<vv::EventRow>* m_rows = nullptr;
};

// Builds the header buttons, message and idle labels, table and footers; the closing refreshTexts
// hides everything but the title until a recording is ready.
SequenceOfEventsView::SequenceOfEventsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("Sequence of Events"), this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("eventCount"));
    header->addWidget(m_title);
    header->addWidget(m_count);
    header->addStretch(1);
    m_idleToggle = new QPushButton(this);
    m_idleToggle->setCheckable(true);
    m_filterButton = new QPushButton(QStringLiteral("Filter channels"), this);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setToolTip(QStringLiteral("Copy to clipboard"));
    m_csv = new QPushButton(QStringLiteral("CSV"), this);
    m_csv->setToolTip(QStringLiteral("Export as CSV"));
    m_png = new QPushButton(QStringLiteral("PNG"), this);
    m_png->setToolTip(QStringLiteral("Export as PNG"));
    m_pdf = new QPushButton(QStringLiteral("PDF"), this);
    m_pdf->setToolTip(QStringLiteral("Export as PDF"));
    for (auto* b : {m_idleToggle, m_filterButton, m_copy, m_csv, m_png, m_pdf})
        header->addWidget(b);
    layout->addLayout(header);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("eventsMessage"));
    layout->addWidget(m_message);
    m_idleList = new QLabel(this);
    m_idleList->setWordWrap(true);
    m_idleList->setObjectName(QStringLiteral("idleChannels"));
    layout->addWidget(m_idleList);

    m_model = new EventRowsModel(this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setAccessibleName(QStringLiteral("Sequence of events"));
    m_table->verticalHeader()->hide();
    // Fixed 22-pixel rows keep the table compact for long event lists.
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setColumnWidth(1, 190);
    layout->addWidget(m_table, 1);

    auto* footer = new QHBoxLayout;
    m_triggerFooter = new QLabel(this);
    m_triggerFooter->setObjectName(QStringLiteral("triggerFooter"));
    m_channelFooter = new QLabel(this);
    m_channelFooter->setObjectName(QStringLiteral("channelFooter"));
    footer->addWidget(m_triggerFooter);
    footer->addStretch(1);
    footer->addWidget(m_channelFooter);
    layout->addLayout(footer);

    // setIdleShown also pushes the state back into the button, so it can be called directly as
    // well as from the toggle.
    connect(m_idleToggle, &QPushButton::toggled, this, &SequenceOfEventsView::setIdleShown);
    connect(m_filterButton, &QPushButton::clicked, this, &SequenceOfEventsView::openFilterMenu);
    connect(m_copy, &QPushButton::clicked, this, &SequenceOfEventsView::copyToClipboard);
    connect(m_csv, &QPushButton::clicked, this, &SequenceOfEventsView::exportCsv);
    connect(m_png, &QPushButton::clicked, this, &SequenceOfEventsView::exportPng);
    connect(m_pdf, &QPushButton::clicked, this, &SequenceOfEventsView::exportPdf);
    refreshTexts();
}

SequenceOfEventsView::~SequenceOfEventsView() = default;

// The same pointer returns at once, keeping the filter, events and any running scan; a different
// one drops the filter and the old events.
void SequenceOfEventsView::setRecording(std::shared_ptr<const comtrade::Recording> recording) {
    if (recording == m_recording)
        return;
    m_recording = std::move(recording);
    m_filter.clear();
    m_events.clear();
    // Each call bumps the generation and the callbacks capture it, so a slower scan of an earlier
    // recording is ignored when it finishes.
    const unsigned generation = ++m_generation;
    // No recording: rebuildRows yields an empty EventList and refreshTexts hides the table,
    // buttons and footers.
    if (!m_recording) {
        m_building = false;
        rebuildRows();
        return;
    }
    // While m_building is set, the message shows "Finding state transitions…" and the table stays
    // hidden.
    m_building = true;
    refreshTexts();
    // Scanning every digital sample of a long recording takes longer than a
    // frame: it runs on the pool and the newest recording wins.
    runInBackground(
        this, [recording = m_recording] { return vv::extractDigitalEvents(*recording); },
        [this, generation](std::vector<vv::DigitalEvent> events) {
            if (generation != m_generation)
                return;
            // The events are kept so later filter changes rebuild rows without rescanning; the
            // filter is empty here, so all active channels show.
            m_events = std::move(events);
            m_building = false;
            rebuildRows();
            emit built();
        },
        [this, generation](const QString& message) {
            if (generation != m_generation)
                return;
            m_building = false;
            m_message->setText(message);
            m_message->show();
            emit built();
        });
}

// The check runs against the active channels of the last built list; with active {A, B}, choosing
// {A, B} clears the filter while {A} keeps it.
void SequenceOfEventsView::setFilter(std::set<std::string> channels) {
    // Checking every active channel is the same as no filter.
    if (m_recording && channels.size() >= m_list.activeChannels.size() &&
        std::all_of(m_list.activeChannels.begin(), m_list.activeChannels.end(),
                    [&](const std::string& c) { return channels.contains(c); }))
        channels.clear();
    m_filter = std::move(channels);
    rebuildRows();
}

// When the button already matches, setChecked is skipped; otherwise its toggled signal re-enters
// once, finds a match and stops.
void SequenceOfEventsView::setIdleShown(bool shown) {
    m_idleShown = shown;
    if (m_idleToggle->isChecked() != shown)
        m_idleToggle->setChecked(shown);
    refreshTexts();
}

// m_list is rebuilt in place and the model reset with its rows, so the table never points at a
// freed vector.
void SequenceOfEventsView::rebuildRows() {
    m_list = m_recording ? vv::buildEventList(*m_recording, m_events, m_filter) : vv::EventList{};
    m_model->setRows(&m_list.rows);
    refreshTexts();
}

// Ready means a recording is set and no scan is running; most texts stay empty until then.
void SequenceOfEventsView::refreshTexts() {
    const bool ready = m_recording && !m_building;
    m_count->setText(ready ? qs(vv::eventCountText(m_list)) : QString());
    // The empty-list message is only asked for once the list is built.
    const auto empty = ready ? vv::emptyEventsMessage(m_list) : std::nullopt;
    if (m_building)
        m_message->setText(QStringLiteral("Finding state transitions…"));
    else if (empty)
        m_message->setText(qs(*empty));
    m_message->setVisible(m_building || empty.has_value());
    m_table->setVisible(ready && !empty);

    const auto idle = m_list.idleChannels.size();
    m_idleToggle->setVisible(ready && idle > 0);
    // The toggle text gets the idle count and whether the idle channels are currently hidden.
    m_idleToggle->setText(qs(vv::idleToggleText(idle, !m_idleShown)));
    QStringList idleNames;
    for (const auto& name : m_list.idleChannels)
        idleNames << qs(name);
    m_idleList->setText(QStringLiteral("Idle: ") + idleNames.join(QStringLiteral(", ")));
    m_idleList->setVisible(ready && m_idleShown && idle > 0);

    const auto active = m_list.activeChannels.size();
    m_filterButton->setVisible(ready && active > 0);
    // The filter text gets the number chosen, the number active and whether a filter applies.
    m_filterButton->setText(qs(vv::filterButtonText(m_filter.size(), active, !m_filter.empty())));
    m_triggerFooter->setText(ready ? qs(vv::triggerFooterText(m_list)) : QString());
    m_channelFooter->setText(ready ? qs(vv::channelFooterText(m_list, !m_idleShown)) : QString());
    // Copy needs only rows; the file exports also need the m_save callback.
    const bool canExport = ready && !m_list.rows.empty();
    m_copy->setEnabled(canExport);
    for (auto* b : {m_csv, m_png, m_pdf})
        b->setEnabled(canExport && m_save);
    // The PDF button stays disabled while a PDF is being written, whatever canExport says.
    if (m_printing)
        m_pdf->setEnabled(false);
}

// Unfiltered, "Select all" and every channel start checked; the menu runs modally and returns the
// chosen action.
void SequenceOfEventsView::openFilterMenu() {
    QMenu menu(this);
    auto* all = menu.addAction(QStringLiteral("Select all"));
    all->setCheckable(true);
    all->setChecked(m_filter.empty());
    menu.addSeparator();
    std::vector<QAction*> actions;
    for (const auto& name : m_list.activeChannels) {
        auto* action = menu.addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(m_filter.empty() || m_filter.contains(name));
        actions.push_back(action);
    }
    // The menu opens just below the filter button.
    QAction* chosen = menu.exec(m_filterButton->mapToGlobal(QPoint(0, m_filterButton->height())));
    if (!chosen)
        return;
    // Choosing "Select all" always clears the filter, even when it was already checked.
    if (chosen == all) {
        setFilter({});
        return;
    }
    // A chosen action has already toggled its check when exec returns, so the checked actions are
    // the new selection; unchecking the last channel leaves the selection empty and the filter
    // unchanged.
    std::set<std::string> selected;
    for (auto* action : actions)
        if (action->isChecked())
            selected.insert(action->text().toStdString());
    if (!selected.empty())
        setFilter(std::move(selected));
}

// The CSV carries the recording's metadata with the rows; without a recording it is empty.
QString SequenceOfEventsView::csvText() const {
    return m_recording ? qs(vv::eventsCsv(m_recording->metadata, m_list)) : QString();
}

void SequenceOfEventsView::copyToClipboard() {
    auto* clipboard = QApplication::clipboard();
    if (!clipboard) {
        emit diagnostic(QStringLiteral("Clipboard write failed"));
        return;
    }
    clipboard->setText(csvText());
    m_copy->setText(QStringLiteral("Copied"));
    // The label reads "Copied" for two seconds; the timer is bound to the button, so it is dropped
    // if the button goes first.
    QTimer::singleShot(2000, m_copy, [copy = m_copy] { copy->setText(QStringLiteral("Copy")); });
}

void SequenceOfEventsView::exportCsv() {
    if (!m_save || !m_recording)
        return;
    // File name: the station's file base plus "_SOE.csv".
    m_save(qs(vv::soeFileBase(m_recording->metadata.stationName) + "_SOE.csv"), csvText().toUtf8(),
           QStringLiteral("CSV file"));
}

void SequenceOfEventsView::exportPng() {
    if (!m_save || !m_recording)
        return;
    // The view as shown, without its buttons, at twice the screen resolution on white.
    const QList<QWidget*> buttons{m_copy, m_csv, m_png, m_pdf, m_idleToggle, m_filterButton};
    // Each button's visibility is saved so the ones hidden for the capture come back as they were.
    std::vector<bool> visible;
    for (auto* b : buttons) {
        visible.push_back(b->isVisible());
        b->setVisible(false);
    }
    // Twice the widget's size with a pixel ratio of 2, so the render in logical coordinates fills
    // the whole image at double resolution.
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Only DrawChildren is passed, so the widget background is not painted over the white
        // fill.
        render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Buttons come back before the encode, so they are restored on the failure path too.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setVisible(visible[static_cast<std::size_t>(i)]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        emit diagnostic(QStringLiteral("SOE PNG export failed: the view could not be captured"));
        return;
    }
    m_save(qs(vv::soeFileBase(m_recording->metadata.stationName) + "_SOE.png"), bytes,
           QStringLiteral("PNG image"));
}

namespace {

// The list as a paginated A4 document. Safe off the UI thread: it touches no
// widget.
QByteArray eventsPdf(const vv::EventList& list, const std::string& stationName,
                     const QString& title) {
    // The heading uses "Recording" when the station name is empty; false is passed where the view
    // passes !m_idleShown, so the PDF footer does not follow the idle toggle.
    QString html =
        QStringLiteral("<h2>Sequence of Events — %1</h2><p>%2<br>%3 · %4</p>")
            .arg(qs(stationName.empty() ? std::string("Recording") : stationName).toHtmlEscaped(),
                 qs(vv::triggerFooterText(list)).toHtmlEscaped(), qs(vv::eventCountText(list)),
                 qs(vv::channelFooterText(list, false)));
    html += QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    for (const auto& column : COLUMNS)
        html += QStringLiteral("<th>") + column.toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (const auto& row : list.rows) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < COLUMNS.size(); ++c) {
            // Same colours as the table's Transition column: green for a move to 1, red otherwise.
            const QString colour = c == 5
                                       ? (row.to == 1 ? QStringLiteral(" style=\"color:#16a34a\"")
                                                      : QStringLiteral(" style=\"color:#dc2626\""))
                                       : QString();
            html += QStringLiteral("<td%1>%2</td>").arg(colour, cellText(row, c).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own scope so it is destroyed, finishing the PDF into bytes,
        // before they are returned.
        QPdfWriter pdf(&buffer);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Velmor"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        QTextDocument document;
        document.setHtml(html);
        document.print(&pdf);
    }
    return bytes;
}

// Today's ISO date goes into the title, which exportPdf uses both inside the document and as the
// file name.
QString pdfTitle(const std::string& stationName) {
    return qs(
        vv::soePrintTitle(stationName, QDate::currentDate().toString(Qt::ISODate).toStdString()));
}

}  // namespace

// The same document built on the calling thread, from the current list.
QByteArray SequenceOfEventsView::pdfBytes() const {
    if (!m_recording)
        return {};
    return eventsPdf(m_list, m_recording->metadata.stationName,
                     pdfTitle(m_recording->metadata.stationName));
}

void SequenceOfEventsView::exportPdf() {
    if (!m_save || !m_recording || m_printing)
        return;
    // Laying out thousands of rows takes seconds: it runs on the pool.
    m_printing = true;
    m_pdf->setEnabled(false);
    const auto station = m_recording->metadata.stationName;
    const QString title = pdfTitle(station);
    // The list, station and title are copied into the task, so later rebuilds or a new recording
    // cannot change what the worker lays out.
    runInBackground(
        this, [list = m_list, station, title] { return eventsPdf(list, station, title); },
        [this, title](QByteArray bytes) {
            // Both outcomes clear m_printing before refreshTexts, which lets the PDF button be
            // enabled again.
            m_printing = false;
            refreshTexts();
            // Empty bytes count as a failed write and nothing is offered to save.
            if (bytes.isEmpty()) {
                emit diagnostic(
                    QStringLiteral("SOE PDF export failed: the document could not be written"));
                return;
            }
            // Unlike CSV and PNG, the PDF is named after the print title rather than the station's
            // file base.
            m_save(title + QStringLiteral(".pdf"), bytes, QStringLiteral("PDF document"));
        },
        [this](const QString& message) {
            m_printing = false;
            refreshTexts();
            emit diagnostic(QStringLiteral("SOE PDF export failed: ") + message);
        });
}

}  // namespace velmor::ui
