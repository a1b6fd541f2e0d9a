/*
 * Prepares what the fault identification tab draws and exports from a ClassificationTimeline and
 * its FaultEvidence. That covers a default segment, the evidence for the shown segment, a timeline
 * strip of fractional bars with a legend, phase cards, ratio cells, system facts, a decision
 * trail, an angle diagram, channel options and two CSV exports. faultCodeFamily maps a
 * classification code to a label and colour and feeds both the strip bars and the legend. The
 * settings helpers take FaultIdSettings by value, return an edited copy with override flags set,
 * and setFaultIdSettings stores it in ViewState.
 */
#include "core/viewer/fault_id_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <sstream>

#include "core/common/angles.h"
#include "core/viewer/export_text.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Smallest bar width as a fraction of the strip, so a zero-length segment or fault value still
// shows.
constexpr double MIN_BAR = 0.005;
// An angle within ±30° of a sector's centre falls in that sector.
constexpr double SECTOR_HALF_WIDTH = 30;
constexpr const char* GREEN = "#22c55e";
constexpr const char* AMBER = "#f59e0b";
constexpr const char* RED = "#ef4444";
constexpr const char* ANGLE_BLUE = "#3b82f6";
constexpr const char* OUTSIDE_GREY = "#8a9f9d";

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a prefix longer than the text simply fails to match.
    return text.substr(0, prefix.size()) == prefix;
}

