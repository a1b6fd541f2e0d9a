/*
 * Turns a distance protection analysis and the shared ViewState into what the distance tab shows
 * and exports: per-loop readings at a cursor with a zone badge, one verdict line per zone, loci
 * filtered and subsampled for drawing, and a CSV of R and X per loop. A sample counts as valid
 * only when its magnitude is finite and at least pr::MIN_VALID_IMPEDANCE, and the reading, drawing
 * and CSV paths each repeat that test. The edit functions write into ViewState and return
 * ViewChanges flags. The two push functions copy Z1/Z0 magnitude and angle between the distance
 * and fault location settings, one in each direction.
 */
#include "core/viewer/distance_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/protection/fault_location.h"
#include "core/viewer/fault_location_view.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace pr = velmor::protection;

namespace {

// Multiplying degrees by DEG gives radians, and dividing radians by it gives degrees.
constexpr double DEG = std::numbers::pi / 180;

// Always three decimals, so 8 becomes "8.000 Ω".
std::string ohms(double v) {
    return fixedText(v, 3) + " Ω";
}

}  // namespace

// Without a timeline, faultCode keeps the default value of DistanceFaultInputs.
pr::DistanceFaultInputs distanceFaultInputs(const pr::FaultTiming& window,
                                            const pr::ClassificationTimeline* timeline) {
    pr::DistanceFaultInputs in;
    in.inceptionMs = window.inceptionMs;
    in.clearanceMs = window.clearanceMs;
    if (timeline)
        in.faultCode = timelineFaultCode(*timeline);
    return in;
}

ZoneColor zoneColor(size_t i) {
    static const ZoneColor colors[] = {
        {34, 197, 94, 0.10, 0.6},   {59, 130, 246, 0.08, 0.5}, {168, 85, 247, 0.07, 0.45},
        {239, 68, 68, 0.07, 0.45},  {245, 158, 11, 0.08, 0.5}, {6, 182, 212, 0.08, 0.5},
        {236, 72, 153, 0.07, 0.45}, {132, 204, 22, 0.08, 0.5},
    };
    // The modulo makes the eight entries repeat, so index 8 gets the same colour as index 0.
    return colors[i % std::size(colors)];
}

std::string zoneName(size_t i, bool polygonalBothKinds, bool groundSet) {
    // Names are 1-based: index 0 gives "Z1".
    std::string name = "Z" + std::to_string(i + 1);
    if (polygonalBothKinds)
        name += groundSet ? " (L-G)" : " (L-L)";
    return name;
}

std::string LoopReading::text() const {
    return title + " " + rText + " " + xText + " " + zText + " " + angleText;
}

std::optional<LoopReading> loopReadingAt(const pr::LociMap& loci, const pr::LoopId& loop,
                                         double timeMs) {
    // Returns nullopt only when the loop is absent or has no samples. A present loop always yields
    // a reading, even when that reading is invalid.
    const auto it = loci.find(loop);
    if (it == loci.end() || it->second.timeMs.empty())
        return std::nullopt;
    const auto& z = it->second;
    // The reading reports the time of the chosen sample, which can differ from the requested
    // cursor time.
    const size_t k = pr::findSampleIndexForTime(z.timeMs, timeMs);
    LoopReading r;
    r.loop = loop;
    r.title = loop + ":";
    r.timeMs = z.timeMs[k];
    // Written as >= so that a NaN magnitude fails the test. isfinite also rejects an infinite
    // magnitude.
    r.valid = z.magnitude[k] >= pr::MIN_VALID_IMPEDANCE && std::isfinite(z.magnitude[k]);
    // An invalid reading returns with its numbers at zero and its texts empty.
    if (!r.valid)
        return r;
    r.r = z.r[k];
    r.x = z.x[k];
    r.magnitude = z.magnitude[k];
    // atan2 keeps the quadrant: r=1, x=-1 gives -45°, and r=-1, x=1 gives 135°.
    r.angleDeg = std::atan2(r.x, r.r) / DEG;
    r.rText = "R=" + ohms(r.r);
    r.xText = "X=" + ohms(r.x);
    r.zText = "|Z|=" + ohms(r.magnitude);
    r.angleText = "∠" + fixedText(r.angleDeg, 1) + "°";
    return r;
}

