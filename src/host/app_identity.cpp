#include "host/app_identity.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>

#include "core/common/version.h"

namespace velmor::host {

void applyApplicationIdentity(QCoreApplication& app) {
    // AppConfigLocation is <config>/<organisation>/<application>; using the
    // reverse-domain id as the application name with no organisation keeps
    // it at <config>/org.velmor.zuvadir.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_ID));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(common::programVersion()));
    // No application display name: the platform would append it to every
    // window title, and the interface owns the title text.
    if (qobject_cast<QGuiApplication*>(&app) != nullptr) {
        QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_ID));
        QGuiApplication::setWindowIcon(applicationIcon());
    }
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : APP_ICON_SIZES) {
        const QString path =
            QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(QLatin1String(APP_ID));
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}

void configureMainWindow(QMainWindow& window) {
    window.setObjectName(QString::fromLatin1(MAIN_WINDOW_LABEL));
    window.setWindowTitle(QString::fromLatin1(MAIN_WINDOW_TITLE));
    window.setMinimumSize(MAIN_WINDOW_MINIMUM_SIZE);
    window.resize(MAIN_WINDOW_SIZE);
}

}  // namespace velmor::host
