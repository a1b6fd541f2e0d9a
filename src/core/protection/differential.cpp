/*
 * Computes transformer differential-protection quantities from recorded winding currents and
 * reasons about them. Each winding's samples become per-sample fundamental phasors. These are
 * divided by per-unit taps, optionally zero-sequence filtered and vector-group rotated across the
 * three phases, then reduced by fillResult to differential and bias magnitudes. Those series feed
 * maxima search, characteristic lookup and fault classification, while channel-pairing helpers
 * propose which recorded channels form each phase's HV/LV(/TV) set or hold precomputed
 * differential and bias values. Relay-setting helpers rebuild characteristic segments from preset
 * values, and a separate routine scores a triad of currents for energising-inrush features.
 */
#include "core/protection/differential.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <regex>

#include "core/analysis/channel_detection.h"
#include "core/analysis/harmonics.h"
#include "core/analysis/phasor.h"
#include "core/common/number_format.h"

namespace velmor::protection {

using Cx = std::complex<double>;

namespace {
// Marks a settled-H2 value that could not be sampled, kept distinct from a genuine 0 % reading.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds one complex fundamental phasor per timestamp from the real and imaginary arrays filled by
// the sliding rectangular DFT at frequency f; the output length follows t, not values.
std::vector<Cx> phasorsOf(std::span<const double> values, std::span<const double> t, double f) {
    std::vector<double> re(t.size(), 0.0), im(t.size(), 0.0);
    analysis::slidingDFTRectangular(values, t, f, re, im);
    std::vector<Cx> out(t.size());
    for (size_t k = 0; k < t.size(); ++k) out[k] = {re[k], im[k]};
    return out;
}

// Writes sample k of every series in r. With a third winding the LV term is always added;
// otherwise "add" adds it and any other polarity string subtracts it. Example: i1 = i2 = 1∠0 with
// subtract gives Idiff 0, and with sum bias factor 0.5 gives Ibias 0.5·(1+1) = 1.
void fillResult(DifferentialResult& r, size_t k, Cx i1, Cx i2, std::optional<Cx> i3,
                const DifferentialInputs& in) {
    const double s = (i3 || in.polarity == "add") ? 1.0 : -1.0;
    Cx sum = i1 + s * i2;
    double a1 = std::abs(i1), a2 = std::abs(i2), a3 = 0;
    if (i3) {
        sum += *i3;
        a3 = std::abs(*i3);
    }
    r.idiffRms[k] = std::abs(sum);
    // "max" takes the largest winding magnitude; every other method scales the summed magnitudes
    // by biasFactor. a3 stays 0 without a third winding, so it never changes either result.
    r.ibiasRms[k] = in.biasMethod == "max" ? std::max({a1, a2, a3})
                                           : in.biasFactor * (a1 + a2 + a3);
    r.hvRms[k] = a1;
    r.lvRms[k] = a2;
    // tvRms exists only when sizeResult was told there is a third winding, so two-winding results
    // never get this series.
    if (r.tvRms) (*r.tvRms)[k] = a3;
}

// Must run before fillResult, which indexes every series at k. tvRms is only created when a third
// winding is present and is otherwise left as it was.
void sizeResult(DifferentialResult& r, size_t n, bool third) {
    r.idiffRms.assign(n, 0);
    r.ibiasRms.assign(n, 0);
    r.hvRms.assign(n, 0);
    r.lvRms.assign(n, 0);
    if (third) r.tvRms = std::vector<double>(n, 0);
}

// Passes phasors through unchanged; used for windings with no phase shift to compensate.
const Matrix3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Number of leading samples left out of maxima and ratio windows: one twentieth of the record,
// capped at 100. Example: n = 1000 gives 50, n = 5000 gives 100.
size_t startupSamples(size_t n) { return std::min<size_t>(n / 20, 100); }
}  // namespace

// Slopes held as fractions are multiplied by 100 because the segment builder takes percentage
// keys, so K1 = 0.3 is passed as 30.
std::vector<CharacteristicSegment> schneiderPresetToSegments(const SchneiderPreset& p) {
    return schneiderToSegments({{"Is1", p.Is1}, {"K1", p.K1 * 100}, {"Is2", p.Is2}, {"K2", p.K2 * 100}});
}

// These preset fields are handed over by key as stored, with no percentage scaling.
std::vector<CharacteristicSegment> selPresetToSegments(const SelPreset& p) {
    return selDualSlopeToSegments(
        {{"O87P", p.O87P}, {"SLP1", p.SLP1}, {"IRS1", p.IRS1}, {"SLP2", p.SLP2}, {"U87P", p.U87P}});
}

// Display list of vector groups and their shift labels; only the clock-1 and clock-11 names
// receive a compensation matrix from getVectorGroupCompensation.
const std::vector<VectorGroupOption> VECTOR_GROUP_OPTIONS = {
    {"Yy0", "0°"},    {"YNyn0", "0°"},   {"Dd0", "0°"},    {"Yd1", "-30°"},
    {"Yd11", "+30°"}, {"YNd1", "-30°"},  {"YNd11", "+30°"}, {"Dy1", "-30°"},
    {"Dy11", "+30°"}, {"Dyn1", "-30°"},  {"Dyn11", "+30°"},
};

// Each matrix row forms the difference of two phase currents scaled by 1/√3, which removes the
// zero-sequence part and rotates the set by 30°. Clock-1 groups use m2 on HV and m1 on LV;
// clock-11 groups swap them. Any other string, including unknown names, yields identity with no
// shift. Example: row 0 of m1 gives (Ia − Ib)/√3, and for a balanced unit set |Ia − Ib| = √3, so
// the magnitude stays 1.
VectorGroupCompensation getVectorGroupCompensation(const std::string& g) {
    const double k = 1 / std::sqrt(3.0);
    const Matrix3 m1{{{k, -k, 0}, {0, k, -k}, {-k, 0, k}}};
    const Matrix3 m2{{{k, 0, -k}, {-k, k, 0}, {0, -k, k}}};
    if (g == "Yd1" || g == "YNd1" || g == "Dy1" || g == "Dyn1") return {m2, m1, true, -30};
    if (g == "Yd11" || g == "YNd11" || g == "Dy11" || g == "Dyn11") return {m1, m2, true, 30};
    return {IDENTITY, IDENTITY, false, 0};
}

// The first flag is set for the groups with a grounded HV star (YN…), the second for a grounded LV
// star (…yn); only YNyn0 sets both.
ZeroSeqDefaults getZeroSeqDefaults(const std::string& g) {
    return {g == "YNyn0" || g == "YNd1" || g == "YNd11", g == "YNyn0" || g == "Dyn1" || g == "Dyn11"};
}

// The three-phase path is needed as soon as any winding has a phase shift or a zero-sequence
// filter; TV settings are looked at only when a TV vector group is given.
bool needsThreePhaseCompensation(const TransformerSettings& t) {
    if (getVectorGroupCompensation(t.vectorGroup).hasShift) return true;
    if (t.zeroSeqFilterHV || t.zeroSeqFilterLV) return true;
    if (t.tvVectorGroup) {
        if (getVectorGroupCompensation(*t.tvVectorGroup).hasShift) return true;
        if (t.zeroSeqFilterTV.value_or(false)) return true;
    }
    return false;
}

// Each tap is rated line current 1000·MVA/(√3·kV). Example: 100 MVA at 132 kV gives
// 100000/(1.732·132) ≈ 437.4 A. A non-positive voltage yields 1 so dividing by it leaves currents
// unscaled, and a TV tap is produced only for a positive TV voltage.
Taps computeTaps(double mva, double hvKV, double lvKV, std::optional<double> tvKV) {
    auto tap = [&](double kv) { return kv <= 0 ? 1.0 : 1000 * mva / (std::sqrt(3.0) * kv); };
    Taps t{tap(hvKV), tap(lvKV), std::nullopt};
    if (tvKV && *tvKV > 0) t.tapTV = tap(*tvKV);
    return t;
}

// Single-phase path: every winding phasor is divided by its tap before fillResult combines them,
// so the outputs are multiples of rated current whenever taps are set. tapTV is read only when a
// TV span is supplied.
DifferentialResult computeDifferentialPhasors(std::span<const double> hv, std::span<const double> lv,
                                              std::span<const double> t, double f,
                                              const DifferentialInputs& in,
                                              std::optional<std::span<const double>> tv) {
    DifferentialResult r;
    const size_t n = t.size();
    sizeResult(r, n, tv.has_value());
    const auto h = phasorsOf(hv, t, f), l = phasorsOf(lv, t, f);
    std::vector<Cx> w;
    if (tv) w = phasorsOf(*tv, t, f);
    for (size_t k = 0; k < n; ++k) {
        std::optional<Cx> i3;
        // i3 stays empty without a TV channel, which lets fillResult apply the chosen polarity to
        // the LV term.
        if (tv) i3 = w[k] / in.tapTV;
        fillResult(r, k, h[k] / in.tapHV, l[k] / in.tapLV, i3, in);
    }
    return r;
}

// Returns nullopt if any phase lacks a valid HV or LV index. A missing or invalid TV index on a
// single phase drops the third winding for all three. Processing runs phasors, optional
// zero-sequence filters, vector-group rotation on one side, TV rotation, then tap division inside
// fillResult.
std::optional<std::array<DifferentialResult, 3>> computeDifferentialThreePhase(
    const std::array<PhaseConfig, 3>& cfg, const std::vector<std::vector<double>>& analog,
    std::span<const double> t, double f, const DifferentialInputs& in,
    const ThreePhaseCompensation& comp) {
    auto valid = [&](const std::optional<int>& i) {
        return i && *i >= 0 && static_cast<size_t>(*i) < analog.size();
    };
    bool third = true;
    for (const auto& c : cfg) {
        if (!valid(c.hvChannelIndex) || !valid(c.lvChannelIndex)) return std::nullopt;
        if (!c.tvChannelIndex || !valid(*c.tvChannelIndex)) third = false;
    }
    const size_t n = t.size();
    std::array<std::vector<Cx>, 3> hv, lv, tv;
    for (int p = 0; p < 3; ++p) {
        hv[p] = phasorsOf(analog[*cfg[p].hvChannelIndex], t, f);
        lv[p] = phasorsOf(analog[*cfg[p].lvChannelIndex], t, f);
        if (third) tv[p] = phasorsOf(analog[**cfg[p].tvChannelIndex], t, f);
    }
    // Subtracts the per-sample mean of the three phasors, (Ia+Ib+Ic)/3, from each phase. Example:
    // Ia = Ib = Ic = 1∠0 gives mean 1∠0, and all three become 0, so a purely zero-sequence current
    // vanishes.
    auto filter = [n](std::array<std::vector<Cx>, 3>& w) {
        for (size_t k = 0; k < n; ++k) {
            const Cx mean = (w[0][k] + w[1][k] + w[2][k]) / 3.0;
            for (auto& ph : w) ph[k] -= mean;
        }
    };
    if (comp.zeroSeqFilterHV) filter(hv);
    if (comp.zeroSeqFilterLV) filter(lv);
    if (third && comp.zeroSeqFilterTV) filter(tv);
    const auto vg = getVectorGroupCompensation(comp.vectorGroup);
    // "auto" compensates the LV side when the group has a shift. Any requested side is dropped for
    // groups without a shift, so choosing "hv" on Yy0 changes nothing.
    std::string side = comp.compensateSide;
    if (side == "auto") side = vg.hasShift ? "lv" : "none";
    if (!vg.hasShift) side = "none";
    // The TV winding is rotated with the LV matrix of its own vector group regardless of which
    // main side is compensated, and stays unrotated when that group has no shift.
    Matrix3 tvMat = IDENTITY;
    if (third && comp.tvVectorGroup) {
        const auto tg = getVectorGroupCompensation(*comp.tvVectorGroup);
        if (tg.hasShift) tvMat = tg.matLV;
    }
    std::array<DifferentialResult, 3> out;
    for (int p = 0; p < 3; ++p) {
        out[p].phase = cfg[p].phase;
        sizeResult(out[p], n, third);
    }
    for (size_t k = 0; k < n; ++k) {
        for (int p = 0; p < 3; ++p) {
            // The side not being compensated passes its own phase through. The rotated side mixes
            // all three phases at the same sample k, read from arrays this loop never writes.
            Cx i1 = hv[p][k], i2 = lv[p][k];
            if (side == "hv") {
                i1 = vg.matHV[p][0] * hv[0][k] + vg.matHV[p][1] * hv[1][k] + vg.matHV[p][2] * hv[2][k];
            } else if (side == "lv") {
                i2 = vg.matLV[p][0] * lv[0][k] + vg.matLV[p][1] * lv[1][k] + vg.matLV[p][2] * lv[2][k];
            }
            std::optional<Cx> i3;
            if (third) {
                // Rotation happens before the division by tapTV, matching the order used for HV
                // and LV.
                i3 = (tvMat[p][0] * tv[0][k] + tvMat[p][1] * tv[1][k] + tvMat[p][2] * tv[2][k]) / in.tapTV;
            }
            fillResult(out[p], k, i1 / in.tapHV, i2 / in.tapLV, i3, in);
        }
    }
    return out;
}

// Runs the single-phase computation once per polarity and recommends the one whose mean
// Idiff/Ibias is lower over a window starting after startup and spanning 15 % of the samples.
// Example: n = 1000 averages samples 50 to 199. A polarity with no sample whose bias exceeds 1e-6
// scores 999, and an exact tie recommends "subtract".
PolarityRecommendation autoDetectPolarity(std::span<const double> hv, std::span<const double> lv,
                                          std::span<const double> t, double f,
                                          const DifferentialInputs& in) {
    auto meanRatio = [&](const std::string& polarity) {
        DifferentialInputs x = in;
        x.polarity = polarity;
        const auto r = computeDifferentialPhasors(hv, lv, t, f, x);
        const size_t n = r.idiffRms.size();
        const size_t s = startupSamples(n);
        const size_t e = std::min(s + n * 15 / 100, n);
        double sum = 0;
        size_t count = 0;
        for (size_t k = s; k < e; ++k) {
            if (r.ibiasRms[k] > 1e-6) {
                sum += r.idiffRms[k] / r.ibiasRms[k];
                ++count;
            }
        }
        return count ? sum / static_cast<double>(count) : 999.0;
    };
    PolarityRecommendation p;
    p.addRatio = meanRatio("add");
    p.subtractRatio = meanRatio("subtract");
    p.recommended = p.addRatio < p.subtractRatio ? "add" : "subtract";
    return p;
}

// Piecewise-linear lookup over segments in stored order, where the first segment containing bias
// wins. Below the first x1 it returns the first y1, inside a segment it interpolates, and a
// vertical segment returns its higher end. Beyond the last x2 it extends the last slope. Example:
// segment (1, 0.3)-(3, 0.9) at bias 2 gives 0.3 + 0.6·0.5 = 0.6.
double evaluateCharacteristic(double bias, const std::vector<CharacteristicSegment>& segs) {
    if (segs.empty()) return 0;
    if (bias <= segs.front().x1) return segs.front().y1;
    double lastBefore = segs.front().y1;
    for (const auto& s : segs) {
        if (bias >= s.x1 && bias <= s.x2) {
            if (s.x2 == s.x1) return std::max(s.y1, s.y2);
            return s.y1 + (s.y2 - s.y1) * (bias - s.x1) / (s.x2 - s.x1);
        }
        // Later segments in stored order that end before bias overwrite the level, which the gap
        // case at the end returns.
        if (s.x2 < bias) lastBefore = s.y2;
    }
    const auto& last = segs.back();
    if (bias > last.x2) {
        const double slope = last.x2 == last.x1 ? 0 : (last.y2 - last.y1) / (last.x2 - last.x1);
        return last.y2 + slope * (bias - last.x2);
    }
    return lastBefore;  // a gap between segments keeps the level reached
}

// Produces a polyline: the first segment's start, then every segment's end, then a point extended
// along the last slope to max(maxBias, 1.5·last x2). Example: a last segment ending at 4 with
// maxBias 5 adds a point at 6. An empty characteristic gives a flat zero line from 0 to maxBias.
CurvePoints getCharacteristicCurvePoints(const std::vector<CharacteristicSegment>& segs,
                                         double maxBias) {
    CurvePoints c;
    if (segs.empty()) {
        c.ibias = {0, maxBias};
        c.idiff = {0, 0};
        return c;
    }
    c.ibias.push_back(segs.front().x1);
    c.idiff.push_back(segs.front().y1);
    for (const auto& s : segs) {
        c.ibias.push_back(s.x2);
        c.idiff.push_back(s.y2);
    }
    const auto& last = segs.back();
    const double target = std::max(maxBias, 1.5 * last.x2);
    // The extension is skipped only when the target does not pass the last end, which requires
    // that end to be non-positive and maxBias not beyond it.
    if (target > last.x2) {
        const double slope = last.x2 == last.x1 ? 0 : (last.y2 - last.y1) / (last.x2 - last.x1);
        c.ibias.push_back(target);
        c.idiff.push_back(last.y2 + slope * (target - last.x2));
    }
    return c;
}

namespace {
// Peak differential, bias and ratio with the sample index of each, plus averages over an early
// window used as the pre-fault level.
struct Maxima {
    double maxIdiff = 0, maxIbias = 0, maxRatio = 0;
    size_t idiffIdx = 0, ibiasIdx = 0, ratioIdx = 0;
    double preIdiff = 0, preIbias = 0;
};

// Scanning starts after startup and the indices default to that start, so an all-zero record
// reports the first scanned sample. Strict comparisons keep the earliest sample among ties, and
// ratios count only where bias exceeds 1e-6. Pre-fault averages cover the next n/10 samples and
// skip those with bias at or below 1e-9. Example: n = 1000 scans 50 onward and averages samples 50
// to 149.
Maxima findMaxima(const DifferentialResult& r) {
    Maxima m;
    const size_t n = std::min(r.idiffRms.size(), r.ibiasRms.size());
    const size_t s = startupSamples(n);
    m.idiffIdx = m.ibiasIdx = m.ratioIdx = s;
    for (size_t k = s; k < n; ++k) {
        const double d = r.idiffRms[k], b = r.ibiasRms[k];
        if (d > m.maxIdiff) m.maxIdiff = d, m.idiffIdx = k;
        if (b > m.maxIbias) m.maxIbias = b, m.ibiasIdx = k;
        if (b > 1e-6 && d / b > m.maxRatio) m.maxRatio = d / b, m.ratioIdx = k;
    }
    double sd = 0, sb = 0;
    size_t count = 0;
    const size_t e = std::min(n, s + n / 10);
    for (size_t k = s; k < e; ++k) {
        if (r.ibiasRms[k] > 1e-9) {
            sd += r.idiffRms[k];
            sb += r.ibiasRms[k];
            ++count;
        }
    }
    if (count) {
        m.preIdiff = sd / static_cast<double>(count);
        m.preIbias = sb / static_cast<double>(count);
    }
    return m;
}

// An infinite percentage prints as "∞"; finite values are rounded to whole numbers.
std::string percentText(double v) {
    if (!std::isfinite(v)) return "∞";
    return common::formatDouble("%.0f", v);
}
}  // namespace

// The span argument is unused. With a characteristic, max Idiff is compared against the threshold
// taken at the bias recorded at the same sample as that maximum. Example: threshold 0.4 and max
// Idiff 0.7 give 75 % excess, so internal with high confidence. Without a characteristic the
// decision rests on the peak Idiff/Ibias ratio.
DifferentialClassification classifyDifferentialFault(
    const DifferentialResult& r, std::span<const double>,
    const std::optional<std::vector<CharacteristicSegment>>& characteristic) {
    const Maxima m = findMaxima(r);
    DifferentialClassification c;
    c.maxIdiff = m.maxIdiff;
    c.maxIbias = m.maxIbias;
    c.maxRatio = m.maxRatio;
    c.maxRatioTimeIndex = m.ratioIdx;
    // Returns with only the maxima filled and the default classification and confidence left
    // untouched.
    if (m.maxIbias < 1e-6) {
        c.reasoning.push_back("No significant bias current detected in the recording.");
        return c;
    }
    if (characteristic) {
        const double bias = m.idiffIdx < r.ibiasRms.size() ? r.ibiasRms[m.idiffIdx] : 0;
        const double thr = evaluateCharacteristic(bias, *characteristic);
        if (m.maxIdiff > thr) {
            // A non-positive threshold with Idiff above it makes the excess infinite, which always
            // yields high confidence.
            const double excess = thr > 0 ? (m.maxIdiff / thr - 1) * 100
                                          : std::numeric_limits<double>::infinity();
            c.classification = "internal";
            c.confidence = excess > 50 ? "high" : "medium";
            c.reasoning.push_back(
                "Max Idiff (" + common::formatDouble("%.3f", m.maxIdiff) +
                " A) exceeds characteristic threshold (" + common::formatDouble("%.3f", thr) +
                " A) by " + percentText(excess) + "%. Operating point is in the OPERATE zone.");
        } else {
            // Example: max Idiff 0.2 against threshold 0.4 gives a 50 % margin and high
            // confidence. A non-positive threshold gives margin 0 and medium.
            const double margin = thr > 0 ? (1 - m.maxIdiff / thr) * 100 : 0;
            c.classification = "through_fault";
            c.confidence = margin > 30 ? "high" : "medium";
            c.reasoning.push_back(
                "Max Idiff (" + common::formatDouble("%.3f", m.maxIdiff) +
                " A) remains below characteristic threshold (" + common::formatDouble("%.3f", thr) +
                " A) by " + percentText(margin) + "%. Operating point is in the RESTRAINT zone.");
        }
        return c;
    }
    const std::string opening =
        "Peak Idiff/Ibias ratio = " + common::formatDouble("%.2f", m.maxRatio);
    // Ratios above 1.5 count as internal. Example: equal in-phase currents with bias factor 0.5
    // give Idiff = 2|I| and Ibias = |I|, so a ratio of 2. A low ratio counts as through-fault only
    // if peak bias more than doubled its pre-fault average, so steady load stays unclassified.
    // Everything else keeps the default classification.
    if (m.maxRatio > 1.5) {
        c.classification = "internal";
        c.confidence = m.maxRatio > 1.8 ? "high" : "medium";
        c.reasoning.push_back(opening + " (approaches 2.0 expected for internal fault with β=0.5).");
    } else if (m.maxRatio < 0.3 && m.maxIbias > 2 * m.preIbias) {
        c.classification = "through_fault";
        c.confidence = m.maxRatio < 0.1 ? "high" : "medium";
        c.reasoning.push_back(opening + " (near zero, consistent with through-fault).");
    } else {
        c.reasoning.push_back(opening + " (borderline, cannot definitively classify).");
    }
    return c;
}

// Times are read from t at each maximum's index, and an index past the end of t reports 0. The
// classification reruns findMaxima internally.
DifferentialSummary computeSummaryStats(
    const DifferentialResult& r, std::span<const double> t,
    const std::optional<std::vector<CharacteristicSegment>>& characteristic) {
    const Maxima m = findMaxima(r);
    auto timeAt = [&](size_t k) { return k < t.size() ? t[k] : 0.0; };
    DifferentialSummary s;
    s.maxIdiff = m.maxIdiff;
    s.maxIdiffTimeMs = timeAt(m.idiffIdx);
    s.maxIbias = m.maxIbias;
    s.maxIbiasTimeMs = timeAt(m.ibiasIdx);
    s.maxRatio = m.maxRatio;
    s.maxRatioTimeMs = timeAt(m.ratioIdx);
    s.preFaultIdiffAvg = m.preIdiff;
    s.preFaultIbiasAvg = m.preIbias;
    s.classification = classifyDifferentialFault(r, t, characteristic);
    return s;
}

// ---- Channel pairing -------------------------------------------------------

namespace {
// A detected phase is used only when it is a single letter A–C; otherwise the channel's own
// one-character phase field is uppercased and checked the same way. Values such as "N" or "AB"
// give nullopt.
std::optional<char> channelPhase(const comtrade::AnalogChannel& ch) {
    if (auto p = analysis::detectPhase(ch); p && p->size() == 1 && (*p)[0] >= 'A' && (*p)[0] <= 'C') {
        return (*p)[0];
    }
    if (ch.phase.size() == 1) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(ch.phase[0])));
        if (u >= 'A' && u <= 'C') return u;
    }
    return std::nullopt;
}

