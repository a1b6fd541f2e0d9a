/*
 * Turns a fault-location analysis into the pieces the fault-location view shows: the summary band,
 * one button per algorithm, the line-to-line channel rows, the banner, a distance series, the
 * cursor readout and a CSV export, plus the settings edits. The band and readout both start from
 * selectedOutcome, so a selected but unavailable algorithm leaves both empty. The series, readout
 * and CSV filter samples through the same runWindow, inside and usable checks, so they agree on
 * which samples count. The fault code comes from the first classified segment of a classification
 * timeline.
 */
#include "core/viewer/fault_location_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/analysis/channel_detection.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace pr = protection;

namespace {

// Returns the outcome matching the selected id only when it is available; an unavailable selection
// gives null rather than some other algorithm.
const pr::AlgorithmOutcome* selectedOutcome(const pr::FaultLocationAnalysis& a) {
    for (const auto& o : a.algorithms)
        if (o.info.id == a.selectedAlgorithm && o.available)
            return &o;
    return nullptr;
}

// The window the algorithms ran over: [inception, clearance or the last sample].
std::pair<double, double> runWindow(const pr::FaultLocationAnalysis& a, double lastTimeMs) {
    // A clearance of zero or below (such as −1 for none) falls back to the last sample, e.g.
    // inception 40, clearance −1, last 500 → [40, 500].
    return {a.inceptionMs, a.clearanceMs > 0 ? a.clearanceMs : lastTimeMs};
}

bool inside(double t, std::pair<double, double> w) {
    // Without an inception only the reactance and radial methods run, on every sample.
    return w.first < 0 || (t >= w.first && t <= w.second);
}

// A sample counts when it has a finite distance and is marked evaluated; entries past the end of a
// shorter evaluated vector are treated as evaluated.
bool usable(const pr::FaultLocationResult& r, size_t k) {
    return k < r.distance.size() && (k >= r.evaluated.size() || r.evaluated[k]) &&
           std::isfinite(r.distance[k]);
}

}  // namespace

// Skips "Unknown" segments and parses the first other one, with its phases joined, e.g. {"A","B"}
// → "AB". There is nothing when every segment is Unknown or there are none.
std::optional<std::string> timelineFaultCode(const pr::ClassificationTimeline& timeline) {
    for (const auto& segment : timeline.segments) {
        if (segment.classification == "Unknown")
            continue;
        std::string phases;
        for (const auto& p : segment.phases)
            phases += p;
        return pr::parseFaultClassification(segment.type, phases);
    }
    return std::nullopt;
}

// Timing is copied as given; a null timeline leaves the fault code unset.
pr::FaultLocationAutoInputs faultLocationAutoInputs(const pr::FaultTiming& window,
                                                    const pr::ClassificationTimeline* timeline) {
    pr::FaultLocationAutoInputs in;
    in.inceptionMs = window.inceptionMs;
    in.clearanceMs = window.clearanceMs;
    if (timeline)
        in.faultCode = timelineFaultCode(*timeline);
    return in;
}

std::string faultLocationPill(const pr::FaultLocationAnalysis& a) {
    if (!a.faultCode)
        return a.loop;
    return pr::faultCodeLabel(*a.faultCode) + " · " + a.loop;
}

// The band stays hidden without an available selected outcome or with zero samples. Per-unit text
// appears only for a positive line length, e.g. median 12.5 over 50 → "(0.250 p.u.)". Any
// confidence other than high or medium is coloured red, and a negative mean resistance reads "Rf
// N/A".
FaultLocationBand faultLocationBand(const pr::FaultLocationAnalysis& a,
                                    const pr::FaultLocationSettings& settings) {
    FaultLocationBand band;
    const auto* o = selectedOutcome(a);
    if (!o || o->summary.sampleCount == 0)
        return band;
    band.shown = true;
    band.median = fixedText(o->summary.medianDistance, 3);
    band.unit = a.unitLabel;
    if (settings.lineLength > 0)
        band.perUnit =
            "(" + fixedText(o->summary.medianDistance / settings.lineLength, 3) + " p.u.)";
    band.confidence = o->summary.confidence;
    band.confidenceColor = band.confidence == "high"     ? "#22c55e"
                           : band.confidence == "medium" ? "#f59e0b"
                                                         : "#ef4444";
    band.rf = o->summary.meanFaultResistance < 0
                  ? "Rf N/A"
                  : "Rf " + fixedText(o->summary.meanFaultResistance, 1) + " ohm";
    band.loop = a.loop + " loop";
    band.sigma = "sigma " + fixedText(o->summary.stdDevDistance, 2) + " " + a.unitLabel;
    band.algorithm = o->info.label;
    band.color = o->info.color;
    if (o->patrolRange)
        band.patrol = pr::formatPatrolRange(*o->patrolRange, a.unitLabel);
    return band;
}

