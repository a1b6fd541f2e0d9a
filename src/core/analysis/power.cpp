/*
 * Pairs a recording's voltage and current channels by phase and computes active, reactive and
 * apparent power from their fundamental phasors. Automatic pairing feeds resolvePowerConfig, which
 * overlays a saved configuration matched by channel name. activePowerPairs then gives the pairs of
 * the working mode: either phase-to-ground pairs, or one pair per phase whose voltage is derived
 * from line-to-line channels. evaluateAt estimates each needed phasor at one sample through
 * PhasorAt, applies scale factors and unit multipliers, and sums the phases into totals, either at
 * one instant or along the recording at a stride. Formatting helpers print results with SI
 * prefixes and round exact ties away from zero.
 */
#include "core/analysis/power.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>

#include "core/analysis/channel_detection.h"
#include "core/analysis/sequence.h"
#include "core/comtrade/text.h"

namespace velmor::analysis {

namespace {

constexpr double PI = std::numbers::pi;

// Position p must be below channels.size(); it becomes the pair's index, which PhasorAt later uses
// to read that channel's samples.
PowerChannel channelInfo(const std::vector<comtrade::AnalogChannel>& channels, size_t p) {
    return {int(p), channels[p].name, channels[p].unit};
}

// Returns the first channel whose name matches exactly, so a repeated name resolves to its
// earliest channel; −1 when the name is null or matches nothing.
int findByName(const std::vector<comtrade::AnalogChannel>& channels,
               const std::optional<std::string>& name) {
    if (!name)
        return -1;
    for (size_t p = 0; p < channels.size(); ++p)
        if (channels[p].name == *name)
            return int(p);
    return -1;
}

// Q below 0.1 % of S counts as unity: S = 1000 with Q = 0.8 gives "unity". The negated comparison
// also makes a NaN Q or S "unity". A positive Q, with voltage leading current, is "lagging".
std::string leadLagOf(double Q, double S) {
    if (!(std::fabs(Q) > 0.001 * S))
        return "unity";
    return Q > 0 ? "lagging" : "leading";
}

}  // namespace

AutoPairing autoPairPowerChannels(const std::vector<comtrade::AnalogChannel>& channels) {
    struct Item {
        size_t pos;
        std::string phase;
    };
    std::vector<Item> voltages, currents;
    // Only channels with a detected phase take part, and a channel classed as a voltage is never
    // also taken as a current.
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto phase = detectPhase(channels[p]);
        if (!phase)
            continue;
        if (isVoltageChannel(channels[p]))
            voltages.push_back({p, *phase});
        else if (isCurrentChannel(channels[p]))
            currents.push_back({p, *phase});
    }
    std::vector<VIPair> pairs;
    // Each voltage takes the first current of its phase in channel order, so two A-phase voltages
    // both pair with the same first A-phase current.
    for (const Item& v : voltages)
        for (const Item& i : currents)
            if (i.phase == v.phase) {
                pairs.push_back({v.phase, channelInfo(channels, v.pos),
                                 channelInfo(channels, i.pos), std::nullopt});
                break;
            }
    // A stable sort orders the pairs by phase but keeps channel order among pairs of the same
    // phase.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const VIPair& a, const VIPair& b) { return a.phase < b.phase; });
    if (!pairs.empty())
        return {"phase-to-ground", std::move(pairs), std::nullopt};

    // With no phase-to-ground pair, this collects the first voltage named for each line pair (AB,
    // BC, otherwise CA) and the first current for each phase letter, for line-to-line mode.
    std::optional<std::string> ll[3], cur[3];
    for (size_t p = 0; p < channels.size(); ++p) {
        const comtrade::AnalogChannel& ch = channels[p];
        if (isVoltageChannel(ch)) {
            if (const auto pair = detectLLPair(ch.name)) {
                const int k = pair->pair == "AB" ? 0 : pair->pair == "BC" ? 1 : 2;
                if (!ll[k])
                    ll[k] = ch.name;
            }
        }
        if (isCurrentChannel(ch)) {
            if (const auto phase = detectPhase(ch)) {
                const int k = (*phase)[0] - 'A';
                if (!cur[k])
                    cur[k] = ch.name;
            }
        }
    }
    const int llCount = int(ll[0].has_value()) + int(ll[1].has_value()) + int(ll[2].has_value());
    // Two line-to-line voltages suffice because evaluateAt derives the third, but all three phase
    // currents are required; otherwise the result is phase-to-ground with no pairs.
    if (llCount >= 2 && cur[0] && cur[1] && cur[2])
        return {"line-to-line", {}, LLConfig{ll[0], ll[1], ll[2], cur[0], cur[1], cur[2]}};
    return {"phase-to-ground", {}, std::nullopt};
}

