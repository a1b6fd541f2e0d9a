#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/comtrade/file_set.h"

#include <QLabel>
class QPushButton;
class QStackedLayout;

namespace velmor::ui {

class DesktopBridge;

// A local file offered to the drop zone.
struct ChosenFile {
    QString path;
    QString name;
    quint64 size = 0;
};

// One complete recording among the chosen files: the paths of its files.
struct ChosenSet {
    std::optional<ChosenFile> cff, cfg, dat, hdr, inf;
    // The file name without extension of its cff, else cfg, else dat, else
    // "Recording".
    QString displayName() const;
};

// The area onto which recording files are dropped or through which they are
// chosen. Files are grouped into recordings; a configuration or data file
// whose partner is missing waits until the partner arrives by a later drop or
// through the companion chooser. Complete sets are reported with
// setsChosen(); a grouping stop message is shown below the area until the
// next attempt.
class RecordingDropZone : public QFrame {
    Q_OBJECT
public:
    enum class State { Loading, Waiting, FilesTaken, Idle };

    RecordingDropZone(DesktopBridge& bridge, QWidget* parent = nullptr);
    ~RecordingDropZone() override;

    // The click action when nothing waits (the system's open dialog); without
    // one, a click opens the general file chooser.
    void setBrowseAction(std::function<void()> browse);
    void setLoading(bool loading, const std::optional<QString>& label = std::nullopt);

    // Takes files as if they were dropped.
    void addFiles(const QList<ChosenFile>& files);
    // Clears the files, the waiting sets and the message.
    void clear();
    // What a click does now.
    void activate();

    State state() const;
    QString stopMessage() const { return m_message; }
    // The texts the area shows now, top to bottom (for tests and access).
    QStringList shownTexts() const;
    // The box that shows a stop message; the owner places it below the area
    // (and thereby owns it).
    QLabel* alertBox() const { return m_alert; }

signals:
    void setsChosen(const QList<ChosenSet>& sets);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void setDragging(bool dragging);
    QStringList chooserExtensions() const;

    DesktopBridge& m_bridge;
    std::function<void()> m_browse;
    bool m_loading = false;
    std::optional<QString> m_loadingLabel;
    QList<ChosenFile> m_files;  // every file taken since the last clear
    std::vector<comtrade::CandidateSet> m_waiting;
    QString m_message;

    QLabel* m_title;
    QLabel* m_lines;
    QLabel* m_hint;
    QPushButton* m_clear;
    QPointer<QLabel> m_alert;
};

// The files of local URLs (a drop's mime data); folders are left out.
QList<ChosenFile> chosenFilesFromPaths(const QStringList& paths);

}  // namespace velmor::ui