std::string trimmed(std::string_view text) {
    // An all-space text trims to empty.
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

std::string lower(std::string text) {
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// (k|m)?<letter>, case-insensitive, after trimming.
bool isUnitOf(std::string_view unit, char letter) {
    // " kV " trims and lowers to "kv" and matches 'v', and "mA" matches 'a'. A three-letter unit
    // such as "kVA" matches neither letter.
    const std::string u = lower(trimmed(unit));
    if (u.size() == 1)
        return u[0] == letter;
    return u.size() == 2 && (u[0] == 'k' || u[0] == 'm') && u[1] == letter;
}

// A fraction of 0.123 gives "12.3%".
std::string percentText(double fraction) {
    return fixedText(fraction * 100, 1) + "%";
}

std::string degreesText(double deg) {
    // The value is rounded to a whole degree before formatting.
    return fixedText(std::round(deg), 0) + "°";
}

// Above 5t red, above t amber, else green.
std::string ratioColor(double value, double threshold) {
    // With threshold 0.1, 0.3 gives AMBER, 0.6 gives RED, and exactly 0.5 stays AMBER because the
    // test is strict.
    if (value > 5 * threshold)
        return RED;
    if (value > threshold)
        return AMBER;
    return GREEN;
}

bool usableGrounding(const protection::GroundingAssessment& g) {
    // Labels starting with "N/A" or "Cannot" count as no grounding assessment.
    return !startsWith(g.label, "N/A") && !startsWith(g.label, "Cannot");
}

std::string channelName(const std::vector<comtrade::AnalogChannel>& channels, size_t position,
                        const std::map<int, std::string>& renames) {
    // renames is keyed by the 0-based position, and without an entry the channel's own name is
    // used.
    auto it = renames.find(static_cast<int>(position));
    return it != renames.end() ? it->second : channels[position].name;
}

}  // namespace

bool faultWindowOutsideRecording(double inceptionMs, double clearanceMs, double firstMs,
                                 double lastMs) {
    // Negative values mean unset. The window is outside only when a set inception lies after the
    // last sample or a set clearance lies before the first.
    return (inceptionMs >= 0 && inceptionMs > lastMs) ||
           (clearanceMs >= 0 && clearanceMs < firstMs);
}

// --- colours, names, formats ------------------------------------------------------

CodeFamily faultCodeFamily(std::string_view code) {
    // Matched by prefix. Any unmatched code gets an empty label and the fallback colour.
    if (startsWith(code, "SLG"))
        return {"SLG", GREEN};
    if (startsWith(code, "LL-"))
        return {"LL", AMBER};
    if (startsWith(code, "DLG"))
        return {"DLG", RED};
    if (startsWith(code, "3-Phase"))
        return {"3-Ph", "#8b5cf6"};
    if (startsWith(code, "SPEF"))
        return {"SPEF", "#0ea5e9"};
    return {"", "#6b7280"};
}

std::string faultPhaseColor(std::string_view phase) {
    if (phase == "A")
        return "#D32F2F";
    if (phase == "B")
        return "#1976D2";
    if (phase == "C")
        return "#388E3C";
    // "0" is the zero-sequence row.
    if (phase == "0")
        return AMBER;
    return std::string(MUTED_COLOR);
}

std::string decisionStatusColor(std::string_view status) {
    if (status == "confirmed")
        return GREEN;
    if (status == "identified")
        return "#1976D2";
    if (status == "borderline")
        return AMBER;
    if (status == "override")
        return "#f97316";
    return std::string(MUTED_COLOR);
}

std::string faultMethodName(std::string_view method) {
    static const std::pair<std::string_view, std::string_view> NAMES[] = {
        {"fids", "FIDS angle method"},
        {"beta", "Beta angle method"},
        {"voltage-fallback", "Voltage fallback"},
        {"current-elevation", "Current elevation"},
        {"beta-ground", "Beta angle method (compensated)"},
        {"current-ranking", "Current magnitude ranking"},
        {"neutral-shift", "Neutral shift (non-effectively-grounded)"},
    };
    for (const auto& [key, name] : NAMES)
        if (key == method)
            return std::string(name);
    // Unknown method keys are shown as they are.
    return std::string(method);
}

std::string faultIdTimeText(double ms) {
    // From 1000 ms on, seconds are shown with no space before "s": 1500 gives "1.50s", while
    // faultIdDurationText gives "1.50 s".
    if (ms >= 1000)
        return fixedText(ms / 1000, 2) + "s";
    return fixedText(ms, 1) + " ms";
}

std::string faultIdDurationText(double ms) {
    if (ms >= 1000)
        return fixedText(ms / 1000, 2) + " s";
    return fixedText(ms, 1) + " ms";
}

std::string faultTypeHeadline(std::string_view type) {
    // Keeps the text before the first '(' and trims it. Without a '(', find returns npos and the
    // whole text is kept.
    return trimmed(type.substr(0, type.find('(')));
}

FaultIdUnits faultIdUnits(const std::vector<comtrade::AnalogChannel>& channels) {
    FaultIdUnits units;
    bool voltage = false, current = false;
    for (const auto& ch : channels) {
        // For each kind, the first matching channel's trimmed unit wins. A kind with no match
        // keeps the default of FaultIdUnits.
        if (!voltage && isUnitOf(ch.unit, 'v')) {
            units.voltage = trimmed(ch.unit);
            voltage = true;
        }
        if (!current && isUnitOf(ch.unit, 'a')) {
            units.current = trimmed(ch.unit);
            current = true;
        }
    }
    return units;
}

std::string faultCardValue(double value) {
    // Examples: 1234 gives "1.2k", 150.4 gives "150", 12.34 gives "12.3", 1.234 gives "1.23", and
    // a non-finite value gives "—".
    if (!std::isfinite(value))
        return "—";
    const double a = std::fabs(value);
    if (a >= 1000)
        return fixedText(value / 1000, 1) + "k";
    if (a >= 100)
        return fixedText(value, 0);
    if (a >= 10)
        return fixedText(value, 1);
    return fixedText(value, 2);
}

ChangeText faultChangeText(double changePct) {
    // An infinite change shows "NEW", emphasised, and NaN shows "—".
    if (std::isinf(changePct))
        return {"NEW", true};
    if (std::isnan(changePct))
        return {"—", false};
    const bool emphasised = std::fabs(changePct) >= 50;
    // Above 1000% the change is shown as a multiple of the pre-fault value: 1400% gives
    // round(1500/100) = "×15". Otherwise 37.6 gives "+38%".
    if (changePct > 1000)
        return {"×" + fixedText(std::round((changePct + 100) / 100), 0), emphasised};
    const double whole = std::round(changePct);
    return {(whole > 0 ? "+" : "") + fixedText(whole, 0) + "%", emphasised};
}

// --- the shown segment ------------------------------------------------------------

int defaultFaultSegment(const protection::ClassificationTimeline& timeline) {
    const auto& segments = timeline.segments;
    // Returns -1 when there are no segments.
    if (segments.empty())
        return -1;
    int best = 0;
    if (!timeline.segmentEvidence.empty()) {
        // With evidence present, the highest confidence among the first min(segments, evidence)
        // entries wins, and ties keep the earlier segment. Without evidence, the largest
        // pointCount wins in the same way.
        const size_t n = std::min(segments.size(), timeline.segmentEvidence.size());
        for (size_t i = 1; i < n; ++i)
            if (timeline.segmentEvidence[i].confidence >
                timeline.segmentEvidence[static_cast<size_t>(best)].confidence)
                best = static_cast<int>(i);
        return best;
    }
    for (size_t i = 1; i < segments.size(); ++i)
        if (segments[i].pointCount > segments[static_cast<size_t>(best)].pointCount)
            best = static_cast<int>(i);
    return best;
}

std::optional<protection::FaultEvidence> shownFaultEvidence(
    const protection::ClassificationTimeline& timeline, int index) {
    const auto& list = timeline.segmentEvidence;
    std::optional<protection::FaultEvidence> evidence;
    // An index outside the evidence list, including -1, falls back to the timeline's overall
    // evidence.
    if (index >= 0 && static_cast<size_t>(index) < list.size())
        evidence = list[static_cast<size_t>(index)];
    else
        evidence = timeline.evidence;
    if (!evidence)
        return std::nullopt;
    // The grounding shown is taken from the first segment with a usable assessment. Failing that
    // it comes from the default segment, and then from the overall evidence, so it need not come
    // from the shown segment.
    const auto first = std::find_if(list.begin(), list.end(),
                                    [](const auto& e) { return usableGrounding(e.groundingType); });
    if (first != list.end()) {
        evidence->groundingType = first->groundingType;
    } else if (const int d = defaultFaultSegment(timeline);
               d >= 0 && static_cast<size_t>(d) < list.size()) {
        evidence->groundingType = list[static_cast<size_t>(d)].groundingType;
    } else if (timeline.evidence) {
        evidence->groundingType = timeline.evidence->groundingType;
    }
    return evidence;
}

// --- the timeline strip -------------------------------------------------------------

StripLayout faultStripLayout(const protection::ClassificationTimeline& timeline, double inceptionMs,
                             double clearanceMs, double firstMs, double lastMs) {
    StripLayout out;
    out.startMs = firstMs;
    out.endMs = lastMs;
    out.spanText = faultIdTimeText(firstMs) + " – " + faultIdTimeText(lastMs);
    const double span = lastMs - firstMs;
    // A non-positive span or a non-finite time maps to 0. Any other time is clamped into 0–1.
    auto fraction = [&](double t) {
        if (!(span > 0) || !std::isfinite(t))
            return 0.0;
        return std::clamp((t - firstMs) / span, 0.0, 1.0);
    };
    // The ends may come in either order. For from = to = lastMs, the left edge is 1 and the width
    // is MIN_BAR, so the bar shifts to 0.995 to stay inside the strip.
    auto bar = [&](double from, double to) {
        StripBar b;
        b.left = fraction(std::min(from, to));
        b.width = std::max(MIN_BAR, fraction(std::max(from, to)) - b.left);
        if (b.left + b.width > 1)
            b.left = std::max(0.0, 1 - b.width);
        return b;
    };
    const bool hasInception = inceptionMs >= 0;
    const bool hasClearance = clearanceMs >= 0;
    const auto& segments = timeline.segments;
    if (hasInception) {
        out.inceptionLine = fraction(inceptionMs);
        // The fault band ends at the clearance, else at the last segment's end. With neither it
        // ends at the inception, which gives a minimum-width bar.
        const double bandEnd =
            hasClearance ? clearanceMs : (segments.empty() ? inceptionMs : segments.back().endMs);
        out.faultBand = bar(inceptionMs, bandEnd);
    }
    if (hasClearance)
        out.clearanceLine = fraction(clearanceMs);
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& seg = segments[i];
        double from = seg.startMs, to = seg.endMs;
        // The first segment is stretched back to the inception and the last one forward to the
        // clearance, so the bars cover the fault window.
        if (i == 0 && hasInception)
            from = inceptionMs;
        if (i + 1 == segments.size() && hasClearance)
            to = clearanceMs;
        StripSegment s;
        s.index = static_cast<int>(i);
        s.code = seg.classification;
        s.color = faultCodeFamily(seg.classification).color;
        s.bar = bar(from, to);
        s.midMs = (from + to) / 2;
        s.midFraction = fraction(s.midMs);
        s.spanText = faultIdTimeText(from) + " – " + faultIdTimeText(to);
        out.segments.push_back(std::move(s));
        const CodeFamily family = faultCodeFamily(seg.classification);
        // A family enters the legend once, compared by both label and colour.
        const bool known = std::any_of(out.legend.begin(), out.legend.end(), [&](const auto& f) {
            return f.label == family.label && f.color == family.color;
        });
        if (!known)
            out.legend.push_back(family);
    }
    // A legend with a single family says nothing the bars don't, so it is dropped.
    if (out.legend.size() < 2)
        out.legend.clear();
    return out;
}

