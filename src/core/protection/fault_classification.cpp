#include "core/protection/fault_classification.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/analysis/channel_detection.h"
#include "core/analysis/complex.h"
#include "core/analysis/harmonics.h"

namespace velmor::protection {

using analysis::Complex;

namespace {

constexpr double PI = 3.14159265358979323846;
const char* const LETTERS[3] = {"A", "B", "C"};

std::string fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
std::string fixed0(double v) {
    return fmt("%.0f", v);
}
std::string fixed1(double v) {
    return fmt("%.1f", v);
}
std::string fixed2(double v) {
    return fmt("%.2f", v);
}

Complex toComplex(const Phasor& p) {
    return analysis::phasorToComplex(p);
}

bool isNonEffective(std::string_view grounding) {
    return grounding == "compensated" || grounding == "ungrounded" || grounding == "high-z";
}

double ratio(double num, double den) {
    return den > 0 ? num / den : 0;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Per-phase view of a phasor map: the first entry of each phase letter.
struct PhaseSet {
    std::array<std::optional<Phasor>, 3> p;
    int count = 0;
    const std::optional<Phasor>& operator[](int k) const { return p[static_cast<size_t>(k)]; }
};

PhaseSet phasesOf(const PhasorMap& map) {
    PhaseSet s;
    for (const auto& [name, ph] : map) {
        const std::string letter = phaseLetterOf(name);
        if (letter.empty()) continue;
        const int k = letter[0] - 'A';
        if (!s.p[static_cast<size_t>(k)]) {
            s.p[static_cast<size_t>(k)] = ph;
            ++s.count;
        }
    }
    return s;
}

double mag(const std::optional<Phasor>& p) {
    return p ? p->magnitude : 0;
}

bool hasAllThree(const PhaseSet& s) {
    return s[0] && s[1] && s[2];
}

std::string slgType(const std::string& x) {
    return "Single Line-to-Ground (" + x + "-G)";
}
std::string singlePhaseType(const std::string& x) {
    return "Single Phase (" + x + ")";
}
std::string llType(const std::string& x, const std::string& y) {
    return "Line-to-Line (" + x + "-" + y + ")";
}
std::string dlgType(const std::string& x, const std::string& y) {
    return "Double Line-to-Ground (" + x + "-" + y + "-G)";
}
const char* THREE_PHASE = "Three-Phase (ABC)";

FaultClassification slg(const std::string& x) {
    return {slgType(x), {x}};
}
FaultClassification dlgSorted(std::string x, std::string y) {
    if (y < x) std::swap(x, y);
    return {dlgType(x, y), {x, y}};
}
FaultClassification llSorted(std::string x, std::string y) {
    if (y < x) std::swap(x, y);
    return {llType(x, y), {x, y}};
}
FaultClassification dlgOthers(const std::string& healthy) {
    std::vector<std::string> others;
    for (const char* l : LETTERS) {
        if (healthy != l) others.push_back(l);
    }
    return dlgSorted(others[0], others[1]);
}
FaultClassification unknown() {
    return {"Unknown", {}};
}
FaultClassification groundFault() {
    return {"Ground Fault", {}};
}

// Elementary tests.

std::vector<std::string> depressedVoltagePhases(const PhasorMap& v, double thr) {
    const PhaseSet s = phasesOf(v);
    if (s.count < 3) return {};
    double M = 0;
    for (int k = 0; k < 3; ++k) M = std::max(M, mag(s[k]));
    if (M <= 0) return {};
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k) {
        if (s[k] && s[k]->magnitude < M * thr) out.push_back(LETTERS[k]);
    }
    return out;
}

std::vector<std::string> elevatedCurrentPhases(const PhasorMap& i, double thr) {
    const PhaseSet s = phasesOf(i);
    if (s.count < 3) return {};
    double m = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (s[k]) m = std::min(m, s[k]->magnitude);
    }
    if (!(m > 0)) return {};
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k) {
        if (s[k] && s[k]->magnitude > m * thr) out.push_back(LETTERS[k]);
    }
    return out;
}

std::string fidsPhase(const Phasor& i2, const Phasor& i0, double floor) {
    if (i2.magnitude <= floor || i0.magnitude <= floor) return "";
    const double d = wrapAngleDegrees(i2.angle - i0.angle);
    if (std::abs(d) <= 30) return "A";
    if (std::abs(wrapAngleDegrees(d + 120)) <= 30) return "B";
    if (std::abs(wrapAngleDegrees(d - 120)) <= 30) return "C";
    return "";
}

struct BetaSector {
    bool single = false;
    std::string value;  // phase letter or pair "AB", "BC", "CA"
};

std::optional<BetaSector> betaSector(const Phasor& i2, const Phasor& i1, double floor) {
    if (i2.magnitude < floor || i1.magnitude < floor) return std::nullopt;
    const double d = wrapAngleDegrees(i2.angle - i1.angle);
    auto near = [&](double c) { return std::abs(wrapAngleDegrees(d - c)) <= 30; };
    if (near(0)) return BetaSector{true, "A"};
    if (near(120)) return BetaSector{true, "B"};
    if (near(-120)) return BetaSector{true, "C"};
    if (near(60)) return BetaSector{false, "AB"};
    if (near(180)) return BetaSector{false, "BC"};
    if (near(-60)) return BetaSector{false, "CA"};
    return std::nullopt;
}

std::vector<std::string> lineToLinePhases(const std::optional<SequenceComponents>& iseq,
                                          const PhasorMap* voltages) {
    if (iseq && iseq->positive.magnitude > 0 &&
        iseq->negative.magnitude > 0.02 * iseq->positive.magnitude) {
        const double d = wrapAngleDegrees(iseq->negative.angle - iseq->positive.angle);
        if (std::abs(wrapAngleDegrees(d - 60)) <= 30) return {"A", "B"};
        if (std::abs(wrapAngleDegrees(d - 180)) <= 30) return {"B", "C"};
        if (std::abs(wrapAngleDegrees(d + 60)) <= 30) return {"A", "C"};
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
    if (preFault) pre = phasesOf(*preFault);
    std::array<std::optional<double>, 3> out;
    for (int k = 0; k < 3; ++k) {
        if (!s[k]) continue;
        if (pre[k]) {
            out[static_cast<size_t>(k)] = std::abs(toComplex(*s[k]) - toComplex(*pre[k]));
        } else {
            out[static_cast<size_t>(k)] = s[k]->magnitude;
        }
    }
    return out;
}

std::string healthyPhaseByLowestDelta(const PhasorMap& currents, const PhasorMap* preFault) {
    const auto d = deltaCurrents(currents, preFault);
    if (!d[0] || !d[1] || !d[2]) return "";
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (*d[static_cast<size_t>(k)] < *d[static_cast<size_t>(best)]) best = k;
    }
    return LETTERS[best];
}

struct SlgDlgVerdict {
    bool override = false;
    std::string healthyPhase;
    std::string reason;
};

std::optional<SlgDlgVerdict> compareSlgDlgPhases(std::string candidate, const PhasorMap& currents,
                                                 const PhasorMap* preFault,
                                                 const PhasorMap* voltages, double thr) {
    const auto d = deltaCurrents(currents, preFault);
    if (!d[0] || !d[1] || !d[2]) return std::nullopt;
    int lowest = 0;
    for (int k = 1; k < 3; ++k) {
        if (*d[static_cast<size_t>(k)] < *d[static_cast<size_t>(lowest)]) lowest = k;
    }
    if (candidate.empty()) candidate = LETTERS[lowest];
    const int c = candidate[0] - 'A';
    const double cd = *d[static_cast<size_t>(c)];
    std::vector<std::string> reasons;
    bool isLowest = std::abs(cd - *d[static_cast<size_t>(lowest)]) <= 1e-9;
    bool othersHigh = true;
    std::vector<std::string> otherTexts;
    for (int k = 0; k < 3; ++k) {
        if (k == c) continue;
        const double v = *d[static_cast<size_t>(k)];
        if (!(v > std::max(3 * cd, 1.0))) othersHigh = false;
        otherTexts.push_back(std::string(LETTERS[k]) + " (" + fixed0(v) + "A)");
    }
    if (isLowest && othersHigh) {
        reasons.push_back(candidate + " has lowest ΔI (" + fixed0(cd) + "A), " +
                          join(otherTexts, " and ") + " elevated");
    }
    if (voltages) {
        const auto dep = depressedVoltagePhases(*voltages, thr);
        if (dep.size() >= 2 && std::find(dep.begin(), dep.end(), candidate) == dep.end()) {
            reasons.push_back("V" + candidate + " is healthy while 2+ other voltages are depressed");
        }
    }
    SlgDlgVerdict out;
    out.healthyPhase = candidate;
    out.override = !reasons.empty();
    out.reason = out.override ? join(reasons, "; ") : "Phase evidence consistent with SLG";
    return out;
}

struct ResistanceComparison {
    double rfGround = std::numeric_limits<double>::quiet_NaN();
    double rfPhase = std::numeric_limits<double>::quiet_NaN();
    std::string recommendation;  // "SLG", "DLG", "inconclusive"
};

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
        if (std::abs(den) > 1e-10) out.rfGround = (toComplex(*v[p]) * std::conj(t)).imag() / den;
    }
    std::vector<int> others;
    for (int k = 0; k < 3; ++k) {
        if (k != p) others.push_back(k);
    }
    const int x = others[0], y = others[1];
    if (v[x] && v[y] && i[x] && i[y]) {
        const Complex vpp = toComplex(*v[x]) - toComplex(*v[y]);
        const Complex ipp = toComplex(*i[x]) - toComplex(*i[y]);
        const Complex t = h * ipp;
        const double den = (ipp * std::conj(t)).imag();
        if (std::abs(den) > 1e-10) out.rfPhase = (vpp * std::conj(t)).imag() / den;
    }
    const bool g = std::isfinite(out.rfGround) && out.rfGround >= 0;
    const bool ph = std::isfinite(out.rfPhase) && out.rfPhase >= 0;
    if (g && !ph) {
        out.recommendation = "SLG";
    } else if (ph && !g) {
        out.recommendation = "DLG";
    } else if (g && ph) {
        if (out.rfGround > 3 * out.rfPhase) {
            out.recommendation = "DLG";
        } else if (out.rfPhase > 3 * out.rfGround) {
            out.recommendation = "SLG";
        } else {
            out.recommendation = "inconclusive";
        }
    } else {
        out.recommendation = "inconclusive";
    }
    return out;
}