WorkingPowerConfig resolvePowerConfig(const std::optional<PowerConfig>& saved,
                                      const std::vector<comtrade::AnalogChannel>& channels) {
    // Automatic pairing always runs, so its pairs stand in whenever saved pairs are absent or none
    // of them resolves.
    const AutoPairing automatic = autoPairPowerChannels(channels);
    WorkingPowerConfig w;
    // A saved mode wins over the automatic one, even when the recording has no channels for it.
    w.mode = saved && saved->voltageMode ? *saved->voltageMode : automatic.mode;
    w.autoPairs = true;
    w.lnPairs = automatic.lnPairs;
    if (saved && saved->lnPairs) {
        std::vector<VIPair> resolved;
        for (const LNPairConfig& p : *saved->lnPairs) {
            const int v = findByName(channels, p.voltage), i = findByName(channels, p.current);
            // A saved pair whose voltage or current name matches no channel is dropped; the
            // remaining pairs keep their saved order and phase.
            if (v < 0 || i < 0)
                continue;
            resolved.push_back({p.phase, channelInfo(channels, size_t(v)),
                                channelInfo(channels, size_t(i)), std::nullopt});
        }
        // Only a non-empty resolved list replaces the automatic pairs and clears autoPairs, so a
        // saved list that resolves to nothing falls back to automatic pairing.
        if (!resolved.empty()) {
            w.lnPairs = std::move(resolved);
            w.autoPairs = false;
        }
    }
    // A saved L-L config beats the automatic one; with neither, llConfig keeps its default with
    // every name null.
    if (saved && saved->llConfig)
        w.llConfig = *saved->llConfig;
    else if (automatic.llConfig)
        w.llConfig = *automatic.llConfig;
    return w;
}

std::vector<VIPair> lineToLinePairs(const LLConfig& ll,
                                    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<VIPair> pairs;
    // The unit comes from the first of vAB, vBC and vCA that has a name; if that name matches no
    // channel, no pairs are produced even when another line-to-line channel exists.
    const std::optional<std::string>& unitSource = ll.vAB ? ll.vAB : ll.vBC ? ll.vBC : ll.vCA;
    const int unitChannel = findByName(channels, unitSource);
    if (unitChannel < 0)
        return pairs;
    const std::string unit = channels[size_t(unitChannel)].unit;
    const char* names[3] = {DERIVED_VAN, DERIVED_VBN, DERIVED_VCN};
    const std::optional<std::string>* currents[3] = {&ll.iA, &ll.iB, &ll.iC};
    // One pair is made for each of phases A, B and C whose current resolves. Its voltage is a
    // derived channel with index −1, which evaluateAt fills from the line-to-line phasors.
    for (int k = 0; k < 3; ++k) {
        const int i = findByName(channels, *currents[k]);
        if (i < 0)
            continue;
        pairs.push_back({std::string(1, char('A' + k)), PowerChannel{-1, names[k], unit},
                         channelInfo(channels, size_t(i)),
                         std::string("derived-from-line-to-line")});
    }
    return pairs;
}

std::vector<VIPair> activePowerPairs(const WorkingPowerConfig& w,
                                     const std::vector<comtrade::AnalogChannel>& channels) {
    return w.mode == "line-to-line" ? lineToLinePairs(w.llConfig, channels) : w.lnPairs;
}

PowerConfig makePowerConfig(const WorkingPowerConfig& w, const VisibleMetrics& visible,
                            const std::string& scope) {
    PowerConfig c;
    c.voltageMode = w.mode;
    // Pairs are saved by name only when chosen explicitly; while the automatic pairs are in use,
    // lnPairs stays null so the next resolve pairs again.
    if (!w.autoPairs) {
        std::vector<LNPairConfig> names;
        for (const VIPair& p : w.lnPairs)
            names.push_back({p.phase, p.voltage.name, p.current.name});
        c.lnPairs = std::move(names);
    }
    // The L-L config is saved in either mode, including when all its names are null.
    c.llConfig = w.llConfig;
    c.visibleMetrics = visible;
    c.scope = scope;
    return c;
}

