// Viewer benchmark (offscreen). A BINARY recording of about 250 MB (24
// analog and 32 digital channels: three-phase currents and voltages with
// noise and a fault burst, digital inputs changing around the fault and one
// chattering input) is written to a temporary folder, then:
//
// - open: from the open request to the first painted chart, through the
//   program's own path — files read and parsed on workers, the recording
//   view's opening procedure, the chart's preparation on a worker, the first
//   paint — with the time of each step and how long the UI thread kept
//   input waiting at most (a pipe written every 5 ms from another thread and
//   read through a socket notifier, as window-system input is), and the
//   largest gap between two ticks of a 5 ms UI-thread timer; the program's
//   style, palette and style sheet are applied as in the program;
// - trace repaint of a chart fed the opened recording, with 6 and 24 visible
//   rows: the full view redrawn (new Y scale, decimation reused), a new 60 %
//   window (decimation through the pyramids) and a new 10 ms window; plot,
//   overlay and lanes repainted;
// - cursor move: a new cursor time repainted (the trace buffer is reused);
// - peak resident memory (VmHWM) against the decoded sample arrays;
// - tabs: after the second opening, each analysis tab selected in turn —
//   from the selection to the synchronous repaint of the view (its first
//   content, or its placeholder while its results are computed), the time
//   until its background results arrived, the longest wait of input while
//   it computed, and a main-cursor move repainted with that tab shown; on
//   the overcurrent tab also a playback step of its TCC repainted, on the
//   distance and differential tabs a playback step of their planes.
//
// Usage: velmor_viewer_bench [--file-mb MB] [--runs N] [--dir DIR] [--png FILE] [--trace]
//                            [--tabs ID,ID]
// The recording is written to a temporary folder removed afterwards, or to
// DIR, where it is kept and reused by later runs with the same size. --trace
// lists the UI thread's events of 1 ms or more while input waited longest
// (at the opening and on each tab); --tabs measures only the tabs named.

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "input_probe.h"
#include "ui/analysis/analysis_tabs.h"
#include "ui/app/recording_loader.h"
#include "ui/app/theme.h"
#include "ui/charts/background_pool.h"
#include "ui/charts/waveform_chart.h"
#include "ui/protection/differential_view.h"
#include "ui/protection/distance_view.h"
#include "ui/protection/overcurrent_view.h"
#include "ui/protection/protection_tabs.h"
#include "ui/viewer/playback_timeline.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using velmor::ui::charts::WaveformChart;

namespace {

constexpr int ANALOG = 24;
constexpr int DIGITAL = 32;
constexpr double RATE = 10000;
constexpr size_t RECORD_BYTES = 8 + ANALOG * 2 + DIGITAL / 8;

// Starts a new peak: the kernel sets VmHWM back to the current resident size.
void resetVmHwm() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long long vmHwmKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return -1;
}

bool isCurrent(int k) {
    return (k / 3) % 2 == 0;
}