struct NeutralShiftRow {
    std::string phase;
    double during = 0;
    double pre = 0;
};
struct NeutralShift {
    std::string kind;  // "SLG" or "DLG"
    std::vector<std::string> depressed;
};

std::optional<NeutralShift> checkNeutralShift(const std::vector<NeutralShiftRow>& rows,
                                              std::optional<double> v0v1) {
    if (!v0v1 || !(*v0v1 > 0.7)) return std::nullopt;
    NeutralShift out;
    int elevated = 0;
    for (const auto& r : rows) {
        if (!(r.pre >= 1)) continue;
        const double q = r.during / r.pre;
        if (q < 0.7) out.depressed.push_back(r.phase);
        if (q > 1.3) ++elevated;
    }
    if (out.depressed.size() == 1 && elevated >= 2) {
        out.kind = "SLG";
        return out;
    }
    if (out.depressed.size() == 2 && elevated >= 1) {
        out.kind = "DLG";
        return out;
    }
    return std::nullopt;
}

std::string phaseFromResidualVoltageAngle(const std::array<Phasor, 3>& during,
                                          const std::array<Phasor, 3>& pre) {
    const Complex v0 = (toComplex(during[0]) + toComplex(during[1]) + toComplex(during[2])) / 3.0;
    if (std::abs(v0) >= 0.15) {
        const double neg = wrapAngleDegrees(std::arg(v0) * 180 / PI + 180);
        std::array<std::pair<double, int>, 3> d;
        for (int k = 0; k < 3; ++k) d[static_cast<size_t>(k)] = {std::abs(wrapAngleDegrees(neg - pre[static_cast<size_t>(k)].angle)), k};
        std::sort(d.begin(), d.end());
        if (d[0].first <= 60 && d[1].first - d[0].first >= 30) return LETTERS[d[0].second];
    }
    std::array<std::pair<double, int>, 3> drops;
    for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<size_t>(k);
        const double dr = pre[ku].magnitude > 0 ? 1 - during[ku].magnitude / pre[ku].magnitude : 0;
        drops[ku] = {dr, k};
    }
    std::stable_sort(drops.begin(), drops.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (drops[0].first >= 0.005 && drops[0].first >= 1.5 * std::max(drops[1].first, 1e-9)) {
        return LETTERS[drops[0].second];
    }
    return "";
}

// The low phase of three magnitudes when it fits the shape (ratio, spread, floor).
int openShape(const std::array<double, 3>& m, double r, double s, double f) {
    std::array<int, 3> order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return m[static_cast<size_t>(a)] < m[static_cast<size_t>(b)]; });
    const double low = m[static_cast<size_t>(order[0])], mid = m[static_cast<size_t>(order[1])],
                 high = m[static_cast<size_t>(order[2])];
    if (!(high >= f)) return -1;
    if (low / high <= r && mid > 0 && std::abs(high - mid) / mid <= s) return order[0];
    return -1;
}

std::optional<FaultClassification> detectOpenConductor(const PhasorMap* voltages,
                                                       const PhasorMap* currents,
                                                       const PhasorMap* preFaultCurrents) {
    auto get = [](const PhasorMap* m, const char* name) -> std::optional<Phasor> {
        if (!m) return std::nullopt;
        auto it = m->find(name);
        if (it == m->end()) return std::nullopt;
        return it->second;
    };
    const std::array<std::optional<Phasor>, 3> v = {get(voltages, "VA"), get(voltages, "VB"),
                                                   get(voltages, "VC")};
    const std::array<std::optional<Phasor>, 3> i = {get(currents, "IA"), get(currents, "IB"),
                                                   get(currents, "IC")};
    const bool haveV = v[0] && v[1] && v[2];
    const bool haveI = i[0] && i[1] && i[2];
    if (haveV) {
        const int k = openShape({v[0]->magnitude, v[1]->magnitude, v[2]->magnitude}, 0.1, 0.25, 1);
        if (k >= 0) {
            bool rejected = false;
            if (haveI) {
                const auto ku = static_cast<size_t>(k);
                const double cur = i[ku]->magnitude;
                const auto pre = get(preFaultCurrents, std::string("I").append(LETTERS[k]).c_str());
                if (pre) {
                    rejected = cur - pre->magnitude > std::max(0.1, 0.005 * pre->magnitude);
                } else {
                    double sum = 0;
                    for (int j = 0; j < 3; ++j) {
                        if (j != k) sum += i[static_cast<size_t>(j)]->magnitude;
                    }
                    const double mean = sum / 2;
                    rejected = mean > 0 && cur > 1.02 * mean;
                }
            }
            if (!rejected) return FaultClassification{"Open Conductor (" + std::string(LETTERS[k]) + "-V)", {LETTERS[k]}};
        }
    }
    if (haveI) {
        const int k = openShape({i[0]->magnitude, i[1]->magnitude, i[2]->magnitude}, 0.1, 0.3, 0.5);
        if (k >= 0) {
            bool rejected = false;
            std::vector<int> others;
            for (int j = 0; j < 3; ++j) {
                if (j != k) others.push_back(j);
            }
            if (haveV) {
                double largest = 0;
                for (const auto& p : v) largest = std::max(largest, p->magnitude);
                for (int j : others) {
                    if (v[static_cast<size_t>(j)]->magnitude < 0.85 * largest) rejected = true;
                }
            }
            const auto seq = analysis::calculateSequenceComponents(*i[0], *i[1], *i[2]);
            if (seq.negative.magnitude > 0) {
                const double q = seq.zero.magnitude / seq.negative.magnitude;
                if (q < 0.75 || q > 1.4) rejected = true;
            }
            const double between = std::abs(wrapAngleDegrees(i[static_cast<size_t>(others[0])]->angle -
                                                      i[static_cast<size_t>(others[1])]->angle));
            if (std::abs(between - 120) > 8) rejected = true;
            if (!rejected) return FaultClassification{"Open Conductor (" + std::string(LETTERS[k]) + "-I)", {LETTERS[k]}};
        }
    }
    return std::nullopt;
}

bool isOpenPhaseCurrentSet(const Phasor& a, const Phasor& b, const Phasor& c) {
    std::array<double, 3> m = {a.magnitude, b.magnitude, c.magnitude};
    std::sort(m.begin(), m.end());
    if (!(m[2] >= 1)) return false;
    if (m[0] / m[2] > 0.08) return false;
    return std::abs(m[2] - m[1]) / m[1] <= 0.2;
}

double largestMagnitude(const PhasorMap& map) {
    double m = 0;
    for (const auto& [name, p] : map) {
        if (!phaseLetterOf(name).empty()) m = std::max(m, p.magnitude);
    }
    return m;
}

// True when every phase with a pre-fault magnitude ≥ 1 (at least one) fell to
// at most `limit` of it.
bool allCollapsed(const PhasorMap& voltages, const PhasorMap& preFault, double limit) {
    const PhaseSet v = phasesOf(voltages), pre = phasesOf(preFault);
    int counted = 0;
    for (int k = 0; k < 3; ++k) {
        if (!pre[k] || !(pre[k]->magnitude >= 1)) continue;
        ++counted;
        if (!(mag(v[k]) / pre[k]->magnitude <= limit)) return false;
    }
    return counted > 0;
}

}  // namespace

double wrapAngleDegrees(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r > 180) r -= 360;
    if (r <= -180) r += 360;
    return r;
}

std::string phaseLetterOf(std::string_view nameIn) {
    std::string name(nameIn);
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto isPhase = [](char c) { return c == 'A' || c == 'B' || c == 'C'; };
    if (!name.empty() && isPhase(name.back())) return std::string(1, name.back());
    if (name.size() >= 2 && (name[0] == 'V' || name[0] == 'I' || name[0] == 'U') && isPhase(name[1])) {
        return std::string(1, name[1]);
    }
    const size_t p = name.find("PHASE");
    if (p != std::string::npos) {
        size_t q = p + 5;
        if (q < name.size() && (name[q] == '_' || name[q] == '-' || name[q] == ' ')) ++q;
        if (q < name.size() && isPhase(name[q])) return std::string(1, name[q]);
    }
    return "";
}