// A channel's position in the recording's analog list and its phase letter, which is always A, B
// or C as produced by channelPhase.
struct PhaseChannel {
    int index;
    char phase;
};

// With at least two groups this returns three pairs, A, B and C. Group 0 gives HV, group 1 gives
// LV and an optional group 2 gives TV. A phase absent from a group yields index -1, though both
// callers pass only groups that already cover A–C.
std::vector<DifferentialPair> pairsFromGroups(const std::vector<std::vector<PhaseChannel>>& groups,
                                              const std::string& confidence) {
    // groups[w] holds the channels of winding w; each must cover A, B, C.
    std::vector<DifferentialPair> out;
    if (groups.size() < 2) return out;
    for (char p : {'A', 'B', 'C'}) {
        auto find = [&](const std::vector<PhaseChannel>& g) {
            for (const auto& c : g) {
                if (c.phase == p) return c.index;
            }
            return -1;
        };
        DifferentialPair pair;
        pair.phase = std::string(1, p);
        pair.hvIndex = find(groups[0]);
        pair.lvIndex = find(groups[1]);
        if (groups.size() > 2) pair.tvIndex = find(groups[2]);
        pair.confidence = confidence;
        out.push_back(pair);
    }
    return out;
}

// The letter is used as an array offset, so this relies on channelPhase having limited phases to
// A–C; repeated letters are harmless.
bool coversABC(const std::vector<PhaseChannel>& g) {
    bool has[3] = {false, false, false};
    for (const auto& c : g) has[c.phase - 'A'] = true;
    return has[0] && has[1] && has[2];
}
}  // namespace