// Writes bench.cfg and bench.dat (BINARY) with n samples into folder.
void writeRecording(const std::string& folder, size_t n) {
    const char* phases = "ABC";
    double mult[ANALOG];
    std::ofstream cfg(folder + "/bench.cfg", std::ios::binary);
    cfg << "BENCH STATION,BENCH RELAY,1999\r\n"
        << ANALOG + DIGITAL << "," << ANALOG << "A," << DIGITAL << "D\r\n";
    for (int k = 0; k < ANALOG; ++k) {
        const bool current = isCurrent(k);
        // Full scale above the fault burst (8 x 400 A) and the noise.
        const double fullScale = current ? 400 * 8 * 1.2 : 63 * 1.2;
        mult[k] = fullScale / 32000;
        cfg << k + 1 << "," << (current ? "I" : "V") << phases[k % 3] << k / 6 + 1 << ","
            << phases[k % 3] << ",," << (current ? "A" : "kV") << "," << mult[k]
            << ",0,0,-32767,32767,1,1,P\r\n";
    }
    for (int j = 0; j < DIGITAL; ++j)
        cfg << ANALOG + j + 1 << ",DI" << j + 1 << ",,,0\r\n";
    cfg << "50\r\n1\r\n"
        << RATE << "," << n << "\r\n"
        << "13/06/2024,10:15:00.000000\r\n13/06/2024,10:15:00.100000\r\nBINARY\r\n1\r\n";
    if (!cfg)
        throw std::runtime_error("cannot write the configuration");

    std::FILE* dat = std::fopen((folder + "/bench.dat").c_str(), "wb");
    if (!dat)
        throw std::runtime_error("cannot write the data file");
    std::vector<char> buf;
    buf.reserve(1 << 22);
    auto put = [&](const void* p, size_t bytes) {
        const auto* c = static_cast<const char*>(p);
        buf.insert(buf.end(), c, c + bytes);
    };
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    for (size_t i = 0; i < n; ++i) {
        const auto number = static_cast<uint32_t>(i + 1);
        const auto stamp = static_cast<uint32_t>(i * 100);  // µs at 10 kHz
        put(&number, 4);
        put(&stamp, 4);
        const double t = i / RATE;
        for (int k = 0; k < ANALOG; ++k) {
            const bool current = isCurrent(k);
            const double amplitude = current ? 400 : 63;
            const double fault = current && k % 3 == 0 && i > n / 2 && i < n / 2 + 2000 ? 8 : 1;
            const double v =
                amplitude *
                (fault * std::sin(2 * M_PI * 50 * t - (k % 3) * 2.0943951) + noise(gen));
            const auto raw = static_cast<int16_t>(std::lround(v / mult[k]));
            put(&raw, 2);
        }
        uint32_t bits = 0;
        for (int j = 0; j < DIGITAL; ++j) {
            const size_t at = n / 2 + static_cast<size_t>(j) * 37;
            const bool on = j == DIGITAL - 1 ? (i / 50) % 2 == 1 : i >= at && i < at + 1500;
            bits |= static_cast<uint32_t>(on) << j;
        }
        put(&bits, 4);  // two 16-bit status words, low word first
        if (buf.size() >= (1 << 22) - 1024) {
            std::fwrite(buf.data(), 1, buf.size(), dat);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 1, buf.size(), dat);
    if (std::fclose(dat) != 0)
        throw std::runtime_error("cannot write the data file");
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Median wall time and median CPU time of the UI thread over the runs (the
// CPU time is what the work costs when the machine is shared).
struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename F>
Timing medianMs(int runs, F&& f) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double c0 = threadCpuMs();
        t.start();
        f(i);
        wall.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

std::string show(Timing t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f ms (CPU %.1f ms)", t.wall, t.cpu);
    return buffer;
}

// Notes every event the UI thread took at least 1 ms to handle, so that
// `--trace` can show what filled the longest stall.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Handled {
        double startMs, ms;
        QString what;
    };
    QElapsedTimer clock;
    double startSeconds = 0;  // CLOCK_MONOTONIC when the clock started
    std::vector<Handled> handled;

    void startClock() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        clock.start();
        startSeconds = now.tv_sec + now.tv_nsec / 1e9;
    }
    int depth = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth > 0 || !clock.isValid())
            return QApplication::notify(receiver, event);
        const qint64 start = clock.nsecsElapsed();
        const int type = event->type();
        // Read before the event is handled: handling may delete the receiver.
        const char* className = receiver->metaObject()->className();
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        const double ms = (clock.nsecsElapsed() - start) / 1e6;
        if (ms >= 1.0)
            handled.push_back(
                {start / 1e6, ms,
                 QStringLiteral("%1 event %2").arg(QString::fromLatin1(className)).arg(type)});
        return result;
    }
};

