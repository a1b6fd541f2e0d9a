/*
 * Exercises the host's file commands, both through synchronous entry points (resolveRecordingNow,
 * readFileBytesNow, readFileStringNow, saveBytes, checkWriteRequest) and through the asynchronous
 * Commands object, which is built over a PendingPaths queue. The helpers in the anonymous
 * namespace write, read and size real files inside a QTemporaryDir for each test, and list any
 * save temporaries left in a folder. Each data-driven slot has a _data function that adds rows and
 * a test slot that QFETCHes them. Asynchronous cases either wait on the returned QFuture or use
 * QTRY_* macros, which spin the event loop until an answer delivered later arrives.
 */
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "host/commands.h"
#include "host/os_error.h"
#include "host/pending_paths.h"

using namespace velmor::host;

// Registers std::optional<QByteArray> with the meta-type system. This lets writeChecks_data use it
// as a column type and lets QFETCH read it back.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Failures are reported through QVERIFY2 and QCOMPARE, which only return from this void helper.
// The calling test goes on running afterwards, and its own later checks are what stop it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns a marker text instead of failing. A missing or unreadable file then shows up as a
// visible mismatch in the caller's QCOMPARE.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A file of `size` bytes that takes no room on disk.
void makeSparse(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // resize grows the empty file to the requested length without writing data. This lets
    // readSizeLimit create files around MAX_READ_BYTES quickly.
    QVERIFY(file.resize(size));
}

