/*
 * Evaluates definite-time and inverse-time overcurrent stages against a recording and builds
 * time-current curve plot data. computeOvercurrentCurrents picks and scales three phase channels
 * into per-phase and residual RMS series; currentsAt and residualCurrentAt read them at one time,
 * and evaluateStages with operatingTime turns those values into pickup states and trip times.
 * analyzeOvercurrent chains these steps: currents, an evaluation time, then the trip time from the
 * configured source and its check against the expected stage. The curve, axis and tick functions
 * need only stage settings, not the recording.
 */
#include "core/protection/overcurrent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/common/number_format.h"

namespace velmor::protection {

// operatingTime computes t = TMS·(a / (M^p − 1) + b) from an entry's a, b and p. Example SI, TMS
// 0.1, M 10: 10^0.02 − 1 ≈ 0.0471 and 0.14 / 0.0471 ≈ 2.97, so t ≈ 0.297 s. The DT constants are
// never read, because operatingTime answers "DT" before the lookup.
const std::vector<OvercurrentCurve> OVERCURRENT_CURVES = {
    {"SI", "IEC Standard Inverse", 0.14, 0, 0.02},
    {"VI", "IEC Very Inverse", 13.5, 0, 1},
    {"EI", "IEC Extremely Inverse", 80, 0, 2},
    {"LTI", "IEC Long-Time Inverse", 120, 0, 1},
    {"DT", "Definite Time", 0, 0, 0},
    {"IEEE_MI", "IEEE Moderately Inverse", 0.0515, 0.114, 0.02},
    {"IEEE_VI", "IEEE Very Inverse", 19.61, 0.491, 2},
    {"IEEE_EI", "IEEE Extremely Inverse", 28.2, 0.1217, 2},
};

// Exact code match. For an unknown code, operatingTime returns INFINITE_TIME and curve names show
// the raw code.
const OvercurrentCurve* findOvercurrentCurve(const std::string& curveType) {
    for (const auto& c : OVERCURRENT_CURVES) {
        if (c.curveType == curveType) return &c;
    }
    return nullptr;
}

namespace {
const char* const PHASE_COLORS[] = {"#22c55e", "#3b82f6", "#a855f7", "#ef4444", "#f59e0b", "#06b6d4"};
const char* const EARTH_COLORS[] = {"#f97316", "#06b6d4", "#ec4899", "#84cc16"};

// Shortest decimal text of a number (up to 6 significant digits).
std::string formatNumber(double v) {
    return common::formatDouble("%.6g", v);
}

// A non-positive pickup gives multiple 0, which operatingTime maps to INFINITE_TIME, so that stage
// never counts as faster.
double stageTimeAt(const OvercurrentStage& s, double current) {
    const double m = s.pickupCurrent > 0 ? current / s.pickupCurrent : 0;
    return operatingTime(m, s.curveType, s.tms);
}
}  // namespace

// Colors repeat by index modulo the palette size (6 phase, 4 earth); labels are 1-based, so index
// 0 gives "S1" or "E1".
std::string phaseStageColor(size_t index) { return PHASE_COLORS[index % 6]; }
std::string earthStageColor(size_t index) { return EARTH_COLORS[index % 4]; }
std::string phaseStageLabel(size_t index) { return "S" + std::to_string(index + 1); }
std::string earthStageLabel(size_t index) { return "E" + std::to_string(index + 1); }

double operatingTime(double multiple, const std::string& curveType, double tms) {
    // The negated test sends NaN to INFINITE_TIME as well; a multiple of exactly 1 never trips.
    if (!(multiple > 1)) return INFINITE_TIME;
    if (tms < 0) return INFINITE_TIME;
    // Above a multiple of 1, definite time returns the TMS itself as the delay.
    if (curveType == "DT") return tms;
    const OvercurrentCurve* c = findOvercurrentCurve(curveType);
    if (!c) return INFINITE_TIME;
    const double d = std::pow(multiple, c->p) - 1;
    // A curve whose M^p − 1 is not positive is treated as never tripping, so there is no zero or
    // negative divisor.
    if (!(d > 0)) return INFINITE_TIME;
    return tms * (c->a / d + c->b);
}

std::vector<PhaseStageResult> evaluateStages(const std::vector<OvercurrentStage>& stages,
                                             const std::vector<PhaseCurrent>& currents) {
    std::vector<PhaseStageResult> out;
    out.reserve(currents.size());
    for (const auto& pc : currents) {
        PhaseStageResult r;
        r.phase = pc.phase;
        r.faultCurrentRMS = pc.currentRMS;
        // Every stage gets a perStage entry in stage order, picked up or not.
        for (size_t i = 0; i < stages.size(); ++i) {
            const auto& s = stages[i];
            StageEvaluation e;
            e.ir = s.pickupCurrent > 0 ? pc.currentRMS / s.pickupCurrent : 0;
            e.pickedUp = e.ir > 1;
            e.tripTimeS = operatingTime(e.ir, s.curveType, s.tms);
            // Only picked-up stages compete; strict < keeps the earlier stage on a tie.
            if (e.pickedUp && e.tripTimeS < r.fastestTimeS) {
                r.fastestTimeS = e.tripTimeS;
                r.fastestStageIdx = static_cast<int>(i);
            }
            r.perStage.push_back(e);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<TccPoint> tccCurvePoints(const std::string& curveType, double tms,
                                     const TccOptions& o) {
    std::vector<TccPoint> pts;
    if (curveType == "DT") {
        // Definite time is a flat line from at least 1.001 to upperMultiple; a zero or negative
        // delay is drawn at 0.001 s so the time stays positive.
        const double t = tms <= 0 ? 0.001 : tms;
        pts.push_back({std::max(o.lowerMultiple, 1.001), t});
        pts.push_back({o.upperMultiple, t});
        return pts;
    }
    auto add = [&](double m) {
        double t = operatingTime(m, curveType, tms);
        // Points without a finite positive time are dropped; the others are capped at capS.
        if (!std::isfinite(t) || t <= 0) return;
        pts.push_back({m, std::min(t, o.capS)});
    };
    // At least 20 points, or 30 % of the total, cover the steep part from 1 + delta to 1.5, spaced
    // geometrically in m − 1: j = 0 gives 1 + delta and j = k − 1 gives 1.5. With lowerMultiple
    // 1.01, delta is 0.01 and the midpoint is 1 + 0.01·√50 ≈ 1.071.
    const int k = std::max(static_cast<int>(std::floor(0.3 * o.points)), 20);
    const double delta = std::max(o.lowerMultiple - 1, 1e-6);
    for (int j = 0; j < k; ++j) {
        const double m = 1 + delta * std::pow(0.5 / delta, static_cast<double>(j) / (k - 1));
        if (m > o.upperMultiple) break;
        add(m);
    }
    // The remaining points are log-spaced from 1.5 to upperMultiple; a single point lands at
    // upperMultiple, and with points ≤ k this part is skipped.
    const int rest = o.points - k;
    if (o.upperMultiple > 1.5 && rest > 0) {
        const double l0 = std::log10(1.5), l1 = std::log10(o.upperMultiple);
        for (int j = 0; j < rest; ++j) {
            const double frac = rest == 1 ? 1.0 : static_cast<double>(j) / (rest - 1);
            add(std::pow(10.0, l0 + (l1 - l0) * frac));
        }
    }
    return pts;
}

std::vector<TccLine> compositeTccLines(const std::vector<OvercurrentStage>& stages,
                                       const std::vector<std::string>& labels, double xLimit) {
    std::vector<TccLine> lines;
    for (size_t i = 0; i < stages.size(); ++i) {
        const auto& s = stages[i];
        // Stages without a positive pickup (NaN included) are not plotted.
        if (!(s.pickupCurrent > 0)) continue;
        const std::string label = i < labels.size() ? labels[i] : phaseStageLabel(i);
        if (s.curveType == "DT") {
            // For a DT stage the probe sits just above its own pickup. If any other stage is
            // faster than this delay at the probe, the whole line is hidden.
            const double delay = s.tms;
            const double drawn = delay <= 0 ? 0.001 : delay;
            const double probe = 1.001 * s.pickupCurrent;
            bool hidden = false;
            double end = xLimit;
            double drop = INFINITE_TIME;
            for (size_t j = 0; j < stages.size(); ++j) {
                if (j == i) continue;
                const auto& o = stages[j];
                const double t = stageTimeAt(o, probe);
                if (t < delay) hidden = true;
                // A higher-pickup stage that trips within this delay at its own pickup cuts the
                // horizontal segment short at that pickup.
                if (o.pickupCurrent > s.pickupCurrent &&
                    stageTimeAt(o, 1.001 * o.pickupCurrent) <= delay) {
                    end = std::min(end, o.pickupCurrent);
                }
                // drop is the fastest other stage slower than this delay at the probe, excluding a
                // DT stage with the same pickup. When one is found, the line starts with a
                // vertical segment from drop down to the delay.
                const bool sameDt = o.curveType == "DT" && o.pickupCurrent == s.pickupCurrent;
                if (!sameDt && std::isfinite(t) && t > delay) drop = std::min(drop, t);
            }
            if (hidden) continue;
            TccLine line;
            line.stageIndex = i;
            if (std::isfinite(drop)) {
                line.current.push_back(s.pickupCurrent);
                line.timeS.push_back(drop);
            }
            line.current.push_back(s.pickupCurrent);
            line.timeS.push_back(drawn);
            line.current.push_back(end);
            line.timeS.push_back(drawn);
            const std::string delayText = formatNumber(delay);
            // A delay of 0.5 gives "S1 DT (0.5s)" and a zero delay gives "S1 DT (INST)".
            line.name = label + " DT (" + (delay <= 0 ? std::string("INST") : delayText + "s") + ")";
            line.hover = label + " DT: %{x:.0f} A, t = " + delayText;
            lines.push_back(std::move(line));
            continue;
        }
        TccLine line;
        line.stageIndex = i;
        for (const auto& p : tccCurvePoints(s.curveType, s.tms)) {
            const double current = p.multiple * s.pickupCurrent;
            if (current > xLimit) break;
            // The fastest other stage at this current.
            int faster = -1;
            // Only a stage strictly faster than this point counts. Below another stage's pickup
            // stageTimeAt gives INFINITE_TIME, so that stage cannot count there.
            double fasterTime = p.timeS;
            for (size_t j = 0; j < stages.size(); ++j) {
                if (j == i) continue;
                const double t = stageTimeAt(stages[j], current);
                if (t < fasterTime) {
                    fasterTime = t;
                    faster = static_cast<int>(j);
                }
            }
            // The curve ends where another stage takes over. If that stage's pickup is higher, the
            // last point is this curve at that pickup: SI Is 100 A, TMS 0.1 against DT Is 1000 A,
            // 0.05 s ends at (1000 A, ≈0.297 s). Otherwise the curve ends at the current point.
            if (faster >= 0) {
                const auto& o = stages[static_cast<size_t>(faster)];
                if (o.pickupCurrent > s.pickupCurrent) {
                    const double t = stageTimeAt(s, o.pickupCurrent);
                    if (std::isfinite(t)) {
                        line.current.push_back(o.pickupCurrent);
                        line.timeS.push_back(t);
                    }
                } else {
                    line.current.push_back(current);
                    line.timeS.push_back(p.timeS);
                }
                break;
            }
            line.current.push_back(current);
            line.timeS.push_back(p.timeS);
        }
        const OvercurrentCurve* c = findOvercurrentCurve(s.curveType);
        line.name = label + " " + (c ? c->name : s.curveType) + " (Is=" +
                    formatNumber(s.pickupCurrent) + "A)";
        line.hover = label + ": %{x:.0f} A<br>t: %{y:.3f}s";
        lines.push_back(std::move(line));
    }
    return lines;
}

TccAxisRange tccCurrentAxisRange(const std::vector<OvercurrentStage>& stages,
                                 const std::vector<double>& operatingCurrents, bool earthFault) {
    // smallest starts at INFINITE_TIME; largest starts at a floor of 10 (earth) or 100 (phase).
    // Phase pickups 100 and 400 with an operating current of 2500 give [80, 75000]; with no stages
    // the lower end is 8 or 80.
    double smallest = INFINITE_TIME, largest = earthFault ? 10 : 100;
    for (const auto& s : stages) {
        smallest = std::min(smallest, s.pickupCurrent);
        largest = std::max(largest, s.pickupCurrent);
    }
    for (double c : operatingCurrents) {
        if (std::isfinite(c)) largest = std::max(largest, c);
    }
    const double lower = stages.empty() ? (earthFault ? 8 : 80) : 0.8 * smallest;
    return {lower, 30 * largest};
}

std::string formatTccTickLabel(double v) {
    // Suffixes start at 1e4, so 5000 stays "5000" and 20000 becomes "20k"; non-integers get two
    // significant digits, e.g. "0.25".
    if (v >= 1e6) return formatNumber(v / 1e6) + "M";
    if (v >= 1e4) return formatNumber(v / 1e3) + "k";
    if (v == std::floor(v)) return formatNumber(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2g", v);
    return buf;
}

std::vector<TccTick> tccCurrentTicks(double lower, double upper) {
    std::vector<TccTick> ticks;
    // Requiring 0 < lower < upper also keeps the logarithms below defined.
    if (!(lower > 0) || !(upper > lower)) return ticks;
    const double span = std::log10(upper / lower);
    std::vector<int> mantissas;
    // The more decades the range spans, the fewer mantissas are used.
    if (span <= 1) mantissas = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    else if (span <= 2) mantissas = {1, 2, 3, 5};
    else mantissas = {1, 2, 5};
    const int d0 = static_cast<int>(std::floor(std::log10(lower)));
    const int d1 = static_cast<int>(std::ceil(std::log10(upper)));
    // Candidates run over whole decades from floor(log10 lower) to ceil(log10 upper) and are kept
    // within 1 % of the range. For [80, 75000] the span is ≈2.97, which selects {1, 2, 5} and
    // gives 100, 200, 500 … 50000, labelled up to "50k".
    for (int d = d0; d <= d1; ++d) {
        for (int m : mantissas) {
            const double v = m * std::pow(10.0, d);
            if (v >= 0.99 * lower && v <= 1.01 * upper) ticks.push_back({v, formatTccTickLabel(v)});
        }
    }
    return ticks;
}

std::optional<OvercurrentCurrents> computeOvercurrentCurrents(
    const comtrade::Recording& rec, const std::optional<OvercurrentChannelOverride>& ov,
    const comtrade::ScalingConfig* scaling) {
    // A channel is usable only when it has both samples and a description.
    const size_t count = std::min(rec.samples.analog.size(), rec.analogChannels.size());
    auto valid = [&](int p) { return p >= 0 && static_cast<size_t>(p) < count; };
    OvercurrentCurrents out;
    // The override is used only when all three positions are valid. Otherwise automatic detection
    // is used, and its 1-based indices become positions.
    if (ov && valid(ov->iaIndex) && valid(ov->ibIndex) && valid(ov->icIndex)) {
        out.channels = {ov->iaIndex, ov->ibIndex, ov->icIndex};
    } else if (auto d = analysis::autoDetectCurrentChannels(rec.analogChannels)) {
        out.channels = {static_cast<int>(d->ia.index - 1), static_cast<int>(d->ib.index - 1),
                        static_cast<int>(d->ic.index - 1)};
    }
    // Any position outside the usable range yields no result.
    for (int p : out.channels) {
        if (!valid(p)) return std::nullopt;
    }
    const auto& t = rec.samples.timestamps;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    std::vector<double> sum(t.size(), 0.0);
    for (int k = 0; k < 3; ++k) {
        const size_t pos = static_cast<size_t>(out.channels[static_cast<size_t>(k)]);
        // When a scaling is given, each phase is multiplied by its channel factor. The
        // multiplication works on a copy, so the recording's samples stay unchanged.
        const double factor =
            scaling ? comtrade::getChannelScaleFactor(rec.analogChannels[pos], *scaling, static_cast<int>(pos)) : 1.0;
        std::vector<double> x(rec.samples.analog[pos]);
        for (auto& v : x) v *= factor;
        // The scaled instantaneous samples are summed over the common length; the RMS of this sum
        // is reported as the residual "3I0".
        for (size_t s = 0; s < std::min(x.size(), sum.size()); ++s) sum[s] += x[s];
        auto rms = analysis::calculateRMS(x, t, f);
        // All four series share the time axis of the first phase's RMS.
        if (k == 0) out.timestamps = rms.timestamps;
        out.phaseRms[static_cast<size_t>(k)] = std::move(rms.values);
    }
    out.residualRms = analysis::calculateRMS(sum, t, f).values;
    return out;
}

std::vector<PhaseCurrent> currentsAt(const OvercurrentCurrents& c, double timeMs) {
    // Uses the nearest sample; a series shorter than that index reads 0.
    const size_t k = nearestIndexForward(c.timestamps, timeMs);
    const char* names[3] = {"A", "B", "C"};
    std::vector<PhaseCurrent> out;
    for (size_t p = 0; p < 3; ++p) {
        out.push_back({names[p], k < c.phaseRms[p].size() ? c.phaseRms[p][k] : 0.0});
    }
    return out;
}

double residualCurrentAt(const OvercurrentCurrents& c, double timeMs) {
    const size_t k = nearestIndexForward(c.timestamps, timeMs);
    return k < c.residualRms.size() ? c.residualRms[k] : 0.0;
}

std::optional<double> overcurrentEvaluationTime(std::span<const double> timestamps,
                                                std::optional<double> tabTimeMs,
                                                std::optional<double> inceptionMs,
                                                double frequency) {
    // Priority: the explicit tab time, then two cycles after inception (40 ms at 50 Hz), then the
    // middle sample; an empty axis gives none.
    if (tabTimeMs) return tabTimeMs;
    if (inceptionMs) return *inceptionMs + 2 * 1000.0 / frequency;
    if (timestamps.empty()) return std::nullopt;
    return timestamps[timestamps.size() / 2];
}

// Assumes ascending timestamps: the scan stops at the first later sample that is not closer. Ties
// keep the earlier index, and an empty span gives 0. With {0, 1, 2, 3} and target 1.4, index 1
// (0.4 away) beats index 2 (0.6), and the scan stops.
size_t nearestIndexForward(std::span<const double> t, double timeMs) {
    size_t best = 0;
    double bestDiff = INFINITE_TIME;
    for (size_t i = 0; i < t.size(); ++i) {
        const double d = std::abs(t[i] - timeMs);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        } else if (t[i] > timeMs) {
            break;
        }
    }
    return best;
}

std::optional<double> digitalTripTimeMs(std::span<const unsigned char> states,
                                        std::span<const double> timestamps, int normalState) {
    const size_t n = std::min(states.size(), timestamps.size());
    // Any nonzero value counts as 1, both for the normal state and for the samples.
    const int normal = normalState ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        if ((states[i] ? 1 : 0) != normal) {
            // A change needs a preceding sample in the normal state.
            if (i > 0) return timestamps[i];
            // Starting in the abnormal state: wait for the return and the next change.
            size_t j = 1;
            while (j < n && (states[j] ? 1 : 0) != normal) ++j;
            // With normal 0 and states 1, 1, 0, 0, 1, the opening abnormal run is skipped and the
            // trip is the fifth sample's time.
            for (; j < n; ++j) {
                if ((states[j] ? 1 : 0) != normal) return timestamps[j];
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> overcurrentTripTimeMs(const TripSource& source, const comtrade::Recording& rec,
                                            std::optional<double> inceptionMs,
                                            std::optional<double> clearanceMs) {
    if (source.mode == "current") {
        // Current mode returns the clearance only when inception is known and the clearance is not
        // negative, since −1 marks not found.
        if (inceptionMs && clearanceMs && *clearanceMs >= 0) return clearanceMs;
        return std::nullopt;
    }
    if (source.mode == "digital") {
        // The index must fit both the sample arrays and the channel descriptions.
        const int i = source.channelIndex;
        if (i < 0 || static_cast<size_t>(i) >= rec.samples.digital.size() ||
            static_cast<size_t>(i) >= rec.digitalChannels.size()) {
            return std::nullopt;
        }
        return digitalTripTimeMs(rec.samples.digital[static_cast<size_t>(i)], rec.samples.timestamps,
                                 rec.digitalChannels[static_cast<size_t>(i)].normalState);
    }
    return std::nullopt;
}

std::string overcurrentTripText(const TripSource& source, const comtrade::Recording& rec,
                                std::optional<double> tripMs) {
    // Modes other than current and digital read as not configured. An unnamed digital channel at
    // index 3 tripping at 512.34 ms gives "Trip: 'D4' at 512.3 ms".
    if (source.mode != "current" && source.mode != "digital") return "Trip: Not configured";
    if (!tripMs) return "Trip: No event detected";
    char t[48];
    std::snprintf(t, sizeof t, "%.1f", *tripMs);
    if (source.mode == "current") return std::string("Trip: Current clearance at ") + t + " ms";
    const int i = source.channelIndex;
    std::string name = "D" + std::to_string(i + 1);
    if (i >= 0 && static_cast<size_t>(i) < rec.digitalChannels.size() &&
        !rec.digitalChannels[static_cast<size_t>(i)].name.empty()) {
        name = rec.digitalChannels[static_cast<size_t>(i)].name;
    }
    return "Trip: '" + name + "' at " + t + " ms";
}

std::optional<TripValidation> validateTripTime(double inceptionMs, double tripMs,
                                               const std::vector<OvercurrentStage>& phaseStages,
                                               const std::vector<PhaseCurrent>& currentsAtCheck) {
    // Seconds from inception to trip; a negative or NaN value gives no result.
    const double actual = (tripMs - inceptionMs) / 1000.0;
    if (!(actual >= 0)) return std::nullopt;
    const auto results = evaluateStages(phaseStages, currentsAtCheck);
    int bestPhase = -1, bestStage = -1;
    double bestTime = INFINITE_TIME;
    for (size_t p = 0; p < results.size(); ++p) {
        // Per phase, the expected stage is the picked-up stage with the highest pickup, the
        // earlier one on equal pickups; it need not be the fastest.
        int expected = -1;
        for (size_t s = 0; s < phaseStages.size(); ++s) {
            if (!results[p].perStage[s].pickedUp) continue;
            if (expected < 0 ||
                phaseStages[s].pickupCurrent > phaseStages[static_cast<size_t>(expected)].pickupCurrent) {
                expected = static_cast<int>(s);
            }
        }
        if (expected < 0) continue;
        const double t = results[p].perStage[static_cast<size_t>(expected)].tripTimeS;
        // Across phases, the shortest expected time wins; ties keep the earlier phase.
        if (bestPhase < 0 || t < bestTime) {
            bestPhase = static_cast<int>(p);
            bestStage = expected;
            bestTime = t;
        }
    }
    if (bestPhase < 0) return std::nullopt;
    const auto& stage = phaseStages[static_cast<size_t>(bestStage)];
    TripValidation v;
    v.actualS = actual;
    v.expectedS = bestTime;
    v.phase = results[static_cast<size_t>(bestPhase)].phase;
    v.stageIdx = bestStage;
    v.currentRMS = results[static_cast<size_t>(bestPhase)].faultCurrentRMS;
    v.instantaneous = stage.curveType == "DT" && stage.tms == 0;
    // A zero expected time reports 0 % error.
    v.errorPercent = bestTime == 0 ? 0 : (actual - bestTime) / bestTime * 100;
    // Instantaneous stages pass within 80 ms. Other stages pass within max(10 %, 30 ms): expected
    // 0.297 s and actual 0.34 s give a tolerance of 0.03 s against a 0.043 s excess, so the
    // verdict is SLOW with an error of ≈ +14.5 %.
    if (v.instantaneous) {
        v.verdict = actual <= 0.08 ? "PASS" : "SLOW";
    } else {
        const double tolerance = std::max(0.1 * bestTime, 0.03);
        if (std::abs(actual - bestTime) <= tolerance) v.verdict = "PASS";
        else v.verdict = actual > bestTime ? "SLOW" : "FAST";
    }
    return v;
}

OvercurrentEvaluation evaluateOvercurrentAt(const OvercurrentCurrents& currents,
                                            const OvercurrentSettings& settings, double timeMs) {
    OvercurrentEvaluation e;
    e.timeMs = timeMs;
    e.phases = evaluateStages(settings.phaseStages, currentsAt(currents, timeMs));
    e.earthFault =
        evaluateStages(settings.efStages, {{"3I0", residualCurrentAt(currents, timeMs)}}).front();
    return e;
}

OvercurrentTrip overcurrentTrip(const comtrade::Recording& recording,
                                const OvercurrentCurrents& currents,
                                const OvercurrentSettings& settings,
                                std::optional<double> inceptionMs, std::optional<double> clearanceMs,
                                double frequency) {
    OvercurrentTrip out;
    out.tripMs = overcurrentTripTimeMs(settings.tripSource, recording, inceptionMs, clearanceMs);
    out.text = overcurrentTripText(settings.tripSource, recording, out.tripMs);
    if (inceptionMs && out.tripMs) {
        // Validation reads currents two cycles after inception and runs only when there are both
        // an inception and a trip time.
        const double check = *inceptionMs + 2 * 1000.0 / frequency;
        out.validation = validateTripTime(*inceptionMs, *out.tripMs, settings.phaseStages,
                                          currentsAt(currents, check));
    }
    return out;
}

OvercurrentAnalysis analyzeOvercurrent(const comtrade::Recording& recording,
                                       const OvercurrentSettings& settings,
                                       const OvercurrentInputs& inputs,
                                       const comtrade::ScalingConfig* activeScaling) {
    OvercurrentAnalysis a;
    a.currents = computeOvercurrentCurrents(recording, settings.channelOverride, activeScaling);
    // Missing channels or an empty time axis leave no currents, no evaluation and no trip.
    if (!a.currents || a.currents->timestamps.empty()) {
        a.currents.reset();
        return a;
    }
    const double f = analysis::nominalFrequencyOrDefault(recording.metadata.nominalFrequency);
    // Evaluation is skipped only when no time can be chosen; the trip is computed either way.
    if (const auto at = overcurrentEvaluationTime(a.currents->timestamps, inputs.atMs,
                                                  inputs.inceptionMs, f))
        a.evaluation = evaluateOvercurrentAt(*a.currents, settings, *at);
    a.trip = overcurrentTrip(recording, *a.currents, settings, inputs.inceptionMs,
                             inputs.clearanceMs, f);
    return a;
}

}  // namespace velmor::protection