std::optional<VIPair> nextPowerPair(const std::vector<VIPair>& pairs,
                                    const std::vector<comtrade::AnalogChannel>& channels) {
    // The first voltage and the first current in channel order are proposed every time, whatever
    // pairs already exist; only the letter changes.
    int v = -1, i = -1;
    for (size_t p = 0; p < channels.size(); ++p) {
        if (v < 0 && isVoltageChannel(channels[p]))
            v = int(p);
        if (i < 0 && isCurrentChannel(channels[p]))
            i = int(p);
    }
    if (v < 0 || i < 0)
        return std::nullopt;
    // The letter follows the pair count modulo 26: three pairs give "D", and twenty-six give "A"
    // again.
    return VIPair{std::string(1, char('A' + pairs.size() % 26)), channelInfo(channels, size_t(v)),
                  channelInfo(channels, size_t(i)), std::nullopt};
}

double unitMultiplier(std::string_view unit) {
    // Case is ignored, so "kV", "KV" and "kv" all give 1000; any other unit, including an empty
    // one, gives 1.
    const std::string u = comtrade::toLowerAscii(unit);
    if (u == "kv" || u == "ka")
        return 1000;
    if (u == "mv" || u == "ma")
        return 0.001;
    return 1;
}

PowerResult calculatePhasePower(const Phasor& voltage, std::string_view voltageUnit,
                                const Phasor& current, std::string_view currentUnit) {
    const double V = voltage.magnitude * unitMultiplier(voltageUnit);
    const double I = current.magnitude * unitMultiplier(currentUnit);
    double phi = std::fmod(voltage.angle - current.angle + 180, 360.0);
    if (phi < 0)
        phi += 360;
    phi -= 180;
    PowerResult r;
    // Example: 11 kV ∠0° with 100 A ∠−30° gives φ = 30°, S = 1.1 MVA, P ≈ 952.6 kW, Q = 550 kvar,
    // lagging.
    r.S = V * I;
    r.P = r.S * std::cos(phi * PI / 180);
    r.Q = r.S * std::sin(phi * PI / 180);
    // pf is the magnitude of P/S; a near-zero S gives 0 instead of dividing by it.
    r.pf = r.S > 1e-10 ? std::fabs(r.P / r.S) : 0;
    r.phi = phi;
    r.leadLag = leadLagOf(r.Q, r.S);
    return r;
}

std::optional<PowerResult> calculateThreePhaseTotals(
    const std::vector<std::optional<PowerResult>>& phases) {
    PowerResult t;
    bool any = false;
    // Missing phases are skipped, so the totals cover only the phases that could be estimated.
    for (const auto& p : phases) {
        if (!p)
            continue;
        any = true;
        t.P += p->P;
        t.Q += p->Q;
    }
    // With no phase present, including an empty list, there are no totals.
    if (!any)
        return std::nullopt;
    // S is the modulus of the summed P and Q, not the sum of the per-phase S, and φ is the atan2
    // angle of those sums.
    t.S = std::sqrt(t.P * t.P + t.Q * t.Q);
    t.pf = t.S > 1e-10 ? std::fabs(t.P / t.S) : 0;
    t.phi = std::atan2(t.Q, t.P) * 180 / PI;
    t.leadLag = leadLagOf(t.Q, t.S);
    return t;
}

namespace {

// Phasors (display scale) of the channels an evaluation needs, at one sample.
class PhasorAt {
public:
    // Holds a reference to the inputs, so a PhasorAt must not outlive the PowerInputs it was built
    // from.
    PhasorAt(const PowerInputs& in) : m_in(in), m_t(in.recording.samples.timestamps) {}

