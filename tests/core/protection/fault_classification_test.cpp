/*
 * Tests the phasor-based fault-type classifier, both with voltages and currents and with currents
 * only, and the label and code text for each fault kind. It also covers phase-letter parsing,
 * angle wrapping and conversion of the user settings. Small helpers build phase phasors from
 * complex numbers or sequence components, rotate patterns between phases and fake whole
 * recordings. The time-scan tests run scanFaultClassification over these recordings, then check
 * segments, notes, evidence trails, cause features, evolving faults, segment merging, DC-offset
 * reporting, line-to-line reconstruction and override handling.
 */
#include <gtest/gtest.h>

#include <complex>

#include "core/analysis/sequence.h"
#include "core/protection/fault_classification.h"
#include "fault_test_signals.h"

namespace velmor::protection {
namespace {

using namespace test;
using C = std::complex<double>;

Phasor ph(C z) {
    // Converts to the Phasor form used by the classifier: magnitude and angle in degrees.
    return {std::abs(z), std::arg(z) * 180 / PI};
}

// This is the 120° rotation operator, used to build B and C from sequence components.
const C A = std::polar(1.0, 2 * PI / 3);

// Phase phasors from sequence phasors (A reference).
std::array<C, 3> fromSequence(C i0, C i1, C i2) {
    // Standard synthesis: Ia = I0+I1+I2, Ib = I0+a²I1+aI2, Ic = I0+aI1+a²I2.
    return {i0 + i1 + i2, i0 + A * A * i1 + A * i2, i0 + A * i1 + A * A * i2};
}

struct Pattern {
    std::array<C, 3> v, i;
};

PhasorMap mapOf(const std::array<C, 3>& p, char kind) {
    PhasorMap m;
    const char* letters[3] = {"A", "B", "C"};
    // Keys are the kind letter plus the phase, e.g. "VA" or "IC", which is the naming the
    // classifier reads.
    for (int k = 0; k < 3; ++k) m[std::string(1, kind) + letters[k]] = ph(p[static_cast<size_t>(k)]);
    return m;
}

SequenceComponents seqOf(const std::array<C, 3>& p) {
    return analysis::calculateSequenceComponents(ph(p[0]), ph(p[1]), ph(p[2]));
}

// Voltages go in directly, while currents, their sequence components and the grounding choice
// travel in ClassifyInputs.
FaultClassification classify(const Pattern& p, const std::string& grounding = "auto") {
    ClassifyInputs in;
    in.currents = mapOf(p.i, 'I');
    in.currentSequence = seqOf(p.i);
    in.groundingType = grounding;
    return classifyFaultType(mapOf(p.v, 'V'), seqOf(p.v), in);
}

C pol(double m, double deg) {
    return std::polar(m, deg * PI / 180);
}

// A healthy balanced ABC set with 63.5 on each phase and the usual −120°/120° spacing.
const std::array<C, 3> V_OK = {pol(63.5, 0), pol(63.5, -120), pol(63.5, 120)};

// Rotates a pattern so that phase A's quantities land on phase B (A→B, B→C, C→A).
std::array<C, 3> rotate(const std::array<C, 3>& p) {
    return {p[2], p[0], p[1]};
}

Pattern slgA() {
    // VA falls to 19 (about 30 %) while IA rises to 2000 lagging 80°. B and C keep healthy
    // voltages and a token 1 A.
    return {{pol(19, 0), V_OK[1], V_OK[2]}, {pol(2000, -80), pol(1, 0), pol(1, 0)}};
}
Pattern llBC() {
    // VB and VC collapse to 33 and move toward antiphase. IB and IC are equal and opposite, so no
    // zero-sequence current flows.
    return {{V_OK[0], pol(33, -175), pol(33, 175)}, {pol(0.5, 0), pol(1000, -170), pol(1000, 10)}};
}
Pattern dlgBC() {
    // I0 and I2 point opposite I1 (100° = −80° + 180°), so IA = (600 + 400 − 1000)∠100° = 0 and
    // only B and C carry fault current.
    const auto i = fromSequence(pol(600, 100), pol(1000, -80), pol(400, 100));
    return {{V_OK[0], pol(10, -120), pol(10, 120)}, i};
}

TEST(ClassifyFaultType, PhasorPatternOfEveryFaultType) {
    struct Case {
        const char* name;
        Pattern p;
        std::string grounding;
        std::string type;
        std::vector<std::string> phases;
        std::string code;
    };
    const Pattern dlg = dlgBC();
    // Rotating moves the faulted B and C onto C and A. The type text lists them as A-C while the
    // code is DLG-CA.
    const Pattern dlgCA = {rotate(dlg.v), rotate(dlg.i)};
    const std::vector<Case> cases = {
        {"SLG-A", slgA(), "auto", "Single Line-to-Ground (A-G)", {"A"}, "SLG-A"},
        {"LL-BC", llBC(), "auto", "Line-to-Line (B-C)", {"B", "C"}, "LL-BC"},
        {"DLG-BC", dlg, "auto", "Double Line-to-Ground (B-C-G)", {"B", "C"}, "DLG-BC"},
        {"DLG-CA", dlgCA, "auto", "Double Line-to-Ground (A-C-G)", {"A", "C"}, "DLG-CA"},
        {"3-phase",
         {{pol(20, 0), pol(20, -120), pol(20, 120)}, {pol(2000, -80), pol(2000, 160), pol(2000, 40)}},
         "auto", "Three-Phase (ABC)", {"A", "B", "C"}, "3-Phase"},
        {"open conductor (voltage)",
         {{pol(0.5, 0), V_OK[1], V_OK[2]}, {pol(0, 0), pol(200, -140), pol(200, 100)}},
         "auto", "Open Conductor (A-V)", {"A"}, "OpenConductor-Voltage"},
        {"open conductor (current)",
         {V_OK, {pol(0.1, 0), pol(200, -120), pol(200, 120)}},
         "auto", "Open Conductor (A-I)", {"A"}, "OpenConductor-Current"},
        {"compensated single phase without V0",
         {{pol(60, 0), pol(63.5, -120), pol(63.5, 120)}, {pol(40, 0), pol(1, 0), pol(1, 0)}},
         "compensated", "Single Phase (A)", {"A"}, "SLG-A"},
    };
    for (const auto& c : cases) {
        const auto r = classify(c.p, c.grounding);
        EXPECT_EQ(r.type(), c.type) << c.name;
        EXPECT_EQ(r.phases, c.phases) << c.name;
        EXPECT_EQ(classificationCode(r.kind, r.phases), c.code) << c.name;
    }
}

TEST(ClassifyFaultType, BalancedWithoutCurrentsIsUnknownAndCollapsedVoltagesIgnored) {
    // Without any current inputs, balanced voltages cannot be classified and give Unknown.
    EXPECT_EQ(classifyFaultType(mapOf(V_OK, 'V'), seqOf(V_OK)).type(), "Unknown");
    // Every voltage below 5 % of pre-fault: the voltage ratios are not used,
    // so an LL current pattern decides.
    const Pattern ll = llBC();
    ClassifyInputs in;
    in.currents = mapOf(ll.i, 'I');
    in.currentSequence = seqOf(ll.i);
    in.preFaultVoltages = mapOf(V_OK, 'V');
    // Every magnitude here (≤ 2.5) is under 5 % of 63.5 = 3.175, so the voltage ratios are dropped
    // and the line-to-line current pattern decides.
    const std::array<C, 3> collapsed = {pol(1, 0), pol(2.5, 50), pol(0.5, 170)};
    const auto r = classifyFaultType(mapOf(collapsed, 'V'), seqOf(collapsed), in);
    EXPECT_EQ(r.type(), "Line-to-Line (B-C)");
}

TEST(ClassifyFromCurrents, CurrentOnlyPatterns) {
    const auto slg = slgA().i;
    EXPECT_EQ(classifyFromCurrents(mapOf(slg, 'I'), seqOf(slg)).type(), "Single Line-to-Ground (A-G)");
    const auto ll = llBC().i;
    EXPECT_EQ(classifyFromCurrents(mapOf(ll, 'I'), seqOf(ll)).type(), "Line-to-Line (B-C)");
    const auto dlg = dlgBC().i;
    EXPECT_EQ(classifyFromCurrents(mapOf(dlg, 'I'), seqOf(dlg)).type(), "Double Line-to-Ground (B-C-G)");
    // Equal, evenly spaced currents with no negative or zero sequence are expected to read as
    // three-phase.
    const std::array<C, 3> bal = {pol(100, 0), pol(100, -120), pol(100, 120)};
    EXPECT_EQ(classifyFromCurrents(mapOf(bal, 'I'), seqOf(bal)).type(), "Three-Phase (ABC)");
}

TEST(ClassificationCode, LabelAndCodeOfEveryKind) {
    using K = FaultKind;
    using E = EarthFaultCharacter;
    struct Case {
        K kind;
        std::vector<std::string> phases;
        E character;
        std::string label;
        std::string code;
    };
    const std::vector<Case> cases = {
        {K::SingleLineToGround, {"B"}, E::Arc, "Single Line-to-Ground (B-G) — Arc SPEF", "SPEF-Arc"},
        {K::GroundFault, {}, E::Sustainable, "Ground Fault — Sustainable SPEF", "SPEF-Sustainable"},
        {K::SingleLineToGround, {"A"}, E::Attenuating,
         "Single Line-to-Ground (A-G) — Attenuating SPEF", "SPEF-Attenuating"},
        {K::SinglePhase, {"C"}, E::None, "Single Phase (C)", "SLG-C"},
        {K::LineToLine, {"A", "C"}, E::None, "Line-to-Line (A-C)", "LL-CA"},
        {K::DoubleLineToGround, {"A", "B"}, E::None, "Double Line-to-Ground (A-B-G)", "DLG-AB"},
        {K::DoubleLineToGround, {"C", "A"}, E::None, "Double Line-to-Ground (C-A-G)", "DLG-CA"},
        {K::ThreePhase, {"A", "B", "C"}, E::None, "Three-Phase (ABC)", "3-Phase"},
        {K::GroundFault, {}, E::None, "Ground Fault", "Ground"},
        {K::OpenConductorCurrent, {"B"}, E::None, "Open Conductor (B-I)", "OpenConductor-Current"},
        {K::OpenConductorVoltage, {"A"}, E::None, "Open Conductor (A-V)", "OpenConductor-Voltage"},
        {K::SignalQualityInsufficient, {}, E::None, "Signal Quality Insufficient",
         "SignalQualityInsufficient"},
        {K::LineToLine, {"A"}, E::None, "Line-to-Line (A-)", "Unknown"},
        {K::Unknown, {}, E::None, "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(faultKindLabel(c.kind, c.phases, c.character), c.label) << c.label;
        EXPECT_EQ(classificationCode(c.kind, c.phases, c.character), c.code) << c.label;
    }
}

TEST(PhaseLetter, Names) {
    // The letter is found in a variety of name forms, including lower case, trailing digits and a
    // phase word. A neutral name like IN yields an empty string.
    EXPECT_EQ(phaseLetterOf("VA"), "A");
    EXPECT_EQ(phaseLetterOf("i_b"), "B");
    EXPECT_EQ(phaseLetterOf("UC1"), "C");
    EXPECT_EQ(phaseLetterOf("PHASE-B current"), "B");
    EXPECT_EQ(phaseLetterOf("IN"), "");
    EXPECT_DOUBLE_EQ(wrapAngleDegrees(180), 180);
    // Angles are wrapped into (−180, 180], so −180 maps to 180, 540 to 180 and −190 to 170.
    EXPECT_DOUBLE_EQ(wrapAngleDegrees(-180), 180);
    EXPECT_DOUBLE_EQ(wrapAngleDegrees(540), 180);
    EXPECT_DOUBLE_EQ(wrapAngleDegrees(-190), 170);
}

TEST(FaultIdSettings, ConversionKeepsOnlyOverriddenChoices) {
    EXPECT_EQ(DEFAULT_FAULT_ID_SETTINGS.groundingType, "auto");
    EXPECT_EQ(DEFAULT_FAULT_ID_SETTINGS.channels.va, -1);
    FaultIdSettings s;
    s.groundingType = "compensated";
    s.slgDlgMethod = "rf-comparison";
    s.channels.va = 1;
    s.phaseRotation = "ACB";
    s.voltageType = "line-to-line";
    // With every override flag off, channel indices, grounding and method fall back to their
    // defaults. Rotation and voltage type are carried through regardless.
    auto o = classificationOptionsFromSettings(s);
    EXPECT_FALSE(o.channelIndices);
    EXPECT_EQ(o.groundingType, "auto");
    EXPECT_EQ(o.slgDlgMethod, "phase-comparison");
    EXPECT_EQ(o.phaseRotation, "ACB");
    EXPECT_EQ(o.voltageType, "line-to-line");
    // The three flags switch on, in order, the channel map, the grounding type and the SLG/DLG
    // method.
    s.overrides = {true, true, true};
    o = classificationOptionsFromSettings(s);
    ASSERT_TRUE(o.channelIndices);
    EXPECT_EQ(o.channelIndices->va, 1);
    EXPECT_EQ(o.groundingType, "compensated");
    EXPECT_EQ(o.slgDlgMethod, "rf-comparison");
}

// --- The scan on synthetic recordings ---

ThreePhaseRecording recordingOf(const Pattern& fault, double faultMs, double clearMs,
                                double durationMs = 300) {
    // The pre-fault state is healthy balanced voltages. The fault state replaces the voltages with
    // the pattern's.
    const PhaseState vPre{V_OK[0], V_OK[1], V_OK[2]};
    const PhaseState iPre = balanced(200, -20);
    const PhaseState vF{fault.v[0], fault.v[1], fault.v[2]};
    // During the fault the load current stays and the fault current adds to it.
    const PhaseState iF{iPre.a + fault.i[0], iPre.b + fault.i[1], iPre.c + fault.i[2]};
    // A clearMs of −1 is used below for a fault that never clears within the recording.
    return makeRecording(vPre, vF, iPre, iF, faultMs, clearMs, durationMs);
}

TEST(ScanFaultClassification, SingleLineToGroundWithEvidenceAndCause) {
    const auto r = recordingOf(slgA(), 100, 180);
    ClassificationOptions opt;
    // The expected cause date and hour follow from this start time, with 14:30 truncated to hour
    // 14.
    opt.startTime = 1709303400000.0;  // 2024-03-01 14:30
    // The arguments are samples, channels, timestamps in ms, a 50 Hz nominal frequency, the fault
    // window in ms, and options.
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, 180}, opt);
    ASSERT_TRUE(tl);
    EXPECT_EQ(tl->mode, "delta-dual");
    ASSERT_EQ(tl->segments.size(), 1u);
    EXPECT_EQ(tl->segments[0].classification, "SLG-A");
    EXPECT_FALSE(tl->isEvolving);
    // The scan steps in 10 ms, so the 80 ms window yields several scan points that merge into one
    // SLG-A segment.
    EXPECT_DOUBLE_EQ(tl->stepMs, 10);
    EXPECT_EQ(faultTypeLabel(*tl), "SLG-A");
    ASSERT_TRUE(tl->evidence);
    const auto& ev = *tl->evidence;
    EXPECT_EQ(ev.method, "fids");
    EXPECT_EQ(ev.fidsPhase, "A");
    ASSERT_FALSE(ev.decisionTrail.empty());
    EXPECT_EQ(ev.decisionTrail.front().step, 1);
    EXPECT_EQ(ev.decisionTrail.back().test, "Classification complete");
    EXPECT_EQ(ev.decisionTrail.back().conclusion, "Result: Single Line-to-Ground (A-G)");
    EXPECT_EQ(ev.groundingType.label, "Solidly Grounded");
    ASSERT_TRUE(ev.phaseComparison);
    ASSERT_EQ(ev.phaseComparison->currents.size(), 4u);
    // The fourth current row is the zero-sequence one, labelled "0".
    EXPECT_EQ(ev.phaseComparison->currents[3].phase, "0");
    EXPECT_GT(ev.confidence, 0);
    ASSERT_TRUE(tl->cause);
    ASSERT_TRUE(tl->cause->features.date);
    EXPECT_EQ(*tl->cause->features.date, 61);
    EXPECT_EQ(*tl->cause->features.time, 14);
    EXPECT_TRUE(tl->notes.empty()) << tl->notes.front();
}

TEST(ScanFaultClassification, UnclearedFaultIsCappedAndGetsSpefCharacter) {
    // The recording is 700 ms long and the fault never clears, so the scan must stop on its own.
    const auto r = recordingOf(slgA(), 100, -1, 700);
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, -1});
    ASSERT_TRUE(tl);
    EXPECT_NE(std::find(tl->notes.begin(), tl->notes.end(),
                        "Fault did not clear within recording — scan capped at 20 cycles."),
              tl->notes.end());
    ASSERT_EQ(tl->segments.size(), 1u);
    EXPECT_EQ(tl->segments[0].classification, "SPEF-Sustainable");
    EXPECT_EQ(tl->segments[0].type, "Single Line-to-Ground (A-G) — Sustainable SPEF");
    // The cap is 20 cycles of 20 ms at 50 Hz, so no segment may end after 100 + 400 = 500 ms.
    EXPECT_LE(tl->segments[0].endMs, 100 + 20 * 20 + 1e-9);
}

