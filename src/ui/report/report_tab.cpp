/*
 * Edits a user report in a three-pane tab: a block library and searchable outline on the left, a
 * column of block cards in the middle, and an inspector for the selected block on the right. Every
 * change to the report goes through commit, which keeps a bounded undo history of whole-report
 * snapshots, merges quick edits that share a coalesce key, sends the report as JSON to the shared
 * view state through editRequested, and re-renders. update brings in the recording and view state;
 * a report arriving from outside becomes one more undo step, and a new recording clears the
 * history. Printing copies everything into a ReportPrintInput and runs printReportPdf through
 * runInBackground, sending progress to the bar through queued calls.
 */
#include "ui/report/report_tab.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/comtrade/text.h"
#include "ui/charts/background_work.h"

namespace velmor::ui::report {

namespace rp = velmor::report;
namespace vv = velmor::viewer;
using nlohmann::json;

namespace {

// MIME format that LibraryTree puts on a drag and ReportDocumentArea looks for; the payload is the
// library item id in UTF-8.
constexpr const char* LIBRARY_MIME = "application/x-velmor-report-item";
// commit drops the oldest undo snapshot once the history holds more than this many, so memory
// stays bounded for long sessions.
constexpr int UNDO_LIMIT = 200;
// How long the removal bar stays up; when it expires the timer clears m_removed, and only the
// ordinary undo can bring the blocks back.
constexpr int UNDO_TOAST_MS = 8000;
// Edits with the same non-empty key merge into one undo step while each comes less than 1.5 s
// after the previous commit. The clock restarts on every commit, so edits at 0, 1.0 and 2.2 s make
// a single step, because each gap is under 1.5 s.
constexpr int COALESCE_MS = 1500;
// Fixed pixel width of the library and outline pane.
constexpr int LEFT_WIDTH = 250;

// Shorthand for the many std::string to QString conversions below; the bytes are read as UTF-8.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Wall-clock milliseconds, passed as the time argument of every report command.
std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A missing key and a value that is not a string both give an empty string, so callers can test
// one condition for both.
std::string fieldText(const json& fields, const char* key) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Elements that are not strings are skipped; a missing key or a non-array value gives an empty
// vector.
std::vector<std::string> fieldStrings(const json& fields, const char* key) {
    std::vector<std::string> out;
    const auto it = fields.find(key);
    if (it != fields.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}

// ---- document area
// -------------------------------------------------------------------------------

}  // namespace

// The column of block cards; takes library items and image files dropped
// on it and says where they fall (before or after the card under the
// pointer, by which half it is in; else the end).
class ReportDocumentArea : public QWidget {
    Q_OBJECT
public:
    // The column layout that renderDocument fills; the top and side margins frame the cards.
    explicit ReportDocumentArea(QWidget* parent) : QWidget(parent) {
        setAcceptDrops(true);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(24, 16, 24, 24);
        m_layout->setSpacing(10);
    }
    // Layout that holds the cards, the empty-report label and the closing stretch.
    QVBoxLayout* column() const { return m_layout; }
    // Filled by renderDocument in block order, so a card's position here is also its block's
    // position in the report, which is what dropIndex returns.
    std::vector<QWidget*> cards;

