/*
 * Classifies a recorded fault over time. From the analog arrays, channel descriptions, timestamps
 * and fault timing it builds a `Scan`, picks the voltage and current phase triples, takes
 * pre-fault references and classifies every half cycle between inception and clearance. The
 * resulting points are merged into segments, which then receive evidence, earth-fault character
 * and a probable cause. `scanFaultClassification` runs these steps in a fixed order: each writes
 * into the shared `Scan` or timeline, and later steps read what earlier ones set, such as the
 * triples, `preV`/`preI`, `deltaMode` and `ctSaturated`. `Scan::classifyAt` is the per-instant
 * classifier used by both the half-cycle loop and the narrow-window case.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/analysis/channel_detection.h"
#include "core/protection/classification_detail.h"

// The half-cycle scan of the fault window: channel choice, pre-fault
// references, the classification at each step, segments, and the evidence
// and cause of each segment. Each step of `scanFaultClassification` is a
// function of its own below; a step that ends the scan says so by its result.

namespace velmor::protection {

using namespace classification_detail;

namespace classification_detail {

// Uses the sample nearest the requested time. `locator` must already be set (by `prepareScan`),
// and `pos` must index `data`.
Phasor Scan::phasorAt(int pos, double time) const {
    return analysis::calculatePhasorAtSample(data[static_cast<size_t>(pos)], t,
                                             locator->nearest(time), f);
}

std::array<Phasor, 3> Scan::triple(const PhaseTriple& p, double time) const {
    return {phasorAt(p.pos[0], time), phasorAt(p.pos[1], time), phasorAt(p.pos[2], time)};
}

std::string Scan::modeName() const {
    // Example: both triples in delta mode give "delta-dual". Only currents without enough
    // pre-fault give "total-i-only".
    const std::string kind = v && i ? "dual" : v ? "v-only" : "i-only";
    return std::string(deltaMode ? "delta-" : "total-") + kind;
}

ClassifyInputs Scan::inputs() const {
    ClassifyInputs in;
    in.thresholds = opt.thresholds;
    in.lineImpedance = opt.lineImpedance;
    in.slgDlgMethod = opt.slgDlgMethod;
    in.groundingType = opt.groundingType;
    in.ctSaturatedPhases = ctSaturated;
    in.residualMeasured = residualMeasured;
    return in;
}

// Tries the voltage classifier first and falls back to the current classifier when the result is
// Unknown. When the result still names no phases and a pre-fault voltage exists, it tries further
// in turn: the residual-voltage angle, an instant one cycle earlier, and finally the phases sagged
// below half.
std::optional<FaultClassification> Scan::classifyAt(double time) const {
    const auto& thr = opt.thresholds;
    std::optional<std::array<Phasor, 3>> V, I;
    if (v)
        V = triple(*v, time);
    if (i)
        I = triple(*i, time);
    std::optional<SequenceComponents> vseq, iseq;
    // In delta mode with a reference, the sequence components come from the change since
    // pre-fault, which removes the load. The phase maps passed on still carry the totals.
    if (V)
        vseq = sequenceOf(deltaMode && preV ? difference(*V, *preV) : *V, acb());
    if (I)
        iseq = sequenceOf(deltaMode && preI ? difference(*I, *preI) : *I, acb());
    // Without voltages only the current classifier can run. With neither triple there is no
    // result.
    if (!V) {
        if (I)
            return classifyFromCurrents(mapOf(*I, 'I'), *iseq, thr);
        return std::nullopt;
    }
    ClassifyInputs in = inputs();
    if (I) {
        in.currents = mapOf(*I, 'I');
        in.currentSequence = iseq;
        if (deltaMode && preI)
            in.preFaultCurrents = mapOf(*preI, 'I');
    }
    if (preV)
        in.preFaultVoltages = mapOf(*preV, 'V');
    FaultClassification result = classifyFaultType(mapOf(*V, 'V'), *vseq, in);
    if (result.kind == FaultKind::Unknown && I)
        result = classifyFromCurrents(mapOf(*I, 'I'), *iseq, thr);
    // A result that names phases, or the lack of a pre-fault voltage to compare with, ends the
    // search. Everything below only tries to find the phases.
    if (!result.phases.empty() || !preV)
        return result;

    // The ground indicator is the larger of V₀/V₁ and I₀/I₁, with V₁ and I₁ floored at 1. Example:
    // V₀ = 20 and V₁ = 100 give 0.2.
    const double ground =
        std::max(ratio(vseq->zero.magnitude, std::max(vseq->positive.magnitude, 1.0)),
                 iseq ? ratio(iseq->zero.magnitude, std::max(iseq->positive.magnitude, 1.0)) : 0.0);
    const bool groundPresent = ground > thr.groundThreshold;
    // Skipped when the phase voltages were derived with V₀ assumed zero, because their residual
    // angle is not measured.
    if (result.kind == FaultKind::GroundFault && !llReconstructed) {
        const auto ph = phaseFromResidualVoltageAngle(*V, *preV);
        if (!ph.empty())
            return slg(ph);
    }
    // Looks one cycle back, but only when that instant is more than one cycle after the recording
    // start.
    const double earlier = time - T;
    if (earlier > t0 + T) {
        const auto Ve = triple(*v, earlier);
        int best = -1;
        double bestDrop = 0;
        // Picks the phase with the largest sag at the earlier instant. Ties keep the lower letter.
        for (int k = 0; k < 3; ++k) {
            const auto ku = static_cast<size_t>(k);
            const double pre = (*preV)[ku].magnitude;
            const double dr = pre > 0 ? std::max(0.0, 1 - Ve[ku].magnitude / pre) : 0;
            if (best < 0 || dr > bestDrop) {
                best = k;
                bestDrop = dr;
            }
        }
        const auto bu = static_cast<size_t>(best);
        const double pre = (*preV)[bu].magnitude;
        const double nowDrop = pre > 0 ? std::max(0.0, 1 - (*V)[bu].magnitude / pre) : 0;
        // Used only when the earlier sag was at least 30 % and at least twice the present one
        // (floored at 1 %). Earlier 0.5 with now 0.2 passes (0.5 ≥ 0.4), while now 0.3 fails.
        if (bestDrop >= 0.3 && bestDrop >= 2 * std::max(nowDrop, 0.01)) {
            ClassifyInputs ein = inputs();
            std::optional<SequenceComponents> eiseq;
            if (i) {
                const auto Ie = triple(*i, earlier);
                ein.currents = mapOf(Ie, 'I');
                ein.currentSequence =
                    sequenceOf(deltaMode && preI ? difference(Ie, *preI) : Ie, acb());
                if (deltaMode && preI)
                    ein.preFaultCurrents = mapOf(*preI, 'I');
            }
            ein.preFaultVoltages = mapOf(*preV, 'V');
            // `preV` is present on this path, so delta mode always subtracts it here.
            const auto evseq = sequenceOf(deltaMode ? difference(Ve, *preV) : Ve, acb());
            const auto earlierResult = classifyFaultType(mapOf(Ve, 'V'), evseq, ein);
            if (!earlierResult.phases.empty())
                return earlierResult;
            const auto ph = phaseFromResidualVoltageAngle(Ve, *preV);
            if (!ph.empty())
                return slg(ph);
        }
    }
    // Last fallback: the phases below half their pre-fault magnitude. One low phase gives SLG or
    // single-phase and two give DLG or LL, depending on the ground indicator. Zero or three low
    // phases keep the earlier result.
    std::vector<std::string> low;
    for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<size_t>(k);
        const double pre = (*preV)[ku].magnitude;
        const double q = pre > 0 ? (*V)[ku].magnitude / pre : 1;
        if (q < 0.5)
            low.push_back(LETTERS[k]);
    }
    if (low.size() == 1) {
        return groundPresent ? slg(low[0]) : singlePhase(low[0]);
    }
    if (low.size() == 2)
        return groundPresent ? dlgSorted(low[0], low[1]) : llSorted(low[0], low[1]);
    return result;
}

// The position of a referenced channel: index − 1 when that channel carries
// the referenced name, else the first channel of that name (files whose
// channel numbers are not 1, 2, 3, ... still resolve).
static int positionOf(const analysis::ChannelRef& ref,
                      const std::vector<comtrade::AnalogChannel>& channels) {
    // `ChannelRef` indices are 1-based.
    const long long p = ref.index - 1;
    if (p >= 0 && static_cast<size_t>(p) < channels.size() &&
        channels[static_cast<size_t>(p)].name == ref.name) {
        return static_cast<int>(p);
    }
    for (size_t k = 0; k < channels.size(); ++k) {
        if (channels[k].name == ref.name)
            return static_cast<int>(k);
    }
    // With no name match an in-range index is still used. Otherwise −1, which `tripleValid`
    // rejects.
    return p >= 0 && static_cast<size_t>(p) < channels.size() ? static_cast<int>(p) : -1;
}

PhaseTriple tripleFromRefs(const analysis::PhaseRefs& r,
                           const std::vector<comtrade::AnalogChannel>& channels) {
    PhaseTriple p;
    p.pos = {positionOf(r.a, channels), positionOf(r.b, channels), positionOf(r.c, channels)};
    return p;
}

bool tripleValid(const PhaseTriple& p, size_t count) {
    // Any position that is negative or at or beyond `count` invalidates the whole triple.
    for (int q : p.pos) {
        if (q < 0 || static_cast<size_t>(q) >= count)
            return false;
    }
    return true;
}

}  // namespace classification_detail

namespace {

// Samples I₀, and V₀ when voltages exist, at ten evenly spaced instants from the segment's start
// to its end, both included. The caller must ensure `s.i` is set.
EarthFaultCharacter earthFaultCharacter(const Scan& s, const FaultSegment& seg) {
    std::vector<double> i0s, v0s;
    const double dur = seg.endMs - seg.startMs;
    for (int k = 0; k <= 9; ++k) {
        const double p = seg.startMs + k / 9.0 * dur;
        i0s.push_back(sequenceOf(s.triple(*s.i, p), s.acb()).zero.magnitude);
        if (s.v)
            v0s.push_back(sequenceOf(s.triple(*s.v, p), s.acb()).zero.magnitude);
    }
    double mean = 0;
    for (double x : i0s)
        mean += x;
    mean /= static_cast<double>(i0s.size());
    // Arc: I₀ varies strongly (standard deviation above 0.4 of the mean) and its largest value
    // exceeds 1.8 times the median. The second test catches the case where the median is zero
    // while some sample is not.
    if (mean > 0) {
        double var = 0;
        for (double x : i0s)
            var += (x - mean) * (x - mean);
        const double sd = std::sqrt(var / static_cast<double>(i0s.size()));
        std::vector<double> sorted = i0s;
        std::sort(sorted.begin(), sorted.end());
        // The upper middle element, index 5 of the ten samples.
        const double median = sorted[sorted.size() / 2];
        if (sd / mean > 0.4 && median > 0 && sorted.back() / median > 1.8)
            return EarthFaultCharacter::Arc;
        if (median == 0 && sd / mean > 0.4 && sorted.back() > 0)
            return EarthFaultCharacter::Arc;
    }
    if (!v0s.empty()) {
        // Compares the mean V₀ of the first and last thirds (three samples each of ten). A ratio
        // below 0.7 means the residual voltage decays.
        const size_t third = std::max<size_t>(1, v0s.size() / 3);
        double first = 0, last = 0;
        for (size_t k = 0; k < third; ++k) {
            first += v0s[k];
            last += v0s[v0s.size() - 1 - k];
        }
        first /= static_cast<double>(third);
        last /= static_cast<double>(third);
        if (first > 0 && last / first < 0.7)
            return EarthFaultCharacter::Attenuating;
    }
    // Neither arcing nor decaying.
    return EarthFaultCharacter::Sustainable;
}

// The position of a referenced channel: index − 1 when that channel carries

// What channel detection found, before the phase triples are chosen.
struct ChannelChoice {
    // `explicitChannels` is set when the options fix channel numbers, `llSamples` holds complete
    // line-to-line arrays when reconstruction is possible, and `residual` is the measured
    // residual-voltage channel index or −1.
    analysis::ClassificationChannels det;
    bool explicitChannels = false;
    std::string voltageType;  // the option, "" when automatic
    std::optional<analysis::LLSamples> llSamples;
    int residual = -1;
};

// The recording's arrays as spans of the time axis' length: short channels
// are padded with NaN so that every window stays in bounds.
void prepareScan(Scan& s, const std::vector<std::vector<double>>& analog,
                 const std::vector<comtrade::AnalogChannel>& channels,
                 std::span<const double> timestamps, double frequency, const FaultTiming& timing,
                 const ClassificationOptions& options) {
    // `T` is the period in ms, for example 20 ms at 50 Hz.
    s.opt = options;
    s.f = analysis::nominalFrequencyOrDefault(frequency);
    s.T = 1000.0 / s.f;
    s.t = timestamps;
    s.n = timestamps.size();
    // `front` and `back` need non-empty timestamps, which `scanFaultClassification` checks before
    // calling.
    s.t0 = timestamps.front();
    s.tEnd = timestamps.back();
    s.inception = timing.inceptionMs;
    s.clearance = timing.clearanceMs;
    s.locator.emplace(timestamps);
    // Arrays or channel descriptions beyond the shorter list are ignored.
    const size_t count = std::min(analog.size(), channels.size());
    s.channels.assign(channels.begin(), channels.begin() + static_cast<std::ptrdiff_t>(count));
    for (size_t k = 0; k < count; ++k)
        s.data.push_back(analog[k]);
    // Reserving means no later push_back reallocates `padded`, so the spans stored in `data` keep
    // pointing at live buffers.
    s.padded.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        if (analog[k].size() < s.n) {
            s.padded.push_back(analog[k]);
            // Padding with NaN makes windows past a short channel's end yield NaN instead of
            // invented zeros.
            s.padded.back().resize(s.n, std::numeric_limits<double>::quiet_NaN());
            s.data[k] = s.padded.back();
        }
    }
}

// Step 1: channel detection and the line-to-line voltages; nothing when the
// recording has no usable channel.
std::optional<ChannelChoice> chooseChannels(const Scan& s, std::vector<std::string>& notes) {
    const auto& used = s.channels;
    const size_t count = used.size();
    ChannelChoice c;
    c.det = analysis::detectClassificationChannels(used);
    c.explicitChannels = s.opt.channelIndices.has_value();
    c.voltageType = s.opt.voltageType.value_or("");
    const auto& det = c.det;
    // The line-to-line path runs only without explicit channels, never when the option forces
    // phase-neutral, and only when detection or the option says line-to-line.
    if (!c.explicitChannels && c.voltageType != "phase-neutral" &&
        (det.voltageMode == "line-to-line" || c.voltageType == "line-to-line")) {
        if (auto ll = analysis::autoDetectLLChannels(used)) {
            analysis::LLChannelSet set{ll->vab, ll->vbc, ll->vca};
            std::vector<std::vector<double>> arrays;
            arrays.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                // Copies each channel into owned arrays for `ensureCompleteLLSamples`.
                arrays.emplace_back(s.data[k].begin(), s.data[k].end());
            }
            c.llSamples = analysis::ensureCompleteLLSamples(set, arrays);
        }
        c.residual = analysis::findResidualVoltageChannel(used);
        if (c.llSamples) {
            notes.push_back(
                c.residual >= 0
                    ? "Line-to-line voltages + measured residual voltage detected. Phase voltages "
                      "derived with neutral displacement (V₀) preserved."
                    : "Line-to-line voltages detected. Phase voltages derived assuming V₀ = 0.");
        } else {
            notes.push_back(
                "Line-to-line voltages detected but insufficient channels for reconstruction. "
                "Classification based on currents only.");
        }
    }
    if (!c.explicitChannels) {
        // Fails only when detection found no voltages, no currents and no line-to-line samples.
        // Explicit selections are checked later, in `choosePhaseTriples`.
        if (!det.voltages && !det.currents && !c.llSamples)
            return std::nullopt;
        if (!det.voltages && det.voltageMode == "none") {
            notes.push_back("No voltage channels. Classification based on currents only.");
        }
        if (!det.currents) {
            notes.push_back(
                "No current channels. Classification based on voltages only — phase "
                "identification may be less reliable.");
        }
    }
    return c;
}

// Step 2: enough recording before inception for a pre-fault reference.
void choosePreFaultReference(Scan& s, std::vector<std::string>& notes) {
    // Needs at least 1.5 cycles between the recording start and inception. At 50 Hz an inception
    // 25 ms after the start is too early (30 ms needed). A negative inception also fails.
    s.enoughPre = s.inception >= 0 && s.inception - s.t0 >= 1.5 * s.T;
    if (!s.enoughPre) {
        notes.push_back("Recording starts near fault — load current not removed from analysis.");
    }
    // E is two cycles before inception, but never before one cycle after the start. With t0 = 0
    // and T = 20, inception 100 gives E = 60 and inception 30 gives E = 20.
    s.E = std::max(s.t0 + s.T, s.inception - 2 * s.T);
}

// Step 3: the voltage and current triples, from the options' channel numbers
// or from detection; false when an explicit choice names no valid triple.
bool choosePhaseTriples(Scan& s, const ChannelChoice& c, std::vector<std::string>& notes) {
    const size_t count = s.channels.size();
    if (c.explicitChannels) {
        const auto& ch = *s.opt.channelIndices;
        // Channel numbers are 1-based. Zero or a negative number in any of the three leaves that
        // triple unselected.
        if (ch.va > 0 && ch.vb > 0 && ch.vc > 0) {
            PhaseTriple p;
            p.pos = {ch.va - 1, ch.vb - 1, ch.vc - 1};
            if (tripleValid(p, count))
                s.v = p;
        }
        if (ch.ia > 0 && ch.ib > 0 && ch.ic > 0) {
            PhaseTriple p;
            p.pos = {ch.ia - 1, ch.ib - 1, ch.ic - 1};
            if (tripleValid(p, count))
                s.i = p;
        }
        if (!s.v && !s.i)
            return false;
        if (!s.v) {
            notes.push_back("No voltage channels selected. Classification based on currents only.");
        }
        if (!s.i) {
            notes.push_back("No current channels selected. Classification based on voltages only.");
        }
        return true;
    }
    if (c.det.voltages) {
        const auto p = tripleFromRefs(*c.det.voltages, s.channels);
        if (tripleValid(p, count))
            s.v = p;
    }
    if (c.det.currents) {
        const auto p = tripleFromRefs(*c.det.currents, s.channels);
        if (tripleValid(p, count))
            s.i = p;
    }
    return true;
}

// Step 4: phase voltages derived from line-to-line ones (with the measured
// residual voltage where there is one).
void reconstructFromLineToLine(Scan& s, const ChannelChoice& c, ClassificationTimeline& tl) {
    // Forcing line-to-line discards a detected phase-voltage triple when reconstruction data
    // exists.
    if (c.voltageType == "line-to-line" && c.llSamples)
        s.v.reset();
    // Reconstructs only when no phase-voltage triple remains, line-to-line samples exist, and the
    // channels were not chosen explicitly.
    if (s.v || !c.llSamples || c.explicitChannels)
        return;
    std::optional<std::span<const double>> res;
    if (c.residual >= 0 && static_cast<size_t>(c.residual) < s.channels.size()) {
        res = s.data[static_cast<size_t>(c.residual)];
    }
    auto pn = analysis::derivePNFromLL(c.llSamples->vab, c.llSamples->vbc, c.llSamples->vca, res);
    s.derived = {std::move(pn.van), std::move(pn.vbn), std::move(pn.vcn)};
    // The derived arrays are padded to `n` like the recording channels.
    for (auto& d : s.derived)
        d.resize(s.n, std::numeric_limits<double>::quiet_NaN());
    PhaseTriple p;
    for (int k = 0; k < 3; ++k) {
        // Derived phases are appended after the recording channels, so their positions are count,
        // count+1 and count+2. The spans point into `s.derived`, which is not resized after this.
        s.data.push_back(s.derived[static_cast<size_t>(k)]);
        p.pos[static_cast<size_t>(k)] = static_cast<int>(s.data.size()) - 1;
    }
    s.v = p;
    // `llReconstructed` means V₀ was assumed zero. With a measured residual the derived V₀ is
    // real, and `residualMeasured` is set instead.
    s.llReconstructed = !res.has_value();
    s.residualMeasured = res.has_value();
    if (s.llReconstructed)
        tl.llReconstructed = true;
}

// Step 5: voltages that are essentially zero at every probe are dropped (with
// live currents) or end the scan (unless another current set shows an open
// phase); false ends the scan.
bool dropDeadVoltages(Scan& s, std::vector<std::string>& notes) {
    if (!s.v)
        return true;
    const double T = s.T, inception = s.inception, clearance = s.clearance;
    // Probes half a cycle in, at a quarter, half and three quarters of the recording, and half a
    // cycle before the end, each clamped into the recording.
    std::vector<double> probes = {std::min(s.t0 + T / 2, s.tEnd), s.t0 + 0.25 * (s.tEnd - s.t0),
                                  s.t0 + 0.5 * (s.tEnd - s.t0), s.t0 + 0.75 * (s.tEnd - s.t0),
                                  std::max(s.tEnd - T / 2, s.t0)};
    // This test needs a strictly positive inception.
    if (inception > 0) {
        probes.push_back(std::max(s.t0 + T, inception - T));
        probes.push_back(std::min((inception + (clearance >= 0 ? clearance : s.tEnd)) / 2, s.tEnd));
    }
    bool liveV = false, liveI = false;
    for (double p : probes) {
        // A magnitude of 1, in the channel's units, is the threshold for a live triple.
        if (maxMag(s.triple(*s.v, p)) >= 1)
            liveV = true;
        if (s.i && maxMag(s.triple(*s.i, p)) >= 1)
            liveI = true;
    }
    if (liveV)
        return true;
    if (liveI) {
        s.v.reset();
        notes.push_back(
            "Voltage channels present but essentially zero across all probes. Proceeding with "
            "current-only classification.");
        return true;
    }
    const auto sets = analysis::detectAllCurrentSets(s.channels);
    // With at most one current set, dead voltages without live currents end the scan.
    if (sets.size() <= 1)
        return false;
    // Two cycles before inception, but at least one cycle after the start.
    const double at = inception >= 0 ? std::max(s.t0 + T, inception - 2 * T) : s.t0 + T;
    for (size_t k = 1; k < sets.size(); ++k) {
        const auto p = tripleFromRefs(sets[k], s.channels);
        if (!tripleValid(p, s.channels.size()))
            continue;
        const auto I = s.triple(p, at);
        // True keeps the scan going with the dead voltage triple still selected.
        if (isOpenPhaseCurrentSet(I[0], I[1], I[2]))
            return true;
    }
    return false;
}

// Step 6: without an inception only a steady open conductor is reported.
std::optional<ClassificationTimeline> steadyOpenConductor(const Scan& s,
                                                          ClassificationTimeline tl) {
    const double T = s.T;
    if (!s.v)
        return std::nullopt;
    const double span = s.tEnd - s.t0;
    // The probe lies between three and ten cycles in, at mid-recording when that falls inside. For
    // a 200 ms recording at T = 20: min(100, 200) = 100 and max(60, 100) = 100, so m = t0 + 100.
    const double m = s.t0 + std::max(3 * T, std::min(span / 2, 10 * T));
    // The probe must leave a full cycle on each side of it.
    if (m < s.t0 + T || m > s.tEnd - T)
        return std::nullopt;
    const auto V = s.triple(*s.v, m);
    ClassifyInputs in;
    in.thresholds = s.opt.thresholds;
    if (s.i) {
        const auto I = s.triple(*s.i, m);
        in.currents = mapOf(I, 'I');
        in.currentSequence = sequenceOf(I, s.acb());
    }
    // Total quantities with no pre-fault data, since there is no inception to take a reference
    // from.
    const auto r = classifyFaultType(mapOf(V, 'V'), sequenceOf(V, s.acb()), in);
    if (!isOpenConductor(r.kind))
        return std::nullopt;
    const std::string code = classificationCode(r.kind, r.phases);
    // One segment spans the whole recording with a point count of 1.
    tl.segments.push_back({code, r.phases, r.type(), s.t0, s.tEnd, 1, r.kind});
    tl.scanPoints.push_back({m, code, r.phases, r.type(), r.kind});
    tl.notes.push_back(
        "Steady-state OpenConductor condition detected: no inception (condition present from "
        "recording start).");
    return tl;
}

// Step 7: the pre-fault phasors, and the current chain checked against them:
// a severely unbalanced pre-fault current with a balanced voltage (and no
// other current set that shares the unbalance) is a measurement problem and
// ends the scan with a "Signal Quality Insufficient" segment (true). Else the
// pre-fault unbalance decides between delta and total quantities.
bool takePreFaultReferences(Scan& s, const std::vector<analysis::PhaseRefs>& currentSets,
                            ClassificationTimeline& tl) {
    auto& notes = tl.notes;
    const double T = s.T, inception = s.inception, clearance = s.clearance;
    // Pre-fault phasors are taken only when `enoughPre`. Otherwise both stay empty, and delta mode
    // is already off.
    if (s.enoughPre) {
        if (s.v)
            s.preV = s.triple(*s.v, s.E);
        if (s.i)
            s.preI = s.triple(*s.i, s.E);
    }
    // Without pre-fault currents both the chain check and the delta decision are skipped.
    if (!s.preI)
        return false;
    const auto iq = sequenceOf(*s.preI, s.acb());
    // `r` is the pre-fault I₂/I₁ unbalance, and `sv` the same ratio for voltage.
    const double r = ratio(iq.negative.magnitude, iq.positive.magnitude);
    std::optional<double> sv;
    if (s.preV) {
        const auto vq = sequenceOf(*s.preV, s.acb());
        sv = ratio(vq.negative.magnitude, vq.positive.magnitude);
    }
    // The largest current two cycles after inception, clamped to the recording end.
    const double peak = maxMag(s.triple(*s.i, std::min(inception + 2 * T, s.tEnd)));
    // Suspect chain: current unbalance above 30 % with a measured voltage unbalance below 5 %. The
    // fault current must exceed 1, and pre-fault I₁ must exceed both 0.5 and 2 % of that current.
    if (r > 0.3 && s.preV && !s.llReconstructed && sv && *sv < 0.05 && peak > 1 &&
        iq.positive.magnitude > std::max(0.5, 0.02 * peak)) {
        std::optional<double> smallest;
        // The other current sets (from index 1) are measured at E. The unbalance closest to `r` is
        // kept.
        for (size_t k = 1; k < currentSets.size(); ++k) {
            const auto p = tripleFromRefs(currentSets[k], s.channels);
            if (!tripleValid(p, s.channels.size()))
                continue;
            const auto q = sequenceOf(s.triple(p, s.E), s.acb());
            const double d = std::abs(ratio(q.negative.magnitude, q.positive.magnitude) - r);
            if (!smallest || d < *smallest)
                smallest = d;
        }
        // Another set within 0.2 of `r` makes the imbalance genuine. For example, 0.45 against
        // 0.35 differs by 0.10.
        if (smallest && *smallest <= 0.2) {
            notes.push_back("Pre-fault current unbalance (I₂/I₁ = " + pct1(r) +
                            "%) is correlated across " + std::to_string(currentSets.size()) +
                            " current sets (delta = " + pct1(*smallest) +
                            " pp). Treating as real primary-system imbalance, not CT fault — "
                            "proceeding with classification.");
        } else {
            const double end = clearance >= 0 ? clearance : s.tEnd;
            const FaultClassification sqi{FaultKind::SignalQualityInsufficient, {}};
            // A segment from inception to clearance, or to the recording end, with a point count
            // of 0.
            tl.segments.push_back({classificationCode(sqi.kind, sqi.phases),
                                   {},
                                   sqi.type(),
                                   inception,
                                   end,
                                   0,
                                   sqi.kind});
            notes.push_back(
                "Signal quality insufficient: pre-fault current is severely unbalanced (I₂/I₁ = " +
                pct1(r) + "%) while pre-fault voltage is balanced (V₂/V₁ = " + pct1(*sv) +
                "%). This is the textbook signature of a current measurement chain problem. Likely "
                "causes: faulty or saturated CT, broken phase wire, swapped current channels, or a "
                "relay measurement-circuit problem. Verify CT health and phase wiring before "
                "trusting any classification on this recording.");
            // True ends the scan, and the caller returns the timeline as it stands.
            return true;
        }
    }
    // Unbalance above 10 % switches to total quantities. Between 5 and 10 % (for example r = 0.08)
    // only a warning is added and delta mode stays.
    if (r > 0.1) {
        s.deltaMode = false;
        notes.push_back("Pre-fault current highly unbalanced (I₂/I₁ = " + pct1(r) +
                        "%) — using total quantities instead of delta.");
    } else if (r > 0.05) {
        notes.push_back("Pre-fault current shows moderate unbalance (I₂/I₁ = " + pct1(r) +
                        "%) — delta sequence results may be less reliable.");
    }
    return false;
}

// Step 8: current distortion over the whole fault; saturated phases demote
// the current ratios in every later classification.
std::optional<Distortion> measureWholeFaultDistortion(Scan& s, ClassificationTimeline& tl) {
    if (!s.i || s.inception < 0)
        return std::nullopt;
    // Probes 2, 3 and 4 cycles after inception.
    auto wholeFault = detectCurrentDistortion(s, s.inception, s.clearance, {2, 3, 4});
    if (!wholeFault)
        return std::nullopt;
    // Set before the scan, so every later `classifyAt` passes these phases through `inputs()`.
    s.ctSaturated = wholeFault->saturated;
    tl.ctSaturationMetrics = wholeFault->metrics;
    if (!s.ctSaturated.empty())
        tl.ctSaturationPhases = s.ctSaturated;
    const auto note = distortionNote(wholeFault->metrics);
    if (!note.empty())
        tl.notes.push_back(note);
    return wholeFault;
}

struct ScanRange {
    double start = 0, last = 0;
};

// Step 9: one cycle after inception to one cycle before clearance; an
// uncleared fault is scanned for at most 20 cycles.
ScanRange scanRange(const Scan& s, std::vector<std::string>& notes) {
    const double T = s.T;
    ScanRange r;
    r.start = s.inception + T;
    if (s.clearance >= 0) {
        // Clamped so that `last` is never before `start`.
        r.last = std::max(s.clearance - T, r.start);
    } else {
        // Example: inception 100, T = 20 and tEnd = 1000 give last = min(500, 1000) = 500.
        r.last = std::max(std::min(s.inception + 20 * T, s.tEnd), r.start);
        notes.push_back("Fault did not clear within recording — scan capped at 20 cycles.");
    }
    return r;
}

// Step 10: a window too narrow for a timeline gets one classification two
// cycles after inception.
std::optional<ClassificationTimeline> classifyNarrowWindow(
    const Scan& s, const ScanRange& range, const std::vector<analysis::PhaseRefs>& currentSets,
    ClassificationTimeline tl) {
    auto& notes = tl.notes;
    notes.push_back("Fault window too narrow for timeline — single classification only.");
    // Not even the first point fits inside the recording.
    if (range.start > s.tEnd)
        return std::nullopt;
    // Two cycles after inception, no earlier than the range start, clamped to the recording end.
    const double tp = std::min(std::max(s.inception + 2 * s.T, range.start), s.tEnd);
    auto r = s.classifyAt(tp);
    if (!r)
        return std::nullopt;
    // The alternate-set check needs both pre-fault references.
    if (!isOpenConductor(r->kind) && s.preV && s.preI) {
        if (auto oc = openConductorFromAlternateSet(s, currentSets)) {
            r = oc;
            notes.push_back(
                "OpenConductor detected via alternate current set fallback (narrow-window "
                "single-point; the classification's own current set showed no open conductor).");
        }
    }
    const std::string code = classificationCode(r->kind, r->phases);
    // A zero-length segment at `tp` with one point.
    tl.segments.push_back({code, r->phases, r->type(), tp, tp, 1, r->kind});
    tl.scanPoints.push_back({tp, code, r->phases, r->type(), r->kind});
    return tl;
}

// Step 11: a classification every half cycle; the scan stops early when the
// fault current collapses (two steps below 10 % of its peak).
void scanPoints(const Scan& s, const ScanRange& range, ClassificationTimeline& tl) {
    // Half-cycle steps; never more steps than samples, however late damaged
    // time stamps put the end of the range.
    double half = s.T / 2;
    // Example: range 120 to 300 at T = 20 gives half = 10 and 18 steps, so the loop runs k = 0..18
    // for 19 points. The 1e-9 keeps an exact multiple from rounding down.
    double stepCount = std::floor((range.last - range.start) / half + 1e-9);
    // The negated comparison also catches a NaN step count. The steps are cut to `n` and the step
    // is stretched to cover the range.
    if (!(stepCount <= static_cast<double>(s.n))) {
        stepCount = static_cast<double>(s.n);
        half = (range.last - range.start) / stepCount;
    }
    double peakI = 0;
    int lowRun = 0;
    const auto steps = static_cast<long long>(stepCount);
    for (long long k = 0; k <= steps; ++k) {
        const double p = range.start + static_cast<double>(k) * half;
        if (s.i) {
            const double largest = maxMag(s.triple(*s.i, p));
            peakI = std::max(peakI, largest);
            // `peakI` is a running maximum, so the test compares against the largest current seen
            // so far. One low step resets on recovery; two in a row stop the scan.
            if (largest < 0.1 * peakI) {
                if (++lowRun >= 2) {
                    tl.notes.push_back(
                        "Scan stopped early — fault current collapsed to <10% of peak.");
                    break;
                }
            } else {
                lowRun = 0;
            }
        }
        const auto r = s.classifyAt(p);
        // Instants without a classification are skipped, not recorded.
        if (!r)
            continue;
        tl.scanPoints.push_back(
            {p, classificationCode(r->kind, r->phases), r->phases, r->type(), r->kind});
    }
}

// The segment with the most scan points (the first on a tie).
size_t segmentWithMostPoints(const std::vector<FaultSegment>& kept) {
    // Only a strictly larger count replaces the best, so ties keep the earlier segment. `kept`
    // must be non-empty.
    size_t best = 0;
    for (size_t k = 1; k < kept.size(); ++k) {
        if (kept[k].pointCount > kept[best].pointCount)
            best = k;
    }
    return best;
}

// Step 12: the fault evidence gate: a "fault" whose phasors do not differ
// from the pre-fault ones (no V₀ jump, no sag, no current rise, no I₀ jump)
// is marked as without fault evidence.
void checkFaultEvidence(const Scan& s, const FaultSegment& seg, ClassificationTimeline& tl) {
    const double T = s.T, inception = s.inception;
    // Evidence is assumed when no triple exists, or when the reference two cycles before inception
    // would fall within the first cycle.
    bool evidence = (!s.v && !s.i) || inception - 2 * T < s.t0 + T;
    if (!evidence) {
        const double ref = inception - 2 * T;
        std::optional<std::array<Phasor, 3>> rV, rI;
        if (s.v)
            rV = s.triple(*s.v, ref);
        if (s.i)
            rI = s.triple(*s.i, ref);
        std::vector<double> probes;
        // Probes 0.5 to 3 cycles after inception that leave a cycle before the end, plus five
        // evenly spaced points over the segment clipped to [inception+T, tEnd−T].
        for (double c : {0.5, 1.0, 1.5, 2.0, 3.0}) {
            if (inception + c * T < s.tEnd - T)
                probes.push_back(inception + c * T);
        }
        const double a = std::max(inception + T, seg.startMs), b = std::min(seg.endMs, s.tEnd - T);
        if (b >= a) {
            for (int k = 0; k < 5; ++k)
                probes.push_back(a + (b - a) * k / 4.0);
        }
        for (double p : probes) {
            if (rV) {
                const auto V = s.triple(*s.v, p);
                const double r0 = sequenceOf(*rV, s.acb()).zero.magnitude;
                const double p0 = sequenceOf(V, s.acb()).zero.magnitude;
                // A V₀ jump means from below 0.001 to above 0.05, or a rise of more than 3 %. A
                // sag means any phase below 98 % of the largest pre-fault magnitude.
                if ((r0 < 0.001 && p0 > 0.05) || (r0 > 0 && p0 / r0 > 1.03))
                    evidence = true;
                if (minMag(V) < 0.98 * maxMag(*rV))
                    evidence = true;
            }
            if (rI) {
                const auto I = s.triple(*s.i, p);
                // A current rise of more than 2 %. An I₀ jump means from below 0.01 to above 0.05,
                // or a rise of more than 10 %.
                if (maxMag(I) > 1.02 * maxMag(*rI))
                    evidence = true;
                const double r0 = sequenceOf(*rI, s.acb()).zero.magnitude;
                const double p0 = sequenceOf(I, s.acb()).zero.magnitude;
                if ((r0 < 0.01 && p0 > 0.05) || (r0 > 0 && p0 / r0 > 1.1))
                    evidence = true;
            }
            if (evidence)
                break;
        }
    }
    // The flag is set only when no probe showed any change.
    if (!evidence) {
        tl.noFaultEvidence = true;
        tl.notes.push_back(
            "Fault evidence gate: pre-fault and during-fault phasors are essentially identical — "
            "no V0 jump, no voltage sag, no current rise, no I0 jump. Detection probably triggered "
            "on a transient that does not correspond to a real fault.");
    }
}

// Step 13: an open conductor that only another current set shows replaces
// the scan's segments.
void openConductorFallback(const Scan& s, const ScanRange& range,
                           const std::vector<analysis::PhaseRefs>& currentSets,
                           std::vector<FaultSegment>& kept, ClassificationTimeline& tl) {
    // An open-conductor segment already found keeps the scan's own segments.
    for (const auto& seg : kept) {
        if (isOpenConductor(seg.kind))
            return;
    }
    if (!s.preV || !s.preI)
        return;
    const auto oc = openConductorFromAlternateSet(s, currentSets);
    if (!oc)
        return;
    const int points = static_cast<int>(tl.scanPoints.size());
    // All segments are replaced by one spanning the scan range, with the scan's point count (at
    // least 1). The no-evidence flag is cleared.
    kept = {{classificationCode(oc->kind, oc->phases), oc->phases, oc->type(), range.start,
             range.last, std::max(1, points), oc->kind}};
    tl.noFaultEvidence.reset();
    tl.notes.push_back(
        "OpenConductor detected via alternate current set fallback (primary scan produced non-OC "
        "result; the classification's own current set showed no open conductor).");
}

// Step 14: earth faults of five cycles or more get their character.
void markEarthFaultCharacter(const Scan& s, std::vector<FaultSegment>& kept) {
    if (!s.i)
        return;
    for (auto& seg : kept) {
        const bool earth =
            seg.kind == FaultKind::SingleLineToGround || seg.kind == FaultKind::GroundFault;
        // Only SLG or ground-fault segments lasting five cycles or more, for example 100 ms at 50
        // Hz.
        if (!earth || seg.endMs - seg.startMs < 5 * s.T)
            continue;
        seg.character = earthFaultCharacter(s, seg);
        // The label and code are recomputed so that they include the character.
        seg.type = faultKindLabel(seg.kind, seg.phases, seg.character);
        seg.classification = classificationCode(seg.kind, seg.phases, seg.character);
    }
}

// Step 15: the evidence of each segment at its midpoint, with the current
// distortion of the whole fault (first segment) or of the segment.
void buildSegmentEvidence(const Scan& s, const std::vector<FaultSegment>& kept,
                          const std::optional<Distortion>& wholeFault, ClassificationTimeline& tl) {
    for (size_t k = 0; k < kept.size(); ++k) {
        const auto& seg = kept[k];
        const double mid = (seg.startMs + seg.endMs) / 2;
        EvidenceInputs in;
        in.result = {seg.kind, seg.phases};
        in.label = seg.type;
        if (s.v) {
            in.V = s.triple(*s.v, mid);
            // The same delta rule as in `classifyAt`: sequences from the change, phasors as
            // totals.
            in.vseq =
                sequenceOf(s.deltaMode && s.preV ? difference(*in.V, *s.preV) : *in.V, s.acb());
            in.refV = s.preV;
        }
        if (s.i) {
            in.I = s.triple(*s.i, mid);
            in.iseq =
                sequenceOf(s.deltaMode && s.preI ? difference(*in.I, *s.preI) : *in.I, s.acb());
            in.refI = s.preI;
        }
        FaultEvidence ev = buildFaultEvidence(s, in);
        // The first segment takes the whole-fault distortion. Later ones are measured over their
        // own span, 1 to 3 cycles after their start, and the last extends to clearance.
        if (k == 0) {
            if (wholeFault)
                ev.ctSaturation = wholeFault->metrics;
        } else if (s.i) {
            const double end = k + 1 == kept.size() && s.clearance >= 0 ? s.clearance : seg.endMs;
            if (auto d = detectCurrentDistortion(s, seg.startMs, end, {1, 2, 3})) {
                ev.ctSaturation = d->metrics;
            }
        }
        tl.segmentEvidence.push_back(std::move(ev));
    }
}

// Step 16: the probable cause of the first classified segment.
void classifyCause(const Scan& s, std::span<const double> timestamps, const FaultTiming& timing,
                   ClassificationTimeline& tl) {
    const auto& first = tl.segments.front();
    // No cause for a first segment classified Normal or Unknown, or when there is no evidence.
    if (first.classification == "Normal" || first.classification == "Unknown" ||
        tl.segmentEvidence.empty()) {
        return;
    }
    std::array<int, 3> vPos = {-1, -1, -1}, iPos = {-1, -1, -1};
    if (s.v)
        vPos = s.v->pos;
    if (s.i)
        iPos = s.i->pos;
    const auto features = extractCauseFeatures(tl.segmentEvidence.front(), s.data, timestamps, s.f,
                                               timing, vPos, iPos, first.phases, s.opt.startTime);
    std::optional<double> duration;
    // A duration is given only when clearance exists and follows inception.
    if (s.clearance - s.inception > 0 && s.clearance >= 0)
        duration = s.clearance - s.inception;
    std::optional<double> rate;
    // The sample rate in Hz from n−1 intervals over the span in ms. For example, 1001 samples over
    // 1000 ms give 1000 Hz.
    if (s.tEnd > s.t0)
        rate = static_cast<double>(s.n - 1) / (s.tEnd - s.t0) * 1000;
    tl.cause = classifyFaultCause(features, duration, s.f,
                                  tl.segmentEvidence.front().groundingType.label, rate);
}

}  // namespace

std::optional<ClassificationTimeline> scanFaultClassification(
    const std::vector<std::vector<double>>& analog,
    const std::vector<comtrade::AnalogChannel>& channels, std::span<const double> timestamps,
    double frequency, const FaultTiming& timing, const ClassificationOptions& options) {
    // `prepareScan` reads the first and last timestamps, so an empty axis must stop here.
    if (timestamps.empty())
        return std::nullopt;
    Scan s;
    prepareScan(s, analog, channels, timestamps, frequency, timing, options);
    ClassificationTimeline tl;
    tl.stepMs = s.T / 2;
    auto& notes = tl.notes;

    const auto choice = chooseChannels(s, notes);
    if (!choice)
        return std::nullopt;
    choosePreFaultReference(s, notes);
    if (!choosePhaseTriples(s, *choice, notes))
        return std::nullopt;
    reconstructFromLineToLine(s, *choice, tl);
    if (!s.v && !s.i)
        return std::nullopt;
    // Delta mode starts on whenever there is enough pre-fault recording. `takePreFaultReferences`
    // may turn it off.
    s.deltaMode = s.enoughPre;
    // The mode is recorded again after each step that may change the triples or delta mode.
    tl.mode = s.modeName();

    if (!dropDeadVoltages(s, notes))
        return std::nullopt;
    tl.mode = s.modeName();
    // Without an inception only a steady open conductor can be reported.
    if (s.inception < 0)
        return steadyOpenConductor(s, std::move(tl));

    const auto currentSets = analysis::detectAllCurrentSets(s.channels);
    if (currentSets.size() > 1) {
        notes.push_back("Multiple current sets detected (" + std::to_string(currentSets.size()) +
                        " windings) — using first set for classification.");
    }
    // True means a signal-quality segment was recorded, and no scan follows.
    if (takePreFaultReferences(s, currentSets, tl))
        return tl;
    tl.mode = s.modeName();

    const auto wholeFault = measureWholeFaultDistortion(s, tl);
    const ScanRange range = scanRange(s, notes);
    // For example, a clearance within two cycles of inception leaves no room for a timeline.
    if (range.last <= range.start)
        return classifyNarrowWindow(s, range, currentSets, std::move(tl));
    scanPoints(s, range, tl);
    if (tl.scanPoints.empty())
        return std::nullopt;

    // `mergeScanPoints` groups the scan points into segments using the minimum persistence from
    // the thresholds.
    std::vector<FaultSegment> kept = classification_detail::mergeScanPoints(
        tl.scanPoints, s.opt.thresholds.segmentMinPersistence);
    // Instability is only noted; the scan continues with all segments.
    if (kept.size() > 3) {
        notes.push_back("Classification unstable (" + std::to_string(kept.size()) +
                        " segments) — the scan may be picking up noise or post-fault transients. "
                        "Consider adjusting the fault window.");
    }
    // The gate judges the segment with the most points only.
    checkFaultEvidence(s, kept[segmentWithMostPoints(kept)], tl);
    openConductorFallback(s, range, currentSets, kept, tl);
    markEarthFaultCharacter(s, kept);
    buildSegmentEvidence(s, kept, wholeFault, tl);
    tl.segments = kept;
    // `segmentEvidence` holds one entry per kept segment in the same order, so the same index
    // picks the dominant segment's evidence.
    tl.evidence = tl.segmentEvidence[segmentWithMostPoints(kept)];
    bool anyUnknown = false;
    for (const auto& seg : tl.segments) {
        // An Unknown segment without an earth-fault character prevents the evolving flag.
        if (seg.kind == FaultKind::Unknown && seg.character == EarthFaultCharacter::None) {
            anyUnknown = true;
        }
    }
    // Evolving means more than one segment, with none Unknown.
    tl.isEvolving = tl.segments.size() > 1 && !anyUnknown;
    classifyCause(s, timestamps, timing, tl);
    return tl;
}

}  // namespace velmor::protection
