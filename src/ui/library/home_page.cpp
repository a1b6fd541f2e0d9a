/*
 * Builds and drives the library home page. At the top are a title row with counts and an import
 * button, an import progress card, a load error alert and a loading placeholder. Below them, a
 * body puts a sidebar beside a stack holding the list, folder and empty views. Everything shown
 * comes from the LibraryService snapshot: refresh() reads its status, prunes selections and
 * redraws the sidebar, the current view and the selection bars, and library stateChanged signals
 * call it again. Selections are id sets kept apart for the list and the folder view, each with its
 * own shift-range anchor. Imports from the dialog, the samples or a drop all set m_importing, pass
 * through runImport and end in endImport.
 */
#include "ui/library/home_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/library/library_rules.h"
#include "host/commands.h"
#include "ui/app/desktop_bridge.h"
#include "ui/app/import_message.h"
#include "ui/app/open_requests.h"
#include "ui/app/pages.h"
#include "ui/app/pick_recording.h"
#include "ui/app/save_file.h"
#include "ui/app/settings_access.h"
#include "ui/app/toasts.h"
#include "ui/charts/background_work.h"
#include "ui/library/folder_dialogs.h"
#include "ui/library/group_file_list.h"
#include "ui/library/library_service.h"
#include "ui/library/merge_dialog.h"
#include "ui/library/recordings_model.h"

namespace velmor::ui {
namespace {

// How long freshly imported or merged rows stay highlighted before the single-shot timer clears
// them.
constexpr int HIGHLIGHT_MS = 2200;
// The shortest gap between list rebuilds while an import keeps changing the library.
constexpr int IMPORT_REFRESH_MS = 250;
// Custom item roles for sidebar rows, above Qt::UserRole so they don't clash with Qt's roles. The
// count is stored as text, the folder id for click handling, and the folder colour string that
// SidebarDelegate paints.
constexpr int CountRole = Qt::UserRole + 1;
constexpr int IdRole = Qt::UserRole + 2;
constexpr int ColorRole = Qt::UserRole + 3;

// Overload for owned strings.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
// A string_view need not end in a null character, so the length is passed explicitly.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A bold label whose point size is the widget's default times scale, so scale 1.0 is just a bold
// label.
QLabel* heading(const QString& text, QWidget* parent, double scale = 1.5) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

// Gives the label the object name "mutedText" and word wrap. Callers may replace the name
// afterwards, as the title row does for the counts label.
QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mutedText"));
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* b = new QPushButton(text, parent);
    if (name)
        b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A styled panel frame named so it can be found by object name.
QFrame* card(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// True for widgets that edit text: line and plain text edits, anything inheriting QTextEdit, and
// spin boxes (date edits inherit QAbstractSpinBox). Null gives false, because qobject_cast of null
// is null and the inherits checks are guarded. handleKey uses this so keys such as Delete and
// Ctrl+A keep their editing meaning inside fields.
bool isTextField(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           (w && w->inherits("QTextEdit")) || (w && w->inherits("QAbstractSpinBox"));
}

// Sidebar rows: the name at the left, its count at the right, a colour tile
// for folders.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A selected folder row is drawn by hand: a faint tint of its colour (alpha 0x1A out of 255)
    // and a 3 px bar in full colour at the left. The Selected flag is then cleared so the style
    // doesn't paint its own highlight over them. The text is cleared before drawControl, so the
    // style draws only the background and focus, and the name and count are painted afterwards.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QColor color(index.data(ColorRole).toString());
        const bool active = o.state & QStyle::State_Selected;
        if (color.isValid() && active) {
            QColor fill = color;
            fill.setAlpha(0x1A);
            painter->fillRect(option.rect, fill);
            painter->fillRect(QRect(option.rect.left(), option.rect.top(), 3, option.rect.height()),
                              color);
            o.state &= ~QStyle::State_Selected;
        }
        const QString count = index.data(CountRole).toString();
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        painter->save();
        // Leaves 10 px of padding on each side for the tile, name and count.
        QRect r = option.rect.adjusted(10, 0, -10, 0);
        if (color.isValid()) {
            QColor tile = color;
            // An 18×18 rounded tile, centred vertically, stronger when selected. A solid square
            // inset by 5 px (8×8) sits inside it, and the name starts 8 px to the right of the
            // tile.
            tile.setAlpha(active ? 0x26 : 0x14);
            const QRect box(r.left(), r.center().y() - 9, 18, 18);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(tile);
            painter->setPen(Qt::NoPen);
            painter->drawRoundedRect(box, 4, 4);
            painter->setBrush(color);
            painter->drawRoundedRect(box.adjusted(5, 5, -5, -5), 2, 2);
            r.setLeft(box.right() + 8);
        }
        // Library rows have no colour, so the style drew a full highlight and their text needs
        // HighlightedText. Folder rows got only a light tint, so they keep the normal Text colour.
        painter->setPen(option.palette.color(active && !color.isValid() ? QPalette::HighlightedText
                                                                        : QPalette::Text));
        const QFontMetrics fm(option.font);
        // The count's width plus an 8 px gap is reserved at the right, and the name is elided into
        // what remains. For example, r 190 px wide with a count 14 px wide gives countWidth 22, so
        // the name is elided to 168 px.
        const int countWidth = fm.horizontalAdvance(count) + 8;
        painter->drawText(
            r.adjusted(0, 0, -countWidth, 0), Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(index.data().toString(), Qt::ElideRight, r.width() - countWidth));
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignRight, count);
        painter->restore();
    }
    // Row height is one line plus 14 px. buildSidebar uses the same formula to size the two-row
    // Library list exactly.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(option.fontMetrics.height() + 14);
        return s;
    }
};

// A frameless single-selection list that draws its rows with SidebarDelegate and never scrolls
// sideways.
QListWidget* sidebarList(QWidget* parent, const char* name, const QString& accessible) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setAccessibleName(accessible);
    list->setItemDelegate(new SidebarDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// The count goes into CountRole as text for the delegate to draw. Screen readers get the name as
// text and the recordingCount wording as the description.
void setSidebarItem(QListWidgetItem* item, const QString& text, int count) {
    item->setText(text);
    item->setData(CountRole, QString::number(count));
    item->setData(Qt::AccessibleTextRole, text);
    item->setData(Qt::AccessibleDescriptionRole, recordingCount(count));
    item->setToolTip(text);
}

// Selection is set to NoSelection because the page keeps its own id sets and pushes them to the
// model with setSelected. Edit triggers are off, so a name is only edited through the explicit
// edit() call in startRename. The Recording column stretches, and the other columns start at fixed
// widths the user can drag. Rows are two lines tall plus 14 px.
QTableView* makeTable(QWidget* parent, RecordingsModel* model, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(QStringLiteral("Recordings"));
    view->setModel(model);
    view->setItemDelegate(new RecordingsDelegate(view));
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setMouseTracking(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() * 2 + 14);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setSectionResizeMode(RecordingsModel::Recording,
                                                   QHeaderView::Stretch);
    view->horizontalHeader()->resizeSection(RecordingsModel::Select, 34);
    view->horizontalHeader()->resizeSection(RecordingsModel::Substation, 170);
    view->horizontalHeader()->resizeSection(RecordingsModel::Recorded, 170);
    view->horizontalHeader()->resizeSection(RecordingsModel::Duration, 90);
    view->horizontalHeader()->resizeSection(RecordingsModel::Added, 100);
    view->horizontalHeader()->setHighlightSections(false);
    view->setFocusPolicy(Qt::StrongFocus);
    return view;
}

}  // namespace

