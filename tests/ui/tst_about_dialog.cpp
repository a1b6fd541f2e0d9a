// The about dialog shows the program's own icon, the one the program gives
// every window, and the project's version. With VELMOR_SCREENSHOT set, the
// dialog is written to that path as a PNG (run under Xvfb to refresh
// docs/screenshots/about.png).

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/common/version.h"
#include "host/app_identity.h"
#include "ui/app/dialogs.h"
#include "ui/app/theme.h"

using namespace velmor;

class TestAboutDialog : public QObject {
    Q_OBJECT

private slots:
    void showsTheProgramIconAndVersion() {
        host::applyApplicationIdentity(*qApp);
        const QIcon appIcon = QGuiApplication::windowIcon();
        QVERIFY2(!appIcon.isNull(), "the icon resources are not linked");
        for (const int size : host::APP_ICON_SIZES)
            QVERIFY2(appIcon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));

        ui::applyTheme(ui::themeFromText(QStringLiteral("light")));
        std::unique_ptr<ui::DesktopDialog> dialog(ui::createAboutDialog(nullptr, {}));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->windowIcon().cacheKey(), appIcon.cacheKey());
        const auto* icon = dialog->findChild<QLabel*>(QStringLiteral("aboutIcon"));
        QVERIFY(icon);
        QVERIFY(!icon->pixmap().isNull());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
                 QStringLiteral("Version ") + QString::fromLatin1(common::programVersion()));

        QTest::qWait(100);  // the close button's delayed focus
        QString target = qEnvironmentVariable("VELMOR_SCREENSHOT");
        QTemporaryDir temp;
        if (target.isEmpty())
            target = temp.filePath(QStringLiteral("about.png"));
        QVERIFY(dialog->grab().save(target, "PNG"));
    }
};

QTEST_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
