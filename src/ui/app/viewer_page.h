#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/comtrade/recording.h"
#include "ui/app/recording_loader.h"

class QLabel;
class QStackedWidget;

namespace velmor::host {
class Commands;
}

namespace velmor::ui {

class DesktopBridge;
class OpenController;
class OpenRecordingScreen;
class OpenRequests;
class RecentFiles;
class RecordingLibrary;
class RecordingView;
class SettingsAccess;
class TextEncodingChip;
class TextEncodingChoices;
class TextStore;
class ToastService;
class WorkspaceAccess;

// The "/viewer" route: the open screen while no recording is open, else the
// shown recording (the recording view with its tabs, channel panel and
// status bar). Owns the open controller, which executes every open request
// of the program. Keeps the window title: "{base} - Velmor" while a
// recording is shown, "Velmor" otherwise.
class ViewerPage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        OpenRequests& requests;
        DesktopBridge& bridge;
        ToastService& toasts;
        RecentFiles& recent;
        RecordingLibrary& library;
        std::function<void(const QString&)> navigate;
        // The settings record and the saved view state; null where the page
        // is shown without them (they then read as defaults / nothing saved).
        SettingsAccess* settings = nullptr;
        WorkspaceAccess* workspaces = nullptr;
        // The host's file writes, for the page's exports; without them the
        // export buttons report that saving is unavailable.
        host::Commands* commands = nullptr;
        // Keeps each recording's chosen text encoding; without it choices
        // hold for the life of the page.
        TextStore* text = nullptr;
    };

    ViewerPage(Services services, QWidget* parent = nullptr);
    ~ViewerPage() override;

    OpenController& controller() const { return *m_controller; }
    OpenRecordingScreen& openScreen() const { return *m_openScreen; }
    const std::shared_ptr<const comtrade::Recording>& recording() const { return m_recording; }
    const LoadedFileSet* shownSet() const { return m_recording ? &m_set : nullptr; }
    // "{file}\n{station}\n{n} analog and {m} digital channels" while shown.
    QString summaryText() const;
    RecordingView& recordingView() const { return *m_view; }
    // The status bar's "Text encoding" chip.
    TextEncodingChip* textEncodingChip() const { return m_encodingChip; }
    // Reads the shown recording's names and texts again in `encoding` (empty:
    // detected), off the UI thread, and remembers the choice for the
    // recording. `done(true)` once the recording shows the new names.
    void chooseTextEncoding(const QString& encoding, std::function<void(bool)> done = {});

    // The tab remembered for the current recording; nothing without one.
    void rememberTab(const QString& tab) { m_rememberedTab = tab; }
    std::optional<QString> rememberedTab() const;

    // What the last opening learnt, for the library: the file set it came
    // from, its metadata and its workspace id.
    struct OpenedNote {
        std::shared_ptr<const comtrade::RecordingFileSet> files;
        comtrade::RecordingMetadata metadata;
        std::optional<std::string> workspaceId;
    };
    const std::optional<OpenedNote>& openedNote() const { return m_openedNote; }

signals:
    void recordingChanged();

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void open(const LoadedFileSet& set, std::function<void(bool)> done);
    void close();
    void showState();
    void refreshBusy();
    void refreshEncodingChip();

    Services m_services;
    std::unique_ptr<OpenController> m_controller;
    QStackedWidget* m_stack;
    OpenRecordingScreen* m_openScreen;
    RecordingView* m_view;
    QWidget* m_busy;
    QLabel* m_busyText;
    LoadedFileSet m_set;
    std::optional<QString> m_rememberedTab;
    std::optional<OpenedNote> m_openedNote;
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::unique_ptr<TextStore> m_ownText;  // used without a text store
    std::unique_ptr<TextEncodingChoices> m_encodings;
    TextEncodingChip* m_encodingChip;
    int m_encodingGeneration = 0;
};

// "{base} - Velmor": the file name without its last extension, else the
// station name, else "Recording"; "Velmor" without a recording.
QString windowTitleFor(const LoadedFileSet* set, const comtrade::Recording* recording);

}  // namespace velmor::ui