// The widgets are laid out from top to bottom in the order below. The drop overlay sits outside
// the layout and is positioned by hand.
HomePage::HomePage(HomeServices services, QWidget* parent)
    : QWidget(parent), m_s(std::move(services)) {
    setObjectName(QStringLiteral("homePage"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(buildTitleRow());

    // The progress card stays hidden until setProgress shows it during an import.
    m_progressCard = card(this, "importProgress");
    {
        auto* l = new QVBoxLayout(m_progressCard);
        auto* row = new QHBoxLayout;
        m_progressLabel = new QLabel(m_progressCard);
        m_progressLabel->setObjectName(QStringLiteral("importProgressText"));
        m_progressPercent = new QLabel(m_progressCard);
        row->addWidget(m_progressLabel, 1);
        row->addWidget(m_progressPercent);
        l->addLayout(row);
        m_progressBar = new QProgressBar(m_progressCard);
        m_progressBar->setRange(0, 100);
        m_progressBar->setTextVisible(false);
        m_progressBar->setMaximumHeight(6);
        m_progressBar->setAccessibleName(QStringLiteral("Import progress"));
        l->addWidget(m_progressBar);
    }
    m_progressCard->hide();
    layout->addWidget(m_progressCard);

    m_errorAlert = card(this, "libraryError");
    {
        auto* l = new QHBoxLayout(m_errorAlert);
        auto* texts = new QVBoxLayout;
        auto* title =
            new QLabel(QStringLiteral("The recordings library could not be loaded."), m_errorAlert);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        m_errorMessage = new QLabel(m_errorAlert);
        m_errorMessage->setObjectName(QStringLiteral("libraryErrorMessage"));
        m_errorMessage->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(m_errorMessage);
        l->addLayout(texts, 1);
        auto* retry = button(QStringLiteral("Try again"), m_errorAlert, "retryLoad");
        l->addWidget(retry);
        // Retry only asks the service to load again. The new status arrives through stateChanged,
        // which calls refresh.
        connect(retry, &QPushButton::clicked, this, [this] { m_s.library.retryLoad(); });
    }
    m_errorAlert->hide();
    layout->addWidget(m_errorAlert);

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("libraryLoading"));
    {
        auto* l = new QVBoxLayout(m_loading);
        auto* spinner = new LoadingView(m_loading);
        spinner->setMinimumHeight(48);
        l->addStretch(1);
        l->addWidget(spinner);
        auto* text = new QLabel(QStringLiteral("Loading recordings..."), m_loading);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(text);
        l->addStretch(1);
        // A fixed height of 16 lines stops the loading placeholder from collapsing or taking the
        // whole page.
        m_loading->setFixedHeight(fontMetrics().height() * 16);
    }
    layout->addWidget(m_loading);

    m_body = new QWidget(this);
    auto* columns = new QHBoxLayout(m_body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    columns->addWidget(buildSidebar());
    // refresh() chooses the page with setCurrentWidget, so the order here only decides that the
    // list view shows before the first refresh.
    m_main = new QStackedWidget(m_body);
    m_main->addWidget(buildListView());
    m_main->addWidget(buildFolderView());
    m_main->addWidget(buildEmptyView());
    columns->addWidget(m_main, 1);
    layout->addWidget(m_body, 1);
    layout->addStretch(0);

    // Built after the body so it is a later sibling and can be raised above everything during a
    // drag.
    buildDropOverlay();
    installShortcuts();

    // Single shot: each highlight() restarts the countdown, and on timeout the highlight is
    // cleared from both models at once.
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    m_highlightTimer->setInterval(HIGHLIGHT_MS);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        m_highlighted.clear();
        m_model->setHighlighted({});
        m_folderModel->setHighlighted({});
    });

    // While an import runs the library changes once per recording; the list
    // follows at most every IMPORT_REFRESH_MS (the progress card stays live)
    // and once more when the import ends, so the UI thread stays free for input.
    m_importRefresh = new QTimer(this);
    m_importRefresh->setSingleShot(true);
    m_importRefresh->setInterval(IMPORT_REFRESH_MS);
    connect(m_importRefresh, &QTimer::timeout, this, &HomePage::refresh);
    // The list is rebuilt at once unless a Ready library is importing. During an import the
    // single-shot timer is started only when it isn't already running, so a burst of changes turns
    // into one refresh per 250 ms. For example, ten recordings added within one second cause about
    // four refreshes. endImport stops the timer and refreshes a final time.
    connect(&m_s.library, &LibraryService::stateChanged, this, [this] {
        if (!m_importing || m_s.library.status() != store::LibraryStatus::Ready)
            refresh();
        else if (!m_importRefresh->isActive())
            m_importRefresh->start();
    });
    // Settings are optional. A settings change only matters while the user hasn't chosen a sort on
    // this page, because only then does sortKey() read the default order from settings.
    if (m_s.settings) {
        connect(m_s.settings, &SettingsAccess::changed, this, [this] {
            if (!m_sortKey)
                refreshList();
        });
    }
    // Loading is requested first, so the first refresh already shows the loading, error or ready
    // state.
    m_s.library.ensureLoaded();
    refresh();
}

HomePage::~HomePage() = default;

// --- building

QWidget* HomePage::buildTitleRow() {
    // The title, the counts line that refresh() fills, and the import button at the top right.
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->addWidget(heading(QStringLiteral("Recordings"), row));
    m_counts = muted(QString(), row);
    m_counts->setObjectName(QStringLiteral("libraryCounts"));
    texts->addWidget(m_counts);
    l->addLayout(texts, 1);
    m_import = button(QStringLiteral("Import recordings"), row, "importRecordings");
    m_import->setToolTip(QStringLiteral("Add COMTRADE files to the library (Ctrl+I)"));
    m_import->setDefault(true);
    l->addWidget(m_import, 0, Qt::AlignTop);
    connect(m_import, &QPushButton::clicked, this, &HomePage::importWithDialog);
    return row;
}

QWidget* HomePage::buildSidebar() {
    // A fixed 230 px column with the two Library rows, the folder list and a New folder button.
    auto* side = new QWidget(m_body);
    side->setObjectName(QStringLiteral("librarySidebar"));
    side->setFixedWidth(230);
    auto* l = new QVBoxLayout(side);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(heading(QStringLiteral("Library"), side, 1.0));
    m_libraryList = sidebarList(side, "libraryViews", QStringLiteral("Library"));
    // Two empty rows for now; refreshSidebar fills their names and counts. Row 0 means All and row
    // 1 means Ungrouped, an order that the click handlers and refreshSidebar rely on.
    new QListWidgetItem(m_libraryList);
    new QListWidgetItem(m_libraryList);
    // Tall enough for exactly two delegate rows, each one line plus 14 px, with 4 px to spare.
    m_libraryList->setFixedHeight(2 * (fontMetrics().height() + 14) + 4);
    l->addWidget(m_libraryList);
    // Both a mouse click and keyboard activation pick the root view from the row index.
    connect(m_libraryList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        setRootView(m_libraryList->row(item) == 0 ? RootView::All : RootView::Ungrouped);
    });
    connect(m_libraryList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setRootView(m_libraryList->row(item) == 0 ? RootView::All : RootView::Ungrouped);
    });
    m_folderHeading = heading(QStringLiteral("Folders"), side, 1.0);
    m_folderHeading->setObjectName(QStringLiteral("foldersHeading"));
    l->addWidget(m_folderHeading);
    m_folderList = sidebarList(side, "folderList", QStringLiteral("Folders"));
    m_folderList->setContextMenuPolicy(Qt::CustomContextMenu);
    l->addWidget(m_folderList, 1);
    m_noFolders = muted(QStringLiteral("No folders yet"), side);
    l->addWidget(m_noFolders);
    // Folder rows carry their id in IdRole, and opening a folder resets selections and collapsed
    // groups.
    connect(m_folderList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openFolder(item->data(IdRole).toString()); });
    connect(m_folderList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openFolder(item->data(IdRole).toString()); });
    // The menu appears only over a folder row. The position is given in viewport coordinates, so
    // it is mapped to global coordinates for QMenu::exec.
    connect(m_folderList, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                if (auto* item = m_folderList->itemAt(pos))
                    showFolderMenu(item->data(IdRole).toString(),
                                   m_folderList->viewport()->mapToGlobal(pos));
            });
    auto* create = button(QStringLiteral("New folder"), side, "newFolder");
    l->addWidget(create);
    connect(create, &QPushButton::clicked, this, [this] { showFolderDialog(); });
    return side;
}

