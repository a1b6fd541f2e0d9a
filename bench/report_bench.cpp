// Report printing: a 20-page report with 10 captured images printed to PDF,
// and `velmor-cli report` on a sample recording (see README.md).

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli/recording_loader.h"
#include "cli/report/report_command.h"
#include "core/report/report.h"
#include "ui/report/report_print.h"

namespace rp = velmor::report;
namespace ur = velmor::ui::report;

namespace {

// A chart-like capture at pixel ratio 2 (1920 × 1000 px), as PNG.
QByteArray capture(int index) {
    // Draws a 1920 by 1000 white image so each chart-snapshot block carries a realistically large
    // PNG to embed and print.
    QImage image(1920, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Six traces spaced 150 px apart with a 60 px swing; shifting the phase by index * 37 px makes
    // every capture differ, so no two images encode identically.
    for (int row = 0; row < 6; ++row) {
        QPainterPath path;
        for (int x = 0; x < 1800; ++x) {
            const double y = 80 + row * 150 + 60 * std::sin((x + index * 37) / 40.0 + row);
            // The first point starts the path and each later point extends it, giving 1800
            // segments per trace.
            x == 0 ? path.moveTo(60 + x, y) : path.lineTo(60 + x, y);
        }
        // Hue row * 50 gives each of the six traces its own colour, from 0 to 250.
        p.setPen(QPen(QColor::fromHsv(row * 50, 200, 200), 3));
        p.drawPath(path);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

int pageCount(const QByteArray& pdf) {
    // Counts page objects in the PDF text: the trailing [^s] skips the single "/Type /Pages" tree
    // node, so only leaf pages are counted.
    return static_cast<int>(
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The first argument overrides the sample recording, which both the printed report and the CLI
    // run use.
    const std::string sample = argc > 1 ? argv[1] : VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff";
    std::vector<std::string> warnings;
    auto recording = std::make_shared<const velmor::comtrade::Recording>(
        velmor::cli::openRecording(sample, warnings, ""));

    rp::ReportContext context{recording->metadata.durationMs, recording->metadata.stationName,
                              "2026-01-01"};
    std::vector<rp::ReportBlock> blocks;
    // Starts from the block type's defaults and overwrites only the listed fields, so each block
    // keeps every field not named here.
    auto add = [&](const char* type, nlohmann::json fields) {
        auto block = *rp::createDefaultBlock(type, context);
        for (auto& [k, v] : fields.items())
            block.fields[k] = v;
        blocks.push_back(std::move(block));
    };
    add("cover", {{"title", "Benchmark Report"}});
    add("table-of-contents", nlohmann::json::object());
    std::string text;
    // Twelve repetitions make each narrative block long enough to wrap over many lines.
    for (int i = 0; i < 12; ++i)
        text +=
            "The relay **picked up** and tripped the breaker as expected; the fault "
            "current and voltage depression match a single-phase fault on the line. ";
    // Ten sections of five blocks each, plus cover and contents, give 52 blocks; each page break
    // forces the next section onto a new page.
    for (int i = 0; i < 10; ++i) {
        add("heading", {{"text", std::to_string(i + 1) + "  Section"}});
        add("narrative", {{"markdown", text}});
        add("chart-snapshot", {{"source", "distance"},
                               {"imageDataUrl", ur::pngDataUrl(capture(i))},
                               {"caption", "Capture " + std::to_string(i + 1)}});
        add("measurement-table", {{"timeMs", 200.0}});
        add("page-break", nlohmann::json::object());
    }
    ur::ReportPrintInput input;
    input.report.blocks = blocks;
    input.recording = recording;
    input.title = QStringLiteral("Benchmark");

    double best = 1e9;
    int pages = 0;
    // Keeps the fastest of three prints; the page count comes from the last run's PDF.
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray pdf = ur::printReportPdf(input);
        best = std::min(best, clock.nsecsElapsed() / 1e9);
        pages = pageCount(pdf);
    }
    std::cout << "print: " << pages << " pages, 10 captures, best of 3: " << best << " s\n";

    QTemporaryDir dir;
    velmor::cli::ReportOptions options;
    options.outPath = dir.filePath(QStringLiteral("cli.pdf")).toStdString();
    // Line parameters, as the --line option in the label below supplies them.
    options.lineJson = R"({"lineLength": 20})";
    double bestCli = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::ostringstream out, err;
        QElapsedTimer clock;
        clock.start();
        // Output and errors go to string streams; errors are shown only if the run fails, which
        // ends the benchmark with status 1.
        if (velmor::cli::runReport(sample, options, out, err) != 0) {
            std::cerr << err.str();
            return 1;
        }
        bestCli = std::min(bestCli, clock.nsecsElapsed() / 1e9);
    }
    std::cout << "velmor-cli report (in process, fault-investigation, --line): best of 3: "
              << bestCli << " s\n";
    return 0;
}