TEST(ScanFaultClassification, NoInceptionNeedsSteadyOpenConductor) {
    // Zero fault currents and healthy fault voltages leave pre-fault and fault states identical,
    // so no inception is found and no timeline is returned.
    const auto healthy = recordingOf({V_OK, {0, 0, 0}}, 100, 180);
    EXPECT_FALSE(scanFaultClassification(healthy.analog, healthy.channels, healthy.t, 50, {}));
    // Phase A open from the start.
    const PhaseState v{pol(0.2, 0), V_OK[1], V_OK[2]};
    const PhaseState i{pol(0, 0), pol(200, -140), pol(200, 100)};
    // The open-phase state is used both before and after the "fault" time, so only the
    // steady-state open-conductor check can report it.
    const auto open = makeRecording(v, v, i, i, 100, 180);
    const auto tl = scanFaultClassification(open.analog, open.channels, open.t, 50, {});
    ASSERT_TRUE(tl);
    ASSERT_EQ(tl->segments.size(), 1u);
    EXPECT_EQ(tl->segments[0].classification, "OpenConductor-Voltage");
    EXPECT_EQ(tl->notes.back(),
              "Steady-state OpenConductor condition detected: no inception (condition present from recording start).");
}

TEST(ScanFaultClassification, CurrentOnlyAndEarlyFaultNotes) {
    // The fault starts at 15 ms, less than one 20 ms cycle of pre-fault data, which triggers the
    // note that load current is not removed.
    auto r = recordingOf(dlgBC(), 15, 150);
    // Dropping the first three channels removes the voltages, leaving currents only.
    r.analog.erase(r.analog.begin(), r.analog.begin() + 3);
    r.channels.erase(r.channels.begin(), r.channels.begin() + 3);
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {15, 150});
    ASSERT_TRUE(tl);
    EXPECT_EQ(tl->mode, "total-i-only");
    const std::vector<std::string> expected = {
        "No voltage channels. Classification based on currents only.",
        "Recording starts near fault — load current not removed from analysis."};
    EXPECT_EQ(tl->notes, expected);
    ASSERT_FALSE(tl->segments.empty());
    EXPECT_EQ(tl->segments[0].classification, "DLG-BC");
    ASSERT_TRUE(tl->evidence);
    EXPECT_EQ(tl->evidence->groundingType.label, "Cannot infer — current-only recording");
}