std::string classificationCode(std::string_view type, const std::vector<std::string>& phases) {
    auto contains = [&](std::string_view s) { return type.find(s) != std::string_view::npos; };
    auto starts = [&](std::string_view s) { return type.substr(0, s.size()) == s; };
    if (contains("Sustainable SPEF")) return "SPEF-Sustainable";
    if (contains("Attenuating SPEF")) return "SPEF-Attenuating";
    if (contains("Arc SPEF")) return "SPEF-Arc";
    if (starts("Open Conductor")) {
        if (contains("-V)")) return "OpenConductor-Voltage";
        if (contains("-I)")) return "OpenConductor-Current";
    }
    if ((starts("Single Line-to-Ground") || starts("Single Phase")) && phases.size() == 1) {
        return "SLG-" + phases[0];
    }
    auto pair = [&]() {
        std::string p = phases[0] + phases[1];
        return p == "AC" ? std::string("CA") : p;
    };
    if (starts("Line-to-Line") && phases.size() == 2) return "LL-" + pair();
    if (starts("Double Line-to-Ground") && phases.size() == 2) return "DLG-" + pair();
    if (starts("Three-Phase")) return "3-Phase";
    if (type == "Ground Fault") return "Ground";
    if (type == "Signal Quality Insufficient") return "SignalQualityInsufficient";
    return "Unknown";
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
    const bool ctSat = !in.ctSaturatedPhases.empty();

    if (auto oc = detectOpenConductor(&voltages, currents, preI)) return *oc;

    if (ctSat && preV && allCollapsed(voltages, *preV, 0.15)) return {THREE_PHASE, {"A", "B", "C"}};

    const double V1 = vseq.positive.magnitude;
    double v2 = ratio(vseq.negative.magnitude, V1);
    double v0 = ratio(vseq.zero.magnitude, V1);
    const double rawV0 = v0;
    if (preV && allCollapsed(voltages, *preV, 0.05)) v2 = v0 = 0;

    const auto& iseq = in.currentSequence;
    const double I1 = iseq ? iseq->positive.magnitude : 0;
    const double I2 = iseq ? iseq->negative.magnitude : 0;
    const double I0 = iseq ? iseq->zero.magnitude : 0;
    double i2 = ratio(I2, I1), i0 = ratio(I0, I1);
    if (ctSat) {
        if (v2 <= unb && unb < i2) i2 = 0;
        if (v0 <= gnd && gnd < i0) i0 = 0;
    }
    const auto depressed = depressedVoltagePhases(voltages, drop);
    const bool U = std::max(v2, i2) > unb;
    const bool G = std::max(v0, i0) > gnd &&
                   (!iseq || isNonEffective(in.groundingType) || I0 > 0.01 * I1 ||
                    depressed.size() == 1 || in.residualMeasured);
    const double largestI = currents ? largestMagnitude(*currents) : 0;
    const double O = std::max(0.02 * I1, 0.02 * largestI);

    if (isNonEffective(in.groundingType) && currents && iseq && U) {
        if (auto sec = betaSector(iseq->negative, iseq->positive,
                                  std::max(0.02 * I1, 0.02 * largestI))) {
            if (sec->single) {
                return rawV0 > gnd ? slg(sec->value)
                                   : FaultClassification{singlePhaseType(sec->value), {sec->value}};
            }
            const std::string x(1, sec->value[0]), y(1, sec->value[1]);
            return rawV0 > gnd ? FaultClassification{dlgType(x, y), {x, y}}
                               : FaultClassification{llType(x, y), {x, y}};
        }
    }

    if (!U && !G) {
        if (currents) {
            const PhaseSet s = phasesOf(*currents);
            if (s.count >= 3) {
                double lo = std::numeric_limits<double>::infinity(), hi = 0;
                for (int k = 0; k < 3; ++k) {
                    lo = std::min(lo, mag(s[k]));
                    hi = std::max(hi, mag(s[k]));
                }
                if (hi > 0 && lo / hi > 0.5) return {THREE_PHASE, {"A", "B", "C"}};
            }
        }
        return unknown();
    }

    const std::string F = iseq ? fidsPhase(iseq->negative, iseq->zero, O) : "";

    if (G && U) {
        if (preV && phasesOf(voltages).count >= 3 && V1 > 0) {
            const PhaseSet v = phasesOf(voltages), pre = phasesOf(*preV);
            std::vector<NeutralShiftRow> rows;
            for (int k = 0; k < 3; ++k) {
                if (v[k] && pre[k]) rows.push_back({LETTERS[k], v[k]->magnitude, pre[k]->magnitude});
            }
            if (auto ns = checkNeutralShift(rows, v0)) {
                if (ns->kind == "SLG") return slg(ns->depressed[0]);
                return dlgSorted(ns->depressed[0], ns->depressed[1]);
            }
        }
        bool inside = true;
        if (I2 > O) {
            const double rho = I0 / I2;
            inside = rho >= 0.6 && rho <= 1.7;
        }
        if (inside) {
            bool decided = false;
            if (in.slgDlgMethod == "rf-comparison" && in.lineImpedance && !F.empty() && currents &&
                iseq) {
                const auto rf =
                    compareFaultResistance(F, voltages, *currents, *iseq, *in.lineImpedance);
                if (rf.recommendation == "DLG") return dlgOthers(F);
                if (rf.recommendation == "SLG") decided = true;
            }
            if (!decided && currents) {
                const auto verdict = compareSlgDlgPhases(F, *currents, preI, &voltages, drop);
                if (verdict && verdict->override) return dlgOthers(verdict->healthyPhase);
                if (!verdict && in.slgDlgMethod != "rf-comparison" && in.lineImpedance &&
                    !F.empty() && iseq) {
                    const auto rf =
                        compareFaultResistance(F, voltages, *currents, *iseq, *in.lineImpedance);
                    if (rf.recommendation == "DLG") return dlgOthers(F);
                }
            }
            if (!F.empty()) return slg(F);
            if (depressed.size() == 1) return slg(depressed[0]);
            if (depressed.size() == 2) return dlgSorted(depressed[0], depressed[1]);
            return groundFault();
        }
        if (currents && iseq) {
            if (auto sec = betaSector(iseq->negative, iseq->positive, O); sec && sec->single) {
                const PhaseSet s = phasesOf(*currents);
                const int k = sec->value[0] - 'A';
                double otherMax = 0;
                for (int j = 0; j < 3; ++j) {
                    if (j != k) otherMax = std::max(otherMax, mag(s[j]));
                }
                if (s[k] && s[k]->magnitude > std::max(3 * otherMax, 1.0)) return slg(sec->value);
            }
        }
        const std::string H = currents ? healthyPhaseByLowestDelta(*currents, preI) : "";
        bool balanced = true;
        if (currents) {
            const PhaseSet s = phasesOf(*currents);
            if (s.count > 0) {
                double lo = std::numeric_limits<double>::infinity(), hi = 0;
                for (int k = 0; k < 3; ++k) {
                    if (!s[k]) continue;
                    lo = std::min(lo, s[k]->magnitude);
                    hi = std::max(hi, s[k]->magnitude);
                }
                balanced = hi > 0 && (hi - lo) / hi < 0.3;
            }
        }
        if (depressed.size() == 1 && balanced) return slg(depressed[0]);
        if (!H.empty()) return dlgOthers(H);
        if (depressed.size() >= 2) {
            const PhaseSet v = phasesOf(voltages);
            std::vector<std::string> sorted = depressed;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                return mag(v[a[0] - 'A']) < mag(v[b[0] - 'A']);
            });
            return dlgSorted(sorted[0], sorted[1]);
        }
        return groundFault();
    }
    if (G) {
        if (!F.empty()) return slg(F);
        if (depressed.size() == 1) return slg(depressed[0]);
        return groundFault();
    }
    const auto ll = lineToLinePhases(iseq, &voltages);
    if (ll.size() == 2) return {llType(ll[0], ll[1]), ll};
    return unknown();
}

FaultClassification classifyFromCurrents(const PhasorMap& currents, const SequenceComponents& iseq,
                                         const FaultDetectionThresholds& thr) {
    if (auto oc = detectOpenConductor(nullptr, &currents, nullptr)) return *oc;
    const double I1 = iseq.positive.magnitude, I2 = iseq.negative.magnitude, I0 = iseq.zero.magnitude;
    const bool U = ratio(I2, I1) > thr.unbalanceThreshold;
    const bool G = ratio(I0, I1) > thr.groundThreshold;
    const double p = std::max(0.02 * I1, 0.02 * largestMagnitude(currents));
    if (!U && !G) return {THREE_PHASE, {"A", "B", "C"}};
    const std::string F = fidsPhase(iseq.negative, iseq.zero, p);
    const auto elevated = elevatedCurrentPhases(currents, thr.currentRiseThreshold);
    if (U && G) {
        const bool inside = I2 <= p || (I0 / I2 >= 0.6 && I0 / I2 <= 1.7);
        if (inside) {
            const auto verdict =
                compareSlgDlgPhases(F, currents, nullptr, nullptr, thr.phaseDropThreshold);
            if (verdict && verdict->override) return dlgOthers(verdict->healthyPhase);
            if (!F.empty()) return slg(F);
            if (elevated.size() == 1) return slg(elevated[0]);
            return groundFault();
        }
        const std::string H = healthyPhaseByLowestDelta(currents, nullptr);
        if (!H.empty()) return dlgOthers(H);
        return groundFault();
    }
    if (G) {
        if (!F.empty()) return slg(F);
        if (elevated.size() == 1) return slg(elevated[0]);
        return groundFault();
    }
    const auto ll = lineToLinePhases(iseq, nullptr);
    if (ll.size() == 2) return {llType(ll[0], ll[1]), ll};
    return unknown();
}

std::string groundingLabelFor(std::string_view id) {
    if (id == "solidly") return "Solidly Grounded";
    if (id == "low-z") return "Low-Impedance Grounded";
    if (id == "high-z") return "High-Impedance Grounded";
    if (id == "compensated") return "Compensated (Petersen coil)";
    if (id == "ungrounded") return "Ungrounded (isolated neutral)";
    return "";
}

ClassificationOptions classificationOptionsFromSettings(const FaultIdSettings& s,
                                                        const ClassificationOptions& base) {
    ClassificationOptions out = base;
    out.channelIndices.reset();
    out.groundingType = "auto";
    out.phaseRotation = "ABC";
    out.slgDlgMethod = "phase-comparison";
    out.voltageType.reset();
    if (s.overrides.channels) out.channelIndices = s.channels;
    if (s.overrides.groundingType) out.groundingType = s.groundingType;
    if (s.phaseRotation != "ABC") out.phaseRotation = s.phaseRotation;
    if (s.overrides.slgDlgMethod) out.slgDlgMethod = s.slgDlgMethod;
    if (s.voltageType != "auto") out.voltageType = s.voltageType;
    return out;
}

std::string faultTypeLabel(const ClassificationTimeline& timeline) {
    std::vector<std::string> codes;
    for (const auto& s : timeline.segments) {
        if (s.classification != "Unknown") codes.push_back(s.classification);
    }
    return codes.empty() ? "Unknown" : join(codes, " → ");
}

// ---------------------------------------------------------------------------
// The scan.

namespace {

using Span = std::span<const double>;

struct PhaseTriple {
    std::array<int, 3> pos = {-1, -1, -1};  // channel positions
};

PhaseTriple tripleFromRefs(const analysis::PhaseRefs& r,
                           const std::vector<comtrade::AnalogChannel>& channels);

SequenceComponents sequenceOf(const std::array<Phasor, 3>& p, bool acb) {
    auto s = analysis::calculateSequenceComponents(p[0], p[1], p[2]);
    if (acb) std::swap(s.positive, s.negative);
    return s;
}

std::array<Phasor, 3> difference(const std::array<Phasor, 3>& a, const std::array<Phasor, 3>& b) {
    std::array<Phasor, 3> out;
    for (size_t k = 0; k < 3; ++k) {
        out[k] = analysis::complexToPhasor(toComplex(a[k]) - toComplex(b[k]));
    }
    return out;
}

PhasorMap mapOf(const std::array<Phasor, 3>& p, char kind) {
    PhasorMap m;
    for (int k = 0; k < 3; ++k) m[std::string(1, kind) + LETTERS[k]] = p[static_cast<size_t>(k)];
    return m;
}

double maxMag(const std::array<Phasor, 3>& p) {
    return std::max({p[0].magnitude, p[1].magnitude, p[2].magnitude});
}
double minMag(const std::array<Phasor, 3>& p) {
    return std::min({p[0].magnitude, p[1].magnitude, p[2].magnitude});
}

std::string pct1(double fraction) {
    return fixed1(fraction * 100);
}

std::string formatCurrent(double amps) {
    if (std::abs(amps) >= 1000) return fixed1(amps / 1000) + " kA";
    return fixed0(amps) + " A";
}
std::string formatCurrent1(double amps) {
    if (std::abs(amps) >= 1000) return fixed1(amps / 1000) + " kA";
    return fixed1(amps) + " A";
}

bool isSlgType(const std::string& type) {
    return type.rfind("Single Line-to-Ground", 0) == 0 || type.rfind("Single Phase", 0) == 0;
}
bool isDlgType(const std::string& type) {
    return type.rfind("Double Line-to-Ground", 0) == 0;
}

struct Scan {
    std::vector<Span> data;  // channel arrays by position (recording + derived)
    std::vector<std::vector<double>> derived;
    Span t;
    size_t n = 0;
    double f = 50, T = 20, t0 = 0, tEnd = 0;
    std::optional<analysis::SampleLocator> locator;
    ClassificationOptions opt;
    const std::vector<comtrade::AnalogChannel>* channels = nullptr;
    std::optional<PhaseTriple> v, i;
    bool llReconstructed = false;
    bool residualMeasured = false;
    bool deltaMode = false;
    bool enoughPre = false;
    double E = 0;  // pre-fault reference time
    std::optional<std::array<Phasor, 3>> preV, preI;
    std::vector<std::string> ctSaturated;