// Rows are empty unless auto-detection finds a line-to-line set. A voltage without a channel reads
// "Derived" and a negated one gets " (neg)". A current with index ≤ 0 reads "—".
std::vector<std::pair<std::string, std::string>> faultLocationLineToLineRows(
    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto detected = analysis::autoDetectVoltageChannels(channels);
    if (!detected || !detected->lineToLine)
        return rows;
    const auto& ll = *detected->lineToLine;
    auto voltage = [](const std::optional<analysis::LLChannelRef>& ref) {
        if (!ref)
            return std::string("Derived");
        return std::to_string(ref->index) + ": " + ref->name + (ref->negated ? " (neg)" : "");
    };
    auto current = [](const analysis::ChannelRef& ref) {
        return ref.index > 0 ? std::to_string(ref.index) + ": " + ref.name : std::string("—");
    };
    rows.emplace_back("VAB", voltage(ll.vab));
    rows.emplace_back("VBC", voltage(ll.vbc));
    rows.emplace_back("VCA", voltage(ll.vca));
    rows.emplace_back("IA", current(ll.ia));
    rows.emplace_back("IB", current(ll.ib));
    rows.emplace_back("IC", current(ll.ic));
    return rows;
}

std::vector<FaultLocationButton> faultLocationButtons(const pr::FaultLocationAnalysis& a,
                                                      const pr::FaultLocationSettings& settings) {
    std::vector<FaultLocationButton> out;
    // Warnings fire beyond twice the line length, or beyond 2 when no length is set, or on low
    // confidence, e.g. length 30 → |median| > 60. Unavailable buttons show their reason as the
    // value.
    const double limit = settings.lineLength > 0 ? 2 * settings.lineLength : 2;
    for (const auto& o : a.algorithms) {
        FaultLocationButton b;
        b.id = o.info.id;
        b.label = o.info.label;
        b.color = o.info.color;
        b.available = o.available;
        b.selected = o.info.id == a.selectedAlgorithm;
        if (o.available) {
            b.value = o.summary.sampleCount > 0 ? fixedText(o.summary.medianDistance, 3) : "—";
            b.warning =
                std::fabs(o.summary.medianDistance) > limit || o.summary.confidence == "low";
        } else {
            b.value = o.reason;
        }
        out.push_back(std::move(b));
    }
    return out;
}

// The banner is empty unless the voltage mode is line-to-line with channels available.
std::string faultLocationBanner(const pr::FaultLocationAnalysis& a) {
    if (a.voltageMode != "line-to-line" || !a.channelsAvailable)
        return {};
    if (pr::isGroundLoop(a.loop))
        return "Ground fault location using derived phase voltages. Zero-sequence voltage (V₀) is "
               "lost, reducing accuracy.";
    return "Using line-to-line voltages directly for " + a.loop + " loop (exact per IEEE C37.114).";
}

DistanceSeries faultLocationSeries(const pr::AlgorithmOutcome& o,
                                   const pr::FaultLocationAnalysis& a, double lastTimeMs) {
    DistanceSeries s;
    const auto w = runWindow(a, lastTimeMs);
    const auto& r = o.result;
    // Samples outside the window are dropped. Unusable samples inside it stay as NaN, so the plot
    // keeps its time axis and shows gaps.
    for (size_t k = 0; k < r.timeMs.size(); ++k) {
        if (!inside(r.timeMs[k], w))
            continue;
        s.timeMs.push_back(r.timeMs[k]);
        s.distance.push_back(usable(r, k) ? r.distance[k]
                                          : std::numeric_limits<double>::quiet_NaN());
    }
    return s;
}