    std::optional<Phasor> channel(int position, size_t sample) {
        const auto& analog = m_in.recording.samples.analog;
        // A negative position (a derived voltage) or a position past the analog arrays gives no
        // phasor.
        if (position < 0 || size_t(position) >= analog.size())
            return std::nullopt;
        const Phasor raw =
            calculatePhasorAtSample(analog[size_t(position)], m_t, sample, m_in.frequency);
        // A NaN sample in the cycle makes the estimate non-finite; it is then reported as missing,
        // so its pair drops out of the totals.
        if (!std::isfinite(raw.magnitude) || !std::isfinite(raw.angle))
            return std::nullopt;
        // A position with no scale factor uses 1.
        auto it = m_in.scaleFactors.find(position);
        const double factor = it == m_in.scaleFactors.end() ? 1.0 : it->second;
        const comtrade::ScaledPhasor s = comtrade::scalePhasor(raw.magnitude, raw.angle, factor);
        return Phasor{s.magnitude, s.angle};
    }

private:
    const PowerInputs& m_in;
    std::span<const double> m_t;
};

PowerSnapshot evaluateAt(const PowerInputs& in, const WorkingPowerConfig& w,
                         const std::vector<VIPair>& pairs, size_t sample, double timeMs) {
    PhasorAt phasors(in);
    const auto& channels = in.recording.analogChannels;
    PowerSnapshot snap;
    snap.timeMs = timeMs;
    std::optional<Complex> derived[3];
    // In line-to-line mode the L-L phasors are estimated first, so the derived phase voltages are
    // ready for every pair at this sample.
    if (w.mode == "line-to-line") {
        const std::optional<std::string>* names[3] = {&w.llConfig.vAB, &w.llConfig.vBC,
                                                      &w.llConfig.vCA};
        std::optional<Complex> ll[3];
        for (int k = 0; k < 3; ++k) {
            const int pos = findByName(channels, *names[k]);
            if (pos < 0)
                continue;
            if (auto p = phasors.channel(pos, sample))
                ll[k] = phasorToComplex(*p);
        }
        const int present =
            int(ll[0].has_value()) + int(ll[1].has_value()) + int(ll[2].has_value());
        // With exactly one phasor missing, only one branch fires and both of its inputs are
        // present; with two or more missing, nothing is derived and the derived voltages stay
        // empty.
        if (present >= 2) {
            if (!ll[0])
                ll[0] = deriveThirdLLPhasor(*ll[1], *ll[2]);
            if (!ll[1])
                ll[1] = deriveThirdLLPhasor(*ll[0], *ll[2]);
            if (!ll[2])
                ll[2] = deriveThirdLLPhasor(*ll[0], *ll[1]);
            // Phase-to-neutral voltages follow from the L-L differences divided by three, stored
            // in the order A, B, C.
            const PNPhasors pn = derivePNFromLLPhasor(*ll[0], *ll[1], *ll[2]);
            derived[0] = pn.van;
            derived[1] = pn.vbn;
            derived[2] = pn.vcn;
        }
    }
    for (const VIPair& pair : pairs) {
        std::optional<Phasor> v;
        // Real channels are estimated directly. A derived voltage (index −1) takes the derived
        // phasor for its phase letter, which exists only in line-to-line mode with at least two
        // L-L phasors.
        if (pair.voltage.index >= 0) {
            v = phasors.channel(pair.voltage.index, sample);
        } else {
            const int k = pair.phase.empty() ? -1 : pair.phase[0] - 'A';
            if (k >= 0 && k < 3 && derived[k])
                v = complexToPhasor(*derived[k]);
        }
        const std::optional<Phasor> i = phasors.channel(pair.current.index, sample);
        // perPhase stays aligned with the pairs: each pair adds one entry, which is nullopt when
        // either phasor is missing.
        if (v && i)
            snap.perPhase.push_back(
                calculatePhasePower(*v, pair.voltage.unit, *i, pair.current.unit));
        else
            snap.perPhase.push_back(std::nullopt);
    }
    snap.total = calculateThreePhaseTotals(snap.perPhase);
    return snap;
}

}  // namespace

PowerSnapshot computePowerAt(const PowerInputs& in, const WorkingPowerConfig& w,
                             const std::vector<VIPair>& pairs, double timeMs) {
    const auto& t = in.recording.samples.timestamps;
    PowerSnapshot snap;
    snap.timeMs = timeMs;
    // An empty time axis gives one empty result per pair and no totals, without estimating
    // anything.
    if (t.empty()) {
        snap.perPhase.assign(pairs.size(), std::nullopt);
        return snap;
    }
    // in.monotonic is used as given; the axis is not checked again here.
    const SampleLocator locator(t, in.monotonic);
    return evaluateAt(in, w, pairs, locator.nearest(timeMs), timeMs);
}