QWidget* HomePage::buildListView() {
    // The toolbar holds search, filter, sort and grouping. Then come the section header, the
    // selection bar, the grouping banner, the table and the no-match placeholder; refreshList
    // shows one of the last two.
    m_listView = new QWidget(m_main);
    auto* l = new QVBoxLayout(m_listView);
    l->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    m_search = new QLineEdit(m_listView);
    m_search->setObjectName(QStringLiteral("librarySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search by station, device or file name..."));
    m_search->setAccessibleName(QStringLiteral("Search recordings"));
    m_search->setClearButtonEnabled(true);
    // Lets eventFilter see Escape in the search field.
    m_search->installEventFilter(this);
    toolbar->addWidget(m_search, 1);
    m_filter = new QComboBox(m_listView);
    m_filter->setObjectName(QStringLiteral("libraryFilter"));
    m_filter->setAccessibleName(QStringLiteral("Filter recordings"));
    // Each option's value is stored as item data, and refreshList reads the current data rather
    // than the label.
    for (const auto& option : library::LIBRARY_FILTER_OPTIONS)
        m_filter->addItem(q(option.label), q(option.value));
    toolbar->addWidget(m_filter);
    m_sort = new QComboBox(m_listView);
    m_sort->setObjectName(QStringLiteral("librarySort"));
    m_sort->setAccessibleName(QStringLiteral("Sort recordings"));
    for (const auto& option : library::LIBRARY_SORT_OPTIONS)
        m_sort->addItem(q(option.label), q(option.value));
    toolbar->addWidget(m_sort);
    m_groupButton = new QToolButton(m_listView);
    m_groupButton->setObjectName(QStringLiteral("groupByDate"));
    m_groupButton->setText(QStringLiteral("Group by Date"));
    m_groupButton->setToolTip(QStringLiteral("Group by recording date"));
    m_groupButton->setCheckable(true);
    toolbar->addWidget(m_groupButton);
    l->addLayout(toolbar);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });
    // The filter refreshes on any index change, including the programmatic reset from the no-match
    // button. The sort reacts only to activated, which comes from the user. Choosing a sort pins
    // m_sortKey, after which the settings default is ignored.
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] { refreshList(); });
    connect(m_sort, &QComboBox::activated, this, [this](int index) {
        m_sortKey = m_sort->itemData(index).toString().toStdString();
        refreshList();
    });
    // Group keys from the old layout mean nothing after a toggle, so the collapsed headers are
    // cleared.
    connect(m_groupButton, &QToolButton::toggled, this, [this](bool on) {
        m_grouped = on;
        m_collapsed.clear();
        refreshList();
    });

    m_sectionHeader = new QWidget(m_listView);
    {
        auto* row = new QHBoxLayout(m_sectionHeader);
        row->setContentsMargins(0, 4, 0, 0);
        m_sectionTitle = heading(QString(), m_sectionHeader, 1.05);
        m_sectionTitle->setObjectName(QStringLiteral("sectionTitle"));
        m_sectionCount = muted(QString(), m_sectionHeader);
        m_sectionCount->setObjectName(QStringLiteral("sectionCount"));
        row->addWidget(m_sectionTitle, 1);
        row->addWidget(m_sectionCount);
    }
    l->addWidget(m_sectionHeader);

    // Shown while any list recording is selected. Export and Merge are visible only for exactly
    // one and exactly two selected, as set in refreshSelectionBars.
    m_selectionBar = card(m_listView, "selectionBar");
    {
        auto* row = new QHBoxLayout(m_selectionBar);
        m_selectionCount = new QLabel(m_selectionBar);
        m_selectionCount->setObjectName(QStringLiteral("selectionCount"));
        auto* clear = button(QStringLiteral("Clear"), m_selectionBar, "clearSelection");
        auto* del = button(QStringLiteral("Delete"), m_selectionBar, "deleteSelected");
        m_exportSelected = button(QStringLiteral("Export"), m_selectionBar, "exportSelected");
        m_mergeSelected = button(QStringLiteral("Merge"), m_selectionBar, "mergeSelected");
        auto* add = button(QStringLiteral("Add to Folder"), m_selectionBar, "addSelectedToFolder");
        add->setDefault(true);
        row->addWidget(m_selectionCount);
        row->addWidget(clear);
        row->addStretch(1);
        row->addWidget(del);
        row->addWidget(m_exportSelected);
        row->addWidget(m_mergeSelected);
        row->addWidget(add);
        connect(clear, &QPushButton::clicked, this, &HomePage::clearSelection);
        // Ids are collected in the order shown rather than the set's order, so confirmations and
        // operations follow what the user sees.
        connect(del, &QPushButton::clicked, this, [this] {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_selected.contains(id))
                    ids << id;
            deleteRecordings(ids);
        });
        // Acts only when exactly one recording is selected.
        connect(m_exportSelected, &QPushButton::clicked, this, [this] {
            if (m_selected.size() == 1)
                exportRecording(*m_selected.begin());
        });
        connect(add, &QPushButton::clicked, this, [this] {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_selected.contains(id))
                    ids << id;
            showAddToFolderDialog(ids);
        });
        connect(m_mergeSelected, &QPushButton::clicked, this, [this] {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_selected.contains(id))
                    ids << id;
            // The first two selected ids in display order become the merge's two sources.
            showMergeDialog(ids);
        });
    }
    l->addWidget(m_selectionBar);

    m_groupBanner = card(m_listView, "groupBanner");
    {
        auto* row = new QHBoxLayout(m_groupBanner);
        row->addWidget(new QLabel(QStringLiteral("Grouped by recording date"), m_groupBanner), 1);
        auto* clear = button(QStringLiteral("Clear grouping"), m_groupBanner, "clearGrouping");
        row->addWidget(clear);
        connect(clear, &QPushButton::clicked, this, [this] { m_groupButton->setChecked(false); });
    }
    l->addWidget(m_groupBanner);

    // Parented to the page, so it lives as long as the page does.
    m_model = new RecordingsModel(this);
    m_table = makeTable(m_listView, m_model, "recordingsTable");
    // The table gets key presses for handleKey. Mouse presses reach the viewport, not the table,
    // so the viewport is filtered to record modifiers before clicked or checkToggled fire.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    l->addWidget(m_table, 1);
    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex& index) { onRowClicked(m_table, index); });
    connect(m_table, &QTableView::customContextMenuRequested, this, &HomePage::showRecordingMenu);
    // A checkbox click extends a range only if Shift was held at the press. takePressModifiers
    // consumes the recorded modifiers so they don't leak into a later click.
    connect(m_model, &RecordingsModel::checkToggled, this, [this](const QString& id) {
        toggle(false, id, takePressModifiers() & Qt::ShiftModifier);
    });
    connect(m_model, &RecordingsModel::renameRequested, this, &HomePage::renameRecording);
    // Clicking the checkbox column's header selects all shown rows, or clears the selection if
    // they are all selected already.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == RecordingsModel::Select)
            selectAllShown();
    });

    m_noMatch = new QWidget(m_listView);
    {
        auto* col = new QVBoxLayout(m_noMatch);
        m_noMatchText = new QLabel(m_noMatch);
        m_noMatchText->setObjectName(QStringLiteral("noMatchText"));
        m_noMatchText->setAlignment(Qt::AlignCenter);
        m_noMatchButton = button(QString(), m_noMatch, "noMatchAction");
        col->addStretch(1);
        col->addWidget(m_noMatchText);
        col->addWidget(m_noMatchButton, 0, Qt::AlignCenter);
        col->addStretch(1);
        // If a search or filter is active, both are reset, and each reset triggers refreshList.
        // Otherwise the empty Ungrouped view switches to All recordings.
        connect(m_noMatchButton, &QPushButton::clicked, this, [this] {
            if (!m_search->text().isEmpty() || m_filter->currentIndex() != 0) {
                m_search->clear();
                m_filter->setCurrentIndex(0);
            } else {
                setRootView(RootView::All);
            }
        });
    }
    l->addWidget(m_noMatch, 1);
    return m_listView;
}

QWidget* HomePage::buildFolderView() {
    // A header with back, colour tile, name, description and actions, then the folder selection
    // bar, the grouped table and an empty-folder placeholder.
    m_folderView = new QWidget(m_main);
    auto* l = new QVBoxLayout(m_folderView);
    l->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    auto* back = new QToolButton(m_folderView);
    back->setObjectName(QStringLiteral("closeFolder"));
    back->setText(QStringLiteral("←"));
    back->setAccessibleName(QStringLiteral("Back to the library"));
    back->setToolTip(QStringLiteral("Back to the library"));
    back->setAutoRaise(true);
    header->addWidget(back);
    m_folderTile = new QLabel(m_folderView);
    m_folderTile->setFixedSize(36, 36);
    header->addWidget(m_folderTile);
    auto* names = new QVBoxLayout;
    m_folderName = heading(QString(), m_folderView, 1.25);
    m_folderName->setObjectName(QStringLiteral("folderName"));
    m_folderDescription = muted(QString(), m_folderView);
    m_folderDescription->setObjectName(QStringLiteral("folderDescription"));
    names->addWidget(m_folderName);
    names->addWidget(m_folderDescription);
    header->addLayout(names, 1);
    auto* add = button(QStringLiteral("Add Recording"), m_folderView, "folderAddRecording");
    auto* sortDates = button(QStringLiteral("Sort by Date"), m_folderView, "folderSortByDate");
    auto* unsortDates = button(QStringLiteral("Unsort Dates"), m_folderView, "folderUnsortDates");
    auto* more = new QToolButton(m_folderView);
    more->setObjectName(QStringLiteral("folderMore"));
    more->setText(QStringLiteral("⋯"));
    more->setAccessibleName(QStringLiteral("More folder actions"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    auto* edit = menu->addAction(QStringLiteral("Edit Folder"));
    auto* remove = menu->addAction(QStringLiteral("Delete Folder"));
    more->setMenu(menu);
    header->addWidget(add);
    header->addWidget(sortDates);
    header->addWidget(unsortDates);
    header->addWidget(more);
    l->addLayout(header);
    // Closing the folder goes through openFolder, which also drops the folder selection.
    connect(back, &QToolButton::clicked, this, [this] { openFolder(std::nullopt); });
    // No recordings are preselected. The dialog still gets the open folder, so it starts on the
    // recordings step of that folder.
    connect(add, &QPushButton::clicked, this, [this] { showAddToFolderDialog({}); });
    connect(edit, &QAction::triggered, this, [this] {
        if (m_openFolder)
            showFolderDialog(*m_openFolder);
    });
    connect(remove, &QAction::triggered, this, [this] {
        if (m_openFolder)
            deleteFolder(*m_openFolder);
    });
    // Applies a date label mode to the open folder. When some folder rows are selected their
    // recording ids are sent; when none are, std::nullopt is sent rather than an empty list. The
    // lambda is copied into each connection below.
    const auto dateLabels = [this](store::DateLabelMode mode) {
        if (!m_openFolder)
            return;
        std::optional<std::vector<std::string>> ids;
        if (!m_folderSelected.isEmpty()) {
            ids.emplace();
            for (const QString& id : m_folderSelected)
                ids->push_back(id.toStdString());
        }
        m_s.library.setFolderDateLabels(
            m_openFolder->toStdString(), mode, ids, [this](bool) { finished(); },
            [this](const QString& m) { failed(QStringLiteral("Could not update the folder"), m); });
    };
    connect(sortDates, &QPushButton::clicked, this,
            [dateLabels] { dateLabels(store::DateLabelMode::RecordingDate); });
    connect(unsortDates, &QPushButton::clicked, this,
            [dateLabels] { dateLabels(store::DateLabelMode::Clear); });

    // Shown while any folder row is selected. Unsort and Merge appear only when they apply, as
    // decided in refreshSelectionBars.
    m_folderSelectionBar = card(m_folderView, "folderSelectionBar");
    {
        auto* row = new QHBoxLayout(m_folderSelectionBar);
        m_folderSelectionCount = new QLabel(m_folderSelectionBar);
        m_folderSelectionCount->setObjectName(QStringLiteral("folderSelectionCount"));
        auto* clear = button(QStringLiteral("Clear"), m_folderSelectionBar, "folderClearSelection");
        auto* del = button(QStringLiteral("Delete"), m_folderSelectionBar, "folderDeleteSelected");
        m_folderUnsortSelected =
            button(QStringLiteral("Unsort Dates"), m_folderSelectionBar, "folderUnsortSelected");
        m_folderMerge =
            button(QStringLiteral("Merge"), m_folderSelectionBar, "folderMergeSelected");
        auto* removeItems = button(QStringLiteral("Remove from Folder"), m_folderSelectionBar,
                                   "folderRemoveSelected");
        row->addWidget(m_folderSelectionCount);
        row->addWidget(clear);
        row->addStretch(1);
        row->addWidget(del);
        row->addWidget(m_folderUnsortSelected);
        row->addWidget(m_folderMerge);
        row->addWidget(removeItems);
        connect(clear, &QPushButton::clicked, this, [this] {
            m_folderSelected.clear();
            refreshSelectionBars();
        });
        connect(del, &QPushButton::clicked, this, [this] {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_folderSelected.contains(id))
                    ids << id;
            deleteRecordings(ids);
        });
        // Same operation as the header's Unsort Dates, but always limited to the selection, which
        // is non-empty whenever this bar is visible.
        connect(m_folderUnsortSelected, &QPushButton::clicked, this,
                [dateLabels] { dateLabels(store::DateLabelMode::Clear); });
        connect(m_folderMerge, &QPushButton::clicked, this, [this] {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_folderSelected.contains(id))
                    ids << id;
            showMergeDialog(ids);
        });
        // Removal works on folder item ids, not recording ids. A recording can fill several rows
        // of one folder, and every row whose recording is selected adds its own item. For example,
        // a recording filed under two date labels gives two items to remove.
        connect(removeItems, &QPushButton::clicked, this, [this] {
            std::vector<std::string> items;
            for (const RecordingRow* row : m_folderModel->displayOrder())
                if (m_folderSelected.contains(q(row->recording->id)))
                    items.push_back(row->itemId);
            m_s.library.removeFolderItems(
                items,
                [this](bool) {
                    m_folderSelected.clear();
                    refreshSelectionBars();
                    finished();
                },
                [this](const QString& m) {
                    failed(QStringLiteral("Could not remove from the folder"), m);
                });
        });
    }
    l->addWidget(m_folderSelectionBar);

    m_folderModel = new RecordingsModel(this);
    m_folderTable = makeTable(m_folderView, m_folderModel, "folderTable");
    // The folder table never shows the Recorded or Added columns.
    m_folderTable->setColumnHidden(RecordingsModel::Recorded, true);
    m_folderTable->setColumnHidden(RecordingsModel::Added, true);
    m_folderTable->installEventFilter(this);
    m_folderTable->viewport()->installEventFilter(this);
    l->addWidget(m_folderTable, 1);
    connect(m_folderTable, &QTableView::clicked, this,
            [this](const QModelIndex& index) { onRowClicked(m_folderTable, index); });
    connect(m_folderModel, &RecordingsModel::checkToggled, this, [this](const QString& id) {
        toggle(true, id, takePressModifiers() & Qt::ShiftModifier);
    });
    connect(m_folderModel, &RecordingsModel::renameRequested, this, &HomePage::renameRecording);

    // Shown instead of the table when the folder has no items.
    m_folderEmpty = new QWidget(m_folderView);
    {
        auto* col = new QVBoxLayout(m_folderEmpty);
        col->addStretch(1);
        auto* title = heading(QStringLiteral("No recordings yet"), m_folderEmpty, 1.1);
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        auto* text =
            muted(QStringLiteral("Add recordings to this folder to organize them"), m_folderEmpty);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto* addEmpty = button(QStringLiteral("Add Recording"), m_folderEmpty, "folderEmptyAdd");
        col->addWidget(addEmpty, 0, Qt::AlignCenter);
        col->addStretch(1);
        connect(addEmpty, &QPushButton::clicked, this, [this] { showAddToFolderDialog({}); });
    }
    l->addWidget(m_folderEmpty, 1);
    return m_folderView;
}

