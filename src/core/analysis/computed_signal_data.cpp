/*
 * Fills one output value per time stamp for a named computed-signal template, from source series,
 * time stamps `t` and a nominal frequency `f`. The main overload sizes the output first. Unknown
 * types leave it zero-filled. For known types it checks the source count against the template's
 * minimum slot count, then truncates long sources to the length of `t` and NaN-pads short ones. It
 * then dispatches on the type string, either to loops written inline or to the `signal_kernels`
 * routines. `ComputeScratch` keeps numbered buffers between calls so they can be reused.
 * `ForwardInterpolator` keeps a cursor, so queries in ascending time resume the scan where the
 * last one stopped.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/analysis/computed_signals.h"
#include "core/analysis/signal_kernels.h"

// `computeSignalData`: the template type chooses the kernel; sources are
// checked and padded here so that every kernel reads in bounds.

namespace velmor::analysis {

using namespace signal_kernels;

// Adds pool entries until `index` exists, then resizes only that buffer to `size`. The old
// contents of a reused buffer are kept up to the new size and are not cleared, so callers must
// overwrite or zero what they read.
std::vector<double>& ComputeScratch::buffer(size_t index, size_t size) {
    if (buffers.size() <= index)
        buffers.resize(index + 1);
    buffers[index].resize(size);
    return buffers[index];
}

// Estimates samples per cycle from the mean spacing of `t`. With f = 50 and a spacing of 1.0,
// 1000/(50·1.0) rounds to 20. With fewer than two stamps, or a zero spacing (which makes p
// infinite), the result is 4. The result is clamped to [4, 1e9], so a negative spacing also gives
// 4.
int samplesPerCycle(std::span<const double> t, double f) {
    const size_t n = t.size();
    if (n < 2)
        return 4;
    const double spacing = (t[n - 1] - t[0]) / double(n - 1);
    const double p = roundHalfUp(1000.0 / (f * spacing));
    if (!std::isfinite(p))
        return 4;
    return int(std::max(4.0, std::min(p, 1e9)));
}

// Linear interpolation of x over t, with times outside the range clamped to the first or last
// sample. Example: t = [0, 1, 2], x = [0, 10, 20], time 1.5 ends the scan at lo = 1 and returns 10
// + 10·0.5 = 15.
double ForwardInterpolator::at(double time) {
    const size_t n = std::min(m_x.size(), m_t.size());
    if (n == 0)
        return NaN;
    if (time <= m_t[0])
        return m_x[0];
    if (time >= m_t[n - 1])
        return m_x[n - 1];
    // A query earlier than the cursor's stamp restarts the scan from 0, so unordered queries stay
    // correct but cost a rescan. Ascending queries continue forward from the last segment.
    if (m_pos >= n - 1 || m_t[m_pos] > time)
        m_pos = 0;
    while (m_pos + 1 < n && m_t[m_pos + 1] <= time)
        ++m_pos;
    const size_t lo = m_pos, hi = lo + 1;
    // An exact hit, or two equal time stamps (a zero-width segment), returns the lower sample.
    // This avoids dividing by zero.
    if (m_t[lo] == time || m_t[hi] == m_t[lo])
        return m_x[lo];
    return m_x[lo] + (m_x[hi] - m_x[lo]) * (time - m_t[lo]) / (m_t[hi] - m_t[lo]);
}

namespace {

// Types whose kernels write every output index, so the caller can skip zero-filling. Adding a type
// here whose branch leaves samples unwritten would leave stale values in those samples.
bool setsEverySample(std::string_view type) {
    static constexpr std::string_view ALL[] = {"frequency",          "rocof",
                                               "ct_saturation",      "harmonic_extraction",
                                               "envelope",           "active_power",
                                               "reactive_power",     "apparent_power",
                                               "power_factor",       "fault_impedance",
                                               "impedance_r",        "impedance_x",
                                               "distance_to_fault",  "directional_angle",
                                               "directional_torque", "zero_seq_active_power_2ch"};
    return std::find(std::begin(ALL), std::end(ALL), type) != std::end(ALL);
}

// Templates with a variable slot count need only their minimum. An unknown type asks for no
// sources.
size_t requiredSources(std::string_view type) {
    if (const ComputedSignalTemplate* tpl = findComputedSignalTemplate(type))
        return size_t(tpl->minChannelSlots.value_or(tpl->channelSlots));
    return 0;
}

}  // namespace

void computeSignalData(std::string_view type, const Sources& sourcesIn, std::span<const double> t,
                       double f, const Params& params, const ComputeOptions& options,
                       std::vector<double>& out, ComputeScratch* scratch) {
    const size_t n = t.size();
    // Templates that set every sample themselves skip the zero fill, a whole
    // extra pass over the output.
    if (setsEverySample(type))
        out.resize(n);
    else
        out.assign(n, 0.0);
    if (!findComputedSignalTemplate(type))
        return;  // rule 21
    requireSources(type, sourcesIn, requiredSources(type));
    // Sources shorter than the time stamps read as NaN beyond their end.
    std::vector<std::vector<double>> padded;
    // `sources` holds spans. Long spans are cut to n. Short ones are redirected to NaN-padded
    // copies stored in `padded`, which must outlive the dispatch below. Example: n = 5 and a
    // source [a, b, c] reads as [a, b, c, NaN, NaN].
    Sources sources = sourcesIn;
    for (auto& s : sources)
        if (s.size() < n) {
            padded.emplace_back(s.begin(), s.end());
            padded.back().resize(n, NaN);
            s = padded.back();
        } else {
            s = s.first(n);
        }
    Workspace ws(scratch, n);
    // Output mode 0 is the default for every template. Only the values 0 and 1 are compared below.
    const int mode = integerParam(param(params, "outputMode", 0));
    // Single-source kernels read `x`. With no sources it is an empty span rather than an index
    // into an empty vector.
    const auto x = sources.empty() ? std::span<const double>() : sources[0];

    if (type == "reverse_polarity") {
        for (size_t k = 0; k < n; ++k)
            out[k] = -x[k];
    } else if (type == "absolute_value") {
        for (size_t k = 0; k < n; ++k)
            out[k] = std::fabs(x[k]);
    } else if (type == "multiply_constant") {
        const double factor = param(params, "factor", 1);
        for (size_t k = 0; k < n; ++k)
            out[k] = x[k] * factor;
    } else if (type == "subtraction") {
        for (size_t k = 0; k < n; ++k)
            out[k] = sources[0][k] - sources[1][k];
    } else if (type == "residual_3i0" || type == "residual_voltage" || type == "residual_current" ||
               type == "addition_n") {
        for (size_t k = 0; k < n; ++k) {
            double sum = sources[0][k];
            for (size_t j = 1; j < sources.size(); ++j)
                sum += sources[j][k];
            out[k] = sum;
        }
    } else if (type == "positive_sequence_td" || type == "negative_sequence_td" ||
               type == "zero_sequence") {
        if (mode == 1)
            sequenceDft(type, sources, t, f, ws, out);
        else
            sequenceTimeDomain(type, sources, t, f, out);
    } else if (type == "active_power" && mode == 1) {
        for (size_t k = 0; k < n; ++k)
            out[k] = sources[0][k] * sources[1][k];
    } else if (type == "active_power" || type == "reactive_power" || type == "apparent_power" ||
               type == "power_factor" || type == "fault_impedance" || type == "impedance_r" ||
               type == "impedance_x" || type == "distance_to_fault" ||
               type == "directional_angle" || type == "directional_torque" ||
               type == "zero_seq_active_power_2ch") {
        twoPhasorTemplate(type, sources, t, f, params, ws, out);
    } else if (type == "frequency") {
        frequencySeries(x, t, f, out);
    } else if (type == "rocof") {
        rocofSeries(x, t, f, param(params, "rocofClampHzPerSec", 10), out);
    } else if (type == "envelope") {
        envelope(x, t, f, out);
    } else if (type == "adjusted_envelope") {
        adjustedEnvelope(x, t, f, out);
    } else if (type == "ct_saturation") {
        ctSaturation(x, t, f, out);
    } else if (type == "harmonic_extraction") {
        // The harmonic number is clamped to at least 1, so 0 or negative values give the
        // fundamental.
        const int h = std::max(1, integerParam(param(params, "harmonic", 2)));
        harmonicExtraction(x, t, f, h, mode == 1, out);
    } else if (type == "superimposed_delta_prot") {
        superimposed(x, t, f, param(params, "delayCycles", 1), out);
    } else if (type == "dc_offset") {
        dcOffset(x, t, f, out);
    } else if (type == "xr_ratio") {
        xrRatio(x, t, f, options, out);
    } else if (type == "integral_i2t") {
        integralI2t(x, t, out);
    } else if (type == "derivative_didt") {
        derivative(x, t, out);
    } else if (type == "delta_i_delta_t") {
        windowedSlope(x, t, param(params, "windowMs", 10), out);
    } else if (type == "zero_seq_active_power") {
        zeroSeqActivePower(sources, t, f, ws, out);
    } else if (type == "differential_current") {
        for (size_t k = 0; k < n; ++k)
            out[k] = 0;
        for (size_t j = 0; j < sources.size(); ++j) {
            const double ratio = ctRatio(params, j);
            for (size_t k = 0; k < n; ++k)
                out[k] += ratio * sources[j][k];
        }
    } else if (type == "bias_current") {
        // Sums each channel's DFT phasor magnitude scaled by |ratio|, then multiplies by k.
        // Example: k = 0.5 and magnitudes 100 and 80 at ratio 1 give 0.5·180 = 90 per sample.
        const double k = param(params, "biasFactor", 0.5);
        std::vector<double>& sum = ws.next();
        std::fill(sum.begin(), sum.end(), 0.0);
        for (size_t j = 0; j < sources.size(); ++j) {
            // The rms of ratio·x is |ratio| times the rms of x.
            const double ratio = std::fabs(ctRatio(params, j));
            const Rect r = ws.dft(sources[j], t, f);
            for (size_t i = 0; i < n; ++i)
                sum[i] += std::sqrt(modSq((*r.re)[i], (*r.im)[i])) * ratio;
        }
        for (size_t i = 0; i < n; ++i)
            out[i] = k * sum[i];
    }
}

// Convenience form that returns a fresh vector and passes no scratch pool.
std::vector<double> computeSignalData(std::string_view type, const Sources& sources,
                                      std::span<const double> t, double f, const Params& params,
                                      const ComputeOptions& options) {
    std::vector<double> out;
    computeSignalData(type, sources, t, f, params, options, out, nullptr);
    return out;
}

}  // namespace velmor::analysis