FaultLocationReadout faultLocationReadout(const pr::FaultLocationAnalysis& a,
                                          std::optional<double> cursorMs, double lastTimeMs) {
    FaultLocationReadout out;
    const auto* o = selectedOutcome(a);
    if (!cursorMs || !o) {
        out.message = FAULT_LOCATION_NO_CURSOR_TEXT;
        return out;
    }
    const auto& t = o->result.timeMs;
    const auto w = runWindow(a, lastTimeMs);
    // Picks the nearest sample. lower_bound finds the first time ≥ cursor, and the step back
    // happens at the end or when the earlier sample is at least as close, so ties go earlier. E.g.
    // t={0,1,2}, cursor 1.5 → k=2, then 0.5 ≤ 0.5 → k=1.
    size_t k = std::lower_bound(t.begin(), t.end(), *cursorMs) - t.begin();
    if (k > 0 && (k == t.size() || *cursorMs - t[k - 1] <= t[k] - *cursorMs))
        --k;
    if (k >= t.size() || !inside(t[k], w) || !usable(o->result, k)) {
        out.message = FAULT_LOCATION_NO_DATA_TEXT;
        return out;
    }
    out.title = o->info.label + " " + a.loop + ":";
    out.distance = "d=" + fixedText(o->result.distance[k], 3) + " " + a.unitLabel;
    // The impedance is read from the locus at the same sample index as the distance.
    if (a.locus && k < a.locus->r.size()) {
        const double r = a.locus->r[k], x = a.locus->x[k];
        out.z = fixedText(r, 2) + (x < 0 ? "-j" : "+j") + fixedText(std::fabs(x), 2) + " Ω";
        out.zMag = fixedText(std::hypot(r, x), 2) + " Ω";
    }
    // A missing resistance entry reads as 0 Ω; a negative one reads "N/A".
    const double rf = k < o->result.faultResistance.size() ? o->result.faultResistance[k] : 0;
    out.rf = rf < 0 ? "N/A" : fixedText(rf, 2) + " Ω";
    return out;
}

// Columns exist only for available algorithms, and with none available the output is just the
// header. Rows follow the first used algorithm's times and window. Unusable cells are left empty
// so the columns stay aligned.
std::string faultLocationCsv(const pr::FaultLocationAnalysis& a, double lastTimeMs) {
    std::ostringstream csv;
    csv.precision(10);
    std::vector<const pr::AlgorithmOutcome*> used;
    csv << "Time (ms)";
    for (const auto& o : a.algorithms) {
        if (!o.available)
            continue;
        used.push_back(&o);
        csv << "," << o.info.label << " (" << a.unitLabel << ")";
    }
    csv << "\n";
    if (used.empty())
        return csv.str();
    const auto w = runWindow(a, lastTimeMs);
    const auto& t = used.front()->result.timeMs;
    for (size_t k = 0; k < t.size(); ++k) {
        if (!inside(t[k], w))
            continue;
        csv << t[k];
        for (const auto* o : used) {
            csv << ",";
            if (usable(o->result, k))
                csv << o->result.distance[k];
        }
        csv << "\n";
    }
    return csv.str();
}

// The channel overrides survive while the other overrides are cleared. Timing returns to −1 (none)
// and the fault type is dropped, so detection runs again.
pr::FaultLocationSettings resetFaultLocationDetection(pr::FaultLocationSettings s) {
    const auto channels = s.overrides.channels;
    s.overrides = {};
    s.overrides.channels = channels;
    s.faultInceptionMs = -1;
    s.faultClearanceMs = -1;
    s.faultType.reset();
    return s;
}

// The fault-type override is set even when the code is empty. The loop follows the type only when
// the loop itself was not overridden.
pr::FaultLocationSettings withFaultType(pr::FaultLocationSettings s,
                                        std::optional<std::string> code) {
    s.faultType = std::move(code);
    s.overrides.faultType = true;
    if (!s.overrides.selectedLoop && s.faultType)
        s.selectedLoop = pr::faultTypeToLoop(*s.faultType);
    return s;
}

// Non-finite input is rejected. lineLength accepts zero, and any field naming an angle accepts any
// finite value, including a negative one. Every other field must be positive.
std::optional<double> acceptedLineValue(std::string_view field, double v) {
    if (!std::isfinite(v))
        return std::nullopt;
    if (field == "lineLength")
        return v >= 0 ? std::optional(v) : std::nullopt;
    const bool angle = field.find("Angle") != std::string_view::npos ||
                       field.find("angle") != std::string_view::npos;
    if (angle)
        return v;
    return v > 0 ? std::optional(v) : std::nullopt;
}

// Identical settings report NO_CHANGE, so no protection recomputation is triggered.
ViewChanges setFaultLocationSettings(ViewState& state, const pr::FaultLocationSettings& settings) {
    if (state.faultLocationSettings == settings)
        return NO_CHANGE;
    state.faultLocationSettings = settings;
    return PROTECTION_CHANGE;
}

}  // namespace velmor::viewer
