/*
 * Turns the protection library's overcurrent evaluation and settings into what the tab shows:
 * footer rows, operating points, the validation row, trend line heights and names, channel
 * choices, typed-value checks and a CSV. Stage labels come from overcurrentStageLabels, so the
 * footer, the TCC lines and the CSV name each stage the same way. Trip times pass through
 * overcurrentTimeText and currents through overcurrentCurrentText wherever they are shown. The
 * only function that changes state is setOvercurrentSettings, which writes ViewState and reports
 * whether the protection view changed.
 */
#include "core/viewer/overcurrent_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/analysis/channel_detection.h"
#include "core/viewer/chart_rows.h"
#include "core/viewer/export_text.h"
#include "core/viewer/plot_math.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace pr = velmor::protection;

namespace {

// Label of the earth-fault element, used in footer rows, operating points and CSV rows in place of
// a phase letter.
constexpr const char* EARTH_NAME = "3I₀";

// %.6g keeps at most six significant digits and drops trailing zeros: 100 gives "100", 0.125 gives
// "0.125", 1234567 gives "1.23457e+06".
std::string shortNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

// NaN and both infinities give "—". Exactly 0 is treated as an instantaneous trip. Any other time
// gets two decimals and an "s".
std::string overcurrentTimeText(double timeS) {
    if (!std::isfinite(timeS))
        return "—";
    if (timeS == 0)
        return "INST";
    return fixedText(timeS, 2) + "s";
}

// The decimals follow the magnitude, so negative currents are formatted like positive ones: −150
// gets 0 decimals, 12.34 gets 1, and 5 gets 2.
std::string overcurrentCurrentText(double amperes) {
    const double a = std::fabs(amperes);
    return fixedText(amperes, a >= 100 ? 0 : a >= 10 ? 1 : 2);
}

// A throwaway channel carrying only the phase lets the shared channel-colour rule pick the colour,
// with index 0.
std::string overcurrentPhaseColor(std::string_view phase, std::string_view colorScheme) {
    comtrade::AnalogChannel probe;
    probe.phase = std::string(phase);
    return getChannelColor(probe, 0, std::string(colorScheme));
}

std::vector<std::string> overcurrentStageLabels(size_t count, bool earthFault) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < count; ++i)
        labels.push_back(earthFault ? pr::earthStageLabel(i) : pr::phaseStageLabel(i));
    return labels;
}

std::string overcurrentStageColor(size_t index, bool earthFault) {
    return earthFault ? pr::earthStageColor(index) : pr::phaseStageColor(index);
}

OvercurrentFooterRow overcurrentFooterRow(const pr::PhaseStageResult& r,
                                          const std::vector<pr::OvercurrentStage>& stages,
                                          bool earthFault) {
    OvercurrentFooterRow row;
    row.label = (earthFault ? std::string(EARTH_NAME) : r.phase) + ":";
    row.current = overcurrentCurrentText(r.faultCurrentRMS) + " A";
    row.time = "—";
    // The fastest stage index must be valid in both the settings and perStage. Otherwise the row
    // keeps only its label, its current and the time "—", with pickedUp false.
    const int k = r.fastestStageIdx;
    if (k < 0 || static_cast<size_t>(k) >= stages.size() ||
        static_cast<size_t>(k) >= r.perStage.size())
        return row;
    const auto i = static_cast<size_t>(k);
    row.pickedUp = true;
    row.stage = "→ " + overcurrentStageLabels(stages.size(), earthFault)[i];
    row.multiple = "(" + fixedText(r.perStage[i].ir, 2) + "×Is)";
    row.time = overcurrentTimeText(r.fastestTimeS);
    row.color = overcurrentStageColor(i, earthFault);
    return row;
}

std::vector<OvercurrentOperatingPoint> overcurrentOperatingPoints(
    const pr::OvercurrentEvaluation& evaluation, const pr::OvercurrentSettings& settings,
    bool earthFault, std::string_view colorScheme) {
    std::vector<OvercurrentOperatingPoint> points;
    // Elements with no picked-up stage or a non-finite fastest time get no point.
    auto add = [&](const pr::PhaseStageResult& r, bool earth) {
        if (r.fastestStageIdx < 0 || !std::isfinite(r.fastestTimeS))
            return;
        OvercurrentOperatingPoint p;
        p.phase = earth ? EARTH_NAME : r.phase;
        p.currentA = r.faultCurrentRMS;
        // Clamped to 1 ms so that a 0 s instantaneous trip still has a positive plot time, while
        // its label still reads "INST".
        p.plotTimeS = std::max(r.fastestTimeS, 0.001);
        p.label = overcurrentTimeText(r.fastestTimeS);
        const std::string current = overcurrentCurrentText(r.faultCurrentRMS);
        p.name = p.phase + ": " + current + " A → " + p.label;
        p.hover = (earth ? std::string("<b>3I₀ Earth Fault</b>") : "<b>Phase " + r.phase + "</b>") +
                  "<br>I = " + current + " A<br>t = " + p.label;
        p.diamond = earth;
        // The earth point takes its fastest stage's colour; phase points take the phase colour of
        // the chosen convention.
        p.color = earth ? pr::earthStageColor(static_cast<size_t>(r.fastestStageIdx))
                        : overcurrentPhaseColor(r.phase, colorScheme);
        points.push_back(std::move(p));
    };
    if (earthFault) {
        add(evaluation.earthFault, true);
    } else {
        for (const auto& r : evaluation.phases)
            add(r, false);
    }
    (void)settings;
    return points;
}

