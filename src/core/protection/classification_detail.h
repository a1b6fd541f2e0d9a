#pragma once

// Shared pieces of fault classification: the elementary phasor tests used by
// the instant classifiers, the scan state over a recording, and the steps
// that the scan, the evidence builder, current-distortion and open-conductor
// detection share. Internal to the protection library.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/channel_detection.h"
#include "core/analysis/complex.h"
#include "core/analysis/phasor.h"
#include "core/protection/fault_classification.h"

namespace velmor::protection::classification_detail {

using analysis::Complex;

inline constexpr double PI = 3.14159265358979323846;
inline const char* const LETTERS[3] = {"A", "B", "C"};

std::string fixed0(double v);
std::string fixed1(double v);
std::string fixed2(double v);
// A fraction as a percentage with one decimal ("12.5").
std::string pct1(double fraction);
// "1.2 kA" from 1 kA, else whole amperes ("850 A").
std::string formatCurrent(double amps);
// As `formatCurrent` with one decimal below 1 kA.
std::string formatCurrent1(double amps);
std::string join(const std::vector<std::string>& items, std::string_view sep);

inline Complex toComplex(const Phasor& p) {
    return analysis::phasorToComplex(p);
}
// 0 when the denominator is not positive.
inline double ratio(double num, double den) {
    return den > 0 ? num / den : 0;
}
// Compensated, ungrounded and high-impedance systems.
bool isNonEffective(std::string_view grounding);

// Classification results.
FaultClassification slg(const std::string& x);
FaultClassification singlePhase(const std::string& x);
FaultClassification dlgSorted(std::string x, std::string y);
FaultClassification llSorted(std::string x, std::string y);
// The two phases other than `healthy`, with ground.
FaultClassification dlgOthers(const std::string& healthy);

// Per-phase view of a phasor map: the first entry of each phase letter.
struct PhaseSet {
    std::array<std::optional<Phasor>, 3> p;
    int count = 0;
    const std::optional<Phasor>& operator[](int k) const { return p[static_cast<size_t>(k)]; }
};
PhaseSet phasesOf(const PhasorMap& map);
inline double mag(const std::optional<Phasor>& p) {
    return p ? p->magnitude : 0;
}
// The largest magnitude of the entries that name a phase.
double largestMagnitude(const PhasorMap& map);

// The phase whose I₂ and I₀ angles agree (FIDS sectors, ±30°); empty when
// either is at or below `floor` or the angle is outside every sector.
std::string fidsPhase(const Phasor& i2, const Phasor& i0, double floor);

struct BetaSector {
    bool single = false;
    std::string value;  // phase letter or pair "AB", "BC", "CA"
};
// The sector of ∠I₂ − ∠I₁ (±30° around the single-phase and pair centres).
std::optional<BetaSector> betaSector(const Phasor& i2, const Phasor& i1, double floor);

struct NeutralShiftRow {
    std::string phase;
    double during = 0;
    double pre = 0;
};
struct NeutralShift {
    FaultKind kind = FaultKind::Unknown;  // single line or double line to ground
    std::vector<std::string> depressed;
};
// A full neutral shift (V₀/V₁ > 0.7) with one or two phases depressed and the
// others risen.
std::optional<NeutralShift> checkNeutralShift(const std::vector<NeutralShiftRow>& rows,
                                              std::optional<double> v0v1);
// The faulted phase from the −V₀ angle against the pre-fault phase angles, or
// from the one clearly largest voltage drop; empty when neither decides.
std::string phaseFromResidualVoltageAngle(const std::array<Phasor, 3>& during,
                                          const std::array<Phasor, 3>& pre);

// Three-phase sets.
SequenceComponents sequenceOf(const std::array<Phasor, 3>& p, bool acb);
std::array<Phasor, 3> difference(const std::array<Phasor, 3>& a, const std::array<Phasor, 3>& b);
// "VA", "VB", "VC" (kind 'V') or "IA"... → the phasors.
PhasorMap mapOf(const std::array<Phasor, 3>& p, char kind);
double maxMag(const std::array<Phasor, 3>& p);
double minMag(const std::array<Phasor, 3>& p);

// Open conductor from the voltage (one phase collapsed, the others alike) or
// the current signature (one phase without current, the others 120° apart).
std::optional<FaultClassification> detectOpenConductor(const PhasorMap* voltages,
                                                       const PhasorMap* currents,
                                                       const PhasorMap* preFaultCurrents);
// One current clearly missing (≤ 8 % of the largest), the other two alike.
bool isOpenPhaseCurrentSet(const Phasor& a, const Phasor& b, const Phasor& c);

// ---------------------------------------------------------------------------
// The scan over a recording.

using Span = std::span<const double>;

struct PhaseTriple {
    std::array<int, 3> pos = {-1, -1, -1};  // channel positions
};

// The channels, sample arrays and references of one scan. `data` holds a span
// per channel position (recording channels, then derived ones); every span
// has the length of the time axis (short channels are padded with NaN).
struct Scan {
    std::vector<Span> data;
    std::vector<std::vector<double>> padded;
    std::vector<std::vector<double>> derived;
    std::vector<comtrade::AnalogChannel> channels;
    Span t;
    size_t n = 0;
    double f = 50, T = 20, t0 = 0, tEnd = 0;
    double inception = -1, clearance = -1;
    std::optional<analysis::SampleLocator> locator;
    ClassificationOptions opt;
    std::optional<PhaseTriple> v, i;
    bool llReconstructed = false;
    bool residualMeasured = false;
    bool deltaMode = false;
    bool enoughPre = false;
    double E = 0;  // pre-fault reference time
    std::optional<std::array<Phasor, 3>> preV, preI;
    std::vector<std::string> ctSaturated;

    Phasor phasorAt(int pos, double time) const;
    std::array<Phasor, 3> triple(const PhaseTriple& p, double time) const;
    bool acb() const { return opt.phaseRotation == "ACB"; }
    // "delta-dual", "total-i-only" ...
    std::string modeName() const;
    ClassifyInputs inputs() const;
    std::optional<FaultClassification> classifyAt(double time) const;
};

PhaseTriple tripleFromRefs(const analysis::PhaseRefs& r,
                           const std::vector<comtrade::AnalogChannel>& channels);
bool tripleValid(const PhaseTriple& p, size_t count);

// Current distortion (DC offset, CT saturation) per phase.
struct Distortion {
    std::vector<CtSaturationMetric> metrics;
    std::vector<std::string> saturated;
};
// Probes `inception + k·T` for k in `probeCycles` (inside the recording and
// before `clearance − T`); nothing without currents or probes.
std::optional<Distortion> detectCurrentDistortion(const Scan& s, double inception, double clearance,
                                                  const std::vector<int>& probeCycles);
// The note for the distorted phases; empty when every phase is normal.
std::string distortionNote(const std::vector<CtSaturationMetric>& metrics);

// An open conductor seen in another current set at the pre-fault reference.
std::optional<FaultClassification> openConductorFromAlternateSet(
    const Scan& s, const std::vector<analysis::PhaseRefs>& sets);

struct EvidenceInputs {
    std::optional<std::array<Phasor, 3>> V, I;        // totals at the midpoint
    std::optional<SequenceComponents> vseq, iseq;     // the sets used
    std::optional<std::array<Phasor, 3>> refV, refI;  // pre-fault references
    FaultClassification result;
    std::string label;  // the segment's display text
};
FaultEvidence buildFaultEvidence(const Scan& s, const EvidenceInputs& in);

}  // namespace velmor::protection::classification_detail
