/*
 * Implements the small shared helpers of fault classification: number and current formatting,
 * result constructors that keep phase pairs sorted, per-phase extraction from phasor maps, and the
 * elementary angle and magnitude tests that the classifiers apply to single phasor sets. These
 * tests are the FIDS sector (I₂ against I₀), the I₂ against I₁ sector, the neutral-shift pattern
 * and the faulted phase from the residual voltage. Every function here is pure and depends only on
 * its arguments.
 */
#include "core/protection/classification_detail.h"

#include <algorithm>

#include "core/analysis/sequence.h"
#include "core/common/number_format.h"

namespace velmor::protection::classification_detail {

std::string fixed0(double v) {
    return common::fixedDecimals(v, 0);
}
std::string fixed1(double v) {
    return common::fixedDecimals(v, 1);
}
std::string fixed2(double v) {
    return common::fixedDecimals(v, 2);
}
std::string pct1(double fraction) {
    return fixed1(fraction * 100);
}
std::string formatCurrent(double amps) {
    // The kA switch uses the absolute value, so −1500 A prints as "-1.5 kA".
    if (std::abs(amps) >= 1000)
        return fixed1(amps / 1000) + " kA";
    return fixed0(amps) + " A";
}
std::string formatCurrent1(double amps) {
    if (std::abs(amps) >= 1000)
        return fixed1(amps / 1000) + " kA";
    return fixed1(amps) + " A";
}

bool isNonEffective(std::string_view grounding) {
    return grounding == "compensated" || grounding == "ungrounded" || grounding == "high-z";
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

FaultClassification slg(const std::string& x) {
    return {FaultKind::SingleLineToGround, {x}};
}
FaultClassification singlePhase(const std::string& x) {
    return {FaultKind::SinglePhase, {x}};
}
// Sorting the pair makes ("B","A") and ("A","B") give the same classification {A, B}, so results
// compare equal whatever order the caller passes.
FaultClassification dlgSorted(std::string x, std::string y) {
    if (y < x)
        std::swap(x, y);
    return {FaultKind::DoubleLineToGround, {x, y}};
}
FaultClassification llSorted(std::string x, std::string y) {
    if (y < x)
        std::swap(x, y);
    return {FaultKind::LineToLine, {x, y}};
}
FaultClassification dlgOthers(const std::string& healthy) {
    std::vector<std::string> others;
    // Example: healthy "B" leaves A and C, which gives a double line to ground fault on A and C.
    for (const char* l : LETTERS) {
        if (healthy != l)
            others.push_back(l);
    }
    return dlgSorted(others[0], others[1]);
}

PhaseSet phasesOf(const PhasorMap& map) {
    PhaseSet s;
    for (const auto& [name, ph] : map) {
        const std::string letter = phaseLetterOf(name);
        // Entries whose name maps to no phase letter are skipped, both here and in
        // `largestMagnitude`.
        if (letter.empty())
            continue;
        // The letter indexes the slot in A, B, C order: 0, 1 or 2.
        const int k = letter[0] - 'A';
        // Only the first phasor of each letter is kept and counted, so a map with two A entries
        // still counts A once.
        if (!s.p[static_cast<size_t>(k)]) {
            s.p[static_cast<size_t>(k)] = ph;
            ++s.count;
        }
    }
    return s;
}

double largestMagnitude(const PhasorMap& map) {
    double m = 0;
    for (const auto& [name, p] : map) {
        if (!phaseLetterOf(name).empty())
            m = std::max(m, p.magnitude);
    }
    return m;
}

std::string fidsPhase(const Phasor& i2, const Phasor& i0, double floor) {
    // A magnitude at or below the floor gives no phase. `betaSector` instead rejects only
    // magnitudes strictly below it.
    if (i2.magnitude <= floor || i0.magnitude <= floor)
        return "";
    // The wrapped I₂−I₀ angle is near 0° for A, near −120° for B and near +120° for C. Example: d
    // = −115 gives d+120 = 5, so the phase is B.
    const double d = wrapAngleDegrees(i2.angle - i0.angle);
    if (std::abs(d) <= 30)
        return "A";
    if (std::abs(wrapAngleDegrees(d + 120)) <= 30)
        return "B";
    if (std::abs(wrapAngleDegrees(d - 120)) <= 30)
        return "C";
    return "";
}

std::optional<BetaSector> betaSector(const Phasor& i2, const Phasor& i1, double floor) {
    if (i2.magnitude < floor || i1.magnitude < floor)
        return std::nullopt;
    const double d = wrapAngleDegrees(i2.angle - i1.angle);
    // Each centre accepts ±30°, and the tests run in order, so a border angle such as 30° takes
    // the first match (A).
    auto near = [&](double c) { return std::abs(wrapAngleDegrees(d - c)) <= 30; };
    if (near(0))
        return BetaSector{true, "A"};
    if (near(120))
        return BetaSector{true, "B"};
    if (near(-120))
        return BetaSector{true, "C"};
    if (near(60))
        return BetaSector{false, "AB"};
    if (near(180))
        return BetaSector{false, "BC"};
    if (near(-60))
        return BetaSector{false, "CA"};
    return std::nullopt;
}

std::optional<NeutralShift> checkNeutralShift(const std::vector<NeutralShiftRow>& rows,
                                              std::optional<double> v0v1) {
    // Written as `!(x > 0.7)` so that a NaN ratio is rejected as well.
    if (!v0v1 || !(*v0v1 > 0.7))
        return std::nullopt;
    NeutralShift out;
    int elevated = 0;
    for (const auto& r : rows) {
        // Rows with a pre-fault value below 1, or NaN, are ignored, which also keeps the division
        // away from zero.
        if (!(r.pre >= 1))
            continue;
        // Example: pre 100 and during 40 give q = 0.4, so the phase is depressed. During 150 gives
        // 1.5, which counts as elevated.
        const double q = r.during / r.pre;
        if (q < 0.7)
            out.depressed.push_back(r.phase);
        if (q > 1.3)
            ++elevated;
    }
    // One depressed phase with two risen ones is SLG. Two depressed with at least one risen is
    // DLG. Any other pattern reports no shift.
    if (out.depressed.size() == 1 && elevated >= 2) {
        out.kind = FaultKind::SingleLineToGround;
        return out;
    }
    if (out.depressed.size() == 2 && elevated >= 1) {
        out.kind = FaultKind::DoubleLineToGround;
        return out;
    }
    return std::nullopt;
}

std::string phaseFromResidualVoltageAngle(const std::array<Phasor, 3>& during,
                                          const std::array<Phasor, 3>& pre) {
    // V₀ is the mean of the three during-fault phasors.
    const Complex v0 = (toComplex(during[0]) + toComplex(during[1]) + toComplex(during[2])) / 3.0;
    // 0.15 is an absolute magnitude in the phasors' own units. Below it the angle test is skipped
    // and only the drop test runs.
    if (std::abs(v0) >= 0.15) {
        // The angle of −V₀, in degrees. It is compared with each phase's pre-fault angle.
        const double neg = wrapAngleDegrees(std::arg(v0) * 180 / PI + 180);
        std::array<std::pair<double, int>, 3> d;
        for (int k = 0; k < 3; ++k)
            d[static_cast<size_t>(k)] = {
                std::abs(wrapAngleDegrees(neg - pre[static_cast<size_t>(k)].angle)), k};
        std::sort(d.begin(), d.end());
        // The closest phase is accepted only within 60° and at least 30° ahead of the runner-up.
        // Otherwise the voltage drops decide.
        if (d[0].first <= 60 && d[1].first - d[0].first >= 30)
            return LETTERS[d[0].second];
    }
    std::array<std::pair<double, int>, 3> drops;
    for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<size_t>(k);
        // The drop is the fractional sag, 1 − during/pre. A phase with no pre-fault magnitude gets
        // 0, and a risen phase gets a negative drop.
        const double dr = pre[ku].magnitude > 0 ? 1 - during[ku].magnitude / pre[ku].magnitude : 0;
        drops[ku] = {dr, k};
    }
    // `stable_sort` keeps A before B before C among equal drops.
    std::stable_sort(drops.begin(), drops.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The largest drop must be at least 0.5 % and 1.5 times the second; 1e-9 stands in when the
    // second drop is zero or negative. Drops 0.4 and 0.2 pick the first (0.4 ≥ 0.3). Drops 0.4 and
    // 0.3 decide nothing (0.45 would be needed).
    if (drops[0].first >= 0.005 && drops[0].first >= 1.5 * std::max(drops[1].first, 1e-9)) {
        return LETTERS[drops[0].second];
    }
    return "";
}

SequenceComponents sequenceOf(const std::array<Phasor, 3>& p, bool acb) {
    auto s = analysis::calculateSequenceComponents(p[0], p[1], p[2]);
    // With ACB rotation the positive and negative components exchange roles, so swapping keeps
    // `positive` meaning the component that rotates with the system.
    if (acb)
        std::swap(s.positive, s.negative);
    return s;
}

std::array<Phasor, 3> difference(const std::array<Phasor, 3>& a, const std::array<Phasor, 3>& b) {
    std::array<Phasor, 3> out;
    for (size_t k = 0; k < 3; ++k) {
        // Phase-by-phase complex subtraction, used for delta quantities (during minus pre-fault).
        out[k] = analysis::complexToPhasor(toComplex(a[k]) - toComplex(b[k]));
    }
    return out;
}

PhasorMap mapOf(const std::array<Phasor, 3>& p, char kind) {
    PhasorMap m;
    // Keys are the kind letter followed by the phase letter, so kind 'I' gives "IA", "IB" and
    // "IC".
    for (int k = 0; k < 3; ++k)
        m[std::string(1, kind) + LETTERS[k]] = p[static_cast<size_t>(k)];
    return m;
}

double maxMag(const std::array<Phasor, 3>& p) {
    return std::max({p[0].magnitude, p[1].magnitude, p[2].magnitude});
}
double minMag(const std::array<Phasor, 3>& p) {
    return std::min({p[0].magnitude, p[1].magnitude, p[2].magnitude});
}

}  // namespace velmor::protection::classification_detail