    Phasor phasorAt(int pos, double time) const {
        return analysis::calculatePhasorAtSample(data[static_cast<size_t>(pos)], t,
                                                 locator->nearest(time), f);
    }
    std::array<Phasor, 3> triple(const PhaseTriple& p, double time) const {
        return {phasorAt(p.pos[0], time), phasorAt(p.pos[1], time), phasorAt(p.pos[2], time)};
    }
    bool acb() const { return opt.phaseRotation == "ACB"; }

    ClassifyInputs inputs() const {
        ClassifyInputs in;
        in.thresholds = opt.thresholds;
        in.lineImpedance = opt.lineImpedance;
        in.slgDlgMethod = opt.slgDlgMethod;
        in.groundingType = opt.groundingType;
        in.ctSaturatedPhases = ctSaturated;
        in.residualMeasured = residualMeasured;
        return in;
    }

    std::optional<FaultClassification> classifyAt(double time) const;
};

std::optional<FaultClassification> Scan::classifyAt(double time) const {
    const auto& thr = opt.thresholds;
    std::optional<std::array<Phasor, 3>> V, I;
    if (v) V = triple(*v, time);
    if (i) I = triple(*i, time);
    std::optional<SequenceComponents> vseq, iseq;
    if (V) vseq = sequenceOf(deltaMode && preV ? difference(*V, *preV) : *V, acb());
    if (I) iseq = sequenceOf(deltaMode && preI ? difference(*I, *preI) : *I, acb());
    if (!V) {
        if (I) return classifyFromCurrents(mapOf(*I, 'I'), *iseq, thr);
        return std::nullopt;
    }
    ClassifyInputs in = inputs();
    if (I) {
        in.currents = mapOf(*I, 'I');
        in.currentSequence = iseq;
        if (deltaMode && preI) in.preFaultCurrents = mapOf(*preI, 'I');
    }
    if (preV) in.preFaultVoltages = mapOf(*preV, 'V');
    FaultClassification result = classifyFaultType(mapOf(*V, 'V'), *vseq, in);
    if (result.type == "Unknown" && I) result = classifyFromCurrents(mapOf(*I, 'I'), *iseq, thr);
    if (!result.phases.empty() || !preV) return result;

    const double ground = std::max(ratio(vseq->zero.magnitude, std::max(vseq->positive.magnitude, 1.0)),
                                   iseq ? ratio(iseq->zero.magnitude, std::max(iseq->positive.magnitude, 1.0)) : 0.0);
    const bool groundPresent = ground > thr.groundThreshold;
    if (result.type == "Ground Fault" && !llReconstructed) {
        const auto ph = phaseFromResidualVoltageAngle(*V, *preV);
        if (!ph.empty()) return slg(ph);
    }
    const double earlier = time - T;
    if (earlier > t0 + T) {
        const auto Ve = triple(*v, earlier);
        int best = -1;
        double bestDrop = 0;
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
        if (bestDrop >= 0.3 && bestDrop >= 2 * std::max(nowDrop, 0.01)) {
            ClassifyInputs ein = inputs();
            std::optional<SequenceComponents> eiseq;
            if (i) {
                const auto Ie = triple(*i, earlier);
                ein.currents = mapOf(Ie, 'I');
                ein.currentSequence = sequenceOf(deltaMode && preI ? difference(Ie, *preI) : Ie, acb());
                if (deltaMode && preI) ein.preFaultCurrents = mapOf(*preI, 'I');
            }
            ein.preFaultVoltages = mapOf(*preV, 'V');
            const auto evseq = sequenceOf(deltaMode ? difference(Ve, *preV) : Ve, acb());
            const auto earlierResult = classifyFaultType(mapOf(Ve, 'V'), evseq, ein);
            if (!earlierResult.phases.empty()) return earlierResult;
            const auto ph = phaseFromResidualVoltageAngle(Ve, *preV);
            if (!ph.empty()) return slg(ph);
        }
    }
    std::vector<std::string> low;
    for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<size_t>(k);
        const double pre = (*preV)[ku].magnitude;
        const double q = pre > 0 ? (*V)[ku].magnitude / pre : 1;
        if (q < 0.5) low.push_back(LETTERS[k]);
    }
    if (low.size() == 1) {
        return groundPresent ? slg(low[0]) : FaultClassification{singlePhaseType(low[0]), low};
    }
    if (low.size() == 2) return groundPresent ? dlgSorted(low[0], low[1]) : llSorted(low[0], low[1]);
    return result;
}

struct Distortion {
    std::vector<CtSaturationMetric> metrics;
    std::vector<std::string> saturated;
};

std::optional<Distortion> detectCurrentDistortion(const Scan& s, double inception,
                                                  double clearance,
                                                  const std::vector<int>& probeCycles) {
    if (!s.i) return std::nullopt;
    const double last = clearance >= 0 ? clearance - s.T : s.tEnd;
    std::vector<double> probes;
    for (int k : probeCycles) {
        const double p = inception + k * s.T;
        if (p <= last && p >= s.t0 + s.T) probes.push_back(p);
    }
    if (probes.empty()) return std::nullopt;
    Distortion out;
    for (int k = 0; k < 3; ++k) {
        const Span x = s.data[static_cast<size_t>(s.i->pos[static_cast<size_t>(k)])];
        double h2 = 0, even = 0;
        for (double p : probes) {
            const auto h = analysis::calculateHarmonicsAtTime(x, s.t, p, s.f, 6);
            double evenSq = 0, allSq = 0;
            for (const auto& o : h.orders) {
                if (o.order < 1) continue;
                const double sq = o.magnitude * o.magnitude;
                allSq += sq;
                if (o.order % 2 == 0) evenSq += sq;
                if (o.order == 2 && std::isfinite(o.percentage)) h2 = std::max(h2, o.percentage);
            }
            if (allSq > 0) even = std::max(even, evenSq / allSq * 100);
        }
        std::string status = "normal";
        const size_t a = static_cast<size_t>(std::lower_bound(s.t.begin(), s.t.end(), inception) - s.t.begin());
        const size_t b = static_cast<size_t>(std::upper_bound(s.t.begin(), s.t.end(), inception + s.T) - s.t.begin());
        if (b > a + 2 && b <= x.size()) {
            double peak = 0, pos = 0, neg = 0;
            for (size_t j = a; j < b; ++j) {
                if (std::abs(x[j]) > peak) peak = std::abs(x[j]);
                if (j == a) continue;
                const double dt = s.t[j] - s.t[j - 1];
                if (x[j] > 0) pos += x[j] * dt;
                if (x[j] < 0) neg += -x[j] * dt;
            }
            if (peak >= 10 && pos + neg > 0) {
                const double asym = std::abs(pos - neg) / (pos + neg);
                if (asym > 0.3) status = (h2 > 20 || even > 10) ? "ct-saturation" : "dc-offset";
            }
        }
        if (status == "ct-saturation") out.saturated.push_back(LETTERS[k]);
        out.metrics.push_back({LETTERS[k], h2, status});
    }
    return out;
}

std::string distortionNote(const std::vector<CtSaturationMetric>& metrics) {
    std::vector<std::string> items;
    for (const auto& m : metrics) {
        if (m.status == "normal") continue;
        items.push_back("Phase " + m.phase + ": " +
                        (m.status == "ct-saturation" ? "asymmetric CT saturation"
                                                     : "DC offset transient") +
                        " (H2/H1 = " + fixed1(m.maxH2Ratio) + "%)");
    }
    if (items.empty()) return "";
    return "Current distortion detected — " + join(items, ". ") +
           ". Current-based sequence ratios (I₂/I₁, I₀/I₁) may be unreliable on saturated phases. "
           "Classification will prioritize voltage evidence where available.";
}

std::optional<FaultClassification> openConductorFromAlternateSet(
    const Scan& s, const std::vector<analysis::PhaseRefs>& sets) {
    if (sets.size() < 2 || !s.preV) return std::nullopt;
    for (const auto& set : sets) {
        const PhaseTriple p = tripleFromRefs(set, *s.channels);
        bool ok = true;
        for (int q : p.pos) {
            if (q < 0 || static_cast<size_t>(q) >= s.data.size()) ok = false;
        }
        if (!ok) continue;
        const auto I = s.triple(p, s.E);
        if (!isOpenPhaseCurrentSet(I[0], I[1], I[2])) continue;
        PhasorMap vmap;
        SequenceComponents vseq;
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
        if (r.type.rfind("Open Conductor", 0) == 0) return r;
    }
    return std::nullopt;
}

