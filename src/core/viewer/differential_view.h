#pragma once

// The "Differential Protection" tab's logic: the start-up channel choices
// (detected pairs, relay-recorded differential/bias channels, trip
// channels), the analysis run on a worker (per-phase Idiff/Ibias, summaries,
// polarity recommendation, trip markers, the inrush assessment), the texts
// of the summary line, the classification cards and the inrush banner, the
// axis ranges of the Idiff–Ibias plane, the CSV table, the settings edits
// and the rules of the custom segment editor.
//
// Texts are the program's own wording; colours are "#rrggbb" texts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/differential.h"
#include "core/protection/relay.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr const char* DIFFERENTIAL_EMPTY_TITLE = "No channel pairs configured";
inline constexpr const char* DIFFERENTIAL_EMPTY_TEXT =
    "Open settings and select current channels to compute differential and bias currents.";
inline constexpr const char* DIFFERENTIAL_ONE_SET_TITLE = "Needs two sets of phase currents";
inline constexpr const char* DIFFERENTIAL_ONE_SET_TEXT =
    "Only one set of phase currents was found in this recording. A differential comparison "
    "needs the currents of both windings (or both ends): choose a second current for each "
    "phase under \"Channels\", or use \"Existing\" when the relay recorded its own "
    "differential and bias currents.";
inline constexpr const char* SEGMENT_OVERLAP_TEXT =
    "Segments cannot overlap: each must start at or beyond the end of the one before.";
inline constexpr const char* SEGMENT_DESCENDING_TEXT =
    "Segments cannot descend: Idiff must not fall as Ibias grows.";

inline constexpr const char* COMPUTE_MODE = "compute";
inline constexpr const char* EXISTING_MODE = "existing";

// What the tab starts with on a recording: the stored settings with the
// relay settings migrated, the channel rows (stored, else detected pairs,
// else one empty phase A row) and the trip channels (stored, else detected)
// written back; "existing" mode with its pairs when the relay's own
// differential and bias channels were found and no rows are stored.
struct DifferentialSetup {
    std::string mode = COMPUTE_MODE;
    protection::DifferentialSettings settings;
    std::vector<protection::PrecomputedPair> precomputed;
    std::vector<protection::DifferentialPair> detectedPairs;
    std::optional<protection::PrecomputedChannels> detectedPrecomputed;
    std::vector<int> detectedTripChannels;
};
DifferentialSetup differentialStartup(const comtrade::Recording& recording,
                                      const protection::DifferentialSettings& stored);

std::vector<protection::PhaseConfig> phaseConfigsFromPairs(
    const std::vector<protection::DifferentialPair>& pairs);
// "Apply <n> detected pairs" is offered when pairs were detected and no row
// has a side 1 channel.
bool offersDetectedPairs(const protection::DifferentialSettings& settings,
                         const std::vector<protection::DifferentialPair>& pairs);
std::string applyPairsLabel(size_t count);

struct DifferentialRequest {
    std::string mode = COMPUTE_MODE;
    protection::DifferentialSettings settings;
    std::vector<protection::PrecomputedPair> precomputed;
    bool operator==(const DifferentialRequest&) const = default;
};

struct TripMarker {
    std::string name;
    double timeMs = 0;
    std::string color;
};

struct InrushBanner {
    protection::InrushAssessment assessment;
    std::string label;  // "<A name> / <B name> / <C name>"
};

struct DifferentialAnalysis {
    std::string mode = COMPUTE_MODE;
    std::vector<protection::DifferentialResult> results;
    std::vector<protection::DifferentialSummary> summaries;  // one per result
    std::optional<protection::PolarityRecommendation> polarity;
    protection::Taps taps;
    std::vector<TripMarker> trips;
    std::optional<InrushBanner> inrush;
    std::vector<double> timestamps;
};

// The recording in the display scale (the page's factors, inversion
// included); the channels' primary flags follow the display mode so that the
// winding taps are corrected by a CT ratio only for secondary values.
comtrade::Recording displayScaledRecording(const comtrade::Recording& recording,
                                           const comtrade::ChannelScaleFactors* factors,
                                           bool primaryDisplay);

DifferentialAnalysis analyzeDifferential(const comtrade::Recording& recording,
                                         const DifferentialRequest& request);

