// End-to-end decoding benchmark for COMTRADE data files.
//
// Generates one data file of about 200 MB per format (ASCII, BINARY,
// BINARY32, FLOAT32) with 12 analog and 16 digital channels holding realistic
// content (50 Hz sinusoids with noise, a fault with a current step, digital
// inputs that change state a few times), then measures, per format and per
// run, in a fresh child process:
//   read    - the file read into memory (allocation included),
//   decode  - decodeDataFile, allocation of the output arrays included,
// and prints values per second (samples x (analog + digital channels)),
// MB/s of data file, and the child's peak resident memory (VmHWM) against the
// budget "file + output arrays + 10 %".
//
// Usage:
//   velmor_decode_bench [--dir DIR] [--size-mb MB] [--runs N] [--formats LIST] [--keep]
// DIR defaults to a new folder under $TMPDIR (or /tmp), removed afterwards
// unless --keep is given or DIR was named. LIST is comma-separated, e.g.
// ASCII,BINARY. An existing data file of the right name and size in a named
// DIR is reused, so repeated runs skip generation.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/cfg_parser.h"
#include "core/comtrade/dat_decoder.h"
#include "core/comtrade/large_buffer.h"

namespace fs = std::filesystem;
using velmor::comtrade::ComtradeConfig;
using velmor::comtrade::RecordingSamples;

namespace {

constexpr int ANALOG_CHANNELS = 12;
constexpr int DIGITAL_CHANNELS = 16;
constexpr double SAMPLE_RATE_HZ = 4000;
constexpr double NOMINAL_HZ = 50;
const std::vector<std::string> ALL_FORMATS = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};

// Small deterministic generator for the noise; quality is irrelevant, speed
// and repeatability are not.
struct XorShift {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Roughly normal, mean 0, deviation about 1 (sum of four uniforms).
    double noise() {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += static_cast<double>(next() >> 11) * 0x1.0p-53;
        return (sum - 2.0) * 1.732;
    }
};

// Engineering values of one sample: channels 0-2 phase voltages (kV),
// 3-5 phase currents (A), 6 neutral current, 7-8 busbar voltages,
// 9-11 second feeder currents. A fault on phase A starts at 40 % of the
// recording and is cleared at 55 %.
struct SignalModel {
    long long samples;
    XorShift rng;

    void analog(long long t, double out[ANALOG_CHANNELS]) {
        const double time = static_cast<double>(t) / SAMPLE_RATE_HZ;
        const double w = 2 * std::numbers::pi * NOMINAL_HZ * time;
        const bool fault = t > samples * 4 / 10 && t < samples * 55 / 100;
        const double shift = 2 * std::numbers::pi / 3;
        for (int p = 0; p < 3; ++p) {
            const double vPeak = (fault && p == 0) ? 40.0 : 93.9;
            const double iPeak = (fault && p == 0) ? 5200.0 : 560.0;
            out[p] = vPeak * std::sin(w - p * shift) + 0.3 * rng.noise();
            out[3 + p] = iPeak * std::sin(w - p * shift - 0.5) + 4.0 * rng.noise();
            out[9 + p] = 0.6 * iPeak * std::sin(w - p * shift - 0.4) + 3.0 * rng.noise();
        }
        out[6] = (fault ? 4600.0 : 15.0) * std::sin(w - 0.5) + 2.0 * rng.noise();
        out[7] = 93.9 * std::sin(w) + 0.2 * rng.noise();
        out[8] = 93.9 * std::sin(w - shift) + 0.2 * rng.noise();
    }

    // Trip, breaker and auxiliary contacts changing around the fault.
    uint16_t digital(long long t) const {
        uint16_t bits = 0;
        const bool pickup = t > samples * 41 / 100 && t < samples * 56 / 100;
        const bool trip = t > samples * 45 / 100 && t < samples * 52 / 100;
        const bool open = t > samples * 54 / 100;
        if (pickup) bits |= 1U << 0;
        if (trip) bits |= 1U << 1;
        if (open) bits |= 1U << 2;
        if (!open) bits |= 1U << 3;
        if (((t / 40000) & 1) == 1) bits |= 1U << 7;  // a slow alternating input
        bits |= 1U << 15;                              // a healthy-supply contact
        return bits;
    }
};