TEST(ScanFaultClassification, NoChannelsOrTimestampsGiveNothing) {
    const auto r = recordingOf(slgA(), 100, 180);
    // Empty timestamps, or a sole channel that is neither a voltage nor a current, give no
    // timeline.
    EXPECT_FALSE(scanFaultClassification(r.analog, r.channels, {}, 50, {100, 180}));
    std::vector<comtrade::AnalogChannel> other = {channel("Temp", "C", 1)};
    EXPECT_FALSE(scanFaultClassification({r.analog[0]}, other, r.t, 50, {100, 180}));
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

// A recording whose fault changes kind: SLG-A from 100 ms, three-phase from
// 200 ms, cleared at 300 ms.
ThreePhaseRecording evolvingRecording() {
    ThreePhaseRecording r;
    r.t = timeAxis(400, 4000);
    const PhaseState vPre{V_OK[0], V_OK[1], V_OK[2]};
    const PhaseState iPre = balanced(200, -20);
    const Pattern slg = slgA();
    // The three-phase stage replaces the current outright instead of adding load current to it.
    const PhaseState v3 = balanced(15), i3 = balanced(2500, -80);
    auto wave = [&](C pre, C first, C second) {
        // The breakpoints at 0, 100, 200 and 300 ms switch each channel between pre-fault, SLG,
        // three-phase and back to pre-fault.
        return sectionsFor(r.t, {{0, pre}, {100, first}, {200, second}, {300, pre}});
    };
    r.analog = {wave(vPre.a, slg.v[0], v3.a), wave(vPre.b, slg.v[1], v3.b),
                wave(vPre.c, slg.v[2], v3.c), wave(iPre.a, iPre.a + slg.i[0], i3.a),
                wave(iPre.b, iPre.b + slg.i[1], i3.b), wave(iPre.c, iPre.c + slg.i[2], i3.c)};
    // The channel order matches the analog rows above: three voltages in kV, then three currents
    // in A.
    r.channels = {channel("VA", "kV", 1), channel("VB", "kV", 2), channel("VC", "kV", 3),
                  channel("IA", "A", 4),  channel("IB", "A", 5),  channel("IC", "A", 6)};
    return r;
}

TEST(ScanFaultClassification, EvolvingFaultGivesTwoSegments) {
    const auto r = evolvingRecording();
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, 300});
    ASSERT_TRUE(tl);
    ASSERT_EQ(tl->segments.size(), 2u);
    EXPECT_EQ(tl->segments[0].classification, "SLG-A");
    EXPECT_EQ(tl->segments[1].classification, "3-Phase");
    EXPECT_TRUE(tl->isEvolving);
    // An evolving timeline joins its segment codes with an arrow.
    EXPECT_EQ(faultTypeLabel(*tl), "SLG-A → 3-Phase");
    EXPECT_EQ(tl->segmentEvidence.size(), 2u);
    // Every scan point is accounted for by exactly one segment.
    int points = 0;
    for (const auto& s : tl->segments) points += s.pointCount;
    EXPECT_EQ(points, static_cast<int>(tl->scanPoints.size()));
}

