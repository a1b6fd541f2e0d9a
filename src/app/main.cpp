// The desktop program: start-up in a fixed order so that a second launch
// never creates a window, paths from the command line are queued before the
// interface can ask for them, and the saved window state is applied before
// the window is first shown.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "core/common/version.h"
#include "host/app_identity.h"
#include "host/commands.h"
#include "host/host_events.h"
#include "host/menu.h"
#include "host/pending_paths.h"
#include "host/recording_paths.h"
#include "host/second_launch.h"
#include "host/single_instance.h"
#include "host/window_state.h"
#include "host/zoom.h"
#include "ui/charts/background_pool.h"
#include "core/viewer/page_rules.h"
#include "ui/app/app_frame.h"
#include "ui/app/desktop_bridge.h"
#include "ui/app/program_stores.h"
#include "ui/app/recording_library.h"
#include "ui/app/viewer_page.h"
#include "host/sample_recordings.h"
#include "ui/library/home_page.h"
#include "ui/library/library_service.h"
#include "ui/viewer/recording_view.h"
#include "ui/app/theme.h"
#include "ui/app/toasts.h"

namespace {

// "--quit-after-ms N" ends the event loop after N ms (smoke tests).
int quitAfterMs(const QStringList& args) {
    const int at = args.indexOf(QStringLiteral("--quit-after-ms"));
    if (at < 0 || at + 1 >= args.size()) return -1;
    bool ok = false;
    const int ms = args[at + 1].toInt(&ok);
    return ok && ms >= 0 ? ms : -1;
}

// The value of "NAME VALUE" or "NAME=VALUE" (the last one given), removed
// from `args` so that it is never taken for a recording path; empty when
// absent. Used for "--data-dir DIR" (the folder of the database in place of
// the per-user one; tests use a temporary folder) and "--tab NAME" (the tab
// the first recording opens on).
QString takeOption(QStringList& args, const QString& name) {
    const QString prefix = name + QLatin1Char('=');
    QString value;
    for (int i = 1; i < args.size();) {
        if (args[i] == name && i + 1 < args.size()) {
            value = args[i + 1];
            args.remove(i, 2);
        } else if (args[i].startsWith(prefix)) {
            value = args[i].mid(prefix.size());
            args.remove(i);
        } else {
            ++i;
        }
    }
    return value;
}

// The tab names `--tab` accepts, in the navigation rail's order.
QStringList tabNames() {
    QStringList names;
    for (const auto& group : velmor::viewer::railGroups()) {
        for (const auto& item : group.items) {
            names << QString::fromUtf8(item.id.data(), qsizetype(item.id.size()));
            if (item.id == "protection") {
                for (const auto& id : velmor::viewer::PROTECTION_TAB_IDS)
                    names << QString::fromUtf8(id.data(), qsizetype(id.size()));
            }
        }
    }
    return names;
}

// Answers --help and --version without starting the interface, so scripts
// can ask the program about itself without a display or a running instance.
bool answeredInformationSwitch(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: velmor [OPTIONS] [recording files...]\n\n"
                        "Opens COMTRADE recordings (.cff, or .cfg with its .dat; .hdr and .inf\n"
                        "are taken from the same folder). When Velmor Zuvadir is already\n"
                        "running, the files are handed to it.\n\n"
                        "Options:\n"
                        "  -h, --help           show this text\n"
                        "  --version            show the version\n"
                        "  --data-dir DIR       keep settings and the library in DIR\n"
                        "  --tab NAME           open the recording on this tab (e.g. phasors)\n"
                        "  --quit-after-ms N    end N milliseconds after the start (scripted checks)\n");
            return true;
        }
        if (arg == "--version") {
            std::printf("%s\n", velmor::common::versionLine("velmor").c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace velmor;
    if (answeredInformationSwitch(argc, argv)) return 0;
    QApplication app(argc, argv);
    host::applyApplicationIdentity(app);
    QStringList args = QCoreApplication::arguments();
    const QString dataDir = takeOption(args, QStringLiteral("--data-dir"));
    const QString tab = takeOption(args, QStringLiteral("--tab"));
    if (!tab.isEmpty() && !tabNames().contains(tab)) {
        std::fprintf(stderr, "Unknown tab \"%s\". Valid tabs: %s\n", qPrintable(tab),
                     qPrintable(tabNames().join(QStringLiteral(", "))));
        return 2;
    }
    const QString workingDirectory = QDir::currentPath();

    // A program run on its own data folder is an instance of its own: it never
    // hands its files to (or takes them from) one that uses another database.
    QString serverName = host::SingleInstance::defaultServerName();
    if (!dataDir.isEmpty()) {
        serverName += QLatin1Char('-') +
                      QString::fromLatin1(QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(),
                                                                   QCryptographicHash::Sha256)
                                              .toHex()
                                              .left(12));
    }
    host::SingleInstance instance(serverName);
    switch (instance.start(args, workingDirectory)) {
    case host::SingleInstance::Role::HandedOver: return 0;
    case host::SingleInstance::Role::HandOverFailed:
        std::fprintf(stderr, "Velmor Zuvadir is already running but did not answer.\n");
        return 1;
    case host::SingleInstance::Role::Primary:
    case host::SingleInstance::Role::Standalone: break;
    }

    host::PendingPaths pending;
    host::Zoom zoom;
    host::HostEvents events;
    host::MenuController menu(zoom, events);
    menu.setZoomApplier(&ui::setUiScale);
    host::Commands commands(pending);
    pending.replaceQueue(host::paths_from_args(args, workingDirectory));

    // The database opens and the settings load before any window exists, so
    // the first paint already has the stored theme. Declared after the
    // application object and before the window: it is destroyed after the
    // window and waits there for every queued write.
    ui::ProgramStores stores(dataDir.isEmpty() ? ui::ProgramStores::defaultDataFolder() : dataDir);
    // Destroyed after the window and before the stores: long work still
    // running then is abandoned rather than waited for (see below).
    ui::charts::BackgroundPoolOwner backgroundWork;
    ui::applyTheme(ui::themeFromText(stores.rememberedTheme()));

    QMainWindow window;
    host::configureMainWindow(window);
    host::WindowStateKeeper windowState(window);
    windowState.restore();
    menu.install(window);

    ui::NativeDesktopBridge bridge(&window);
    ui::AppServices services{commands,           events, bridge, stores.text(), stores.library(),
                             &stores.settings(), &stores.workspaces(), &stores.libraryStore()};
    services.homePage = [&stores, &bridge, &commands](ui::AppFrame& frame, QWidget* parent) -> QWidget* {
        auto* library = new ui::LibraryService(stores.libraryStore(), host::sampleRecordingsFolder());
        auto* page = new ui::HomePage({*library, frame.toasts(), frame.openRequests(), bridge, commands,
                                       &frame.settings(),
                                       [&frame](const QString& route) { frame.navigate(route); }},
                                      parent);
        library->setParent(page);
        return page;
    };
    auto* frame = new ui::AppFrame(services, &window);
    window.setCentralWidget(frame);
    // The viewer has just parsed what it opened; the library reuses that.
    stores.databaseLibrary().setNoteSource(
        [frame](const std::shared_ptr<const comtrade::RecordingFileSet>& files)
            -> std::optional<ui::DatabaseRecordingLibrary::OpenedNote> {
            const auto& note = frame->viewerPage().openedNote();
            if (!note || note->files != files || !note->workspaceId) return std::nullopt;
            return ui::DatabaseRecordingLibrary::OpenedNote{*note->workspaceId, note->metadata};
        });
    host::connectSecondLaunch(instance, pending, events, &window);

    if (!tab.isEmpty())
        frame->viewerPage().recordingView().requestInitialTab(tab);
    window.show();
    frame->start();
    if (const auto& error = stores.openError()) {
        frame->toasts().error(QStringLiteral("The recordings library could not be opened."), *error);
    } else if (const auto& warning = stores.readOnlyWarning()) {
        ui::Toast toast{0, QStringLiteral("The data folder is read-only"), *warning,
                        ui::ToastVariant::Error, 0};
        frame->toasts().show(toast);
    }
    if (const int ms = quitAfterMs(args); ms >= 0) {
        QTimer::singleShot(ms, &app, [] { QCoreApplication::exit(0); });
    }
    const int code = app.exec();
    // Exit never waits on an analysis: with the event loop ended no result
    // is taken any more, and the background pool gets a short grace. Work
    // still running holds only its own references to recordings: the stores
    // finish their writes and the process ends without the destructors that
    // such work could still be using.
    if (!backgroundWork.drain()) {
        stores.flush();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
