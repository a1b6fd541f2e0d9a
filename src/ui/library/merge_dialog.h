#pragma once

// "Merge Recordings": joins two library recordings into a new one on a common
// time axis. Loading (both recordings read from the library, alignment
// computed), configure (sources, alignment summary, folder, method, channels,
// messages), processing (merge and save) and complete.
//
// Guarantees:
// - Loading, aligning, merging and saving run off the UI thread; the library
//   work goes through the library service's serial queue.
// - The library is changed only by a successful save of the whole merged
//   recording; a failure is shown in the dialog and leaves it unchanged.
// - "Merge" runs only with a valid pair, an available alignment and at least
//   one analog channel.

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/library/library_rules.h"
#include "core/library/merge.h"
#include "core/library/merge_presentation.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

class LibraryService;

struct MergeFolder {
    std::string id;
    std::string name;
};

struct MergeDialogSources {
    library::RecordingView a, b;
    // The folder of each recording, or none.
    std::optional<MergeFolder> folderA, folderB;
};

class MergeDialog : public QDialog {
    Q_OBJECT
public:
    enum class State { Loading, LoadFailed, Configure, Processing, Complete };

    MergeDialog(LibraryService& library, MergeDialogSources sources, QWidget* parent = nullptr);
    ~MergeDialog() override;

    State state() const { return m_state; }
    QString subtitle() const;
    // The alignment the merge would use now, if any.
    std::optional<library::AlignmentResult> currentAlignment() const;
    const std::optional<library::MergeValidation>& validation() const { return m_validation; }
    // The folder the merged recording goes to.
    std::optional<std::string> targetFolder() const;
    const QString& mergedId() const { return m_mergedId; }
    // The texts of the shown messages, in order.
    QStringList messages() const;

    void chooseMethod(library::AlignmentChoice choice);

signals:
    void stateChanged(State state);
    // "Done": the merge is stored under `recordingId`.
    void completed(const QString& recordingId);
    // "View in Viewer".
    void viewRequested(const QString& recordingId);

private:
    void setState(State state);
    void startLoading();
    void loaded(std::shared_ptr<const comtrade::Recording> a,
                std::shared_ptr<const comtrade::Recording> b,
                library::AlignmentRecommendation recommendation);
    void showLoadFailure(const QString& message);
    void buildConfigure();
    QFrame* sourceCard(bool isA);
    QWidget* channelColumn(bool isA);
    void refreshAlignment();
    void refreshChannels();
    void refreshMessages();
    void refreshFooter();
    void startMerge();
    void mergeFailed(const QString& message);
    void setStep(int step);

    LibraryService& m_library;
    MergeDialogSources m_sources;
    State m_state = State::Loading;
    std::shared_ptr<const comtrade::Recording> m_a, m_b;
    library::AlignmentRecommendation m_recommendation;
    library::AlignmentChoice m_choice = library::AlignmentChoice::FaultInception;
    std::optional<library::MergeValidation> m_validation;
    std::string m_prefixA, m_prefixB;
    QString m_mergeError;
    QString m_mergedId;
    QString m_titleA, m_titleB;

    QLabel* m_subtitle = nullptr;
    QStackedWidget* m_pages = nullptr;
    // loading
    QLabel* m_stepLabel = nullptr;
    QProgressBar* m_stepBar = nullptr;
    // load failed
    QLabel* m_failure = nullptr;
    // configure
    QWidget* m_configure = nullptr;
    QVBoxLayout* m_configureLayout = nullptr;
    QLabel* m_summaryDot = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryBadge = nullptr;
    QLabel* m_summaryDetail = nullptr;
    QLabel* m_usingLine = nullptr;
    QComboBox* m_folder = nullptr;
    QToolButton* m_advancedToggle = nullptr;
    QWidget* m_advanced = nullptr;
    QButtonGroup* m_methods = nullptr;
    QWidget* m_manualFields = nullptr;
    QLineEdit* m_manualA = nullptr;
    QLineEdit* m_manualB = nullptr;
    QToolButton* m_channelsToggle = nullptr;
    QWidget* m_channels = nullptr;
    std::vector<QCheckBox*> m_analogA, m_analogB, m_digitalA, m_digitalB;
    QWidget* m_messages = nullptr;
    QVBoxLayout* m_messagesLayout = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_merge = nullptr;
    // complete
    QLabel* m_completeText = nullptr;
};

}  // namespace velmor::ui
