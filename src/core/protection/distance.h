#pragma once

// Distance protection: the six fault loops, their apparent impedance per
// sample (impedance loci), zone characteristics (mho circles, polygons, load
// encroachment), the faulted-loop guess, zone entry at an instant and the
// R-X diagram's axis scale. Impedances are in the ohms of the ratios given
// (primary ohms with the tab's CT/VT ratios).

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/channel_detection.h"
#include "core/analysis/channel_ref.h"
#include "core/analysis/phasor.h"
#include "core/comtrade/recording.h"

namespace velmor::protection {

using LoopId = std::string;  // "AB", "BC", "CA", "AG", "BG", "CG"

inline const std::array<LoopId, 3> PHASE_PHASE_LOOPS{"AB", "BC", "CA"};
inline const std::array<LoopId, 3> PHASE_GROUND_LOOPS{"AG", "BG", "CG"};
inline const std::array<LoopId, 6> ALL_LOOPS{"AB", "BC", "CA", "AG", "BG", "CG"};

bool isGroundLoop(const LoopId& loop);
// Display colour of a loop's pill and points.
std::string loopColor(const LoopId& loop);

struct ComplexValue {
    double re = 0;
    double im = 0;
    double magnitude = 0;
    double angle = 0;  // degrees
};

struct ImpedanceLocus {
    std::vector<double> r, x, magnitude, timeMs;
};
using LociMap = std::map<LoopId, ImpedanceLocus>;

// A sample is valid when its magnitude is at least this (zero-current samples
// carry r = x = magnitude = 0).
inline constexpr double MIN_VALID_IMPEDANCE = 1e-10;

struct CharacteristicCurve {
    std::vector<double> r, x;  // closed: the last point repeats the first
};

struct DistanceZone {
    double reachOhms = 20;
    std::string direction = "forward";  // "forward" or "reverse"
    double rReachPhaseOhms = 10;
    double rReachGroundOhms = 13;
    double alphaAngleDeg = 80;
    double sigmaAngleDeg = 0;
    double timeMs = 600;
    bool operator==(const DistanceZone&) const = default;
};

struct DistanceChannelMap {
    std::optional<int> va, vb, vc, ia, ib, ic;  // 0-based channel positions
    std::string mode = "phase-neutral";         // or "line-to-line" (va, vb, vc = AB, BC, CA)
    bool operator==(const DistanceChannelMap&) const = default;
};

struct DistanceProtectionSettings {
    double z1Mag = 10, z1Angle = 80;
    double z0Mag = 30, z0Angle = 75;
    double rcaAngle = 75;
    double loadImpedanceOhms = 0;
    std::vector<DistanceZone> zones{
        {8, "forward", 5, 6.5, 80, 0, 0},
        {12, "forward", 8, 10.4, 80, 0, 350},
        {20, "forward", 10, 13, 80, 0, 800},
        {2, "reverse", 5, 6.5, 80, 0, 0},
    };
    std::string characteristic = "mho";  // or "polygonal"
    bool directionalClip = true;
    double ctPrimary = 1000, ctSecondary = 1;
    double vtPrimary = 110000, vtSecondary = 110;
    std::optional<DistanceChannelMap> channelMap;
    // Pass voltages and currents through a mimic filter tuned to the line's
    // X/R (z1Angle) before the one-cycle estimate, as relays do to remove the
    // fault current's decaying offset (phase-neutral channels).
    bool removeDecayingDc = false;
    // The tab's own inception and clearance (ms) when typed in; absent: the
    // viewer's effective fault window.
    std::optional<double> faultInceptionMs;
    std::optional<double> faultClearanceMs;
    bool operator==(const DistanceProtectionSettings&) const = default;
};

inline const DistanceProtectionSettings DEFAULT_SETTINGS{};

// Mimic (replica-impedance) filter y[n] = (1 + τ)·x[n] − τ·x[n−1], τ = the
// time constant of an impedance at `angleDeg` in samples, scaled to unit
// gain at the fundamental. It removes an offset decaying with that time
// constant exactly; it shifts the fundamental's phase by the same angle in
// every channel it is applied to, so ratios of phasors keep their value.
std::vector<double> mimicFiltered(std::span<const double> x, std::span<const double> t,
                                  double frequency, double angleDeg);

// The zone a user adds: α = rcaAngle in mho mode, z1Angle in polygonal mode.
DistanceZone newDistanceZone(const DistanceProtectionSettings& settings);

inline constexpr const char* DISTANCE_MISSING_CHANNELS_TEXT =
    "Requires 3-phase voltage and current channels (VA/VB/VC or VAB/VBC + IA/IB/IC)";
inline constexpr const char* DISTANCE_DERIVED_GROUND_TEXT =
    "Ground loops use derived phase voltages. V₀ is lost, reducing accuracy.";
inline constexpr const char* DISTANCE_NO_CURSOR_TEXT = "Place cursor on waveform to see impedance";
inline constexpr const char* DISTANCE_NO_VALID_TEXT = "No valid impedance at cursor position";

// k0 = (Z0 − Z1)/(3·Z1); all zero when |3·Z1|² < 1e-20.
ComplexValue computeK0Factor(double z1Mag, double z1AngleDeg, double z0Mag, double z0AngleDeg);

struct LoopPhasors {
    std::vector<double> vRe, vIm, iRe, iIm;
};

// Per-sample complex series (re, im of the sliding DFT).
struct ComplexSeries {
    std::vector<double> re, im;
};

// Loop voltage and current per sample; groundLoopMethod "standard"
// (Iph + k0·(Ia + Ib + Ic)) or "phase-only" (Iph·(1 + k0)).
LoopPhasors computeLoopPhasors(const ComplexSeries& va, const ComplexSeries& vb,
                               const ComplexSeries& vc, const ComplexSeries& ia,
                               const ComplexSeries& ib, const ComplexSeries& ic,
                               const LoopId& loop, const ComplexValue& k0,
                               const std::string& groundLoopMethod = "standard");

// 1-based channel numbers (ChannelRef::index) of the six quantities.
struct LoopChannelSet {
    analysis::ChannelRef va, vb, vc, ia, ib, ic;
};
struct CurrentChannelSet {
    analysis::ChannelRef ia, ib, ic;
};

// The sliding DFT of one channel (rectangular parts only).
ComplexSeries slidingPhasors(std::span<const double> values, std::span<const double> timestamps,
                             double frequency);

// Z = V/I per sample for each requested loop (standard ground compensation),
// times vtRatio/ctRatio (1 when either is 0). Missing channels give no loci.
LociMap computeAllLoopLoci(const std::vector<std::vector<double>>& analog,
                           std::span<const double> timestamps, double frequency,
                           const LoopChannelSet& channels, const ComplexValue& k0,
                           std::span<const LoopId> loops, double ctRatio = 1, double vtRatio = 1);

// The same for loops whose phasor series are already known.
LociMap computeLociFromPhasors(const ComplexSeries& va, const ComplexSeries& vb,
                               const ComplexSeries& vc, const ComplexSeries& ia,
                               const ComplexSeries& ib, const ComplexSeries& ic,
                               std::span<const double> timestamps, const ComplexValue& k0,
                               std::span<const LoopId> loops, double ctRatio, double vtRatio);

// Phase-phase loops from line-to-line voltage arrays (ground loops skipped).
LociMap computeLoopLociFromLL(std::span<const double> vab, std::span<const double> vbc,
                              std::span<const double> vca,
                              const std::vector<std::vector<double>>& analog,
                              std::span<const double> timestamps, double frequency,
                              const CurrentChannelSet& currents, std::span<const LoopId> loops,
                              double ctRatio = 1, double vtRatio = 1);

CharacteristicCurve generateMhoCharacteristic(double reach, double angleDeg, int n = 128);
CharacteristicCurve generatePolygonalCharacteristic(double rReach, double xTop, double xBottom,
                                                    double alphaDeg, double sigmaDeg = 0);
CharacteristicCurve generateLoadEncroachmentCircle(double radius, int n = 128);
CharacteristicCurve clipPolygonByDirection(const CharacteristicCurve& curve, double angleDeg,
                                           const std::string& direction);

std::optional<LoopId> detectFaultedLoop(const LociMap& loci, std::optional<double> timeMs,
                                        double frequency = 50);

// The loop between the two faulted phases of a double-phase-to-earth fault
// code ("DLG-AB" → AB, "DLG-BC" → BC, "DLG-CA" → CA); nothing for other codes.
// A resistance to earth shared by the two phases does not enter this loop
// (both phases rise by the same voltage), and equal resistances in the two
// phases enter it only through the difference of the two fault currents,
// which the superimposed loop current follows. The ground loops instead see
// the shared resistance carrying the other phase's current too, which pulls
// their reactance off by up to a tenth of the line through 5 Ω.
std::optional<LoopId> dlgPhasePhaseLoop(const std::string& faultCode);

inline constexpr const char* DLG_LOOP_REASON =
    "Phase-phase loop of the two faulted phases: the fault resistance to earth does not enter it";

struct FaultedLoopChoice {
    LoopId loop;
    std::string reason;  // "" for the smallest-impedance rule
};
// The loop the distance analysis reports: for a double-phase-to-earth fault
// code the phase-phase loop of its two phases (when its locus exists), else
// `detectFaultedLoop`.
std::optional<FaultedLoopChoice> chooseFaultedLoop(const LociMap& loci,
                                                   const std::optional<std::string>& faultCode,
                                                   std::optional<double> timeMs,
                                                   double frequency = 50);

// Bisection for the first time ≥ t, then the nearer of it and its
// predecessor (the earlier on a tie). Empty input gives 0.
size_t findSampleIndexForTime(std::span<const double> times, double timeMs);

struct TimeWindow {
    double startMs = 0;
    double endMs = 0;
};
ImpedanceLocus subsampleLocus(const ImpedanceLocus& locus, size_t max = 3000,
                              std::optional<TimeWindow> window = std::nullopt);

// The displayed window: [inception − 20 ms, (clearance, or inception) + 40 ms].
TimeWindow distanceDisplayWindow(double inceptionMs, std::optional<double> clearanceMs);

// CT and VT ratios: unit factors for primary-flagged data (ka/ma, kv/mv),
// else the settings' instrument-transformer ratios (1 when the secondary is 0).
double currentRatioFor(const comtrade::AnalogChannel* channel, double ctPrimary, double ctSecondary);
double voltageRatioFor(const comtrade::AnalogChannel* channel, double vtPrimary, double vtSecondary);

// The channel map filled from voltage-channel detection (nothing when none).
std::optional<DistanceChannelMap> channelMapFromDetection(
    const analysis::VoltageChannelDetection& detection);

struct ZoneShape {
    std::string kind;  // "mho" or "polygon"
    CharacteristicCurve outline;
    double centreR = 0, centreX = 0, radius = 0;  // mho only
};
struct ZoneSet {
    std::vector<ZoneShape> main;
    std::vector<ZoneShape> ground;  // polygonal mode with both loop kinds shown
};
ZoneSet buildZoneCharacteristics(const DistanceProtectionSettings& settings, bool showPhaseLoops,
                                 bool showGroundLoops);

bool pointInZone(const ZoneShape& zone, double r, double x);

struct ZoneEntry {
    LoopId loop;
    size_t zoneIndex = 0;  // 0-based: zone "Z<zoneIndex + 1>"
    double r = 0, x = 0;
};
// For each active loop in order, the locus sample nearest the instant; the
// first valid point inside a zone (zones in list order) gives the entry.
std::optional<ZoneEntry> zoneEntryAt(const LociMap& loci, std::span<const LoopId> activeLoops,
                                     double timeMs, const ZoneSet& zones);

struct DistanceAxes {
    double extent = 0;  // E
    double rMin = 0, rMax = 0, xMin = 0, xMax = 0;
};
DistanceAxes distanceAxisScale(const DistanceProtectionSettings& settings, bool bothLoopKinds);

// "k₀ = <mag> ∠<angle>°" and "(<re> ± j<|im|>)" of the settings panel.
std::string k0Text(const ComplexValue& k0);
std::string k0RectText(const ComplexValue& k0);

// ---- Playback bar (shared with the differential tab) ----------------------

inline constexpr double PLAYBACK_SPEEDS[] = {0.5, 1, 2, 4, 8};
// The next speed of the cycling button (0.5 → 1 → 2 → 4 → 8 → 0.5); a custom
// speed goes to the first preset above it (0.5 after the last).
double nextPlaybackSpeed(double speed);
// A custom speed entry: accepted when 0 < value ≤ 100.
std::optional<double> parsePlaybackSpeed(const std::string& text);
// "<n>x" label of the speed button.
std::string playbackSpeedLabel(double speed);

struct PlaybackState {
    double timeMs = 0;
    bool playing = false;
};
// Play pressed: at the end, playback restarts from the beginning.
PlaybackState startPlayback(PlaybackState state, double startMs, double endMs);
// One animation frame: advances by 0.02 × min(frame interval, 100) × speed ms;
// reaching the end stops playback there.
PlaybackState advancePlayback(PlaybackState state, double frameIntervalMs, double speed,
                              double endMs);
// Slider step: span/1000 (0.1 when the span is 0).
double playbackSliderStep(double startMs, double endMs);

// Auto-zoom target: the bounding box of the visible points, size
// n = max(width, height, 0.15·E), half-width 0.9·n in both axes.
struct ViewBox {
    double rMin = 0, rMax = 0, xMin = 0, xMax = 0;
};
std::optional<ViewBox> autoZoomTarget(std::span<const double> r, std::span<const double> x,
                                      double extent);
// One render step towards the target: 4 % of the difference where the target
// is larger, 1 % where it is smaller.
ViewBox approachView(const ViewBox& shown, const ViewBox& target);

// Loci of a recording with the settings' channel map (filled from detection
// when absent) and ratios; the ground loops of line-to-line mode use phase
// voltages derived from the line-to-line ones.
struct DistanceLociResult {
    bool available = false;
    std::string message;  // the missing-channels text when unavailable
    DistanceChannelMap channelMap;
    ComplexValue k0;
    double ctRatio = 1, vtRatio = 1;
    LociMap loci;
};
DistanceLociResult computeDistanceLoci(const comtrade::Recording& recording,
                                       const DistanceProtectionSettings& settings);

// The fault inputs found elsewhere: the effective fault window (−1 = none)
// and the classifier's fault code.
struct DistanceFaultInputs {
    double inceptionMs = -1;
    double clearanceMs = -1;
    std::optional<std::string> faultCode;
};

// A recording's distance analysis: the loci, the window used (the
// settings' own inception/clearance when set, else the inputs') and the
// faulted loop chosen around that inception (over the whole recording
// without one). The distance tab and the command line both report this.
struct DistanceAnalysis {
    DistanceLociResult loci;
    double inceptionMs = -1;
    double clearanceMs = -1;
    std::optional<std::string> faultCode;
    std::optional<FaultedLoopChoice> faulted;
};
// `reuse`: loci already computed for the same channel map, line impedances,
// ratios and filtering (a zone or window edit), taken instead of computing
// them again.
DistanceAnalysis analyzeDistanceProtection(const comtrade::Recording& recording,
                                           const DistanceProtectionSettings& settings,
                                           const DistanceFaultInputs& inputs,
                                           const DistanceLociResult* reuse = nullptr);
// True when two settings give the same loci.
bool sameLociInputs(const DistanceProtectionSettings& a, const DistanceProtectionSettings& b);

// What one zone does with a loop's impedance from `fromMs` on: the first
// valid sample inside it, and the first instant at which the impedance has
// stayed inside continuously for the zone's time since it last entered (the
// zone would trip). Reverse zones are judged the same way.
struct ZoneVerdict {
    size_t zoneIndex = 0;
    std::optional<double> enteredMs;
    std::optional<double> tripMs;
};
std::vector<ZoneVerdict> zoneVerdicts(const ImpedanceLocus& locus, const LoopId& loop,
                                      const DistanceProtectionSettings& settings, double fromMs);

}  // namespace velmor::protection
