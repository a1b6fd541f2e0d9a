#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmor::ui {

class DesktopBridge;
class OpenController;
class RecentFiles;
class RecordingDropZone;
class ToastService;
struct ChosenSet;

// The screen shown while no recording is open: the heading, the drop zone,
// the last open failure and the recent recordings. Dropped files are read on
// a worker thread; one complete recording is opened, several are imported.
class OpenRecordingScreen : public QWidget {
    Q_OBJECT
public:
    OpenRecordingScreen(OpenController& controller, RecentFiles& recent, DesktopBridge& bridge,
                        ToastService& toasts, QWidget* parent = nullptr);

    RecordingDropZone& dropZone() const { return *m_dropZone; }
    QString lastError() const;
    // The alert box that shows the last failed attempt's error.
    QLabel* errorAlert() const { return m_error; }
    bool isReadingDrop() const { return m_reading; }

signals:
    void linkActivated(const QString& route);

private:
    void onSetsChosen(const QList<ChosenSet>& sets);
    void refreshBusy();
    void refreshRecent();

    OpenController& m_controller;
    RecentFiles& m_recent;
    ToastService& m_toasts;
    RecordingDropZone* m_dropZone;
    QLabel* m_error;
    QWidget* m_recentCard;
    QVBoxLayout* m_recentList;
    bool m_reading = false;
    QString m_lastError;
};

}  // namespace velmor::ui