// Every three-phase current set's first disturbances give the window; the
// set reporting inrush with the highest confidence (the first on a tie).
std::optional<InrushBanner> assessInrush(const comtrade::Recording& recording);

// "<confidence> confidence".
std::string inrushConfidenceText(const protection::InrushAssessment& assessment);

// The sample shown as the operating point: the cursor's when it is set, else
// the last sample.
size_t differentialSampleIndex(const DifferentialAnalysis& analysis,
                               std::optional<double> cursorMs);
// Per phase "Idiff=<x.xxx>  Ibias=<x.xxx>  ratio=<x.x>%", prefixed with the
// phase when there are several; phases joined by "   ".
std::string differentialSummaryLine(const DifferentialAnalysis& analysis, size_t sampleIndex);

struct ClassificationCard {
    std::string phase;
    std::string verdict;  // "Internal Fault", "Through Fault", "Indeterminate"
    std::string color;    // red, green, amber
    std::string confidence;
    std::string reasoning;  // the reasoning lines, one a line (the tooltip)
    std::string maxIdiff;   // "Max Idiff: 1.234 A"
    std::string maxIbias;
    std::string maxRatio;  // "Max ratio: 95.0%"
};
std::vector<ClassificationCard> classificationCards(const DifferentialAnalysis& analysis);

// The characteristic's thresholds as drawn: the relay's, or U87P of the
// legacy "sel" mode.
std::vector<protection::RelayThreshold> shownThresholds(const protection::RelaySettings& relay);

// Axis ends of the Idiff–Ibias plane: D = max(1.15 × largest Idiff
// (with segment ends and thresholds when the curve is shown), 0.5) and
// B = max(1.15 × largest Ibias (with segment ends), 2·D, 0.5).
struct PlaneRanges {
    double maxBias = 0.5;
    double maxDiff = 0.5;
};
PlaneRanges differentialPlaneRanges(const DifferentialAnalysis& analysis,
                                    const protection::RelaySettings& relay);

// "Time (ms)" and per phase "Idiff <p> (A)", "Ibias <p> (A)".
std::string differentialCsv(const DifferentialAnalysis& analysis);

struct CurrentChannelOption {
    int index = 0;
    std::string text;
};
// Current channels (unit a, ka, ma or containing "amp") as "<name> (<unit>)".
std::vector<CurrentChannelOption> currentChannelOptions(
    const std::vector<comtrade::AnalogChannel>& channels);
std::string vectorGroupLabel(const protection::VectorGroupOption& option);  // "Dyn11 (+30°)"
std::string tapText(double tap);                                            // "Tap: 251.0 A"

// Settings edits.
protection::DifferentialSettings withVectorGroup(protection::DifferentialSettings s,
                                                 const std::string& group);
protection::DifferentialSettings withPhaseAdded(protection::DifferentialSettings s);
protection::DifferentialSettings withPhaseRemoved(protection::DifferentialSettings s, size_t row);
// "Add winding": also initialises the third-winding group, filter and kV
// when no third winding exists yet.
protection::DifferentialSettings withThirdWinding(protection::DifferentialSettings s, size_t row);
protection::DifferentialSettings withoutThirdWinding(protection::DifferentialSettings s,
                                                     size_t row);
// A typed rating (MVA, kV) is finite and > 0; nothing when rejected.
std::optional<double> acceptedRating(double value);

// The custom characteristic's segments run left to right without overlap
// and never descend; the refusal text, or nothing when they are sound.
std::optional<std::string> customSegmentsError(
    const std::vector<protection::CharacteristicSegment>& segments);
// The editor's "Add" and "Update" with that rule: a refused entry leaves the
// list unchanged and sets the editor's message.
bool addCustomSegment(protection::SegmentEditor& editor);
bool updateCustomSegment(protection::SegmentEditor& editor);
// The custom characteristic after an editor change.
protection::DifferentialSettings withCustomSegments(
    protection::DifferentialSettings s, std::vector<protection::CharacteristicSegment> segments);

ViewChanges setDifferentialSettings(ViewState& state,
                                    const protection::DifferentialSettings& settings);

}  // namespace velmor::viewer
