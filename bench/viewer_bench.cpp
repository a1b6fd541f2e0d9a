// Waveform chart benchmark (offscreen): a recording of about 250 MB of
// analog samples (24 analog and 32 digital channels, 1.3 million samples) is
// built in memory, then the chart is timed the way the viewer page uses it:
//
// - first paint: from handing the parsed recording to the chart until the
//   chart has painted its traces (per-recording preparation included), and
//   the longest stall of the UI thread meanwhile;
// - trace repaint with 6 and 24 visible rows: the full view redrawn (new Y
//   scale, decimation reused), a new 60 % window (decimation through the
//   pyramids) and a new 10 ms window; plot, overlay and lanes repainted;
// - cursor move: a new cursor time repainted (the trace buffer is reused);
// - peak resident memory (VmHWM).
//
// Usage: velmor_viewer_bench [--samples N] [--runs N]

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "ui/charts/waveform_chart.h"

using namespace velmor;
using velmor::ui::charts::WaveformChart;

namespace {

long long vmHwmKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return -1;
}

std::shared_ptr<const comtrade::Recording> makeRecording(size_t n) {
    auto r = std::make_shared<comtrade::Recording>();
    const double rate = 10000;
    r->metadata.nominalFrequency = 50;
    r->metadata.effectiveSampleRate = rate;
    r->samples.timestamps.resize(n);
    for (size_t i = 0; i < n; ++i)
        r->samples.timestamps[i] = i * 1000.0 / rate;
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 0.01);
    const char* phases = "ABC";
    for (int k = 0; k < 24; ++k) {
        comtrade::AnalogChannel c;
        const bool current = (k / 3) % 2 == 0;
        c.name = std::string(current ? "I" : "V") + phases[k % 3] + std::to_string(k / 6 + 1);
        c.unit = current ? "A" : "kV";
        c.phase = std::string(1, phases[k % 3]);
        r->analogChannels.push_back(c);
        std::vector<double> v(n);
        const double amplitude = current ? 400 : 63;
        const double shift = (k % 3) * 2.0943951;
        for (size_t i = 0; i < n; ++i) {
            const double t = r->samples.timestamps[i] / 1000;
            const double fault = current && k % 3 == 0 && i > n / 2 && i < n / 2 + 2000 ? 8 : 1;
            v[i] = amplitude * fault * std::sin(2 * M_PI * 50 * t - shift) + noise(gen) * amplitude;
        }
        r->samples.analog.push_back(std::move(v));
    }
    for (int k = 0; k < 32; ++k) {
        comtrade::DigitalChannel c;
        c.name = "DI" + std::to_string(k + 1);
        r->digitalChannels.push_back(c);
        std::vector<uint8_t> s(n, 0);
        // A few state changes around the fault, and one chattering input.
        const size_t at = n / 2 + static_cast<size_t>(k) * 37;
        for (size_t i = at; i < std::min(n, at + 1500); ++i)
            s[i] = 1;
        if (k == 31)
            for (size_t i = 0; i < n; ++i)
                s[i] = (i / 50) % 2;
        r->samples.digital.push_back(std::move(s));
    }
    return r;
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    size_t samples = 1'300'000;
    int runs = 15;
    QString png;  // --png FILE saves the last frame, to look at
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--samples"))
            samples = std::stoull(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--png"))
            png = QString::fromLocal8Bit(argv[++i]);
    }

    QElapsedTimer build;
    build.start();
    const auto recording = makeRecording(samples);
    const double analogMb = samples * 24 * 8 / 1e6;
    std::printf(
        "recording: %zu samples, 24 analog + 32 digital channels, %.0f MB of analog samples (built "
        "in %.0f ms)\n",
        samples, analogMb, build.nsecsElapsed() / 1e6);
    const long long hwmBefore = vmHwmKb();

    WaveformChart chart;
    chart.resize(1400, 900);
    chart.show();
    app.processEvents();
    // A synchronous repaint of the whole chart (plot buffer, overlay, lanes).
    auto paint = [&] { chart.repaint(); };

    WaveformChart::Inputs in;
    in.recording = recording;
    for (int k = 0; k < 24; ++k)
        in.state.visibleAnalog.insert(k);
    for (int k = 0; k < 32; ++k)
        in.state.visibleDigital.insert(k);
    in.state.cursorTime = samples / 20.0;

    // --- First paint, with the longest UI stall while preparing. ---
    double longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QSignalSpy ready(&chart, &WaveformChart::ready);
    QElapsedTimer first;
    const double firstCpu0 = threadCpuMs();
    first.start();
    sinceTick.start();
    ticker.start();
    {
        QElapsedTimer call;
        call.start();
        chart.setInputs(in);
        longestStall = std::max(longestStall, call.nsecsElapsed() / 1e6);
    }
    while (!chart.isReady())
        ready.wait(5);
    app.processEvents();
    paint();
    const double firstPaint = first.nsecsElapsed() / 1e6;
    const double firstCpu = threadCpuMs() - firstCpu0;
    ticker.stop();
    std::printf(
        "first paint: %.0f ms (UI thread CPU %.0f ms; longest UI-thread stall meanwhile %.0f ms)\n",
        firstPaint, firstCpu, longestStall);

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
    std::printf("peak memory (VmHWM): %.0f MB (%.0f MB before the chart; chart's share %.0f MB)\n",
                hwm / 1024.0, hwmBefore / 1024.0, (hwm - hwmBefore) / 1024.0);
    return 0;
}
