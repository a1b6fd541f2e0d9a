/*
 * Decides the fault type and faulted phases at one instant from voltage, current and sequence
 * phasors, and merges per-instant scan points into persistent segments. classifyFaultType first
 * checks for an open conductor and collapsed voltages. It then turns negative- and zero-sequence
 * ratios into an unbalance flag (U) and a ground flag (G), which choose between three-phase,
 * ground-only, line-to-line and a chain of single- versus double-line-to-ground tie-breaks.
 * classifyFromCurrents runs a shorter form of that flow with currents only, sharing the helpers in
 * the anonymous namespace. The functions at the end translate tab settings into options, segments
 * into a display label, and scan points into segments.
 */
#include "core/protection/fault_classification.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/analysis/sequence.h"
#include "core/protection/classification_detail.h"

// Classification at one instant from phasors, the tab settings, and the
// merge of scan points into segments. The scan over a recording is in
// classification_scan.cpp.

namespace velmor::protection {

namespace {

using namespace classification_detail;

FaultClassification threePhase() {
    return {FaultKind::ThreePhase, {"A", "B", "C"}};
}

bool hasAllThree(const PhaseSet& s) {
    return s[0] && s[1] && s[2];
}

// Needs all three phases present. A phase is depressed when its magnitude is below thr times the
// largest one. For example, thr 0.8 with 100, 60 and 98 returns only B, because 60 < 80.
std::vector<std::string> depressedVoltagePhases(const PhasorMap& v, double thr) {
    const PhaseSet s = phasesOf(v);
    if (s.count < 3)
        return {};
    double M = 0;
    for (int k = 0; k < 3; ++k)
        M = std::max(M, mag(s[k]));
    if (M <= 0)
        return {};
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k) {
        if (s[k] && s[k]->magnitude < M * thr)
            out.push_back(LETTERS[k]);
    }
    return out;
}

// A phase is elevated relative to the smallest phase current. A smallest value of zero returns
// nothing, so the ratio is never taken against zero. For example, thr 2 with 50, 400 and 60
// returns B.
std::vector<std::string> elevatedCurrentPhases(const PhasorMap& i, double thr) {
    const PhaseSet s = phasesOf(i);
    if (s.count < 3)
        return {};
    double m = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (s[k])
            m = std::min(m, s[k]->magnitude);
    }
    if (!(m > 0))
        return {};
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k) {
        if (s[k] && s[k]->magnitude > m * thr)
            out.push_back(LETTERS[k]);
    }
    return out;
}

// The current-sequence test needs I2 above 2% of I1. It compares the I2-minus-I1 angle with bands
// of plus or minus 30 degrees around 60, 180 and -60; for example, a difference of 175 gives B and
// C. Angles in the gaps between bands fall through to the voltage test, which takes the two
// lowest-magnitude phases and sorts them alphabetically.
std::vector<std::string> lineToLinePhases(const std::optional<SequenceComponents>& iseq,
                                          const PhasorMap* voltages) {
    if (iseq && iseq->positive.magnitude > 0 &&
        iseq->negative.magnitude > 0.02 * iseq->positive.magnitude) {
        const double d = wrapAngleDegrees(iseq->negative.angle - iseq->positive.angle);
        if (std::abs(wrapAngleDegrees(d - 60)) <= 30)
            return {"A", "B"};
        if (std::abs(wrapAngleDegrees(d - 180)) <= 30)
            return {"B", "C"};
        if (std::abs(wrapAngleDegrees(d + 60)) <= 30)
            return {"A", "C"};
    }
    if (voltages) {
        const PhaseSet s = phasesOf(*voltages);
        if (hasAllThree(s)) {
            std::array<int, 3> order = {0, 1, 2};
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return s[a]->magnitude < s[b]->magnitude; });
            std::vector<std::string> out = {LETTERS[order[0]], LETTERS[order[1]]};
            std::sort(out.begin(), out.end());
            return out;
        }
    }
    return {};
}

