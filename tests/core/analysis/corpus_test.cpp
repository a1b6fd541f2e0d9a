// Real recordings (tests/corpus): every analysis runs
// on every channel without failing, and the running sums of the per-sample
// series agree with direct evaluations on real data.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "core/analysis/channel_detection.h"
#include "core/analysis/computed_signals.h"
#include "core/analysis/harmonics.h"
#include "core/analysis/phasor.h"
#include "core/analysis/power.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/scaling.h"
#include "core/comtrade/text.h"
#include "support/corpus_files.h"

using namespace velmor::analysis;
using namespace velmor::comtrade;
namespace fs = std::filesystem;

namespace {

// The corpus directory is fixed at build time. When it is missing, the test skips instead of
// failing.
const fs::path CORPUS = VELMOR_CORPUS_DIR;

// Picks the parser by extension, matched case-insensitively. A .cff is parsed alone as one
// combined file. Any other path is taken as a configuration file, and its .dat companion joins the
// set only when findCompanion finds one.
Recording open(const fs::path& p) {
    if (toLowerAscii(p.extension().string()) == ".cff")
        return parseCFFFile(velmor::test::readFileBytes(p));
    RecordingFileSet set;
    set.cfg = NamedBytes{p.filename().string(), velmor::test::readFileBytes(p)};
    if (auto dat = velmor::test::findCompanion(p, ".dat"))
        set.dat = NamedBytes{dat->filename().string(), velmor::test::readFileBytes(*dat)};
    return parseRecordingFiles(set);
}

// Paths are relative to CORPUS. A missing entry is skipped, so a partial corpus still runs. The
// upper-case .CFG entries exercise the case-insensitive match in open.
const char* const RECORDINGS[] = {
    "Esticonv__Wisp.Comtrade/1.cfg",
    "Esticonv__Wisp.Comtrade/2.cfg",
    "Esticonv__Wisp.Comtrade/3.cfg",
    "Esticonv__Wisp.Comtrade/4.CFG",
    "Esticonv__Wisp.Comtrade/5.cfg",
    "dparrini__python-comtrade/sample_ascii.cff",
    "dparrini__python-comtrade/sample_bin.cfg",
    "dparrini__python-comtrade/sample_float32.cff",
    "drewsilcock__comtrade/real_1999_bin.cfg",
    "gabrieldelaparra__ComtradeHandler/Comtrade1.cfg",
    "ijlyttle__ieeecomtrade/keating_1999.CFG",
    "pnnl__oedisi_transients/f1_1b274run.cfg",
    "tshort__COMTRADE.jl/1991-ascii-sel.cfg",
    "tshort__COMTRADE.jl/1999-ascii-pq.cfg",
    "tshort__COMTRADE.jl/1999-binary-hif-sel.cfg",
    "yonwoo9__go-comtrade/test1.cfg",
    "yonwoo9__go-comtrade/test2.cfg",
    "zhangsonggui__comtrade-io/ascii_1991.cfg",
};

}  // namespace

