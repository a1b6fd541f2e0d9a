#pragma once

// The home page's two folder dialogs: "Create Folder" / "Edit Folder", and
// the three-step "Add to Folder?" (folder, recordings, date label). Both only
// collect a choice and hand it on with a signal; the page runs the library
// operation.

#include <QDialog>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "store/library_store.h"

class QButtonGroup;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

class FolderDialog : public QDialog {
    Q_OBJECT
public:
    // `editing`: the folder to edit; none to create one.
    FolderDialog(const std::optional<library::LibraryFolder>& editing, QWidget* parent);

    QLineEdit* nameEdit() const { return m_name; }
    QPlainTextEdit* descriptionEdit() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    QString color() const;
    void setColor(const QString& color);

signals:
    // Trimmed name and description, and the chosen colour.
    void saved(const QString& name, const QString& description, const QString& color);

private:
    void save();

    QLineEdit* m_name;
    QPlainTextEdit* m_description;
    QButtonGroup* m_colors;
    QPushButton* m_save;
};

class AddToFolderDialog : public QDialog {
    Q_OBJECT
public:
    enum class Step { Folder, Recordings, Date };

    // `folderId`: the folder already chosen (opened from a folder view).
    // `preselected`: recordings chosen before the dialog opened.
    AddToFolderDialog(std::shared_ptr<const store::LibrarySnapshot> snapshot,
                      std::optional<std::string> folderId, std::vector<std::string> preselected,
                      QWidget* parent);

    Step step() const { return m_step; }
    QString title() const;
    void chooseFolder(const std::string& folderId);
    // The recordings step's choice.
    void setPicked(const std::vector<std::string>& ids);
    void goBack();

signals:
    void addRequested(const QString& folderId, const QStringList& recordingIds,
                      const std::optional<QString>& dateLabel);
    void newFolderRequested();

private:
    void show(Step step);
    void buildFolderStep();
    void buildRecordingsStep();
    void buildDateStep();
    void fillRecordings();
    void updatePickedCount();
    void add(const std::optional<QString>& label);

    std::shared_ptr<const store::LibrarySnapshot> m_snapshot;
    std::optional<std::string> m_givenFolder;
    std::optional<std::string> m_folder;
    std::vector<std::string> m_preselected;
    std::vector<std::string> m_picked;
    Step m_step = Step::Folder;

    QLabel* m_title;
    QToolButton* m_back;
    QStackedWidget* m_pages;
    QListWidget* m_folderList;
    QLineEdit* m_search;
    QListWidget* m_recordingList;
    QLabel* m_noRecordings;
    QLabel* m_pickedCount;
    QPushButton* m_next;
    QWidget* m_dateLabels;
    QVBoxLayout* m_dateLabelsLayout;
    QLabel* m_newDateHeading;
    QDateEdit* m_date;
};

}  // namespace velmor::ui
