// Installs the build into a temporary prefix (`cmake --install`) and checks
// the tree a desktop and an engineer see: the programs run from there and
// agree on their version, the desktop entry is valid and names the types the
// MIME package defines, the MIME package compiles and tells COMTRADE files
// apart (a combined file even by its first line), every icon size is there,
// and the installed program finds its installed sample recordings.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/version.h"
#include "core/comtrade/file_set.h"
#include "host/app_identity.h"
#include "host/sample_recordings.h"
#include "store/library_store.h"

using namespace velmor;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most a minute); exit code -1 when it could
// not start, crashed or took too long.
Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = process.errorString();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString appId() {
    return QString::fromLatin1(host::APP_ID);
}

// The value of `key` in the [Desktop Entry] group of a desktop entry.
QString desktopValue(const QString& entryPath, const QString& key) {
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

}  // namespace

class TestInstalledTree : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;
    QTemporaryDir m_scratch;

    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

private slots:
    void initTestCase() {
        QVERIFY(m_prefix.isValid() && m_scratch.isValid());
        const Run install = run(QStringLiteral(VELMOR_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(VELMOR_BUILD_DIR),
                                 QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    }

    void installsEveryFile_data() {
        QTest::addColumn<QString>("path");
        const QStringList paths = {
            "bin/velmor",
            "bin/velmor-cli",
            "share/man/man1/velmor.1.gz",
            "share/man/man1/velmor-cli.1.gz",
            "share/doc/velmor/LICENSE",
            "share/doc/velmor/README.md",
            "share/applications/" + appId() + ".desktop",
            "share/mime/packages/" + appId() + ".xml",
            "share/icons/hicolor/scalable/apps/" + appId() + ".svg",
            "share/velmor/samples/sample-feeder-fault.cff",
            "share/velmor/samples/sample-transformer-fault.cff",
            "share/velmor/samples/sample-distance-fault.cff",
        };
        for (const QString& path : paths)
            QTest::newRow(qPrintable(path)) << path;
    }

    void installsEveryFile() {
        QFETCH(QString, path);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(path + " is missing or empty"));
        if (path.startsWith(QLatin1String("bin/")))
            QVERIFY(info.isExecutable());
    }

    // Both programs answer from the installed tree, without a display, with
    // one version: the project's.
    void programsShareTheProjectVersion() {
        for (const std::string program : {"velmor", "velmor-cli"}) {
            const Run version = run(installed(QString::fromStdString("bin/" + program)),
                                    {QStringLiteral("--version")});
            QCOMPARE(version.exitCode, 0);
            QCOMPARE(version.out, QString::fromStdString(common::versionLine(program) + "\n"));
        }
    }

    void iconsHaveEverySize() {
        for (const int size : host::APP_ICON_SIZES) {
            const QString path = installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + appId() + ".png");
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(size, size));
            // Drawn, not blank: the middle of the tile is opaque.
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        }
        const Run svg = run(QStringLiteral("xmllint"),
                            {QStringLiteral("--noout"),
                             installed("share/icons/hicolor/scalable/apps/" + appId() + ".svg")});
        QVERIFY2(svg.exitCode == 0, qPrintable(svg.err));
    }

    // The entry validates, starts the installed program with the files it
    // is given, shows the installed icon, and is named after the application
    // id the running program reports as its desktop file name.
    void desktopEntryIsValid() {
        const QString entry = installed("share/applications/" + appId() + ".desktop");
        const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(),
                 qPrintable(validate.err + validate.out));
        QCOMPARE(desktopValue(entry, "Exec"), QStringLiteral("velmor %F"));
        QCOMPARE(desktopValue(entry, "Icon"), appId());
        QVERIFY(QFileInfo::exists(installed("bin/" + desktopValue(entry, "TryExec"))));
    }

    // The MIME package compiles without a warning and, once compiled, tells
    // every COMTRADE file apart; the desktop entry names only types it
    // defines. A combined file renamed without an extension is still known
    // by its first line.
    void mimePackageTellsTheFilesApart() {
        const QString package = installed("share/mime/packages/" + appId() + ".xml");
        const Run lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), package});
        QVERIFY2(lint.exitCode == 0, qPrintable(lint.err));

        // Compiled as the package's trigger does it: with the system's
        // packages into one database (magic is ranked within a database), in
        // a copy, so the installed tree stays as a package has it, in the
        // only folder the data search path holds (QMimeDatabase reads the
        // path when first used).
        const QString mimeDir = m_scratch.filePath(QStringLiteral("data/mime"));
        QVERIFY(QDir().mkpath(mimeDir + "/packages"));
        QVERIFY(QFile::copy(package, mimeDir + "/packages/" + appId() + ".xml"));
        const QDir system(QStringLiteral("/usr/share/mime/packages"));
        for (const QString& name : system.entryList({QStringLiteral("*.xml")}, QDir::Files))
            QVERIFY(QFile::copy(system.filePath(name), mimeDir + "/packages/" + name));
        qputenv("XDG_DATA_HOME", m_scratch.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", m_scratch.filePath(QStringLiteral("data")).toUtf8());
        const Run update = run(QStringLiteral("update-mime-database"), {mimeDir});
        QVERIFY2(update.exitCode == 0 && update.err.isEmpty(), qPrintable(update.err));

        const QMimeDatabase mime;

        const QString samples = installed("share/velmor/samples");
        const QString renamed = m_scratch.filePath(QStringLiteral("recording"));
        QVERIFY(QFile::copy(samples + "/sample-feeder-fault.cff", renamed));
        const struct {
            QString file;
            const char* type;
        } cases[] = {
            {samples + "/sample-feeder-fault.cff", "application/x-comtrade-cff"},
            {renamed, "application/x-comtrade-cff"},
            {"/nowhere/FAULT.CFG", "application/x-comtrade-cfg"},
            {"/nowhere/fault.dat", "application/x-comtrade-dat"},
            {"/nowhere/fault.hdr", "application/x-comtrade-hdr"},
            {"/nowhere/fault.inf", "application/x-comtrade-inf"},
        };
        for (const auto& c : cases) {
            const QString found = mime.mimeTypeForFile(c.file).name();
            QVERIFY2(found == QLatin1String(c.type), qPrintable(c.file + " is " + found));
        }
        QVERIFY(mime.mimeTypeForName("application/x-comtrade-cfg").inherits("text/plain"));

        const QString entry = installed("share/applications/" + appId() + ".desktop");
        const QStringList opened =
            desktopValue(entry, "MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QCOMPARE(opened, QStringList({"application/x-comtrade-cff", "application/x-comtrade-cfg"}));
        for (const QString& type : opened)
            QVERIFY2(mime.mimeTypeForName(type).isValid(), qPrintable(type));
    }

    // The folder an installed program looks in is the installed one (one run
    // from its build folder uses the checkout's), and it yields the three
    // sample recordings, each readable.
    void installedProgramFindsItsSamples() {
        QCOMPARE(host::sampleRecordingsFolder(QStringLiteral(VELMOR_BUILD_DIR "/src/app")),
                 QStringLiteral(VELMOR_SOURCE_DIR "/assets/samples"));
        const QString folder = host::sampleRecordingsFolder(installed("bin"));
        QCOMPARE(folder, QDir::cleanPath(installed("share/velmor/samples")));
        const auto sets = store::loadSampleRecordings(
            [&](const std::string& name) { return host::readSampleRecording(folder, name); });
        QCOMPARE(sets.size(), size_t(3));
        for (const auto& set : sets) {
            const comtrade::Recording recording = comtrade::parseRecordingFiles(set.files);
            QVERIFY2(!recording.analogChannels.empty(), set.name.c_str());
        }
        QVERIFY(!host::readSampleRecording(folder, "../../doc/velmor/LICENSE"));
    }

    // The installed program opens an installed sample and ends on its own.
    void installedProgramStarts() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_scratch.filePath(QStringLiteral("config")));
        const Run start =
            run(installed("bin/velmor"),
                {QStringLiteral("--data-dir"), m_scratch.filePath(QStringLiteral("db")),
                 QStringLiteral("--quit-after-ms"), QStringLiteral("1500"),
                 installed("share/velmor/samples/sample-feeder-fault.cff")},
                env);
        QVERIFY2(start.exitCode == 0, qPrintable(start.err));
    }
};

QTEST_GUILESS_MAIN(TestInstalledTree)
#include "tst_installed_tree.moc"