struct EvidenceInputs {
    std::optional<std::array<Phasor, 3>> V, I;            // totals at the midpoint
    std::optional<SequenceComponents> vseq, iseq;          // the sets used
    std::optional<std::array<Phasor, 3>> refV, refI;       // pre-fault references
    FaultClassification result;
};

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
    const double E = std::max(0.02 * I1, 0.02 * largestI);
    ev.noiseFloorA = E * ct;
    ev.i2i1Ratio = ratio(I2, I1);
    ev.i0i1Ratio = ratio(I0, I1);
    const double V1 = haveV ? in.vseq->positive.magnitude : 0;
    if (haveV) {
        ev.v2v1Ratio = ratio(in.vseq->negative.magnitude, V1);
        if (!s.llReconstructed) ev.v0v1Ratio = ratio(in.vseq->zero.magnitude, V1);
    }
    const std::string& type = in.result.type;
    const bool slgResult = isSlgType(type);
    const bool dlgResult = isDlgType(type);

    // 1. Settings that override detection.
    if (s.opt.channelIndices) {
        const auto& c = *s.opt.channelIndices;
        add("User-specified channels",
            "VA=" + std::to_string(c.va) + ", VB=" + std::to_string(c.vb) + ", VC=" +
                std::to_string(c.vc) + ", IA=" + std::to_string(c.ia) + ", IB=" +
                std::to_string(c.ib) + ", IC=" + std::to_string(c.ic),
            "override");
    }
    if (s.acb()) add("Phase rotation", "ACB — positive/negative sequence swapped", "override");
    if (s.opt.slgDlgMethod == "rf-comparison") {
        add("SLG/DLG method",
            s.opt.lineImpedance ? "R_F comparison (using Fault Location line impedance)"
                                : "R_F comparison (no line impedance — fallback to phase comparison)",
            "override");
    }
    const bool groundingOverride = s.opt.groundingType != "auto" && !groundingLabelFor(s.opt.groundingType).empty();
    if (groundingOverride) {
        add("Grounding type", "User-specified: " + groundingLabelFor(s.opt.groundingType), "override");
    }
    const size_t leadingOverrides = trail.size();

    // 2. Open conductor.
    if (type.rfind("Open Conductor", 0) == 0 && !in.result.phases.empty()) {
        add("Open conductor check",
            "Open conductor: phase " + in.result.phases[0] + " " +
                (type.find("-V)") != std::string::npos ? "(voltage signature)" : "(current signature)"),
            "confirmed");
    }
    // 3. References.
    const bool refV = in.refV && maxMag(*in.refV) > 1;
    const bool refI = in.refI && maxMag(*in.refI) > 0.1;

    // 4. CT saturation.
    const double v2v1 = ev.v2v1Ratio.value_or(0), v0v1 = ev.v0v1Ratio.value_or(0);
    if (!s.ctSaturated.empty()) {
        if (type.rfind("Three-Phase", 0) == 0 && haveV && refV) {
            bool collapsed = true;
            for (size_t k = 0; k < 3; ++k) {
                const double pre = (*in.refV)[k].magnitude;
                if (pre > 0 && (*in.V)[k].magnitude / pre > 0.15) collapsed = false;
            }
            if (collapsed) add("Voltage collapse", "All voltages < 15% of pre-fault: three-phase override", "override");
        }
        if ((v2v1 <= unb && unb < ev.i2i1Ratio) || (v0v1 <= gnd && gnd < ev.i0i1Ratio)) {
            add("Current reliability", "Current ratios demoted (CT saturation contradicts voltage)", "override");
        }
    }

    // 5. Ground and unbalance.
    const double M = std::max(ev.i0i1Ratio, v0v1);
    const bool ground = M > gnd;
    add("I₀/I₁ = " + pct1(M) + "%", ground ? "Ground fault" : "No ground", "confirmed");
    const double C = std::max(ev.i2i1Ratio, v2v1);
    const bool unbalanced = C > unb;
    add("I₂/I₁ = " + pct1(unbalanced ? C : ev.i2i1Ratio) + "%",
        unbalanced ? "Asymmetric fault" : "Balanced", "confirmed");

    // 6. I₀/I₂ band.
    std::optional<double> rho;
    if (haveI && I2 > E && I0 > E) rho = I0 / I2;
    ev.i0i2Ratio = rho;
    const bool inBand = rho && *rho >= 0.6 && *rho <= 1.7;
    if (rho && ground && unbalanced) {
        const bool single = slgResult || (!dlgResult && inBand);
        std::string test = "I₀/I₂ = " + fixed2(*rho);
        std::string status = "confirmed";
        if (single != inBand) {
            test += " (borderline: scan majority differs)";
            status = "borderline";
        }
        add(test, single ? "Consistent with single-phase fault" : "Consistent with double-phase fault",
            status);
    }

    // Phase with the lowest ΔI (lowest current without reference).
    std::string lowestPhase;
    std::array<double, 3> deltaI{};
    if (haveI) {
        for (size_t k = 0; k < 3; ++k) {
            deltaI[k] = refI ? std::abs(toComplex((*in.I)[k]) - toComplex((*in.refI)[k]))
                             : (*in.I)[k].magnitude;
        }
        int best = 0;
        for (int k = 1; k < 3; ++k) {
            if (deltaI[static_cast<size_t>(k)] < deltaI[static_cast<size_t>(best)]) best = k;
        }
        lowestPhase = LETTERS[best];
    }

    // 7. Fault current step.
    bool step7Override = false;
    std::string fids;
    if (haveI && I2 > E && I0 > E) fids = fidsPhase(in.iseq->negative, in.iseq->zero, E);
    if (ground && unbalanced && rho && haveI) {
        if (dlgResult && inBand && in.result.phases.size() == 2) {
            std::vector<std::string> parts;
            for (const auto& p : in.result.phases) {
                parts.push_back(p + " = " + formatCurrent((*in.I)[static_cast<size_t>(p[0] - 'A')].magnitude * ct));
            }
            std::string healthy = lowestPhase;
            add("Fault current: " + join(parts, ", ") + ", " + healthy + " ≈ " +
                    formatCurrent((*in.I)[static_cast<size_t>(healthy[0] - 'A')].magnitude * ct),
                "Two phases faulted, " + healthy + " is healthy", "override");
            step7Override = true;
        } else if (slgResult && inBand && !fids.empty() && in.result.phases.size() == 1) {
            const auto& p = in.result.phases[0];
            add("Fault current: " + p + " = " + formatCurrent((*in.I)[static_cast<size_t>(p[0] - 'A')].magnitude * ct),
                "Single phase carries fault current", "confirmed");
        }
    }

    // 8. Angle method.
    std::string method = "current-elevation";
    if (haveI) {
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
            ev.fidsAlpha = wrapAngleDegrees(in.iseq->negative.angle - in.iseq->zero.angle);
            if (!fids.empty()) {
                ev.fidsPhase = fids;
                if (method != "beta-ground") method = "fids";
            } else {
                add("∠(I₂)−∠(I₀) = " + fixed0(*ev.fidsAlpha) + "°", "Outside ±30° sectors", "skipped");
            }
        } else {
            add("I₂ = " + formatCurrent1(I2 * ct) + ", I₀ = " + formatCurrent1(I0 * ct) +
                    " (noise floor: " + formatCurrent1(E * ct) + ")",
                "FIDS unavailable: below noise floor", "skipped");
        }
        if (dlgResult && !step7Override && !lowestPhase.empty()) {
            method = "current-ranking";
            std::vector<std::string> others;
            for (const char* l : LETTERS) {
                if (lowestPhase != l) others.push_back(l);
            }
            add(std::string("Lowest ") + (refI ? "Δ" : "") + "current: " + lowestPhase + " (" +
                    formatCurrent((refI ? deltaI[static_cast<size_t>(lowestPhase[0] - 'A')]
                                        : (*in.I)[static_cast<size_t>(lowestPhase[0] - 'A')].magnitude) * ct) +
                    ")",
                lowestPhase + " is healthy → Faulted: " + join(others, ", "), "identified");
        }
        if (!ground && unbalanced) {
            ev.betaAngle = wrapAngleDegrees(in.iseq->negative.angle - in.iseq->positive.angle);
            if (!ev.fidsPhase) {
                const double d = *ev.betaAngle;
                std::string pair;
                if (std::abs(wrapAngleDegrees(d - 60)) <= 30) pair = "A-B";
                else if (std::abs(wrapAngleDegrees(d - 180)) <= 30) pair = "B-C";
                else if (std::abs(wrapAngleDegrees(d + 60)) <= 30) pair = "C-A";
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
        if (phaseFromResidualVoltageAngle(*in.V, *in.refV) == in.result.phases[0]) {
            add("V₀-angle phase ID", "Phase " + in.result.phases[0] + " identified via −3V₀ angle",
                "confirmed");
        }
    }
    ev.method = method;

    // 10. Phase comparison rows.
    PhaseComparison pc;
    auto rows = [&](const std::optional<std::array<Phasor, 3>>& during,
                    const std::optional<std::array<Phasor, 3>>& ref, bool useRef,
                    const SequenceComponents& seq, double scale) {
        std::vector<PhaseComparisonRow> out;
        auto change = [](double pre, double dur) {
            if (pre > 0) return (dur - pre) / pre * 100;
            return dur > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        };
        for (size_t k = 0; k < 3; ++k) {
            const double pre = useRef ? (*ref)[k].magnitude * scale : 0;
            const double dur = (*during)[k].magnitude * scale;
            out.push_back({LETTERS[k], pre, dur, change(pre, dur)});
        }
        const double pre0 = useRef ? sequenceOf(*ref, s.acb()).zero.magnitude * scale : 0;
        const double dur0 = seq.zero.magnitude * scale;
        out.push_back({"0", pre0, dur0, pre0 > 0.01 ? (dur0 - pre0) / pre0 * 100 : 0});
        return out;
    };
    if (haveI) pc.currents = rows(in.I, in.refI, refI, *in.iseq, ct);
    if (haveV) pc.voltages = rows(in.V, in.refV, refV, *in.vseq, vt);
    ev.phaseComparison = pc;

    // 11. Grounding.
    GroundingAssessment g;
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
        const double meanPre = ((*in.refV)[0].magnitude + (*in.refV)[1].magnitude + (*in.refV)[2].magnitude) / 3;
        if (meanPre * vt < 1) {
            g = {"Cannot infer — pre-fault voltage too low", "Pre-fault V avg = " + fixed1(meanPre * vt) + " V", "low"};
        } else {
            const double rise = maxMag(*in.V) / meanPre;
            const std::string risePct = fixed0(rise * 100);
            if (!haveI && rise <= 1.5) {
                g = {"Cannot infer — voltage-only without healthy-phase rise",
                     "Healthy phase V = " + risePct + "% of pre-fault", "low"};
            } else if (rise > 1.5) {
                const double V0 = in.vseq->zero.magnitude;
                const std::string base = "Healthy phase V = " + risePct + "% of pre-fault (≈√3)";
                if (haveI && I0 > 0.01 * I1 && V0 > 0) {
                    const double diff = std::abs(wrapAngleDegrees(in.iseq->zero.angle - in.vseq->zero.angle));
                    if (diff < 30) {
                        g = {"Compensated (Petersen coil)", base + ", I₀ in-phase with V₀", "high"};
                    } else if (diff >= 60 && diff <= 120) {
                        g = {"Ungrounded (isolated neutral)", base + ", I₀ leads V₀ by ~90°", "moderate"};
                    } else {
                        g = {"Compensated or Ungrounded", base, "moderate"};
                    }
                } else {
                    g = {"Compensated or Ungrounded",
                         base + (haveI && I0 <= 0.01 * I1 ? ", I₀ too small for angle discrimination" : ""),
                         "moderate"};
                }
            } else {
                const double q = ratio(I0, I1);
                const std::string qs = fixed0(q * 100);
                if (q > 0.3) {
                    g = {"Solidly Grounded", "No healthy phase rise, I₀/I₁ = " + qs + "% (substantial ground current)", "moderate"};
                } else {
                    g = {"Low-impedance Grounded", "No healthy phase rise, I₀/I₁ = " + qs + "% (moderate ground current)", "moderate"};
                }
            }
        }
    }
    ev.groundingType = g;
    if (ground && g.label.rfind("Cannot", 0) != 0 && g.label.rfind("N/A", 0) != 0) {
        add("Grounding type", g.label + " (" + g.basis + ")", groundingOverride ? "override" : "identified");
    }
    add("Classification complete", "Result: " + type, "confirmed");

    // 12. Apparent Z0/Z1.
    if (ground && haveV && haveI && refV) {
        const double V0 = in.vseq->zero.magnitude;
        if (I0 > E && V0 > 0 && V1 > 0 && I1 > 0) {
            const auto refSeq = sequenceOf(*in.refV, s.acb());
            const double den = std::abs(toComplex(refSeq.positive) - toComplex(in.vseq->positive)) / I1;
            if (den > 0) {
                const double z = (V0 / I0) / den;
                ev.apparentZ0Z1 = z;
                if (z < 0.05 || z > 50) ev.apparentZ0Z1Label = "Unreliable — extreme value";
                else if (z < 1.5) ev.apparentZ0Z1Label = "Cable network characteristics";
                else if (z < 2.5) ev.apparentZ0Z1Label = "Mixed cable/overhead";
                else if (z < 4) ev.apparentZ0Z1Label = "Overhead line";
                else ev.apparentZ0Z1Label = "High earth resistivity or compensated";
            }
        }
    }

    // 13. Pre-fault unbalance.
    if (refV) {
        const auto q = sequenceOf(*in.refV, s.acb());
        ev.preFaultUnbalancePct = ratio(q.negative.magnitude, q.positive.magnitude);
    } else if (refI) {
        const auto q = sequenceOf(*in.refI, s.acb());
        ev.preFaultUnbalancePct = ratio(q.negative.magnitude, q.positive.magnitude);
    }

    // 14. Transformer coupling.
    if (haveI && type.rfind("Three-Phase", 0) != 0 && maxMag(*in.I) > 0 &&
        minMag(*in.I) / maxMag(*in.I) >= 0.3) {
        for (int k = 0; k < 3; ++k) {
            const auto a = static_cast<size_t>(k), b = static_cast<size_t>((k + 1) % 3),
                       c = static_cast<size_t>((k + 2) % 3);
            const auto& I = *in.I;
            if (std::abs(wrapAngleDegrees(I[a].angle - I[b].angle)) > 15) continue;
            const double avg = (I[a].angle + I[b].angle) / 2;
            if (std::abs(wrapAngleDegrees(I[c].angle - avg)) > 150) {
                ev.transformerCoupling = TransformerCoupling{
                    true, std::string(LETTERS[a]) + LETTERS[b], LETTERS[c],
                    I[c].magnitude / ((I[a].magnitude + I[b].magnitude) / 2)};
                break;
            }
        }
    }

    // 15. Confidence.
    std::vector<std::pair<std::string, double>> parts;
    auto clamp01 = [](double x) { return std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0); };
    parts.push_back({unbalanced ? "Unbalance detection" : "No unbalance",
                     clamp01(std::abs(std::max(ev.i2i1Ratio, v2v1) - unb) / std::max(unb, 0.01))});
    parts.push_back({ground ? "Ground detection" : "No ground",
                     clamp01(std::abs(std::max(ev.i0i1Ratio, v0v1) - gnd) / std::max(gnd, 0.01))});
    if (ground && unbalanced && rho) {
        if (slgResult) parts.push_back({"I₀/I₂ band (SLG)", clamp01(std::min(*rho - 0.6, 1.7 - *rho) / 0.55)});
        if (dlgResult) parts.push_back({"I₀/I₂ band (DLG)", clamp01(std::max(0.6 - *rho, *rho - 1.7) / 0.55)});
    }
    auto distance = [](double angle, std::initializer_list<double> centres) {
        double best = 360;
        for (double c : centres) best = std::min(best, std::abs(wrapAngleDegrees(angle - c)));
        return best;
    };
    if (method == "fids" && ev.fidsAlpha) {
        parts.push_back({"FIDS angle", clamp01((30 - distance(*ev.fidsAlpha, {0, -120, 120})) / 30)});
    }
    if ((method == "beta" || method == "beta-ground") && ev.betaAngle) {
        parts.push_back({"Beta angle", clamp01((30 - distance(*ev.betaAngle, {0, 60, -60, 120, -120, 180})) / 30)});
    }
    if (haveV) {
        const double largest = maxMag(*in.V);
        const double drop = thr.phaseDropThreshold;
        for (const auto& p : in.result.phases) {
            const double q = largest > 0 ? (*in.V)[static_cast<size_t>(p[0] - 'A')].magnitude / largest : 1;
            if (q < drop) parts.push_back({"V" + p + " depression", clamp01((drop - q) / drop)});
        }
    }
    if (parts.empty()) {
        ev.confidence = 1;
        ev.confidenceWeakest = "No decisions";
    } else {
        size_t w = 0;
        for (size_t k = 1; k < parts.size(); ++k) {
            if (parts[k].second <= parts[w].second) w = k;
        }
        ev.confidence = parts[w].second;
        ev.confidenceWeakest = parts[w].first;
    }

    // Trail extras after the leading overrides, then numbering.
    std::vector<DecisionStep> extras;
    if (s.llReconstructed) {
        extras.push_back({0, "Voltage source", "Reconstructed from line-to-line channels (V₀ unavailable)", "identified"});
    }
    if (!s.ctSaturated.empty()) {
        extras.push_back({0, "CT saturation check", "CT saturation on phase(s): " + join(s.ctSaturated, ", "), "override"});
    }
    trail.insert(trail.begin() + static_cast<std::ptrdiff_t>(leadingOverrides), extras.begin(), extras.end());
    for (size_t k = 0; k < trail.size(); ++k) trail[k].step = static_cast<int>(k) + 1;
    ev.decisionTrail = std::move(trail);
    return ev;
}