// Tries four grouping strategies in falling confidence, and the first to return pairs wins. Fewer
// than two current channels returns nothing, and only current channels with a recognisable phase
// letter take part.
std::vector<DifferentialPair> detectDifferentialPairs(
    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<PhaseChannel> phased;
    size_t currentCount = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (!analysis::isCurrentChannel(channels[i])) continue;
        ++currentCount;
        if (auto p = channelPhase(channels[i])) phased.push_back({static_cast<int>(i), *p});
    }
    if (currentCount < 2) return {};

    // 1. Winding numbers.
    {
        // The trailing digit takes priority over a W-prefixed digit, so "IA-1" is winding 1 and
        // "W2_IA" is winding 2. Digits 0 and above 9 are not matched, leaving w = 0, which means
        // no winding.
        static const std::regex trailing(R"([-_.]?([1-9])\s*$)");
        static const std::regex wdigit(R"([-_.]?[Ww]([1-9]))");
        std::map<int, std::vector<PhaseChannel>> byWinding;
        for (const auto& c : phased) {
            const std::string& name = channels[c.index].name;
            std::smatch m;
            int w = 0;
            if (std::regex_search(name, m, trailing)) w = std::stoi(m[1]);
            else if (std::regex_search(name, m, wdigit)) w = std::stoi(m[1]);
            if (w) byWinding[w].push_back(c);
        }
        std::vector<std::vector<PhaseChannel>> groups;
        // The map orders windings numerically, so the lowest complete winding becomes HV, the next
        // LV and a third TV; incomplete windings are skipped.
        for (auto& [w, g] : byWinding) {
            if (coversABC(g) && groups.size() < 3) groups.push_back(g);
        }
        auto pairs = pairsFromGroups(groups, "high");
        if (!pairs.empty()) return pairs;
    }
    // 2. Side words.
    {
        // Matched case-insensitively against either the channel name or its circuit component.
        // Only HV/LV pairs come from this step; each HV channel takes the first other channel of
        // the same phase matching the LV words, and several HV channels of one phase each yield a
        // pair.
        static const std::regex hvRe(R"(\bHV\b|\bHS\b|\bHigh\b|\bPrimary\b|Side[_\s-]*1|\bCT[_\s-]*1\b)",
                                     std::regex::icase);
        static const std::regex lvRe(R"(\bLV\b|\bLS\b|\bLow\b|\bSecondary\b|Side[_\s-]*2|\bCT[_\s-]*2\b)",
                                     std::regex::icase);
        auto matches = [&](const PhaseChannel& c, const std::regex& re) {
            const auto& ch = channels[c.index];
            return std::regex_search(ch.name, re) || std::regex_search(ch.circuitComponent, re);
        };
        std::vector<DifferentialPair> pairs;
        for (const auto& h : phased) {
            if (!matches(h, hvRe)) continue;
            for (const auto& l : phased) {
                if (l.phase == h.phase && l.index != h.index && matches(l, lvRe)) {
                    pairs.push_back({std::string(1, h.phase), h.index, l.index, std::nullopt, "medium"});
                    break;
                }
            }
        }
        if (!pairs.empty()) return pairs;
    }
    // The stem and position strategies need at least six phase-tagged channels, enough for two
    // full triads.
    if (phased.size() < 6) return {};
    // 3. Name stems.
    {
        // order keeps stems in first-seen channel order, because the map alone would sort them
        // alphabetically and change which group becomes HV.
        std::vector<std::string> order;
        std::map<std::string, std::vector<PhaseChannel>> byStem;
        for (const auto& c : phased) {
            const std::string stem = computeChannelStem(channels[c.index].name, c.phase);
            if (!byStem.count(stem)) order.push_back(stem);
            byStem[stem].push_back(c);
        }
        std::vector<std::vector<PhaseChannel>> groups;
        for (const auto& s : order) {
            if (coversABC(byStem[s]) && groups.size() < 3) groups.push_back(byStem[s]);
        }
        auto pairs = pairsFromGroups(groups, "medium");
        if (!pairs.empty()) return pairs;
    }
    // 4. Position.
    if (phased.size() % 3 == 0) {
        std::vector<std::vector<PhaseChannel>> groups;
        for (size_t i = 0; i + 2 < phased.size() && groups.size() < 2; i += 3) {
            std::vector<PhaseChannel> g(phased.begin() + static_cast<std::ptrdiff_t>(i),
                                        phased.begin() + static_cast<std::ptrdiff_t>(i + 3));
            if (coversABC(g)) groups.push_back(g);
        }
        return pairsFromGroups(groups, "low");
    }
    return {};
}

