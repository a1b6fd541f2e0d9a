// Recordings library benchmark (offscreen). A library of 5,000 records is
// built in a temporary data folder: 300 small recordings imported through the
// home page (their files stored), and 4,700 further summary records written
// beside them (varied stations and devices, no stored files). Then:
//
// - first rows: from creating the library, its service and the home page to
//   the first rows painted (the library read on its queue, the model filled,
//   the table drawn);
// - memory: resident memory before and after, against the summaries' own size
//   (the file bytes are never read for the list);
// - search: each keystroke of a search typed into the page's search field,
//   from the key to the re-filtered table repainted; then each backspace;
// - import: 100 more small recordings dropped on the page, from the drop to
//   the import's end, and the longest wait of input on the UI thread while it
//   ran (a pipe written every 5 ms from another thread, read through a socket
//   notifier as window-system input is).
//
// Usage: velmor_library_bench [--records N] [--stored N] [--import N] [--trace]
// --trace lists the UI thread's events of 10 ms or more during the import.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/pending_paths.h"
#include "input_probe.h"
#include "store/database.h"
#include "store/library_store.h"
#include "ui/app/desktop_bridge.h"
#include "ui/app/open_requests.h"
#include "ui/app/recording_drop_zone.h"
#include "ui/app/settings_access.h"
#include "ui/app/theme.h"
#include "ui/app/toasts.h"
#include "ui/library/home_page.h"
#include "ui/library/library_service.h"

using namespace velmor;

namespace {

// Answers every dialog with "cancel": the benchmark never shows one.
class SilentBridge : public ui::DesktopBridge {
public:
    std::optional<QStringList> showOpenDialog(const ui::OpenDialogOptions&) override { return {}; }
    std::optional<QString> showSaveDialog(const ui::SaveDialogOptions&) override { return {}; }
    void openExternal(const QUrl&) override {}
    void setWindowTitle(const QString&) override {}
};

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A small ASCII recording: three analog channels, 500 samples at 1 kHz.
void writeRecording(const QDir& dir, int n, QList<ui::ChosenFile>& out) {
    const QString base = QStringLiteral("rec-%1").arg(n, 5, 10, QLatin1Char('0'));
    QByteArray cfg = QByteArray("Station ") + QByteArray::number(n % 211) + ",Relay " +
                     QByteArray::number(n) + ",1999\n3,3A,0D\n" +
                     "1,IA,A,,A,0.01,0,0,-32767,32767,1,1,S\n"
                     "2,IB,B,,A,0.01,0,0,-32767,32767,1,1,S\n"
                     "3,VA,A,,kV,0.001,0,0,-32767,32767,1,1,P\n"
                     "50\n1\n1000,500\n" +
                     QByteArray("0") + QByteArray::number(1 + n % 9) +
                     "/03/2024,10:00:00.000000\n01/03/2024,10:00:00.100000\nASCII\n1\n";
    QByteArray dat;
    for (int i = 0; i < 500; ++i) {
        dat += QByteArray::number(i + 1) + ',' + QByteArray::number(i * 1000) + ',' +
               QByteArray::number((i * 37) % 2000 - 1000) + ',' +
               QByteArray::number((i * 53) % 2000 - 1000) + ',' +
               QByteArray::number((i * 71) % 2000 - 1000) + "\r\n";
    }
    for (const auto& [suffix, bytes] : {std::pair{".cfg", cfg}, std::pair{".dat", dat}}) {
        const QString path = dir.filePath(base + QLatin1String(suffix));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        out << ui::ChosenFile{path, base + QLatin1String(suffix), quint64(bytes.size())};
    }
}

// One home page over the library in `dbFile`, as the program builds it.
struct Library {
    explicit Library(const std::filesystem::path& dbFile)
        : store(dbFile),
          service(store, QString()),
          page(ui::HomeServices{service, toasts, requests, bridge, commands, &settings,
                                [](const QString&) {},
                                [](const ui::ConfirmRequest&) { return true; }}) {
        page.resize(1400, 900);
    }
    store::LibraryStore store;
    ui::LibraryService service;
    ui::ToastService toasts;
    ui::OpenRequests requests;
    SilentBridge bridge;
    host::PendingPaths pending;
    host::Commands commands{pending};
    ui::SettingsAccess settings;
    ui::HomePage page;
};

bool importFiles(Library& library, const QList<ui::ChosenFile>& files) {
    QSignalSpy finished(&library.page, &ui::HomePage::importFinished);
    library.page.importDroppedFiles(files);
    return finished.wait(600000);
}

// Repaints `widget` now, as the next frame would.
void paintNow(QWidget* widget) {
    widget->repaint();
    QCoreApplication::processEvents();
}

// Notes the events the UI thread took 10 ms or more to handle while tracing.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    int depth = 0;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing || depth > 0)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const QString what = QStringLiteral("%1 (%2) event %3")
                                 .arg(QString::fromLatin1(receiver->metaObject()->className()),
                                      receiver->objectName())
                                 .arg(int(event->type()));
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        if (t.nsecsElapsed() >= 10'000'000)
            std::printf("  trace: %.1f ms %s\n", t.nsecsElapsed() / 1e6, qPrintable(what));
        return result;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int records = 5000, stored = 300, importCount = 100;
    bool trace = false;
    for (int i = 1; i < argc; ++i)
        trace = trace || !std::strcmp(argv[i], "--trace");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records"))
            records = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stored"))
            stored = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--import"))
            importCount = std::atoi(argv[i + 1]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    ui::applyTheme(ui::Theme::Light);

    QTemporaryDir dir;
    const std::filesystem::path dbFile =
        std::filesystem::path(dir.path().toStdString()) / "velmor.db";
    QDir files(dir.path());
    files.mkdir(QStringLiteral("files"));
    files.cd(QStringLiteral("files"));
    QList<ui::ChosenFile> first, later;
    for (int n = 0; n < stored; ++n)
        writeRecording(files, n, first);
    for (int n = stored; n < stored + importCount; ++n)
        writeRecording(files, n, later);

    // Build the library: stored recordings through the page, then summaries.
    store::openDatabase(dbFile);
    {
        Library setup(dbFile);
        setup.page.show();
        QElapsedTimer t;
        t.start();
        if (!importFiles(setup, first)) {
            std::fprintf(stderr, "the first import did not finish\n");
            return 1;
        }
        std::printf("setup: %d recordings imported in %.1f s\n", stored, t.elapsed() / 1000.0);
    }
    {
        auto db = store::openDatabase(dbFile);
        SQLite::Transaction tx(*db);
        // Copies of the first stored record with their own ids, names,
        // stations, devices and sizes; they carry no files.
        db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(std::max(0, records - stored)) +
                 ") INSERT INTO recordings SELECT printf('gen-%05d', i), printf('gen-%05d.cff', i),"
                 " 'Substation ' || (i % 97), 'Device ' || (i % 31), trigger_time, duration_ms,"
                 " sample_rate_hz, nominal_frequency, analog_channels, digital_channels,"
                 " revision_year, files, size_bytes + i, source_path, (i % 50 = 0), notes,"
                 " added_at, updated_at, last_opened_at"
                 " FROM n, (SELECT * FROM recordings LIMIT 1)");
        tx.commit();
    }

