/*
 * Turns a recorded fault into cause features and then into a cause label. extractCauseFeatures
 * reduces the phase-comparison rows, the faulted phase's voltage and current samples, and the
 * recording start time to optional per-unit, angle and calendar values. classifyFaultCause tests
 * those values against two ordered rule tables, with V_0 thresholds scaled for grounding, and
 * takes the first rule whose conditions all hold. If no rule matches, it tries three fixed cable
 * checks and then reports unknown. The feature names used in the tables, in causeFeature and in
 * FEATURES must agree, because a condition on a name causeFeature does not know always fails.
 */
#include "core/protection/fault_cause.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/analysis/phasor.h"
#include "core/common/number_format.h"
#include "core/comtrade/text.h"
#include "core/protection/fault_classification.h"

namespace velmor::protection {

namespace {

// Display text and unit for one feature, used only when building the reasoning text.
struct FeatureInfo {
    const char* name;
    const char* display;
    const char* unit;
};

// Looked up linearly by name, so each name must match the spelling causeFeature accepts for the
// unit to appear in the reasoning.
const FeatureInfo FEATURES[] = {
    {"fipa", "FIPA", "deg"},     {"deltaV", "Delta-V", "pu"}, {"deltaVn", "Delta-Vn", "pu"},
    {"deltaI", "Delta-I", "pu"}, {"deltaIn", "Delta-In", "pu"}, {"v0", "V_0", "pu"},
    {"i0", "I_0", "pu"},         {"vArc", "V_arc", "pu"},       {"date", "Day of year", ""},
    {"time", "Hour", "h"},
};

// Returns a pointer into the static table, or null for an unlisted name; callers then show the raw
// name and no unit.
const FeatureInfo* featureInfo(std::string_view name) {
    for (const auto& f : FEATURES) {
        if (name == f.name) return &f;
    }
    return nullptr;
}

struct CauseName {
    const char* label;
    const char* display;
};
// Maps each rule label to its display text.
const CauseName CAUSES[] = {
    {"lightning", "Lightning"},
    {"animal-contact", "Animal Contact"},
    {"tree-contact", "Tree / Vegetation Contact"},
    {"cable-failure", "Cable Failure"},
    {"equipment-failure", "Equipment Failure"},
    {"unknown", "Unknown"},
};

// An unlisted label gets the same text as the "unknown" entry.
std::string displayNameOf(std::string_view label) {
    for (const auto& c : CAUSES) {
        if (label == c.label) return c.display;
    }
    return "Unknown";
}

// A condition is false when its feature is absent or when its op is not one of the four
// comparisons, so it can never hold by default.
bool holds(const CauseCondition& c, const CauseFeatures& f) {
    const auto v = causeFeature(f, c.feature);
    if (!v) return false;
    if (c.op == ">") return *v > c.threshold;
    if (c.op == ">=") return *v >= c.threshold;
    if (c.op == "<") return *v < c.threshold;
    if (c.op == "<=") return *v <= c.threshold;
    return false;
}

// Shows the measured feature values, not the rule thresholds, as "Display = value unit" joined by
// commas. For example, a rule on deltaV and fipa with deltaV 0.31 and fipa 40 gives "Delta-V =
// 0.310 pu, FIPA = 40.000 deg".
std::string conditionsText(const CauseRule& rule, const CauseFeatures& f) {
    std::string out;
    for (size_t k = 0; k < rule.conditions.size(); ++k) {
        const auto& c = rule.conditions[k];
        const FeatureInfo* info = featureInfo(c.feature);
        if (k) out += ", ";
        out += info ? info->display : c.feature;
        out += " = ";
        const auto v = causeFeature(f, c.feature);
        const std::string unit = info ? info->unit : "";
        if (!v) {
            out += "N/A";
        } else if (c.feature == "date" || c.feature == "time") {
            out += common::formatDouble("%.0f", *v);
            if (!unit.empty()) out += " " + unit;
        } else {
            out += common::formatDouble("%.3f", *v) + " " + unit;
        }
    }
    return out;
}

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // For negative day counts the subtraction makes the division round down rather than toward
    // zero, so days before the epoch land in the earlier era.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March here, so mp 10 and 11 become January and February. Those
    // months belong to the next calendar year, which the increment below corrects.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

bool isLeap(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as civilFromDays gives, and the leap day counts only after February. For
// example, 1 March 2024 gives 59 + 1 + 1 = 61.
int dayOfYear(long long y, unsigned m, unsigned d) {
    static const int CUMULATIVE[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int doy = CUMULATIVE[m - 1] + static_cast<int>(d);
    if (m > 2 && isLeap(y)) ++doy;
    return doy;
}

}  // namespace

// Conditions in a rule are ANDed, and the same feature may appear twice to form a range, as fipa
// does in the animal rule. The order matters because firstMatch takes the first rule that holds:
// cable, then animal, then lightning, then tree.
const std::vector<CauseRule> BARRERA_WAVEFORM_RULES = {
    {"barrera-waveform-cable", "cable-failure",
     {{"deltaV", ">", 0.278}, {"v0", ">", 0.242}, {"fipa", "<=", 112.5}}},
    {"barrera-waveform-animal", "animal-contact",
     {{"vArc", ">", 0.022},
      {"fipa", ">", 50.626},
      {"fipa", "<=", 137.813},
      {"v0", ">", 0.04},
      {"v0", "<=", 0.147}}},
    {"barrera-waveform-lightning", "lightning", {{"fipa", "<=", 56.25}, {"deltaV", ">", 0.139}}},
    {"barrera-waveform-tree", "tree-contact",
     {{"vArc", ">", 0.035}, {"v0", "<=", 0.24}, {"deltaIn", "<=", 0.382}}},
};

// Used only when vArc, date and time are all present, although its conditions test waveform
// features alone. The same first-match order applies.
const std::vector<CauseRule> BARRERA_TIMESTAMP_RULES = {
    {"barrera-timestamp-cable", "cable-failure",
     {{"deltaV", ">", 0.278}, {"v0", ">", 0.242}, {"fipa", "<=", 112.5}}},
    {"barrera-timestamp-animal", "animal-contact",
     {{"vArc", ">", 0.319}, {"fipa", ">=", 56.25}, {"fipa", "<=", 137.813}}},
    {"barrera-timestamp-lightning", "lightning", {{"vArc", "<=", 0.319}, {"i0", "<=", 1.057}}},
    {"barrera-timestamp-tree", "tree-contact", {{"v0", "<=", 0.249}, {"vArc", "<=", 0.664}}},
};

// Returns a copy of the named optional, so an unmeasured feature and an unknown name both come
// back absent.
std::optional<double> causeFeature(const CauseFeatures& f, std::string_view name) {
    if (name == "fipa") return f.fipa;
    if (name == "deltaV") return f.deltaV;
    if (name == "deltaVn") return f.deltaVn;
    if (name == "deltaI") return f.deltaI;
    if (name == "deltaIn") return f.deltaIn;
    if (name == "v0") return f.v0;
    if (name == "i0") return f.i0;
    if (name == "vArc") return f.vArc;
    if (name == "date") return f.date;
    if (name == "time") return f.time;
    return std::nullopt;
}

// Lowercases the input so ids and evidence labels match in any letter case; returns empty for
// anything else.
std::string groundingIdOf(std::string_view grounding) {
    const std::string g = comtrade::toLowerAscii(grounding);
    if (g == "solidly" || g == "solidly grounded") return "solidly";
    if (g == "low-z" || g == "low-impedance grounded") return "low-z";
    if (g == "high-z" || g == "high-impedance grounded") return "high-z";
    if (g == "compensated" || g == "compensated (petersen coil)") return "compensated";
    if (g == "ungrounded" || g == "ungrounded (isolated neutral)") return "ungrounded";
    return "";
}

CauseFeatures extractCauseFeatures(const FaultEvidence& evidence,
                                   const std::vector<std::vector<double>>& analog,
                                   std::span<const double> timestamps, double frequency,
                                   const FaultTiming& timing,
                                   const std::array<int, 3>& voltageChannels,
                                   const std::array<int, 3>& currentChannels,
                                   const std::vector<std::string>& faultedPhases,
                                   std::optional<double> startTimeMs) {
    // The spans view the caller's vectors without copying and are valid only for this call.
    std::vector<std::span<const double>> spans(analog.begin(), analog.end());
    return extractCauseFeatures(evidence, spans, timestamps, frequency, timing, voltageChannels,
                                currentChannels, faultedPhases, startTimeMs);
}

CauseFeatures extractCauseFeatures(const FaultEvidence& evidence,
                                   const std::vector<std::span<const double>>& analog,
                                   std::span<const double> timestamps, double frequency,
                                   const FaultTiming& timing,
                                   const std::array<int, 3>& voltageChannels,
                                   const std::array<int, 3>& currentChannels,
                                   const std::vector<std::string>& faultedPhases,
                                   std::optional<double> startTimeMs) {
    // Each feature stays absent unless all the inputs it needs are present.
    CauseFeatures f;
    if (evidence.phaseComparison) {
        const auto& pc = *evidence.phaseComparison;
        const PhaseComparisonRow* zeroV = nullptr;
        // vBase is the largest pre-fault magnitude among the phase rows; the row labelled "0" is
        // kept apart for the zero-sequence features.
        double vBase = 0;
        for (const auto& r : pc.voltages) {
            if (r.phase == "0") zeroV = &r;
            else vBase = std::max(vBase, r.preFault);
        }
        // With no pre-fault voltage of at least 1, every voltage feature stays absent. For
        // example, pre 100/98/99, during 60/97/99 and zero row 1 to 15 give deltaV 40/100 = 0.4,
        // deltaVn 0.14 and v0 0.15.
        if (vBase >= 1) {
            std::optional<double> bestDrop;
            for (const auto& r : pc.voltages) {
                if (r.phase == "0") continue;
                const double dropV = r.preFault - r.duringFault;
                if (!bestDrop || dropV > *bestDrop) bestDrop = dropV;
            }
            // A largest "drop" below zero, meaning every phase voltage rose, is clamped to 0.
            if (bestDrop) f.deltaV = std::max(0.0, *bestDrop) / vBase;
            if (zeroV) {
                f.deltaVn = (zeroV->duringFault - zeroV->preFault) / vBase;
                f.v0 = zeroV->duringFault / vBase;
            }
        }
        if (!pc.currents.empty()) {
            const PhaseComparisonRow* zeroI = nullptr;
            double iPre = 0;
            for (const auto& r : pc.currents) {
                if (r.phase == "0") zeroI = &r;
                else iPre = std::max(iPre, r.preFault);
            }
            // The 0.001 floor keeps the division finite when there was no pre-fault load, so
            // current ratios can become very large then.
            const double iBase = std::max(iPre, 0.001);
            std::optional<double> bestRise;
            for (const auto& r : pc.currents) {
                if (r.phase == "0") continue;
                const double rise = r.duringFault - r.preFault;
                if (!bestRise || rise > *bestRise) bestRise = rise;
            }
            // deltaI is not clamped, so it can be negative when every phase current fell.
            if (bestRise) f.deltaI = *bestRise / iBase;
            if (zeroI) {
                f.deltaIn = (zeroI->duringFault - zeroI->preFault) / iBase;
                f.i0 = zeroI->duringFault / iBase;
            }
        }
    }

    const double freq = analysis::nominalFrequencyOrDefault(frequency);
    // One nominal cycle in ms, for example 20 ms at 50 Hz.
    const double T = 1000.0 / freq;
    if (!faultedPhases.empty() && !faultedPhases[0].empty() && timing.inceptionMs >= 0 &&
        !timestamps.empty()) {
        // Only the first letter of the first faulted phase is used; a letter outside A to C leaves
        // fipa and vArc absent.
        const int k = faultedPhases[0][0] - 'A';
        if (k >= 0 && k < 3) {
            const int vp = voltageChannels[static_cast<size_t>(k)];
            const int ip = currentChannels[static_cast<size_t>(k)];
            const auto valid = [&](int p) { return p >= 0 && static_cast<size_t>(p) < analog.size(); };
            if (valid(vp)) {
                const auto& v = analog[static_cast<size_t>(vp)];
                const auto atInception = analysis::calculatePhasor(v, timestamps, timing.inceptionMs, freq);
                // The absolute voltage angle at inception, in degrees, is recorded only when the
                // phasor is larger than 0.01.
                if (atInception.magnitude > 0.01) f.fipa = std::abs(atInception.angle);
                if (valid(ip)) {
                    const auto& i = analog[static_cast<size_t>(ip)];
                    // s is the voltage magnitude two cycles before inception and serves as the
                    // per-unit base for vArc; it must be at least 1.
                    const double s =
                        analysis::calculatePhasor(v, timestamps, timing.inceptionMs - 2 * T, freq).magnitude;
                    if (s >= 1) {
                        // Without a clearance the fault window runs to the last sample.
                        const double end = timing.clearanceMs >= 0 ? timing.clearanceMs : timestamps.back();
                        // The phasors are taken at the middle of the fault window.
                        const double mid = (timing.inceptionMs + end) / 2;
                        const auto V = analysis::calculatePhasor(v, timestamps, mid, freq);
                        const auto I = analysis::calculatePhasor(i, timestamps, mid, freq);
                        if (I.magnitude > 0) {
                            // V times the cosine of the voltage-current angle difference is the
                            // part of the voltage in phase with the current. For example, V 30 at
                            // a 60 degree difference gives 15, and with s = 100 vArc = 0.15,
                            // clamped to 0 to 2.
                            const double inPhase =
                                V.magnitude * std::cos((V.angle - I.angle) * 3.14159265358979323846 / 180);
                            f.vArc = std::clamp(inPhase / s, 0.0, 2.0);
                        }
                    }
                }
            }
        }
    }

    // Flooring keeps times before 1970 on the earlier day, so the hour always falls in 0 to 23.
    if (startTimeMs && std::isfinite(*startTimeMs)) {
        const double ms = *startTimeMs;
        const auto days = static_cast<long long>(std::floor(ms / 86400000.0));
        long long y;
        unsigned m, d;
        civilFromDays(days, y, m, d);
        // Outside 2000 to 2050 both date and time stay absent, which also stops the timestamp rule
        // table from being tried.
        if (y >= 2000 && y <= 2050) {
            f.date = dayOfYear(y, m, d);
            f.time = std::floor((ms - static_cast<double>(days) * 86400000.0) / 3600000.0);
        }
    }
    return f;
}

FaultCauseResult classifyFaultCause(const CauseFeatures& features, std::optional<double> durationMs,
                                    std::optional<double> frequency, std::string_view grounding,
                                    std::optional<double> sampleRateHz) {
    FaultCauseResult out;
    out.features = features;

    // Lightning rules need at least 64 samples per cycle: at 50 Hz, 3200 Hz gives 64 and is
    // allowed, while at 60 Hz it gives 53.3 and is not. With no frequency, the rate must be
    // unknown or at least 3200 Hz. With a frequency of zero or less, lightning stays allowed.
    bool lightningAllowed = true;
    if (sampleRateHz && frequency && *frequency > 0) {
        lightningAllowed = *sampleRateHz / *frequency >= 64;
    } else if (!frequency) {
        lightningAllowed = !sampleRateHz || *sampleRateHz >= 3200;
    }

    const std::string id = groundingIdOf(grounding);
    // Only low-z (0.75) and high-z (0.5) change thresholds, and only those on v0. Lower bounds are
    // multiplied and upper bounds divided, so both widen. At high-z the cable rule's v0 > 0.242
    // becomes > 0.121 and the tree rule's v0 <= 0.24 becomes <= 0.48. The shared tables are
    // copied, never edited.
    double factor = 1;
    if (id == "low-z") factor = 0.75;
    if (id == "high-z") factor = 0.5;
    auto adjusted = [&](const std::vector<CauseRule>& rules) {
        std::vector<CauseRule> out = rules;
        if (factor == 1) return out;
        for (auto& r : out) {
            for (auto& c : r.conditions) {
                if (c.feature != "v0") continue;
                if (c.op == ">" || c.op == ">=") c.threshold *= factor;
                else c.threshold /= factor;
            }
        }
        return out;
    };
    // The returned pointer points into the adjusted copy passed in, so it is used inside the same
    // block that holds that copy.
    auto firstMatch = [&](const std::vector<CauseRule>& rules) -> const CauseRule* {
        for (const auto& r : rules) {
            // A disallowed lightning rule is skipped rather than ending the search, so later rules
            // in the table can still match.
            if (r.cause == "lightning" && !lightningAllowed) continue;
            if (std::all_of(r.conditions.begin(), r.conditions.end(),
                            [&](const CauseCondition& c) { return holds(c, features); })) {
                return &r;
            }
        }
        return nullptr;
    };

    // Every table match is reported with "high" confidence and exactly one fired rule id.
    auto fill = [&](const CauseRule& r, const char* method, const char* prefix) {
        out.label = r.cause;
        out.displayName = displayNameOf(r.cause);
        out.confidence = "high";
        out.method = method;
        out.rulesFired = {r.id};
        out.reasoning = std::string(prefix) + out.displayName + ": " + conditionsText(r, features) + ".";
    };

    if (features.vArc && features.date && features.time) {
        const auto rules = adjusted(BARRERA_TIMESTAMP_RULES);
        if (const CauseRule* r = firstMatch(rules)) {
            fill(*r, "barrera-timestamp", "Barrera timestamp-enhanced rule matched ");
            return out;
        }
    }
    {
        const auto rules = adjusted(BARRERA_WAVEFORM_RULES);
        if (const CauseRule* r = firstMatch(rules)) {
            fill(*r, "barrera-waveform", "Barrera waveform rule matched ");
            return out;
        }
    }

    // Absent frequency is passed on as 0 and resolved by nominalFrequencyOrDefault like any other
    // value.
    const double cycle = 1000.0 / analysis::nominalFrequencyOrDefault(frequency.value_or(0));
    // Each extended check labels cable failure and returns at once, so the first one that holds
    // wins.
    auto extended = [&](const char* rule, const char* confidence, std::string reasoning) {
        out.label = "cable-failure";
        out.displayName = "Cable Failure";
        out.confidence = confidence;
        out.method = "extended";
        out.rulesFired = {rule};
        out.reasoning = std::move(reasoning);
        return out;
    };
    // A duration of zero or absent skips this check. At 50 Hz the cycle is 20 ms, so a 12 ms fault
    // fires it.
    if (durationMs && *durationMs > 0 && *durationMs < cycle) {
        return extended("extended-subcycle-cable", "moderate",
                        "Sub-cycle fault duration (" + common::formatDouble("%.1f", *durationMs) +
                            " ms < " + common::formatDouble("%.1f", cycle) +
                            " ms/cycle) is characteristic of incipient cable failure.");
    }
    if (features.deltaV && features.v0 && *features.deltaV > 0.5 && *features.v0 > 0.15) {
        return extended(
            "extended-cable-high-deltav", "moderate",
            "Severe voltage collapse (Delta-V = " + common::formatDouble("%.3f", *features.deltaV) +
                " pu) with elevated zero-sequence voltage (V_0 = " +
                common::formatDouble("%.3f", *features.v0) +
                " pu) is characteristic of cable failure.");
    }
    // Its v0 range cannot overlap the previous check's v0 > 0.15, so at most one of these two ever
    // holds.
    if (features.deltaV && features.v0 && *features.deltaV > 0.7 && *features.v0 < 0.01) {
        return extended(
            "extended-cable-no-v0", "low",
            "Severe voltage collapse (Delta-V = " + common::formatDouble("%.3f", *features.deltaV) +
                " pu) with V_0 near zero (possibly LL-reconstructed or ungrounded "
                "system) suggests cable failure.");
    }
    // The measured features stay in the result even when nothing matched.
    out.label = "unknown";
    out.displayName = "Unknown";
    out.confidence = "none";
    out.method = "none";
    out.rulesFired.clear();
    out.reasoning =
        "No classification rules matched the observed fault signature. This is expected for "
        "approximately 25% of faults.";
    return out;
}

}  // namespace velmor::protection