// Multipliers that map the engineering ranges into each integer format.
double rawMultiplier(const std::string& format, int k) {
    const double fullScale = (k >= 3 && k <= 6) || k >= 9 ? 8000.0 : 150.0;
    // ASCII files of recorders typically carry 16-bit sized integers.
    if (format == "BINARY" || format == "ASCII") return fullScale / 32000.0;
    if (format == "BINARY32") return fullScale / 2'000'000.0;
    return 1.0;  // FLOAT32 stores engineering values
}

size_t recordBytes(const std::string& format) {
    const size_t w = format == "BINARY" ? 2 : 4;
    return 8 + ANALOG_CHANNELS * w + 2 * ((DIGITAL_CHANNELS + 15) / 16);
}

std::string configText(const std::string& format, long long samples) {
    std::ostringstream o;
    o << "BENCH STATION,BENCH RELAY,1999\n";
    o << ANALOG_CHANNELS + DIGITAL_CHANNELS << "," << ANALOG_CHANNELS << "A," << DIGITAL_CHANNELS
      << "D\n";
    const char* names[ANALOG_CHANNELS] = {"VA", "VB", "VC", "IA", "IB", "IC",
                                          "IN", "VBUS1", "VBUS2", "IA2", "IB2", "IC2"};
    for (int k = 0; k < ANALOG_CHANNELS; ++k) {
        const bool current = (k >= 3 && k <= 6) || k >= 9;
        const double m = rawMultiplier(format, k);
        char mult[64];
        const char* multEnd = std::to_chars(mult, mult + sizeof mult, m).ptr;
        o << k + 1 << "," << names[k] << ",,," << (current ? "A" : "kV") << ","
          << std::string_view(mult, static_cast<size_t>(multEnd - mult))
          << ",0,0,-2147483647,2147483647,1,1,P\n";
    }
    for (int j = 0; j < DIGITAL_CHANNELS; ++j) o << j + 1 << ",DI" << j + 1 << ",,,0\n";
    o << NOMINAL_HZ << "\n1\n" << SAMPLE_RATE_HZ << "," << samples << "\n";
    o << "13/06/2024,10:15:00.000000\n13/06/2024,10:15:00.100000\n";
    // Time stamps count 10 µs steps, so ten million samples still fit 32 bits.
    o << format << "\n10\n";
    return o.str();
}

// Writes the data file in large blocks; returns the sample count.
long long generateDataFile(const std::string& format, const fs::path& path, uint64_t targetBytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    std::vector<char> buf;
    buf.reserve(1 << 22);
    const auto flush = [&] {
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size())
            throw std::runtime_error("write failed: " + path.string());
        buf.clear();
    };
    // The ASCII line length is only known as it is written, so the sample
    // count is estimated from a typical line and the writer stops at the target.
    const long long estimated =
        format == "ASCII" ? static_cast<long long>(targetBytes / 120)
                          : static_cast<long long>(targetBytes / recordBytes(format));
    SignalModel model{std::min<long long>(estimated, velmor::comtrade::MAX_SAMPLES), {}};
    double mult[ANALOG_CHANNELS];
    for (int k = 0; k < ANALOG_CHANNELS; ++k) mult[k] = rawMultiplier(format, k);
    uint64_t written = 0;
    long long t = 0;
    double v[ANALOG_CHANNELS];
    for (; t < model.samples; ++t) {
        if (format == "ASCII" && written + buf.size() >= targetBytes) break;
        model.analog(t, v);
        const uint16_t bits = model.digital(t);
        const auto timeStamp = static_cast<int32_t>(t * 25);  // in 10 µs steps
        if (format == "ASCII") {
            char line[512];
            char* p = line;
            p = std::to_chars(p, line + sizeof line, t + 1).ptr;
            *p++ = ',';
            p = std::to_chars(p, line + sizeof line, timeStamp).ptr;
            for (int k = 0; k < ANALOG_CHANNELS; ++k) {
                *p++ = ',';
                p = std::to_chars(p, line + sizeof line, std::lround(v[k] / mult[k])).ptr;
            }
            for (int j = 0; j < DIGITAL_CHANNELS; ++j) {
                *p++ = ',';
                *p++ = static_cast<char>('0' + ((bits >> j) & 1U));
            }
            *p++ = '\r';
            *p++ = '\n';
            buf.insert(buf.end(), line, p);
        } else {
            const auto put = [&](const void* src, size_t n) {
                const auto* c = static_cast<const char*>(src);
                buf.insert(buf.end(), c, c + n);
            };
            const auto number = static_cast<uint32_t>(t + 1);
            put(&number, 4);
            put(&timeStamp, 4);
            for (int k = 0; k < ANALOG_CHANNELS; ++k) {
                if (format == "BINARY") {
                    const auto raw = static_cast<int16_t>(std::lround(v[k] / mult[k]));
                    put(&raw, 2);
                } else if (format == "BINARY32") {
                    const auto raw = static_cast<int32_t>(std::lround(v[k] / mult[k]));
                    put(&raw, 4);
                } else {
                    const auto raw = static_cast<float>(v[k]);
                    put(&raw, 4);
                }
            }
            put(&bits, 2);
        }
        if (buf.size() >= (1 << 22) - 1024) {
            written += buf.size();
            flush();
        }
    }
    written += buf.size();
    flush();
    std::fclose(f);
    return t;
}