// --- cards, ratio strip, system, trail, angle diagram ---------------------------------

PhaseCard faultPhaseCard(const std::vector<protection::PhaseComparisonRow>& rows,
                         const std::vector<std::string>& faultedPhases, bool currents,
                         const std::string& unit) {
    PhaseCard card;
    card.title = currents ? "Currents" : "Voltages";
    if (rows.empty()) {
        card.emptyText = currents ? "Voltage-only recording" : "Current-only recording";
        return card;
    }
    // Starting at 1 keeps the divisor at least 1, so all-zero rows give zero fractions instead of
    // dividing by zero.
    double largest = 1;
    for (const auto& r : rows) {
        // The zero-sequence current is shown as 3I₀, so its values are tripled both for scaling
        // and for display.
        const double k = r.phase == "0" && currents ? 3 : 1;
        // The pre-fault column appears for all rows once any row has a positive pre-fault value.
        if (r.preFault > 0)
            card.showPreFault = true;
        largest = std::max({largest, std::fabs(r.preFault * k), std::fabs(r.duringFault * k)});
    }
    for (const auto& r : rows) {
        const bool zero = r.phase == "0";
        const double k = zero && currents ? 3 : 1;
        PhaseCardRow row;
        row.label = zero ? (currents ? "3I₀" : "V₀") : r.phase;
        row.color = faultPhaseColor(r.phase);
        // The zero-sequence row is never marked faulted.
        row.faulted = !zero && std::find(faultedPhases.begin(), faultedPhases.end(), r.phase) !=
                                   faultedPhases.end();
        if (card.showPreFault)
            row.preText = faultCardValue(r.preFault * k) + " " + unit;
        row.faultText = faultCardValue(r.duringFault * k) + " " + unit;
        row.change = faultChangeText(r.changePct);
        row.preFraction = std::clamp(std::fabs(r.preFault * k) / largest, 0.0, 1.0);
        // The fault bar keeps at least MIN_BAR, while the pre-fault bar may be empty.
        row.faultFraction = std::clamp(std::fabs(r.duringFault * k) / largest, MIN_BAR, 1.0);
        card.rows.push_back(std::move(row));
    }
    return card;
}