// ΔI per phase: |during − pre| with a pre-fault phasor, else |during|.
std::array<std::optional<double>, 3> deltaCurrents(const PhasorMap& currents,
                                                   const PhasorMap* preFault) {
    const PhaseSet s = phasesOf(currents);
    PhaseSet pre;
    if (preFault)
        pre = phasesOf(*preFault);
    // A phase missing from the current map stays absent, even when it has a pre-fault phasor.
    std::array<std::optional<double>, 3> out;
    for (int k = 0; k < 3; ++k) {
        if (!s[k])
            continue;
        if (pre[k]) {
            out[static_cast<size_t>(k)] = std::abs(toComplex(*s[k]) - toComplex(*pre[k]));
        } else {
            out[static_cast<size_t>(k)] = s[k]->magnitude;
        }
    }
    return out;
}

// Returns empty unless all three ΔI are present. The strict comparison leaves ties with the
// earlier letter.
std::string healthyPhaseByLowestDelta(const PhasorMap& currents, const PhasorMap* preFault) {
    const auto d = deltaCurrents(currents, preFault);
    if (!d[0] || !d[1] || !d[2])
        return "";
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (*d[static_cast<size_t>(k)] < *d[static_cast<size_t>(best)])
            best = k;
    }
    return LETTERS[best];
}

// When override is true, the evidence points to a double-line fault on the two phases other than
// healthyPhase.
struct SlgDlgVerdict {
    bool override = false;
    std::string healthyPhase;
    std::string reason;
};

// An empty candidate becomes the phase with the lowest ΔI. Override holds when the candidate has
// the lowest ΔI (within 1e-9) and both others exceed max(3 × its ΔI, 1 A), or when 2+ voltages are
// depressed but the candidate's is not. For example, ΔI of A 5, B 400 and C 380 give override with
// A healthy.
std::optional<SlgDlgVerdict> compareSlgDlgPhases(std::string candidate, const PhasorMap& currents,
                                                 const PhasorMap* preFault,
                                                 const PhasorMap* voltages, double thr) {
    const auto d = deltaCurrents(currents, preFault);
    if (!d[0] || !d[1] || !d[2])
        return std::nullopt;
    int lowest = 0;
    for (int k = 1; k < 3; ++k) {
        if (*d[static_cast<size_t>(k)] < *d[static_cast<size_t>(lowest)])
            lowest = k;
    }
    if (candidate.empty())
        candidate = LETTERS[lowest];
    const int c = candidate[0] - 'A';
    const double cd = *d[static_cast<size_t>(c)];
    std::vector<std::string> reasons;
    bool isLowest = std::abs(cd - *d[static_cast<size_t>(lowest)]) <= 1e-9;
    bool othersHigh = true;
    std::vector<std::string> otherTexts;
    for (int k = 0; k < 3; ++k) {
        if (k == c)
            continue;
        const double v = *d[static_cast<size_t>(k)];
        // The negated form also counts a NaN value as not high.
        if (!(v > std::max(3 * cd, 1.0)))
            othersHigh = false;
        otherTexts.push_back(std::string(LETTERS[k]) + " (" + fixed0(v) + "A)");
    }
    if (isLowest && othersHigh) {
        reasons.push_back(candidate + " has lowest ΔI (" + fixed0(cd) + "A), " +
                          join(otherTexts, " and ") + " elevated");
    }
    if (voltages) {
        const auto dep = depressedVoltagePhases(*voltages, thr);
        if (dep.size() >= 2 && std::find(dep.begin(), dep.end(), candidate) == dep.end()) {
            reasons.push_back("V" + candidate +
                              " is healthy while 2+ other voltages are depressed");
        }
    }
    SlgDlgVerdict out;
    out.healthyPhase = candidate;
    out.override = !reasons.empty();
    out.reason = out.override ? join(reasons, "; ") : "Phase evidence consistent with SLG";
    return out;
}

// Which fault the fault-resistance comparison points to.
enum class Recommendation { SingleLine, DoubleLine, Inconclusive };