// Replaces the first phase marker with '*' so the three phases of one set share a stem. The
// patterns are tried in turn: the letter after an I, V or U prefix ("IA_HV" → "I*_HV",
// case-insensitive), the letter alone between separators ("HV_A" → "HV_*"), then L plus the phase
// digit, where A→1 and C→3 ("IL1" → "IL*"). With no match the full name is returned, so that
// channel forms its own stem.
std::string computeChannelStem(const std::string& name, char letter) {
    const std::string L(1, letter);
    const std::regex first("((?:^|[^A-Za-z])(?:I|V|U)[_\\s.-]?)" + L + "(?=[^A-Za-z]|$)",
                           std::regex::icase);
    if (std::regex_search(name, first)) {
        return std::regex_replace(name, first, "$1*", std::regex_constants::format_first_only);
    }
    const std::regex second("((?:^|[\\s_.-]))" + L + "((?:[\\s_.-]|$))");
    if (std::regex_search(name, second)) {
        return std::regex_replace(name, second, "$1*$2", std::regex_constants::format_first_only);
    }
    const char digit = static_cast<char>('1' + (letter - 'A'));
    const std::regex third(std::string("(L)") + digit + "(?=[^0-9A-Za-z]|$)", std::regex::icase);
    if (std::regex_search(name, third)) {
        return std::regex_replace(name, third, "$1*", std::regex_constants::format_first_only);
    }
    return name;
}