std::vector<DistortionLine> faultDistortionLines(
    const std::vector<protection::CtSaturationMetric>& metrics) {
    std::vector<DistortionLine> lines;
    for (const auto& m : metrics) {
        if (m.status == "normal")
            continue;
        // Any status other than "normal" and "ct-saturation" is reported as a DC offset transient.
        const bool saturation = m.status == "ct-saturation";
        lines.push_back(
            {m.phase + (saturation ? ": asymmetric CT saturation" : ": DC offset transient"),
             saturation ? "#dc2626" : "#1976D2", "H2/H1 = " + fixedText(m.maxH2Ratio, 1) + "%"});
    }
    return lines;
}

bool faultBetaMode(const protection::FaultEvidence& e, std::string_view segmentType) {
    // Beta mode applies only when there is no FIDS angle, a beta angle exists, and the segment
    // type contains "Line-to-Line".
    return !e.fidsAlpha && e.betaAngle && segmentType.find("Line-to-Line") != std::string::npos;
}

std::vector<RatioCell> faultRatioCells(const protection::FaultEvidence& e,
                                       std::string_view segmentType) {
    std::vector<RatioCell> cells;
    // Example: an I₂/I₁ of 0.3 gives "30.0%", "Unbalance" and AMBER, and above 0.5 it reads
    // "Severe".
    cells.push_back({"I₂/I₁", percentText(e.i2i1Ratio),
                     e.i2i1Ratio > 0.5   ? "Severe"
                     : e.i2i1Ratio > 0.1 ? "Unbalance"
                                         : "Balanced",
                     ratioColor(e.i2i1Ratio, 0.1)});
    cells.push_back({"I₀/I₁", percentText(e.i0i1Ratio), e.i0i1Ratio > 0.15 ? "Ground" : "No ground",
                     ratioColor(e.i0i1Ratio, 0.15)});
    if (e.i0i2Ratio) {
        // The cell reads SLG only for a ratio strictly between 0.6 and 1.7. Anything else,
        // including exactly 0.6, reads DLG.
        const bool slg = *e.i0i2Ratio > 0.6 && *e.i0i2Ratio < 1.7;
        cells.push_back(
            {"I₀/I₂", fixedText(*e.i0i2Ratio, 2), slg ? "SLG" : "DLG", slg ? GREEN : AMBER});
    }
    const std::string muted(MUTED_COLOR);
    if (e.v2v1Ratio) {
        cells.push_back({"V₂/V₁", percentText(*e.v2v1Ratio),
                         *e.v2v1Ratio > 0.1 ? "Unbal." : "Balanced",
                         ratioColor(*e.v2v1Ratio, 0.1)});
    } else {
        cells.push_back({"V₂/V₁", "—", "—", muted});
    }
    if (e.v0v1Ratio) {
        cells.push_back({"V₀/V₁", percentText(*e.v0v1Ratio),
                         *e.v0v1Ratio > 0.15 ? "Zero-seq" : "None",
                         ratioColor(*e.v0v1Ratio, 0.15)});
    } else {
        cells.push_back({"V₀/V₁", "—", "—", muted});
    }
    const bool beta = faultBetaMode(e, segmentType);
    const std::optional<double> angle = beta ? e.betaAngle : e.fidsAlpha;
    RatioCell cell{beta ? "Beta ∠" : "FIDS ∠", angle ? degreesText(*angle) : "—", "—",
                   angle ? ANGLE_BLUE : muted};
    // In FIDS mode, a known phase replaces the "—" interpretation and takes that phase's colour.
    if (!beta && e.fidsPhase) {
        cell.interpretation = "Phase " + *e.fidsPhase;
        cell.color = faultPhaseColor(*e.fidsPhase);
    } else if (beta) {
        cell.interpretation = "LL pair";
    }
    cells.push_back(std::move(cell));
    return cells;
}