    // Scans the cards from the top, and the first card whose bottom lies below the pointer
    // decides: its upper half gives i (before it), its lower half gives i + 1. With cards spanning
    // y 16–115 and 126–225, a drop at y 120 lands in the gap, so the second card decides and gives
    // 1; a drop at y 180 is past that card's centre of 175 and gives 2. A drop below every card,
    // or onto an empty document, gives cards.size().
    std::size_t dropIndex(const QPoint& pos) const {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QRect r = cards[i]->geometry();
            if (pos.y() < r.bottom())
                return pos.y() < r.center().y() ? i : i + 1;
        }
        return cards.size();
    }

signals:
    void libraryDropped(const QString& item, std::size_t index);
    void filesDropped(const QStringList& paths, std::size_t index);

protected:
    // Only library items and URL drops are accepted here; any other payload is refused, so no move
    // or drop events follow for it.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasFormat(LIBRARY_MIME) || event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    // Reached only after dragEnterEvent accepted, so every position inside the column is allowed.
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    // The index is taken from the drop position in the document's coordinates, the same
    // coordinates as the card geometries.
    void dropEvent(QDropEvent* event) override {
        const std::size_t index = dropIndex(event->position().toPoint());
        const QMimeData* mime = event->mimeData();
        // A library payload wins when a drag carries both formats.
        if (mime->hasFormat(LIBRARY_MIME)) {
            emit libraryDropped(QString::fromUtf8(mime->data(LIBRARY_MIME)), index);
        } else {
            // Only local files are kept, so remote URLs are left out; filesDropped is still
            // emitted with an empty list, and insertImageFiles reports that case to the user.
            QStringList paths;
            for (const QUrl& url : mime->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            emit filesDropped(paths, index);
        }
        event->acceptProposedAction();
    }

private:
    QVBoxLayout* m_layout;
};

namespace {

// The library: groups and their items; an item is inserted by a click or
// dragged onto the document.
class LibraryTree : public QTreeWidget {
public:
    // Drags start from this tree but nothing can be dropped onto it; group rows lie flat at a
    // small indent.
    explicit LibraryTree(QWidget* parent) : QTreeWidget(parent) {
        setHeaderHidden(true);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
        setRootIsDecorated(false);
        setIndentation(8);
        setAccessibleName(QStringLiteral("Block library"));
    }

protected:
    // Only the first dragged item counts. Group rows carry no id in UserRole, so dragging one
    // returns no MIME data and no drag begins.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        if (items.isEmpty() || items.front()->data(0, Qt::UserRole).toString().isEmpty())
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(LIBRARY_MIME, items.front()->data(0, Qt::UserRole).toString().toUtf8());
        return mime;
    }
};

// The inspector's drag handle: dragging it left widens the inspector.
class WidthHandle : public QWidget {
public:
    // The handle holds no width of its own: it reads the current width, asks for a new one while
    // dragging, and reports the end of the drag through the three callbacks.
    WidthHandle(QWidget* parent, std::function<int()> width, std::function<void(int)> resize,
                std::function<void()> done)
        : QWidget(parent),
          m_width(std::move(width)),
          m_resize(std::move(resize)),
          m_done(std::move(done)) {
        setFixedWidth(5);
        setCursor(Qt::SizeHorCursor);
        setToolTip(QStringLiteral("Drag to resize the inspector"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background:#e2e8f0;"));
    }

protected:
    // Records the global pointer x and the inspector's width at the start of the drag; each move
    // is measured from these.
    void mousePressEvent(QMouseEvent* e) override {
        m_startX = e->globalPosition().x();
        m_startWidth = m_width();
    }
    // Moving left widens the inspector by the same number of pixels. Starting at width 320 with a
    // press at x 1000, a move to x 940 asks for 380; setInspectorWidth then clamps the request to
    // 280–720.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton)
            m_resize(m_startWidth + static_cast<int>(m_startX - e->globalPosition().x()));
    }
    // Called once per drag, and the owner saves the layout here instead of on every move.
    void mouseReleaseEvent(QMouseEvent*) override { m_done(); }

private:
    // Gives the width at the moment the press begins.
    std::function<int()> m_width;
    // Receives the requested width on every move while the left button is held.
    std::function<void(int)> m_resize;
    // Called on release.
    std::function<void()> m_done;
    // Global x of the press.
    double m_startX = 0;
    // Inspector width at the press.
    int m_startWidth = 0;
};

// A card of the document; a press selects its block.
class BlockCard : public QFrame {
public:
    BlockCard(QWidget* parent, std::function<void()> select)
        : QFrame(parent), m_select(std::move(select)) {
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    // Selects before the frame's own handling. Presses on the card's buttons are taken by the
    // buttons and don't reach here, while presses on its labels pass through and select the card.
    void mousePressEvent(QMouseEvent* e) override {
        m_select();
        QFrame::mousePressEvent(e);
    }

private:
    std::function<void()> m_select;
};

// The tooltip doubles as the accessible name, so arrow-only buttons still have a readable name.
QPushButton* smallButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFlat(true);
    b->setFixedHeight(24);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ---- the tab
// -------------------------------------------------------------------------------------------

ReportTab::ReportTab(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent), m_coalesceClock(std::make_unique<QElapsedTimer>()) {
    setObjectName(QStringLiteral("reportTab"));
    // Both stored-value services are optional; without readValue the default layout is kept and
    // nothing is read or written.
    if (this->services().readValue) {
        // The saved pane layout (open panes and inspector width) replaces the defaults.
        if (const auto stored = this->services().readValue(EDITOR_UI_KEY))
            m_layout = rp::editorLayoutFromJson(*stored);
        // The older key is emptied: its panes are what the layout key holds now.
        if (const auto legacy = this->services().readValue(LEGACY_PANEL_KEY);
            legacy && !legacy->empty() && this->services().writeValue)
            this->services().writeValue(LEGACY_PANEL_KEY, std::string());
    }
    // Seeds the print input; printInput still overwrites the report with the current one at each
    // print.
    m_print.report = m_state.report;
    // Widgets must exist before render, which fills and shows them.
    build();
    render();
}

ReportTab::~ReportTab() = default;

// Builds every widget once; the report's contents are filled in later by render and its helpers.
void ReportTab::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top bar.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("reportBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 6, 12, 6);
    // Its checked state mirrors m_layout.leftOpen; renderLayout sets it with signals blocked, so
    // only user clicks reach setLeftOpen.
    m_leftToggle = new QToolButton(bar);
    m_leftToggle->setText(QStringLiteral("Blocks"));
    m_leftToggle->setToolTip(QStringLiteral("Show or hide the block library"));
    m_leftToggle->setCheckable(true);
    connect(m_leftToggle, &QToolButton::toggled, this, &ReportTab::setLeftOpen);
    barLayout->addWidget(m_leftToggle);
    auto* title = new QLabel(QStringLiteral("User Report"), bar);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    title->setFont(titleFont);
    barLayout->addWidget(title);
    barLayout->addSpacing(12);
    // One menu entry per template; each entry captures the template id by value and applies it as
    // a single commit.
    m_templates = new QToolButton(bar);
    m_templates->setText(QStringLiteral("Templates"));
    m_templates->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_templates);
    for (const auto& t : rp::reportTemplates()) {
        QAction* action = menu->addAction(qs(t.name));
        action->setToolTip(qs(t.description));
        action->setStatusTip(qs(t.description));
        const QString id = qs(t.id);
        connect(action, &QAction::triggered, this, [this, id] { applyTemplate(id); });
    }
    menu->setToolTipsVisible(true);
    m_templates->setMenu(menu);
    barLayout->addWidget(m_templates);
    // The capture menu exists only when the host offers a captureView service; each entry passes
    // its fixed view id to that service.
    if (services().captureView) {
        auto* capture = new QToolButton(bar);
        capture->setText(QStringLiteral("Capture"));
        capture->setToolTip(QStringLiteral("Capture a view of the recording into the report"));
        capture->setPopupMode(QToolButton::InstantPopup);
        auto* captureMenu = new QMenu(capture);
        // Pairs of menu label and the view id handed to captureView.
        const std::pair<QString, QString> views[] = {
            {QStringLiteral("Waveforms"), QStringLiteral("waveforms")},
            {QStringLiteral("Phasor diagram"), QStringLiteral("phasors")},
            {QStringLiteral("Harmonics"), QStringLiteral("harmonics")},
            {QStringLiteral("Power"), QStringLiteral("power-quality")},
            {QStringLiteral("Impedance"), QStringLiteral("impedance")},
            {QStringLiteral("Directional"), QStringLiteral("directional")},
            {QStringLiteral("Distance"), QStringLiteral("distance")},
            {QStringLiteral("Differential"), QStringLiteral("differential")},
            {QStringLiteral("Overcurrent"), QStringLiteral("overcurrent")}};
        for (const auto& [label, what] : views) {
            const QString id = what;
            connect(captureMenu->addAction(label), &QAction::triggered, this,
                    [this, id] { services().captureView(id); });
        }
        capture->setMenu(captureMenu);
        barLayout->addWidget(capture);
    }
    // Enabled state is kept by refreshButtons from the history stacks.
    m_undoButton = new QPushButton(QStringLiteral("Undo"), bar);
    m_undoButton->setToolTip(QStringLiteral("Undo (Ctrl+Z)"));
    connect(m_undoButton, &QPushButton::clicked, this, &ReportTab::undo);
    m_redoButton = new QPushButton(QStringLiteral("Redo"), bar);
    m_redoButton->setToolTip(QStringLiteral("Redo (Ctrl+Y)"));
    connect(m_redoButton, &QPushButton::clicked, this, &ReportTab::redo);
    // Clearing is one commit, and its blocks can be restored from the removal bar.
    m_clearButton = new QPushButton(QStringLiteral("Clear"), bar);
    m_clearButton->setToolTip(QStringLiteral("Remove every block"));
    connect(m_clearButton, &QPushButton::clicked, this, &ReportTab::clearReport);
    for (auto* b : {m_undoButton, m_redoButton, m_clearButton})
        barLayout->addWidget(b);
    barLayout->addStretch();
    // Hidden except while printing; print sets its range to the report's block count and the
    // worker's progress callback moves it.
    m_progress = new QProgressBar(bar);
    m_progress->setFixedWidth(160);
    m_progress->setFormat(QStringLiteral("Printing %p%"));
    m_progress->setAccessibleName(QStringLiteral("Printing progress"));
    m_progress->hide();
    barLayout->addWidget(m_progress);
    m_printButton = new QPushButton(QStringLiteral("Print to PDF"), bar);
    m_printButton->setToolTip(QStringLiteral("Print the report to a PDF file"));
    connect(m_printButton, &QPushButton::clicked, this, &ReportTab::print);
    barLayout->addWidget(m_printButton);
    m_rightToggle = new QToolButton(bar);
    m_rightToggle->setText(QStringLiteral("Inspector"));
    m_rightToggle->setToolTip(QStringLiteral("Show or hide the inspector"));
    m_rightToggle->setCheckable(true);
    connect(m_rightToggle, &QToolButton::toggled, this, &ReportTab::setRightOpen);
    barLayout->addWidget(m_rightToggle);
    root->addWidget(bar);

    // Undo bar of the last removal.
    m_undoBar = new QFrame(this);
    m_undoBar->setObjectName(QStringLiteral("reportUndoBar"));
    m_undoBar->setAttribute(Qt::WA_StyledBackground);
    m_undoBar->setStyleSheet(
        QStringLiteral("QFrame#reportUndoBar { background:#1e293b; } QFrame#reportUndoBar QLabel { "
                       "color:white; }"));
    auto* undoLayout = new QHBoxLayout(m_undoBar);
    undoLayout->setContentsMargins(12, 4, 12, 4);
    m_undoText = new QLabel(m_undoBar);
    m_undoText->setObjectName(QStringLiteral("reportUndoText"));
    undoLayout->addWidget(m_undoText);
    undoLayout->addStretch();
    auto* undoRemoval = new QPushButton(QStringLiteral("Undo"), m_undoBar);
    undoRemoval->setObjectName(QStringLiteral("reportUndoRemoval"));
    connect(undoRemoval, &QPushButton::clicked, this, &ReportTab::undoRemoval);
    undoLayout->addWidget(undoRemoval);
    m_undoBar->hide();
    // Single-shot: each removal restarts it, and on expiry the bar hides and the pending removal
    // is forgotten, so undoRemoval becomes a no-op.
    m_undoTimer = new QTimer(this);
    m_undoTimer->setSingleShot(true);
    connect(m_undoTimer, &QTimer::timeout, this, [this] {
        m_undoBar->hide();
        m_removed.reset();
    });
    root->addWidget(m_undoBar);

    // The body takes all the height left after the top bar and the removal bar.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addLayout(body, 1);

