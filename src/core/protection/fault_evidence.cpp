/*
 * Builds the evidence record for one classified segment of the fault scan. `buildFaultEvidence`
 * reads the scan settings (`Scan`: options, rotation, CT-saturated phases, line-to-line
 * reconstruction) and the segment's fault and pre-fault phasors, sequences and result
 * (`EvidenceInputs`). It computes the sequence ratios, then walks numbered stages, each appending
 * a `DecisionStep` to the trail and choosing the `method` name. It then fills the comparison rows,
 * the grounding from `assessGrounding`, apparent Z0/Z1, pre-fault unbalance and transformer
 * coupling. Confidence is the weakest of several 0–1 margins. Extra steps are spliced in after the
 * leading overrides, and only then is the trail numbered.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/protection/classification_detail.h"

// The evidence record of one classified segment: sequence ratios, angle
// tests, the decision trail that explains the result, the grounding
// assessment, apparent Z0/Z1, transformer coupling and a confidence figure.

namespace velmor::protection::classification_detail {

namespace {

// The per-phase and zero-sequence magnitudes before and during the fault,
// scaled to primary values; the change is +infinity from a zero reference.
std::vector<PhaseComparisonRow> comparisonRows(const std::array<Phasor, 3>& during,
                                               const std::optional<std::array<Phasor, 3>>& ref,
                                               bool useRef, const SequenceComponents& seq,
                                               double scale, bool acb) {
    // Rows come out in the order A, B, C, then "0" for the zero sequence.
    std::vector<PhaseComparisonRow> out;
    // Percent change from the reference; e.g. pre 100 and during 150 give 50. A zero reference
    // gives +infinity if the fault value is nonzero, and 0 if both are zero.
    auto change = [](double pre, double dur) {
        if (pre > 0)
            return (dur - pre) / pre * 100;
        return dur > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    };
    for (size_t k = 0; k < 3; ++k) {
        // Without a usable reference every pre value is 0, so any nonzero phase row reports
        // +infinity.
        const double pre = useRef ? (*ref)[k].magnitude * scale : 0;
        const double dur = during[k].magnitude * scale;
        out.push_back({LETTERS[k], pre, dur, change(pre, dur)});
    }
    // The zero-sequence row uses a 0.01 floor instead of zero, so its change is 0, never infinite,
    // when the reference is that small; e.g. pre0 0.5 and dur0 2 give 300.
    const double pre0 = useRef ? sequenceOf(*ref, acb).zero.magnitude * scale : 0;
    const double dur0 = seq.zero.magnitude * scale;
    out.push_back({"0", pre0, dur0, pre0 > 0.01 ? (dur0 - pre0) / pre0 * 100 : 0});
    return out;
}

// The system grounding inferred from the healthy-phase voltage rise and the
// I₀–V₀ angle, or the user's choice.
GroundingAssessment assessGrounding(const Scan& s, const EvidenceInputs& in, bool groundingOverride,
                                    bool refV, bool ground) {
    // Current inputs count only when both the phasors and their sequence components are present;
    // voltages likewise below.
    const bool haveI = in.I && in.iseq;
    const bool haveV = in.V && in.vseq;
    const double I1 = haveI ? in.iseq->positive.magnitude : 0;
    const double I0 = haveI ? in.iseq->zero.magnitude : 0;
    const double vt = s.opt.vtScale;
    GroundingAssessment g;
    // A user grounding choice wins over every inference. The checks below run in order: no
    // voltages, no reference, no ground fault, then the voltage-based inference.
    if (groundingOverride) {
        g = {groundingLabelFor(s.opt.groundingType), "User-specified", "high"};
    } else if (!haveV) {
        g = {"Cannot infer — current-only recording", "No voltage channels available", "low"};
    } else if (!refV) {
        g = {"Cannot infer — no pre-fault voltage reference",
             "Recording may start during fault or pre-fault voltages too low", "low"};
    } else if (!ground) {
        g = {"N/A — no ground fault", "No zero-sequence detected", "low"};
    } else {
        const double meanPre =
            ((*in.refV)[0].magnitude + (*in.refV)[1].magnitude + (*in.refV)[2].magnitude) / 3;
        // The mean pre-fault phase voltage is scaled to primary; below 1 V no rise can be judged.
        if (meanPre * vt < 1) {
            g = {"Cannot infer — pre-fault voltage too low",
                 "Pre-fault V avg = " + fixed1(meanPre * vt) + " V", "low"};
        } else {
            // Rise is the largest fault-time phase voltage over the pre-fault mean; e.g. mean 100
            // and healthy phase 173 give 1.73, shown as "173", which takes the >1.5 branch.
            const double rise = maxMag(*in.V) / meanPre;
            const std::string risePct = fixed0(rise * 100);
            if (!haveI && rise <= 1.5) {
                g = {"Cannot infer — voltage-only without healthy-phase rise",
                     "Healthy phase V = " + risePct + "% of pre-fault", "low"};
            } else if (rise > 1.5) {
                const double V0 = in.vseq->zero.magnitude;
                const std::string base = "Healthy phase V = " + risePct + "% of pre-fault (≈√3)";
                // The I₀–V₀ angle test needs I₀ above 1% of I₁ and a nonzero V₀.
                if (haveI && I0 > 0.01 * I1 && V0 > 0) {
                    const double diff =
                        std::abs(wrapAngleDegrees(in.iseq->zero.angle - in.vseq->zero.angle));
                    // Angle bands: under 30° means compensated, 60–120° means ungrounded, and
                    // 30–60° or over 120° stays ambiguous.
                    if (diff < 30) {
                        g = {"Compensated (Petersen coil)", base + ", I₀ in-phase with V₀", "high"};
                    } else if (diff >= 60 && diff <= 120) {
                        g = {"Ungrounded (isolated neutral)", base + ", I₀ leads V₀ by ~90°",
                             "moderate"};
                    } else {
                        g = {"Compensated or Ungrounded", base, "moderate"};
                    }
                } else {
                    g = {
                        "Compensated or Ungrounded",
                        base + (haveI && I0 <= 0.01 * I1 ? ", I₀ too small for angle discrimination"
                                                         : ""),
                        "moderate"};
                }
            } else {
                // No healthy-phase rise but currents present: the I₀/I₁ share decides; e.g. I₀ 40
                // and I₁ 100 give 0.4, "40", solidly grounded.
                const double q = ratio(I0, I1);
                const std::string qs = fixed0(q * 100);
                if (q > 0.3) {
                    g = {"Solidly Grounded",
                         "No healthy phase rise, I₀/I₁ = " + qs + "% (substantial ground current)",
                         "moderate"};
                } else {
                    g = {"Low-impedance Grounded",
                         "No healthy phase rise, I₀/I₁ = " + qs + "% (moderate ground current)",
                         "moderate"};
                }
            }
        }
    }
    return g;
}

// Apparent Z0/Z1 of the fault loop and what it suggests about the network.
void apparentZ0Z1(const Scan& s, const EvidenceInputs& in, double floorA, FaultEvidence& ev) {
    // The caller runs this only with ground, voltages, currents and a voltage reference present,
    // so these dereferences have data.
    const double V1 = in.vseq->positive.magnitude;
    const double I1 = in.iseq->positive.magnitude;
    const double I0 = in.iseq->zero.magnitude;
    const double E = floorA;
    const double V0 = in.vseq->zero.magnitude;
    // I₀ must exceed the noise floor, and all other magnitudes must be positive, before dividing.
    if (I0 > E && V0 > 0 && V1 > 0 && I1 > 0) {
        const auto refSeq = sequenceOf(*in.refV, s.acb());
        // The positive-sequence impedance is the change in V₁ from reference to fault over I₁.
        // Z0/Z1 is then (V₀/I₀) over that; e.g. V₀ 20, I₀ 10, |ΔV₁| 30 and I₁ 30 give 2/1 = 2,
        // "Mixed cable/overhead".
        const double den = std::abs(toComplex(refSeq.positive) - toComplex(in.vseq->positive)) / I1;
        if (den > 0) {
            const double z = (V0 / I0) / den;
            ev.apparentZ0Z1 = z;
            // Values outside 0.05–50 get a reliability warning instead of a network label; the
            // number is stored either way.
            if (z < 0.05 || z > 50)
                ev.apparentZ0Z1Label = "Unreliable — extreme value";
            else if (z < 1.5)
                ev.apparentZ0Z1Label = "Cable network characteristics";
            else if (z < 2.5)
                ev.apparentZ0Z1Label = "Mixed cable/overhead";
            else if (z < 4)
                ev.apparentZ0Z1Label = "Overhead line";
            else
                ev.apparentZ0Z1Label = "High earth resistivity or compensated";
        }
    }
}

// Two currents in phase and the third in anti-phase: the fault is seen
// through a transformer.
std::optional<TransformerCoupling> transformerCoupling(const std::array<Phasor, 3>& I) {
    // All three currents must be comparable: the smallest at least 30% of the largest. The negated
    // tests also reject a zero or NaN maximum.
    if (!(maxMag(I) > 0) || !(minMag(I) / maxMag(I) >= 0.3))
        return std::nullopt;
    // Pairs are tried as AB, BC, CA, and the first matching pair is returned.
    for (int k = 0; k < 3; ++k) {
        const auto a = static_cast<size_t>(k), b = static_cast<size_t>((k + 1) % 3),
                   c = static_cast<size_t>((k + 2) % 3);
        // The pair qualifies when its two angles are within 15° after wrapping.
        if (std::abs(wrapAngleDegrees(I[a].angle - I[b].angle)) > 15)
            continue;
        const double avg = (I[a].angle + I[b].angle) / 2;
        // The third current must sit more than 150° from the pair's mean angle.
        if (std::abs(wrapAngleDegrees(I[c].angle - avg)) > 150) {
            // Ratio of the anti-phase current to the pair's mean magnitude; e.g. A = B = 10 and C
            // = 20 give 2.
            return TransformerCoupling{true, std::string(LETTERS[a]) + LETTERS[b], LETTERS[c],
                                       I[c].magnitude / ((I[a].magnitude + I[b].magnitude) / 2)};
        }
    }
    return std::nullopt;
}

}  // namespace

FaultEvidence buildFaultEvidence(const Scan& s, const EvidenceInputs& in) {
    const auto& thr = s.opt.thresholds;
    const double gnd = thr.groundThreshold, unb = thr.unbalanceThreshold;
    const double ct = s.opt.ctScale, vt = s.opt.vtScale;
    FaultEvidence ev;
    std::vector<DecisionStep> trail;
    auto add = [&](std::string test, std::string conclusion, std::string status) {
        trail.push_back({0, std::move(test), std::move(conclusion), std::move(status)});
    };
    const bool haveI = in.I && in.iseq;
    const bool haveV = in.V && in.vseq;
    const double I1 = haveI ? in.iseq->positive.magnitude : 0;
    const double I2 = haveI ? in.iseq->negative.magnitude : 0;
    const double I0 = haveI ? in.iseq->zero.magnitude : 0;
    const double largestI = haveI ? maxMag(*in.I) : 0;
    // Noise floor is 2% of the larger of I₁ and the largest phase current, in secondary units;
    // e.g. I₁ 500 and largest 800 give 16. The record stores it times the CT scale.
    const double E = std::max(0.02 * I1, 0.02 * largestI);
    ev.noiseFloorA = E * ct;
    ev.i2i1Ratio = ratio(I2, I1);
    ev.i0i1Ratio = ratio(I0, I1);
    const double V1 = haveV ? in.vseq->positive.magnitude : 0;
    if (haveV) {
        ev.v2v1Ratio = ratio(in.vseq->negative.magnitude, V1);
        // V₀/V₁ stays empty when voltages were rebuilt from line-to-line channels, where V₀ is
        // unavailable.
        if (!s.llReconstructed)
            ev.v0v1Ratio = ratio(in.vseq->zero.magnitude, V1);
    }
    const std::string& type = in.label;
    const FaultKind kind = in.result.kind;
    const bool slgResult = isSinglePhaseFault(kind);
    const bool dlgResult = kind == FaultKind::DoubleLineToGround;

    // 1. Settings that override detection.
    if (s.opt.channelIndices) {
        const auto& c = *s.opt.channelIndices;
        add("User-specified channels",
            "VA=" + std::to_string(c.va) + ", VB=" + std::to_string(c.vb) +
                ", VC=" + std::to_string(c.vc) + ", IA=" + std::to_string(c.ia) +
                ", IB=" + std::to_string(c.ib) + ", IC=" + std::to_string(c.ic),
            "override");
    }
    if (s.acb())
        add("Phase rotation", "ACB — positive/negative sequence swapped", "override");
    if (s.opt.slgDlgMethod == "rf-comparison") {
        add("SLG/DLG method",
            s.opt.lineImpedance
                ? "R_F comparison (using Fault Location line impedance)"
                : "R_F comparison (no line impedance — fallback to phase comparison)",
            "override");
    }
    const bool groundingOverride =
        s.opt.groundingType != "auto" && !groundingLabelFor(s.opt.groundingType).empty();
    if (groundingOverride) {
        add("Grounding type", "User-specified: " + groundingLabelFor(s.opt.groundingType),
            "override");
    }
    // Counts the settings overrides so the saturation and reconstruction notes can be inserted
    // right after them at the end.
    const size_t leadingOverrides = trail.size();

    // 2. Open conductor.
    if (isOpenConductor(kind) && !in.result.phases.empty()) {
        add("Open conductor check",
            "Open conductor: phase " + in.result.phases[0] + " " +
                (kind == FaultKind::OpenConductorVoltage ? "(voltage signature)"
                                                         : "(current signature)"),
            "confirmed");
    }
    // 3. References.
    const bool refV = in.refV && maxMag(*in.refV) > 1;
    const bool refI = in.refI && maxMag(*in.refI) > 0.1;

    // 4. CT saturation.
    const double v2v1 = ev.v2v1Ratio.value_or(0), v0v1 = ev.v0v1Ratio.value_or(0);
    if (!s.ctSaturated.empty()) {
        // Collapse needs every phase with a nonzero reference at or below 15% of its pre-fault
        // value.
        if (kind == FaultKind::ThreePhase && haveV && refV) {
            bool collapsed = true;
            for (size_t k = 0; k < 3; ++k) {
                const double pre = (*in.refV)[k].magnitude;
                if (pre > 0 && (*in.V)[k].magnitude / pre > 0.15)
                    collapsed = false;
            }
            if (collapsed)
                add("Voltage collapse", "All voltages < 15% of pre-fault: three-phase override",
                    "override");
        }
        // Added when a current ratio crosses its threshold while the matching voltage ratio does
        // not. Only this trail entry is written here; the evidence ratios are kept.
        if ((v2v1 <= unb && unb < ev.i2i1Ratio) || (v0v1 <= gnd && gnd < ev.i0i1Ratio)) {
            add("Current reliability", "Current ratios demoted (CT saturation contradicts voltage)",
                "override");
        }
    }

    // 5. Ground and unbalance.
    const double M = std::max(ev.i0i1Ratio, v0v1);
    const bool ground = M > gnd;
    add("I₀/I₁ = " + pct1(M) + "%", ground ? "Ground fault" : "No ground", "confirmed");
    const double C = std::max(ev.i2i1Ratio, v2v1);
    const bool unbalanced = C > unb;
    // Shows the combined ratio when it flags unbalance, otherwise the current ratio alone.
    add("I₂/I₁ = " + pct1(unbalanced ? C : ev.i2i1Ratio) + "%",
        unbalanced ? "Asymmetric fault" : "Balanced", "confirmed");

    // 6. I₀/I₂ band.
    std::optional<double> rho;
    // I₀/I₂ is formed only when both currents clear the noise floor; otherwise it stays empty and
    // the band stages are skipped.
    if (haveI && I2 > E && I0 > E)
        rho = I0 / I2;
    ev.i0i2Ratio = rho;
    // A ratio between 0.6 and 1.7 counts as single-phase-like.
    const bool inBand = rho && *rho >= 0.6 && *rho <= 1.7;
    if (rho && ground && unbalanced) {
        // A single-phase result, or any result other than double-line-to-ground with an in-band
        // ratio, is treated as single. Disagreement with the band marks the step borderline; e.g.
        // a double-line-to-ground result with ratio 1.0 is borderline.
        const bool single = slgResult || (!dlgResult && inBand);
        std::string test = "I₀/I₂ = " + fixed2(*rho);
        std::string status = "confirmed";
        if (single != inBand) {
            test += " (borderline: scan majority differs)";
            status = "borderline";
        }
        add(test,
            single ? "Consistent with single-phase fault" : "Consistent with double-phase fault",
            status);
    }

    // Phase with the lowest ΔI (lowest current without reference).
    std::string lowestPhase;
    // ΔI is the phasor difference from the reference, or plain magnitude when there is no current
    // reference.
    std::array<double, 3> deltaI{};
    if (haveI) {
        for (size_t k = 0; k < 3; ++k) {
            deltaI[k] = refI ? std::abs(toComplex((*in.I)[k]) - toComplex((*in.refI)[k]))
                             : (*in.I)[k].magnitude;
        }
        int best = 0;
        // Strict comparison keeps the earlier phase on a tie; e.g. ΔI of 5, 40 and 5 picks A.
        for (int k = 1; k < 3; ++k) {
            if (deltaI[static_cast<size_t>(k)] < deltaI[static_cast<size_t>(best)])
                best = k;
        }
        lowestPhase = LETTERS[best];
    }

    // 7. Fault current step.
    bool step7Override = false;
    std::string fids;
    // Empty when the angle falls in no sector or a magnitude is under the floor.
    if (haveI && I2 > E && I0 > E)
        fids = fidsPhase(in.iseq->negative, in.iseq->zero, E);
    if (ground && unbalanced && rho && haveI) {
        // A double-line-to-ground result with an in-band ratio and two phases takes the lowest-ΔI
        // phase as healthy. The flag then stops the current-ranking step in stage 8. Phase letters
        // index the arrays as letter minus 'A'.
        if (dlgResult && inBand && in.result.phases.size() == 2) {
            std::vector<std::string> parts;
            for (const auto& p : in.result.phases) {
                parts.push_back(
                    p + " = " +
                    formatCurrent((*in.I)[static_cast<size_t>(p[0] - 'A')].magnitude * ct));
            }
            std::string healthy = lowestPhase;
            add("Fault current: " + join(parts, ", ") + ", " + healthy + " ≈ " +
                    formatCurrent((*in.I)[static_cast<size_t>(healthy[0] - 'A')].magnitude * ct),
                "Two phases faulted, " + healthy + " is healthy", "override");
            step7Override = true;
        } else if (slgResult && inBand && !fids.empty() && in.result.phases.size() == 1) {
            const auto& p = in.result.phases[0];
            add("Fault current: " + p + " = " +
                    formatCurrent((*in.I)[static_cast<size_t>(p[0] - 'A')].magnitude * ct),
                "Single phase carries fault current", "confirmed");
        }
    }

    // 8. Angle method.
    std::string method = "current-elevation";
    if (haveI) {
        // Beta sectors for ground faults are used only when the user overrides to a non-effective
        // grounding type and the fault is unbalanced.
        if (isNonEffective(s.opt.groundingType) && groundingOverride && unbalanced) {
            if (auto sec = betaSector(in.iseq->negative, in.iseq->positive, E)) {
                method = "beta-ground";
                ev.betaAngle = wrapAngleDegrees(in.iseq->negative.angle - in.iseq->positive.angle);
                add("∠(I₂)−∠(I₁) = " + fixed0(*ev.betaAngle) + "°",
                    sec->single ? "Phase " + sec->value + " (beta SLG sector)"
                                : sec->value + " pair (beta DLG sector)",
                    "identified");
            }
        }
        if (I2 > E && I0 > E) {
            // The FIDS angle is recorded whenever both currents clear the floor. The method
            // becomes "fids" only when a sector matched and beta-ground was not already chosen.
            ev.fidsAlpha = wrapAngleDegrees(in.iseq->negative.angle - in.iseq->zero.angle);
            if (!fids.empty()) {
                ev.fidsPhase = fids;
                if (method != "beta-ground")
                    method = "fids";
            } else {
                add("∠(I₂)−∠(I₀) = " + fixed0(*ev.fidsAlpha) + "°", "Outside ±30° sectors",
                    "skipped");
            }
        } else {
            add("I₂ = " + formatCurrent1(I2 * ct) + ", I₀ = " + formatCurrent1(I0 * ct) +
                    " (noise floor: " + formatCurrent1(E * ct) + ")",
                "FIDS unavailable: below noise floor", "skipped");
        }
        // Current ranking replaces any method chosen above for double-line-to-ground results not
        // settled in stage 7.
        if (dlgResult && !step7Override && !lowestPhase.empty()) {
            method = "current-ranking";
            std::vector<std::string> others;
            for (const char* l : LETTERS) {
                if (lowestPhase != l)
                    others.push_back(l);
            }
            add(std::string("Lowest ") + (refI ? "Δ" : "") + "current: " + lowestPhase + " (" +
                    formatCurrent(
                        (refI ? deltaI[static_cast<size_t>(lowestPhase[0] - 'A')]
                              : (*in.I)[static_cast<size_t>(lowestPhase[0] - 'A')].magnitude) *
                        ct) +
                    ")",
                lowestPhase + " is healthy → Faulted: " + join(others, ", "), "identified");
        }
        // Ungrounded unbalance uses I₂–I₁ sectors centred at 60° (A-B), 180° (B-C) and −60° (C-A),
        // each ±30°; e.g. 170° gives B-C. These are used only when FIDS named no phase.
        if (!ground && unbalanced) {
            ev.betaAngle = wrapAngleDegrees(in.iseq->negative.angle - in.iseq->positive.angle);
            if (!ev.fidsPhase) {
                const double d = *ev.betaAngle;
                std::string pair;
                if (std::abs(wrapAngleDegrees(d - 60)) <= 30)
                    pair = "A-B";
                else if (std::abs(wrapAngleDegrees(d - 180)) <= 30)
                    pair = "B-C";
                else if (std::abs(wrapAngleDegrees(d + 60)) <= 30)
                    pair = "C-A";
                if (!pair.empty()) {
                    method = "beta";
                    add("∠(I₂)−∠(I₁) = " + fixed0(d) + "°", pair + " pair", "identified");
                } else {
                    add("∠(I₂)−∠(I₁) = " + fixed0(d) + "°", "Outside ±30° sectors", "skipped");
                }
            }
        }
    }

    // 9. Voltage evidence.
    if (method == "current-elevation" && haveV && refV) {
        // Runs only when no current method was chosen. A phase counts as depressed below 50% of
        // its pre-fault value; e.g. 40 of 100 gives "40.0".
        method = "voltage-fallback";
        std::vector<std::string> tests, phases;
        for (size_t k = 0; k < 3; ++k) {
            const double pre = (*in.refV)[k].magnitude;
            const double q = pre > 0 ? (*in.V)[k].magnitude / pre : 1;
            if (q < 0.5) {
                tests.push_back(std::string("V") + LETTERS[k] + " = " + pct1(q) + "% of pre-fault");
                phases.push_back(LETTERS[k]);
            }
        }
        if (!phases.empty()) {
            add(join(tests, ", "), "Phase " + join(phases, ", ") + " depressed (voltage fallback)",
                "identified");
        }
    }
    // Neutral shift can replace the voltage fallback. It needs V₀/V₁, so it never runs on
    // reconstructed voltages.
    if ((method == "voltage-fallback" || method == "current-elevation") && ev.v0v1Ratio &&
        (slgResult || dlgResult) && haveV && refV) {
        std::vector<NeutralShiftRow> rows;
        for (size_t k = 0; k < 3; ++k) {
            rows.push_back({LETTERS[k], (*in.V)[k].magnitude, (*in.refV)[k].magnitude});
        }
        if (checkNeutralShift(rows, ev.v0v1Ratio)) {
            method = "neutral-shift";
            add("V₀/V₁ = " + fixed0(*ev.v0v1Ratio * 100) + "%",
                "Full neutral shift: non-effectively-grounded SLG/DLG", "identified");
        }
    }
    if (slgResult && in.result.phases.size() == 1 && haveV && refV && !s.llReconstructed) {
        // The residual-voltage phase adds a step only when it agrees with the single result phase.
        if (phaseFromResidualVoltageAngle(*in.V, *in.refV) == in.result.phases[0]) {
            add("V₀-angle phase ID", "Phase " + in.result.phases[0] + " identified via −3V₀ angle",
                "confirmed");
        }
    }
    ev.method = method;

    // 10. Phase comparison rows.
    PhaseComparison pc;
    // The comparison rows are scaled to primary with the CT or VT factor.
    if (haveI)
        pc.currents = comparisonRows(*in.I, in.refI, refI, *in.iseq, ct, s.acb());
    if (haveV)
        pc.voltages = comparisonRows(*in.V, in.refV, refV, *in.vseq, vt, s.acb());
    ev.phaseComparison = pc;

    // 11. Grounding.
    const GroundingAssessment g = assessGrounding(s, in, groundingOverride, refV, ground);
    ev.groundingType = g;
    // Inconclusive grounding labels, those starting "Cannot" or "N/A", stay out of the trail but
    // are still stored.
    if (ground && g.label.rfind("Cannot", 0) != 0 && g.label.rfind("N/A", 0) != 0) {
        add("Grounding type", g.label + " (" + g.basis + ")",
            groundingOverride ? "override" : "identified");
    }
    // The final verdict step comes before stages 12–15, which add no trail steps.
    add("Classification complete", "Result: " + type, "confirmed");

    // 12. Apparent Z0/Z1.
    if (ground && haveV && haveI && refV)
        apparentZ0Z1(s, in, E, ev);

    // 13. Pre-fault unbalance.
    if (refV) {
        // Pre-fault unbalance is I₂/I₁-style from the voltage reference if present, else the
        // current reference, else 0; it is stored as a fraction.
        const auto q = sequenceOf(*in.refV, s.acb());
        ev.preFaultUnbalancePct = ratio(q.negative.magnitude, q.positive.magnitude);
    } else if (refI) {
        const auto q = sequenceOf(*in.refI, s.acb());
        ev.preFaultUnbalancePct = ratio(q.negative.magnitude, q.positive.magnitude);
    }

    // 14. Transformer coupling.
    if (haveI && kind != FaultKind::ThreePhase)
        ev.transformerCoupling = transformerCoupling(*in.I);

    // 15. Confidence.
    std::vector<std::pair<std::string, double>> parts;
    // Non-finite margins count as 0, the weakest possible.
    auto clamp01 = [](double x) { return std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0); };
    // Margin is the distance from the threshold relative to it; e.g. ratio 0.12 against 0.1 gives
    // 0.2, while 0.3 gives 2, clamped to 1.
    parts.push_back({unbalanced ? "Unbalance detection" : "No unbalance",
                     clamp01(std::abs(std::max(ev.i2i1Ratio, v2v1) - unb) / std::max(unb, 0.01))});
    parts.push_back({ground ? "Ground detection" : "No ground",
                     clamp01(std::abs(std::max(ev.i0i1Ratio, v0v1) - gnd) / std::max(gnd, 0.01))});
    if (ground && unbalanced && rho) {
        if (slgResult)
            parts.push_back({"I₀/I₂ band (SLG)", clamp01(std::min(*rho - 0.6, 1.7 - *rho) / 0.55)});
        if (dlgResult)
            parts.push_back({"I₀/I₂ band (DLG)", clamp01(std::max(0.6 - *rho, *rho - 1.7) / 0.55)});
    }
    // Smallest wrapped angular distance to any of the sector centres.
    auto distance = [](double angle, std::initializer_list<double> centres) {
        double best = 360;
        for (double c : centres)
            best = std::min(best, std::abs(wrapAngleDegrees(angle - c)));
        return best;
    };
    if (method == "fids" && ev.fidsAlpha) {
        // FIDS centres are 0 and ±120°; e.g. α 10° gives (30 − 10)/30 ≈ 0.67.
        parts.push_back(
            {"FIDS angle", clamp01((30 - distance(*ev.fidsAlpha, {0, -120, 120})) / 30)});
    }
    if ((method == "beta" || method == "beta-ground") && ev.betaAngle) {
        parts.push_back(
            {"Beta angle",
             clamp01((30 - distance(*ev.betaAngle, {0, 60, -60, 120, -120, 180})) / 30)});
    }
    if (haveV) {
        // Each result phase below the drop threshold, relative to the largest fault voltage, adds
        // a margin; e.g. threshold 0.7 and ratio 0.35 give 0.5.
        const double largest = maxMag(*in.V);
        const double drop = thr.phaseDropThreshold;
        for (const auto& p : in.result.phases) {
            const double q =
                largest > 0 ? (*in.V)[static_cast<size_t>(p[0] - 'A')].magnitude / largest : 1;
            if (q < drop)
                parts.push_back({"V" + p + " depression", clamp01((drop - q) / drop)});
        }
    }
    if (parts.empty()) {
        ev.confidence = 1;
        ev.confidenceWeakest = "No decisions";
    } else {
        size_t w = 0;
        for (size_t k = 1; k < parts.size(); ++k) {
            // Using `<=` makes the later part win ties for the weakest label.
            if (parts[k].second <= parts[w].second)
                w = k;
        }
        ev.confidence = parts[w].second;
        ev.confidenceWeakest = parts[w].first;
    }

    // Trail extras after the leading overrides, then numbering.
    std::vector<DecisionStep> extras;
    // Reconstruction and CT-saturation notes go right after the settings overrides, ahead of the
    // detection steps.
    if (s.llReconstructed) {
        extras.push_back({0, "Voltage source",
                          "Reconstructed from line-to-line channels (V₀ unavailable)",
                          "identified"});
    }
    if (!s.ctSaturated.empty()) {
        extras.push_back({0, "CT saturation check",
                          "CT saturation on phase(s): " + join(s.ctSaturated, ", "), "override"});
    }
    trail.insert(trail.begin() + static_cast<std::ptrdiff_t>(leadingOverrides), extras.begin(),
                 extras.end());
    // Steps are numbered from 1 only after the insertion, so the numbers follow the final order.
    for (size_t k = 0; k < trail.size(); ++k)
        trail[k].step = static_cast<int>(k) + 1;
    ev.decisionTrail = std::move(trail);
    return ev;
}

}  // namespace velmor::protection::classification_detail