    // First rows of a page opened on the whole library.
    const long before = residentKb();
    QElapsedTimer open;
    open.start();
    Library library(dbFile);
    library.page.show();
    QTableView* table = library.page.table();
    if (!QTest::qWaitFor([&] { return table->isVisible() && table->model()->rowCount() > 0; },
                         60000)) {
        std::fprintf(stderr, "the list never showed a row\n");
        return 1;
    }
    paintNow(table->viewport());
    const double firstRowsMs = open.nsecsElapsed() / 1e6;
    const long after = residentKb();
    const auto snapshot = library.service.snapshot();
    size_t summaryBytes = 0;
    for (const auto& r : snapshot->recordings) {
        summaryBytes += sizeof r + r.stationName.capacity() + r.deviceId.capacity() +
                        r.id.capacity() + r.name.capacity() + r.notes.capacity() +
                        r.addedAt.capacity() + r.updatedAt.capacity();
        for (const auto& [kind, summary] : r.files)
            summaryBytes += sizeof summary + kind.capacity() + 64;
    }
    std::printf("first rows: %zu records, %d table rows, %.0f ms (goal 200 ms)\n",
                snapshot->recordings.size(), table->model()->rowCount(), firstRowsMs);
    std::printf(
        "memory: resident +%.1f MB with the page shown; the summaries hold about %.1f MB;"
        " stored file bytes %.1f MB (never read for the list)\n",
        (after - before) / 1024.0, summaryBytes / 1048576.0, [&] {
            double total = 0;
            for (const auto& r : snapshot->recordings)
                if (r.id.rfind("gen-", 0) != 0)
                    total += double(r.sizeBytes);
            return total / 1048576.0;
        }());

    // Search keystrokes.
    auto* search = library.page.findChild<QLineEdit*>(QStringLiteral("librarySearch"));
    search->setFocus();
    std::vector<double> typed, erased;
    const QString query = QStringLiteral("substation 4");
    for (QChar c : query) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(search, c.toLatin1());
        paintNow(table->viewport());
        typed.push_back(t.nsecsElapsed() / 1e6);
    }
    const int matches = table->model()->rowCount();
    for (qsizetype i = 0; i < query.size(); ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(search, Qt::Key_Backspace);
        paintNow(table->viewport());
        erased.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "search: typing \"%s\" (%d rows match): median %.1f ms, worst %.1f ms per key;"
        " erasing: median %.1f ms, worst %.1f ms (goal 16 ms)\n",
        qPrintable(query), matches, median(typed), *std::max_element(typed.begin(), typed.end()),
        median(erased), *std::max_element(erased.begin(), erased.end()));

    // An import of more recordings while the page shows the whole library.
    double longestWait = 0;
    QElapsedTimer import;
    import.start();
    {
        bench::InputProbe probe;
        app.tracing = trace;
        if (!importFiles(library, later)) {
            std::fprintf(stderr, "the import did not finish\n");
            return 1;
        }
        QCoreApplication::processEvents();
        longestWait = probe.longestMs;
        app.tracing = false;
    }
    std::printf(
        "import: %d recordings in %.1f s into %zu records; longest input wait %.0f ms"
        " (goal 50 ms)\n",
        importCount, import.elapsed() / 1000.0, library.service.snapshot()->recordings.size(),
        longestWait);
    return 0;
}
