/*
 * Tests the computed-signal catalogue and engine: the fixed list of templates and their texts,
 * search, default selection, and computeSignalData for each template type on synthetic signals.
 * Several tests compare the engine's running-window results with direct evaluations written here.
 * These are directFrequency, directRocof and explicit Fourier sums, and they must match sample by
 * sample through NaN, infinity, silence, bursts and time-stamp gaps. The builder tests check how
 * addComputedSignal and the batch creators validate slots and assign names, units, colours, ids
 * and source indices.
 */
#include "core/analysis/computed_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/analysis/phasor.h"
#include "core/analysis/sequence.h"
#include "test_signals.h"

using namespace velmor::analysis;
using namespace velmor::analysis::testing;
using velmor::comtrade::AnalogChannel;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

using Spans = std::vector<std::span<const double>>;

// Takes parameters before frequency, unlike computeSignalData, and defaults to 50 Hz with no
// parameters.
std::vector<double> compute(std::string_view type, const Spans& sources,
                            const std::vector<double>& t,
                            const std::map<std::string, double>& params = {}, double f = 50,
                            const ComputeOptions& options = {}) {
    return computeSignalData(type, sources, t, f, params, options);
}

AnalogChannel ch(std::string name, std::string unit) {
    AnalogChannel c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    return c;
}

}  // namespace

TEST(Templates, CatalogueOrderAndCount) {
    // The catalogue order is checked position by position, and the count is fixed at 37.
    ASSERT_EQ(COMPUTED_SIGNAL_TEMPLATES.size(), 37u);
    const std::vector<std::string> order{"reverse_polarity",
                                         "absolute_value",
                                         "multiply_constant",
                                         "subtraction",
                                         "addition_n",
                                         "residual_3i0",
                                         "harmonic_extraction",
                                         "positive_sequence_td",
                                         "negative_sequence_td",
                                         "zero_sequence",
                                         "active_power",
                                         "reactive_power",
                                         "apparent_power",
                                         "power_factor",
                                         "fault_impedance",
                                         "impedance_r",
                                         "impedance_x",
                                         "distance_to_fault",
                                         "frequency",
                                         "rocof",
                                         "envelope",
                                         "adjusted_envelope",
                                         "ct_saturation",
                                         "superimposed_delta_prot",
                                         "dc_offset",
                                         "xr_ratio",
                                         "integral_i2t",
                                         "derivative_didt",
                                         "delta_i_delta_t",
                                         "directional_angle",
                                         "directional_torque",
                                         "residual_voltage",
                                         "residual_current",
                                         "zero_seq_active_power",
                                         "zero_seq_active_power_2ch",
                                         "differential_current",
                                         "bias_current"};
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(COMPUTED_SIGNAL_TEMPLATES[k].type, order[k]);
    std::set<std::string> hints;
    for (const auto& t : COMPUTED_SIGNAL_TEMPLATES) {
        EXPECT_FALSE(t.label.empty());
        EXPECT_FALSE(t.description.empty()) << t.type;
        // Each template has one caption per fixed slot.
        EXPECT_EQ(t.channelLabels.size(), size_t(t.channelSlots)) << t.type;
        if (t.hint)
            hints.insert(t.type);
    }
    // Exactly these 18 templates carry a hint.
    EXPECT_EQ(
        hints,
        (std::set<std::string>{
            "multiply_constant", "harmonic_extraction", "reactive_power", "apparent_power",
            "power_factor", "fault_impedance", "impedance_r", "impedance_x", "distance_to_fault",
            "ct_saturation", "superimposed_delta_prot", "dc_offset", "xr_ratio", "integral_i2t",
            "derivative_didt", "delta_i_delta_t", "differential_current", "bias_current"}));
}

TEST(Templates, ExactTexts) {
    const auto* abs = findComputedSignalTemplate("absolute_value");
    EXPECT_EQ(abs->defaultName, "|Ch|");
    EXPECT_EQ(abs->description, "|Ch|: absolute value of each sample");
    const auto* z = findComputedSignalTemplate("fault_impedance");
    EXPECT_EQ(z->label, "Impedance |Z|");
    EXPECT_EQ(z->defaultName, "|Z|");
    EXPECT_EQ(z->defaultUnit, "Ω");
    const auto* r = findComputedSignalTemplate("residual_3i0");
    EXPECT_EQ(r->label, "3I₀ Residual");
    EXPECT_EQ(r->category, "protection");
    const auto* d = findComputedSignalTemplate("derivative_didt");
    // Texts are compared byte for byte, including the en dash and em dash.
    EXPECT_EQ(*d->hint,
              "DC railway long-range fault detection (up to ~20 km). Typical pickup: 0.5–3 kA/ms. "
              "Central difference "
              "— noise is visible and intentional.");
    const auto* p0 = findComputedSignalTemplate("zero_seq_active_power_2ch");
    EXPECT_EQ(p0->channelLabels[0], "Residual Voltage (3V₀/VN/V₀)");
    const auto* ap = findComputedSignalTemplate("active_power");
    ASSERT_TRUE(ap->outputModeDef);
    EXPECT_EQ(ap->outputModeDef->key, "outputMode");
    EXPECT_EQ(ap->outputModeDef->options[1].label, "Instantaneous");
    EXPECT_EQ(ap->outputModeDef->options[1].description, "V × I, shows transients & 2f ripple");
    const auto* rocof = findComputedSignalTemplate("rocof");
    ASSERT_EQ(rocof->paramDefs.size(), 1u);
    EXPECT_EQ(rocof->paramDefs[0].key, "rocofClampHzPerSec");
    EXPECT_EQ(rocof->paramDefs[0].label, "Clamp (0 = off)");
    EXPECT_EQ(rocof->paramDefs[0].unit, "Hz/s");
    EXPECT_EQ(rocof->paramDefs[0].defaultValue, 10);
    const auto* bias = findComputedSignalTemplate("bias_current");
    EXPECT_EQ(bias->label, "Restraint Current");
    EXPECT_EQ(*bias->minChannelSlots, 2);
    EXPECT_EQ(*bias->maxChannelSlots, 8);
    EXPECT_EQ(bias->perChannelParams[1].label, "CT Sec");
    // Slot captions are 1-based, so slot 1 is Current 2 and slot 4, within the eight-slot maximum,
    // is Current 5.
    EXPECT_EQ(templateSlotCaption(*bias, 1), "Current 2");
    EXPECT_EQ(templateSlotCaption(*bias, 4), "Current 5");
    EXPECT_EQ(templateSlotCaption(*findComputedSignalTemplate("addition_n"), 2), "Channel 3");
    // The colour palette repeats: entry 14 equals entry 6.
    EXPECT_EQ(COMPUTED_SIGNAL_COLORS[6], COMPUTED_SIGNAL_COLORS[14]);
    EXPECT_EQ(COMPUTED_SIGNAL_COLORS[0], "#e056a0");
}