QWidget* HomePage::buildEmptyView() {
    // Shown when the library is Ready but has no recordings. It offers an import, the sample
    // recordings and a keyboard hint.
    m_emptyView = new QWidget(m_main);
    m_emptyView->setObjectName(QStringLiteral("libraryEmpty"));
    auto* outer = new QVBoxLayout(m_emptyView);
    auto* panel = new QFrame(m_emptyView);
    panel->setObjectName(QStringLiteral("emptyPanel"));
    panel->setStyleSheet(
        QStringLiteral("#emptyPanel{border:2px dashed palette(mid);border-radius:12px}"));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(32, 32, 32, 32);
    auto* icon = new QLabel(QStringLiteral("🗎"), panel);
    QFont big = icon->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    icon->setFont(big);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QStringLiteral("Document"));
    l->addWidget(icon);
    auto* title = heading(QStringLiteral("No recordings yet"), panel, 1.2);
    title->setAlignment(Qt::AlignCenter);
    l->addWidget(title);
    auto* text =
        muted(QStringLiteral("Import COMTRADE files to keep them in your library. Recordings you "
                             "open in the viewer are added here too."),
              panel);
    text->setAlignment(Qt::AlignCenter);
    l->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_emptyImport = button(QStringLiteral("Import recordings"), panel, "emptyImport");
    m_emptySamples = button(QStringLiteral("Add the sample recordings"), panel, "addSamples");
    buttons->addWidget(m_emptyImport);
    buttons->addWidget(m_emptySamples);
    buttons->addStretch(1);
    l->addLayout(buttons);
    auto* hint = new QHBoxLayout;
    hint->addStretch(1);
    auto* hintText =
        muted(QStringLiteral("You can also drop .cff files or .cfg and .dat pairs anywhere on "
                             "this page. Shortcut: "),
              panel);
    hintText->setWordWrap(false);
    hint->addWidget(hintText);
    hint->addWidget(makeKbd(QStringLiteral("Ctrl"), panel));
    hint->addWidget(makeKbd(QStringLiteral("I"), panel));
    hint->addStretch(1);
    l->addLayout(hint);
    outer->addWidget(panel);
    outer->addStretch(1);
    // Both buttons are disabled by refresh() while an import runs.
    connect(m_emptyImport, &QPushButton::clicked, this, &HomePage::importWithDialog);
    connect(m_emptySamples, &QPushButton::clicked, this, &HomePage::addSampleRecordings);
    return m_emptyView;
}

void HomePage::buildDropOverlay() {
    // Kept out of the layout and given geometry when a drag enters or the page resizes. It is
    // transparent for mouse events, so the widgets beneath still get clicks while it shows.
    m_dropOverlay = new QFrame(this);
    m_dropOverlay->setObjectName(QStringLiteral("dropOverlay"));
    m_dropOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropOverlay->setStyleSheet(
        QStringLiteral("#dropOverlay{border:2px dashed palette(highlight);border-radius:16px;"
                       "background:rgba(59,130,246,40)}"));
    auto* l = new QVBoxLayout(m_dropOverlay);
    l->addStretch(1);
    auto* icon = new QLabel(QStringLiteral("⭳"), m_dropOverlay);
    QFont big = icon->font();
    big.setPointSizeF(big.pointSizeF() * 3);
    icon->setFont(big);
    icon->setAlignment(Qt::AlignCenter);
    l->addWidget(icon);
    auto* title = heading(QStringLiteral("Drop to add to the library"), m_dropOverlay, 1.3);
    title->setAlignment(Qt::AlignCenter);
    l->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral(
            ".cff files, or .cfg and .dat pairs. Your original files stay where they are."),
        m_dropOverlay);
    text->setAlignment(Qt::AlignCenter);
    l->addWidget(text);
    l->addStretch(1);
    m_dropOverlay->hide();
}

void HomePage::installShortcuts() {
    // WidgetWithChildrenShortcut makes each shortcut fire only while focus is inside this page.
    const auto add = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_I), [this] { importWithDialog(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { showFolderDialog(); });
    // Search belongs to the list view, so Ctrl+F does nothing while a folder is open.
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (m_openFolder)
            return;
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
}

// --- state to screen

std::string HomePage::sortKey() const {
    // The user's choice on this page wins. Otherwise the string setting
    // "dashboard.defaultSortOrder" is used, and a missing or non-string value leaves it empty.
    // normalizeSortKey then decides what the empty or stored value becomes.
    if (m_sortKey)
        return *m_sortKey;
    std::string setting;
    if (m_s.settings) {
        const auto value = m_s.settings->value("dashboard.defaultSortOrder");
        if (value.is_string())
            setting = value.get<std::string>();
    }
    return library::normalizeSortKey(setting);
}

void HomePage::refresh() {
    // Work runs in this order: counts and buttons, then the status panels, then (only when Ready)
    // folder check, pruning, sidebar, current view and list.
    const store::LibraryStatus status = m_s.library.status();
    const auto& snap = *m_s.library.snapshot();
    const bool ready = status == store::LibraryStatus::Ready;

    // Sums every recording's stored size for the "on this computer" part of the counts line.
    long long total = 0;
    for (const auto& r : snap.recordings)
        total += r.sizeBytes;
    QString counts =
        recordingCount(qsizetype(snap.recordings.size())) + QStringLiteral(" in your library");
    // The folder part is added only when folders exist: " · 1 folder" for one and " · 2 folders"
    // for two.
    if (!snap.folders.empty())
        counts += QStringLiteral(" · %1 folder%2")
                      .arg(snap.folders.size())
                      .arg(snap.folders.size() == 1 ? "" : "s");
    if (!snap.recordings.empty())
        counts +=
            QStringLiteral(" · %1 on this computer").arg(q(library::formatBytes(double(total))));
    m_counts->setText(counts);
    // The counts show only when Ready. The title button needs Ready and no import. The empty
    // view's buttons only check for an import, since that view shows only when Ready.
    m_counts->setVisible(ready);
    m_import->setEnabled(ready && !m_importing);
    m_emptyImport->setEnabled(!m_importing);
    m_emptySamples->setEnabled(!m_importing);

    m_errorAlert->setVisible(status == store::LibraryStatus::Error);
    m_errorMessage->setText(m_s.library.error());
    m_loading->setVisible(status == store::LibraryStatus::Loading);
    m_body->setVisible(ready);
    // When the library is not Ready the body is hidden, so the views are not rebuilt from the
    // snapshot.
    if (!ready)
        return;

    // The open folder may have been deleted, for example from the sidebar menu. The page then
    // falls back to the list and drops the folder selection.
    if (m_openFolder && !m_s.library.folder(m_openFolder->toStdString())) {
        m_openFolder.reset();
        m_folderSelected.clear();
    }
    // Ids that left the library leave the selection.
    const auto prune = [this](QSet<QString>& set) {
        for (auto it = set.begin(); it != set.end();) {
            it = m_s.library.recording(it->toStdString()) ? std::next(it) : set.erase(it);
        }
    };
    prune(m_selected);
    prune(m_folderSelected);

    // Folder view wins over everything, then the empty view when there are no recordings, then the
    // list. refreshList still runs when a folder is open, so the list is current on return.
    refreshSidebar();
    if (m_openFolder) {
        m_main->setCurrentWidget(m_folderView);
        refreshFolder();
    } else if (snap.recordings.empty()) {
        m_main->setCurrentWidget(m_emptyView);
    } else {
        m_main->setCurrentWidget(m_listView);
    }
    refreshList();
    // The first time the library is Ready, recordings added before the page loaded are
    // highlighted, but only if the page is visible. Otherwise showEvent takes them later.
    if (!m_wasReady) {
        m_wasReady = true;
        if (isVisible())
            takeJustAdded();
    }
}