DistanceReadout distanceReadout(const pr::LociMap& loci, const std::vector<pr::LoopId>& active,
                                const pr::ZoneSet& zones, std::optional<double> cursorMs) {
    DistanceReadout out;
    // A missing or non-finite cursor produces only the placement message, with no readings and no
    // badge.
    if (!cursorMs || !std::isfinite(*cursorMs)) {
        out.message = pr::DISTANCE_NO_CURSOR_TEXT;
        return out;
    }
    for (const auto& loop : active) {
        // Invalid or missing readings are dropped, so readings can be shorter than active.
        if (auto r = loopReadingAt(loci, loop, *cursorMs); r && r->valid)
            out.readings.push_back(*r);
    }
    if (out.readings.empty()) {
        out.message = pr::DISTANCE_NO_VALID_TEXT;
        return out;
    }
    // The zone entry is evaluated only once at least one loop has a valid reading. The badge is
    // then 1-based, so zoneIndex 1 gives "Z2".
    out.entry = pr::zoneEntryAt(loci, active, *cursorMs, zones);
    if (out.entry)
        out.badge = "Z" + std::to_string(out.entry->zoneIndex + 1);
    return out;
}

std::vector<std::string> zoneVerdictTexts(const pr::DistanceAnalysis& a,
                                          const pr::DistanceProtectionSettings& s) {
    std::vector<std::string> out;
    if (!a.faulted)
        return out;
    const auto it = a.loci.loci.find(a.faulted->loop);
    if (it == a.loci.loci.end())
        return out;
    // A negative inception means it is unset. The verdicts then start from -infinity, which covers
    // the whole recording.
    const double from = a.inceptionMs >= 0 ? a.inceptionMs : -INFINITY;
    const bool polygonal = s.characteristic == "polygonal";
    // v.zoneIndex indexes s.zones directly, so the verdicts must come from the same settings
    // passed here.
    for (const auto& v : pr::zoneVerdicts(it->second, a.faulted->loop, s, from)) {
        const auto& zone = s.zones[v.zoneIndex];
        // Zone 0 with reach 8, direction "forward" and time 0 in mho mode gives "Z1 |Z| 8.000 Ω →
        // Fwd, 0 ms: ". Polygonal mode labels the reach "X", and any direction other than
        // "reverse" shows as forward.
        std::string text = "Z" + std::to_string(v.zoneIndex + 1) + " " +
                           (polygonal ? "X " : "|Z| ") + ohms(zone.reachOhms) + " " +
                           (zone.direction == "reverse" ? "← Rev" : "→ Fwd") + ", " +
                           fixedText(zone.timeMs, 0) + " ms: ";
        // A trip time takes precedence over an entry time. Neither one means the zone was never
        // entered.
        if (v.tripMs)
            text += "trips at " + fixedText(*v.tripMs, 1) + " ms";
        else if (v.enteredMs)
            text += "entered at " + fixedText(*v.enteredMs, 1) + " ms, left within " +
                    fixedText(zone.timeMs, 0) + " ms";
        else
            text += "not entered";
        out.push_back(std::move(text));
    }
    return out;
}

pr::LociMap displayedLoci(const pr::DistanceAnalysis& a) {
    std::optional<pr::TimeWindow> window;
    // The display window exists only with a set inception. A clearance is passed only when it lies
    // after the inception.
    if (a.inceptionMs >= 0) {
        window = pr::distanceDisplayWindow(a.inceptionMs, a.clearanceMs > a.inceptionMs
                                                              ? std::optional(a.clearanceMs)
                                                              : std::nullopt);
    }
    pr::LociMap out;
    for (const auto& [loop, locus] : a.loci.loci) {
        // Samples without current are never drawn.
        pr::ImpedanceLocus valid;
        // Invalid samples are skipped in all four vectors together, which keeps r, x, magnitude
        // and timeMs index-aligned.
        for (size_t k = 0; k < locus.timeMs.size(); ++k) {
            if (!(locus.magnitude[k] >= pr::MIN_VALID_IMPEDANCE) ||
                !std::isfinite(locus.magnitude[k]))
                continue;
            valid.r.push_back(locus.r[k]);
            valid.x.push_back(locus.x[k]);
            valid.magnitude.push_back(locus.magnitude[k]);
            valid.timeMs.push_back(locus.timeMs[k]);
        }
        // Each loop is reduced to at most 3000 points, and the window, when present, is handed to
        // subsampleLocus.
        out[loop] = pr::subsampleLocus(valid, 3000, window);
    }
    return out;
}

std::string distanceLociCsv(const pr::LociMap& loci) {
    std::vector<const pr::ImpedanceLocus*> columns;
    std::string out = "Time (ms)";
    // Columns follow the ALL_LOOPS order, and loops missing from the map get no column.
    for (const auto& loop : pr::ALL_LOOPS) {
        const auto it = loci.find(loop);
        if (it == loci.end())
            continue;
        columns.push_back(&it->second);
        out += "," + loop + " R (Ω)," + loop + " X (Ω)";
    }
    out += "\n";
    if (columns.empty())
        return out;
    // Rows follow the first column's time axis, and every other column is read at the same index
    // k.
    const auto& times = columns.front()->timeMs;
    for (size_t k = 0; k < times.size(); ++k) {
        out += fixedText(times[k], 3);
        for (const auto* z : columns) {
            // A column shorter than the first one, or a sample without valid current, writes ",,"
            // so that later columns stay under their headers.
            const bool valid = k < z->magnitude.size() &&
                               z->magnitude[k] >= pr::MIN_VALID_IMPEDANCE &&
                               std::isfinite(z->magnitude[k]);
            out += valid ? "," + fixedText(z->r[k], 4) + "," + fixedText(z->x[k], 4) : ",,";
        }
        out += "\n";
    }
    return out;
}