TEST(Corpus, EveryAnalysisRunsOnEveryRecording) {
    if (!fs::exists(CORPUS))
        GTEST_SKIP() << "corpus not present";
    // opened decides the final skip: if none of the listed files exists, the test reports a skip
    // rather than a vacuous pass.
    size_t opened = 0, totalChecked = 0;
    for (const char* path : RECORDINGS) {
        const fs::path p = CORPUS / path;
        if (!fs::exists(p))
            continue;
        const Recording r = open(p);
        ++opened;
        // From here on, every assertion failure is labelled with the recording's relative path.
        SCOPED_TRACE(path);
        const auto& channels = r.analogChannels;
        const auto& t = r.samples.timestamps;
        // A recording without a usable nominal frequency (0 or NaN) falls back to the default, so
        // the analyses below always get a positive f.
        const double f = nominalFrequencyOrDefault(r.metadata.nominalFrequency);
        const size_t n = t.size();

        // 3.3 and 2.5
        autoDetectVoltageChannels(channels);
        // The detection results are discarded. These calls only have to run without throwing on
        // each recording's channel list.
        autoDetectCurrentChannels(channels);
        detectClassificationChannels(channels);
        detectAllCurrentSets(channels);
        findResidualCurrentChannel(channels);
        findResidualVoltageChannel(channels);
        detectTripChannels(r.digitalChannels);
        const ScalingConfig scaling = extractScalingConfigFromFile(channels);
        const ChannelScaleFactors factors = buildChannelScaleFactors(channels, scaling);
        // Every factor must be finite and nonzero, because the same factors feed the power inputs
        // below.
        for (const auto& [pos, factor] : factors)
            ASSERT_TRUE(std::isfinite(factor) && factor != 0);

        // 3.1 and 3.4 on every channel at the middle
        const double mid = n ? (t.front() + t.back()) / 2 : 0;
        // mid is halfway between the first and last time stamps, or 0 when there are no samples.
        // Magnitude may be NaN when a NaN sample lies in the window; otherwise the angle must fall
        // in (-180, 180].
        for (size_t c = 0; c < channels.size(); ++c) {
            const auto& v = r.samples.analog[c];
            const Phasor ph = calculatePhasor(v, t, mid, f);
            ASSERT_TRUE(std::isnan(ph.magnitude) || ph.magnitude >= 0);
            ASSERT_TRUE(std::isnan(ph.angle) || (ph.angle > -180 && ph.angle <= 180));
            calculateRMSAtTime(v, t, mid, f);
            const HarmonicAnalysis h = calculateHarmonicsAtTime(v, t, mid, f);
            calculateHarmonicMetrics(h, v, t, mid, f);
            checkIEEE519Compliance(h);
        }
        // The remaining checks need at least one channel and two samples. Without a channel, the k
        // % channels.size() in the source loop would divide by zero.
        if (channels.empty() || n < 2)
            continue;

        // The per-sample series of the first channels against direct sums.
        for (size_t c = 0; c < std::min<size_t>(channels.size(), 3); ++c) {
            const auto& v = r.samples.analog[c];
            const PhasorSeries s = slidingDFT(v, t, f);
            const RmsSeries rms = calculateRMS(v, t, f);
            ASSERT_EQ(s.re.size(), n);
            // T is one cycle in milliseconds (20 ms at 50 Hz) and w is in rad/s, which is why time
            // stamps are divided by 1000 below.
            const double T = 1000 / f, w = 2 * std::numbers::pi * f;
            size_t lo = 0, checked = 0;
            // Stepping by n/300 (at least 1) checks about 300 instants per channel. For example, n
            // = 6000 checks every 20th sample.
            for (size_t i = 0; i < n; i += std::max<size_t>(1, n / 300)) {
                // lo moves to the first sample no older than one cycle before t[i]. The window is
                // lo..i-1 and excludes sample i itself.
                while (lo < i && t[lo] < t[i] - T)
                    ++lo;
                const size_t m = i - lo;
                // Windows with fewer than two samples, or spanning under 0.8 cycle, are not
                // compared.
                if (m < 2 || t[i] - t[lo] < 0.8 * T)
                    continue;
                double H = 0, D = 0, scale = 0;
                for (size_t k = lo; k < i; ++k) {
                    H += v[k] * std::cos(w * (t[k] / 1000));
                    D += v[k] * std::sin(w * (t[k] / 1000));
                    scale += std::fabs(v[k]);
                }
                // 2/m turns the sums into peak amplitude and 1/√2 turns that into RMS. The
                // imaginary part is negated so that a cosine reads angle 0.
                const double re = (2 * H / double(m)) / std::sqrt(2.0),
                             im = -(2 * D / double(m)) / std::sqrt(2.0);
                // The tolerance scales with the window's mean absolute value. For example, a mean
                // |v| of 100 gives 1e-9 · 201 ≈ 2e-7.
                const double tol = 1e-9 * (1 + 2 * scale / double(m));
                // A NaN anywhere in the window makes the direct sum NaN, so the series must be NaN
                // at that row too.
                if (std::isnan(re)) {
                    ASSERT_TRUE(std::isnan(s.re[i])) << i;
                } else {
                    ASSERT_NEAR(s.re[i], re, tol) << "channel " << c << " sample " << i;
                    ASSERT_NEAR(s.im[i], im, tol) << "channel " << c << " sample " << i;
                }
                ++checked;
            }
            ASSERT_LE(rms.values.size(), n);
            totalChecked += checked;
        }

        // 3.5: every template on the first channels.
        std::vector<std::span<const double>> sources;
        // Six sources cycle through the channels. With two channels the slots hold 0, 1, 0, 1, 0,
        // 1, and a single channel fills every slot.
        for (size_t k = 0; k < 6; ++k)
            sources.push_back(r.samples.analog[k % channels.size()]);
        for (const ComputedSignalTemplate& tpl : COMPUTED_SIGNAL_TEMPLATES) {
            // Each template receives its first channelSlots sources, and at least one even when a
            // template declares none.
            const std::vector<std::span<const double>> use(
                sources.begin(), sources.begin() + std::max(tpl.channelSlots, 1));
            const auto out = computeSignalData(tpl.type, use, t, f);
            ASSERT_EQ(out.size(), n) << tpl.type;
            // A frequency value must be NaN or within half of nominal either way, for example 25
            // to 75 Hz at 50 Hz.
            if (tpl.type == "frequency") {
                for (double x : out)
                    ASSERT_TRUE(std::isnan(x) || (x >= 0.5 * f && x <= 1.5 * f));
            }
        }
        calculateHarmonicTrend(r.samples.analog[0], t, f);

        // 3.6
        const WorkingPowerConfig w = resolvePowerConfig(std::nullopt, channels);
        const auto pairs = activePowerPairs(w, channels);
        const PowerInputs in{r, factors, f};
        computePowerAt(in, w, pairs, mid);
        const auto curves = computePowerCurves(in, w, pairs);
        // The curve has at most 1200 points whatever the recording's length.
        ASSERT_LE(curves.size(), 1200u);
        // A result is either absent or a finite one (NaN samples make none).
        for (const auto& point : curves)
            for (const auto& p : point.perPhase)
                if (p)
                    ASSERT_TRUE(std::isfinite(p->P) && std::isfinite(p->Q) && p->pf >= 0 &&
                                p->pf <= 1);
    }
    if (opened == 0)
        GTEST_SKIP() << "no corpus recordings found";
}
