#pragma once

// The "Distance Protection" tab's logic: the automatic inputs taken from the
// page, the zone colours, the loci prepared for drawing, the readout at the
// cursor, the zone verdicts of the faulted loop, the CSV of the loci, the
// settings edits and the line-parameter exchange with the fault location
// settings.
//
// The analysis itself is protection::analyzeDistanceProtection, the call
// `velmor-cli analyze --protection` makes, so the tab and the command line
// report the same faulted loop and zones for the same settings. Colours are
// "#rrggbb" texts or "rgba(...)" as written in the zone table.

#include <optional>
#include <string>
#include <vector>

#include "core/protection/distance.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr const char* DISTANCE_LINE_DIFFERS_TEXT = "Z1/Z0 differ from Fault Location tab";
inline constexpr const char* FAULT_LOCATION_LINE_DIFFERS_TEXT = "Z1/Z0 differ from Distance tab";

// The page's effective window and the code of its classification.
protection::DistanceFaultInputs distanceFaultInputs(
    const protection::FaultTiming& window, const protection::ClassificationTimeline* timeline);

// Zone colours by 0-based zone index (cycling through eight): RGBA
// components with alpha 0–1.
struct ZoneColor {
    int r = 0, g = 0, b = 0;
    double fillAlpha = 0, lineAlpha = 0;
};
ZoneColor zoneColor(size_t zoneIndex);

// "Z1 (L-L)" / "Z1 (L-G)" when both loop kinds are drawn in polygonal mode
// (main and ground sets), else "Z1".
std::string zoneName(size_t zoneIndex, bool polygonalBothKinds, bool groundSet);

// The impedance of one loop at the cursor: "AB:" "R=1.234 Ω" "X=5.678 Ω"
// "|Z|=5.809 Ω" "∠77.7°"; `valid` false when the sample there carries no
// current.
struct LoopReading {
    protection::LoopId loop;
    bool valid = false;
    double r = 0, x = 0, magnitude = 0, angleDeg = 0, timeMs = 0;
    std::string title, rText, xText, zText, angleText;
    std::string text() const;  // the five parts joined by spaces
};
std::optional<LoopReading> loopReadingAt(const protection::LociMap& loci,
                                         const protection::LoopId& loop, double timeMs);

// The readout bar: a reading per active loop with a valid point, the zone
// entry's badge ("Z<n>") and, when there is nothing to read, the message.
struct DistanceReadout {
    std::vector<LoopReading> readings;
    std::optional<protection::ZoneEntry> entry;
    std::string badge;    // "Z2", empty without an entry
    std::string message;  // placement hint or the no-valid-impedance text
};
DistanceReadout distanceReadout(const protection::LociMap& loci,
                                const std::vector<protection::LoopId>& activeLoops,
                                const protection::ZoneSet& zones, std::optional<double> cursorMs);

// One line per zone for the faulted loop from inception on (the whole
// recording without one): "Z1 8.000 Ω → Fwd, 0 ms: trips at 101.3 ms",
// "…: entered at 101.3 ms, left within 350 ms" or "…: not entered".
std::vector<std::string> zoneVerdictTexts(const protection::DistanceAnalysis& analysis,
                                          const protection::DistanceProtectionSettings& settings);

// The drawn loci: every loop subsampled to 3000 points with the window
// around the inception kept whole.
protection::LociMap displayedLoci(const protection::DistanceAnalysis& analysis);

// CSV of the loci: "Time (ms)" and "<loop> R (Ω)", "<loop> X (Ω)" per loop;
// samples without current are empty cells.
std::string distanceLociCsv(const protection::LociMap& loci);

// "Synced" shows when the tab's CT and VT ratios equal the scaling record's
// and are not 1/1.
bool ratiosSynced(const protection::DistanceProtectionSettings& settings,
                  const comtrade::ScalingConfig& scaling);

// --- edits ------------------------------------------------------------------

ViewChanges setDistanceSettings(ViewState& state,
                                const protection::DistanceProtectionSettings& settings);

// True when z1Mag, z1Angle, z0Mag or z0Angle differ between the two tabs.
bool lineParametersDiffer(const protection::DistanceProtectionSettings& distance,
                          const protection::FaultLocationSettings& location);
// "Apply these to all tabs" from the distance tab: the four values go into
// the fault location settings (the per-length or reactance entry the fault
// location tab shows follows, so its impedance entry keeps them).
ViewChanges pushDistanceLineParameters(ViewState& state);
// "Apply these to all tabs" from the fault location tab (the four values
// go into the distance settings); the same as "Use Fault Location values".
ViewChanges pushFaultLocationLineParameters(ViewState& state);

// A typed inception or clearance is offered to all protection tabs when it
// is a number and a global fault override exists (without one, "Apply to
// All" would leave the other field of a new override unknown).
bool offerFaultTimeToAllTabs(const ViewState& state, double timeMs);
// "Apply to All": the global override's field and its markers move.
ViewChanges applyFaultTimeToAllTabs(ViewState& state, std::string_view field, double timeMs);

}  // namespace velmor::viewer