// The Ungrouped count is the number of recordings that ungroupedRecordingRefs finds outside every
// folder item.
void HomePage::refreshSidebar() {
    const auto& snap = *m_s.library.snapshot();
    const int ungrouped =
        int(library::ungroupedRecordingRefs(snap.recordings, snap.items).size());
    setSidebarItem(m_libraryList->item(0), QStringLiteral("All recordings"),
                   int(snap.recordings.size()));
    setSidebarItem(m_libraryList->item(1), QStringLiteral("Ungrouped"), ungrouped);
    {
        // Blocks signals while the selection is set by code. No Library row is selected while a
        // folder is open.
        const QSignalBlocker block(m_libraryList);
        m_libraryList->clearSelection();
        if (!m_openFolder)
            m_libraryList->item(m_rootView == RootView::All ? 0 : 1)->setSelected(true);
    }
    m_folderHeading->setText(QStringLiteral("Folders  %1").arg(snap.folders.size()));
    m_folderHeading->setAccessibleName(QStringLiteral("Folders, %1").arg(snap.folders.size()));
    const auto counts = library::folderCounts(snap.items);
    const QSignalBlocker block(m_folderList);
    // The folder list is rebuilt from scratch each time. Counts come from folderCounts over the
    // items, and a folder with no entry there shows 0. The open folder's row is reselected.
    m_folderList->clear();
    for (const auto& folder : snap.folders) {
        auto* item = new QListWidgetItem(m_folderList);
        const auto it = counts.find(folder.id);
        setSidebarItem(item, q(folder.name), it == counts.end() ? 0 : it->second);
        item->setData(IdRole, q(folder.id));
        item->setData(ColorRole, q(folder.color));
        if (m_openFolder && *m_openFolder == q(folder.id))
            item->setSelected(true);
    }
    m_folderList->setVisible(!snap.folders.empty());
    m_noFolders->setVisible(snap.folders.empty());
}

void HomePage::refreshList() {
    // The snapshot is held for the whole rebuild so the recording pointers below stay valid.
    const std::shared_ptr<const store::LibrarySnapshot> snapshot = m_s.library.snapshot();
    const auto& snap = *snapshot;
    library::RecordingRefs shown =
        m_rootView == RootView::All ? library::recordingRefs(snap.recordings)
                                    : library::ungroupedRecordingRefs(snap.recordings, snap.items);
    const std::string key = sortKey();
    {
        const QSignalBlocker block(m_sort);
        // Puts the combo on the key in effect. findData returns -1 for an unknown key, and
        // std::max turns that into the first option.
        m_sort->setCurrentIndex(std::max(0, m_sort->findData(q(key))));
    }
    const std::string query = m_search->text().toStdString();
    const std::string filter = m_filter->currentData().toString().toStdString();
    // Sorting happens before filtering, so the filtered rows keep the sorted order.
    library::sortRecordingRefs(shown, key);
    shown = library::filterRecordingRefs(shown, query, filter);
    // Rows share the snapshot: they stay valid after the library publishes
    // another one, and building them copies no record.
    const auto rowOf = [&snapshot](const library::LibraryRecording* r) {
        return RecordingRow{std::shared_ptr<const library::LibraryRecording>(snapshot, r), {}};
    };

    std::vector<RecordingGroup> groups;
    // Each date group becomes a section. Undated recordings get an empty key and the title "No
    // recording date". Ungrouped mode puts every row into a single group.
    if (m_grouped) {
        for (auto& g : library::groupRecordingRefsByDate(shown)) {
            RecordingGroup group;
            group.key = g.key ? q(*g.key) : QString();
            group.title =
                g.key ? q(library::formatDateKey(*g.key)) : QStringLiteral("No recording date");
            group.rows.reserve(g.recordings.size());
            for (const library::LibraryRecording* r : g.recordings)
                group.rows.push_back(rowOf(r));
            groups.push_back(std::move(group));
        }
    } else {
        RecordingGroup all;
        all.rows.reserve(shown.size());
        for (const library::LibraryRecording* r : shown)
            all.rows.push_back(rowOf(r));
        groups.push_back(std::move(all));
    }
    // The collapsed group keys are passed so the model can hide those groups' rows.
    m_model->setContent(std::move(groups), m_grouped, m_collapsed);
    m_model->setSelected(m_selected);
    m_model->setHighlighted(m_highlighted);
    m_model->setDeleting(m_deleting);
    // Spans are cleared first because header rows move between rebuilds. Headers span every column
    // and are one line plus 14 px tall; recording rows are set to two lines plus 8 px.
    if (m_grouped) {
        m_table->clearSpans();
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->isHeader(row))
                m_table->setSpan(row, 0, 1, RecordingsModel::ColumnCount);
        for (int row = 0; row < m_model->rowCount(); ++row)
            m_table->setRowHeight(row, m_model->isHeader(row) ? fontMetrics().height() + 14
                                                              : fontMetrics().height() * 2 + 8);
    } else {
        m_table->clearSpans();
    }

    // With no rows, the table gives way to the no-match placeholder. Its wording counts as
    // searching when the trimmed search is non-empty or the filter value is not "all". Otherwise
    // the only way to get no rows is an empty Ungrouped view.
    const bool any = !shown.empty();
    m_sectionHeader->setVisible(any);
    m_sectionTitle->setText(m_rootView == RootView::All ? QStringLiteral("All Recordings")
                                                        : QStringLiteral("Ungrouped Recordings"));
    m_sectionCount->setText(recordingCount(qsizetype(shown.size())));
    m_groupButton->setChecked(m_grouped);
    m_groupBanner->setVisible(any && m_grouped);
    m_table->setVisible(any);
    m_noMatch->setVisible(!any);
    const bool searching = !m_search->text().trimmed().isEmpty() || filter != "all";
    m_noMatchText->setText(searching ? QStringLiteral("No recordings match your search.")
                                     : QStringLiteral("All recordings are organized in folders"));
    m_noMatchButton->setText(searching ? QStringLiteral("Clear search and filters")
                                       : QStringLiteral("Show all recordings"));
    refreshSelectionBars();
}

void HomePage::refreshFolder() {
    // Expects m_openFolder to be set, since it is dereferenced, and does nothing if that folder is
    // gone.
    const std::shared_ptr<const store::LibrarySnapshot> snapshot = m_s.library.snapshot();
    const auto& snap = *snapshot;
    const library::LibraryFolder* folder = m_s.library.folder(m_openFolder->toStdString());
    if (!folder)
        return;
    m_folderName->setText(q(folder->name));
    m_folderDescription->setText(q(folder->description));
    m_folderDescription->setVisible(!folder->description.empty());
    m_folderTile->setStyleSheet(
        QStringLiteral("background:%1;border-radius:8px").arg(q(folder->color)));
    m_folderTile->setAccessibleName(QStringLiteral("Folder colour %1").arg(q(folder->color)));

    // The ungrouped items become one group that comes before all the dated groups.
    RecordingGroup ungrouped{QStringLiteral("\x01ungrouped"), QStringLiteral("Ungrouped"), {}};
    // Dated groups are ordered by label with std::greater, so they sort in descending string
    // order. For example, "2024-05-01" comes before "2023-12-31".
    std::map<std::string, RecordingGroup, std::greater<>> dated;
    // The folder's items by recording, so the rows follow the library's order
    // in one pass over the recordings.
    std::unordered_map<std::string_view, std::vector<const library::LibraryFolderItem*>> itemsOf;
    for (const auto& item : snap.items)
        if (item.folder_id == folder->id)
            itemsOf[item.recording_id].push_back(&item);
    for (const auto& r : snap.recordings) {
        const auto found = itemsOf.find(r.id);
        if (found == itemsOf.end())
            continue;
        // A recording with several items in this folder gets one row per item, each carrying that
        // item's id.
        for (const library::LibraryFolderItem* item : found->second) {
            RecordingRow row{std::shared_ptr<const library::LibraryRecording>(snapshot, &r),
                             item->id};
            if (item->date_label) {
                auto& g = dated[*item->date_label];
                // Label groups use the raw label as both key and title.
                g.key = g.title = q(*item->date_label);
                g.rows.push_back(std::move(row));
            } else {
                ungrouped.rows.push_back(std::move(row));
            }
        }
    }
    std::vector<RecordingGroup> groups;
    if (!ungrouped.rows.empty())
        groups.push_back(std::move(ungrouped));
    for (auto& [label, g] : dated)
        groups.push_back(std::move(g));
    // Empty means the folder has no items that match a recording in the snapshot.
    const bool empty = groups.empty();
    // The folder model is always grouped, and its collapsed groups are kept apart from the list's.
    m_folderModel->setContent(std::move(groups), true, m_folderCollapsed);
    m_folderModel->setSelected(m_folderSelected);
    m_folderModel->setHighlighted(m_highlighted);
    m_folderModel->setDeleting(m_deleting);
    m_folderTable->clearSpans();
    // Only header rows span and get a height. Recording rows keep the table's default row height.
    for (int row = 0; row < m_folderModel->rowCount(); ++row) {
        if (m_folderModel->isHeader(row)) {
            m_folderTable->setSpan(row, 0, 1, RecordingsModel::ColumnCount);
            m_folderTable->setRowHeight(row, fontMetrics().height() + 14);
        }
    }
    m_folderTable->setVisible(!empty);
    m_folderEmpty->setVisible(empty);
    refreshSelectionBars();
}