SystemFacts faultSystemFacts(const protection::FaultEvidence& e) {
    SystemFacts f;
    f.grounding = e.groundingType.label;
    f.z0z1 = "Z₀/Z₁ = " + (e.apparentZ0Z1 && std::isfinite(*e.apparentZ0Z1)
                               ? fixedText(*e.apparentZ0Z1, 1)
                               : std::string("—"));
    f.z0z1Label = e.apparentZ0Z1Label.value_or("");
    // The stored value is scaled by 100: 0.03 gives "3.0%" and AMBER, under 2 gives GREEN, and 5
    // or more gives RED.
    const double pct = e.preFaultUnbalancePct * 100;
    f.unbalance = fixedText(pct, 1) + "% pre-fault unbalance";
    f.unbalanceColor = pct < 2 ? GREEN : pct < 5 ? AMBER : RED;
    return f;
}

std::vector<TrailLine> faultTrailLines(const protection::FaultEvidence& e) {
    std::vector<TrailLine> lines;
    const auto& trail = e.decisionTrail;
    for (size_t i = 0; i < trail.size(); ++i) {
        const auto& step = trail[i];
        // The final step gets a check mark and no test text, and earlier steps get a bullet.
        const bool last = i + 1 == trail.size();
        lines.push_back({last ? "✓" : "●", last ? std::string() : step.test, step.conclusion,
                         decisionStatusColor(step.status)});
    }
    return lines;
}

std::string transformerCouplingText(const protection::FaultEvidence& e) {
    // Returns an empty text unless coupling was detected.
    if (!e.transformerCoupling || !e.transformerCoupling->detected)
        return {};
    const auto& t = *e.transformerCoupling;
    std::string pair = t.coPhasalPair;
    // The first two characters of coPhasalPair name the two co-phasal currents, so "AB" gives "IA
    // & IB".
    std::string first = pair.empty() ? "" : pair.substr(0, 1);
    std::string second = pair.size() > 1 ? pair.substr(1, 1) : "";
    return "Transformer coupling: I" + first + " & I" + second + " co-phasal, I" + t.antiPhase +
           " anti-phase at " + fixedText(t.magnitudeRatio, 1) + "×";
}