// Sorts channels by name keywords into differential and bias lists; a name matching both counts as
// differential only. An unknown phase is stored as "?". Returns nullopt unless both lists have at
// least one channel.
std::optional<PrecomputedChannels> detectPrecomputedChannels(
    const std::vector<comtrade::AnalogChannel>& channels) {
    static const std::regex diffRe(R"(\bDIFF\b|\bI[_-]?diff\b|\boperate\b|\bI[_-]?op\b)",
                                   std::regex::icase);
    static const std::regex biasRe(R"(\bBIAS\b|\bI[_-]?bias\b|\brestraint\b|\bI[_-]?res\b)",
                                   std::regex::icase);
    PrecomputedChannels out;
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto& ch = channels[i];
        const auto p = channelPhase(ch);
        PrecomputedChannel c{p ? std::string(1, *p) : std::string("?"), static_cast<int>(i), ch.name};
        if (std::regex_search(ch.name, diffRe)) out.diffChannels.push_back(c);
        else if (std::regex_search(ch.name, biasRe)) out.biasChannels.push_back(c);
    }
    if (out.diffChannels.empty() || out.biasChannels.empty()) return std::nullopt;
    return out;
}

// Each differential channel with phase A–C takes the first unused bias channel of the same phase,
// so a bias channel is never reused. A differential channel without a partner is kept with an
// empty bias index, and precomputedResults later skips it. Channels with phase "?" are dropped.
std::vector<PrecomputedPair> autoConfigurePrecomputed(const PrecomputedChannels& d) {
    std::vector<PrecomputedPair> out;
    std::vector<bool> taken(d.biasChannels.size(), false);
    for (const auto& diff : d.diffChannels) {
        if (diff.phase != "A" && diff.phase != "B" && diff.phase != "C") continue;
        PrecomputedPair p{diff.phase, diff.index, std::nullopt};
        for (size_t b = 0; b < d.biasChannels.size(); ++b) {
            if (!taken[b] && d.biasChannels[b].phase == diff.phase) {
                taken[b] = true;
                p.biasIndex = d.biasChannels[b].index;
                break;
            }
        }
        out.push_back(p);
    }
    return out;
}

// Settings that already carry preset values are returned as they are. Otherwise the matching
// preset struct is turned into keyed values: fractional slopes become rounded percentages (0.25 →
// 25), and the other mode is renamed while its fields are copied. Any remaining case gets an empty
// value set.
RelaySettings migrateRelaySettings(const RelaySettings& in) {
    RelaySettings s = in;
    if (s.presetValues) return s;
    if (s.curveMode == "schneider" && s.schneiderPreset) {
        const auto& p = *s.schneiderPreset;
        s.presetValues = RelayValues{{"Is1", p.Is1},
                                     {"K1", std::round(p.K1 * 100)},
                                     {"Is2", p.Is2},
                                     {"K2", std::round(p.K2 * 100)}};
    } else if (s.curveMode == "sel" && s.selPreset) {
        const auto& p = *s.selPreset;
        s.curveMode = "sel787";
        s.presetValues = RelayValues{{"O87P", p.O87P}, {"SLP1", p.SLP1}, {"SLP2", p.SLP2},
                                     {"IRS1", p.IRS1}, {"U87P", p.U87P}};
    } else {
        s.presetValues = RelayValues{};
    }
    return s;
}

// An unknown id resets to a custom curve with empty values, segments and thresholds and sum bias.
// A known id installs its defaults and derives segments and thresholds from them; the bias factor
// changes only when the definition supplies one.
void applyRelayChoice(DifferentialSettings& s, const std::string& id) {
    auto& r = s.relaySettings;
    const RelayDefinition* def = getRelayDefinition(id);
    if (!def) {
        r.curveMode = "custom";
        r.presetValues = RelayValues{};
        r.segments.clear();
        r.thresholds.reset();
        s.biasMethod = "sum";
        return;
    }
    r.curveMode = def->id;
    r.presetValues = def->defaults;
    r.segments = def->toSegments(def->defaults);
    if (def->toThresholds) r.thresholds = def->toThresholds(def->defaults);
    else r.thresholds.reset();
    if (def->defaultBiasFactor) s.biasFactor = *def->defaultBiasFactor;
    s.biasMethod = def->biasMethod;
}

// Values are layered as definition defaults, then stored values, then the new key, so keys missing
// from storage fall back to defaults. Segments and thresholds are rebuilt from the merged set.
// Nothing happens for a curve mode with no definition.
void applyRelayValue(DifferentialSettings& s, const std::string& key, double value) {
    auto& r = s.relaySettings;
    const RelayDefinition* def = getRelayDefinition(r.curveMode);
    if (!def) return;
    RelayValues v = def->defaults;
    if (r.presetValues) {
        for (const auto& [k, x] : *r.presetValues) v[k] = x;
    }
    v[key] = value;
    r.presetValues = v;
    r.segments = def->toSegments(v);
    if (def->toThresholds) r.thresholds = def->toThresholds(v);
    else r.thresholds.reset();
}

