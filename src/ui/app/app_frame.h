#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedWidget;
#include <QDialog>

namespace velmor::host {
class Commands;
class HostEvents;
}  // namespace velmor::host

namespace velmor::store {
class LibraryStore;
}

namespace velmor::ui {

class AppFrame;
class AppHeader;
class DesktopBridge;
class LoadingView;
class OpenRequests;
class RecentFiles;
class RecordingLibrary;
class Router;
class SettingsAccess;
class SettingsPage;
class TextStore;
class ToastService;
class ViewerPage;
class WorkspaceAccess;

// What the frame is built on; all outlive it. Without settings or saved view
// state the frame keeps its own for the session.
struct AppServices {
    host::Commands& commands;
    host::HostEvents& events;
    DesktopBridge& bridge;
    TextStore& store;
    RecordingLibrary& library;
    SettingsAccess* settings = nullptr;
    WorkspaceAccess* workspaces = nullptr;
    // The library whose size the settings page shows; without it the page
    // shows "...".
    store::LibraryStore* libraryStore = nullptr;
    // Builds the page of "/" and "/recordings" (the recordings library); a
    // blank page when empty. Called once, in the frame's constructor, when
    // the frame's toasts, open requests and settings exist.
    std::function<QWidget*(AppFrame& frame, QWidget* parent)> homePage;
};

// The content of the main window: the header, the routed pages, the toasts
// and the frame's dialogs. Routes menu events and the frame's shortcut
// (Ctrl+L; Ctrl+O and Ctrl+, are the menu's own accelerators and arrive as
// menu events). Until the pending paths have been taken (start()), and while
// a recording path from them has not reached the viewer, only a loading view
// is shown. Follows the settings' theme from construction on, and shows the
// header in its compact form while the viewer shows a recording.
class AppFrame : public QWidget {
    Q_OBJECT
public:
    explicit AppFrame(AppServices services, QWidget* parent = nullptr);
    ~AppFrame() override;

    // Takes the pending paths on the next turn of the event loop and then
    // opens the gate.
    void start();
    bool isStarted() const { return m_started; }

    void handleMenu(const QString& id);
    void forwardPaths(const QStringList& paths);
    void navigate(const QString& route);

    Router& router() const { return *m_router; }
    ToastService& toasts() const { return *m_toasts; }
    OpenRequests& openRequests() const { return *m_requests; }
    RecentFiles& recentFiles() const { return *m_recent; }
    ViewerPage& viewerPage() const { return *m_viewer; }
    SettingsPage& settingsPage() const { return *m_settingsPage; }
    AppHeader& header() const { return *m_header; }
    SettingsAccess& settings() const { return *m_settings; }
    // The frame's dialog currently open, or null.
    QDialog* openDialog() const { return m_dialog; }
    bool isShowingLoading() const;

private:
    void takePendingPaths();
    void onRouteChanged(const QString& route);
    void updateGate();
    void showDialog(QDialog* dialog);
    void followTheme();
    void updateHeader();

    AppServices m_services;
    std::unique_ptr<SettingsAccess> m_ownSettings;
    std::unique_ptr<WorkspaceAccess> m_ownWorkspaces;
    SettingsAccess* m_settings;
    std::unique_ptr<ToastService> m_toasts;
    std::unique_ptr<OpenRequests> m_requests;
    std::unique_ptr<RecentFiles> m_recent;
    QStackedWidget* m_gate;
    LoadingView* m_loading;
    QWidget* m_content;
    AppHeader* m_header;
    QStackedWidget* m_pages;
    Router* m_router;
    ViewerPage* m_viewer;
    SettingsPage* m_settingsPage;
    QPointer<QDialog> m_dialog;
    bool m_started = false;
    bool m_goToViewer = false;
};

}  // namespace velmor::ui