AngleDiagram faultAngleDiagram(const protection::FaultEvidence& e, std::string_view segmentType) {
    AngleDiagram d;
    const bool beta = faultBetaMode(e, segmentType);
    d.title = beta ? "Beta Angle" : "FIDS Angle";
    if (beta) {
        // Sector centres are in degrees. The beta sectors belong to phase pairs and the FIDS
        // sectors to single phases.
        d.sectors = {{"A-B", 60, faultPhaseColor("A")},
                     {"B-C", 180, faultPhaseColor("B")},
                     {"C-A", -60, faultPhaseColor("C")}};
    } else {
        d.sectors = {{"A", 0, faultPhaseColor("A")},
                     {"B", -120, faultPhaseColor("B")},
                     {"C", 120, faultPhaseColor("C")}};
    }
    d.angleDeg = beta ? e.betaAngle : e.fidsAlpha;
    d.arrowColor = OUTSIDE_GREY;
    const std::string lhs = beta ? "∠(I₂) − ∠(I₁) = " : "∠(I₂) − ∠(I₀) = ";
    // Without an angle, the caption tells a known noise floor apart from missing data, and the
    // arrow stays OUTSIDE_GREY.
    if (!d.angleDeg) {
        d.caption = std::string(beta ? "Beta" : "FIDS") + " unavailable: " +
                    (e.noiseFloorA > 0 ? "below noise floor" : "insufficient data");
        return d;
    }
    d.caption = lhs + degreesText(*d.angleDeg);
    for (auto& s : d.sectors) {
        // The difference is wrapped before comparing, and the first sector within 30° claims the
        // angle. Example: FIDS 110° is 10° from C's 120° and gives "→ Phase C", while 60° lies in
        // no sector and leaves the arrow grey.
        if (std::fabs(common::wrapAngleDegrees(*d.angleDeg - s.centerDeg)) <= SECTOR_HALF_WIDTH) {
            s.holdsAngle = true;
            d.arrowColor = s.color;
            d.caption += beta ? " → " + s.label + " pair" : " → Phase " + s.label;
            break;
        }
    }
    return d;
}

std::pair<double, double> angleDiagramPoint(double angleDeg, double radius) {
    const double r = angleDeg * std::numbers::pi / 180;
    // 0° points straight up with screen y growing downward, and angles run clockwise: 90° gives
    // (radius, 0).
    return {radius * std::sin(r), -radius * std::cos(r)};
}

// --- settings panel ---------------------------------------------------------------

namespace {

// The channels whose unit's or name's first letter passes `keep`, as
// "<number>: <name>" options.
template <typename Keep>
std::vector<ChannelOption> channelOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                          const std::map<int, std::string>& renames, Keep keep) {
    std::vector<ChannelOption> out;
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto& ch = channels[p];
        // An empty unit or name passes '\0', which no filter accepts.
        const char u = ch.unit.empty() ? '\0' : ch.unit[0];
        const char n = ch.name.empty() ? '\0' : ch.name[0];
        if (keep(u, n)) {
            // Option numbers are 1-based positions.
            const int number = static_cast<int>(p) + 1;
            out.push_back(
                {number, std::to_string(number) + ": " + channelName(channels, p, renames)});
        }
    }
    return out;
}

}  // namespace

std::vector<ChannelOption> faultVoltageOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                               const std::map<int, std::string>& renames) {
    return channelOptions(channels, renames, [](char u, char n) {
        // A unit starting with 'k' passes both this filter and the current filter, so kV and kA
        // channels appear in both lists.
        return u == 'k' || u == 'v' || u == 'V' || u == 'U' || n == 'V' || n == 'U';
    });
}

std::vector<ChannelOption> faultCurrentOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                               const std::map<int, std::string>& renames) {
    return channelOptions(channels, renames, [](char u, char n) {
        return u == 'A' || u == 'k' || u == 'a' || u == 'm' || u == 'M' || n == 'I';
    });
}