    // Left: library and outline.
    m_left = new QWidget(this);
    m_left->setFixedWidth(LEFT_WIDTH);
    auto* leftLayout = new QVBoxLayout(m_left);
    leftLayout->setContentsMargins(8, 8, 8, 8);
    auto* libraryLabel = new QLabel(QStringLiteral("Block library"), m_left);
    libraryLabel->setStyleSheet(QStringLiteral("font-weight:600;"));
    leftLayout->addWidget(libraryLabel);
    m_library = new LibraryTree(m_left);
    // Group rows are only enabled, neither selectable nor draggable, and have no UserRole id; item
    // rows carry the library id used by clicks and drags.
    for (const auto& group : rp::blockGroups()) {
        auto* groupItem = new QTreeWidgetItem(m_library, {qs(group.name)});
        QFont f = groupItem->font(0);
        f.setBold(true);
        groupItem->setFont(0, f);
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (const auto& item : group.items) {
            const auto meta = rp::getLibraryItemMeta(item);
            auto* child = new QTreeWidgetItem(groupItem, {qs(meta.label)});
            child->setToolTip(0, qs(meta.description));
            child->setData(0, Qt::UserRole, qs(item));
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    m_library->expandAll();
    // A click inserts at the position chosen from the current selection; clicks on group rows are
    // ignored because their id is empty.
    connect(m_library, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QString id = item->data(0, Qt::UserRole).toString();
        if (!id.isEmpty())
            addLibraryItem(id);
    });
    // The library gets three parts of the pane's height to the outline's two.
    leftLayout->addWidget(m_library, 3);
    auto* outlineLabel = new QLabel(QStringLiteral("Outline"), m_left);
    outlineLabel->setStyleSheet(QStringLiteral("font-weight:600;"));
    leftLayout->addWidget(outlineLabel);
    m_search = new QLineEdit(m_left);
    m_search->setPlaceholderText(QStringLiteral("Search blocks"));
    m_search->setAccessibleName(QStringLiteral("Search blocks"));
    m_search->setClearButtonEnabled(true);
    // Typing filters only the outline; the document keeps showing every block.
    connect(m_search, &QLineEdit::textChanged, this, [this] { renderOutline(); });
    leftLayout->addWidget(m_search);
    m_outline = new QListWidget(m_left);
    m_outline->setAccessibleName(QStringLiteral("Outline"));
    // Selecting from the outline goes through selectBlock, so the selection is never an undo step.
    connect(m_outline, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        selectBlock(item->data(Qt::UserRole).toString().toStdString());
    });
    leftLayout->addWidget(m_outline, 2);
    body->addWidget(m_left);

    // Middle: the document.
    m_documentScroll = new QScrollArea(this);
    m_documentScroll->setWidgetResizable(true);
    m_documentScroll->setFrameShape(QFrame::NoFrame);
    m_documentScroll->setStyleSheet(QStringLiteral("QScrollArea { background:#f1f5f9; }"));
    // Cards are laid out in this widget, and its drop signals feed the same insert paths as
    // clicks.
    m_document = new ReportDocumentArea(m_documentScroll);
    m_document->setObjectName(QStringLiteral("reportDocument"));
    m_document->setAccessibleName(QStringLiteral("Report document"));
    m_documentScroll->setWidget(m_document);
    connect(m_document, &ReportDocumentArea::libraryDropped, this,
            [this](const QString& item, std::size_t index) { addLibraryItemAt(item, index); });
    connect(m_document, &ReportDocumentArea::filesDropped, this, &ReportTab::insertImageFiles);
    body->addWidget(m_documentScroll, 1);

    // Right: inspector.
    m_handle = new WidthHandle(
        this, [this] { return m_layout.rightWidth; }, [this](int w) { setInspectorWidth(w); },
        [this] { saveLayout(); });
    body->addWidget(m_handle);
    m_inspectorScroll = new QScrollArea(this);
    m_inspectorScroll->setWidgetResizable(true);
    m_inspectorScroll->setFrameShape(QFrame::NoFrame);
    m_inspectorScroll->setAccessibleName(QStringLiteral("Inspector"));
    body->addWidget(m_inspectorScroll);