// Rated taps are converted to secondary amps by dividing by the CT ratio of the first configured
// channel with a valid index on each winding. This happens only when that channel is not already
// in primary units and both ratings are positive. Example: 437.4 A with a 600/5 CT (ratio 120)
// gives about 3.645 A. A disabled transformer returns default-constructed taps.
Taps differentialTaps(const TransformerSettings& tr, const std::vector<PhaseConfig>& configs,
                      const std::vector<comtrade::AnalogChannel>& channels) {
    Taps taps;
    if (!tr.enabled) return taps;
    taps = computeTaps(tr.ratedMVA, tr.hvKV, tr.lvKV, tr.tvKV);
    auto firstChannel = [&](auto member) -> const comtrade::AnalogChannel* {
        for (const auto& c : configs) {
            const std::optional<int> idx = member(c);
            if (idx && *idx >= 0 && static_cast<size_t>(*idx) < channels.size()) return &channels[*idx];
        }
        return nullptr;
    };
    auto adjust = [](double tap, const comtrade::AnalogChannel* ch) {
        if (ch && !ch->isPrimary && ch->primary > 0 && ch->secondary > 0) return tap / (ch->primary / ch->secondary);
        return tap;
    };
    taps.tapHV = adjust(taps.tapHV, firstChannel([](const PhaseConfig& c) { return c.hvChannelIndex; }));
    taps.tapLV = adjust(taps.tapLV, firstChannel([](const PhaseConfig& c) { return c.lvChannelIndex; }));
    if (taps.tapTV) {
        // The TV index is wrapped twice; an absent outer layer becomes an empty index, so no
        // channel is found and the tap is left unadjusted.
        taps.tapTV = adjust(*taps.tapTV, firstChannel([](const PhaseConfig& c) {
            return c.tvChannelIndex ? *c.tvChannelIndex : std::optional<int>();
        }));
    }
    return taps;
}

// Returns the first of A, B, C not yet used, then "P" plus the next count, so three configs give
// "P4".
std::string nextPhaseName(const std::vector<PhaseConfig>& configs) {
    for (const char* p : {"A", "B", "C"}) {
        bool present = false;
        for (const auto& c : configs) present = present || c.phase == p;
        if (!present) return p;
    }
    return "P" + std::to_string(configs.size() + 1);
}

// Only configs with valid HV and LV indices are computed, while taps look at all configs. The
// three-phase path runs only for an enabled transformer needing compensation with exactly three
// complete configs. If that path returns nullopt, every complete config goes through the
// single-phase path.
std::vector<DifferentialResult> computeDifferentialResults(const comtrade::Recording& rec,
                                                           const DifferentialSettings& s) {
    const auto& analog = rec.samples.analog;
    const auto& t = rec.samples.timestamps;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    auto valid = [&](const std::optional<int>& i) {
        return i && *i >= 0 && static_cast<size_t>(*i) < analog.size();
    };
    std::vector<PhaseConfig> complete;
    for (const auto& c : s.phaseConfigs) {
        if (valid(c.hvChannelIndex) && valid(c.lvChannelIndex)) complete.push_back(c);
    }
    const auto taps = differentialTaps(s.transformerSettings, s.phaseConfigs, rec.analogChannels);
    DifferentialInputs in;
    in.biasFactor = s.biasFactor;
    in.polarity = s.polarityMode;
    in.tapHV = taps.tapHV;
    in.tapLV = taps.tapLV;
    // Without a TV tap the divisor is 1, which leaves any TV phasor unscaled.
    in.tapTV = taps.tapTV.value_or(1);
    in.biasMethod = s.biasMethod.value_or("sum");
    const auto& tr = s.transformerSettings;
    if (tr.enabled && needsThreePhaseCompensation(tr) && complete.size() == 3) {
        ThreePhaseCompensation comp{tr.vectorGroup, tr.compensateSide, tr.zeroSeqFilterHV,
                                    tr.zeroSeqFilterLV, tr.tvVectorGroup, tr.zeroSeqFilterTV.value_or(false)};
        if (auto r = computeDifferentialThreePhase({complete[0], complete[1], complete[2]}, analog, t, f, in, comp)) {
            return {(*r)[0], (*r)[1], (*r)[2]};
        }
    }
    std::vector<DifferentialResult> out;
    for (const auto& c : complete) {
        std::optional<std::span<const double>> tv;
        // A phase gets a TV channel only when its own index is valid, so phases in the
        // single-phase path can differ.
        if (c.tvChannelIndex && valid(*c.tvChannelIndex)) tv = std::span<const double>(analog[**c.tvChannelIndex]);
        auto r = computeDifferentialPhasors(analog[*c.hvChannelIndex], analog[*c.lvChannelIndex], t, f, in, tv);
        r.phase = c.phase;
        out.push_back(std::move(r));
    }
    return out;
}

// Absolute values of the recorded differential and bias samples are used directly as the two
// series, and the winding series stay empty. Pairs with a missing, negative or out-of-range index
// are skipped.
std::vector<DifferentialResult> precomputedResults(const comtrade::Recording& rec,
                                                   const std::vector<PrecomputedPair>& pairs) {
    const auto& analog = rec.samples.analog;
    std::vector<DifferentialResult> out;
    for (const auto& p : pairs) {
        if (!p.diffIndex || !p.biasIndex || *p.diffIndex < 0 || *p.biasIndex < 0 ||
            static_cast<size_t>(*p.diffIndex) >= analog.size() || static_cast<size_t>(*p.biasIndex) >= analog.size()) {
            continue;
        }
        DifferentialResult r;
        r.phase = p.phase;
        for (double x : analog[*p.diffIndex]) r.idiffRms.push_back(std::abs(x));
        for (double x : analog[*p.biasIndex]) r.ibiasRms.push_back(std::abs(x));
        out.push_back(std::move(r));
    }
    return out;
}

// Expects ascending times and stops at the first sample past the target. Ties keep the earlier
// index, and empty t returns 0. Example: t = 0, 1, 2 with time 1.4 checks distances 1.4, 0.4, then
// 0.6 and breaks, returning 1.
size_t findNearestSampleIndex(std::span<const double> t, double time) {
    size_t best = 0;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < t.size(); ++i) {
        const double d = std::abs(t[i] - time);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
        if (t[i] > time) break;
    }
    return best;
}

// Evenly spaced indices that include the first and last samples, rounded to the nearest integer.
// Example: n = 11, max = 4 gives i·10/3, that is 0, 3, 7, 10. When n fits within max, every index
// is returned.
std::vector<size_t> downsampleIndices(size_t n, size_t max) {
    std::vector<size_t> out;
    if (n <= max) {
        for (size_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    if (max == 0) return out;
    if (max == 1) return {0};
    for (size_t i = 0; i < max; ++i) {
        out.push_back(static_cast<size_t>(std::llround(static_cast<double>(i) * (n - 1) / (max - 1))));
    }
    return out;
}

// Any non-zero value counts as set. Returns the time of the first sample whose state differs from
// the previous one, or nullopt with no change or fewer than two samples.
std::optional<double> firstStateChangeMs(std::span<const unsigned char> s, std::span<const double> t) {
    const size_t n = std::min(s.size(), t.size());
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] != 0) != (s[i - 1] != 0)) return t[i];
    }
    return std::nullopt;
}