protection::FaultIdSettings withFaultIdChannel(
    protection::FaultIdSettings settings, FaultIdChannel slot, int number,
    const std::vector<comtrade::AnalogChannel>& channels) {
    // Before the first manual choice, the automatic channels are filled in, so the other five
    // slots keep their detected numbers.
    if (!settings.overrides.channels)
        settings = withAutomaticFaultIdChannels(settings, channels);
    // Zero or negative numbers are stored as -1.
    const int value = number > 0 ? number : -1;
    auto& c = settings.channels;
    switch (slot) {
        case FaultIdChannel::VA:
            c.va = value;
            break;
        case FaultIdChannel::VB:
            c.vb = value;
            break;
        case FaultIdChannel::VC:
            c.vc = value;
            break;
        case FaultIdChannel::IA:
            c.ia = value;
            break;
        case FaultIdChannel::IB:
            c.ib = value;
            break;
        case FaultIdChannel::IC:
            c.ic = value;
            break;
    }
    settings.overrides.channels = true;
    return settings;
}

protection::FaultIdSettings withGroundingType(protection::FaultIdSettings settings,
                                              const std::string& groundingType) {
    settings.groundingType = groundingType;
    // Choosing "auto" clears the override instead of pinning it.
    settings.overrides.groundingType = groundingType != "auto";
    return settings;
}

protection::FaultIdSettings withSlgDlgMethod(protection::FaultIdSettings settings,
                                             const std::string& method) {
    settings.slgDlgMethod = method;
    // Only "rf-comparison" counts as an override.
    settings.overrides.slgDlgMethod = method == "rf-comparison";
    return settings;
}

protection::FaultIdSettings resetFaultIdSettings(protection::FaultIdSettings settings) {
    // Clears every override flag and restores these four defaults. The channel numbers are left as
    // given.
    settings.overrides = {};
    settings.groundingType = "auto";
    settings.phaseRotation = "ABC";
    settings.slgDlgMethod = "phase-comparison";
    settings.voltageType = "auto";
    return settings;
}

std::string rfComparisonNote(bool lineImpedanceAvailable) {
    std::string note = "R_F uses line impedance from Fault Location settings";
    if (!lineImpedanceAvailable)
        note += " (not configured; falls back to phase comparison)";
    return note;
}

ViewChanges setFaultIdSettings(ViewState& state, const protection::FaultIdSettings& settings) {
    // Unchanged settings report NO_CHANGE, so no recomputation follows.
    if (state.faultIdSettings == settings)
        return NO_CHANGE;
    state.faultIdSettings = settings;
    return PROTECTION_CHANGE;
}

// --- exports ------------------------------------------------------------------------

std::string faultSegmentsCsv(const protection::ClassificationTimeline& timeline) {
    std::ostringstream out;
    out << "Segment,Code,Type,Phases,Start (ms),End (ms),Duration (ms),Scan points,Confidence,"
           "Method\n";
    for (size_t i = 0; i < timeline.segments.size(); ++i) {
        const auto& s = timeline.segments[i];
        std::string phases;
        // Phases are joined with single spaces, and csvCell quotes the result only when needed.
        for (const auto& p : s.phases)
            phases += (phases.empty() ? "" : " ") + p;
        // A segment without matching evidence leaves its confidence and method cells empty.
        const protection::FaultEvidence* e =
            i < timeline.segmentEvidence.size() ? &timeline.segmentEvidence[i] : nullptr;
        // Segment numbers are 1-based, and the duration is end minus start.
        out << (i + 1) << ',' << csvCell(s.classification) << ',' << csvCell(s.type) << ','
            << csvCell(phases) << ',' << csvValue(s.startMs) << ',' << csvValue(s.endMs) << ','
            << csvValue(s.endMs - s.startMs) << ',' << s.pointCount << ','
            << (e ? csvValue(e->confidence) : std::string()) << ','
            << (e ? csvCell(faultMethodName(e->method)) : std::string()) << '\n';
    }
    return out.str();
}

std::string decisionTrailCsv(const protection::FaultEvidence& evidence) {
    std::ostringstream out;
    out << "Step,Test,Conclusion,Status\n";
    for (const auto& step : evidence.decisionTrail) {
        // The step number is written as stored, while the text fields go through csvCell.
        out << step.step << ',' << csvCell(step.test) << ',' << csvCell(step.conclusion) << ','
            << csvCell(step.status) << '\n';
    }
    return out.str();
}

}  // namespace velmor::viewer