void HomePage::refreshSelectionBars() {
    // Counts the selected ids, so a recording shown in several folder rows counts once.
    m_model->setSelected(m_selected);
    m_selectionBar->setVisible(!m_selected.isEmpty());
    m_selectionCount->setText(QStringLiteral("%1 selected").arg(m_selected.size()));
    m_exportSelected->setVisible(m_selected.size() == 1);
    m_mergeSelected->setVisible(m_selected.size() == 2);

    m_folderModel->setSelected(m_folderSelected);
    m_folderSelectionBar->setVisible(!m_folderSelected.isEmpty());
    m_folderSelectionCount->setText(QStringLiteral("%1 selected").arg(m_folderSelected.size()));
    // Unsort Selected shows only when at least one selected row's own folder item has a date
    // label. Each selected row is looked up by its item id in the snapshot.
    bool labelled = false;
    for (const RecordingRow* row : m_folderModel->displayOrder())
        if (m_folderSelected.contains(q(row->recording->id))) {
            const auto& items = m_s.library.snapshot()->items;
            labelled |= std::any_of(items.begin(), items.end(), [&](const auto& item) {
                return item.id == row->itemId && item.date_label.has_value();
            });
        }
    m_folderUnsortSelected->setVisible(labelled);
    m_folderMerge->setVisible(m_folderSelected.size() == 2);
}

