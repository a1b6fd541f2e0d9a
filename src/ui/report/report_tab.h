#pragma once

// The "User Report" tab: the block library, the document with its blocks as
// editable cards, the outline with search, the inspector of the selected
// block, templates, undo/redo, and printing to PDF.
//
// The document is the view state's `userReport`; every change goes to the
// page as a view edit, so it is saved with the view state. Undo/redo keeps
// the earlier documents of this recording (cleared when another recording
// or a restored document arrives from outside).

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/report/report.h"
#include "ui/report/report_print.h"
#include "ui/viewer/viewer_tab.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class QElapsedTimer;

namespace velmor::ui::report {

class ReportDocumentArea;

// Largest image file accepted by a drop or the image picker.
inline constexpr qint64 MAX_IMAGE_BYTES = 10 * 1024 * 1024;

// Editor layout key and the older key it replaces.
inline constexpr const char* EDITOR_UI_KEY = "velmor_report_editor_ui";
inline constexpr const char* LEGACY_PANEL_KEY = "velmor_report_panel_state";

class ReportTab : public ViewerTab {
    Q_OBJECT
public:
    explicit ReportTab(TabServices services, QWidget* parent = nullptr);
    ~ReportTab() override;

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    const velmor::report::EditorState& editorState() const { return m_state; }
    const velmor::report::EditorLayout& layoutState() const { return m_layout; }

    // Editor commands (also reached through the widgets).
    void addLibraryItem(const QString& item);
    void addLibraryItemAt(const QString& item, std::size_t index);
    void insertBlocks(std::vector<velmor::report::ReportBlock> blocks);
    void applyTemplate(const QString& templateId);
    void removeBlock(const QString& id);
    void duplicateBlock(const QString& id);
    void moveBlockBy(const QString& id, int delta);
    void clearReport();
    void selectBlock(const std::optional<std::string>& id);
    void patchSelected(const nlohmann::json& fields, const QString& coalesceKey = {});
    void undo();
    void redo();
    void undoRemoval();
    void setInspectorWidth(int width);
    void setLeftOpen(bool open);
    void setRightOpen(bool open);
    // Image files dropped or picked: inserted at `index` as image blocks;
    // files that are not images or too large are refused with a message.
    void insertImageFiles(const QStringList& paths, std::size_t index);

    // What printing reads, from the last update.
    ReportPrintInput printInput() const;
    // Prints off the UI thread, then offers the bytes to the save dialog.
    void print();
    bool isPrinting() const { return m_printing; }

    // The context a new block takes (duration, station, today).
    velmor::report::ReportContext blockContext() const;

signals:
    // The printed bytes, before the save dialog (tests read them here).
    void printed(const QByteArray& pdf);
    void printFailed(const QString& message);

private:
    void build();
    void commit(velmor::report::EditorState next, const QString& coalesceKey = {});
    void showRemoved(const velmor::report::RemovedBlocks& removed);
    void render();
    void renderDocument();
    void renderOutline();
    void renderInspector();
    void renderLayout();
    void saveLayout();
    void refreshButtons();
    QPixmap previewOf(const std::string& dataUrl);
    void offerToOpen(const QString& path);

    velmor::report::EditorState m_state;
    std::vector<velmor::report::UserReport> m_undo;
    std::vector<velmor::report::UserReport> m_redo;
    QString m_lastCoalesce;
    std::unique_ptr<QElapsedTimer> m_coalesceClock;
    std::optional<velmor::report::RemovedBlocks> m_removed;
    velmor::report::EditorLayout m_layout;
    std::optional<std::string> m_inspectedId;

    // Copied from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    ReportPrintInput m_print;
    std::optional<double> m_cursorTime;
    int m_faultSegments = 0;

    bool m_printing = false;
    QHash<size_t, QPixmap> m_previews;

    QWidget* m_left = nullptr;
    QTreeWidget* m_library = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_outline = nullptr;
    QScrollArea* m_documentScroll = nullptr;
    ReportDocumentArea* m_document = nullptr;
    QWidget* m_handle = nullptr;
    QScrollArea* m_inspectorScroll = nullptr;
    QWidget* m_inspector = nullptr;
    QToolButton* m_leftToggle = nullptr;
    QToolButton* m_rightToggle = nullptr;
    QToolButton* m_templates = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_redoButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QFrame* m_undoBar = nullptr;
    QLabel* m_undoText = nullptr;
    QTimer* m_undoTimer = nullptr;
};

// The "report" tab definition for the page.
TabDefinition reportTabDefinition();

}  // namespace velmor::ui::report