size_t powerCurveStride(size_t n) {
    // Keeps the curve to at most 1200 points: n = 1201 gives a stride of 2 (601 points), and n =
    // 3600 gives (3600 + 1199) / 1200 = 3.
    return n <= 1200 ? 1 : (n + 1199) / 1200;
}

std::vector<PowerSnapshot> computePowerCurves(const PowerInputs& in, const WorkingPowerConfig& w,
                                              const std::vector<VIPair>& pairs) {
    const auto& t = in.recording.samples.timestamps;
    std::vector<PowerSnapshot> points;
    const size_t k = powerCurveStride(t.size());
    // Unless the inputs already state that the axis never decreases, the one-argument constructor
    // checks it once for the whole curve.
    const SampleLocator locator = in.monotonic ? SampleLocator(t, true) : SampleLocator(t);
    for (size_t i = 0; i < t.size(); i += k)
        points.push_back(evaluateAt(in, w, pairs, locator.nearest(t[i]), t[i]));
    return points;
}

std::optional<PowerDelta> powerCursorDelta(const std::optional<PowerResult>& a,
                                           const std::optional<PowerResult>& b) {
    if (!a || !b)
        return std::nullopt;
    // Each difference is the later value minus the value at A, so a rise in P gives a positive dP.
    return PowerDelta{b->P - a->P, b->Q - a->Q, b->pf - a->pf};
}

std::vector<std::string> powerScopes(const std::vector<VIPair>& pairs) {
    // "3φ" always comes first, so the list is never empty; phases other than A, B and C are never
    // offered.
    std::vector<std::string> out{THREE_PHASE_SCOPE};
    for (const VIPair& p : pairs)
        if ((p.phase == "A" || p.phase == "B" || p.phase == "C") &&
            std::find(out.begin(), out.end(), p.phase) == out.end())
            out.push_back(p.phase);
    return out;
}

std::string effectivePowerScope(const std::string& saved, const std::vector<VIPair>& pairs) {
    const auto scopes = powerScopes(pairs);
    // A saved scope that is not offered, such as "B" with no B pair, falls back to "3φ".
    return std::find(scopes.begin(), scopes.end(), saved) != scopes.end() ? saved
                                                                          : THREE_PHASE_SCOPE;
}

std::string formatFixed(double value, int decimals) {
    // Non-finite values get the text forms NaN, Infinity and -Infinity instead of printf's output.
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    const bool negative = value < 0;
    const double a = std::fabs(value);
    char exact[512];
    // The absolute value is printed with 60 decimals, so the tie check can read the digit just
    // after the requested place and every digit after it.
    std::snprintf(exact, sizeof exact, "%.60f", a);  // the exact binary value's leading digits
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
    // An exact tie rounds away from zero here; printf rounds ties to even.
    const char* dot = std::strchr(exact, '.');
    if (dot) {
        const char* rest = dot + 1 + decimals;
        bool tie = *rest == '5';
        for (const char* p = rest + 1; tie && *p; ++p)
            tie = *p == '0';
        // Example: 0.125 is exact in binary and printf gives "0.12"; the tie is detected, and
        // floor(12.5) + 1 = 13 gives "0.13". 2.675 is stored slightly below that value, so there
        // is no tie and "2.67" stands.
        if (tie) {
            const double scale = std::pow(10.0, decimals);
            std::snprintf(buf, sizeof buf, "%.*f", decimals, (std::floor(a * scale) + 1) / scale);
        }
    }
    // Like toFixed, a negative value keeps its sign even when it rounds to 0.
    return negative ? "-" + std::string(buf) : std::string(buf);
}

std::string formatWithPrefix(double v, std::string_view unit) {
    if (!std::isfinite(v))
        return "—";
    const double a = std::fabs(v);
    const std::string u(unit);
    // Thresholds test the unrounded magnitude while v keeps its sign: 1 500 000 gives "1.50 M",
    // −2500 gives "-2.50 k", and 0.0005 gives "0.50 m". Zero and magnitudes from 0.001 to below
    // 1000 get no prefix.
    if (a >= 1e6)
        return formatFixed(v / 1e6, 2) + " M" + u;
    if (a >= 1000)
        return formatFixed(v / 1000, 2) + " k" + u;
    if (a > 0 && a < 0.001)
        return formatFixed(v * 1000, 2) + " m" + u;
    return formatFixed(v, 2) + " " + u;
}

}  // namespace velmor::analysis