OvercurrentValidationRow overcurrentValidationRow(const pr::TripValidation& v) {
    OvercurrentValidationRow row;
    row.verdict = v.verdict;
    // Every verdict other than "PASS" or "SLOW" is tinted red.
    row.tint = v.verdict == "PASS" ? "#22c55e" : v.verdict == "SLOW" ? "#f59e0b" : "#ef4444";
    row.times = "Actual " + fixedText(v.actualS * 1000, 0) + " ms · Expected " +
                (v.instantaneous ? std::string("INST") : fixedText(v.expectedS * 1000, 0) + " ms");
    // A negative stage index is clamped to 0, so the label falls back to the first stage's label.
    row.operatorText = pr::phaseStageLabel(static_cast<size_t>(std::max(v.stageIdx, 0))) + " on " +
                       v.phase + " at " + overcurrentCurrentText(v.currentRMS) + " A";
    if (!v.instantaneous) {
        char buf[32];
        // %+ always prints a sign and .0f rounds: 12.4 gives "+12%" and −5.6 gives "-6%".
        std::snprintf(buf, sizeof buf, "%+.0f%%", v.errorPercent);
        row.error = buf;
    }
    return row;
}

std::vector<pr::TccLine> overcurrentTccLines(const pr::OvercurrentSettings& settings,
                                             bool earthFault, double xLimit) {
    const auto& stages = earthFault ? settings.efStages : settings.phaseStages;
    return pr::compositeTccLines(stages, overcurrentStageLabels(stages.size(), earthFault), xLimit);
}

std::pair<double, double> overcurrentTccRange(const pr::OvercurrentSettings& settings,
                                              const pr::OvercurrentEvaluation* evaluation,
                                              bool earthFault) {
    // The range covers the chosen group's pickups and, when an evaluation is given, that view's
    // fault currents. A null evaluation gives a range from the pickups alone.
    std::vector<double> pickups, currents;
    for (const auto& s : earthFault ? settings.efStages : settings.phaseStages)
        pickups.push_back(s.pickupCurrent);
    if (evaluation) {
        if (earthFault) {
            currents.push_back(evaluation->earthFault.faultCurrentRMS);
        } else {
            for (const auto& r : evaluation->phases)
                currents.push_back(r.faultCurrentRMS);
        }
    }
    return overcurrentCurrentRange(pickups, currents, earthFault);
}

// Checks run in a fixed order: unknown curve, then pickup, then delay or TMS. The negated
// comparisons also catch NaN, because NaN > 0 is false.
std::string overcurrentStageProblem(const pr::OvercurrentStage& s) {
    if (!pr::findOvercurrentCurve(s.curveType))
        return "Unknown curve \"" + s.curveType + "\": the stage is not evaluated.";
    if (!(s.pickupCurrent > 0) || !std::isfinite(s.pickupCurrent))
        return "Is must be greater than 0 A: the stage never picks up.";
    // For "DT" the tms field holds the delay, so 0 s is allowed there.
    if (s.curveType == "DT") {
        if (!(s.tms >= 0) || !std::isfinite(s.tms))
            return "The delay must be 0 s (instantaneous) or more: the stage never trips.";
        return {};
    }
    if (!(s.tms > 0) || !std::isfinite(s.tms))
        return "TMS must be greater than 0: the stage never trips.";
    return {};
}

StageValueEntry parseStageValue(std::string_view field, std::string_view text,
                                std::string_view curveType) {
    StageValueEntry e;
    const auto v = parseNumberText(text);
    // Text that does not parse, or parses to an infinite value, leaves value empty and names the
    // field in the error.
    if (!v || !std::isfinite(*v)) {
        e.error = std::string(field) + " must be a number.";
        return e;
    }
    // "Is" must be positive whatever the curve. The other field must be ≥ 0 for "DT" and > 0
    // otherwise, so "0" is accepted as a DT delay but refused as an inverse-curve TMS.
    if (field == "Is") {
        if (!(*v > 0)) {
            e.error = "Is must be a current greater than 0 A.";
            return e;
        }
    } else if (curveType == "DT") {
        if (*v < 0) {
            e.error = "The delay must be 0 s (instantaneous) or more.";
            return e;
        }
    } else if (!(*v > 0)) {
        e.error = "TMS must be greater than 0.";
        return e;
    }
    e.value = *v;
    return e;
}

