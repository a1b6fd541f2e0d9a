/*
 * Builds the main window's content and steers navigation between the home, viewer and settings
 * pages. The constructor sets up a gate stack (loading view or content), the header and a router
 * over the page stack. It then connects header clicks, host menu events and opened paths to
 * navigate, handleMenu and forwardPaths. start() defers takePendingPaths to the event loop, and
 * until it runs, or while a recording path it took has not yet reached the viewer route,
 * updateGate keeps the loading view up. onRouteChanged sends any other route back to the viewer
 * while open requests are pending.
 */
#include "ui/app/app_frame.h"

#include <QDialog>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "host/app_identity.h"
#include "host/commands.h"
#include "host/host_events.h"
#include "ui/app/app_header.h"
#include "ui/app/desktop_bridge.h"
#include "ui/app/dialogs.h"
#include "ui/app/open_requests.h"
#include "ui/app/pages.h"
#include "ui/app/recent_files.h"
#include "ui/app/router.h"
#include "ui/settings/settings_access.h"
#include "ui/settings/settings_page.h"
#include "ui/app/theme.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui/app/workspace_access.h"

namespace velmor::ui {

// Own settings and workspaces are created only when the services lack them, and m_settings is
// declared after m_ownSettings so it can point at either. The pages live under m_gate, so deleting
// the gate in the destructor tears them all down.
AppFrame::AppFrame(AppServices services, QWidget* parent)
    : QWidget(parent), m_services(services),
      m_ownSettings(services.settings ? nullptr : std::make_unique<SettingsAccess>()),
      m_ownWorkspaces(services.workspaces ? nullptr : std::make_unique<MemoryWorkspaceAccess>()),
      m_settings(services.settings ? services.settings : m_ownSettings.get()),
      m_toasts(std::make_unique<ToastService>()),
      m_requests(std::make_unique<OpenRequests>()),
      m_recent(std::make_unique<RecentFiles>(services.store)), m_gate(new QStackedWidget(this)),
      m_loading(new LoadingView(m_gate)), m_content(new QWidget(m_gate)),
      m_header(new AppHeader(m_content)), m_pages(new QStackedWidget(m_content)),
      m_router(new Router(*m_pages, this)) {
    setObjectName(QStringLiteral("appFrame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_gate);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(m_header);
    contentLayout->addWidget(m_pages, 1);
    m_gate->addWidget(m_loading);
    m_gate->addWidget(m_content);
    m_gate->setCurrentWidget(m_loading);

    // A missing factory or a null result falls back to an empty named page, so both home routes
    // still resolve.
    QWidget* home = m_services.homePage ? m_services.homePage(*this, m_pages) : nullptr;
    if (!home) {
        home = new QWidget(m_pages);
        home->setObjectName(QStringLiteral("homePage"));
    }
    m_router->addRoute(QStringLiteral("/"), home);
    m_router->addRoute(QStringLiteral("/recordings"), home);
    WorkspaceAccess* workspaces =
        m_services.workspaces ? m_services.workspaces : m_ownWorkspaces.get();
    m_viewer = new ViewerPage({*m_requests, m_services.bridge, *m_toasts, *m_recent,
                               m_services.library, [this](const QString& route) { navigate(route); },
                               m_settings, workspaces, &m_services.commands, &m_services.store},
                              m_pages);
    m_router->addRoute(QStringLiteral("/viewer"), m_viewer);
    m_settingsPage = new SettingsPage(*m_settings, m_pages);
    if (m_services.libraryStore) m_settingsPage->watchLibrary(*m_services.libraryStore);
    m_router->addRoute(QStringLiteral("/settings"), m_settingsPage);
    connect(m_viewer, &ViewerPage::recordingChanged, this, &AppFrame::updateHeader);
    // Applied once before connecting, so the settings' theme takes effect even if the settings
    // never change.
    followTheme();
    connect(m_settings, &SettingsAccess::changed, this, &AppFrame::followTheme);
    connect(m_router, &Router::routeChanged, this, &AppFrame::onRouteChanged);
    // Fires routeChanged into onRouteChanged, which highlights the header entry; the gate stays on
    // loading because m_started is still false.
    m_router->navigate(QStringLiteral("/"));

    new ToastStack(*m_toasts, this);

    connect(m_header, &AppHeader::navigateRequested, this, &AppFrame::navigate);
    connect(m_header, &AppHeader::openRequested, this, [this] { handleMenu(QStringLiteral("open")); });
    connect(&m_services.events, &host::HostEvents::menu, this, &AppFrame::handleMenu);
    connect(&m_services.events, &host::HostEvents::openPaths, this, &AppFrame::forwardPaths);

    // Window-wide, so it works on every page; the frame's dialogs are modal,
    // which keeps it from firing while one of them is open.
    auto* library = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    library->setContext(Qt::WindowShortcut);
    connect(library, &QShortcut::activated, this, [this] {
        // m_dialog is a QPointer, so it reads null again once a dialog closes and deletes itself.
        if (m_dialog) return;
        if (!m_router->currentRoute().startsWith(QLatin1String("/recordings"))) {
            navigate(QStringLiteral("/recordings"));
        }
    });
}

AppFrame::~AppFrame() {
    // Pages hold references to the services owned here; destroy them first.
    delete m_gate;
}

// The zero-delay single shot runs takePendingPaths after control returns to the event loop, not
// inside start().
void AppFrame::start() { QTimer::singleShot(0, this, &AppFrame::takePendingPaths); }

void AppFrame::takePendingPaths() {
    // m_started is set only here, so later calls do nothing.
    if (m_started) return;
    const QStringList paths = m_services.commands.take_pending_open_paths();
    // Set before forwarding, so onRouteChanged keeps redirecting to the viewer and the gate stays
    // closed until a "/viewer" route is reached.
    m_goToViewer = std::any_of(paths.begin(), paths.end(), isRecordingPath);
    if (!paths.isEmpty()) forwardPaths(paths);
    m_started = true;
    // forwardPaths has usually reached the viewer already, and updateGate has cleared the flag;
    // this covers the remaining case, and the final updateGate opens the gate.
    if (m_goToViewer) navigate(QStringLiteral("/viewer"));
    updateGate();
}

bool AppFrame::isShowingLoading() const { return m_gate->currentWidget() == m_loading; }

void AppFrame::updateGate() {
    const bool onViewer = m_router->currentRoute().startsWith(QLatin1String("/viewer"));
    // The flag is one-shot: once the viewer route is reached it is cleared, so leaving the viewer
    // later does not close the gate again.
    if (m_goToViewer && onViewer) m_goToViewer = false;
    const bool ready = m_started && !m_goToViewer;
    m_gate->setCurrentWidget(ready ? m_content : static_cast<QWidget*>(m_loading));
}

void AppFrame::navigate(const QString& route) { m_router->navigate(route); }

void AppFrame::followTheme() {
    const Theme theme = themeFromText(QString::fromStdString(m_settings->theme()));
    // Every settings change calls this, so an unchanged theme is not reapplied.
    if (theme != currentTheme()) applyTheme(theme);
}

void AppFrame::updateHeader() {
    const bool inViewer = m_router->currentRoute().startsWith(QLatin1String("/viewer"));
    // Also runs on recordingChanged; compact requires both a viewer route and a loaded recording.
    m_header->setCompact(inViewer && m_viewer->recording() != nullptr);
}

void AppFrame::onRouteChanged(const QString& route) {
    m_header->setCurrentRoute(route);
    updateHeader();
    // Returns before updateGate, so the gate is not updated for the route being replaced.
    if ((m_goToViewer || m_requests->hasPendingOpenRequests()) &&
        !route.startsWith(QLatin1String("/viewer"))) {
        m_router->replace(QStringLiteral("/viewer"));
        return;
    }
    updateGate();
}

void AppFrame::forwardPaths(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        // Paths that isRecordingPath rejects are dropped; if none remain, nothing is requested and
        // the route is unchanged.
        if (isRecordingPath(path)) kept << path;
    }
    if (kept.isEmpty()) return;
    m_requests->requestOpen(OpenRequest::forPaths(kept));
    if (!m_router->currentRoute().startsWith(QLatin1String("/viewer"))) {
        navigate(QStringLiteral("/viewer"));
    }
}

// An id not listed here does nothing. "open" and "close-recording" go through the open requests
// shared with the viewer page.
void AppFrame::handleMenu(const QString& id) {
    const QString route = m_router->currentRoute();
    if (id == QLatin1String("open")) {
        m_requests->requestOpen(OpenRequest::dialog());
        if (!route.startsWith(QLatin1String("/viewer"))) navigate(QStringLiteral("/viewer"));
    } else if (id == QLatin1String("close-recording")) {
        m_requests->requestOpen(OpenRequest::close());
    } else if (id == QLatin1String("settings")) {
        navigate(QStringLiteral("/settings"));
    } else if (id == QLatin1String("viewer")) {
        if (route != QLatin1String("/viewer")) navigate(QStringLiteral("/viewer"));
    } else if (id == QLatin1String("shortcuts")) {
        showDialog(createShortcutsDialog(this));
    } else if (id == QLatin1String("about")) {
        showDialog(createAboutDialog(this, [this] {
            m_services.bridge.openExternal(QUrl(QString::fromLatin1(host::WEBSITE_URL)));
        }));
    } else if (id == QLatin1String("website")) {
        m_services.bridge.openExternal(QUrl(QString::fromLatin1(host::WEBSITE_URL)));
    }
}

void AppFrame::showDialog(QDialog* dialog) {
    // One frame dialog at a time: a new one replaces the one open.
    if (m_dialog) m_dialog->close();
    // With WA_DeleteOnClose the dialog is freed when it closes, and the QPointer then reads null,
    // which the Ctrl+L handler checks.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->open();
}

}  // namespace velmor::ui