QStringList HomePage::displayOrder() const {
    // Ids are taken in the current view's row order, from the folder model when a folder is open.
    // Duplicates are skipped because a recording can fill several folder rows.
    QStringList ids;
    const RecordingsModel* model = m_openFolder ? m_folderModel : m_model;
    for (const RecordingRow* row : model->displayOrder()) {
        const QString id = q(row->recording->id);
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

// --- navigation and selection

void HomePage::setRootView(RootView view) {
    // Switching between All and Ungrouped clears the list selection and anchor, and closes any
    // open folder.
    m_rootView = view;
    m_selected.clear();
    m_anchor.clear();
    if (m_openFolder) {
        m_openFolder.reset();
        m_folderSelected.clear();
    }
    refresh();
}

void HomePage::openFolder(const std::optional<QString>& id) {
    // std::nullopt closes the folder. Both selections, both anchors and the folder's collapsed
    // groups are reset; the list's collapsed groups are kept.
    m_openFolder = id;
    m_selected.clear();
    m_folderSelected.clear();
    m_anchor.clear();
    m_folderAnchor.clear();
    m_folderCollapsed.clear();
    refresh();
}

void HomePage::selectAllShown() {
    // Only acts in the list view. If every shown id is already selected, the whole selection is
    // cleared; otherwise the shown ids are added. Nothing shown means nothing is added.
    if (m_openFolder)
        return;
    const QStringList shown = displayOrder();
    const bool all = !shown.isEmpty() &&
                     std::all_of(shown.begin(), shown.end(),
                                 [this](const QString& id) { return m_selected.contains(id); });
    if (all) {
        m_selected.clear();
    } else {
        for (const QString& id : shown)
            m_selected.insert(id);
    }
    refreshSelectionBars();
}

void HomePage::clearSelection() {
    m_selected.clear();
    refreshSelectionBars();
}

void HomePage::toggle(bool folderView, const QString& id, bool range) {
    // Picks the set and anchor of the view that fired.
    QSet<QString>& selected = folderView ? m_folderSelected : m_selected;
    QString& anchor = folderView ? m_folderAnchor : m_anchor;
    const QStringList order = displayOrder();
    const qsizetype from = anchor.isEmpty() ? -1 : order.indexOf(anchor);
    const qsizetype to = order.indexOf(id);
    // A range only adds, from the anchor to the clicked row inclusive. For example, with order [a,
    // b, c, d], anchor b and a shift-click on d, b, c and d are added. If the anchor isn't shown,
    // for example because it was filtered out, the click toggles the row instead. Either way the
    // anchor moves to the clicked id.
    if (range && from >= 0 && to >= 0) {
        for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
            selected.insert(order[i]);
    } else if (selected.contains(id)) {
        selected.remove(id);
    } else {
        selected.insert(id);
    }
    anchor = id;
    refreshSelectionBars();
}

Qt::KeyboardModifiers HomePage::takePressModifiers() {
    // Returns the modifiers from the last press on a table, or none when no press was recorded, as
    // with keyboard activation. It clears them so each press is used once.
    const Qt::KeyboardModifiers mods = m_pressModifiers.value_or(Qt::NoModifier);
    m_pressModifiers.reset();
    return mods;
}

// A click on a header row toggles that group's collapse and rebuilds only its view. Clicks in the
// checkbox column are left to the model's checkToggled signal, which consumes the press modifiers
// itself. Rows being deleted ignore clicks. Shift selects a range, Ctrl toggles, and a plain click
// sets the anchor and opens the recording.
void HomePage::onRowClicked(QTableView* view, const QModelIndex& index) {
    auto* model = static_cast<RecordingsModel*>(view->model());
    const bool folderView = view == m_folderTable;
    if (model->isHeader(index.row())) {
        QSet<QString>& collapsed = folderView ? m_folderCollapsed : m_collapsed;
        const QString key = index.data(RecordingsModel::GroupKeyRole).toString();
        // remove returns false when the key was not there, so the key is inserted instead.
        if (!collapsed.remove(key))
            collapsed.insert(key);
        if (folderView) {
            refreshFolder();
        } else {
            refreshList();
        }
        return;
    }
    const RecordingRow* row = model->rowAt(index.row());
    if (!row || index.column() == RecordingsModel::Select)
        return;
    const QString id = q(row->recording->id);
    if (m_deleting.contains(id))
        return;
    const Qt::KeyboardModifiers mods = takePressModifiers();
    if (mods & Qt::ShiftModifier) {
        toggle(folderView, id, true);
    } else if (mods & Qt::ControlModifier) {
        toggle(folderView, id, false);
    } else {
        (folderView ? m_folderAnchor : m_anchor) = id;
        openRecording(id);
    }
}

// --- operations

bool HomePage::confirm(const ConfirmRequest& request) {
    // Uses the injected confirm function when one is given, and otherwise the shared dialog over
    // this window.
    return m_s.confirm ? m_s.confirm(request) : askConfirm(window(), request);
}

// Shows an error toast, then emits operationFinished just as success paths end in finished().
void HomePage::failed(const QString& title, const QString& message) {
    m_s.toasts.error(title, message);
    emit operationFinished();
}

void HomePage::openRecording(const QString& id) {
    // The service loads the files. On success an open request is queued and, if a navigate
    // function is given, the app moves to the viewer.
    m_s.library.openRecording(
        id.toStdString(),
        [this](LoadedFileSet set) {
            OpenRequest request;
            request.kind = OpenRequest::Kind::Recording;
            request.recording = std::move(set);
            m_s.requests.requestOpen(request);
            if (m_s.navigate)
                m_s.navigate(QStringLiteral("/viewer"));
            finished();
        },
        [this](const QString& m) { failed(QStringLiteral("Could not open the recording"), m); });
}

void HomePage::startRename(const QString& id) {
    // Edits the row in whichever table is current. rowOf returns a negative value when the
    // recording isn't shown, and then nothing happens. The editor is found by the object name
    // "renameEditor", so it must match the name the delegate gives its editor.
    QTableView* view = m_openFolder ? m_folderTable : m_table;
    auto* model = static_cast<RecordingsModel*>(view->model());
    const int row = model->rowOf(id);
    if (row < 0)
        return;
    const QModelIndex index = model->index(row, RecordingsModel::Recording);
    view->setCurrentIndex(index);
    view->edit(index);
    if (auto* editor = view->findChild<QLineEdit*>(QStringLiteral("renameEditor")))
        editor->selectAll();
}

void HomePage::renameRecording(const QString& id, const QString& name) {
    m_s.library.rename(
        id.toStdString(), name.toStdString(), [this](auto) { finished(); },
        [this](const QString& m) { failed(QStringLiteral("Could not rename the recording"), m); });
}

void HomePage::deleteRecordings(const QStringList& ids) {
    // An empty list does nothing. A single recording is named in the title, falling back to its id
    // if the library no longer has it.
    if (ids.isEmpty())
        return;
    ConfirmRequest request;
    if (ids.size() == 1) {
        const auto* r = m_s.library.recording(ids.front().toStdString());
        request.title =
            QStringLiteral("Delete %1 from the library?").arg(r ? q(r->name) : ids.front());
        request.confirmLabel = QStringLiteral("Delete");
    } else {
        request.title = QStringLiteral("Delete %1 recordings from the library?").arg(ids.size());
        request.confirmLabel = QStringLiteral("Delete %1").arg(ids.size());
    }
    request.description = QStringLiteral(
        "Velmor's copy is removed from this computer. The original files on disk are not touched, "
        "and "
        "annotations come back if you open the same files again.");
    request.destructive = true;
    if (!confirm(request))
        return;
    // The ids are marked as deleting in both models before the request, and onRowClicked ignores
    // rows in that state.
    std::vector<std::string> keys;
    for (const QString& id : ids) {
        keys.push_back(id.toStdString());
        m_deleting.insert(id);
    }
    m_model->setDeleting(m_deleting);
    m_folderModel->setDeleting(m_deleting);
    // Runs when the request ends: the marks are cleared either way, but ids leave the selections
    // only on success.
    const auto done = [this, ids](bool ok) {
        for (const QString& id : ids) {
            m_deleting.remove(id);
            if (ok) {
                m_selected.remove(id);
                m_folderSelected.remove(id);
            }
        }
        m_model->setDeleting(m_deleting);
        m_folderModel->setDeleting(m_deleting);
        refreshSelectionBars();
    };
    m_s.library.removeRecordings(
        keys,
        [this, done](int) {
            done(true);
            finished();
        },
        [this, done](const QString& m) {
            done(false);
            failed(QStringLiteral("Could not delete from the library"), m);
        });
}

void HomePage::exportRecording(const QString& id) {
    // An unknown id does nothing. The name is captured now for the messages shown after the
    // asynchronous read.
    const auto* r = m_s.library.recording(id.toStdString());
    if (!r)
        return;
    const QString name = q(r->name);
    m_s.library.readFiles(
        id.toStdString(),
        [this, name](library::LoadedFileSet set) {
            const auto bytes = [](const comtrade::NamedBytes& f) {
                return QByteArray::fromStdString(f.bytes);
            };
            // A .cff set is saved as a single file through saveBlob. A cancelled save, with no
            // error, ends quietly without a toast.
            if (set.files.cff) {
                saveBlob(
                    m_s.bridge, m_s.commands, bytes(*set.files.cff), q(set.files.cff->name),
                    {FileFilter{QStringLiteral("COMTRADE file"), {QStringLiteral("cff")}}}, this,
                    [this, name](SaveOutcome outcome) {
                        if (outcome.saved) {
                            m_s.toasts.success(
                                QStringLiteral("Exported"),
                                QStringLiteral("The original files of %1 were saved.").arg(name));
                            finished();
                        } else if (!outcome.error.isEmpty()) {
                            failed(QStringLiteral("Could not export the recording"), outcome.error);
                        } else {
                            finished();
                        }
                    });
                return;
            }
            // Without a .cff file the set must have a .cfg file, otherwise there is nothing to
            // export.
            if (!set.files.cfg) {
                failed(QStringLiteral("Could not export the recording"),
                       q(library::filesMissingMessage(name.toStdString())));
                return;
            }
            SaveDialogOptions options;
            options.title = q(library::exportDialogTitle(name.toStdString()));
            options.defaultPath = q(set.files.cfg->name);
            options.filters = {
                FileFilter{QStringLiteral("COMTRADE configuration"), {QStringLiteral("cfg")}}};
            const std::optional<QString> path = m_s.bridge.showSaveDialog(options);
            if (!path) {
                finished();
                return;
            }
            // The .cfg file goes to the path the user chose. Each companion that exists is written
            // next to it, at a path that companionExportPath derives from that path and the kind.
            QList<QPair<QString, QByteArray>> files{{*path, bytes(*set.files.cfg)}};
            const std::pair<const char*, const std::optional<comtrade::NamedBytes>*> companions[] =
                {{"dat", &set.files.dat}, {"hdr", &set.files.hdr}, {"inf", &set.files.inf}};
            for (const auto& [kind, file] : companions) {
                if (*file)
                    files.append({q(library::companionExportPath(path->toStdString(), kind)),
                                  bytes(**file)});
            }
            // A cancelled dialog has already returned, so an export with a chosen path always
            // writes at least the .cfg file.
            writeExport(name, std::move(files));
        },
        [this](const QString& m) { failed(QStringLiteral("Could not export the recording"), m); });
}

// Writes the files one after another: each write's callback passes the remaining list back in. An
// empty list means all are done, so the success toast shows. The first failure stops the chain,
// and files already written stay on disk. For example, with cfg and dat the calls are: write cfg,
// write dat, then empty and toast.
void HomePage::writeExport(const QString& name, QList<QPair<QString, QByteArray>> files) {
    if (files.isEmpty()) {
        m_s.toasts.success(QStringLiteral("Exported"),
                           QStringLiteral("The original files of %1 were saved.").arg(name));
        finished();
        return;
    }
    const auto [path, bytes] = files.takeFirst();
    m_s.commands.write_file_bytes(
        host::encodePathHeader(path), host::RequestBody(bytes), this,
        [this, name, files](host::CommandResult<host::NoValue> result) mutable {
            if (!result.ok()) {
                failed(QStringLiteral("Could not export the recording"), result.error());
                return;
            }
            writeExport(name, std::move(files));
        });
}

void HomePage::showFolderDialog(const std::optional<QString>& editFolderId) {
    // When editing, the folder is copied into the dialog. A folder that no longer exists opens
    // nothing.
    std::optional<library::LibraryFolder> editing;
    if (editFolderId) {
        const auto* folder = m_s.library.folder(editFolderId->toStdString());
        if (!folder)
            return;
        editing = *folder;
    }
    auto* dialog = new FolderDialog(editing, this);
    // The dialog deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &FolderDialog::saved, this,
            [this, editFolderId](const QString& name, const QString& description,
                                 const QString& color) {
                if (editFolderId) {
                    m_s.library.updateFolder(
                        editFolderId->toStdString(),
                        {name.toStdString(), description.toStdString(), color.toStdString()},
                        [this](auto) { finished(); },
                        [this](const QString& m) {
                            failed(QStringLiteral("Could not save the folder"), m);
                        });
                    return;
                }
                // A pending Add to Folder selection is taken and cleared in one step, so it
                // reopens at most once, after the new folder is created.
                const QStringList reopen = std::exchange(m_reopenAddToFolder, {});
                m_s.library.createFolder(
                    {name.toStdString(), description.toStdString(), color.toStdString()},
                    [this, reopen](const library::LibraryFolder&) {
                        if (!reopen.isEmpty())
                            showAddToFolderDialog(reopen);
                        finished();
                    },
                    [this](const QString& m) {
                        failed(QStringLiteral("Could not create the folder"), m);
                    });
            });
    // Cancelling the new folder dialog drops the pending selection, so a later new folder doesn't
    // reopen Add to Folder.
    connect(dialog, &QDialog::rejected, this, [this] { m_reopenAddToFolder.clear(); });
    dialog->open();
}

void HomePage::showAddToFolderDialog(const QStringList& preselected) {
    std::vector<std::string> ids;
    for (const QString& id : preselected)
        ids.push_back(id.toStdString());
    std::optional<std::string> folder;
    if (m_openFolder)
        folder = m_openFolder->toStdString();
    // The dialog works on the snapshot taken now and later changes to the library don't reach it.
    // The open folder, if any, is passed as the folder already chosen.
    auto* dialog = new AddToFolderDialog(m_s.library.snapshot(), folder, ids, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the preselection for reopening, then opens the folder dialog on the next event loop
    // turn rather than inside this signal's handler.
    connect(dialog, &AddToFolderDialog::newFolderRequested, this, [this, preselected] {
        m_reopenAddToFolder = preselected;
        QTimer::singleShot(0, this, [this] { showFolderDialog(); });
    });
    connect(dialog, &AddToFolderDialog::addRequested, this,
            [this](const QString& folderId, const QStringList& recordingIds,
                   const std::optional<QString>& label) {
                std::vector<std::string> keys;
                for (const QString& id : recordingIds)
                    keys.push_back(id.toStdString());
                std::optional<std::string> dateLabel;
                if (label)
                    dateLabel = label->toStdString();
                // On success both selections are cleared, since the chosen recordings were just
                // filed.
                m_s.library.addToFolder(
                    folderId.toStdString(), keys, dateLabel,
                    [this](int) {
                        m_selected.clear();
                        m_folderSelected.clear();
                        refreshSelectionBars();
                        finished();
                    },
                    [this](const QString& m) {
                        failed(QStringLiteral("Could not add to the folder"), m);
                    });
            });
    dialog->open();
}

MergeDialog* HomePage::mergeDialog() const {
    return m_mergeDialog.data();
}

void HomePage::showMergeDialog(const QStringList& ids) {
    // Needs at least two ids and no merge dialog already open, and only the first two ids are
    // used. Ids no longer in the library cancel silently.
    if (ids.size() < 2 || m_mergeDialog)
        return;
    const auto* a = m_s.library.recording(ids[0].toStdString());
    const auto* b = m_s.library.recording(ids[1].toStdString());
    if (!a || !b)
        return;
    const auto snapshot = m_s.library.snapshot();
    // A recording's folder: that of its first folder item.
    const auto folderOf = [&](const std::string& recordingId) -> std::optional<MergeFolder> {
        for (const auto& item : snapshot->items) {
            if (item.recording_id != recordingId)
                continue;
            const auto* folder = m_s.library.folder(item.folder_id);
            return MergeFolder{item.folder_id, folder ? folder->name : std::string()};
        }
        return std::nullopt;
    };
    MergeDialogSources sources{library::toRecordingView(*a), library::toRecordingView(*b),
                               folderOf(a->id), folderOf(b->id)};
    auto* dialog = new MergeDialog(m_s.library, std::move(sources), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_mergeDialog = dialog;
    // Closes the dialog, clears both selections and highlights whatever the library reports as
    // just added.
    const auto finish = [this, dialog] {
        dialog->accept();
        m_selected.clear();
        m_folderSelected.clear();
        refreshSelectionBars();
        takeJustAdded();
    };
    connect(dialog, &MergeDialog::completed, this, [finish] { finish(); });
    // Viewing the result finishes the merge first, then opens the chosen recording.
    connect(dialog, &MergeDialog::viewRequested, this, [this, finish](const QString& id) {
        finish();
        openRecording(id);
    });
    dialog->open();
}

void HomePage::deleteFolder(const QString& id) {
    // The confirmation names the folder; a folder that is already gone does nothing.
    const auto* folder = m_s.library.folder(id.toStdString());
    if (!folder)
        return;
    ConfirmRequest request;
    request.title = QStringLiteral("Delete the folder %1?").arg(q(folder->name));
    request.description = QStringLiteral(
        "The recordings in it stay in the library. Recordings that are in no other folder go back "
        "to "
        "Ungrouped.");
    request.confirmLabel = QStringLiteral("Delete folder");
    request.destructive = true;
    if (!confirm(request))
        return;
    m_s.library.deleteFolder(
        id.toStdString(),
        [this, id](bool) {
            // If the deleted folder was open, the page returns to the list.
            if (m_openFolder == id)
                openFolder(std::nullopt);
            finished();
        },
        [this](const QString& m) { failed(QStringLiteral("Could not delete the folder"), m); });
}

// --- import

void HomePage::importWithDialog() {
    // m_importing is set and the page refreshed before the picker opens, so the import buttons are
    // already disabled. A null batch means the picker was cancelled.
    if (m_importing || m_s.library.status() != store::LibraryStatus::Ready)
        return;
    m_importing = true;
    refresh();
    pickRecordingsForImport(m_s.bridge, this, [this](std::optional<LoadedBatch> batch) {
        if (!batch) {
            endImport();
            return;
        }
        runImport(batch->recordings, batch->failed);
    });
}

void HomePage::addSampleRecordings() {
    // Sets the import flag and refreshes before loading the bundled samples, then imports them
    // with no earlier failures.
    if (m_importing)
        return;
    m_importing = true;
    refresh();
    m_s.library.loadSamples([this](QList<LoadedFileSet> sets) { runImport(std::move(sets), {}); },
                            [this](const QString& m) {
                                m_s.toasts.error(QStringLiteral("The recordings were not added"),
                                                 m);
                                endImport();
                            });
}

void HomePage::importDroppedFiles(const QList<ChosenFile>& files) {
    if (m_importing || files.isEmpty())
        return;
    m_importing = true;
    refresh();
    // Files are read and grouped off the UI thread. The list is captured by value so the work
    // doesn't depend on the caller's copy.
    runInBackground(
        this, [files] { return readDroppedFiles(files); },
        [this](LoadedBatch batch) {
            runImport(std::move(batch.recordings), std::move(batch.failed));
        },
        [this](const QString& m) {
            m_s.toasts.error(QStringLiteral("The recordings were not added"), m);
            endImport();
        });
}

void HomePage::runImport(QList<LoadedFileSet> sets, QList<LoadFailure> failedSets) {
    // With nothing to import, the toast reports only the earlier failures, if importMessage makes
    // one.
    if (sets.isEmpty()) {
        if (auto toast = importMessage({0, 0, failedSets}))
            m_s.toasts.show(*toast);
        endImport();
        return;
    }
    // The progress card shows 0 done before the first callback. While a folder is open, imports go
    // into it.
    setProgress(0, int(sets.size()), QString());
    std::optional<std::string> folder;
    if (m_openFolder)
        folder = m_openFolder->toStdString();
    m_s.library.importSets(
        sets, folder,
        [this](int done, int total, const QString& name) { setProgress(done, total, name); },
        [this, failedSets](library::ImportResult result) {
            // Earlier failures are listed first, then the service's failures. Both new and already
            // present recordings are highlighted. The just-added ids are taken and thrown away so
            // showEvent doesn't highlight them a second time.
            QList<LoadFailure> all = failedSets;
            for (const auto& f : result.failed)
                all << LoadFailure{q(f.name), q(f.message)};
            if (auto toast =
                    importMessage({int(result.added.size()), int(result.existing.size()), all}))
                m_s.toasts.show(*toast);
            QSet<QString> ids;
            for (const auto& r : result.added)
                ids.insert(q(r.id));
            for (const auto& r : result.existing)
                ids.insert(q(r.id));
            m_s.library.takeJustAddedIds();
            highlight(ids);
            endImport();
        },
        [this](const QString& m) {
            m_s.toasts.error(QStringLiteral("The recordings were not added"), m);
            endImport();
        });
}

void HomePage::endImport() {
    // The flag is cleared before the refresh so the buttons come back. A pending throttled refresh
    // is dropped because this one refresh replaces it.
    m_importing = false;
    m_importRefresh->stop();
    m_progressCard->hide();
    refresh();
    emit importFinished();
}

void HomePage::setProgress(int done, int total, const QString& name) {
    // Shows nothing unless an import runs and the total is positive.
    if (!m_importing || total <= 0) {
        m_progressCard->hide();
        return;
    }
    // The label counts the item in progress and the bar counts finished ones. For example, done 2
    // and total 10 give "Adding 3 of 10" at 20%; done 10 gives "Adding 10 of 10" at 100%.
    const int k = std::min(done + 1, total);
    QString text = QStringLiteral("Adding %1 of %2").arg(k).arg(total);
    if (!name.isEmpty())
        text += QStringLiteral(": ") + name;
    const int percent = int(std::lround(double(std::min(done, total)) / total * 100));
    m_progressLabel->setText(text);
    m_progressPercent->setText(QStringLiteral("%1%").arg(percent));
    m_progressBar->setValue(percent);
    m_progressBar->setAccessibleDescription(QStringLiteral("%1%").arg(percent));
    m_progressCard->show();
}

void HomePage::highlight(const QSet<QString>& ids) {
    // An empty set leaves any current highlight alone. Otherwise the set replaces the current
    // highlight and the timer restarts.
    if (ids.isEmpty())
        return;
    m_highlighted = ids;
    m_model->setHighlighted(ids);
    m_folderModel->setHighlighted(ids);
    m_highlightTimer->start();
}

void HomePage::takeJustAdded() {
    // Does nothing while the library is not Ready. Taking the ids clears the service's list, so
    // they are highlighted only once.
    if (m_s.library.status() != store::LibraryStatus::Ready)
        return;
    QSet<QString> ids;
    for (const auto& id : m_s.library.takeJustAddedIds())
        ids.insert(q(id));
    highlight(ids);
}

void HomePage::showEvent(QShowEvent* event) {
    // Highlights recordings added while the page was hidden, such as those opened in the viewer.
    QWidget::showEvent(event);
    takeJustAdded();
}

void HomePage::hideEvent(QHideEvent* event) {
    // A highlight cut short by hiding is cleared, so it doesn't linger when the page shows again.
    QWidget::hideEvent(event);
    if (m_highlightTimer->isActive()) {
        m_highlightTimer->stop();
        m_highlighted.clear();
        m_model->setHighlighted({});
        m_folderModel->setHighlighted({});
    }
}

// --- menus

void HomePage::showRecordingMenu(const QPoint& pos) {
    // sender() is the table whose signal fired, with the list table as a fallback. Clicks off a
    // row show no menu. exec blocks until an action is chosen or the menu is dismissed.
    auto* view = qobject_cast<QTableView*>(sender());
    if (!view)
        view = m_table;
    auto* model = static_cast<RecordingsModel*>(view->model());
    const RecordingRow* row = model->rowAt(view->indexAt(pos).row());
    if (!row)
        return;
    const QString id = q(row->recording->id);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("recordingMenu"));
    auto* open = menu.addAction(QStringLiteral("Open in viewer\tEnter"));
    auto* rename = menu.addAction(QStringLiteral("Rename\tF2"));
    auto* exportFiles = menu.addAction(QStringLiteral("Export files"));
    auto* addToFolder = menu.addAction(QStringLiteral("Add to folder"));
    menu.addSeparator();
    auto* remove = menu.addAction(QStringLiteral("Delete\tDel"));
    QAction* chosen = menu.exec(view->viewport()->mapToGlobal(pos));
    if (chosen == open)
        openRecording(id);
    if (chosen == rename)
        startRename(id);
    if (chosen == exportFiles)
        exportRecording(id);
    if (chosen == addToFolder)
        showAddToFolderDialog({id});
    if (chosen == remove)
        deleteRecordings({id});
}

void HomePage::showFolderMenu(const QString& folderId, const QPoint& globalPos) {
    // A blocking menu; the chosen action maps to edit or delete for that folder.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("folderMenu"));
    auto* edit = menu.addAction(QStringLiteral("Edit"));
    auto* remove = menu.addAction(QStringLiteral("Delete"));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == edit)
        showFolderDialog(folderId);
    if (chosen == remove)
        deleteFolder(folderId);
}

// --- keys and drops

bool HomePage::handleKey(QKeyEvent* event) {
    // Only the list view handles these keys, and never while a text field has focus. The keypad
    // flag is removed so keypad Enter counts as Enter. Ctrl+A adds every shown id. Every other key
    // needs no modifiers and a non-empty selection. Enter and F2 act only with exactly one
    // selected, and otherwise go unhandled.
    if (m_openFolder)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (isTextField(focus))
        return false;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        for (const QString& id : displayOrder())
            m_selected.insert(id);
        refreshSelectionBars();
        return true;
    }
    if (mods != Qt::NoModifier || m_selected.isEmpty())
        return false;
    switch (key) {
        case Qt::Key_Escape:
            clearSelection();
            return true;
        case Qt::Key_Delete: {
            QStringList ids;
            for (const QString& id : displayOrder())
                if (m_selected.contains(id))
                    ids << id;
            deleteRecordings(ids);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_selected.size() != 1)
                return false;
            openRecording(*m_selected.begin());
            return true;
        case Qt::Key_F2:
            if (m_selected.size() != 1)
                return false;
            startRename(*m_selected.begin());
            return true;
        default:
            return false;
    }
}