// Both resistances stay NaN unless their loop can be computed.
struct ResistanceComparison {
    double rfGround = std::numeric_limits<double>::quiet_NaN();
    double rfPhase = std::numeric_limits<double>::quiet_NaN();
    Recommendation recommendation = Recommendation::Inconclusive;
};

// Estimates fault resistance for the ground loop of `phase` and for the loop between the other two
// phases, taking the line-impedance angle as reference. Each estimate is Im(V·conj(h·I)) /
// Im(Ipol·conj(h·I)), where the ground loop uses the k0-compensated current and is polarised by
// 1.5(I2 + I0). Negative or non-finite estimates are discarded. When both are valid, one must
// exceed three times the other to decide: rfGround 12 and rfPhase 2 gives DoubleLine.
ResistanceComparison compareFaultResistance(const std::string& phase, const PhasorMap& voltages,
                                            const PhasorMap& currents,
                                            const SequenceComponents& iseq,
                                            const LineImpedance& z) {
    ResistanceComparison out;
    const PhaseSet v = phasesOf(voltages), i = phasesOf(currents);
    const Complex h = std::polar(1.0, z.z1Angle * PI / 180);
    const Complex k0 = std::polar(z.k0Mag, z.k0Angle * PI / 180);
    const int p = phase[0] - 'A';
    if (v[p] && i[p]) {
        const Complex i0 = toComplex(iseq.zero), i2 = toComplex(iseq.negative);
        const Complex loop = toComplex(*i[p]) + k0 * 3.0 * i0;
        const Complex t = h * loop;
        const Complex pol = 1.5 * (i2 + i0);
        const double den = (pol * std::conj(t)).imag();
        // A near-zero denominator leaves the estimate NaN instead of dividing.
        if (std::abs(den) > 1e-10)
            out.rfGround = (toComplex(*v[p]) * std::conj(t)).imag() / den;
    }
    std::vector<int> others;
    for (int k = 0; k < 3; ++k) {
        if (k != p)
            others.push_back(k);
    }
    const int x = others[0], y = others[1];
    if (v[x] && v[y] && i[x] && i[y]) {
        const Complex vpp = toComplex(*v[x]) - toComplex(*v[y]);
        const Complex ipp = toComplex(*i[x]) - toComplex(*i[y]);
        const Complex t = h * ipp;
        const double den = (ipp * std::conj(t)).imag();
        if (std::abs(den) > 1e-10)
            out.rfPhase = (vpp * std::conj(t)).imag() / den;
    }
    const bool g = std::isfinite(out.rfGround) && out.rfGround >= 0;
    const bool ph = std::isfinite(out.rfPhase) && out.rfPhase >= 0;
    if (g && !ph) {
        out.recommendation = Recommendation::SingleLine;
    } else if (ph && !g) {
        out.recommendation = Recommendation::DoubleLine;
    } else if (g && ph) {
        if (out.rfGround > 3 * out.rfPhase) {
            out.recommendation = Recommendation::DoubleLine;
        } else if (out.rfPhase > 3 * out.rfGround) {
            out.recommendation = Recommendation::SingleLine;
        } else {
            out.recommendation = Recommendation::Inconclusive;
        }
    } else {
        out.recommendation = Recommendation::Inconclusive;
    }
    return out;
}

// at most `limit` of it.
bool allCollapsed(const PhasorMap& voltages, const PhasorMap& preFault, double limit) {
    const PhaseSet v = phasesOf(voltages), pre = phasesOf(preFault);
    int counted = 0;
    for (int k = 0; k < 3; ++k) {
        if (!pre[k] || !(pre[k]->magnitude >= 1))
            continue;
        ++counted;
        if (!(mag(v[k]) / pre[k]->magnitude <= limit))
            return false;
    }
    return counted > 0;
}

}  // namespace

