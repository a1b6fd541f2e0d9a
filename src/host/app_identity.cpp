#include "host/app_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>

namespace velmor::host {

void applyApplicationIdentity(QCoreApplication& app) {
    // AppConfigLocation is <config>/<organisation>/<application>; using the
    // reverse-domain id as the application name with no organisation keeps
    // it at <config>/org.velmor.zuvadir.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_ID));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    // No application display name: the platform would append it to every
    // window title, and the interface owns the title text.
    if (qobject_cast<QGuiApplication*>(&app) != nullptr) {
        QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_ID));
    }
}

void configureMainWindow(QMainWindow& window) {
    window.setObjectName(QString::fromLatin1(MAIN_WINDOW_LABEL));
    window.setWindowTitle(QString::fromLatin1(MAIN_WINDOW_TITLE));
    window.setMinimumSize(MAIN_WINDOW_MINIMUM_SIZE);
    window.resize(MAIN_WINDOW_SIZE);
}

}  // namespace velmor::host