    // WidgetWithChildrenShortcut limits the keys to when focus is inside this tab.
    auto* undoKey = new QShortcut(QKeySequence::Undo, this, this, &ReportTab::undo);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    // Both Ctrl+Y and Ctrl+Shift+Z redo.
    for (const QKeySequence& key :
         {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}) {
        auto* redoKey = new QShortcut(key, this, this, &ReportTab::redo);
        redoKey->setContext(Qt::WidgetWithChildrenShortcut);
    }
}

// ---- inputs -------------------------------------------------------------------------------------

void ReportTab::update(const TabContext& context, vv::ViewChanges changes) {
    // A new recording is seen either from the change flags or from a different recording pointer.
    const bool newRecording = (changes & vv::RECORDING_CHANGE) || context.recording != m_recording;
    m_recording = context.recording;
    // Without a view state only the recording pointer is updated; the print input and the report
    // stay as they were.
    if (context.state) {
        const auto& s = *context.state;
        m_print.recording = context.recording;
        // With no factors the print input gets default-constructed factors.
        m_print.factors = context.factors ? *context.factors : comtrade::ChannelScaleFactors{};
        m_print.renames = s.channelRenames;
        m_print.colorScheme = s.colorScheme;
        m_print.faultWindow = context.faultWindow;
        m_print.classification = context.classification;
        m_print.annotations = s.annotations;
        m_print.distance = s.distanceProtectionSettings;
        m_print.overcurrent = s.overcurrentSettings;
        // The visible channel sets are copied into vectors of positions for the print input.
        m_print.visibleAnalog.assign(s.visibleAnalog.begin(), s.visibleAnalog.end());
        m_print.visibleDigital.assign(s.visibleDigital.begin(), s.visibleDigital.end());
        m_cursorTime = s.cursorTime;
        // The count of classified fault segments, passed to block summaries in the cards and the
        // outline.
        m_faultSegments =
            context.classification ? static_cast<int>(context.classification->segments.size()) : 0;
        // The stored document, unless it is the one this editor just sent.
        rp::UserReport stored;
        // A report that fails to parse leaves stored as an empty report; blocks dropped while
        // loading are only logged.
        if (s.userReport) {
            if (auto loaded = rp::reportFromJson(*s.userReport)) {
                if (loaded->droppedBlocks > 0)
                    qWarning().noquote() << qs(rp::droppedBlocksLogLine(loaded->droppedBlocks));
                stored = std::move(loaded->report);
            }
        }
        // A new recording starts a fresh editor: the history, any pending removal and the
        // selection are all cleared.
        if (newRecording) {
            m_undo.clear();
            m_redo.clear();
            m_removed.reset();
            m_undoBar->hide();
            m_state = rp::EditorState{stored, std::nullopt};
            m_inspectedId.reset();
        } else if (!(stored == m_state.report)) {
            // Changed elsewhere (a capture from another tab): one more step
            // of this editor's history.
            m_undo.push_back(m_state.report);
            m_redo.clear();
            m_state.report = stored;
            m_inspectedId.reset();
        }
    }
    // Renders on every update, since counts, names and the cursor time feed the cards and the
    // inspector.
    render();
}

// Values that new default blocks and templates are filled from; without a recording only the date
// is set.
rp::ReportContext ReportTab::blockContext() const {
    rp::ReportContext context;
    if (m_recording) {
        context.durationMs = m_recording->metadata.durationMs;
        context.stationName = m_recording->metadata.stationName;
    }
    context.today = todayText();
    return context;
}

// ---- commands
// -------------------------------------------------------------------------------------

void ReportTab::commit(rp::EditorState next, const QString& coalesceKey) {
    // A change that leaves the report equal, such as a new selection, is stored and shown but
    // makes no undo step and is not sent to the view state.
    if (next.report == m_state.report) {
        m_state = std::move(next);
        render();
        return;
    }
    // Merges only with the same non-empty key and only within COALESCE_MS of the previous commit;
    // the clock is valid once any commit has run.
    const bool coalesce = !coalesceKey.isEmpty() && coalesceKey == m_lastCoalesce &&
                          m_coalesceClock->isValid() && m_coalesceClock->elapsed() < COALESCE_MS;
    // When merging, the snapshot from before the first edit in the run stays the undo target, so
    // one undo reverts the whole run.
    if (!coalesce) {
        m_undo.push_back(m_state.report);
        if (m_undo.size() > UNDO_LIMIT)
            m_undo.erase(m_undo.begin());
    }
    // The key and clock are updated even for a non-merged commit, so the next edit with the same
    // key can join it.
    m_lastCoalesce = coalesceKey;
    m_coalesceClock->start();
    // Any real change makes the redo stack meaningless.
    m_redo.clear();
    m_state = std::move(next);
    // The JSON is captured by value in the edit function; the view state later flows back through
    // update, where it compares equal.
    const json stored = rp::reportToJson(m_state.report);
    emit editRequested([stored](vv::ViewState& s) { return vv::setUserReport(s, stored); });
    render();
}

// Inserts where a new block goes relative to the current selection, as libraryInsertIndex decides.
void ReportTab::addLibraryItem(const QString& item) {
    addLibraryItemAt(item, rp::libraryInsertIndex(m_state.report.blocks, m_state.selectedId));
}

// An id the library can't resolve, or a type with no default block, leaves the report unchanged.
void ReportTab::addLibraryItemAt(const QString& item, std::size_t index) {
    const auto resolved = rp::resolveLibraryItem(item.toStdString());
    if (!resolved)
        return;
    auto block = rp::createDefaultBlock(resolved->type, blockContext(), resolved->source);
    if (!block)
        return;
    commit(rp::addBlockAt(m_state, std::move(*block), index, nowMs()));
}

// All blocks are inserted in a single commit, so one undo removes them all.
void ReportTab::insertBlocks(std::vector<rp::ReportBlock> blocks) {
    const auto index = rp::libraryInsertIndex(m_state.report.blocks, m_state.selectedId);
    commit(rp::insertBlocksAt(m_state, std::move(blocks), index, nowMs()));
}

// A template is applied as one commit, so one undo reverts it.
void ReportTab::applyTemplate(const QString& templateId) {
    commit(rp::applyTemplate(m_state, templateId.toStdString(), blockContext(), nowMs()));
}

// Commits first, then shows the removal bar only when the command reports removed blocks.
void ReportTab::removeBlock(const QString& id) {
    auto [next, removed] = rp::removeBlock(m_state, id.toStdString(), nowMs());
    commit(std::move(next));
    if (removed)
        showRemoved(*removed);
}

// An empty report has nothing to clear, so neither a commit nor a removal bar happens.
void ReportTab::clearReport() {
    if (m_state.report.blocks.empty())
        return;
    auto [next, removed] = rp::clearReport(m_state, nowMs());
    commit(std::move(next));
    if (removed)
        showRemoved(*removed);
}

// A newer removal replaces any pending one, so only the most recent can be restored from the bar;
// the timer restarts for the full duration.
void ReportTab::showRemoved(const rp::RemovedBlocks& removed) {
    m_removed = removed;
    m_undoText->setText(qs(removed.toast));
    m_undoBar->show();
    m_undoTimer->start(UNDO_TOAST_MS);
}

// The removal is copied out and the bar and timer are dismissed before committing, so a second
// click can't restore the same blocks twice.
void ReportTab::undoRemoval() {
    if (!m_removed)
        return;
    const auto removed = *m_removed;
    m_removed.reset();
    m_undoBar->hide();
    m_undoTimer->stop();
    // Restoring is an ordinary commit, so it is itself undoable.
    commit(rp::undoRemoval(m_state, removed, nowMs()));
}

void ReportTab::duplicateBlock(const QString& id) {
    commit(rp::duplicateBlock(m_state, id.toStdString(), nowMs()));
}

void ReportTab::moveBlockBy(const QString& id, int delta) {
    commit(rp::moveBlockBy(m_state, id.toStdString(), delta, nowMs()));
}

// Selection changes skip the history and the view state; render rebuilds the inspector because the
// selected id now differs from the inspected one.
void ReportTab::selectBlock(const std::optional<std::string>& id) {
    m_state = rp::selectBlock(m_state, id);
    render();
}

// Does nothing when no block is selected.
void ReportTab::patchSelected(const json& fields, const QString& coalesceKey) {
    if (!m_state.selectedId)
        return;
    // Marking the selection as already inspected makes render keep the current inspector, so the
    // edited widget keeps its cursor and focus.
    m_inspectedId = m_state.selectedId;  // the inspector keeps its widgets (and focus)
    commit(rp::patchBlock(m_state, *m_state.selectedId, fields, nowMs()), coalesceKey);
}

// The current report goes to the redo stack and the last undo snapshot replaces it; the selection
// is left as it is and may name a block that no longer exists, in which case the inspector shows
// its hint.
void ReportTab::undo() {
    if (m_undo.empty())
        return;
    m_redo.push_back(m_state.report);
    m_state.report = m_undo.back();
    m_undo.pop_back();
    // Clearing the key stops the next edit from merging into a step that no longer sits on top of
    // the history.
    m_lastCoalesce.clear();
    // Forces the inspector to rebuild with the restored values.
    m_inspectedId.reset();
    const json stored = rp::reportToJson(m_state.report);
    emit editRequested([stored](vv::ViewState& s) { return vv::setUserReport(s, stored); });
    render();
}

// Mirror of undo: the current report goes back to the undo stack and the last redo snapshot
// replaces it, and it is sent to the view state the same way.
void ReportTab::redo() {
    if (m_redo.empty())
        return;
    m_undo.push_back(m_state.report);
    m_state.report = m_redo.back();
    m_redo.pop_back();
    m_lastCoalesce.clear();
    m_inspectedId.reset();
    const json stored = rp::reportToJson(m_state.report);
    emit editRequested([stored](vv::ViewState& s) { return vv::setUserReport(s, stored); });
    render();
}

// Each path is checked on its own; refused files are collected into one message and the rest are
// inserted together.
void ReportTab::insertImageFiles(const QStringList& paths, std::size_t index) {
    std::vector<rp::ReportBlock> blocks;
    QStringList refused;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        QImageReader reader(path);
        // The reader judges from the file, so a file whose content isn't a readable image is
        // refused whatever its extension.
        if (!info.isFile() || !reader.canRead()) {
            refused << QStringLiteral("%1 is not an image.").arg(name);
            continue;
        }
        // Files over MAX_IMAGE_BYTES are refused before any reading.
        if (info.size() > MAX_IMAGE_BYTES) {
            refused << QStringLiteral("%1 is larger than 10 MB.").arg(name);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            refused << QStringLiteral("%1 could not be read: %2").arg(name, file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        // The reader's format name becomes the MIME subtype, with "jpg" mapped to "jpeg"; a PNG
        // gives "data:image/png;base64,…".
        const QString format = QString::fromLatin1(reader.format()).toLower();
        const QString mime = format == QLatin1String("jpg") ? QStringLiteral("jpeg") : format;
        auto block = rp::createDefaultBlock("image", blockContext());
        block->fields["imageDataUrl"] =
            "data:image/" + mime.toStdString() + ";base64," +
            comtrade::encodeBase64(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // The caption is the file name without its last extension: "scan.front.png" gives
        // "scan.front".
        block->fields["caption"] = info.completeBaseName().toStdString();
        blocks.push_back(std::move(*block));
    }
    // An empty path list, for instance a drop with only remote URLs, still gets a message.
    if (paths.isEmpty() && services().errorToast)
        services().errorToast(QStringLiteral("Nothing to insert"),
                              QStringLiteral("Drop image files (PNG, JPEG, GIF, BMP) onto the "
                                             "report to add them."));
    // The title is singular or plural by the number of refusals, and the details are joined one
    // per line.
    if (!refused.isEmpty() && services().errorToast)
        services().errorToast(refused.size() == 1 ? QStringLiteral("Image not added")
                                                  : QStringLiteral("Images not added"),
                              refused.join(QLatin1Char('\n')));
    // The index is clamped to the block count, so an index past the end appends, and all accepted
    // images make one undo step.
    if (!blocks.empty())
        commit(rp::insertBlocksAt(m_state, std::move(blocks),
                                  std::min(index, m_state.report.blocks.size()), nowMs()));
}

// ---- layout -------------------------------------------------------------------------------------

void ReportTab::setInspectorWidth(int width) {
    // Keeps the inspector between 280 and 720 px, so a request of 900 becomes 720; nothing is
    // saved until the drag ends.
    m_layout.rightWidth = std::clamp(width, 280, 720);
    renderLayout();
}

void ReportTab::setLeftOpen(bool open) {
    // An unchanged value returns early, so nothing is re-rendered or re-saved.
    if (m_layout.leftOpen == open)
        return;
    m_layout.leftOpen = open;
    renderLayout();
    saveLayout();
}

// Same early return as setLeftOpen, for the inspector pane.
void ReportTab::setRightOpen(bool open) {
    if (m_layout.rightOpen == open)
        return;
    m_layout.rightOpen = open;
    renderLayout();
    saveLayout();
}

// The layout is stored only when the host offers writeValue.
void ReportTab::saveLayout() {
    if (services().writeValue)
        services().writeValue(EDITOR_UI_KEY, rp::editorLayoutToJson(m_layout));
}

// Applies the stored pane settings to the widgets; narrow hides panes without touching m_layout,
// so they come back when the window widens.
void ReportTab::renderLayout() {
    // Below 768 px both side panes close (without changing what is stored).
    const bool narrow = window() && window()->isVisible() && window()->width() < 768;
    m_left->setVisible(m_layout.leftOpen && !narrow);
    m_inspectorScroll->setVisible(m_layout.rightOpen && !narrow);
    m_handle->setVisible(m_layout.rightOpen && !narrow);
    // The width is applied even while hidden, so reopening restores it.
    m_inspectorScroll->setFixedWidth(m_layout.rightWidth);
    // Blocking the toggles' signals keeps setChecked from calling setLeftOpen or setRightOpen
    // back.
    const QSignalBlocker a(m_leftToggle), b(m_rightToggle);
    m_leftToggle->setChecked(m_layout.leftOpen);
    m_rightToggle->setChecked(m_layout.rightOpen);
}

// ---- rendering
// ------------------------------------------------------------------------------------

void ReportTab::render() {
    // Order: layout, cards, outline, then the inspector only if needed, and the buttons last so
    // they reflect the final state.
    renderLayout();
    renderDocument();
    renderOutline();
    // The inspector is rebuilt only when the selection changed since it was last built or none
    // exists yet; edits made through patchSelected keep it.
    if (m_inspectedId != m_state.selectedId || !m_inspector)
        renderInspector();
    refreshButtons();
}

void ReportTab::refreshButtons() {
    m_undoButton->setEnabled(!m_undo.empty());
    m_redoButton->setEnabled(!m_redo.empty());
    m_clearButton->setEnabled(!m_state.report.blocks.empty());
    // Printing is blocked while a print runs and for an empty report.
    m_printButton->setEnabled(!m_printing && !m_state.report.blocks.empty());
}

// The cache is keyed by the hash of the data URL, so repeated renders don't decode the same image
// again.
QPixmap ReportTab::previewOf(const std::string& dataUrl) {
    const size_t key = std::hash<std::string>{}(dataUrl);
    if (const auto it = m_previews.constFind(key); it != m_previews.constEnd())
        return *it;
    QPixmap pixmap = QPixmap::fromImage(imageFromDataUrl(dataUrl));
    // Images wider than 900 px are scaled down once before caching; the card later scales to at
    // most 520.
    if (!pixmap.isNull() && pixmap.width() > 900)
        pixmap = pixmap.scaledToWidth(900, Qt::SmoothTransformation);
    // Past 64 entries the whole cache is emptied instead of evicting single entries; failed
    // decodes are cached as null pixmaps too.
    if (m_previews.size() > 64)
        m_previews.clear();
    m_previews.insert(key, pixmap);
    return pixmap;
}

// Rebuilds every card from scratch on each render; cards hold only the block id, so nothing stale
// survives a change.
void ReportTab::renderDocument() {
    QVBoxLayout* column = m_document->column();
    // Old cards leave the tree at once (a button of one may still be
    // delivering its click, so they are deleted later).
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Must match the column's contents, since dropIndex maps card positions to block indices.
    m_document->cards.clear();
    const auto& blocks = m_state.report.blocks;
    // An empty report shows only a hint, and dropIndex then returns 0 for any drop.
    if (blocks.empty()) {
        auto* empty = new QLabel(
            QStringLiteral("The report is empty. Add blocks from the library on the left, drag "
                           "them here, or start from a template."),
            m_document);
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color:#64748b; padding:40px;"));
        column->addWidget(empty);
        column->addStretch();
        return;
    }
    // Figure and table numbers are counted across the whole report; a zero means the block has
    // none.
    const auto numbers = rp::computeFigureNumbers(blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        const QString id = qs(block.id);
        const bool selected = m_state.selectedId == block.id;
        auto* card = new BlockCard(m_document, [this, id] { selectBlock(id.toStdString()); });
        card->setObjectName(QStringLiteral("reportBlock"));
        // The selected card gets a thicker blue border.
        card->setStyleSheet(
            QStringLiteral("QFrame#reportBlock { background:white; border:%1; border-radius:6px; }")
                .arg(selected ? QStringLiteral("2px solid #2563eb")
                              : QStringLiteral("1px solid #cbd5e1")));
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 8, 12, 10);
        auto* header = new QHBoxLayout;
        const auto meta = rp::getBlockDisplayMeta(block);
        QString label = qs(meta.label);
        // The header reads like "<label> · Figure 2", or "· Table 1" for table blocks.
        if (numbers.figure[i] > 0)
            label += QStringLiteral(" · Figure %1").arg(numbers.figure[i]);
        if (numbers.table[i] > 0)
            label += QStringLiteral(" · Table %1").arg(numbers.table[i]);
        auto* kind = new QLabel(label, card);
        kind->setStyleSheet(QStringLiteral("color:#2563eb; font-weight:600; font-size:11px;"));
        header->addWidget(kind);
        header->addStretch();
        auto* up = smallButton(QStringLiteral("↑"), QStringLiteral("Move up"), card);
        // The first card can't move up and the last can't move down.
        up->setEnabled(i > 0);
        connect(up, &QPushButton::clicked, this, [this, id] { moveBlockBy(id, -1); });
        auto* down = smallButton(QStringLiteral("↓"), QStringLiteral("Move down"), card);
        down->setEnabled(i + 1 < blocks.size());
        connect(down, &QPushButton::clicked, this, [this, id] { moveBlockBy(id, 1); });
        auto* copy = smallButton(QStringLiteral("Duplicate"), QStringLiteral("Duplicate"), card);
        connect(copy, &QPushButton::clicked, this, [this, id] { duplicateBlock(id); });
        auto* remove = smallButton(QStringLiteral("Remove"), QStringLiteral("Remove"), card);
        connect(remove, &QPushButton::clicked, this, [this, id] { removeBlock(id); });
        for (auto* b : {up, down, copy, remove})
            header->addWidget(b);
        layout->addLayout(header);

        // Block types without their own branch below show this summary as their body.
        const std::string summary = rp::getBlockSummary(block, m_faultSegments);
        const json& f = block.fields;
        auto* body = new QLabel(card);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::NoTextInteraction);
        // User text is HTML-escaped, so markup typed into the cover fields is shown as plain text.
        if (block.type == "cover") {
            body->setText(QStringLiteral("<div style='font-size:20px;font-weight:700'>%1</div>"
                                         "<div>%2</div><div style='color:#64748b'>%3 %4</div>")
                              .arg(qs(fieldText(f, "title")).toHtmlEscaped(),
                                   qs(fieldText(f, "subtitle")).toHtmlEscaped(),
                                   qs(fieldText(f, "author")).toHtmlEscaped(),
                                   qs(fieldText(f, "date")).toHtmlEscaped()));
        } else if (block.type == "heading") {
            // Level 1 adds 6 pt to the font, level 2 adds 3, and any other level adds 1.
            const int level = f.value("level", 1);
            body->setText(qs(fieldText(f, "text")));
            QFont font = body->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() + (level == 1 ? 6 : level == 2 ? 3 : 1));
            body->setFont(font);
            // An empty heading shows a grey placeholder instead of a blank card.
            if (fieldText(f, "text").empty()) {
                body->setText(QStringLiteral("Empty heading"));
                body->setStyleSheet(QStringLiteral("color:#94a3b8;"));
            }
        } else if (block.type == "narrative") {
            // Empty Markdown shows the block's placeholder in grey italics, or "Empty text" when
            // there is none.
            const std::string markdown = fieldText(f, "markdown");
            if (markdown.empty()) {
                const std::string placeholder = fieldText(f, "placeholder");
                body->setText(placeholder.empty() ? QStringLiteral("Empty text") : qs(placeholder));
                body->setStyleSheet(QStringLiteral("color:#94a3b8; font-style:italic;"));
            } else {
                body->setTextFormat(Qt::MarkdownText);
                body->setText(qs(markdown));
            }
        } else {
            body->setText(qs(summary));
            body->setStyleSheet(QStringLiteral("color:#334155;"));
        }
        layout->addWidget(body);
        // Any block type with an image data URL shows a preview, not only image blocks.
        const std::string dataUrl = fieldText(f, "imageDataUrl");
        if (!dataUrl.empty()) {
            const QPixmap pixmap = previewOf(dataUrl);
            auto* picture = new QLabel(card);
            // A URL that doesn't decode shows a red note instead of a picture.
            if (pixmap.isNull()) {
                picture->setText(QStringLiteral("The image cannot be shown."));
                picture->setStyleSheet(QStringLiteral("color:#dc2626;"));
            } else {
                picture->setPixmap(
                    pixmap.scaledToWidth(std::min(pixmap.width(), 520), Qt::SmoothTransformation));
            }
            layout->addWidget(picture);
        } else if (block.type == "image") {
            auto* none = new QLabel(QStringLiteral("No image yet: choose one in the inspector or "
                                                   "drop an image file here."),
                                    card);
            none->setStyleSheet(QStringLiteral("color:#94a3b8;"));
            layout->addWidget(none);
        }
        // Screen readers get the header label and the summary together.
        card->setAccessibleName(label + QStringLiteral(": ") + qs(summary));
        column->addWidget(card);
        m_document->cards.push_back(card);
    }
    // The trailing stretch keeps the cards packed at the top of the scroll area.
    column->addStretch();
}

// Lists the blocks that match the search, each as "label — summary", with the selected one
// highlighted.
void ReportTab::renderOutline() {
    // Blocks the list's signals while clearing and reselecting.
    const QSignalBlocker blocker(m_outline);
    m_outline->clear();
    const std::string search = m_search->text().toStdString();
    for (const auto& block : m_state.report.blocks) {
        // An empty search shows every block.
        if (!search.empty() && !rp::blockMatchesSearch(block, search))
            continue;
        const QString text = qs(rp::getBlockDisplayMeta(block).label) + QStringLiteral(" — ") +
                             qs(rp::getBlockSummary(block, m_faultSegments));
        auto* item = new QListWidgetItem(text, m_outline);
        item->setData(Qt::UserRole, qs(block.id));
        if (m_state.selectedId == block.id)
            item->setSelected(true);
    }
}

// ---- inspector
// ------------------------------------------------------------------------------------

void ReportTab::renderInspector() {
    // Records which selection this inspector was built for; render compares against it.
    m_inspectedId = m_state.selectedId;
    // A fresh panel each time; setting it on the scroll area destroys the previous panel and its
    // widgets.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("reportInspector"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    const rp::ReportBlock* block = nullptr;
    // Finds the selected block, if any; a selection whose block has gone counts as none.
    for (const auto& b : m_state.report.blocks)
        if (m_state.selectedId == b.id)
            block = &b;
    auto* heading = new QLabel(panel);
    heading->setStyleSheet(QStringLiteral("font-weight:600; font-size:14px;"));
    layout->addWidget(heading);
    if (!block) {
        heading->setText(QStringLiteral("Inspector"));
        auto* hint = new QLabel(QStringLiteral("Select a block to edit its fields."), panel);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color:#64748b;"));
        layout->addWidget(hint);
        layout->addStretch();
        m_inspectorScroll->setWidget(panel);
        m_inspector = panel;
        return;
    }
    const auto meta = rp::getBlockDisplayMeta(*block);
    heading->setText(qs(meta.label));
    auto* description = new QLabel(qs(meta.description), panel);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color:#64748b;"));
    layout->addWidget(description);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const json& f = block->fields;
    const std::string type = block->type;

    // Adds a line edit for a string field. Its coalesce key is "<block id>/<field>", so typing
    // into one field merges into one undo step, and textEdited fires only for user edits, not for
    // the initial text.
    auto text = [&](const char* key, const QString& label) {
        auto* edit = new QLineEdit(qs(fieldText(f, key)), panel);
        edit->setAccessibleName(label);
        const QString coalesce = qs(block->id) + QLatin1Char('/') + QLatin1String(key);
        connect(edit, &QLineEdit::textEdited, this, [this, key, coalesce](const QString& value) {
            patchSelected(json{{key, value.toStdString()}}, coalesce);
        });
        form->addRow(label, edit);
    };
    // Adds a checkbox for a boolean field; fallback is used when the field is absent. With no
    // coalesce key, every toggle is its own undo step.
    auto check = [&](const char* key, const QString& label, bool fallback) {
        auto* box = new QCheckBox(label, panel);
        box->setChecked(f.value(key, fallback));
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            patchSelected(json{{key, on}});
        });
        form->addRow(box);
    };
    // Adds a millisecond spin box for a numeric field, set before connecting so building the
    // inspector patches nothing.
    auto number = [&](const char* key, const QString& label) {
        auto* spin = new QDoubleSpinBox(panel);
        spin->setRange(-1e9, 1e9);
        spin->setDecimals(3);
        spin->setSuffix(QStringLiteral(" ms"));
        spin->setValue(f.value(key, 0.0));
        spin->setAccessibleName(label);
        const QString coalesce = qs(block->id) + QLatin1Char('/') + QLatin1String(key);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, key, coalesce](double v) {
            patchSelected(json{{key, v}}, coalesce);
        });
        form->addRow(label, spin);
        // The button exists only while the viewer has a cursor time, and it holds the time seen
        // when the inspector was built.
        if (m_cursorTime) {
            auto* use = new QPushButton(QStringLiteral("Use cursor time"), panel);
            const double t = *m_cursorTime;
            connect(use, &QPushButton::clicked, this, [this, key, t] {
                patchSelected(json{{key, t}});
                // patchSelected keeps the current inspector, so it is rebuilt on purpose to show
                // the new value in the spin box.
                m_inspectedId.reset();
                renderInspector();
            });
            form->addRow(QString(), use);
        }
    };
    // A checkable list of names; none checked means the block's default.
    auto names = [&](const char* key, const QString& label, const QStringList& choices,
                     const QString& note) {
        // Items are checked from the stored names before connecting, so building the list causes
        // no patch.
        auto* list = new QListWidget(panel);
        list->setAccessibleName(label);
        list->setMaximumHeight(150);
        const auto chosen = fieldStrings(f, key);
        for (const QString& choice : choices) {
            auto* item = new QListWidgetItem(choice, list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(std::find(chosen.begin(), chosen.end(), choice.toStdString()) !=
                                        chosen.end()
                                    ? Qt::Checked
                                    : Qt::Unchecked);
        }
        // Any change stores every checked name in list order, replacing the whole array.
        connect(list, &QListWidget::itemChanged, this, [this, key, list] {
            json values = json::array();
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->checkState() == Qt::Checked)
                    values.push_back(list->item(i)->text().toStdString());
            patchSelected(json{{key, values}});
        });
        form->addRow(label, list);
        if (!note.isEmpty()) {
            auto* hint = new QLabel(note, panel);
            hint->setWordWrap(true);
            hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
            form->addRow(hint);
        }
    };
    // Choices are offered by name; an analog channel uses its rename when one exists and isn't
    // empty, and digital channels always use their recorded names.
    QStringList analogNames, digitalNames;
    if (m_recording) {
        for (std::size_t i = 0; i < m_recording->analogChannels.size(); ++i) {
            const auto it = m_print.renames.find(static_cast<int>(i));
            analogNames << qs(it != m_print.renames.end() && !it->second.empty()
                                  ? it->second
                                  : m_recording->analogChannels[i].name);
        }
        for (const auto& d : m_recording->digitalChannels)
            digitalNames << qs(d.name);
    }
    const QString allNote = QStringLiteral("None checked: the channels shown in the viewer.");

    // The cover's five fields each get a text edit.
    if (type == "cover") {
        text("title", QStringLiteral("Title"));
        text("subtitle", QStringLiteral("Subtitle"));
        text("author", QStringLiteral("Author"));
        text("organization", QStringLiteral("Organization"));
        text("date", QStringLiteral("Date"));
    } else if (type == "heading") {
        // Heading level is limited to 1–3; each change is its own undo step.
        auto* level = new QSpinBox(panel);
        level->setRange(1, 3);
        level->setValue(f.value("level", 1));
        level->setAccessibleName(QStringLiteral("Level"));
        connect(level, &QSpinBox::valueChanged, this, [this](int v) {
            patchSelected(json{{"level", v}});
        });
        form->addRow(QStringLiteral("Level"), level);
        text("text", QStringLiteral("Text"));
    } else if (type == "narrative") {
        // The text is set when the editor is created, before connecting, so only later changes
        // patch; all Markdown edits to one block share a coalesce key.
        auto* edit = new QPlainTextEdit(qs(fieldText(f, "markdown")), panel);
        edit->setPlaceholderText(qs(fieldText(f, "placeholder")));
        edit->setAccessibleName(QStringLiteral("Markdown"));
        edit->setMinimumHeight(220);
        const QString coalesce = qs(block->id) + QStringLiteral("/markdown");
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, coalesce] {
            patchSelected(json{{"markdown", edit->toPlainText().toStdString()}}, coalesce);
        });
        form->addRow(QStringLiteral("Markdown"), edit);
    } else if (type == "waveform-chart") {
        text("caption", QStringLiteral("Caption"));
        // The chart's settings live in a nested "chartSpec" object, patched as a whole.
        const json spec = f.value("chartSpec", json::object());
        auto* title = new QLineEdit(qs(fieldText(spec, "title")), panel);
        title->setAccessibleName(QStringLiteral("Chart title"));
        const QString coalesce = qs(block->id) + QStringLiteral("/chartTitle");
        // The current chartSpec is read from the live report at edit time, not from the copy taken
        // when the inspector was built, so range and channel edits made since are kept.
        connect(title, &QLineEdit::textEdited, this, [this, coalesce](const QString& v) {
            const auto* b = [&]() -> const rp::ReportBlock* {
                for (const auto& x : m_state.report.blocks)
                    if (m_state.selectedId == x.id)
                        return &x;
                return nullptr;
            }();
            if (!b)
                return;
            json spec = b->fields.value("chartSpec", json::object());
            spec["title"] = v.toStdString();
            patchSelected(json{{"chartSpec", spec}}, coalesce);
        });
        form->addRow(QStringLiteral("Chart title"), title);
        // A missing or malformed range shows 0 in both boxes.
        const json range = spec.value("timeRangeMs", json::array({0, 0}));
        for (int end = 0; end < 2; ++end) {
            auto* spin = new QDoubleSpinBox(panel);
            spin->setRange(-1e9, 1e9);
            spin->setDecimals(3);
            spin->setSuffix(QStringLiteral(" ms"));
            spin->setValue(range.is_array() && range.size() == 2 && range[end].is_number()
                               ? range[end].get<double>()
                               : 0.0);
            const QString label = end == 0 ? QStringLiteral("From") : QStringLiteral("To");
            spin->setAccessibleName(label);
            // Both ends share one coalesce key, so adjusting From and then To quickly makes a
            // single undo step.
            const QString key = qs(block->id) + QStringLiteral("/range");
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this, end, key](double v) {
                for (const auto& x : m_state.report.blocks) {
                    if (m_state.selectedId != x.id)
                        continue;
                    json spec = x.fields.value("chartSpec", json::object());
                    json r = spec.value("timeRangeMs", json::array({0, 0}));
                    // A malformed stored range is replaced by [0, 0] before the edited end is
                    // written.
                    if (!r.is_array() || r.size() != 2)
                        r = json::array({0, 0});
                    r[end] = v;
                    spec["timeRangeMs"] = r;
                    patchSelected(json{{"chartSpec", spec}}, key);
                    return;
                }
            });
            form->addRow(label, spin);
        }
        // Without a captured image the chart is printed from the recording, so its channels can be
        // chosen; with one, the only control removes the image.
        if (fieldText(f, "imageDataUrl").empty()) {
            auto* hint = new QLabel(
                QStringLiteral("Printed from the recording. Check channels to choose them "
                               "(none: the channels shown in the viewer)."),
                panel);
            hint->setWordWrap(true);
            hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
            form->addRow(hint);
            auto* list = new QListWidget(panel);
            list->setAccessibleName(QStringLiteral("Channels"));
            list->setMaximumHeight(150);
            const auto chosen = fieldStrings(spec, "channels");
            for (const QString& choice : analogNames) {
                auto* item = new QListWidgetItem(choice, list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(std::find(chosen.begin(), chosen.end(), choice.toStdString()) !=
                                            chosen.end()
                                        ? Qt::Checked
                                        : Qt::Unchecked);
            }
            // Rebuilds the channel array from the checked items and writes it into the current
            // chartSpec; each change is its own undo step.
            connect(list, &QListWidget::itemChanged, this, [this, list] {
                for (const auto& x : m_state.report.blocks) {
                    if (m_state.selectedId != x.id)
                        continue;
                    json spec = x.fields.value("chartSpec", json::object());
                    json values = json::array();
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->checkState() == Qt::Checked)
                            values.push_back(list->item(i)->text().toStdString());
                    spec["channels"] = values;
                    patchSelected(json{{"chartSpec", spec}});
                    return;
                }
            });
            form->addRow(QStringLiteral("Channels"), list);
        } else {
            auto* drop = new QPushButton(QStringLiteral("Remove captured image"), panel);
            connect(drop, &QPushButton::clicked, this, [this] {
                for (const auto& x : m_state.report.blocks) {
                    if (m_state.selectedId != x.id)
                        continue;
                    // Works on a copy without the image, committed with replaceBlock, and rebuilds
                    // the inspector because the controls change with it.
                    rp::ReportBlock copy = x;
                    copy.fields.erase("imageDataUrl");
                    commit(rp::replaceBlock(m_state, copy, nowMs()));
                    m_inspectedId.reset();
                    renderInspector();
                    return;
                }
            });
            form->addRow(drop);
        }
    } else if (type == "measurement-table") {
        // Measurement tables show RMS and phasors by default and instantaneous values only when
        // asked.
        text("caption", QStringLiteral("Caption"));
        number("timeMs", QStringLiteral("Time"));
        names("channels", QStringLiteral("Channels"), analogNames, allNote);
        check("showRms", QStringLiteral("RMS"), true);
        check("showPhase", QStringLiteral("Phasor magnitude and angle"), true);
        check("showInstantaneous", QStringLiteral("Instantaneous value"), false);
    } else if (type == "phasor-snapshot") {
        text("caption", QStringLiteral("Caption"));
        number("timeMs", QStringLiteral("Time"));
        names("channels", QStringLiteral("Channels"), analogNames, allNote);
    } else if (type == "digital-signals") {
        text("caption", QStringLiteral("Caption"));
        names("channels", QStringLiteral("Channels"), digitalNames,
              QStringLiteral("None checked: the channels shown in the viewer."));
    } else if (type == "annotation-summary") {
        // Annotations are offered by id.
        QStringList labels;
        for (const auto& a : m_print.annotations)
            labels << qs(a.id);
        names("annotationIds", QStringLiteral("Annotations"), labels,
              QStringLiteral("None checked: all annotations."));
    } else if (type == "event-timeline") {
        check("includeFaultEvents", QStringLiteral("Fault events"), true);
        check("includeDigitalTransitions", QStringLiteral("Digital transitions"), true);
        check("includeAnnotationMarkers", QStringLiteral("Annotation markers"), true);
    } else if (type == "protection-assessment") {
        check("includeDistance", QStringLiteral("Distance settings"), true);
        check("includeOvercurrent", QStringLiteral("Overcurrent settings"), true);
    } else if (type == "fault-id-summary") {
        text("caption", QStringLiteral("Caption"));
        check("showTimeline", QStringLiteral("Timeline"), true);
        check("showCurrents", QStringLiteral("Currents"), true);
        check("showVoltages", QStringLiteral("Voltages"), true);
        check("showAdvanced", QStringLiteral("Method and notes"), false);
    } else if (type == "custom-table") {
        text("caption", QStringLiteral("Caption"));
        // Cells that aren't strings are read as empty, and a row that isn't an array becomes an
        // empty row.
        const auto headers = fieldStrings(f, "headers");
        std::vector<std::vector<std::string>> rows;
        if (f.contains("rows") && f["rows"].is_array())
            for (const auto& row : f["rows"]) {
                std::vector<std::string> cells;
                if (row.is_array())
                    for (const auto& c : row)
                        cells.push_back(c.is_string() ? c.get<std::string>() : std::string());
                rows.push_back(cells);
            }
        // Row 0 holds the headers and rows 1.. the body; the column count follows the headers, at
        // least one, so cells past the header count are not shown and are not written back by
        // store.
        auto* grid = new QTableWidget(static_cast<int>(rows.size()) + 1,
                                      std::max<int>(1, static_cast<int>(headers.size())), panel);
        grid->setAccessibleName(QStringLiteral("Table cells"));
        grid->horizontalHeader()->hide();
        grid->setMinimumHeight(180);
        for (int c = 0; c < grid->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(c < static_cast<int>(headers.size())
                                                  ? qs(headers[static_cast<std::size_t>(c)])
                                                  : QString());
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            grid->setItem(0, c, item);
            for (std::size_t r = 0; r < rows.size(); ++r)
                grid->setItem(static_cast<int>(r) + 1, c,
                              new QTableWidgetItem(c < static_cast<int>(rows[r].size())
                                                       ? qs(rows[r][static_cast<std::size_t>(c)])
                                                       : QString()));
        }
        // The vertical header labels the first row "Header" and numbers the body rows from 1.
        grid->setVerticalHeaderLabels([&] {
            QStringList labels{QStringLiteral("Header")};
            for (std::size_t r = 0; r < rows.size(); ++r)
                labels << QString::number(r + 1);
            return labels;
        }());
        // Writes the whole grid back as headers and rows on every cell edit, using empty strings
        // for cells that have no item.
        auto store = [this, grid] {
            json h = json::array(), body = json::array();
            for (int c = 0; c < grid->columnCount(); ++c)
                h.push_back(grid->item(0, c) ? grid->item(0, c)->text().toStdString() : "");
            for (int r = 1; r < grid->rowCount(); ++r) {
                json row = json::array();
                for (int c = 0; c < grid->columnCount(); ++c)
                    row.push_back(grid->item(r, c) ? grid->item(r, c)->text().toStdString() : "");
                body.push_back(row);
            }
            patchSelected(json{{"headers", h}, {"rows", body}});
        };
        // Connected after filling the grid, so populating it causes no patch.
        connect(grid, &QTableWidget::itemChanged, this, store);
        form->addRow(grid);
        auto* buttons = new QHBoxLayout;
        // Keeps at least one row (the header row alone) and one column. Removing a column from
        // three leaves two, and the third column's header and cells are dropped when store runs;
        // the inspector is then rebuilt to match.
        auto reshape = [this, grid, store](int dRows, int dColumns) {
            const int rows = std::max(1, grid->rowCount() + dRows);
            const int columns = std::max(1, grid->columnCount() + dColumns);
            const QSignalBlocker blocker(grid);
            grid->setRowCount(rows);
            grid->setColumnCount(columns);
            store();
            m_inspectedId.reset();
            renderInspector();
        };
        const std::pair<QString, std::pair<int, int>> shapes[] = {
            {QStringLiteral("Add row"), {1, 0}},
            {QStringLiteral("Remove row"), {-1, 0}},
            {QStringLiteral("Add column"), {0, 1}},
            {QStringLiteral("Remove column"), {0, -1}}};
        for (const auto& [label, delta] : shapes) {
            auto* b = new QPushButton(label, panel);
            const auto d = delta;
            connect(b, &QPushButton::clicked, this, [reshape, d] { reshape(d.first, d.second); });
            buttons->addWidget(b);
        }
        form->addRow(buttons);
    } else if (type == "image" || type == "chart-snapshot") {
        text("caption", QStringLiteral("Caption"));
        if (type == "image") {
            auto* choose = new QPushButton(QStringLiteral("Choose image…"), panel);
            connect(choose, &QPushButton::clicked, this, [this] {
                const QString path = QFileDialog::getOpenFileName(
                    this, QStringLiteral("Choose image"), QString(),
                    QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
                // A cancelled dialog or a lost selection leaves the report unchanged.
                if (path.isEmpty() || !m_state.selectedId)
                    return;
                // The picked file replaces this block's image.
                const std::string id = *m_state.selectedId;
                const auto before = m_state.report.blocks.size();
                std::size_t index = 0;
                // Finds the selected block's position, or the end if it has gone.
                for (; index < before && m_state.report.blocks[index].id != id; ++index) {
                }
                // The file is read and checked by the same path as drops; it is inserted as a new
                // block just before the selected one, which moves to index + 1.
                insertImageFiles({path}, index);
                // The block count growing by exactly one shows the file was accepted; otherwise
                // insertImageFiles has already reported why.
                if (m_state.report.blocks.size() == before + 1) {
                    const auto& added = m_state.report.blocks[index];
                    // The temporary block is removed and its data URL is moved into the selected
                    // block, which stays selected.
                    json patch{{"imageDataUrl", added.fields.value("imageDataUrl", "")}};
                    auto [next, removed] = rp::removeBlock(m_state, added.id, nowMs());
                    next = rp::patchBlock(next, id, patch, nowMs());
                    next = rp::selectBlock(next, id);
                    // One step for the user: drop the intermediate undo entry.
                    if (!m_undo.empty())
                        m_undo.pop_back();
                    commit(std::move(next));
                    m_inspectedId.reset();
                    renderInspector();
                }
            });
            form->addRow(choose);
        }
    }
    layout->addStretch();
    m_inspectorScroll->setWidget(panel);
    m_inspector = panel;
}