// Each analysis tab the view offers, selected in turn from the waveforms.
// "first content" is the selection plus a synchronous repaint of the view:
// what a person sees at once (a placeholder where results are still being
// computed). "results" waits until the tab's workers are idle. The cursor
// figure is a main-cursor move plus a repaint with the tab shown.
void measureTabs(TracingApplication& app, ui::RecordingView& view, int runs, bool trace,
                 const QStringList& only) {
    const double end = view.recording()->samples.timestamps.back();
    auto idle = [&] {
        QElapsedTimer waited;
        waited.start();
        while ((ui::charts::backgroundPool().activeThreadCount() > 0 ||
                view.isFaultAnalysisRunning()) &&
               waited.elapsed() < 60000)
            app.processEvents(QEventLoop::AllEvents, 5);
        app.processEvents();
    };
    for (const QString& tab : view.offeredTabs()) {
        if (tab == QLatin1String("waveforms") || (!only.isEmpty() && !only.contains(tab)))
            continue;
        std::vector<double> first, results;
        double longestWait = 0;
        std::vector<TracingApplication::Handled> longestHandled;
        double longestFrom = 0, longestTo = 0;
        for (int i = 0; i < std::min(runs, 5); ++i) {
            view.selectTab(QStringLiteral("waveforms"));
            idle();
            bench::InputProbe probe;
            app.startClock();
            app.handled.clear();
            QElapsedTimer clock;
            clock.start();
            {
                // The selection itself, as one handled "event".
                const qint64 start = app.clock.nsecsElapsed();
                view.selectTab(tab);
                view.repaint();
                app.handled.push_back({start / 1e6, (app.clock.nsecsElapsed() - start) / 1e6,
                                       QStringLiteral("selectTab + repaint")});
            }
            first.push_back(clock.nsecsElapsed() / 1e6);
            idle();
            view.repaint();
            results.push_back(clock.nsecsElapsed() / 1e6);
            if (probe.longestMs > longestWait) {
                longestWait = probe.longestMs;
                longestTo = (probe.longestAtNs / 1e9 - app.startSeconds) * 1e3;
                longestFrom = longestTo - probe.longestMs - 5;
                longestHandled = app.handled;
            }
            app.clock.invalidate();
        }
        std::vector<double> updates;
        const Timing cursor = medianMs(runs, [&](int i) {
            QElapsedTimer update;
            update.start();
            view.setCursorTime(end * (0.2 + 0.6 * i / runs));
            app.processEvents();
            updates.push_back(update.nsecsElapsed() / 1e6);
            view.repaint();
        });
        std::sort(updates.begin(), updates.end());
        const double firstSelection = first.front();  // the tab is built then
        std::sort(first.begin(), first.end());
        std::sort(results.begin(), results.end());
        std::printf(
            "tab %-12s first content %.1f ms (first selection %.1f ms), results %.0f ms, "
            "longest input wait %.0f ms; cursor move %s, of which the update %.1f ms\n",
            qPrintable(tab), first[first.size() / 2], firstSelection, results[results.size() / 2],
            longestWait, show(cursor).c_str(), updates[updates.size() / 2]);
        if (trace) {
            std::printf("  events of 1 ms or more from %.1f to %.1f ms after the selection:\n",
                        longestFrom, longestTo);
            for (const auto& h : longestHandled)
                if (h.startMs + h.ms >= longestFrom && h.startMs <= longestTo)
                    std::printf("  %8.1f  %6.1f ms  %s\n", h.startMs, h.ms, qPrintable(h.what));
        }
        // The time-current characteristic redrawn as playback moves the
        // tab's instant: the stages re-evaluated, the chart repainted.
        if (auto* oc = qobject_cast<ui::OvercurrentView*>(view.tab(tab))) {
            const Timing playback = medianMs(runs, [&](int i) {
                oc->setTabTime(end * (0.2 + 0.6 * i / runs));
                oc->repaint();
            });
            std::printf("tab %-12s playback redraw of the TCC %s\n", qPrintable(tab),
                        show(playback).c_str());
        }
        // The R–X loci and the Idiff–Ibias points drawn up to a new playback
        // time, repainted.
        ui::PlaybackTimeline* bar = nullptr;
        if (auto* distance = qobject_cast<ui::DistanceView*>(view.tab(tab)))
            bar = distance->playback();
        else if (auto* differential = qobject_cast<ui::DifferentialView*>(view.tab(tab)))
            bar = differential->playback();
        if (bar) {
            const Timing playback = medianMs(runs, [&](int i) {
                emit bar->timeRequested(end * (0.3 + 0.6 * i / runs));
                view.tab(tab)->repaint();
            });
            std::printf("tab %-12s playback step repainted %s\n", qPrintable(tab),
                        show(playback).c_str());
        }
    }
    view.selectTab(QStringLiteral("waveforms"));
    idle();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    const bool trace = std::find_if(argv, argv + argc, [](const char* a) {
                           return !std::strcmp(a, "--trace");
                       }) != argv + argc;
    // The program's own style, palette and style sheet: widgets cost what
    // they cost in the program.
    ui::applyTheme(ui::Theme::Light);
    double fileMb = 250;
    int runs = 15;
    QString png;  // --png FILE saves the last frame, to look at
    QString dir;
    QStringList onlyTabs;  // --tabs a,b: only these tabs are measured
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir"))
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--file-mb"))
            fileMb = std::stod(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--png"))
            png = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--tabs"))
            onlyTabs = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
    }

    QTemporaryDir temporary;
    if (dir.isEmpty() && !temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder = (dir.isEmpty() ? temporary.path() : dir).toStdString();
    const size_t samples = static_cast<size_t>(fileMb * 1e6 / RECORD_BYTES);
    QElapsedTimer build;
    build.start();
    const QString cfgPath = QString::fromStdString(folder + "/bench.cfg");
    const QFileInfo existing(QString::fromStdString(folder + "/bench.dat"));
    const bool reuse = !dir.isEmpty() && existing.exists() &&
                       static_cast<size_t>(existing.size()) == samples * RECORD_BYTES;
    if (!reuse)
        writeRecording(folder, samples);
    std::printf(
        "recording: BINARY, %zu samples, %d analog + %d digital channels, data file %.0f MB "
        "(%s in %.0f ms)\n",
        samples, ANALOG, DIGITAL, samples * RECORD_BYTES / 1e6, reuse ? "reused" : "written",
        build.nsecsElapsed() / 1e6);
    resetVmHwm();
    const long long hwmStart = vmHwmKb();

    // --- Open: request to first painted chart, and the longest UI stall. ---
    // Opened twice: the first opening also pays for memory the process has
    // never used (on a virtual machine the host may back it only on first
    // touch, which can cost more than the decoding); the second, after the
    // first recording is closed and freed, shows the program's own cost.
    // As on the viewer page: one recording view in a stack with the open
    // screen, shown once the recording is installed, closed in between.
    QStackedWidget page;
    auto* openScreen = new QWidget(&page);
    ui::RecordingView::Services services;
    services.tabs = ui::analysisTabDefinitions();
    for (auto& definition : ui::protectionTabDefinitions())
        services.tabs.push_back(std::move(definition));
    auto* view = new ui::RecordingView(std::move(services), &page);
    page.addWidget(openScreen);
    page.addWidget(view);
    page.resize(1400, 900);
    page.show();
    app.processEvents();
    std::shared_ptr<const comtrade::Recording> recording;
    for (const char* pass : {"first opening", "second opening"}) {
        double longestStall = 0;
        QString stallStep = QStringLiteral("read");
        QString step = QStringLiteral("read");
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = sinceTick.nsecsElapsed() / 1e6;
            if (gap > longestStall) {
                longestStall = gap;
                stallStep = step;
            }
            sinceTick.restart();
        });

        std::optional<bench::InputProbe> probe;

        QString failure;
        bool shown = false;
        QElapsedTimer clock;
        double readMs = 0, parseMs = 0, shownMs = 0;
        const double cpu0 = threadCpuMs();
        clock.start();
        app.startClock();
        probe.emplace();
        app.handled.clear();
        sinceTick.start();
        ticker.start();
        ui::loadRecordingFromPath(cfgPath, &app, [&](ui::LoadResult loaded) {
            readMs = clock.nsecsElapsed() / 1e6;
            if (auto* error = std::get_if<ui::RecordingOpenError>(&loaded)) {
                failure = error->message;
                return;
            }
            step = QStringLiteral("parse");
            const auto set = std::get<ui::LoadedFileSet>(std::move(loaded));
            ui::parseLoadedFileSet(set, &app, [&, set](ui::ParseResult parsed) {
                parseMs = clock.nsecsElapsed() / 1e6;
                if (auto* message = std::get_if<QString>(&parsed)) {
                    failure = *message;
                    return;
                }
                step = QStringLiteral("open");
                recording = std::get<std::shared_ptr<const comtrade::Recording>>(parsed);
                view->open(recording, set.files, set.name, [&](bool ok) {
                    shownMs = clock.nsecsElapsed() / 1e6;
                    shown = ok;
                    page.setCurrentWidget(view);
                    step = QStringLiteral("chart preparation");
                    if (!ok)
                        failure = QStringLiteral("the view did not show the recording");
                });
            });
        });
        // The chart shows its rows once it is prepared and its appearance
        // delay after it was first shown has passed.
        while (failure.isEmpty() && !(shown && view->chart() && view->chart()->isReady() &&
                                      view->chart()->isShownAfterMount()))
            app.processEvents(QEventLoop::WaitForMoreEvents);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(failure));
            return 1;
        }
        const double readyMs = clock.nsecsElapsed() / 1e6;
        step = QStringLiteral("first paint");
        app.processEvents();
        view->repaint();
        const double paintedMs = clock.nsecsElapsed() / 1e6;
        const double openCpu = threadCpuMs() - cpu0;
        // The fault analysis started by the opening still runs on a worker;
        // the UI thread keeps being watched until it is done.
        step = QStringLiteral("fault analysis");
        while (view->isFaultAnalysisRunning())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const double analysedMs = clock.nsecsElapsed() / 1e6;
        ticker.stop();
        const double inputWaitMs = probe->longestMs;
        const double inputWaitAtMs = (probe->longestAtNs / 1e9 - app.startSeconds) * 1e3;
        probe.reset();
        std::printf(
            "%s: open to first paint %.0f ms (read %.0f, parse %.0f, opening procedure %.0f, "
            "chart preparation %.0f, first paint %.0f); UI thread CPU %.0f ms\n",
            pass, paintedMs, readMs, parseMs - readMs, shownMs - parseMs, readyMs - shownMs,
            paintedMs - readyMs, openCpu);
        std::printf(
            "%s: fault analysis done %.0f ms after the request; until then the longest "
            "wait of input for the UI thread %.0f ms (at %.0f ms), the longest gap "
            "between 5 ms timer ticks %.0f ms (during %s)\n",
            pass, analysedMs, inputWaitMs, inputWaitAtMs, longestStall, qPrintable(stallStep));
        if (trace) {
            // Everything handled while input waited longest.
            const double from = inputWaitAtMs - inputWaitMs - 5;
            std::printf(
                "  events of 1 ms or more from %.1f to %.1f ms (monotonic clock at 0: %.6f s):\n",
                from, inputWaitAtMs, app.startSeconds);
            for (const auto& h : app.handled)
                if (h.startMs + h.ms >= from && h.startMs <= inputWaitAtMs)
                    std::printf("  %8.1f  %6.1f ms  %s\n", h.startMs, h.ms, qPrintable(h.what));
        }
        const long long hwmOpen = vmHwmKb();
        const auto& samples = recording->samples;
        const double arraysMb =
            (samples.timestamps.size() * 8.0 + samples.analog.size() * samples.size() * 8.0 +
             samples.digital.size() * samples.size() * 1.0) /
            (1024.0 * 1024.0);
        std::printf(
            "%s: peak memory (VmHWM) %.0f MB; sample arrays %.0f MB, so %.0f MB above "
            "them (%.0f MB before opening)\n",
            pass, hwmOpen / 1024.0, arraysMb, hwmOpen / 1024.0 - arraysMb, hwmStart / 1024.0);
        if (std::strcmp(pass, "second opening") == 0)
            measureTabs(app, *view, runs, trace, onlyTabs);
        // Closed, as the viewer page closes a recording.
        view->close();
        page.setCurrentWidget(openScreen);
        app.processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (std::strcmp(pass, "first opening") == 0) {
            recording.reset();  // the second opening keeps its recording for the repaints
            ui::charts::releaseFreedMemory();
            ui::charts::backgroundPool().waitForDone();
        }
        resetVmHwm();
    }

    // --- A chart fed the opened recording, for the repaint figures. ---
    WaveformChart chart;
    chart.resize(1400, 900);
    chart.show();
    app.processEvents();
    // A synchronous repaint of the whole chart (plot buffer, overlay, lanes).
    auto paint = [&] { chart.repaint(); };
    WaveformChart::Inputs in;
    in.recording = recording;
    for (int k = 0; k < ANALOG; ++k)
        in.state.visibleAnalog.insert(k);
    for (int k = 0; k < DIGITAL; ++k)
        in.state.visibleDigital.insert(k);
    in.state.cursorTime = recording->samples.timestamps.back() / 10;
    {
        QSignalSpy ready(&chart, &WaveformChart::ready);
        chart.setInputs(in);
        while (!chart.isReady() || !chart.isShownAfterMount())
            ready.wait(5);
        app.processEvents();
        paint();
    }

    // --- Trace repaints. ---
    const double total = recording->samples.timestamps.back();
    auto withRows = [&](int rows) {
        auto s = in;
        s.state.visibleAnalog.clear();
        for (int k = 0; k < rows; ++k)
            s.state.visibleAnalog.insert(k);
        chart.setInputs(s);
        app.processEvents();
        paint();
        return s;
    };
    auto run = [&](WaveformChart::Inputs s, auto&& change) {
        return medianMs(runs, [&](int i) {
            change(s, i);
            chart.setInputs(s);
            app.processEvents();
            paint();
        });
    };
    for (const int rows : {6, 24}) {
        const auto base = withRows(rows);
        // Full view, samples already decimated (a new Y scale each run).
        const Timing full = run(base, [&](WaveformChart::Inputs& s, int i) {
            s.choices.yScaleMode = i % 2 ? "fit" : "proportional";
        });
        // A new wide window each run: decimation through the pyramids.
        const Timing wide = run(base, [&](WaveformChart::Inputs& s, int i) {
            const double start = total * 0.05 * (i % 8);
            s.state.xRange = std::pair{start, start + total * 0.6};
        });
        // A new 10 ms window each run.
        const Timing narrow = run(base, [&](WaveformChart::Inputs& s, int i) {
            const double start = total * (0.1 + 0.8 * i / runs);
            s.state.xRange = std::pair{start, start + 10};
        });
        std::printf(
            "trace repaint, %2d rows: full view %s; new 60%% window %s; new 10 ms window %s\n",
            rows, show(full).c_str(), show(wide).c_str(), show(narrow).c_str());
    }

    // --- Cursor move (overlay only). ---
    {
        auto s = in;
        chart.setInputs(s);
        paint();
        const Timing cursor = medianMs(runs, [&](int i) {
            s.state.cursorTime = total * (0.2 + 0.6 * i / runs);
            chart.setInputs(s);
            app.processEvents();
            paint();
        });
        std::printf("cursor move repaint, 24 rows: %s\n", show(cursor).c_str());
    }
    if (!png.isEmpty()) {
        chart.grab().save(png);
        if (qEnvironmentVariableIsSet("VELMOR_BENCH_DEBUG"))
            for (auto* w : chart.findChildren<QWidget*>())
                std::printf("%s %d,%d %dx%d visible=%d\n", w->metaObject()->className(), w->x(),
                            w->y(), w->width(), w->height(), int(w->isVisible()));
    }
    const long long hwm = vmHwmKb();
    std::printf("peak memory at the end (VmHWM): %.0f MB\n", hwm / 1024.0);
    return 0;
}