std::string phaseLetterOf(std::string_view nameIn) {
    std::string name(nameIn);
    for (auto& ch : name)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto isPhase = [](char c) { return c == 'A' || c == 'B' || c == 'C'; };
    if (!name.empty() && isPhase(name.back()))
        return std::string(1, name.back());
    if (name.size() >= 2 && (name[0] == 'V' || name[0] == 'I' || name[0] == 'U') &&
        isPhase(name[1])) {
        return std::string(1, name[1]);
    }
    const size_t p = name.find("PHASE");
    if (p != std::string::npos) {
        size_t q = p + 5;
        if (q < name.size() && (name[q] == '_' || name[q] == '-' || name[q] == ' '))
            ++q;
        if (q < name.size() && isPhase(name[q]))
            return std::string(1, name[q]);
    }
    return "";
}

FaultClassification classifyFaultType(const PhasorMap& voltages, const SequenceComponents& vseq,
                                      const ClassifyInputs& in) {
    const auto& thr = in.thresholds;
    const double unb = thr.unbalanceThreshold, gnd = thr.groundThreshold,
                 drop = thr.phaseDropThreshold;
    const PhasorMap* currents = in.currents ? &*in.currents : nullptr;
    const PhasorMap* preI = in.preFaultCurrents ? &*in.preFaultCurrents : nullptr;
    const PhasorMap* preV =
        in.preFaultVoltages && !in.preFaultVoltages->empty() ? &*in.preFaultVoltages : nullptr;
    // With any CT saturated, current-only evidence is treated with suspicion below.
    const bool ctSat = !in.ctSaturatedPhases.empty();

    // An open conductor ends classification before any sequence test.
    if (auto oc = detectOpenConductor(&voltages, currents, preI))
        return *oc;

    // Saturated CTs with every voltage below 15% of pre-fault are taken as three-phase without
    // consulting the distorted currents.
    if (ctSat && preV && allCollapsed(voltages, *preV, 0.15))
        return threePhase();

    const double V1 = vseq.positive.magnitude;
    double v2 = ratio(vseq.negative.magnitude, V1);
    double v0 = ratio(vseq.zero.magnitude, V1);
    const double rawV0 = v0;
    // Near-total collapse makes the voltage ratios meaningless, so they are zeroed. rawV0 keeps
    // the measured value for the non-effective-grounding branch.
    if (preV && allCollapsed(voltages, *preV, 0.05))
        v2 = v0 = 0;

    const auto& iseq = in.currentSequence;
    const double I1 = iseq ? iseq->positive.magnitude : 0;
    const double I2 = iseq ? iseq->negative.magnitude : 0;
    const double I0 = iseq ? iseq->zero.magnitude : 0;
    double i2 = ratio(I2, I1), i0 = ratio(I0, I1);
    // A current ratio that alone crosses its threshold while the matching voltage ratio does not
    // is dropped. For example, unb 0.1 with v2 0.05 and i2 0.3 sets i2 to 0.
    if (ctSat) {
        if (v2 <= unb && unb < i2)
            i2 = 0;
        if (v0 <= gnd && gnd < i0)
            i0 = 0;
    }
    const auto depressed = depressedVoltagePhases(voltages, drop);
    const bool U = std::max(v2, i2) > unb;
    // With a current sequence on an effectively grounded system, G also needs I0 above 1% of I1,
    // exactly one depressed phase, or a measured residual.
    const bool G =
        std::max(v0, i0) > gnd && (!iseq || isNonEffective(in.groundingType) || I0 > 0.01 * I1 ||
                                   depressed.size() == 1 || in.residualMeasured);
    const double largestI = currents ? largestMagnitude(*currents) : 0;
    // O is the noise floor: 2% of the larger of I1 and the largest phase current. For example, I1
    // 1000 and largest 1500 give 30.
    const double O = std::max(0.02 * I1, 0.02 * largestI);

    // Under non-effective grounding, the I2-to-I1 sector chooses the phases, and the raw V0 ratio
    // alone decides whether the fault involves ground.
    if (isNonEffective(in.groundingType) && currents && iseq && U) {
        if (auto sec =
                betaSector(iseq->negative, iseq->positive, std::max(0.02 * I1, 0.02 * largestI))) {
            if (sec->single) {
                return rawV0 > gnd ? slg(sec->value) : singlePhase(sec->value);
            }
            const std::string x(1, sec->value[0]), y(1, sec->value[1]);
            return rawV0 > gnd ? FaultClassification{FaultKind::DoubleLineToGround, {x, y}}
                               : FaultClassification{FaultKind::LineToLine, {x, y}};
        }
    }

    // No unbalance and no ground: three-phase when all three currents are within 2:1 of each other
    // (900/1000/950 gives 0.9), otherwise an empty classification.
    if (!U && !G) {
        if (currents) {
            const PhaseSet s = phasesOf(*currents);
            if (s.count >= 3) {
                double lo = std::numeric_limits<double>::infinity(), hi = 0;
                for (int k = 0; k < 3; ++k) {
                    lo = std::min(lo, mag(s[k]));
                    hi = std::max(hi, mag(s[k]));
                }
                if (hi > 0 && lo / hi > 0.5)
                    return threePhase();
            }
        }
        return {};
    }

    // F, the phase chosen from I2 and I0 by fidsPhase, is empty without a current sequence.
    const std::string F = iseq ? fidsPhase(iseq->negative, iseq->zero, O) : "";

    if (G && U) {
        if (preV && phasesOf(voltages).count >= 3 && V1 > 0) {
            const PhaseSet v = phasesOf(voltages), pre = phasesOf(*preV);
            std::vector<NeutralShiftRow> rows;
            for (int k = 0; k < 3; ++k) {
                if (v[k] && pre[k])
                    rows.push_back({LETTERS[k], v[k]->magnitude, pre[k]->magnitude});
            }
            // A neutral-shift result, when found, takes precedence over every current-based test.
            if (auto ns = checkNeutralShift(rows, v0)) {
                if (ns->kind == FaultKind::SingleLineToGround)
                    return slg(ns->depressed[0]);
                return dlgSorted(ns->depressed[0], ns->depressed[1]);
            }
        }
        // I0/I2 within 0.6 to 1.7 stays on the single-line side, for example 800/1000 = 0.8. With
        // I2 at or below O the ratio is not tested.
        bool inside = true;
        if (I2 > O) {
            const double rho = I0 / I2;
            inside = rho >= 0.6 && rho <= 1.7;
        }
        if (inside) {
            bool decided = false;
            // Under "rf-comparison", a SingleLine result only skips the phase comparison, and
            // Inconclusive falls through to it.
            if (in.slgDlgMethod == "rf-comparison" && in.lineImpedance && !F.empty() && currents &&
                iseq) {
                const auto rf =
                    compareFaultResistance(F, voltages, *currents, *iseq, *in.lineImpedance);
                if (rf.recommendation == Recommendation::DoubleLine)
                    return dlgOthers(F);
                if (rf.recommendation == Recommendation::SingleLine)
                    decided = true;
            }
            if (!decided && currents) {
                const auto verdict = compareSlgDlgPhases(F, *currents, preI, &voltages, drop);
                if (verdict && verdict->override)
                    return dlgOthers(verdict->healthyPhase);
                // The resistance comparison is a backup only when the phase comparison had no
                // verdict because some ΔI was missing, and only if it was not already tried above.
                if (!verdict && in.slgDlgMethod != "rf-comparison" && in.lineImpedance &&
                    !F.empty() && iseq) {
                    const auto rf =
                        compareFaultResistance(F, voltages, *currents, *iseq, *in.lineImpedance);
                    if (rf.recommendation == Recommendation::DoubleLine)
                        return dlgOthers(F);
                }
            }
            // Fallbacks in order: F, then one depressed voltage, then two, then ground fault with
            // no phases.
            if (!F.empty())
                return slg(F);
            if (depressed.size() == 1)
                return slg(depressed[0]);
            if (depressed.size() == 2)
                return dlgSorted(depressed[0], depressed[1]);
            return {FaultKind::GroundFault, {}};
        }
        // Outside the ratio band, a single-phase sector still gives SLG when that phase's current
        // exceeds max(3 × the other phases, 1 A).
        if (currents && iseq) {
            if (auto sec = betaSector(iseq->negative, iseq->positive, O); sec && sec->single) {
                const PhaseSet s = phasesOf(*currents);
                const int k = sec->value[0] - 'A';
                double otherMax = 0;
                for (int j = 0; j < 3; ++j) {
                    if (j != k)
                        otherMax = std::max(otherMax, mag(s[j]));
                }
                if (s[k] && s[k]->magnitude > std::max(3 * otherMax, 1.0))
                    return slg(sec->value);
            }
        }
        const std::string H = currents ? healthyPhaseByLowestDelta(*currents, preI) : "";
        bool balanced = true;
        if (currents) {
            const PhaseSet s = phasesOf(*currents);
            if (s.count > 0) {
                double lo = std::numeric_limits<double>::infinity(), hi = 0;
                for (int k = 0; k < 3; ++k) {
                    if (!s[k])
                        continue;
                    lo = std::min(lo, s[k]->magnitude);
                    hi = std::max(hi, s[k]->magnitude);
                }
                // Balanced means the spread is under 30% of the largest current; for example, 1000
                // and 800 give 0.2.
                balanced = hi > 0 && (hi - lo) / hi < 0.3;
            }
        }
        if (depressed.size() == 1 && balanced)
            return slg(depressed[0]);
        if (!H.empty())
            return dlgOthers(H);
        // Without a healthy phase, the two lowest voltages among the depressed phases form the
        // pair.
        if (depressed.size() >= 2) {
            const PhaseSet v = phasesOf(voltages);
            std::vector<std::string> sorted = depressed;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                return mag(v[a[0] - 'A']) < mag(v[b[0] - 'A']);
            });
            return dlgSorted(sorted[0], sorted[1]);
        }
        return {FaultKind::GroundFault, {}};
    }
    if (G) {
        if (!F.empty())
            return slg(F);
        if (depressed.size() == 1)
            return slg(depressed[0]);
        return {FaultKind::GroundFault, {}};
    }
    // Unbalance only: a line-to-line pair from the sequence angle or the voltages, else an empty
    // classification.
    const auto ll = lineToLinePhases(iseq, &voltages);
    if (ll.size() == 2)
        return {FaultKind::LineToLine, ll};
    return {};
}

