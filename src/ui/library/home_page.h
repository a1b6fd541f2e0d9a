#pragma once

// "/" and "/recordings": the recordings library page. Lists the library's
// recordings (search, filter, sort, group by date), organises them in
// folders, imports (dialog, samples, drops) with live progress, and opens,
// renames, exports and deletes recordings.
//
// Guarantees:
// - The list is one table model over the library's snapshot of summary
//   records; search, sort and grouping run on that snapshot in memory.
// - Every library operation runs through the LibraryService (off the UI
//   thread); a failure shows an error toast naming what could not be done.
// - Root view, open folder and sort key last for the run of the program; the
//   rest (search, selection, ...) while the page object lives.

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/dialogs.h"
#include "ui/app/recording_drop_zone.h"
#include "ui/app/recording_loader.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace velmor::host {
class Commands;
}

namespace velmor::ui {

class DesktopBridge;
class LibraryService;
class MergeDialog;
class OpenRequests;
class RecordingsModel;
class SettingsAccess;
class ToastService;

struct HomeServices {
    LibraryService& library;
    ToastService& toasts;
    OpenRequests& requests;
    DesktopBridge& bridge;
    host::Commands& commands;
    SettingsAccess* settings = nullptr;
    std::function<void(const QString&)> navigate;
    // Asks a confirmation; a modal ConfirmDialog when empty.
    std::function<bool(const ConfirmRequest&)> confirm;
};

class HomePage : public QWidget {
    Q_OBJECT
public:
    enum class RootView { All, Ungrouped };

    HomePage(HomeServices services, QWidget* parent = nullptr);
    ~HomePage() override;

    // --- what the page's controls do (also reached by shortcuts and menus)
    void importWithDialog();
    void addSampleRecordings();
    void importDroppedFiles(const QList<ChosenFile>& files);
    void openRecording(const QString& id);
    void startRename(const QString& id);
    void renameRecording(const QString& id, const QString& name);
    // With a confirmation.
    void deleteRecordings(const QStringList& ids);
    void exportRecording(const QString& id);
    void showFolderDialog(const std::optional<QString>& editFolderId = std::nullopt);
    void showAddToFolderDialog(const QStringList& preselected);
    // The merge dialog for the first two of `ids` (display order).
    void showMergeDialog(const QStringList& ids);
    // With a confirmation.
    void deleteFolder(const QString& id);
    void openFolder(const std::optional<QString>& id);
    void setRootView(RootView view);
    void selectAllShown();
    void clearSelection();

    // --- state, for the frame and for checks
    bool isImporting() const { return m_importing; }
    RootView rootView() const { return m_rootView; }
    const std::optional<QString>& openFolderId() const { return m_openFolder; }
    QSet<QString> selection() const { return m_selected; }
    QSet<QString> folderSelection() const { return m_folderSelected; }
    QSet<QString> highlighted() const { return m_highlighted; }
    // Recording ids in display order of the list (or the open folder).
    QStringList displayOrder() const;
    QTableView* table() const { return m_table; }
    QTableView* folderTable() const { return m_folderTable; }
    // The merge dialog while it is open.
    MergeDialog* mergeDialog() const;

signals:
    // An import (dialog, samples or drop) has ended, whatever its outcome.
    void importFinished();
    // A library operation started by the page has answered.
    void operationFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTitleRow();
    QWidget* buildSidebar();
    QWidget* buildListView();
    QWidget* buildFolderView();
    QWidget* buildEmptyView();
    void buildDropOverlay();
    void installShortcuts();

    void refresh();
    void refreshSidebar();
    void refreshList();
    void refreshFolder();
    void refreshSelectionBars();
    std::string sortKey() const;

    void runImport(QList<LoadedFileSet> sets, QList<LoadFailure> failed);
    void endImport();
    void setProgress(int done, int total, const QString& name);
    void highlight(const QSet<QString>& ids);
    void takeJustAdded();

    void onRowClicked(QTableView* view, const QModelIndex& index);
    Qt::KeyboardModifiers takePressModifiers();
    void toggle(bool folderView, const QString& id, bool range);
    void showRecordingMenu(const QPoint& pos);
    void showFolderMenu(const QString& folderId, const QPoint& globalPos);
    void writeExport(const QString& name, QList<QPair<QString, QByteArray>> files);
    bool handleKey(QKeyEvent* event);
    bool confirm(const ConfirmRequest& request);
    void failed(const QString& title, const QString& message);
    void finished() { emit operationFinished(); }

    HomeServices m_s;
    RootView m_rootView = RootView::Ungrouped;
    std::optional<QString> m_openFolder;
    std::optional<std::string> m_sortKey;
    QSet<QString> m_selected, m_folderSelected, m_highlighted, m_deleting;
    QString m_anchor, m_folderAnchor;
    QSet<QString> m_collapsed, m_folderCollapsed;
    bool m_grouped = false;
    bool m_importing = false;
    bool m_wasReady = false;
    // The modifiers of the last press on a table, taken by the click or
    // checkbox toggle it causes (toggles by assistive technology have none).
    std::optional<Qt::KeyboardModifiers> m_pressModifiers;
    QStringList m_reopenAddToFolder;  // pre-selection waiting for a new folder

    QLabel* m_counts = nullptr;
    QPushButton* m_import = nullptr;
    QFrame* m_progressCard = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_progressPercent = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QFrame* m_errorAlert = nullptr;
    QLabel* m_errorMessage = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_body = nullptr;
    QStackedWidget* m_main = nullptr;

    QListWidget* m_libraryList = nullptr;
    QLabel* m_folderHeading = nullptr;
    QListWidget* m_folderList = nullptr;
    QLabel* m_noFolders = nullptr;

    QWidget* m_listView = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_filter = nullptr;
    QComboBox* m_sort = nullptr;
    QToolButton* m_groupButton = nullptr;
    QWidget* m_sectionHeader = nullptr;
    QLabel* m_sectionTitle = nullptr;
    QLabel* m_sectionCount = nullptr;
    QFrame* m_selectionBar = nullptr;
    QLabel* m_selectionCount = nullptr;
    QPushButton* m_exportSelected = nullptr;
    QPushButton* m_mergeSelected = nullptr;
    QFrame* m_groupBanner = nullptr;
    QTableView* m_table = nullptr;
    RecordingsModel* m_model = nullptr;
    QWidget* m_noMatch = nullptr;
    QLabel* m_noMatchText = nullptr;
    QPushButton* m_noMatchButton = nullptr;

    QWidget* m_folderView = nullptr;
    QLabel* m_folderTile = nullptr;
    QLabel* m_folderName = nullptr;
    QLabel* m_folderDescription = nullptr;
    QFrame* m_folderSelectionBar = nullptr;
    QLabel* m_folderSelectionCount = nullptr;
    QPushButton* m_folderUnsortSelected = nullptr;
    QPushButton* m_folderMerge = nullptr;
    QTableView* m_folderTable = nullptr;
    RecordingsModel* m_folderModel = nullptr;
    QWidget* m_folderEmpty = nullptr;

    QWidget* m_emptyView = nullptr;
    QPushButton* m_emptyImport = nullptr;
    QPushButton* m_emptySamples = nullptr;

    QWidget* m_dropOverlay = nullptr;
    QPointer<MergeDialog> m_mergeDialog;
    QTimer* m_highlightTimer = nullptr;
    QTimer* m_importRefresh = nullptr;
};

}  // namespace velmor::ui
