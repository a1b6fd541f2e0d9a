/*
 * Finds a single open phase in three-phase phasors, trying a collapsed voltage first and then a
 * collapsed current. One shape test, openShape, returns the low phase when it is far below the
 * largest while the other two stay close; each signature then adds its own rejections.
 * detectOpenConductor reads name-keyed phasor maps. openConductorFromAlternateSet walks the given
 * current sets, screens each with isOpenPhaseCurrentSet and returns the first classifyFaultType
 * result that is an open conductor.
 */
#include <algorithm>
#include <cmath>

#include "core/analysis/sequence.h"
#include "core/protection/classification_detail.h"

// Open-conductor detection: the voltage and current signatures of one phase
// that is open, and the same test on another current set of the recording.

namespace velmor::protection::classification_detail {

namespace {

// The low phase of three magnitudes when it fits the shape (ratio, spread, floor).
int openShape(const std::array<double, 3>& m, double r, double s, double f) {
    // A stable sort keeps phase order among equal magnitudes, so the lowest-index phase wins a tie
    // for lowest.
    std::array<int, 3> order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return m[static_cast<size_t>(a)] < m[static_cast<size_t>(b)];
    });
    const double low = m[static_cast<size_t>(order[0])], mid = m[static_cast<size_t>(order[1])],
                 high = m[static_cast<size_t>(order[2])];
    // The negated test also rejects a NaN largest magnitude.
    if (!(high >= f))
        return -1;
    // With ratio 0.1 and spread 0.25, magnitudes {0.05, 1.0, 1.1} give low/high 0.045 and |1.1 −
    // 1.0|/1.0 = 0.1, so phase 0 is returned; mid > 0 keeps the division defined.
    if (low / high <= r && mid > 0 && std::abs(high - mid) / mid <= s)
        return order[0];
    return -1;
}

}  // namespace

std::optional<FaultClassification> detectOpenConductor(const PhasorMap* voltages,
                                                       const PhasorMap* currents,
                                                       const PhasorMap* preFaultCurrents) {
    // A null map and a missing key both give nullopt.
    auto get = [](const PhasorMap* m, const char* name) -> std::optional<Phasor> {
        if (!m)
            return std::nullopt;
        auto it = m->find(name);
        if (it == m->end())
            return std::nullopt;
        return it->second;
    };
    const std::array<std::optional<Phasor>, 3> v = {get(voltages, "VA"), get(voltages, "VB"),
                                                    get(voltages, "VC")};
    const std::array<std::optional<Phasor>, 3> i = {get(currents, "IA"), get(currents, "IB"),
                                                    get(currents, "IC")};
    const bool haveV = v[0] && v[1] && v[2];
    const bool haveI = i[0] && i[1] && i[2];
    // When the voltage signature (ratio 0.1, spread 0.25, floor 1) is rejected, control falls
    // through to the current test.
    if (haveV) {
        const int k = openShape({v[0]->magnitude, v[1]->magnitude, v[2]->magnitude}, 0.1, 0.25, 1);
        if (k >= 0) {
            bool rejected = false;
            if (haveI) {
                const auto ku = static_cast<size_t>(k);
                const double cur = i[ku]->magnitude;
                // The pre-fault current of the same phase is looked up as "I" plus LETTERS[k]; a
                // rise above max(0.1, 0.5 %) rejects, so pre 200 allows up to 201 and 202 rejects.
                const auto pre = get(preFaultCurrents, std::string("I").append(LETTERS[k]).c_str());
                if (pre) {
                    rejected = cur - pre->magnitude > std::max(0.1, 0.005 * pre->magnitude);
                } else {
                    // With no pre-fault value, the low phase's current rejects above 102 % of the
                    // mean of the other two; a zero mean never rejects.
                    double sum = 0;
                    for (int j = 0; j < 3; ++j) {
                        if (j != k)
                            sum += i[static_cast<size_t>(j)]->magnitude;
                    }
                    const double mean = sum / 2;
                    rejected = mean > 0 && cur > 1.02 * mean;
                }
            }
            if (!rejected)
                return FaultClassification{FaultKind::OpenConductorVoltage, {LETTERS[k]}};
        }
    }
    if (haveI) {
        const int k = openShape({i[0]->magnitude, i[1]->magnitude, i[2]->magnitude}, 0.1, 0.3, 0.5);
        if (k >= 0) {
            bool rejected = false;
            std::vector<int> others;
            for (int j = 0; j < 3; ++j) {
                if (j != k)
                    others.push_back(j);
            }
            // Each remaining phase must keep at least 85 % of the largest voltage.
            if (haveV) {
                double largest = 0;
                for (const auto& p : v)
                    largest = std::max(largest, p->magnitude);
                for (int j : others) {
                    if (v[static_cast<size_t>(j)]->magnitude < 0.85 * largest)
                        rejected = true;
                }
            }
            // Zero over negative sequence must lie in [0.75, 1.4]; with no negative sequence the
            // check is skipped.
            const auto seq = analysis::calculateSequenceComponents(*i[0], *i[1], *i[2]);
            if (seq.negative.magnitude > 0) {
                const double q = seq.zero.magnitude / seq.negative.magnitude;
                if (q < 0.75 || q > 1.4)
                    rejected = true;
            }
            // The two remaining currents must be 120° ± 8° apart: 125° passes, 130° rejects.
            const double between =
                std::abs(wrapAngleDegrees(i[static_cast<size_t>(others[0])]->angle -
                                          i[static_cast<size_t>(others[1])]->angle));
            if (std::abs(between - 120) > 8)
                rejected = true;
            if (!rejected)
                return FaultClassification{FaultKind::OpenConductorCurrent, {LETTERS[k]}};
        }
    }
    return std::nullopt;
}