// QDir::Hidden is needed because the pattern starts with a dot. Only files are listed, so any
// entry means a save left its temporary behind.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList(QStringList{".velmor-save-*"}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // Pins the error form that later tests build their expected messages from: the system text,
    // then the errno number in parentheses.
    void osErrorForm() {
        QCOMPARE(osErrorText(ENOENT), QStringLiteral("No such file or directory (os error 2)"));
    }

    // Companions whose stem or extension differ from the request only in letter case are
    // collected. B.cff has another stem and a.inf is a folder, so neither appears. The name is the
    // requested file's stem, and toJson lists the files under lower-case keys in the order cfg,
    // dat, hdr.
    void resolveFindsCompanionsAcrossCase() {
        QTemporaryDir dir;
        const QString cfg = dir.filePath("A.cfg");
        writeFile(cfg, "c");
        writeFile(dir.filePath("a.DAT"), "d");
        writeFile(dir.filePath("A.hdr"), "h");
        writeFile(dir.filePath("B.cff"), "other recording");
        QVERIFY(QDir(dir.path()).mkdir("a.inf"));  // a folder never counts
        const auto result = resolveRecordingNow(cfg);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result.value().name, QStringLiteral("A"));
        QCOMPARE(result.value().toJson(), "{\"name\":\"A\",\"files\":{\"cfg\":\"" + cfg.toUtf8() +
                                              "\",\"dat\":\"" + dir.filePath("a.DAT").toUtf8() +
                                              "\",\"hdr\":\"" + dir.filePath("A.hdr").toUtf8() +
                                              "\"}}");
    }

    // Stems are matched ignoring case beyond ASCII letters. Each request finds a companion whose
    // stem differs only in the case of non-ASCII letters, and the two unrelated stems in the
    // folder never mix.
    void resolveMatchesLetterCaseBeyondAscii() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("\u00DCberspannung.cfg")), "c");
        writeFile(dir.filePath(QStringLiteral("\u00FCberspannung.dat")), "d");
        writeFile(dir.filePath(QStringLiteral("\u041F\u0420\u041E\u0411\u0410.HDR")), "h");
        writeFile(dir.filePath(QStringLiteral("\u043F\u0440\u043E\u0431\u0430.cfg")), "c");
        const auto german = resolveRecordingNow(dir.filePath(QStringLiteral("\u00DCberspannung.cfg")));
        QVERIFY(german.ok());
        QCOMPARE(german.value().files.dat(),
                 std::optional(dir.filePath(QStringLiteral("\u00FCberspannung.dat"))));
        const auto russian =
            resolveRecordingNow(dir.filePath(QStringLiteral("\u043F\u0440\u043E\u0431\u0430.cfg")));
        QVERIFY(russian.ok());
        QCOMPARE(russian.value().files.hdr(),
                 std::optional(dir.filePath(QStringLiteral("\u041F\u0420\u041E\u0411\u0410.HDR"))));
    }

    // When several files match ignoring case, the one whose stem is spelled exactly like the
    // request wins, so rec.dat beats REC.DAT and Rec.dat. When no exact spelling exists, a
    // case-insensitive match such as REC.HDR is still taken.
    void resolvePrefersTheExactStem() {
        QTemporaryDir dir;
        writeFile(dir.filePath("rec.cfg"), "c");
        writeFile(dir.filePath("REC.DAT"), "d");
        writeFile(dir.filePath("Rec.dat"), "d");
        writeFile(dir.filePath("rec.dat"), "d");
        writeFile(dir.filePath("REC.HDR"), "h");
        const auto result = resolveRecordingNow(dir.filePath("rec.cfg"));
        QVERIFY(result.ok());
        QCOMPARE(result.value().files.dat(), std::optional(dir.filePath("rec.dat")));
        QCOMPARE(result.value().files.hdr(), std::optional(dir.filePath("REC.HDR")));
    }

    void resolveKeepsTheRequestedPathAsGiven() {
        QTemporaryDir dir;
        writeFile(dir.filePath("x.dat"), "d");
        // Alone in its folder, and requested through a non-normalised path.
        const QString path = dir.path() + "//./x.dat";
        const auto result = resolveRecordingNow(path);
        QVERIFY(result.ok());
        QCOMPARE(result.value().toJson(),
                 "{\"name\":\"x\",\"files\":{\"dat\":\"" + path.toUtf8() + "\"}}");
        // A relative path is scanned in the working folder.
        const QString previous = QDir::currentPath();
        // setCurrent changes process-wide state. It is restored right after the call, before any
        // check that could return early and leave the wrong working folder for later tests.
        QDir::setCurrent(dir.path());
        writeFile("x.cfg", "c");
        const auto relative = resolveRecordingNow("x.dat");
        QDir::setCurrent(previous);
        QVERIFY(relative.ok());
        // A companion found by scanning the relative request's folder comes back with a ./ prefix,
        // while the requested file keeps its bare relative form.
        QCOMPARE(relative.value().files.cfg(), std::optional<QString>("./x.cfg"));
        QCOMPARE(relative.value().files.dat(), std::optional<QString>("x.dat"));
    }

    // Each row names a file in the fixture folder and gives the expected error, where {path} is
    // replaced by the full path. An existing file with the wrong extension, or a name that is only
    // a dot and an extension, gets the unsupported-type message. A missing file and a folder named
    // like a recording both get the not-found message.
    void resolveFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a recording, even though it exists")
            << "notes.txt"
            << "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat).";
        QTest::newRow("leading-dot name")
            << ".cff"
            << "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat).";
        QTest::newRow("missing") << "x.cff"
                                 << "The file {path} could not be found.";
        QTest::newRow("folder") << "folder.cfg"
                                << "The file {path} could not be found.";
    }
    void resolveFailures() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath("notes.txt"), "n");
        writeFile(dir.filePath(".cff"), "n");
        // This folder with a recording-like name backs the folder row, which checks that a
        // directory is reported as not found.
        QVERIFY(QDir(dir.path()).mkdir("folder.cfg"));
        const QString path = dir.filePath(name);
        const auto result = resolveRecordingNow(path);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QString(message).replace("{path}", path));
    }

    void readReturnsTheBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The explicit length 9 keeps the bytes after the embedded NUL. CR, LF, NUL and 0xff
        // together expose any text conversion or C-string handling in the reader.
        QTest::newRow("binary") << QByteArray("1,0,5\r\n\0\xff", 9);
        QTest::newRow("empty") << QByteArray();
        // Longer than the probe that confirms the end of the file.
        QByteArray large(200'003, '\0');
        // The pattern i*7 % 251 repeats every 251 bytes, so a dropped or reordered chunk of the
        // usual power-of-two sizes changes the content. For example, byte 36 holds 252 % 251 = 1.
        for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 251);
        QTest::newRow("large") << large;
    }

    void readReturnsTheBytes() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        writeFile(dir.filePath("r.dat"), bytes);
        // Both readers get the same file. The bytes variant returns a QByteArray and the string
        // variant a std::string, and both must hold identical bytes.
        const auto result = readFileBytesNow(dir.filePath("r.dat"));
        QVERIFY(result.ok());
        QCOMPARE(result.value(), bytes);
        const auto text = readFileStringNow(dir.filePath("r.dat"));
        QVERIFY(text.ok());
        QCOMPARE(QByteArray::fromStdString(text.value()), bytes);
    }

    void readKeepsBytesBeyondTheSizeTaken() {
        // A file that reports size 0 but has contents: every byte arrives,
        // read after the size taken at the start.
        const auto result = readFileStringNow(QStringLiteral("/proc/self/status"));
        QVERIFY(result.ok());
        // The check relies on Linux procfs. The field only appears if reading continued past the
        // zero size reported at the start.
        QVERIFY(QByteArray::fromStdString(result.value()).contains("VmHWM:"));
    }

    // Three separate failure paths. An open error carries the OS text and errno. A directory gets
    // its own message with no OS part. A path with an embedded NUL fails with errno 22, and only
    // that suffix is checked.
    void readFailures() {
        QTemporaryDir dir;
        const QString missing = dir.filePath("gone.cff");
        QCOMPARE(
            readFileBytesNow(missing).error(),
            "The file " + missing + " could not be opened: No such file or directory (os error 2)");
        QCOMPARE(readFileBytesNow(dir.path()).error(), dir.path() + " is not a file.");
        const QString withNul = dir.filePath("a") + QChar(u'\0') + "b.cff";
        QVERIFY(readFileBytesNow(withNul).error().endsWith("(os error 22)"));
    }

    // The reported size is rounded down to whole MB. One byte over the limit still reads 250 MB,
    // and adding 3 MB plus 1048575 bytes gives 253 MB, not 254. A file of exactly MAX_READ_BYTES
    // is accepted and read in full.
    void readSizeLimit() {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.cff");
        makeSparse(path, MAX_READ_BYTES + 1);
        QCOMPARE(readFileBytesNow(path).error(),
                 QStringLiteral("This file is 250 MB. Velmor Zuvadir opens files up to 250 MB."));
        makeSparse(path, MAX_READ_BYTES + 3 * 1048576 + 1048575);
        QCOMPARE(readFileBytesNow(path).error(),
                 QStringLiteral("This file is 253 MB. Velmor Zuvadir opens files up to 250 MB."));
        makeSparse(path, MAX_READ_BYTES);
        const auto result = readFileBytesNow(path);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result.value().size(), MAX_READ_BYTES);
    }

    void unreadableFile() {
        // The test is skipped for root because file permissions would not stop the read.
        if (::geteuid() == 0) {
            QSKIP("permissions do not stop the superuser");
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.cff");
        writeFile(path, "x");
        // The file becomes write-only for its owner. The expected message uses the 'could not be
        // read' wording, unlike the 'could not be opened' wording in readFailures.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QCOMPARE(readFileBytesNow(path).error(),
                 "The file " + path + " could not be read: Permission denied (os error 13)");
    }

    // The rows fix the order of the checks. A missing header, a raw non-ASCII byte or a line break
    // counts as no path. After percent-decoding, invalid UTF-8, a relative or empty path, or a NUL
    // makes the path invalid. Only a valid absolute path reaches the body check, which rejects
    // JSON. The two 'beats' rows show that path errors win over a JSON body.
    void writeChecks_data() {
        QTest::addColumn<std::optional<QByteArray>>("header");
        QTest::addColumn<bool>("jsonBody");
        QTest::addColumn<QString>("message");
        const QString noPath = "No file path was given.";
        const QString invalid = "The file path is not valid.";
        QTest::newRow("no header") << std::optional<QByteArray>() << false << noPath;
        QTest::newRow("no header beats a JSON body")
            << std::optional<QByteArray>() << true << noPath;
        QTest::newRow("raw non-ASCII byte")
            << std::optional(QByteArray("/tmp/\xc3\x89.pdf")) << false << noPath;
        QTest::newRow("line break") << std::optional(QByteArray("/tmp/a\n.pdf")) << false << noPath;
        QTest::newRow("not UTF-8 once decoded")
            << std::optional(QByteArray("%2Ftmp%2F%FF.pdf")) << false << invalid;
        QTest::newRow("relative") << std::optional(QByteArray("report.pdf")) << false << invalid;
        QTest::newRow("empty") << std::optional(QByteArray("")) << false << invalid;
        QTest::newRow("encoded NUL")
            << std::optional(QByteArray("%2Ftmp%2Fa%00b.pdf")) << false << invalid;
        QTest::newRow("invalid path beats a JSON body")
            << std::optional(QByteArray("r.pdf")) << true << invalid;
        QTest::newRow("JSON body") << std::optional(QByteArray("%2Ftmp%2Fr.pdf")) << true
                                   << "The file contents must be sent as raw bytes.";
    }
    void writeChecks() {
        QFETCH(std::optional<QByteArray>, header);
        QFETCH(bool, jsonBody);
        QFETCH(QString, message);
        PendingPaths pending;
        Commands commands(pending);
        // RequestBody holds either a JSON value or raw bytes. The value 42 serves as any JSON
        // body.
        const RequestBody body =
            jsonBody ? RequestBody(QJsonValue(42)) : RequestBody(QByteArray("x"));
        auto future = commands.write_file_bytes(header, body);
        future.waitForFinished();
        QCOMPARE(future.result().error(), message);
    }

    // Each %XX with two hex digits, in either case, becomes a byte, and the bytes are then read as
    // UTF-8, so %C3%89 becomes one character. A percent sign not followed by two hex digits stays
    // as it is. In the third row %zz, %4, the lone % before %41 and the trailing % all survive,
    // while %41 becomes A. A tab is accepted, unlike the line break in writeChecks.
    void pathHeaderDecoding_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("path");
        QTest::newRow("encoded component")
            << QByteArray("%2Fsrv%2F%C3%89%2Fr.pdf") << "/srv/\u00c9/r.pdf";
        QTest::newRow("plain ASCII with tab") << QByteArray("/srv/a\tb.pdf") << "/srv/a\tb.pdf";
        QTest::newRow("stray percent signs stay")
            << QByteArray("/srv/%zz%4%%41%") << "/srv/%zz%4%A%";
        QTest::newRow("upper and lower hex") << QByteArray("/srv/%2a%2A") << "/srv/**";
    }
    void pathHeaderDecoding() {
        QFETCH(QByteArray, header);
        QFETCH(QString, path);
        const auto checked = checkWriteRequest(header, QByteArray());
        QVERIFY2(checked.ok(), qPrintable(checked.error()));
        QCOMPARE(checked.value(), path);
        // Round trip: encodePathHeader's output must decode back to the same path.
        QCOMPARE(checkWriteRequest(encodePathHeader(path), QByteArray()).value(), path);
    }

    // Runs a full write through Commands into a non-ASCII folder. The decoded header must reach
    // the file system intact, and no save temporary may remain in that folder.
    void writeToAUnicodePath() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("\u00c9")));
        const QString path = dir.filePath(QStringLiteral("\u00c9/r.pdf"));
        PendingPaths pending;
        Commands commands(pending);
        auto future = commands.write_file_bytes(encodePathHeader(path), QByteArray("%PDF"));
        future.waitForFinished();
        QVERIFY2(future.result().ok(), qPrintable(future.result().error()));
        QCOMPARE(readFile(path), QByteArray("%PDF"));
        QCOMPARE(leftovers(dir.filePath(QStringLiteral("\u00c9"))), QStringList{});
    }

    void writeFailures() {
        QTemporaryDir dir;
        // A folder is refused with its own message before any OS call. A missing parent folder
        // fails with ENOENT in the 'could not be saved' wording.
        QCOMPARE(saveBytes(dir.path(), "x").error(), dir.path() + " is a folder.");
        const QString nowhere = dir.filePath("missing/r.pdf");
        QCOMPARE(
            saveBytes(nowhere, "x").error(),
            "The file " + nowhere + " could not be saved: No such file or directory (os error 2)");
    }

    // A write that fails part-way leaves the previous file as it was and no
    // temporary file behind.
    void failedWriteKeepsTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("export.cff");
        writeFile(path, "previous export");
        const QByteArray big(256 * 1024, 'x');

        ::signal(SIGXFSZ, SIG_IGN);
        // Ignoring SIGXFSZ just above makes exceeding the file-size limit fail the write with
        // errno 27 instead of ending the test process.
        rlimit original{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &original) == 0);
        rlimit small = original;
        // A 64 KiB soft limit against a 256 KiB payload makes the save fail part-way. The limit is
        // restored right after the call, before any check can return early.
        small.rlim_cur = 64 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const auto result = saveBytes(path, big);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &original) == 0);

        QCOMPARE(result.error(),
                 "The file " + path + " could not be saved: File too large (os error 27)");
        QCOMPARE(readFile(path), QByteArray("previous export"));
        QCOMPARE(leftovers(dir.path()), QStringList{});

        // Without the limit the same write replaces the file.
        QVERIFY(saveBytes(path, big).ok());
        QCOMPARE(readFile(path), big);
    }

    // The saved file keeps its 0640 mode instead of taking the defaults of a newly created file. A
    // save through a symlink writes the target's contents and leaves the link in place as a link.
    void replacingKeepsPermissionsAndLinks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.csv");
        writeFile(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(saveBytes(path, "new").ok());
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, 0640u);

        const QString link = dir.filePath("link.csv");
        QVERIFY(QFile::link(path, link));
        QVERIFY(saveBytes(link, "through the link").ok());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(path), QByteArray("through the link"));
    }

    void takePendingOpenPathsOnce() {
        PendingPaths pending;
        pending.replaceQueue({"/r/a.cff", "/r/b.cfg"});
        Commands commands(pending);
        // take_pending_open_paths drains the queue, so a second call returns an empty list.
        QCOMPARE(commands.take_pending_open_paths(), (QStringList{"/r/a.cff", "/r/b.cfg"}));
        QCOMPARE(commands.take_pending_open_paths(), QStringList{});
    }

    // Answers come back on the caller's thread, after the file work ran on
    // another one, and never to a receiver that is gone.
    void answersReturnToTheCallersThread() {
        QTemporaryDir dir;
        writeFile(dir.filePath("r.cff"), "cff");
        PendingPaths pending;
        Commands commands(pending);
        QObject context;
        bool called = false;
        // The callback runs on the context object's thread, only after the worker finishes. So
        // called is still false right after this call, and QTRY_VERIFY spins the event loop until
        // it turns true.
        commands.read_file_bytes(dir.filePath("r.cff"), &context, [&](CommandResult<QByteArray> r) {
            called = true;
            QCOMPARE(QThread::currentThread(), context.thread());
            QCOMPARE(r.value(), QByteArray("cff"));
        });
        QVERIFY(!called);  // never answered synchronously
        QTRY_VERIFY(called);

        bool lateCall = false;
        {
            // shortLived is destroyed before the answer can be delivered. After the pool drains
            // and the event loop runs for 50 ms, the callback must still not have run.
            QObject shortLived;
            commands.resolve_recording(dir.filePath("r.cff"), &shortLived,
                                       [&](CommandResult<ResolvedRecording>) { lateCall = true; });
        }
        commands.threadPool().waitForDone();
        QTest::qWait(50);
        QVERIFY(!lateCall);
    }

    void workerWithoutAnAnswerIsInterrupted() {
        QObject context;
        QFuture<CommandResult<QByteArray>> future;
        {
            // Destroying a started QPromise without a result cancels and finishes its future with
            // no value. whenFinished must still answer, with the interrupted message.
            QPromise<CommandResult<QByteArray>> promise;
            future = promise.future();
            promise.start();
        }  // dropped without a result
        QString message;
        whenFinished<QByteArray>(future, &context,
                                 [&](CommandResult<QByteArray> r) { message = r.error(); });
        QTRY_COMPARE(message, QStringLiteral("The operation was interrupted."));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. That gives the event loop the
// asynchronous tests need, without widgets.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