// Unlike the voltage path, no unbalance and no ground returns three-phase without any balance
// check. Elevated currents stand in for depressed voltages, and I2 at or below the floor counts as
// inside the ratio band.
FaultClassification classifyFromCurrents(const PhasorMap& currents, const SequenceComponents& iseq,
                                         const FaultDetectionThresholds& thr) {
    if (auto oc = detectOpenConductor(nullptr, &currents, nullptr))
        return *oc;
    const double I1 = iseq.positive.magnitude, I2 = iseq.negative.magnitude,
                 I0 = iseq.zero.magnitude;
    const bool U = ratio(I2, I1) > thr.unbalanceThreshold;
    const bool G = ratio(I0, I1) > thr.groundThreshold;
    const double p = std::max(0.02 * I1, 0.02 * largestMagnitude(currents));
    if (!U && !G)
        return threePhase();
    const std::string F = fidsPhase(iseq.negative, iseq.zero, p);
    const auto elevated = elevatedCurrentPhases(currents, thr.currentRiseThreshold);
    if (U && G) {
        const bool inside = I2 <= p || (I0 / I2 >= 0.6 && I0 / I2 <= 1.7);
        if (inside) {
            const auto verdict =
                compareSlgDlgPhases(F, currents, nullptr, nullptr, thr.phaseDropThreshold);
            if (verdict && verdict->override)
                return dlgOthers(verdict->healthyPhase);
            if (!F.empty())
                return slg(F);
            if (elevated.size() == 1)
                return slg(elevated[0]);
            return {FaultKind::GroundFault, {}};
        }
        const std::string H = healthyPhaseByLowestDelta(currents, nullptr);
        if (!H.empty())
            return dlgOthers(H);
        return {FaultKind::GroundFault, {}};
    }
    if (G) {
        if (!F.empty())
            return slg(F);
        if (elevated.size() == 1)
            return slg(elevated[0]);
        return {FaultKind::GroundFault, {}};
    }
    const auto ll = lineToLinePhases(iseq, nullptr);
    if (ll.size() == 2)
        return {FaultKind::LineToLine, ll};
    return {};
}