// ---- printing -----------------------------------------------------------------------------------

ReportPrintInput ReportTab::printInput() const {
    // Starts from the inputs gathered by update and adds the current report and the title.
    ReportPrintInput input = m_print;
    input.report = m_state.report;
    // Without a recording the station name is empty, and reportPrintTitle chooses the wording.
    input.title = reportPrintTitle(m_recording ? m_recording->metadata.stationName : std::string());
    return input;
}

void ReportTab::print() {
    // Only one print at a time, and never for an empty report.
    if (m_printing || m_state.report.blocks.empty())
        return;
    m_printing = true;
    refreshButtons();
    m_progress->setValue(0);
    // The bar's range is the report's block count.
    m_progress->setMaximum(static_cast<int>(m_state.report.blocks.size()));
    m_progress->show();
    // The input is copied before the work starts, so edits made during printing don't change this
    // PDF.
    const ReportPrintInput input = printInput();
    // The guarded pointer turns a progress update that arrives after the bar is destroyed into a
    // no-op.
    QPointer<QProgressBar> bar = m_progress;
    // Called on the printing thread; the queued invocation runs the update on the bar's own
    // thread, and the total is ignored.
    auto progress = [bar](int done, int) {
        QMetaObject::invokeMethod(
            bar,
            [bar, done] {
                if (bar)
                    bar->setValue(done);
            },
            Qt::QueuedConnection);
    };
    // The title is copied so the result handler names the file after the report that was printed.
    const QString title = input.title;
    runInBackground(
        this, [input, progress] { return printReportPdf(input, progress); },
        [this, title](QByteArray bytes) {
            m_printing = false;
            m_progress->hide();
            refreshButtons();
            // Empty bytes mean the writer failed, and this is handled like an error.
            if (bytes.isEmpty()) {
                const QString message = QStringLiteral("The PDF could not be written.");
                emit printFailed(message);
                if (services().errorToast)
                    services().errorToast(QStringLiteral("Print failed"), message);
                return;
            }
            // The signal carries the PDF before any saving, whether or not a save service exists.
            emit printed(bytes);
            const QString name = title + QStringLiteral(".pdf");
            // When saveBytesThen exists, the user is offered to open the saved file; otherwise the
            // plain save is used, and with neither only the signal carries the PDF.
            if (services().saveBytesThen) {
                services().saveBytesThen(name, bytes, QStringLiteral("PDF document"),
                                         [this](const QString& path) { offerToOpen(path); });
            } else if (services().saveBytes) {
                services().saveBytes(name, bytes, QStringLiteral("PDF document"));
            }
        },
        [this](const QString& message) {
            m_printing = false;
            m_progress->hide();
            refreshButtons();
            emit printFailed(message);
            if (services().errorToast)
                services().errorToast(QStringLiteral("Print failed"), message);
        });
}

// Asks only when the host can both ask and open files; opening happens only when the user picks
// "Open PDF".
void ReportTab::offerToOpen(const QString& path) {
    if (!services().openFile)
        return;
    const QString file = QFileInfo(path).fileName();
    if (services().ask && services().ask(QStringLiteral("Report saved"),
                                         QStringLiteral("%1 was saved. Open it now?").arg(file),
                                         QStringLiteral("Open PDF"), QStringLiteral("Close")))
        services().openFile(path);
}

// Registers the tab under the id "report" with a factory that builds it from the host's services.
TabDefinition reportTabDefinition() {
    return {QStringLiteral("report"),
            [](const TabServices& services, QWidget* parent) -> ViewerTab* {
                return new ReportTab(services, parent);
            }};
}

}  // namespace velmor::ui::report

#include "report_tab.moc"