std::string earthFaultCharacter(const Scan& s, const FaultSegment& seg) {
    std::vector<double> i0s, v0s;
    const double dur = seg.endMs - seg.startMs;
    for (int k = 0; k <= 9; ++k) {
        const double p = seg.startMs + k / 9.0 * dur;
        i0s.push_back(sequenceOf(s.triple(*s.i, p), s.acb()).zero.magnitude);
        if (s.v) v0s.push_back(sequenceOf(s.triple(*s.v, p), s.acb()).zero.magnitude);
    }
    double mean = 0;
    for (double x : i0s) mean += x;
    mean /= static_cast<double>(i0s.size());
    if (mean > 0) {
        double var = 0;
        for (double x : i0s) var += (x - mean) * (x - mean);
        const double sd = std::sqrt(var / static_cast<double>(i0s.size()));
        std::vector<double> sorted = i0s;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        if (sd / mean > 0.4 && median > 0 && sorted.back() / median > 1.8) return "Arc";
        if (median == 0 && sd / mean > 0.4 && sorted.back() > 0) return "Arc";
    }
    if (!v0s.empty()) {
        const size_t third = std::max<size_t>(1, v0s.size() / 3);
        double first = 0, last = 0;
        for (size_t k = 0; k < third; ++k) {
            first += v0s[k];
            last += v0s[v0s.size() - 1 - k];
        }
        first /= static_cast<double>(third);
        last /= static_cast<double>(third);
        if (first > 0 && last / first < 0.7) return "Attenuating";
    }
    return "Sustainable";
}

// The position of a referenced channel: index − 1 when that channel carries
// the referenced name, else the first channel of that name (files whose
// channel numbers are not 1, 2, 3, ... still resolve).
int positionOf(const analysis::ChannelRef& ref,
               const std::vector<comtrade::AnalogChannel>& channels) {
    const long long p = ref.index - 1;
    if (p >= 0 && static_cast<size_t>(p) < channels.size() &&
        channels[static_cast<size_t>(p)].name == ref.name) {
        return static_cast<int>(p);
    }
    for (size_t k = 0; k < channels.size(); ++k) {
        if (channels[k].name == ref.name) return static_cast<int>(k);
    }
    return p >= 0 && static_cast<size_t>(p) < channels.size() ? static_cast<int>(p) : -1;
}

PhaseTriple tripleFromRefs(const analysis::PhaseRefs& r,
                           const std::vector<comtrade::AnalogChannel>& channels) {
    PhaseTriple p;
    p.pos = {positionOf(r.a, channels), positionOf(r.b, channels), positionOf(r.c, channels)};
    return p;
}

bool tripleValid(const PhaseTriple& p, size_t count) {
    for (int q : p.pos) {
        if (q < 0 || static_cast<size_t>(q) >= count) return false;
    }
    return true;
}

}  // namespace

namespace classification_detail {

std::vector<FaultSegment> mergeScanPoints(const std::vector<ScanPoint>& points,
                                          int minPersistence) {
    std::vector<FaultSegment> raw;
    for (const auto& p : points) {
        if (!raw.empty() && raw.back().classification == p.classification &&
            raw.back().phases == p.phases) {
            raw.back().endMs = p.timeMs;
            ++raw.back().pointCount;
        } else {
            raw.push_back({p.classification, p.phases, p.type, p.timeMs, p.timeMs, 1});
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
            if (raw[k].pointCount >= raw[best].pointCount) best = k;
        }
        kept.push_back(raw[best]);
    }
    return kept;
}

}  // namespace classification_detail