// Largest at least 1, smallest at most 8 % of it, and the two larger within 20 % of each other; a
// zero middle magnitude makes the spread infinite and fails.
bool isOpenPhaseCurrentSet(const Phasor& a, const Phasor& b, const Phasor& c) {
    std::array<double, 3> m = {a.magnitude, b.magnitude, c.magnitude};
    std::sort(m.begin(), m.end());
    if (!(m[2] >= 1))
        return false;
    if (m[0] / m[2] > 0.08)
        return false;
    return std::abs(m[2] - m[1]) / m[1] <= 0.2;
}

std::optional<FaultClassification> openConductorFromAlternateSet(
    const Scan& s, const std::vector<analysis::PhaseRefs>& sets) {
    if (sets.size() < 2 || !s.preV)
        return std::nullopt;
    for (const auto& set : sets) {
        const PhaseTriple p = tripleFromRefs(set, s.channels);
        bool ok = true;
        // A set with any position negative or beyond s.data is skipped.
        for (int q : p.pos) {
            if (q < 0 || static_cast<size_t>(q) >= s.data.size())
                ok = false;
        }
        if (!ok)
            continue;
        const auto I = s.triple(p, s.E);
        if (!isOpenPhaseCurrentSet(I[0], I[1], I[2]))
            continue;
        PhasorMap vmap;
        SequenceComponents vseq;
        // Voltages join only when their largest magnitude reaches 1; otherwise classification sees
        // an empty voltage map.
        if (s.v) {
            const auto V = s.triple(*s.v, s.E);
            if (maxMag(V) >= 1) {
                vmap = mapOf(V, 'V');
                vseq = sequenceOf(V, s.acb());
            }
        }
        ClassifyInputs in;
        in.thresholds = s.opt.thresholds;
        in.currents = mapOf(I, 'I');
        in.currentSequence = sequenceOf(I, s.acb());
        const auto r = classifyFaultType(vmap, vseq, in);
        if (isOpenConductor(r.kind))
            return r;
    }
    return std::nullopt;
}

}  // namespace velmor::protection::classification_detail