void HomePage::keyPressEvent(QKeyEvent* event) {
    // Keys the page doesn't use go to QWidget's normal handling.
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

// A press on either table's viewport records its modifiers but isn't consumed. Escape in a
// non-empty search clears it and is consumed; with an empty search it passes on. Key presses on a
// table go through handleKey before the table's own handling.
bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == m_table->viewport() || watched == m_folderTable->viewport())) {
        m_pressModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_search && key->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
            m_search->clear();
            return true;
        }
        if ((watched == m_table || watched == m_folderTable) && handleKey(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that carries URLs is accepted and the overlay is shown. Only local files are kept
    // when the drop happens.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // Inset 12 px from the page edges and raised above the body.
    m_dropOverlay->setGeometry(rect().adjusted(12, 12, -12, -12));
    m_dropOverlay->raise();
    m_dropOverlay->show();
}

void HomePage::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    m_dropOverlay->hide();
}

void HomePage::dropEvent(QDropEvent* event) {
    // Non-local URLs are dropped. If none are left, the event is not accepted and nothing is
    // imported.
    m_dropOverlay->hide();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    importDroppedFiles(chosenFilesFromPaths(paths));
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_dropOverlay->isVisible())
        m_dropOverlay->setGeometry(rect().adjusted(12, 12, -12, -12));
    // The list table shows Duration and Added only at 1100 px or wider: at 1099 both are hidden.
    // The folder table is not changed here.
    const bool wide = width() >= 1100;
    m_table->setColumnHidden(RecordingsModel::Duration, !wide);
    m_table->setColumnHidden(RecordingsModel::Added, !wide);
}

}  // namespace velmor::ui
