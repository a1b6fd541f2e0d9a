#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/comtrade/recording.h"
#include "core/protection/fault_classification.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velmor::ui {

// What the status bar shows; the page fills it from its state.
struct StatusBarContent {
    const comtrade::Recording* recording = nullptr;
    std::string fileName;
    std::optional<double> cursorTime;
    std::optional<double> cursorA;
    std::optional<double> cursorB;
    bool dualCursorMode = false;
    std::optional<double> timeReferenceMs;
    // Fault badge: nothing while the analysis runs.
    bool faultAnalysisRunning = false;
    std::shared_ptr<const protection::ClassificationTimeline> classification;
    double effectiveClearanceMs = -1;
    double effectiveInceptionMs = -1;
};

// The 32 px bar under the page: the "Merged" pill, trigger time, file,
// station and device, the editable sample rate, channel counts, duration,
// a warning chip when the time axis comes from the declared sample rates
// (its tooltip and accessible description give the reason), the fault badge (its popover lists the
// classification segments) and the cursor clock or the A/B chips. Items whose value is absent are
// hidden.
class ViewerStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerStatusBar(QWidget* parent = nullptr);

    void setContent(const StatusBarContent& content);

    // Texts of the visible items by object name ("trigger", "file", "station",
    // "device", "rate", "channels", "duration", "timeBase", "fault", "cursor",
    // "chipA", "chipB", "delta", "merged"); empty when hidden.
    QString itemText(const QString& name) const;
    QToolButton* faultBadge() const { return m_fault; }
    QLineEdit* rateEditor() const { return m_rateEdit; }
    // Opens the "Fault Classification" popover; returns it (owned by the bar).
    QWidget* openFaultPopover();

    // Turns the rate into its editor, as a click does.
    void beginRateEdit();

    // Places `item` (a control about the file, such as its text encoding)
    // right after the file name; the bar takes it over.
    void addFileItem(QWidget* item);

signals:
    // A committed rate > 0 (entered in the rate field).
    void sampleRateCommitted(double rate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* addLabel(const QString& name);
    void commitRate();
    void cancelRateEdit();

    QHBoxLayout* m_layout;
    QLabel* m_merged;
    QLabel* m_trigger;
    QLabel* m_file;
    QLabel* m_station;
    QLabel* m_device;
    QLabel* m_rate;
    QLineEdit* m_rateEdit;
    QLabel* m_channels;
    QLabel* m_duration;
    QLabel* m_timeBase;
    QLabel* m_faultCaption;
    QToolButton* m_fault;
    QLabel* m_faultBusy;
    QLabel* m_cursor;
    QLabel* m_chipA;
    QLabel* m_chipB;
    QLabel* m_delta;
    StatusBarContent m_content;
    QPointer<QWidget> m_popover;  // cleared when the popover closes (it deletes itself)
    bool m_editing = false;
};

}  // namespace velmor::ui