TEST(ScanFaultClassification, ShortWindowGivesSingleClassification) {
    // The 30 ms window is too narrow for a timeline, so a single point is classified and no
    // evidence is attached.
    const auto r = recordingOf(slgA(), 100, 130);
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, 130});
    ASSERT_TRUE(tl);
    EXPECT_EQ(tl->notes.back(), "Fault window too narrow for timeline — single classification only.");
    ASSERT_EQ(tl->segments.size(), 1u);
    EXPECT_EQ(tl->segments[0].pointCount, 1);
    EXPECT_FALSE(tl->evidence);
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

std::vector<ScanPoint> pointsOf(const std::string& codes) {
    std::vector<ScanPoint> out;
    double t = 0;
    for (char c : codes) {
        // 'a' maps to SLG-A, 'd' to DLG-BC, and any other character to 3-Phase. Points are 10 ms
        // apart starting at 0.
        const std::string code = c == 'a' ? "SLG-A" : c == 'd' ? "DLG-BC" : "3-Phase";
        out.push_back({t, code, {}, code});
        t += 10;
    }
    return out;
}

TEST(SegmentMerge, ShortSegmentsAreAbsorbedIntoThePrecedingOne) {
    struct Case {
        std::string points;
        std::vector<std::string> codes;
        std::vector<int> counts;
    };
    const std::vector<Case> cases = {
        {"aaaddaaa", {"SLG-A"}, {8}},                     // short DLG absorbed, the two join
        {"aaaddttt", {"SLG-A", "3-Phase"}, {5, 3}},       // short DLG absorbed into the first
        {"ddaaaa", {"SLG-A"}, {4}},                       // short lead-in dropped
        {"aadd", {"DLG-BC"}, {2}},                        // none kept: the later of a tie
        {"aaadddtttaaa", {"SLG-A", "DLG-BC", "3-Phase", "SLG-A"}, {3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        // The second argument, 3, is the shortest run kept as its own segment.
        const auto segs = classification_detail::mergeScanPoints(pointsOf(c.points), 3);
        std::vector<std::string> codes;
        std::vector<int> counts;
        for (const auto& s : segs) {
            codes.push_back(s.classification);
            counts.push_back(s.pointCount);
        }
        EXPECT_EQ(codes, c.codes) << c.points;
        EXPECT_EQ(counts, c.counts) << c.points;
    }
    const auto segs = classification_detail::mergeScanPoints(pointsOf("aaaddttt"), 3);
    // The first segment covers points at 0…40 ms, the two absorbed DLG points included, so its end
    // is 40.
    EXPECT_DOUBLE_EQ(segs[0].endMs, 40);  // extended over the absorbed points
    // Empty input yields no segments.
    EXPECT_TRUE(classification_detail::mergeScanPoints({}, 3).empty());
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

TEST(ScanFaultClassification, DcOffsetIsReportedAsDistortion) {
    auto r = recordingOf(slgA(), 100, 200);
    // Fully offset fault current on phase A: a decaying DC term as large as
    // the fault current's peak.
    const double peak = 2000 * std::sqrt(2.0), tau = 40;
    for (size_t i = 0; i < r.t.size(); ++i) {
        const double t = r.t[i];
        // analog[3] is IA. The offset is added only inside the 100–200 ms fault.
        if (t >= 100 && t < 200) r.analog[3][i] += peak * std::exp(-(t - 100) / tau);
    }
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, 200});
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->ctSaturationMetrics);
    // Metrics are per phase, A first. Only A shows DC offset, and B stays normal.
    EXPECT_EQ((*tl->ctSaturationMetrics)[0].status, "dc-offset");
    EXPECT_EQ((*tl->ctSaturationMetrics)[1].status, "normal");
    // A DC offset is reported as distortion without listing any phase as saturated.
    EXPECT_FALSE(tl->ctSaturationPhases);
    ASSERT_FALSE(tl->notes.empty());
    const std::string& note = tl->notes.front();
    EXPECT_EQ(note.rfind("Current distortion detected — Phase A: DC offset transient (H2/H1 = ", 0), 0u) << note;
    EXPECT_NE(note.find("%). Current-based sequence ratios (I₂/I₁, I₀/I₁) may be unreliable on saturated phases. Classification will prioritize voltage evidence where available."),
              std::string::npos);
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

TEST(ScanFaultClassification, LineToLineVoltagesAreReconstructed) {
    auto r = recordingOf(slgA(), 100, 180);
    std::vector<std::vector<double>> ll(3);
    for (size_t k = 0; k < 3; ++k) {
        const auto& x = r.analog[k];
        const auto& y = r.analog[(k + 1) % 3];
        // Each line voltage is phase k minus phase k+1, giving VAB, VBC and VCA in turn.
        for (size_t i = 0; i < x.size(); ++i) ll[k].push_back(x[i] - y[i]);
    }
    const std::vector<std::vector<double>> analog = {ll[0], ll[1], ll[2], r.analog[3], r.analog[4],
                                                     r.analog[5]};
    const std::vector<comtrade::AnalogChannel> ch = {
        channel("VAB", "kV", 1), channel("VBC", "kV", 2), channel("VCA", "kV", 3),
        channel("IA", "A", 4),   channel("IB", "A", 5),   channel("IC", "A", 6)};
    const auto tl = scanFaultClassification(analog, ch, r.t, 50, {100, 180});
    ASSERT_TRUE(tl);
    ASSERT_FALSE(tl->notes.empty());
    EXPECT_EQ(tl->notes.front(), "Line-to-line voltages detected. Phase voltages derived assuming V₀ = 0.");
    EXPECT_EQ(tl->llReconstructed, true);
    EXPECT_EQ(tl->mode, "delta-dual");
    ASSERT_FALSE(tl->segments.empty());
    EXPECT_EQ(tl->segments[0].phases, std::vector<std::string>{"A"});
    ASSERT_TRUE(tl->evidence);
    // V0 cannot be recovered from line-to-line voltages, so no V0/V1 ratio is reported.
    EXPECT_FALSE(tl->evidence->v0v1Ratio);
    const auto& trail = tl->evidence->decisionTrail;
    ASSERT_FALSE(trail.empty());
    EXPECT_EQ(trail.front().test, "Voltage source");
    EXPECT_EQ(trail.front().conclusion, "Reconstructed from line-to-line channels (V₀ unavailable)");
    EXPECT_EQ(trail.front().step, 1);
}

TEST(ScanFaultClassification, OverridesLeadTheDecisionTrail) {
    const auto r = recordingOf(slgA(), 100, 180);
    FaultIdSettings s;
    // Per the flag order, channels and grounding are overridden and the SLG/DLG method keeps its
    // default.
    s.overrides = {true, true, false};
    // The indices match the recording's own channel order, VA…IC as 1…6.
    s.channels = {1, 2, 3, 4, 5, 6};
    s.groundingType = "solidly";
    const auto opt = classificationOptionsFromSettings(s);
    const auto tl = scanFaultClassification(r.analog, r.channels, r.t, 50, {100, 180}, opt);
    ASSERT_TRUE(tl && tl->evidence);
    const auto& trail = tl->evidence->decisionTrail;
    ASSERT_GE(trail.size(), 3u);
    EXPECT_EQ(trail[0].test, "User-specified channels");
    EXPECT_EQ(trail[0].conclusion, "VA=1, VB=2, VC=3, IA=4, IB=5, IC=6");
    EXPECT_EQ(trail[0].status, "override");
    EXPECT_EQ(trail[1].test, "Grounding type");
    EXPECT_EQ(trail[1].conclusion, "User-specified: Solidly Grounded");
    EXPECT_EQ(tl->evidence->groundingType.basis, "User-specified");
    EXPECT_EQ(tl->segments[0].classification, "SLG-A");
}

}  // namespace
}  // namespace velmor::protection
