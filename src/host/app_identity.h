#pragma once

#include <QSize>
#include <QString>

class QCoreApplication;
class QIcon;
class QMainWindow;

namespace velmor::host {

// Fixed identity of the program. The application id names the per-user
// configuration folder and the single-instance objects, so it must never
// change between releases or the saved window state and the hand-over to a
// running instance would silently stop working.
inline constexpr const char* PRODUCT_NAME = "Velmor Zuvadir";
inline constexpr const char* SHORT_NAME = "Velmor";
inline constexpr const char* APP_ID = "org.velmor.zuvadir";
inline constexpr const char* ORGANIZATION_DOMAIN = "velmor.org";
inline constexpr const char* WEBSITE_URL = "https://velmor.org/zuvadir";
// The square sizes, in pixels, the icon is rendered at for the hicolor theme
// and the program's resources (":/icons/<size>x<size>/<application id>.png").
inline constexpr int APP_ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* MAIN_WINDOW_TITLE = "Velmor";
inline constexpr QSize MAIN_WINDOW_SIZE{1440, 900};
inline constexpr QSize MAIN_WINDOW_MINIMUM_SIZE{1024, 680};

// The text shown when the event loop cannot run.
inline constexpr const char* RUN_FAILURE_MESSAGE = "error while running Velmor Zuvadir";

// The application icon: the PNG sizes rendered from the icon installed in the
// hicolor theme, from the program's own resources. Null in a program built
// without them (the test suites).
QIcon applicationIcon();

// Sets application name, organisation, version (common::programVersion) and
// display name so that QStandardPaths resolves the per-user folders from the
// application id, and, in a GUI program, the desktop file name and the window
// icon every window (the main window, the dialogs) shows. Call right after
// constructing the application object, before anything reads a standard path.
void applyApplicationIdentity(QCoreApplication& app);

// Gives a freshly created main window its label, initial title, initial inner
// size and minimum inner size. Restoring the saved window state comes after.
void configureMainWindow(QMainWindow& window);

}  // namespace velmor::host