OvercurrentTrendHeights overcurrentTrendHeights(const pr::OvercurrentCurrents& c,
                                                const pr::OvercurrentSettings& settings) {
    // Both maxima start at 0, so empty series with no stages give heights of 0. Non-finite samples
    // are ignored.
    double early = 0, largest = 0;
    auto take = [](double& into, double v) {
        if (std::isfinite(v))
            into = std::max(into, v);
    };
    for (const auto* series : {&c.phaseRms[0], &c.phaseRms[1], &c.phaseRms[2], &c.residualRms}) {
        for (size_t i = 0; i < series->size(); ++i) {
            // Only the first 100 samples of each series count toward the inception height.
            if (i < 100)
                take(early, (*series)[i]);
            take(largest, (*series)[i]);
        }
    }
    // Pickups of both groups raise both heights. For example, an early maximum of 200 A with a 300
    // A pickup gives an inception height of 450, and a largest value of 2000 A gives a trip height
    // of 2400.
    for (const auto* stages : {&settings.phaseStages, &settings.efStages}) {
        for (const auto& s : *stages) {
            take(early, s.pickupCurrent);
            take(largest, s.pickupCurrent);
        }
    }
    return {1.5 * early, 1.2 * largest};
}

std::string overcurrentPickupLineName(const std::string& label, double pickup) {
    return label + " Is = " + shortNumber(pickup) + " A";
}

std::string overcurrentTripLineName(double tripMs) {
    return "Trip @ " + fixedText(tripMs, 1) + " ms";
}

std::vector<OvercurrentChannelChoice> overcurrentChannelChoices(
    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<OvercurrentChannelChoice> out;
    for (size_t i = 0; i < channels.size(); ++i) {
        OvercurrentChannelChoice c;
        c.index = static_cast<int>(i);
        c.text = channels[i].name + " (" + channels[i].unit + ")";
        c.current = analysis::isCurrentChannel(channels[i]);
        out.push_back(std::move(c));
    }
    return out;
}

pr::OvercurrentChannelOverride overcurrentOverrideWith(
    const std::optional<pr::OvercurrentChannelOverride>& current,
    const std::vector<comtrade::AnalogChannel>& channels, int phase, int channelIndex) {
    // Starts from 0, 1, 2 and prefers an existing override. Failing that, it takes the detected
    // channels, each detected index minus one.
    pr::OvercurrentChannelOverride o{0, 1, 2};
    if (current) {
        o = *current;
    } else if (const auto d = analysis::autoDetectCurrentChannels(channels)) {
        o = {static_cast<int>(d->ia.index) - 1, static_cast<int>(d->ib.index) - 1,
             static_cast<int>(d->ic.index) - 1};
    }
    (phase == 0 ? o.iaIndex : phase == 1 ? o.ibIndex : o.icIndex) = channelIndex;
    return o;
}

std::string overcurrentCsv(const pr::OvercurrentEvaluation& evaluation,
                           const pr::OvercurrentSettings& settings) {
    std::string out = "Element,Current (A),Stage,Curve,Is (A),TMS,M,Picked up,Trip time (s)\n";
    auto rows = [&](const pr::PhaseStageResult& r, const std::vector<pr::OvercurrentStage>& stages,
                    bool earth) {
        const auto labels = overcurrentStageLabels(stages.size(), earth);
        // Rows stop at the shorter of the stage list and perStage, so a mismatch drops the extra
        // stages instead of reading past either list.
        for (size_t i = 0; i < stages.size() && i < r.perStage.size(); ++i) {
            const auto& e = r.perStage[i];
            const auto* curve = pr::findOvercurrentCurve(stages[i].curveType);
            out += csvCell(earth ? EARTH_NAME : r.phase) + "," + csvValue(r.faultCurrentRMS) + "," +
                   labels[i] + "," + csvCell(curve ? curve->name : stages[i].curveType) + "," +
                   csvValue(stages[i].pickupCurrent) + "," + csvValue(stages[i].tms) + "," +
                   csvValue(e.ir) + "," + (e.pickedUp ? "yes" : "no") + "," +
                   csvValue(e.pickedUp && std::isfinite(e.tripTimeS)
                                ? std::optional<double>(e.tripTimeS)
                                : std::nullopt) +
                   "\n";
        }
    };
    // All phase rows come first, then the earth-fault rows.
    for (const auto& r : evaluation.phases)
        rows(r, settings.phaseStages, false);
    rows(evaluation.earthFault, settings.efStages, true);
    return out;
}

ViewChanges setOvercurrentSettings(ViewState& state, const pr::OvercurrentSettings& settings) {
    // Identical settings report NO_CHANGE without writing. Any difference is stored and reported
    // as a protection change.
    if (state.overcurrentSettings == settings)
        return NO_CHANGE;
    state.overcurrentSettings = settings;
    return PROTECTION_CHANGE;
}

}  // namespace velmor::viewer