TEST(Templates, Search) {
    // Search trims the query and ignores case; hits come in catalogue order.
    const auto hits = searchComputedSignalTemplates("  IMPEDANCE ");
    std::vector<std::string> types;
    for (auto* t : hits)
        types.push_back(t->type);
    EXPECT_EQ(types, (std::vector<std::string>{"fault_impedance", "impedance_r", "impedance_x",
                                               "distance_to_fault"}));
    // Directional and differential templates are never offered by the search.
    EXPECT_TRUE(searchComputedSignalTemplates("Restraint").empty());
    EXPECT_TRUE(searchComputedSignalTemplates("torque").empty());
}

TEST(Templates, Selection) {
    std::vector<AnalogChannel> channels{ch("VA", "kV"), ch("IA", "A"), ch("IB", "A"),
                                        ch("IC", "A")};
    const auto s = selectComputedSignalTemplate(*findComputedSignalTemplate("differential_current"),
                                                channels, 600, 5);
    EXPECT_EQ(s.name, "I_diff");
    EXPECT_EQ(s.unit, "A");
    EXPECT_EQ(s.slotSources, (std::vector<int>{-1, -1}));
    EXPECT_EQ(s.params.at("ctP_1"), 600);
    EXPECT_EQ(s.params.at("ctS_0"), 5);
    const auto seq = selectComputedSignalTemplate(
        *findComputedSignalTemplate("positive_sequence_td"), channels, 0, 0);
    // The slots take VA, IB and IC at positions 0, 2 and 3: the first channel of each phase,
    // whatever its kind.
    EXPECT_EQ(seq.slotSources, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(seq.unit, "kV");  // no default unit: the first channel's
    // outputMode defaults to 0.
    EXPECT_EQ(seq.params.at("outputMode"), 0);
    EXPECT_EQ(
        selectComputedSignalTemplate(*findComputedSignalTemplate("xr_ratio"), channels, 0, 0).unit,
        "");
    // harmonic defaults to 2.
    EXPECT_EQ(selectComputedSignalTemplate(*findComputedSignalTemplate("harmonic_extraction"),
                                           channels, 0, 0)
                  .params.at("harmonic"),
              2);
}

TEST(Compute, BasicTemplates) {
    const std::vector<double> t{0, 1, 2, 3}, a{1, -2, 3, NaN}, b{4, 5, 6, 7}, c{1, 1, 1, 1},
        d{0, 0, 0, 1};
    // a holds 1, -2, 3, NaN, so reversing -2 and taking its absolute value both give 2.
    EXPECT_EQ(compute("reverse_polarity", {a}, t)[1], 2);
    EXPECT_EQ(compute("absolute_value", {a}, t)[1], 2);
    EXPECT_EQ(compute("multiply_constant", {a}, t, {{"factor", 3}})[2], 9);
    // factor defaults to 1.
    EXPECT_EQ(compute("multiply_constant", {a}, t)[2], 3);
    const auto zero = compute("subtraction", {b, b}, t);
    for (double v : zero)
        EXPECT_EQ(v, 0);
    const auto sum = compute("addition_n", {a, b, c, d}, t);
    EXPECT_EQ(sum[0], 6);
    EXPECT_EQ(sum[2], 10);
    EXPECT_TRUE(std::isnan(sum[3]));  // NaN propagates
    // residual_3i0 adds the three sources, 7 + 1 + 1 = 9 at the last sample, and zero_sequence
    // divides that sum by 3.
    EXPECT_EQ(compute("residual_3i0", {b, c, d}, t)[3], 9);
    EXPECT_EQ(compute("zero_sequence", {b, c, d}, t)[3], 3);
    // Unknown types give zeros; too few sources are an error.
    EXPECT_EQ(compute("nonsense", {a}, t), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_THROW(compute("subtraction", {a}, t), std::invalid_argument);
}

TEST(Compute, DifferentialAndBias) {
    const auto t = uniformTimes(200, 1000);
    const auto i1 = sample(t, cosine(10, 50)), i2 = sample(t, cosine(2, 50, 180));
    const auto diff = compute("differential_current", {i1, i2}, t,
                              {{"ctP_0", 1}, {"ctS_0", 1}, {"ctP_1", 10}, {"ctS_1", 2}});
    for (size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(diff[k], i1[k] + 5 * i2[k], 1e-9);
    const auto bias =
        compute("bias_current", {i1, i2}, t, {{"ctP_1", 10}, {"ctS_1", 2}, {"biasFactor", 0.5}});
    // After the first cycle bias = factor × sum of scaled RMS values = 0.5 × (10/√2 + 10/√2).
    EXPECT_NEAR(bias[100], 0.5 * (10 + 10) / std::sqrt(2.0), 1e-9);
    // ctS ≤ 0 means ratio 1.
    const auto plain = compute("differential_current", {i1, i2}, t, {{"ctP_1", 10}, {"ctS_1", 0}});
    // ctS_1 of 0 leaves channel 2 unscaled.
    EXPECT_NEAR(plain[50], i1[50] + i2[50], 1e-12);
}

TEST(Compute, SequenceTimeDomain) {
    // 30 samples per cycle, so that T/3 falls on samples (elsewhere the
    // shifted values are linear interpolations, off by about 1 %).
    const auto t = uniformTimes(600, 1500);
    const auto A = sample(t, cosine(100, 50)), B = sample(t, cosine(100, 50, -120)),
               C = sample(t, cosine(100, 50, 120));
    const auto pos = compute("positive_sequence_td", {A, B, C}, t);
    const auto neg = compute("negative_sequence_td", {A, B, C}, t);
    // Positive reproduces A except where t + 2T/3 runs past the end (clamped).
    for (size_t k = 0; k < 600; ++k) {
        // T is 20 ms. The positive sequence needs samples 2T/3 ≈ 13.3 ms later and the negative
        // 2T/3 earlier, so each is checked only where those instants fall inside the record.
        if (t[k] + 2 * 20.0 / 3 <= t.back()) {
            EXPECT_NEAR(pos[k], A[k], 1e-6) << k;
        }
        if (t[k] - 2 * 20.0 / 3 >= t.front()) {
            EXPECT_NEAR(neg[k], 0, 1e-6) << k;
        }
    }
    // Near the ends the clamped shift shows: the last positive sample and an early negative one
    // are off by more than 1.
    EXPECT_GT(std::fabs(pos[599] - A[599]), 1);
    EXPECT_GT(std::fabs(neg[5]), 1);
}

TEST(Compute, SequenceDftMatchesSequenceComponents) {
    const auto t = uniformTimes(400, 2000);
    const auto A = sample(t, cosine(100, 50, 10)), B = sample(t, cosine(80, 50, -100)),
               C = sample(t, cosine(120, 50, 135));
    // Expected sequence phasors, built from RMS magnitudes (peak/√2) and angles in degrees.
    const SequenceComponents ref = calculateSequenceComponents(
        {100 / std::sqrt(2.0), 10}, {80 / std::sqrt(2.0), -100}, {120 / std::sqrt(2.0), 135});
    for (auto [type, expected] :
         {std::pair{"positive_sequence_td", ref.positive},
          std::pair{"negative_sequence_td", ref.negative}, std::pair{"zero_sequence", ref.zero}}) {
        // outputMode 1 switches to the waveform rebuilt from the DFT sequence phasor.
        const auto w = compute(type, {A, B, C}, t, {{"outputMode", 1}});
        // A clean sinusoid: the sample at t equals √2·|X|·cos(ωt + ∠X).
        for (size_t k = 60; k < 400; k += 17) {
            const double ts = t[k] / 1000;
            EXPECT_NEAR(w[k],
                        std::sqrt(2.0) * expected.magnitude *
                            std::cos(2 * PI * 50 * ts + expected.angle * PI / 180),
                        1e-9)
                << type << " " << k;
        }
        EXPECT_EQ(w[5], 0);  // no phasor yet
    }
}

TEST(Compute, ActivePowerAveragedAndInstantaneous) {
    const auto t = uniformTimes(600, 1000);
    // V is 100 V RMS and I 10 A RMS lagging by 30°, so P = 1000·cos 30° ≈ 866.03, Q = 500, S =
    // 1000 and PF = cos 30°.
    const auto V = sample(t, cosine(100 * std::sqrt(2.0), 50)),
               I = sample(t, cosine(10 * std::sqrt(2.0), 50, -30));
    const auto P = compute("active_power", {V, I}, t);
    // From sample 20, one cycle at 1 kHz, the averaged power is exact.
    for (size_t k = 20; k < 600; ++k)
        EXPECT_NEAR(P[k], 866.0254037844386, 1e-9) << k;
    const auto Q = compute("reactive_power", {V, I}, t);
    EXPECT_NEAR(Q[100], 500, 1e-9);
    EXPECT_NEAR(compute("apparent_power", {V, I}, t)[100], 1000, 1e-9);
    EXPECT_NEAR(compute("power_factor", {V, I}, t)[100], std::cos(PI / 6), 1e-12);
    // Before a full window the power factor reads 0.
    EXPECT_EQ(compute("power_factor", {V, I}, t)[3], 0);
    const auto inst = compute("active_power", {V, I}, t, {{"outputMode", 1}});
    double mean = 0, lo = 1e9, hi = -1e9;
    // Samples 100 to 119 are one cycle. Their mean is P, while the product itself swings 2 × 1000
    // = 2000 peak to peak.
    for (size_t k = 100; k < 120; ++k) {
        mean += inst[k] / 20;
        lo = std::min(lo, inst[k]);
        hi = std::max(hi, inst[k]);
    }
    EXPECT_NEAR(mean, 866.0254037844386, 1e-9);
    EXPECT_GT(hi - lo, 1500);  // the 2f ripple
}

TEST(Compute, Impedance) {
    const auto t = uniformTimes(300, 1000);
    // Peak 100 at 60° over peak 10 at 0° gives |Z| = 10 at 60°, so R = 10·cos 60° = 5 and X =
    // 10·sin 60°.
    const auto V = sample(t, cosine(100, 50, 60)), I = sample(t, cosine(10, 50));
    EXPECT_NEAR(compute("fault_impedance", {V, I}, t)[100], 10, 1e-9);
    EXPECT_NEAR(compute("impedance_r", {V, I}, t)[100], 5, 1e-9);
    EXPECT_NEAR(compute("impedance_x", {V, I}, t)[100], 10 * std::sin(PI / 3), 1e-9);
    // Distance is |Z| / zPerKm: 25 with the default means a default zPerKm of 0.4, and 10 / 2 = 5.
    EXPECT_NEAR(compute("distance_to_fault", {V, I}, t)[100], 25, 1e-9);
    EXPECT_NEAR(compute("distance_to_fault", {V, I}, t, {{"zPerKm", 2}})[100], 5, 1e-9);
    // zPerKm of 0 gives zeros rather than infinities.
    for (double v : compute("distance_to_fault", {V, I}, t, {{"zPerKm", 0}}))
        EXPECT_EQ(v, 0);
    const std::vector<double> zero(300, 0.0);
    // Zero current gives an impedance of 0.
    EXPECT_EQ(compute("fault_impedance", {V, zero}, t)[100], 0);
}

TEST(Compute, Frequency) {
    const auto t = uniformTimes(2000, 1000);
    for (double v : compute("frequency", {sample(t, cosine(100, 50, 20))}, t))
        EXPECT_NEAR(v, 50, 1e-9);
    const auto f51 = compute("frequency", {sample(t, cosine(100, 51, 20))}, t);
    // The first 40 samples (two cycles at 1 kHz) hold the nominal 50 Hz, since the estimate
    // compares phasors one cycle apart, both from full windows.
    for (size_t k = 0; k < 40; ++k)
        EXPECT_EQ(f51[k], 50);
    for (size_t k = 40; k < 2000; ++k)
        EXPECT_NEAR(f51[k], 51, 0.1) << k;
    // Values never leave 0.5 f … 1.5 f.
    const auto wild = compute("frequency", {sample(t, cosine(100, 90))}, t);
    for (double v : wild) {
        EXPECT_GE(v, 25);
        EXPECT_LE(v, 75);
    }
    // Fewer than 4 samples leave every value at the nominal frequency.
    EXPECT_EQ(compute("frequency", {std::vector<double>{1, 2, 3}}, {0, 1, 2}),
              (std::vector<double>{50, 50, 50}));
    // 1000 Hz / 50 Hz = 20 samples per cycle, and 1200 Hz / 60 Hz = 20 too.
    EXPECT_EQ(samplesPerCycle(t, 50), 20);
    EXPECT_EQ(samplesPerCycle(uniformTimes(100, 1200), 60), 20);
}

TEST(Compute, Rocof) {
    const auto t = uniformTimes(1200, 1000);
    // A frequency ramp of 20 Hz/s (50 Hz at 0 s, 74 Hz at 1.2 s).
    const auto v =
        sample(t, [](double s) { return 100 * std::cos(2 * PI * (50 * s + 10 * s * s)); });
    const auto clamped = compute("rocof", {v}, t);
    double maxAbs = 0;
    for (double x : clamped)
        maxAbs = std::max(maxAbs, std::fabs(x));
    EXPECT_LE(maxAbs, 10);
    // The default clamp is 10 Hz/s, so the 20 Hz/s ramp reads exactly 10.
    EXPECT_EQ(clamped[800], 10);
    const auto free = compute("rocof", {v}, t, {{"rocofClampHzPerSec", 0}});
    // A clamp of 0 turns the limit off, and the true 20 Hz/s shows within 1.
    EXPECT_NEAR(free[800], 20, 1);
    // Nine samples are less than one cycle (20 samples), so no rate can be formed and all values
    // are 0.
    for (double x : compute("rocof", {std::vector<double>(9, 1.0)}, uniformTimes(9, 1000)))
        EXPECT_EQ(x, 0);
}

// Rules 6 and 7 evaluated directly from whole-recording arrays (the phasor
// series of slidingDFT with std::atan2), for comparison with the one-pass form.
std::vector<double> directFrequency(const std::vector<double>& x, const std::vector<double>& t,
                                    double f) {
    const size_t n = t.size();
    // Every value starts at the nominal f; with under 4 samples nothing else is computed.
    std::vector<double> out(n, f);
    if (n < 4)
        return out;
    // The angle is unwrapped into acc, and bad counts the non-finite steps so that two samples
    // with a gap between them can be told apart.
    const PhasorSeries ph = slidingDFT(x, t, f);
    std::vector<double> unwrapped(n), bad(n);
    double acc = 0, badCount = 0;
    for (size_t k = 0; k < n; ++k) {
        const double a = std::atan2(ph.im[k], ph.re[k]);
        if (k == 0) {
            acc = a;
        } else {
            // Steps beyond ±π are wrapped, so a raw step of 1.9π counts as -0.1π.
            double d = a - std::atan2(ph.im[k - 1], ph.re[k - 1]);
            if (!std::isfinite(d)) {
                badCount += 1;
                d = 0;
            } else if (d > PI) {
                d -= 2 * PI;
            } else if (d < -PI) {
                d += 2 * PI;
            }
            acc += d;
        }
        unwrapped[k] = acc;
        bad[k] = badCount;
    }
    // The frequency is f plus the phasor's angle drift over one cycle divided by 2π·Δt. At 51 Hz
    // the angle gains 2π·1·0.02 ≈ 0.126 rad per 20 ms, giving 50 + 1.
    const size_t P = size_t(samplesPerCycle(t, f));
    // Starts at 2P so the phasors at e and at e - P both come from full windows.
    for (size_t e = 2 * P; e < n; ++e) {
        const size_t b = e - P;
        // NaN when either phasor is NaN or a bad step lies between them.
        if (std::isnan(ph.rms[e]) || std::isnan(ph.rms[b]) || bad[e] != bad[b]) {
            out[e] = NaN;
            continue;
        }
        const double dt = (t[e] - t[b]) / 1000;
        // A non-increasing time or silence (RMS at most 1e-6) keeps the nominal value; the result
        // is clamped to 0.5 f … 1.5 f.
        if (dt > 0 && ph.rms[e] > 1e-6 && ph.rms[b] > 1e-6)
            out[e] =
                std::clamp(f + (unwrapped[e] - unwrapped[b]) / (2 * PI * dt), 0.5 * f, 1.5 * f);
    }
    return out;
}

// Reference RoCoF: the frequency change over one cycle, divided by that cycle's length in seconds
// and left 0 for the first P samples. These rates are then averaged over a trailing window of up
// to 3P values, which is shorter at the start (one value at sample 0). Finally the mean is clamped
// to ±clamp when clamp is positive. A NaN frequency passes through the mean and is never clamped.
std::vector<double> directRocof(const std::vector<double>& F, const std::vector<double>& t,
                                double f, double clamp) {
    const size_t n = t.size(), P = size_t(samplesPerCycle(t, f)), W = 3 * P;
    std::vector<double> raw(n, 0.0), out(n, 0.0);
    for (size_t e = P; e < n; ++e) {
        const double dt = (t[e] - t[e - P]) / 1000;
        raw[e] = dt > 0 ? (F[e] - F[e - P]) / dt : 0;
    }
    for (size_t e = 0; e < n; ++e) {
        const size_t count = std::min(e + 1, W);
        double sum = 0;
        for (size_t k = e + 1 - count; k <= e; ++k)
            sum += raw[k];
        double v = sum / double(count);
        if (clamp > 0 && !std::isnan(v))
            v = std::clamp(v, -clamp, clamp);
        out[e] = v;
    }
    return out;
}

TEST(Compute, FrequencyAndRocofMatchDirectEvaluation) {
    // A frequency ramp with an amplitude step, a stretch of silence (no
    // angle), a missing sample and a gap in the time stamps.
    std::vector<double> t;
    // 2 kHz time stamps with a 7.3 ms jump from sample 4500 on.
    for (size_t k = 0; k < 6000; ++k)
        t.push_back(double(k) * 0.5 + (k >= 4500 ? 7.3 : 0));
    std::vector<double> x(t.size());
    for (size_t k = 0; k < t.size(); ++k) {
        const double s = t[k] / 1000;
        // The frequency ramps from 50 Hz at 8 Hz/s. The amplitude steps from 100 to 400 at sample
        // 1500, samples 3000 to 3299 are silent, and sample 3900 is set to NaN below.
        x[k] = (k < 1500 ? 100 : 400) * std::cos(2 * PI * (50 * s + 4 * s * s) + 0.4);
        if (k >= 3000 && k < 3300)
            x[k] = 0;
    }
    x[3900] = NaN;
    const auto F = compute("frequency", {x}, t);
    const auto Fref = directFrequency(x, t, 50);
    for (size_t k = 0; k < t.size(); ++k) {
        // Wherever the reference is NaN the engine must give NaN too; elsewhere it must match
        // within 1e-9.
        if (std::isnan(Fref[k])) {
            EXPECT_TRUE(std::isnan(F[k])) << k;
            continue;
        }
        ASSERT_NEAR(F[k], Fref[k], 1e-9) << k;
    }
    for (double clamp : {10.0, 0.0}) {
        const auto r = compute("rocof", {x}, t, {{"rocofClampHzPerSec", clamp}});
        const auto rref = directRocof(Fref, t, 50, clamp);
        for (size_t k = 0; k < t.size(); ++k) {
            if (std::isnan(rref[k])) {
                EXPECT_TRUE(std::isnan(r[k])) << k;
                continue;
            }
            // The tolerance is 1e-6 absolute plus 1e-6 of the value.
            ASSERT_NEAR(r[k], rref[k], 1e-6 * (1 + std::fabs(rref[k]))) << clamp << " " << k;
        }
    }
}

TEST(Compute, OutputReusedFromAnotherSignalIsFullyRewritten) {
    // Computing into a vector that held other data must give what a fresh
    // vector gets, for every template (some skip the zero fill).
    const auto t = uniformTimes(600, 1000);
    const auto a = sample(t, cosine(100, 50, 10)), b = sample(t, cosine(10, 50, -40)),
               c = sample(t, cosine(100, 50, 130));
    // Six sources, enough for zero_seq_active_power, the six-slot template.
    const Spans six = {a, b, c, a, b, c};
    for (const auto& tpl : COMPUTED_SIGNAL_TEMPLATES) {
        const std::map<std::string, double> params;
        const auto fresh = compute(tpl.type, six, t, params);
        // 12345 stands for stale contents, so any position left unwritten differs from the fresh
        // result.
        std::vector<double> reused(t.size(), 12345.0);
        computeSignalData(tpl.type, six, t, 50, params, {}, reused, nullptr);
        ASSERT_EQ(reused.size(), fresh.size()) << tpl.type;
        for (size_t k = 0; k < t.size(); ++k)
            ASSERT_TRUE(reused[k] == fresh[k] || (std::isnan(reused[k]) && std::isnan(fresh[k])))
                << tpl.type << " " << k;
    }
}

TEST(Compute, Envelopes) {
    const auto t = uniformTimes(300, 1000);
    auto x = sample(t, cosine(10, 50));
    const auto env = compute("envelope", {x}, t);
    EXPECT_EQ(env[15], 0);  // short: span below 0.8 T
    // Sample 16 spans 16 ms = 0.8 T, the first window long enough, and matches the first RMS
    // value.
    EXPECT_NEAR(env[16], calculateRMS(x, t, 50).values[0], 1e-12);
    EXPECT_NEAR(env[100], calculateRMSAtTime(x, t, 100, 50), 1e-9);
    const auto peak = compute("adjusted_envelope", {x}, t);
    EXPECT_EQ(peak[0], 0);
    EXPECT_EQ(peak[1], 10);  // two samples are enough, no span rule
    EXPECT_NEAR(peak[150], 10, 1e-12);
    x[100] = NaN;
    const auto envNaN = compute("envelope", {x}, t);
    const auto peakNaN = compute("adjusted_envelope", {x}, t);
    // The NaN at 100 spoils both envelopes while it is inside the 20 ms trailing window: sample
    // 110 still holds it, while the window of sample 121 starts at 101.
    EXPECT_TRUE(std::isnan(envNaN[110]) && std::isnan(peakNaN[110]));
    EXPECT_FALSE(std::isnan(envNaN[121]) || std::isnan(peakNaN[121]));
}

TEST(Compute, CtSaturationAndHarmonicExtraction) {
    // The trailing window holds both ends (41 samples at 2 kHz), so each
    // component is compared with a direct evaluation of rules 9 and 10.
    const auto t = uniformTimes(500, 2000);
    const auto x = sample(t, [](double s) {
        return 5 + 100 * std::cos(2 * PI * 50 * s) + 30 * std::cos(2 * PI * 100 * s + 0.4) +
               10 * std::cos(2 * PI * 150 * s - 1);
    });
    // Samples 260 to 300 cover 130 to 150 ms, the 20 ms window ending at sample 300, with 41
    // samples counting both ends.
    const size_t r = 300, l = 260;
    double m = 0;
    for (size_t k = l; k <= r; ++k)
        m += x[k] / 41;
    // Fourier coefficients of harmonic h of the mean-removed window, scaled by 2/41 to peak
    // amplitude.
    auto cs = [&](int h) {
        double C = 0, S = 0;
        for (size_t k = l; k <= r; ++k) {
            C += (x[k] - m) * std::cos(2 * PI * h * 50 * (t[k] / 1000));
            S += (x[k] - m) * std::sin(2 * PI * h * 50 * (t[k] / 1000));
        }
        return std::pair{2 * C / 41, 2 * S / 41};
    };
    const auto [C1, S1] = cs(1);
    const auto [C2, S2] = cs(2);
    const auto [C3, S3] = cs(3);
    const auto ratio = compute("ct_saturation", {x}, t);
    // ct_saturation is the second harmonic as a percentage of the fundamental, here about 30/100,
    // or 30 %.
    EXPECT_NEAR(ratio[r], std::hypot(C2, S2) / std::hypot(C1, S1) * 100, 1e-9);
    EXPECT_NEAR(ratio[r], 30, 6);
    // Before a window is long enough the ratio reads 0.
    EXPECT_EQ(ratio[3], 0);
    // "harmonic" 2.6 rounds to 3; the envelope is a peak amplitude.
    const auto env = compute("harmonic_extraction", {x}, t, {{"harmonic", 2.6}, {"outputMode", 1}});
    EXPECT_NEAR(env[r], std::hypot(C3, S3), 1e-9);
    EXPECT_EQ(env, compute("harmonic_extraction", {x}, t, {{"harmonic", 3}, {"outputMode", 1}}));
    const auto wave = compute("harmonic_extraction", {x}, t, {{"harmonic", 3}});
    const double th = 2 * PI * 3 * 50 * (t[r] / 1000);
    EXPECT_NEAR(wave[r], C3 * std::cos(th) + S3 * std::sin(th), 1e-9);
    // harmonic defaults to 2.
    EXPECT_EQ(compute("harmonic_extraction", {x}, t),
              compute("harmonic_extraction", {x}, t, {{"harmonic", 2}}));
    // A parameter that is not a number counts 0 (order max(1, 0) = 1; mode 0).
    EXPECT_EQ(compute("harmonic_extraction", {x}, t, {{"harmonic", NaN}, {"outputMode", NaN}}),
              compute("harmonic_extraction", {x}, t, {{"harmonic", 1}}));
}

TEST(Compute, WindowTemplatesMatchDirectSums) {
    // Jittered stamps, a large burst and non-finite samples: the running sums
    // must agree with a direct evaluation of rules 9 and 10 to 1e-9 of the
    // signal scale.
    std::vector<double> t;
    // 4 kHz stamps (0.25 ms apart) starting at 1000 ms, each moved by up to ±0.03 ms.
    for (int k = 0; k < 4000; ++k)
        t.push_back(1000 + k * 0.25 + 0.03 * std::sin(0.7 * k));
    std::vector<double> x(t.size());
    for (size_t k = 0; k < t.size(); ++k) {
        const double s = t[k] / 1000;
        // Samples 1501 to 1699 add 1e4, large against an amplitude of 100, so running sums must
        // withstand cancellation.
        x[k] = 100 * std::cos(2 * PI * 50 * s) + 20 * std::cos(2 * PI * 100 * s) +
               (k > 1500 && k < 1700 ? 1e4 : 0);
    }
    // A missing sample and an infinity: NaN while in the window, exact again after.
    x[2500] = std::numeric_limits<double>::quiet_NaN();
    x[3000] = std::numeric_limits<double>::infinity();
    const double T = 20;
    const auto ratio = compute("ct_saturation", {x}, t);
    const auto env3 = compute("harmonic_extraction", {x}, t, {{"harmonic", 3}, {"outputMode", 1}});
    size_t l = 0;
    for (size_t r = 0; r < t.size(); ++r) {
        // The left edge is the first sample within T of the right. Windows with under 4 samples,
        // or spanning less than 0.8 T, are skipped as in the engine's leading zeros.
        while (l < r && t[l] < t[r] - T)
            ++l;
        const size_t d = r - l + 1;
        if (d < 4 || t[r] - t[l] < 0.8 * T)
            continue;
        double m = 0;
        for (size_t k = l; k <= r; ++k)
            m += x[k];
        m /= double(d);
        // A NaN or infinity in the window makes the mean non-finite, and both outputs must then be
        // NaN.
        if (!std::isfinite(m)) {
            EXPECT_TRUE(std::isnan(ratio[r])) << r;
            EXPECT_TRUE(std::isnan(env3[r])) << r;
            continue;
        }
        auto comp = [&](int h) {
            double C = 0, S = 0;
            for (size_t k = l; k <= r; ++k) {
                C += (x[k] - m) * std::cos(2 * PI * h * 50 * (t[k] / 1000));
                S += (x[k] - m) * std::sin(2 * PI * h * 50 * (t[k] / 1000));
            }
            return std::sqrt(std::pow(2 / double(d) * C, 2) + std::pow(2 / double(d) * S, 2));
        };
        const double h1 = comp(1), h2 = comp(2), h3 = comp(3);
        // The tolerance grows with the mean and the value, because the burst enlarges the sums.
        ASSERT_NEAR(env3[r], h3, 1e-9 * (1 + std::fabs(m) + h3)) << r;
        ASSERT_NEAR(ratio[r], h2 / h1 * 100, 1e-9 * 100) << r;
    }
}

TEST(Compute, ProtectionTemplates) {
    const auto t = uniformTimes(1001, 1000);  // 0 … 1000 ms
    const std::vector<double> ten(1001, 10.0);
    // ∫ i² dt with i = 10 over 1 s gives 100, and the first sample has no interval yet, so 0.
    EXPECT_NEAR(compute("integral_i2t", {ten}, t).back(), 100, 1e-9);
    EXPECT_EQ(compute("integral_i2t", {ten}, t)[0], 0);
    const auto slope =
        compute("delta_i_delta_t", {sample(t, [](double s) { return 1000 * s; })}, t);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(slope[k], 0);
    // The 1000·s ramp rises 1000 per second, which shows from sample 10 onward.
    EXPECT_NEAR(slope[10], 1000, 1e-9);
    EXPECT_NEAR(slope[500], 1000, 1e-9);
    const auto didt =
        compute("derivative_didt", {sample(t, [](double s) { return 3 * s * s; })}, t);
    EXPECT_NEAR(didt[500], 3, 1e-6);  // d/ds 3s² at 0.5 s
    // The first sample uses a one-sided difference: 3·0.001² / 0.001 = 0.003.
    EXPECT_NEAR(didt[0], 3 * 0.001, 1e-9);
    // Half-cycle blocks of 11 samples (0–10, 11–21, …): the first covers
    // 0°…180° of the cosine, so its (max + min)/2 is 0; later blocks start
    // 18° later each, so a symmetric wave reads 0 only where a block spans
    // from one peak to the next. An added DC shows up in every block.
    const auto sym = compute("dc_offset", {sample(t, cosine(100, 50))}, t);
    for (size_t k = 0; k <= 10; ++k)
        EXPECT_NEAR(sym[k], 0, 1e-9) << k;
    // The second block spans 198° to 378°. Its maximum is 100 at 360° and its minimum -100·cos 18°
    // at 198°, hence (100 - 100·cos(π/10))/2.
    EXPECT_NEAR(sym[11], (100 - 100 * std::cos(PI / 10)) / 2, 1e-9);
    const auto off = compute("dc_offset", {sample(t, cosine(100, 50, 0, 7))}, t);
    for (size_t k = 0; k < 1000; ++k)
        EXPECT_NEAR(off[k] - sym[k], 7, 1e-9) << k;
    // A final single sample stays 0 (12 samples: block 0–10, then sample 11 alone).
    const std::vector<double> t12(t.begin(), t.begin() + 12), x12(12, 5.0);
    const auto last = compute("dc_offset", {x12}, t12);
    // The one full block of constant 5 reads 5.
    EXPECT_EQ(last[10], 5);
    EXPECT_EQ(last[11], 0);
    // Superimposed: zero in steady state, the step shows for one cycle.
    auto x = sample(t, cosine(100, 50));
    for (size_t k = 500; k < x.size(); ++k)
        x[k] *= 3;
    const auto delta = compute("superimposed_delta_prot", {x}, t);
    EXPECT_EQ(delta[10], 0);  // t − T before the first sample
    EXPECT_NEAR(delta[300], 0, 1e-9);
    // At 500 ms the wave is at a peak and tripled, so 300 minus 100 one cycle earlier gives 200.
    EXPECT_NEAR(delta[500], 200, 1e-9);
    // By 530 ms both the sample and the one a cycle earlier are tripled, giving 0.
    EXPECT_NEAR(delta[530], 0, 1e-9);
    const auto delta2 = compute("superimposed_delta_prot", {x}, t, {{"delayCycles", 2}});
    // With two cycles of delay, sample 530 still compares against the untripled wave: 300·cos -
    // 100·cos = 200·cos(ωt).
    EXPECT_NEAR(delta2[530], 200 * std::cos(2 * PI * 50 * 0.53), 1e-9);
}

TEST(Compute, XrRatioFromDecayingOffset) {
    // 32 kHz (exact binary time stamps): half-cycle blocks of 321 samples,
    // block j starting at sample 321·j. The fault starts with block 25, so
    // the blocks there run from trough to peak of the decaying current.
    const auto t = uniformTimes(19200, 32000);
    // τ is 50 ms; start is the time of sample 321·25, the first sample of block 25.
    const double tau = 0.05, start = t[321 * 25] / 1000;
    const auto x = sample(t, [&](double s) {
        if (s < start)
            return 10 * std::cos(2 * PI * 50 * s);
        const double u = s - start;
        // 100·(e^(-u/τ) - cos ωu) is 0 at inception and carries a decaying DC whose time constant
        // sets X/R.
        return 100 * (std::exp(-u / tau) - std::cos(2 * PI * 50 * u));
    });
    const auto xr = compute("xr_ratio", {x}, t);
    // 2πfτ = 15.7 on the blocks after the largest offset (the largest-dc
    // block itself has a one-block fit, 0).
    EXPECT_EQ(xr[321 * 25 + 10], 0);
    for (size_t j = 26; j <= 32; ++j)
        EXPECT_NEAR(xr[321 * j + 100], 2 * PI * 50 * tau, 0.3) << j;
    for (size_t k = 0; k < 321 * 25; ++k)
        ASSERT_EQ(xr[k], 0) << k;
    // With an injected event detector only the event's blocks are processed.
    ComputeOptions withEvents;
    int calls = 0;
    // The stub returns one event from the fault to 100 ms later; calls shows the detector is asked
    // once for the whole computation.
    withEvents.detectChannelFaultEvents = [&](std::span<const double>, std::span<const double>,
                                              double) {
        ++calls;
        return std::vector<FaultEvent>{{1, start * 1000, start * 1000 + 100}};
    };
    const auto xrEvents = compute("xr_ratio", {x}, t, {}, 50, withEvents);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(xrEvents[321 * 28 + 5], xr[321 * 28 + 5]);
    // Sample 321·40 lies about 150 ms after the fault start, past the 100 ms event.
    EXPECT_EQ(xrEvents[321 * 40], 0);  // after the event's clearance
    EXPECT_NE(xr[321 * 40], 0);
    // An event without clearance runs to the last time stamp; one with fewer
    // than 4 blocks is skipped.
    withEvents.detectChannelFaultEvents = [&](std::span<const double>, std::span<const double>,
                                              double) {
        return std::vector<FaultEvent>{{1, start * 1000, -1}, {2, 10, 30}};
    };
    EXPECT_EQ(compute("xr_ratio", {x}, t, {}, 50, withEvents)[321 * 40], xr[321 * 40]);
    ComputeOptions noEvents;
    noEvents.detectChannelFaultEvents = [](std::span<const double>, std::span<const double>,
                                           double) { return std::vector<FaultEvent>{}; };
    // An empty event list gives the same output as no detector.
    EXPECT_EQ(compute("xr_ratio", {x}, t, {}, 50, noEvents), xr);
    // A symmetric wave has no offset worth fitting: all 0.
    for (double v : compute("xr_ratio", {sample(t, cosine(100, 50))}, t))
        ASSERT_EQ(v, 0);
}

TEST(Compute, Directional) {
    const auto t = uniformTimes(300, 1000);
    const auto I = sample(t, cosine(10, 50, -60)), V = sample(t, cosine(100, 50, 0));
    const auto angle = compute("directional_angle", {I, V}, t);
    EXPECT_NEAR(angle[100], -60, 1e-9);
    EXPECT_EQ(angle[5], 0);
    // Per unit of the largest V·I product over the recording (the partial
    // windows of the first cycle included).
    const PhasorSeries si = slidingDFT(I, t, 50), sv = slidingDFT(V, t, 50);
    // M is the largest product of the RMS values over the recording, the per-unit base of the
    // torque.
    double M = 0;
    for (size_t k = 0; k < t.size(); ++k)
        M = std::max(M, si.rms[k] * sv.rms[k]);
    const auto torque = compute("directional_torque", {I, V}, t, {{"rca", -60}});
    // At the RCA the torque is the RMS product 100/√2 × 10/√2 = 500, divided by M.
    EXPECT_NEAR(torque[100], 500 / M, 1e-9);  // aligned with the RCA
    EXPECT_GT(M, 500);
    const auto torque30 = compute("directional_torque", {I, V}, t);
    EXPECT_NEAR(torque30[100], 0, 1e-9);  // 90° off the RCA
    // Zero-sequence power from six channels and from two residual channels.
    const auto Va = sample(t, cosine(100, 50)), Vb = sample(t, cosine(100, 50, -120)),
               Vc = sample(t, cosine(70, 50, 120));
    const auto Ia = sample(t, cosine(10, 50, -30)), Ib = sample(t, cosine(10, 50, -150)),
               Ic = sample(t, cosine(16, 50, 90));
    const auto p0 = compute("zero_seq_active_power", {Va, Vb, Vc, Ia, Ib, Ic}, t);
    const Complex v0 =
        (phasorToComplex({100, 0}) + phasorToComplex({100, -120}) + phasorToComplex({70, 120})) /
        3.0;
    const Complex i0 =
        (phasorToComplex({10, -30}) + phasorToComplex({10, -150}) + phasorToComplex({16, 90})) /
        3.0;
    // Phasors here use peak values, so the RMS product is peak·peak/2.
    EXPECT_NEAR(p0[100], (v0 * std::conj(i0)).real() / 2, 1e-9);  // RMS phasors: peak²/2
    const auto p2 = compute("zero_seq_active_power_2ch", {V, I}, t);
    EXPECT_NEAR(p2[100], 100 * 10 / 2.0 * std::cos(PI / 3), 1e-9);
}

TEST(Compute, NaNPropagatesIntoWindows) {
    const auto t = uniformTimes(400, 1000);
    auto V = sample(t, cosine(100, 50)), I = sample(t, cosine(10, 50, -30));
    V[200] = NaN;
    const auto P = compute("active_power", {V, I}, t);
    const auto pf = compute("power_factor", {V, I}, t);
    const auto f = compute("frequency", {V}, t);
    // A NaN at sample 200 makes P and PF NaN for samples 201 to 220, one cycle at 1 kHz.
    for (size_t k = 201; k <= 220; ++k) {
        EXPECT_TRUE(std::isnan(P[k])) << k;
        EXPECT_TRUE(std::isnan(pf[k])) << k;
    }
    EXPECT_FALSE(std::isnan(P[221]));
    EXPECT_FALSE(std::isnan(P[200]));
    // frequency compares phasors P = 20 samples apart: NaN while either window holds the gap.
    EXPECT_TRUE(std::isnan(f[230]));
    EXPECT_TRUE(std::isnan(f[240]));
    // At 241 the earlier phasor, at 221, no longer holds sample 200.
    EXPECT_NEAR(f[241], 50, 1e-9);
    EXPECT_NEAR(f[199], 50, 1e-9);
}

TEST(Builder, AddRules) {
    const auto t = uniformTimes(100, 1000);
    std::vector<AnalogChannel> channels{ch("VA", "kV"), ch("IA", "A")};
    std::vector<std::vector<double>> analog{sample(t, cosine(100, 50)), sample(t, cosine(10, 50))};
    std::vector<ComputedSignal> list;
    int counter = 0;
    // Context of analog channels and data, times, 50 Hz, the signal list, default options and an
    // id generator yielding id0, id1 and so on.
    SignalBuildContext ctx{
        channels, analog, t, 50, list, {}, [&] { return "id" + std::to_string(counter++); }};
    // -1 in a slot means no channel was chosen, and is refused.
    EXPECT_EQ(*addComputedSignal(ctx, {"subtraction", {0, -1}, "", "", {}}).message,
              "Please select a channel for each slot.");
    // With two analog channels and no computed signals, index 2 refers to nothing.
    EXPECT_EQ(*addComputedSignal(ctx, {"reverse_polarity", {2}, "", "", {}}).message,
              "Invalid channel index 2");
    // The entries {-1, 1} for a one-slot template leave 1 as the only source.
    auto r = addComputedSignal(ctx, {"reverse_polarity", {-1, 1}, "", "", {}});
    ASSERT_FALSE(r.message);
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(r.created[0].name, "Reversed");
    EXPECT_EQ(r.created[0].unit, "");
    EXPECT_EQ(r.created[0].sourceChannelIndices, (std::vector<int>{1}));
    // The colour index equals the number of signals already in the list: 0 here, 1 for the next
    // signal, and 2 to 4 for three signals added to a list of two.
    EXPECT_EQ(r.created[0].color, "#e056a0");
    EXPECT_EQ(r.created[0].id, "id0");
    EXPECT_FALSE(r.created[0].params);
    EXPECT_EQ(r.created[0].data[3], -analog[1][3]);
    list.push_back(r.created[0]);
    list.back().name = "minus IA";
    // A computed signal as a source: index A + position.
    r = addComputedSignal(ctx, {"multiply_constant", {2}, "Twice", "A", {{"factor", 2}}});
    ASSERT_FALSE(r.message);
    EXPECT_EQ(r.created[0].color, "#ff6b6b");
    EXPECT_EQ(r.created[0].data[3], -2 * analog[1][3]);
    EXPECT_EQ(r.created[0].params->at("factor"), 2);
    EXPECT_EQ(describeComputedSignalSources(r.created[0], channels, list),
              "Multiply by Constant (minus IA)");
    ComputedSignal dangling = r.created[0];
    dangling.sourceChannelIndices = {0, 9};
    // Index 9 refers to nothing and is described as Ch 9.
    EXPECT_EQ(describeComputedSignalSources(dangling, channels, list),
              "Multiply by Constant (VA, Ch 9)");
    EXPECT_EQ(recomputeComputedSignal(ctx, r.created[0]), r.created[0].data);
    auto toggled = toggleComputedSignal(list, "id0");
    EXPECT_FALSE(toggled[0].visible);
    EXPECT_TRUE(toggleComputedSignal(toggled, "id0")[0].visible);
    EXPECT_TRUE(removeComputedSignal(list, "id0").empty());
    EXPECT_EQ(removeComputedSignal(list, "other").size(), 1u);
    const std::string id = generateComputedSignalId();
    EXPECT_EQ(id.rfind("cs_", 0), 0u);
    // Generated ids are cs_, then a number, then a six-character suffix, in the form built by
    // makeComputedSignalId.
    EXPECT_EQ(id.size() - id.rfind('_') - 1, 6u);
    EXPECT_EQ(makeComputedSignalId(1700000000000, "a1b2c3"), "cs_1700000000000_a1b2c3");
}

TEST(Builder, BatchRules) {
    const auto t = uniformTimes(100, 1000);
    std::vector<AnalogChannel> channels{ch("Freq", "Hz"), ch("IA", "A"), ch("IB", "A"),
                                        ch("IC", "A")};
    std::vector<std::vector<double>> analog(4, std::vector<double>(100, 1.0));
    std::vector<ComputedSignal> list(2);
    SignalBuildContext ctx{channels, analog, t, 50, list, {}, {}};
    auto seq = createAllSequences(ctx);
    ASSERT_FALSE(seq.message);
    ASSERT_EQ(seq.created.size(), 3u);
    EXPECT_EQ(seq.created[0].templateType, "positive_sequence_td");
    EXPECT_EQ(seq.created[2].name, "I₀");
    EXPECT_EQ(seq.created[1].unit, "A");  // no default unit: the first source's
    EXPECT_EQ(seq.created[0].color, COMPUTED_SIGNAL_COLORS[2]);
    EXPECT_EQ(seq.created[2].color, COMPUTED_SIGNAL_COLORS[4]);
    EXPECT_FALSE(seq.created[0].params);
    EXPECT_EQ(*createPowerSignals(ctx).message,
              "Cannot auto-detect a voltage and current channel for batch power creation.");
    // Putting VA first gives the voltage and current pair at positions 0 and 1.
    channels[0] = ch("VA", "kV");
    const auto pqs = createPowerSignals(ctx);
    ASSERT_FALSE(pqs.message);
    ASSERT_EQ(pqs.created.size(), 3u);
    EXPECT_EQ(pqs.created[1].unit, "VAr");
    EXPECT_EQ(pqs.created[2].sourceChannelIndices, (std::vector<int>{0, 1}));
    std::vector<AnalogChannel> two{ch("IA", "A"), ch("IB", "A")};
    SignalBuildContext ctx2{two, analog, t, 50, list, {}, {}};
    // Two currents cannot fill three phases.
    EXPECT_EQ(*createAllSequences(ctx2).message,
              "Cannot auto-detect 3 phase channels (A, B, C). Please create signals individually.");
}