// Gives the evidence labels that groundingIdOf also accepts, in any case; returns empty for an
// unknown id.
std::string groundingLabelFor(std::string_view id) {
    if (id == "solidly")
        return "Solidly Grounded";
    if (id == "low-z")
        return "Low-Impedance Grounded";
    if (id == "high-z")
        return "High-Impedance Grounded";
    if (id == "compensated")
        return "Compensated (Petersen coil)";
    if (id == "ungrounded")
        return "Ungrounded (isolated neutral)";
    return "";
}

// Resets five fields to their defaults and then takes a setting only when its override flag is set
// (channels, grounding, SLG/DLG method) or when it differs from the default (rotation, voltage
// type). All other fields of base carry over.
ClassificationOptions classificationOptionsFromSettings(const FaultIdSettings& s,
                                                        const ClassificationOptions& base) {
    ClassificationOptions out = base;
    out.channelIndices.reset();
    out.groundingType = "auto";
    out.phaseRotation = "ABC";
    out.slgDlgMethod = "phase-comparison";
    out.voltageType.reset();
    if (s.overrides.channels)
        out.channelIndices = s.channels;
    if (s.overrides.groundingType)
        out.groundingType = s.groundingType;
    if (s.phaseRotation != "ABC")
        out.phaseRotation = s.phaseRotation;
    if (s.overrides.slgDlgMethod)
        out.slgDlgMethod = s.slgDlgMethod;
    if (s.voltageType != "auto")
        out.voltageType = s.voltageType;
    return out;
}