std::optional<ClassificationTimeline> scanFaultClassification(
    const std::vector<std::vector<double>>& analog,
    const std::vector<comtrade::AnalogChannel>& channels, std::span<const double> timestamps,
    double frequency, const FaultTiming& timing, const ClassificationOptions& options) {
    if (timestamps.empty()) return std::nullopt;
    Scan s;
    s.opt = options;
    s.f = analysis::nominalFrequencyOrDefault(frequency);
    s.T = 1000.0 / s.f;
    s.t = timestamps;
    s.n = timestamps.size();
    s.t0 = timestamps.front();
    s.tEnd = timestamps.back();
    s.locator.emplace(timestamps);
    const double T = s.T;
    const double inception = timing.inceptionMs, clearance = timing.clearanceMs;
    const auto& thr = options.thresholds;
    const size_t count = std::min(analog.size(), channels.size());
    for (size_t k = 0; k < count; ++k) s.data.push_back(analog[k]);
    // Short channels are padded with NaN so that every window stays in bounds.
    std::vector<std::vector<double>> padded;
    padded.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        if (analog[k].size() < s.n) {
            padded.push_back(analog[k]);
            padded.back().resize(s.n, std::numeric_limits<double>::quiet_NaN());
            s.data[k] = padded.back();
        }
    }

    ClassificationTimeline tl;
    tl.stepMs = T / 2;
    auto& notes = tl.notes;

    // 1. Channels.
    const std::vector<comtrade::AnalogChannel> used(channels.begin(), channels.begin() + static_cast<std::ptrdiff_t>(count));
    s.channels = &used;
    const auto det = analysis::detectClassificationChannels(used);
    const bool explicitChannels = options.channelIndices.has_value();
    const std::string voltageType = options.voltageType.value_or("");
    std::optional<analysis::LLSamples> llSamples;
    int residual = -1;
    if (!explicitChannels && voltageType != "phase-neutral" &&
        (det.voltageMode == "line-to-line" || voltageType == "line-to-line")) {
        if (auto ll = analysis::autoDetectLLChannels(used)) {
            analysis::LLChannelSet set{ll->vab, ll->vbc, ll->vca};
            std::vector<std::vector<double>> arrays;
            arrays.reserve(count);
            for (size_t k = 0; k < count; ++k) arrays.emplace_back(s.data[k].begin(), s.data[k].end());
            llSamples = analysis::ensureCompleteLLSamples(set, arrays);
        }
        residual = analysis::findResidualVoltageChannel(used);
        if (llSamples) {
            notes.push_back(residual >= 0
                                ? "Line-to-line voltages + measured residual voltage detected. Phase voltages derived with neutral displacement (V₀) preserved."
                                : "Line-to-line voltages detected. Phase voltages derived assuming V₀ = 0.");
        } else {
            notes.push_back("Line-to-line voltages detected but insufficient channels for reconstruction. Classification based on currents only.");
        }
    }
    if (!explicitChannels) {
        if (!det.voltages && !det.currents && !llSamples) return std::nullopt;
        if (!det.voltages && det.voltageMode == "none") {
            notes.push_back("No voltage channels. Classification based on currents only.");
        }
        if (!det.currents) {
            notes.push_back("No current channels. Classification based on voltages only — phase identification may be less reliable.");
        }
    }

    // 2. Pre-fault reference.
    s.enoughPre = inception >= 0 && inception - s.t0 >= 1.5 * T;
    if (!s.enoughPre) notes.push_back("Recording starts near fault — load current not removed from analysis.");
    s.E = std::max(s.t0 + T, inception - 2 * T);

    // 3. Channel triples.
    if (explicitChannels) {
        const auto& c = *options.channelIndices;
        if (c.va > 0 && c.vb > 0 && c.vc > 0) {
            PhaseTriple p;
            p.pos = {c.va - 1, c.vb - 1, c.vc - 1};
            if (tripleValid(p, count)) s.v = p;
        }
        if (c.ia > 0 && c.ib > 0 && c.ic > 0) {
            PhaseTriple p;
            p.pos = {c.ia - 1, c.ib - 1, c.ic - 1};
            if (tripleValid(p, count)) s.i = p;
        }
        if (!s.v && !s.i) return std::nullopt;
        if (!s.v) notes.push_back("No voltage channels selected. Classification based on currents only.");
        if (!s.i) notes.push_back("No current channels selected. Classification based on voltages only.");
    } else {
        if (det.voltages) {
            const auto p = tripleFromRefs(*det.voltages, used);
            if (tripleValid(p, count)) s.v = p;
        }
        if (det.currents) {
            const auto p = tripleFromRefs(*det.currents, used);
            if (tripleValid(p, count)) s.i = p;
        }
    }

    // 4. Line-to-line reconstruction.
    if (voltageType == "line-to-line" && llSamples) s.v.reset();
    if (!s.v && llSamples && !explicitChannels) {
        std::optional<std::span<const double>> res;
        if (residual >= 0 && static_cast<size_t>(residual) < count) res = s.data[static_cast<size_t>(residual)];
        auto pn = analysis::derivePNFromLL(llSamples->vab, llSamples->vbc, llSamples->vca, res);
        s.derived = {std::move(pn.van), std::move(pn.vbn), std::move(pn.vcn)};
        for (auto& d : s.derived) d.resize(s.n, std::numeric_limits<double>::quiet_NaN());
        PhaseTriple p;
        for (int k = 0; k < 3; ++k) {
            s.data.push_back(s.derived[static_cast<size_t>(k)]);
            p.pos[static_cast<size_t>(k)] = static_cast<int>(s.data.size()) - 1;
        }
        s.v = p;
        s.llReconstructed = !res.has_value();
        s.residualMeasured = res.has_value();
        if (s.llReconstructed) tl.llReconstructed = true;
    }
    if (!s.v && !s.i) return std::nullopt;

    auto modeName = [&]() {
        const std::string kind = s.v && s.i ? "dual" : s.v ? "v-only" : "i-only";
        return std::string(s.deltaMode ? "delta-" : "total-") + kind;
    };
    s.deltaMode = s.enoughPre;
    tl.mode = modeName();

    // 6. Dead voltages.
    if (s.v) {
        std::vector<double> probes = {std::min(s.t0 + T / 2, s.tEnd),
                                      s.t0 + 0.25 * (s.tEnd - s.t0), s.t0 + 0.5 * (s.tEnd - s.t0),
                                      s.t0 + 0.75 * (s.tEnd - s.t0), std::max(s.tEnd - T / 2, s.t0)};
        if (inception > 0) {
            probes.push_back(std::max(s.t0 + T, inception - T));
            probes.push_back(std::min((inception + (clearance >= 0 ? clearance : s.tEnd)) / 2, s.tEnd));
        }
        bool liveV = false, liveI = false;
        for (double p : probes) {
            if (maxMag(s.triple(*s.v, p)) >= 1) liveV = true;
            if (s.i && maxMag(s.triple(*s.i, p)) >= 1) liveI = true;
        }
        if (!liveV) {
            if (liveI) {
                s.v.reset();
                notes.push_back("Voltage channels present but essentially zero across all probes. Proceeding with current-only classification.");
            } else {
                const auto sets = analysis::detectAllCurrentSets(used);
                bool open = false;
                if (sets.size() > 1) {
                    const double at = inception >= 0 ? std::max(s.t0 + T, inception - 2 * T) : s.t0 + T;
                    for (size_t k = 1; k < sets.size(); ++k) {
                        const auto p = tripleFromRefs(sets[k], used);
                        if (!tripleValid(p, count)) continue;
                        const auto I = s.triple(p, at);
                        if (isOpenPhaseCurrentSet(I[0], I[1], I[2])) open = true;
                    }
                }
                if (!open) return std::nullopt;
            }
        }
        tl.mode = modeName();
    }

    // 7. No inception: steady open conductor only.
    if (inception < 0) {
        if (!s.v) return std::nullopt;
        const double span = s.tEnd - s.t0;
        const double m = s.t0 + std::max(3 * T, std::min(span / 2, 10 * T));
        if (m < s.t0 + T || m > s.tEnd - T) return std::nullopt;
        const auto V = s.triple(*s.v, m);
        ClassifyInputs in;
        in.thresholds = thr;
        if (s.i) {
            const auto I = s.triple(*s.i, m);
            in.currents = mapOf(I, 'I');
            in.currentSequence = sequenceOf(I, s.acb());
        }
        const auto r = classifyFaultType(mapOf(V, 'V'), sequenceOf(V, s.acb()), in);
        if (r.type.rfind("Open Conductor", 0) != 0) return std::nullopt;
        const std::string code = classificationCode(r.type, r.phases);
        tl.segments.push_back({code, r.phases, r.type, s.t0, s.tEnd, 1});
        tl.scanPoints.push_back({m, code, r.phases, r.type});
        notes.push_back("Steady-state OpenConductor condition detected: no inception (condition present from recording start).");
        return tl;
    }

    // 8. Pre-fault references and current-chain checks.
    const auto currentSets = analysis::detectAllCurrentSets(used);
    if (currentSets.size() > 1) {
        notes.push_back("Multiple current sets detected (" + std::to_string(currentSets.size()) +
                        " windings) — using first set for classification.");
    }
    if (s.enoughPre) {
        if (s.v) s.preV = s.triple(*s.v, s.E);
        if (s.i) s.preI = s.triple(*s.i, s.E);
    }
    if (s.preI) {
        const auto iq = sequenceOf(*s.preI, s.acb());
        const double r = ratio(iq.negative.magnitude, iq.positive.magnitude);
        std::optional<double> sv;
        if (s.preV) {
            const auto vq = sequenceOf(*s.preV, s.acb());
            sv = ratio(vq.negative.magnitude, vq.positive.magnitude);
        }
        const double peak = maxMag(s.triple(*s.i, std::min(inception + 2 * T, s.tEnd)));
        if (r > 0.3 && s.preV && !s.llReconstructed && sv && *sv < 0.05 && peak > 1 &&
            iq.positive.magnitude > std::max(0.5, 0.02 * peak)) {
            std::optional<double> smallest;
            for (size_t k = 1; k < currentSets.size(); ++k) {
                const auto p = tripleFromRefs(currentSets[k], used);
                if (!tripleValid(p, count)) continue;
                const auto q = sequenceOf(s.triple(p, s.E), s.acb());
                const double d = std::abs(ratio(q.negative.magnitude, q.positive.magnitude) - r);
                if (!smallest || d < *smallest) smallest = d;
            }
            if (smallest && *smallest <= 0.2) {
                notes.push_back("Pre-fault current unbalance (I₂/I₁ = " + pct1(r) +
                                "%) is correlated across " + std::to_string(currentSets.size()) +
                                " current sets (delta = " + pct1(*smallest) +
                                " pp). Treating as real primary-system imbalance, not CT fault — proceeding with classification.");
            } else {
                const double end = clearance >= 0 ? clearance : s.tEnd;
                tl.segments.push_back({"SignalQualityInsufficient", {}, "Signal Quality Insufficient", inception, end, 0});
                notes.push_back("Signal quality insufficient: pre-fault current is severely unbalanced (I₂/I₁ = " +
                                pct1(r) + "%) while pre-fault voltage is balanced (V₂/V₁ = " + pct1(*sv) +
                                "%). This is the textbook signature of a current measurement chain problem. Likely causes: faulty or saturated CT, broken phase wire, swapped current channels, or a relay measurement-circuit problem. Verify CT health and phase wiring before trusting any classification on this recording.");
                return tl;
            }
        }
        if (r > 0.1) {
            s.deltaMode = false;
            notes.push_back("Pre-fault current highly unbalanced (I₂/I₁ = " + pct1(r) +
                            "%) — using total quantities instead of delta.");
        } else if (r > 0.05) {
            notes.push_back("Pre-fault current shows moderate unbalance (I₂/I₁ = " + pct1(r) +
                            "%) — delta sequence results may be less reliable.");
        }
    }
    tl.mode = modeName();

    // 9. Current distortion over the whole fault.
    std::optional<Distortion> wholeFault;
    if (s.i && inception >= 0) {
        wholeFault = detectCurrentDistortion(s, inception, clearance, {2, 3, 4});
        if (wholeFault) {
            s.ctSaturated = wholeFault->saturated;
            tl.ctSaturationMetrics = wholeFault->metrics;
            if (!s.ctSaturated.empty()) tl.ctSaturationPhases = s.ctSaturated;
            const auto note = distortionNote(wholeFault->metrics);
            if (!note.empty()) notes.push_back(note);
        }
    }

    // 10. Scan range.
    const double S = inception + T;
    double L;
    if (clearance >= 0) {
        L = std::max(clearance - T, S);
    } else {
        L = std::max(std::min(inception + 20 * T, s.tEnd), S);
        notes.push_back("Fault did not clear within recording — scan capped at 20 cycles.");
    }

    // 11. Narrow window.
    if (L <= S) {
        notes.push_back("Fault window too narrow for timeline — single classification only.");
        if (S > s.tEnd) return std::nullopt;
        const double tp = std::min(std::max(inception + 2 * T, S), s.tEnd);
        auto r = s.classifyAt(tp);
        if (!r) return std::nullopt;
        if (r->type.rfind("Open Conductor", 0) != 0 && s.preV && s.preI) {
            if (auto oc = openConductorFromAlternateSet(s, currentSets)) {
                r = oc;
                notes.push_back("OpenConductor detected via alternate current set fallback (narrow-window single-point; Session 1.8 Fix D).");
            }
        }
        const std::string code = classificationCode(r->type, r->phases);
        tl.segments.push_back({code, r->phases, r->type, tp, tp, 1});
        tl.scanPoints.push_back({tp, code, r->phases, r->type});
        return tl;
    }

    // 12. Scan.
    double peakI = 0;
    int lowRun = 0;
    const int steps = static_cast<int>(std::floor((L - S) / (T / 2) + 1e-9));
    for (int k = 0; k <= steps; ++k) {
        const double p = S + k * (T / 2);
        if (s.i) {
            const double largest = maxMag(s.triple(*s.i, p));
            peakI = std::max(peakI, largest);
            if (largest < 0.1 * peakI) {
                if (++lowRun >= 2) {
                    notes.push_back("Scan stopped early — fault current collapsed to <10% of peak.");
                    break;
                }
            } else {
                lowRun = 0;
            }
        }
        const auto r = s.classifyAt(p);
        if (!r) continue;
        tl.scanPoints.push_back({p, classificationCode(r->type, r->phases), r->phases, r->type});
    }
    if (tl.scanPoints.empty()) return std::nullopt;

    // 13. Segments.
    std::vector<FaultSegment> kept =
        classification_detail::mergeScanPoints(tl.scanPoints, thr.segmentMinPersistence);
    if (kept.size() > 3) {
        notes.push_back("Classification unstable (" + std::to_string(kept.size()) +
                        " segments) — the scan may be picking up noise or post-fault transients. Consider adjusting the fault window.");
    }
    auto mostPoints = [&]() {
        size_t best = 0;
        for (size_t k = 1; k < kept.size(); ++k) {
            if (kept[k].pointCount > kept[best].pointCount) best = k;
        }
        return best;
    };

    // 14. Fault evidence gate.
    {
        const FaultSegment& seg = kept[mostPoints()];
        bool evidence = (!s.v && !s.i) || inception - 2 * T < s.t0 + T;
        if (!evidence) {
            const double ref = inception - 2 * T;
            std::optional<std::array<Phasor, 3>> rV, rI;
            if (s.v) rV = s.triple(*s.v, ref);
            if (s.i) rI = s.triple(*s.i, ref);
            std::vector<double> probes;
            for (double c : {0.5, 1.0, 1.5, 2.0, 3.0}) {
                if (inception + c * T < s.tEnd - T) probes.push_back(inception + c * T);
            }
            const double a = std::max(inception + T, seg.startMs), b = std::min(seg.endMs, s.tEnd - T);
            if (b >= a) {
                for (int k = 0; k < 5; ++k) probes.push_back(a + (b - a) * k / 4.0);
            }
            for (double p : probes) {
                if (rV) {
                    const auto V = s.triple(*s.v, p);
                    const double r0 = sequenceOf(*rV, s.acb()).zero.magnitude;
                    const double p0 = sequenceOf(V, s.acb()).zero.magnitude;
                    if ((r0 < 0.001 && p0 > 0.05) || (r0 > 0 && p0 / r0 > 1.03)) evidence = true;
                    if (minMag(V) < 0.98 * maxMag(*rV)) evidence = true;
                }
                if (rI) {
                    const auto I = s.triple(*s.i, p);
                    if (maxMag(I) > 1.02 * maxMag(*rI)) evidence = true;
                    const double r0 = sequenceOf(*rI, s.acb()).zero.magnitude;
                    const double p0 = sequenceOf(I, s.acb()).zero.magnitude;
                    if ((r0 < 0.01 && p0 > 0.05) || (r0 > 0 && p0 / r0 > 1.1)) evidence = true;
                }
                if (evidence) break;
            }
        }
        if (!evidence) {
            tl.noFaultEvidence = true;
            notes.push_back("Fault evidence gate: pre-fault and during-fault phasors are essentially identical — no V0 jump, no voltage sag, no current rise, no I0 jump. Detection probably triggered on a transient that does not correspond to a real fault.");
        }
    }

    // 15. Open conductor through another current set.
    {
        bool anyOc = false;
        for (const auto& seg : kept) {
            if (seg.type.rfind("Open Conductor", 0) == 0) anyOc = true;
        }
        if (!anyOc && s.preV && s.preI) {
            if (auto oc = openConductorFromAlternateSet(s, currentSets)) {
                const int points = static_cast<int>(tl.scanPoints.size());
                kept = {{classificationCode(oc->type, oc->phases), oc->phases, oc->type, S, L, std::max(1, points)}};
                tl.noFaultEvidence.reset();
                notes.push_back("OpenConductor detected via alternate current set fallback (primary scan produced non-OC result; Session 1.8 Fix D).");
            }
        }
    }

    // 16. Earth-fault character.
    if (s.i) {
        for (auto& seg : kept) {
            const bool earth = seg.type.rfind("Single Line-to-Ground", 0) == 0 || seg.type == "Ground Fault";
            if (!earth || seg.endMs - seg.startMs < 5 * T) continue;
            const std::string kind = earthFaultCharacter(s, seg);
            seg.type += " — " + kind + " SPEF";
            seg.classification = "SPEF-" + kind;
        }
    }

    // 17./18. Evidence and distortion per segment.
    for (size_t k = 0; k < kept.size(); ++k) {
        const auto& seg = kept[k];
        const double mid = (seg.startMs + seg.endMs) / 2;
        EvidenceInputs in;
        in.result = {seg.type, seg.phases};
        if (s.v) {
            in.V = s.triple(*s.v, mid);
            in.vseq = sequenceOf(s.deltaMode && s.preV ? difference(*in.V, *s.preV) : *in.V, s.acb());
            in.refV = s.preV;
        }
        if (s.i) {
            in.I = s.triple(*s.i, mid);
            in.iseq = sequenceOf(s.deltaMode && s.preI ? difference(*in.I, *s.preI) : *in.I, s.acb());
            in.refI = s.preI;
        }
        FaultEvidence ev = buildFaultEvidence(s, in);
        if (k == 0) {
            if (wholeFault) ev.ctSaturation = wholeFault->metrics;
        } else if (s.i) {
            const double end = k + 1 == kept.size() && clearance >= 0 ? clearance : seg.endMs;
            if (auto d = detectCurrentDistortion(s, seg.startMs, end, {1, 2, 3})) ev.ctSaturation = d->metrics;
        }
        tl.segmentEvidence.push_back(std::move(ev));
    }
    tl.segments = kept;
    tl.evidence = tl.segmentEvidence[mostPoints()];
    bool anyUnknown = false;
    for (const auto& seg : tl.segments) {
        if (seg.classification == "Unknown") anyUnknown = true;
    }
    tl.isEvolving = tl.segments.size() > 1 && !anyUnknown;

    // 19. Cause.
    const auto& first = tl.segments.front();
    if (first.classification != "Normal" && first.classification != "Unknown" && !tl.segmentEvidence.empty()) {
        std::array<int, 3> vPos = {-1, -1, -1}, iPos = {-1, -1, -1};
        if (s.v) vPos = s.v->pos;
        if (s.i) iPos = s.i->pos;
        const auto features = extractCauseFeatures(tl.segmentEvidence.front(), s.data, timestamps, s.f, timing,
                                                   vPos, iPos, first.phases, options.startTime);
        std::optional<double> duration;
        if (clearance - inception > 0 && clearance >= 0) duration = clearance - inception;
        std::optional<double> rate;
        if (s.tEnd > s.t0) rate = static_cast<double>(s.n - 1) / (s.tEnd - s.t0) * 1000;
        tl.cause = classifyFaultCause(features, duration, s.f, tl.segmentEvidence.front().groundingType.label, rate);
    }
    return tl;
}

}  // namespace velmor::protection