// ---- Inrush ----------------------------------------------------------------

std::optional<InrushAssessment> detectTransformerInrush(
    const std::vector<std::vector<double>>& analog, std::span<const double> t, double f,
    double inc, const InrushChannels& ch, std::optional<double> clearanceMs,
    const std::optional<std::array<PhaseTiming, 3>>& perPhase) {
    // Scores whether an event starting at inc (ms) looks like transformer energising inrush, with
    // T one cycle in ms. Empty times, or a frequency that is zero, negative or NaN, return
    // nullopt.
    if (t.empty() || !(f > 0)) return std::nullopt;
    const double T = 1000.0 / f;
    const double start = t.front(), last = t.back();
    // The window ends at the earliest of clearance (or record end when no positive clearance is
    // given), six cycles after inception, and the record end. Example: f = 50, inc = 100, record
    // to 500 ms gives T = 20 and e = 220.
    const double e = std::min({(clearanceMs && *clearanceMs > 0) ? *clearanceMs : last, inc + 6 * T, last});
    if (e <= inc + T) return std::nullopt;
    // Probes lie one, two and three cycles after inception and must lie inside the window and at
    // least one cycle after the record start; with the example above, 120, 140 and 160 are all
    // kept.
    std::vector<double> probes;
    for (int k = 1; k <= 3; ++k) {
        const double p = inc + k * T;
        if (p <= e && p >= start + T) probes.push_back(p);
    }
    if (probes.empty()) return std::nullopt;
    // ev0 is the first sample at or after inception and ev1 the last at or before e, assuming
    // ascending times; at least three event samples are required.
    size_t ev0 = t.size(), ev1 = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] >= inc && ev0 == t.size()) ev0 = i;
        if (t[i] <= e) ev1 = i;
    }
    if (ev0 >= t.size() || ev1 < ev0 || ev1 - ev0 + 1 < 3) return std::nullopt;
    // Pre-event samples end half a cycle before inception (t ≤ 90 for inc = 100, T = 20). The load
    // comparison is gated on having more than two of them.
    size_t preCount = 0;  // samples [0, preCount)
    for (size_t i = 0; i < t.size() && t[i] <= inc - 0.5 * T; ++i) preCount = i + 1;
    const bool gate = preCount > 2;

    // Returns the order-2 percentage from harmonic analysis at the given time, or 0 when that
    // order is absent.
    auto h2At = [&](const std::vector<double>& x, double time) {
        const auto h = analysis::calculateHarmonicsAtTime(x, t, time, f, 6);
        for (const auto& o : h.orders) {
            if (o.order == 2) return o.percentage;
        }
        return 0.0;
    };

    InrushAssessment a;
    // Per-phase values needed for scoring and evidence but not stored in InrushPhase.
    struct Extra {
        double preRms = 0;
        bool settledFit = false;
    };
    std::vector<Extra> extra;
    const std::optional<int> idx[3] = {ch.a, ch.b, ch.c};
    std::vector<const std::vector<double>*> data;
    std::vector<int> phaseIdx;
    for (int p = 0; p < 3; ++p) {
        // Phases with a missing or out-of-range index, or with fewer samples than timestamps, are
        // skipped. phaseIdx keeps each kept phase's original position, so letters and per-phase
        // timings stay aligned.
        if (!idx[p] || *idx[p] < 0 || static_cast<size_t>(*idx[p]) >= analog.size()) continue;
        const auto& x = analog[*idx[p]];
        if (x.size() < t.size()) continue;
        data.push_back(&x);
        phaseIdx.push_back(p);
    }
    if (data.empty()) return std::nullopt;
    for (size_t q = 0; q < data.size(); ++q) {
        const auto& x = *data[q];
        InrushPhase ph;
        ph.phase = std::string(1, static_cast<char>('A' + phaseIdx[q]));
        for (double p : probes) ph.h2Ratio = std::max(ph.h2Ratio, h2At(x, p));
        double peak = 0, sq = 0;
        for (size_t i = ev0; i <= ev1; ++i) {
            peak = std::max(peak, std::abs(x[i]));
            sq += x[i] * x[i];
        }
        const double count = static_cast<double>(ev1 - ev0 + 1);
        const double rms = std::sqrt(sq / count);
        ph.eventPeak = peak;
        // A pure sinusoid has crest factor √2 ≈ 1.414, so the later 1.8 threshold needs a markedly
        // more peaked waveform.
        ph.crestFactor = rms > 0 ? peak / rms : 0;
        size_t gaps = 0;
        // The gap fraction is the share of event samples below 8 % of the event peak; 15 % or more
        // flags a gap. Example: 40 of 200 samples near zero give 0.2.
        for (size_t i = ev0; i <= ev1; ++i) gaps += std::abs(x[i]) < 0.08 * peak ? 1 : 0;
        ph.gapFraction = gaps / count;
        ph.gapDetected = ph.gapFraction >= 0.15;
        double prePeak = 0, preSq = 0;
        for (size_t i = 0; i < preCount; ++i) {
            prePeak = std::max(prePeak, std::abs(x[i]));
            preSq += x[i] * x[i];
        }
        ph.preFaultPeak = prePeak;
        Extra ex;
        ex.preRms = preCount ? std::sqrt(preSq / static_cast<double>(preCount)) : 0;
        const PhaseTiming* timing = perPhase ? &(*perPhase)[phaseIdx[q]] : nullptr;
        double pInc = inc, pEnd = e;
        // Per-phase inception comes from supplied timing, else from the first event sample above
        // max(5·pre-event peak, 0.5, 1 % of peak), else stays at inc.
        if (timing && timing->inceptionMs) {
            pInc = *timing->inceptionMs;
        } else {
            const double lvl = std::max({5 * prePeak, 0.5, 0.01 * peak});
            for (size_t i = ev0; i <= ev1; ++i) {
                if (std::abs(x[i]) > lvl) {
                    pInc = t[i];
                    break;
                }
            }
        }
        // Per-phase end prefers supplied timing, then a positive global clearance, then the last
        // event sample above max(2·pre-event peak, 0.5, 1 % of peak), otherwise e.
        if (timing && timing->clearanceMs) {
            pEnd = *timing->clearanceMs;
        } else if (clearanceMs && *clearanceMs > 0) {
            pEnd = *clearanceMs;
        } else {
            const double lvl = std::max({2 * prePeak, 0.5, 0.01 * peak});
            // Counts down from ev1 to ev0 inclusive without wrapping the unsigned index below
            // zero.
            for (size_t i = ev1 + 1; i-- > ev0;) {
                if (std::abs(x[i]) > lvl) {
                    pEnd = t[i];
                    break;
                }
            }
        }
        // Settled H2 is the minimum H2 sampled 2, 3 and 4 cycles after per-phase inception, where
        // each sample must leave a cycle before pEnd and a cycle after the record start. Example:
        // pInc = 100, T = 20, pEnd = 180 keeps 140 and 160. If none fit, it stays NaN.
        ph.settledH2 = NaN;
        for (int k = 2; k <= 4; ++k) {
            const double s = pInc + k * T;
            if (s <= pEnd - T && s >= start + T) {
                const double h = h2At(x, s);
                ph.settledH2 = std::isnan(ph.settledH2) ? h : std::min(ph.settledH2, h);
                ex.settledFit = true;
            }
        }
        a.phases.push_back(ph);
        extra.push_back(ex);
    }
    double maxPeak = 0;
    for (const auto& p : a.phases) maxPeak = std::max(maxPeak, p.eventPeak);
    // A phase is clean when its settled H2 is under 5 % and it carries real current: an event peak
    // above five times its pre-event peak or above a quarter of the largest phase peak.
    for (auto& p : a.phases) {
        const bool settledLow = !std::isnan(p.settledH2) && p.settledH2 < 5;
        p.cleanWithCurrent = settledLow && (p.eventPeak > 5 * p.preFaultPeak || p.eventPeak > 0.25 * maxPeak);
    }
    const size_t np = a.phases.size();
    double meanH2 = 0, maxCrest = 0, maxPreRms = 0;
    int over10 = 0, over8 = 0, over7 = 0, clean = 0, settledLowCount = 0;
    bool anyGap = false;
    for (size_t q = 0; q < np; ++q) {
        const auto& p = a.phases[q];
        meanH2 += p.h2Ratio / static_cast<double>(np);
        over10 += p.h2Ratio > 10;
        over8 += p.h2Ratio > 8;
        over7 += p.h2Ratio > 7;
        anyGap = anyGap || p.gapDetected;
        maxCrest = std::max(maxCrest, p.crestFactor);
        maxPreRms = std::max(maxPreRms, extra[q].preRms);
        clean += p.cleanWithCurrent;
        settledLowCount += (!std::isnan(p.settledH2) && p.settledH2 < 5);
    }
    // Largest pre-event RMS over largest event peak; with no peak the ratio is 1, which fails the
    // energisation test. Example: 40 against 400 gives 0.1, below the 0.2 limit.
    const double ratio = maxPeak > 0 ? maxPreRms / maxPeak : 1;
    const bool energisation = gate && ratio < 0.2;
    const bool allSettledLow = settledLowCount == static_cast<int>(np);
    // Disqualification needs at least two analysed phases, at least one clean phase, and not every
    // phase settling below 5 %.
    const bool disqualify = clean >= 1 && np >= 2 && !allSettledLow;
    // Inrush is current that starts to flow. When no phase's current rises
    // above its pre-event peak, the event is an interruption (a breaker
    // opening on load), whose decaying remnant and gap only mimic inrush.
    bool anyRise = !gate;
    // Without the pre-event gate anyRise starts true, so the interruption override cannot fire.
    // Example: pre-event peak 100 and event peak 140 do not exceed 150, so that phase is not
    // counted as rising.
    for (const auto& p : a.phases) anyRise = anyRise || p.eventPeak > 1.5 * p.preFaultPeak;
    const bool interruption = !anyRise;
    // Every tier requires a gap. High also needs mean H2 above 15, two phases above 10,
    // energisation and crest above 1.8; medium accepts energisation or crest; low needs
    // energisation. isInrush is true whenever confidence differs from "none".
    if (!disqualify && !interruption) {
        if (meanH2 > 15 && over10 >= 2 && anyGap && energisation && maxCrest > 1.8) a.confidence = "high";
        else if (meanH2 > 10 && over8 >= 2 && anyGap && (energisation || maxCrest > 1.8)) a.confidence = "medium";
        else if (meanH2 > 7 && over7 >= 2 && anyGap && energisation) a.confidence = "low";
    }
    a.isInrush = a.confidence != "none";

    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
        return s;
    };
    std::vector<std::string> perPhaseH2, gapPhases, settledTexts, unfit, cleanTexts;
    for (size_t q = 0; q < np; ++q) {
        const auto& p = a.phases[q];
        perPhaseH2.push_back(p.phase + "=" + common::formatDouble("%.1f", p.h2Ratio) + "%");
        if (p.gapDetected) gapPhases.push_back(p.phase);
        settledTexts.push_back(p.phase + "=" +
                               (std::isnan(p.settledH2)
                                    ? std::string("n/a")
                                    : common::formatDouble("%.1f", p.settledH2) + "%"));
        if (!extra[q].settledFit) unfit.push_back(p.phase);
        if (p.cleanWithCurrent) {
            cleanTexts.push_back(p.phase +
                                 " (settled H2=" + common::formatDouble("%.1f", p.settledH2) +
                                 "%, peak=" + common::formatDouble("%.0f", p.eventPeak) + ")");
        }
    }
    // Evidence lines are appended in a fixed order and report the numbers behind each test,
    // including the overrides.
    auto& ev = a.evidence;
    ev.push_back("Mean H2/H1 across triad = " + common::formatDouble("%.1f", meanH2) +
                 "% (per-phase: " + join(perPhaseH2) + ")");
    ev.push_back(std::to_string(over10) + "/" + std::to_string(np) + " phases with H2/H1 > 10% " +
                 (over10 >= 2 ? "— three-phase inrush signature (real asymmetric faults show H2 on involved phases only)"
                              : "— insufficient for 3-phase inrush"));
    if (anyGap) {
        ev.push_back("Zero-current gap detected on phase(s) " + join(gapPhases) +
                     " (fraction near zero ≥ 15%) — inrush waveshape, distinguishes from CT saturation (which has no gap)");
    } else {
        ev.push_back("No zero-current gap on any phase — waveform is continuous (consistent with a real fault or CT saturation, not inrush)");
    }
    if (gate) {
        ev.push_back(
            "Pre-fault/event ratio = " + common::formatDouble("%.1f", ratio * 100) + "% " +
            (ratio < 0.2
                 ? "(< 20% threshold) — energization signature"
                 : "(≥ 20% threshold) — pre-fault was at load, not consistent with energization"));
    } else {
        ev.push_back("Pre-fault gate skipped (insufficient pre-inception window)");
    }
    ev.push_back("Max crest factor = " + common::formatDouble("%.2f", maxCrest) + " " +
                 (maxCrest > 1.8 ? "(> 1.8) — peaked waveshape" : "(≤ 1.8) — not strongly peaked"));
    if (interruption) {
        ev.push_back("No phase's current rose above its pre-event peak — a current interruption, not an "
                     "energization. Verdict overridden to \"not inrush\".");
    }
    if (disqualify) {
        ev.push_back("CLEAN-PHASE DISQUALIFIER FIRED: phase(s) " + join(cleanTexts) +
                     " carry current with a clean fundamental while other phases do not. "
                     "Verdict overridden to \"not inrush\".");
    } else if (allSettledLow && clean >= 1) {
        ev.push_back("All phases have settled H2/H1 < 5% — clean-phase disqualifier NOT applied (uniform low H2 across triad is the sympathetic-inrush signature, not a CT-saturation indicator).");
    }
    ev.push_back("Settled H2/H1 per phase (post-DC-decay): " + join(settledTexts));
    // Distinguishes some phases lacking a settled-H2 sample from all of them lacking one.
    if (!unfit.empty() && unfit.size() < np) {
        ev.push_back("Settled-H2 sample window did not fit on phase(s) " + join(unfit) +
                     " (per-phase fault duration < 3 cycles). The clean-phase disqualifier is INACTIVE for these phases — interpret early-cycle H2 with caution.");
    } else if (!unfit.empty()) {
        ev.push_back("Settled-H2 sample window did not fit on any phase — fault window too short for late-anchor sampling. The clean-phase disqualifier did NOT run.");
    }
    // With a single analysed phase the disqualifier cannot fire, because it needs at least two
    // phases.
    if (np == 1) {
        ev.push_back("Single-phase analysis triad — clean-phase disqualifier requires three-phase comparison and is not applied.");
    }
    return a;
}

}  // namespace velmor::protection