std::string readWholeFile(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path.string());
    std::string bytes;
    velmor::comtrade::sizeOnce(bytes, static_cast<size_t>(fs::file_size(path)));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) throw std::runtime_error("short read of " + path.string());
    return bytes;
}

long long peakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

// One measured run, in its own process so that the peak memory is its own.
int runChild(const std::string& format, const fs::path& cfgPath, const fs::path& datPath) {
    const ComtradeConfig cfg = velmor::comtrade::parseConfiguration(readWholeFile(cfgPath));
    const long long baselineKb = peakRssKb();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const std::string bytes = readWholeFile(datPath);
    const auto t1 = Clock::now();
    RecordingSamples samples = velmor::comtrade::decodeDataFile(bytes, cfg);
    const auto t2 = Clock::now();
    velmor::comtrade::validateDecodedData(cfg, samples);
    const long long peakKb = peakRssKb();

    // Reading the output back keeps the decode from being optimised away and
    // catches a decoder that silently produced nothing.
    double check = 0;
    for (const auto& a : samples.analog) check += a[a.size() / 2];
    const size_t count = samples.size();
    const size_t values = count * (samples.analog.size() + samples.digital.size());
    const uint64_t outputBytes = count * (8 + 8 * samples.analog.size() + samples.digital.size());

    // A decode into memory the process has already touched: the allocator is
    // told to keep freed memory (no mmap, no trimming), one decode warms the
    // heap, and the next is timed. On virtual machines whose first touch of
    // fresh memory is slow, this separates the decoder's own cost from the
    // system's page-fault cost.
    samples = RecordingSamples{};
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    samples = velmor::comtrade::decodeDataFile(bytes, cfg);
    samples = RecordingSamples{};
    const auto t3 = Clock::now();
    samples = velmor::comtrade::decodeDataFile(bytes, cfg);
    const auto t4 = Clock::now();
    check += samples.analog.empty() ? 0 : samples.analog[0][0];

    std::printf("RESULT %s %zu %zu %llu %.6f %.6f %lld %lld %.6f %g\n", format.c_str(), count, values,
                static_cast<unsigned long long>(outputBytes),
                std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(t2 - t1).count(), peakKb, baselineKb,
                std::chrono::duration<double>(t4 - t3).count(), check);
    return 0;
}

struct RunResult {
    size_t samples = 0, values = 0;
    uint64_t outputBytes = 0, fileBytes = 0;
    double readS = 0, decodeS = 0, warmDecodeS = 0;
    long long peakKb = 0, baselineKb = 0;
    double totalS() const { return readS + decodeS; }
};