bool ratiosSynced(const pr::DistanceProtectionSettings& s, const comtrade::ScalingConfig& sc) {
    const bool equal = s.ctPrimary == sc.ctPrimary && s.ctSecondary == sc.ctSecondary &&
                       s.vtPrimary == sc.vtPrimary && s.vtSecondary == sc.vtSecondary;
    // All four ratios at 1 count as unset, so "Synced" stays off even when they match the scaling
    // record.
    const bool unit =
        s.ctPrimary == 1 && s.ctSecondary == 1 && s.vtPrimary == 1 && s.vtSecondary == 1;
    return equal && !unit;
}

ViewChanges setDistanceSettings(ViewState& state, const pr::DistanceProtectionSettings& settings) {
    // Identical settings return NO_CHANGE, so nothing downstream recomputes.
    if (state.distanceProtectionSettings == settings)
        return NO_CHANGE;
    state.distanceProtectionSettings = settings;
    return PROTECTION_CHANGE;
}

bool lineParametersDiffer(const pr::DistanceProtectionSettings& d,
                          const pr::FaultLocationSettings& f) {
    return d.z1Mag != f.z1Mag || d.z1Angle != f.z1Angle || d.z0Mag != f.z0Mag ||
           d.z0Angle != f.z0Angle;
}

ViewChanges pushDistanceLineParameters(ViewState& state) {
    const auto& d = state.distanceProtectionSettings;
    // Works on a copy of the fault location settings, and only the four line values are
    // overwritten.
    auto f = state.faultLocationSettings;
    f.z1Mag = d.z1Mag;
    f.z1Angle = d.z1Angle;
    f.z0Mag = d.z0Mag;
    f.z0Angle = d.z0Angle;
    // The fault location tab derives Z from these entries in their modes:
    // they follow, or its impedance entry would put its old line back.
    if (f.impedanceInputMode == "x1-angle")
        f.x1Total = f.z1Mag * std::sin(f.z1Angle * DEG);
    // Example: z1Mag 10, z1Angle 90 and lineLength 5 give r1 ≈ 0 and x1 = 2 per unit length. A
    // length of zero or below is treated as 1, so the per-length values then equal the totals.
    if (f.impedanceInputMode == "rx-per-unit") {
        const double len = f.lineLength > 0 ? f.lineLength : 1;
        f.r1 = f.z1Mag * std::cos(f.z1Angle * DEG) / len;
        f.x1 = f.z1Mag * std::sin(f.z1Angle * DEG) / len;
        f.r0 = f.z0Mag * std::cos(f.z0Angle * DEG) / len;
        f.x0 = f.z0Mag * std::sin(f.z0Angle * DEG) / len;
    }
    // The returned flags are whatever setFaultLocationSettings reports, including no change when
    // the values already matched.
    return setFaultLocationSettings(state, f);
}

// This is the reverse copy: the four values enter the distance settings, and no per-length or
// reactance entry is derived.
ViewChanges pushFaultLocationLineParameters(ViewState& state) {
    const auto& f = state.faultLocationSettings;
    auto d = state.distanceProtectionSettings;
    d.z1Mag = f.z1Mag;
    d.z1Angle = f.z1Angle;
    d.z0Mag = f.z0Mag;
    d.z0Angle = f.z0Angle;
    return setDistanceSettings(state, d);
}

bool offerFaultTimeToAllTabs(const ViewState& state, double timeMs) {
    // A non-finite time, or no existing global override, hides the offer.
    return std::isfinite(timeMs) && state.globalFaultOverride.has_value();
}

ViewChanges applyFaultTimeToAllTabs(ViewState& state, std::string_view field, double timeMs) {
    // Snapshots are taken before the edit because the returned flags come from comparing the
    // before and after states, not from applyProtectionTabEdit itself.
    const auto overrideBefore = state.globalFaultOverride;
    const auto annotationsBefore = state.annotations;
    applyProtectionTabEdit(state, field, timeMs);
    ViewChanges changes = NO_CHANGE;
    if (state.globalFaultOverride != overrideBefore)
        changes |= FAULT_WINDOW_CHANGE;
    if (state.annotations != annotationsBefore)
        changes |= ANNOTATIONS_CHANGE;
    return changes;
}

}  // namespace velmor::viewer