// Segments labelled "Unknown" are left out, so "X", "Unknown", "Y" gives "X → Y". If nothing
// remains, the result is "Unknown".
std::string faultTypeLabel(const ClassificationTimeline& timeline) {
    std::vector<std::string> codes;
    for (const auto& s : timeline.segments) {
        if (s.classification != "Unknown")
            codes.push_back(s.classification);
    }
    return codes.empty() ? "Unknown" : join(codes, " → ");
}

namespace classification_detail {

// First, runs of equal classification and phases become raw segments, which keep the first point's
// type and kind. Then runs shorter than minPersistence are absorbed into the preceding kept
// segment, or dropped if none is kept yet, and kept neighbours that now meet are joined. With
// minPersistence 3, runs X×5, Y×1 and X×4 become one X segment of 10 points. If no run qualifies,
// the longest is kept, with ties going to the later run.
std::vector<FaultSegment> mergeScanPoints(const std::vector<ScanPoint>& points,
                                          int minPersistence) {
    std::vector<FaultSegment> raw;
    for (const auto& p : points) {
        if (!raw.empty() && raw.back().classification == p.classification &&
            raw.back().phases == p.phases) {
            raw.back().endMs = p.timeMs;
            ++raw.back().pointCount;
        } else {
            raw.push_back({p.classification, p.phases, p.type, p.timeMs, p.timeMs, 1, p.kind});
        }
    }
    std::vector<FaultSegment> kept;
    for (const auto& seg : raw) {
        if (seg.pointCount >= minPersistence) {
            // Two kept segments of the same kind that met across an absorbed
            // one are one segment: the fault did not change.
            if (!kept.empty() && kept.back().classification == seg.classification &&
                kept.back().phases == seg.phases) {
                kept.back().endMs = seg.endMs;
                kept.back().pointCount += seg.pointCount;
            } else {
                kept.push_back(seg);
            }
        } else if (!kept.empty()) {
            kept.back().endMs = seg.endMs;
            kept.back().pointCount += seg.pointCount;
        }
    }
    if (kept.empty() && !raw.empty()) {
        size_t best = 0;
        for (size_t k = 1; k < raw.size(); ++k) {
            if (raw[k].pointCount >= raw[best].pointCount)
                best = k;
        }
        kept.push_back(raw[best]);
    }
    return kept;
}

}  // namespace classification_detail

}  // namespace velmor::protection