RunResult spawnChild(const std::string& self, const std::string& format, const fs::path& cfg,
                     const fs::path& dat) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string c = cfg.string(), d = dat.string();
        execl(self.c_str(), self.c_str(), "--child", format.c_str(), c.c_str(), d.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("child run for " + format + " failed");
    std::istringstream in(out.substr(out.find("RESULT")));
    std::string tag, fmt;
    RunResult r;
    double check = 0;
    in >> tag >> fmt >> r.samples >> r.values >> r.outputBytes >> r.readS >> r.decodeS >> r.peakKb >>
        r.baselineKb >> r.warmDecodeS >> check;
    r.fileBytes = fs::file_size(dat);
    return r;
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return runChild(argv[2], argv[3], argv[4]);

        fs::path dir;
        bool keep = false;
        uint64_t sizeMb = 200;
        int runs = 3;
        std::vector<std::string> formats = ALL_FORMATS;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            const auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--dir") {
                dir = value();
                keep = true;
            } else if (a == "--size-mb") {
                sizeMb = std::stoull(value());
            } else if (a == "--runs") {
                runs = std::max(1, std::stoi(value()));
            } else if (a == "--formats") {
                formats = splitList(value());
            } else if (a == "--keep") {
                keep = true;
            } else {
                std::cerr << "usage: " << argv[0]
                          << " [--dir DIR] [--size-mb MB] [--runs N] [--formats LIST] [--keep]\n";
                return 2;
            }
        }
        if (dir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmor-bench-XXXXXX";
            if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp folder");
            dir = pattern;
        }
        fs::create_directories(dir);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const uint64_t target = sizeMb * 1'000'000;

        std::printf("decode benchmark: %d analog + %d digital channels, %llu MB per file, %d runs\n",
                    ANALOG_CHANNELS, DIGITAL_CHANNELS, static_cast<unsigned long long>(sizeMb), runs);
        std::printf("%-9s %9s %10s | %8s %8s | %9s %8s %9s | %8s %8s %7s %s\n", "format", "samples",
                    "file MB", "read s", "decode s", "Mvalues/s", "MB/s", "spread", "peak MB",
                    "budget", "ratio", "goal");
        for (const auto& format : formats) {
            const fs::path dat = dir / ("bench_" + format + ".dat");
            const fs::path cfg = dir / ("bench_" + format + ".cfg");
            const bool reuse = fs::exists(dat) && fs::exists(cfg) &&
                               fs::file_size(dat) + 100'000'000 > target &&
                               fs::file_size(dat) < target + 100'000'000;
            if (!reuse) {
                const long long n = generateDataFile(format, dat, target);
                std::ofstream(cfg) << configText(format, n);
            }
            std::vector<RunResult> results;
            for (int r = 0; r < runs; ++r) results.push_back(spawnChild(self, format, cfg, dat));
            const auto best = *std::min_element(results.begin(), results.end(),
                                                [](auto& a, auto& b) { return a.totalS() < b.totalS(); });
            const auto worst = *std::max_element(results.begin(), results.end(),
                                                 [](auto& a, auto& b) { return a.totalS() < b.totalS(); });
            long long peakKb = 0;
            for (const auto& r : results) peakKb = std::max(peakKb, r.peakKb);
            const double mvalues = static_cast<double>(best.values) / best.totalS() / 1e6;
            const double mbs = static_cast<double>(best.fileBytes) / best.totalS() / 1e6;
            // Budget: the file, the output arrays and 10 %; the process's own
            // resident size before reading (libraries, stack) is counted too.
            const double budgetMb =
                (static_cast<double>(best.fileBytes + best.outputBytes) * 1.10 +
                 static_cast<double>(best.baselineKb) * 1024) / 1e6;
            const double peakMb = static_cast<double>(peakKb) * 1024 / 1e6;
            const double goal = format == "ASCII" ? 30 : 100;
            const bool ok = mvalues >= goal && peakMb <= budgetMb;
            std::printf("%-9s %9zu %10.1f | %8.3f %8.3f | %9.1f %8.1f %8.0f%% | %8.1f %8.1f %7.3f %s\n",
                        format.c_str(), best.samples, static_cast<double>(best.fileBytes) / 1e6,
                        best.readS, best.decodeS, mvalues, mbs,
                        100 * (worst.totalS() - best.totalS()) / best.totalS(), peakMb, budgetMb,
                        peakMb / (static_cast<double>(best.fileBytes + best.outputBytes) / 1e6),
                        ok ? "met" : "MISSED");
            std::printf("          runs (read+decode s):");
            for (const auto& r : results) std::printf(" %.3f", r.totalS());
            double warmBest = results.front().warmDecodeS;
            for (const auto& r : results) warmBest = std::min(warmBest, r.warmDecodeS);
            std::printf("   decode only: %.1f Mvalues/s, decode into warm memory: %.1f Mvalues/s\n",
                        static_cast<double>(best.values) / best.decodeS / 1e6,
                        static_cast<double>(best.values) / warmBest / 1e6);
            std::fflush(stdout);
        }
        if (!keep) fs::remove_all(dir);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decode benchmark failed: %s\n", e.what());
        return 1;
    }
}
