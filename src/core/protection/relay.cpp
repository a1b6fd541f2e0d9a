/*
 * Holds the table of differential relay models and turns each model's setting values into the
 * straight segments of its bias characteristic, with lookups over that table and the operations of
 * the custom segment editor. Each builder reads its keys through a lookup that gives 0 for a
 * missing key, so a partial value map still yields segments instead of failing. The editor
 * functions all work on one SegmentEditor. Adding or updating validates the entered points, keeps
 * each segment's start joined to the previous end, then pre-fills the next entry. Selecting an
 * index enters edit mode, and update, delete and cancel leave it.
 */
#include "core/protection/relay.h"
#include "core/common/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmor::protection {

namespace {
// A missing key reads as 0, so every builder works on a partial map; the builders that divide by a
// slope guard against a zero slope.
double get(const RelayValues& v, const char* key) {
    auto it = v.find(key);
    return it == v.end() ? 0 : it->second;
}

// Only a positive U87P becomes a threshold; 0 or a missing key gives an empty list, so no
// unrestrained line is drawn.
std::vector<RelayThreshold> u87pThreshold(const RelayValues& v) {
    const double u = get(v, "U87P");
    if (u > 0) return {{u, "U87P"}};
    return {};
}

// The lambda captures the two C-string pointers themselves, so they must outlive the builder; the
// string literals in the table do. Unlike the U87P builder, it always returns one threshold, even
// when the value is 0 or missing.
ThresholdBuilder fixedThreshold(const char* key, const char* label) {
    return [key, label](const RelayValues& v) {
        return std::vector<RelayThreshold>{{get(v, key), label}};
    };
}

// Shared by the two table entries that use the triple-slope builder; they differ only in their
// defaults.
std::vector<RelaySettingSpec> abbSettings() {
    return {{"IdMin", "IdMin", 0.05, 2, 0.05, "pu"},
            {"EndSection1", "EndSection1", 0, 5, 0.25, "pu"},
            {"SlopeSection2", "SlopeSection2", 10, 100, 5, "%"},
            {"EndSection2", "EndSection2", 1, 20, 0.5, "pu"},
            {"SlopeSection3", "SlopeSection3", 10, 100, 5, "%"},
            {"IdUnre", "IdUnre", 0.5, 35, 0.5, "pu"}};
}
}  // namespace

// With the defaults Is1 0.2, K1 30 %, Is2 1, K2 80 %: r = 0.2 / 0.3 ≈ 0.667, below the knee, so
// the result is flat at 0.2 to x 0.667, then slope 0.3 up to (1, 0.3), then slope 0.8 to xEnd =
// max(3, 5) = 5 at y = 0.3 + 0.8·4 = 3.5.
std::vector<CharacteristicSegment> schneiderToSegments(const RelayValues& v) {
    const double is1 = get(v, "Is1"), k1 = get(v, "K1") / 100, is2 = get(v, "Is2"),
                 k2 = get(v, "K2") / 100;
    // r is where the first slope, drawn through the origin, reaches the pickup; with K1 = 0 it is
    // 0, and the flat run is skipped.
    const double r = k1 == 0 ? 0 : is1 / k1;
    const double yKnee = k1 * is2;
    const double xEnd = std::max(3 * is2, 5.0);
    const double yEnd = yKnee + k2 * (xEnd - is2);
    std::vector<CharacteristicSegment> s;
    // When the slope line meets the pickup only at or beyond the knee, a single straight line runs
    // from (0, Is1) to the knee point instead of a flat run and a slope.
    if (r > 0 && r < is2) {
        s.push_back({0, is1, r, is1});
        s.push_back({r, is1, is2, yKnee});
    } else {
        s.push_back({0, is1, is2, yKnee});
    }
    s.push_back({is2, yKnee, xEnd, yEnd});
    return s;
}

// With the defaults O87P 0.3, SLP1 25 %, IRS1 6, SLP2 70 %, U87P 10: r = 1.2 and y1 = 1.5. The
// second slope reaches U87P at x2 = 6 + 8.5 / 0.7 ≈ 18.14. The horizontal tail then runs to
// max(27.21, 18, 5) ≈ 27.21.
std::vector<CharacteristicSegment> selDualSlopeToSegments(const RelayValues& v) {
    const double o87p = get(v, "O87P"), s1 = get(v, "SLP1") / 100, irs1 = get(v, "IRS1"),
                 s2 = get(v, "SLP2") / 100, u87p = get(v, "U87P");
    const double r = s1 == 0 ? 0 : o87p / s1;
    const double y1 = s1 * irs1;
    double x2, y2;
    // When the unrestrained level lies above the knee value, the second slope ends where it
    // reaches U87P. Otherwise it runs to max(3·IRS1, 5) along SLP2.
    if (u87p > 0 && s2 > 0 && u87p > y1) {
        x2 = irs1 + (u87p - y1) / s2;
        y2 = u87p;
    } else {
        x2 = std::max(3 * irs1, 5.0);
        y2 = y1 + s2 * (x2 - irs1);
    }
    std::vector<CharacteristicSegment> s;
    if (r > 0 && r < irs1) {
        s.push_back({0, o87p, r, o87p});
        s.push_back({r, o87p, irs1, y1});
    } else {
        s.push_back({0, o87p, irs1, y1});
    }
    s.push_back({irs1, y1, x2, y2});
    // The horizontal tail at U87P is added only when the second slope reached it; in the fallback
    // branch y2 can stay below U87P, and then no tail is drawn.
    if (u87p > 0 && y2 >= u87p) {
        s.push_back({x2, u87p, std::max({1.5 * x2, 3 * irs1, 5.0}), u87p});
    }
    return s;
}

// With the defaults O87P 1, SLP1 35 %, U87P 8: r = 1 / 0.35 ≈ 2.86 and xu = 8 / 0.35 ≈ 22.86. The
// result is flat at 1 to 2.86, then on the slope to (22.86, 8), then flat at 8 to max(34.29,
// 14.29, 10) ≈ 34.29.
std::vector<CharacteristicSegment> selSingleSlopeToSegments(const RelayValues& v) {
    const double o87p = get(v, "O87P"), s1 = get(v, "SLP1") / 100, u87p = get(v, "U87P");
    const double r = s1 == 0 ? 0 : o87p / s1;
    if (u87p > 0 && u87p > o87p && s1 > 0) {
        const double xu = u87p / s1;
        const double xEnd = std::max({1.5 * xu, 5 * r, 10.0});
        return {{0, o87p, r, o87p}, {r, o87p, xu, u87p}, {xu, u87p, xEnd, u87p}};
    }
    // Without a usable unrestrained level, the second segment ends on the slope line through the
    // origin at xEnd.
    const double xEnd = std::max(5 * r, 10.0);
    return {{0, o87p, r, o87p}, {r, o87p, xEnd, s1 * xEnd}};
}

// The slopes here are plain fractions and are not divided by 100. With PICKUP 0.2, SLOPE1 0.25,
// BP1 0, SLOPE2 0.5, BP2 2.5: y2 = 0.2 + 0.25·2.5 = 0.825. xEnd = max(7.5, 10) = 10 and yEnd =
// 0.825 + 0.5·7.5 = 4.575.
std::vector<CharacteristicSegment> siemensBasePointToSegments(const RelayValues& v) {
    const double pickup = get(v, "PICKUP"), slope1 = get(v, "SLOPE1"), bp1 = get(v, "BP1"),
                 slope2 = get(v, "SLOPE2"), bp2 = get(v, "BP2");
    const double y2 = pickup + slope1 * (bp2 - bp1);
    const double xEnd = std::max(3 * bp2, 10.0);
    const double yEnd = y2 + slope2 * (xEnd - bp2);
    std::vector<CharacteristicSegment> s;
    // A flat pickup run exists only for a positive BP1; with BP1 = 0 the first slope starts at x
    // 0.
    if (bp1 > 0) s.push_back({0, pickup, bp1, pickup});
    s.push_back({bp1, pickup, bp2, y2});
    s.push_back({bp2, y2, xEnd, yEnd});
    return s;
}

// Flat at Threshold up to x = Threshold, then along Idiff = Ibias; with the default 0.3 that gives
// (0, 0.3) to (0.3, 0.3) to (10, 10).
std::vector<CharacteristicSegment> siemensAdaptiveToSegments(const RelayValues& v) {
    const double t = get(v, "Threshold");
    const double xEnd = std::max(20 * t, 10.0);
    return {{0, t, t, t}, {t, t, xEnd, xEnd}};
}

// Each slope starts from the end of the previous section, not from the origin. With IdMin 0.3,
// EndSection1 1, 40 %, EndSection2 3, 80 %: y2 = 0.3 + 0.4·2 = 1.1, and the last segment ends at
// (10, 1.1 + 0.8·7 = 6.7).
std::vector<CharacteristicSegment> abbTripleSlopeToSegments(const RelayValues& v) {
    const double idMin = get(v, "IdMin"), end1 = get(v, "EndSection1"),
                 s2 = get(v, "SlopeSection2") / 100, end2 = get(v, "EndSection2"),
                 s3 = get(v, "SlopeSection3") / 100;
    const double y2 = idMin + s2 * (end2 - end1);
    const double xEnd = std::max(3 * end2, 10.0);
    return {{0, idMin, end1, idMin},
            {end1, idMin, end2, y2},
            {end2, y2, xEnd, y2 + s3 * (xEnd - end2)}};
}

// With the defaults Pickup 0.3, Slope1 25 %, Break1 2, Slope2 98 %, Break2 5: r = 1.2 and yb1 =
// max(0.5, 0.3) = 0.5. w = 3 and yb2 = 0.5 + 0.615·3 = 2.345. The final segment runs to (15,
// 12.145).
std::vector<CharacteristicSegment> geT60ToSegments(const RelayValues& v) {
    const double pickup = get(v, "Pickup"), s1 = get(v, "Slope1") / 100, b1 = get(v, "Break1"),
                 s2 = get(v, "Slope2") / 100, b2 = get(v, "Break2");
    const double r = s1 == 0 ? 0 : pickup / s1;
    // The first break point lies on the first slope but never below the pickup.
    const double yb1 = std::max(s1 * b1, pickup);
    const double w = b2 - b1;
    // yb2 is the rise the transition would give if its slope changed linearly from s1 to s2 across
    // the width w.
    const double yb2 = yb1 + (s1 + s2) / 2 * w;
    const double xEnd = std::max(3 * b2, 10.0);
    std::vector<CharacteristicSegment> s;
    if (r > 0 && r < b1) {
        s.push_back({0, pickup, r, pickup});
        s.push_back({r, pickup, b1, yb1});
    } else {
        s.push_back({0, pickup, b1, yb1});
    }
    // Cubic Hermite curve from (b1, yb1) with slope s1 to (b2, yb2) with slope s2. x is linear in
    // tau over 0..1, so both tangent terms are scaled by w.
    auto point = [&](double tau) {
        const double t2 = tau * tau, t3 = t2 * tau;
        const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + tau, h01 = -2 * t3 + 3 * t2,
                     h11 = t3 - t2;
        return EditorPoint{b1 + tau * w, h00 * yb1 + h10 * w * s1 + h01 * yb2 + h11 * w * s2};
    };
    // Ten chords approximate the curve, through eleven points at tau 0, 0.1, …, 1. The last point
    // is exactly (b2, yb2), so the final straight segment joins without a gap.
    for (int k = 0; k < 10; ++k) {
        const EditorPoint a = point(k / 10.0), b = point((k + 1) / 10.0);
        s.push_back({a.x, a.y, b.x, b.y});
    }
    s.push_back({b2, yb2, xEnd, yb2 + s2 * (xEnd - b2)});
    return s;
}

// Each entry holds id, label, manufacturer, bias method, an optional default bias factor, bias
// description, setting specs, defaults, segment builder and threshold builder. A nullptr threshold
// builder leaves the std::function empty, and calling an empty std::function throws
// std::bad_function_call, so it must be tested before use.
const std::vector<RelayDefinition> RELAY_DEFINITIONS = {
    {"sel787", "SEL-787 / SEL-587", "SEL", "sum", 1.0, "|I1| + |I2|  (SEL-587: /2)",
     {{"O87P", "O87P (pickup)", 0.1, 1, 0.05, "pu"},
      {"SLP1", "SLP1", 5, 90, 5, "%"},
      {"IRS1", "IRS1 (knee)", 1, 20, 0.5, "pu"},
      {"SLP2", "SLP2", 5, 90, 5, "%"},
      {"U87P", "U87P (unrest.)", 1, 20, 0.5, "pu"}},
     {{"O87P", 0.3}, {"SLP1", 25}, {"IRS1", 6}, {"SLP2", 70}, {"U87P", 10}},
     selDualSlopeToSegments, u87pThreshold},
    {"sel487", "SEL-487E / SEL-487B", "SEL", "sum", 1.0, "Σ|Im|  (full sum)",
     {{"O87P", "O87P (pickup)", 0.1, 4, 0.05, "pu"},
      {"SLP1", "SLP1", 5, 100, 5, "%"},
      {"SLP2", "SLP2 (security)", 5, 100, 5, "%"},
      {"U87P", "U87P (unrest.)", 1, 20, 0.5, "pu"}},
     {{"O87P", 1}, {"SLP1", 35}, {"SLP2", 75}, {"U87P", 8}},
     selSingleSlopeToSegments, u87pThreshold},
    {"schneider", "P40x / P54x / P64x", "Schneider", "sum", 0.5, "0.5 × (|I1| + |I2|)",
     {{"Is1", "Is1 (pickup)", 0.1, 2.5, 0.05, "pu"},
      {"K1", "K1", 0, 200, 5, "%"},
      {"Is2", "Is2 (knee)", 0.1, 20, 0.1, "pu"},
      {"K2", "K2", 15, 200, 5, "%"}},
     {{"Is1", 0.2}, {"K1", 30}, {"Is2", 1}, {"K2", 80}},
     schneiderToSegments, nullptr},
    {"siemens7ut4", "7UT612 / 7UT613 / 7UT63", "Siemens", "sum", 1.0, "|I1| + |I2| + ... + |In|",
     {{"PICKUP", "I-DIFF>", 0.05, 2, 0.05, "I/InO"},
      {"SLOPE1", "Slope 1", 0.1, 0.5, 0.05, std::nullopt},
      {"BP1", "Base Point 1", 0, 2, 0.1, "I/InO"},
      {"SLOPE2", "Slope 2", 0.25, 0.95, 0.05, std::nullopt},
      {"BP2", "Base Point 2", 0, 10, 0.5, "I/InO"},
      {"UNRESTR", "I-DIFF>>", 0.5, 35, 0.5, "I/InO"}},
     {{"PICKUP", 0.2}, {"SLOPE1", 0.25}, {"BP1", 0}, {"SLOPE2", 0.5}, {"BP2", 2.5}, {"UNRESTR", 7.5}},
     siemensBasePointToSegments, fixedThreshold("UNRESTR", "I-DIFF>>")},
    {"siemens7ut87", "7UT87", "Siemens", "max", std::nullopt, "max(|I1|, |I2|, ..., |In|)",
     {{"PICKUP", "Threshold", 0.05, 2, 0.05, "I/IrObj"},
      {"SLOPE1", "Slope 1", 0, 0.8, 0.05, std::nullopt},
      {"BP1", "Intersection 1 Irest", 0, 5, 0.1, "I/IrObj"},
      {"SLOPE2", "Slope 2", 0.25, 0.95, 0.05, std::nullopt},
      {"BP2", "Intersection 2 Irest", 1, 20, 0.5, "I/IrObj"},
      {"UNRESTR", "I-DIFF unrestr", 0.5, 35, 0.5, "I/IrObj"}},
     {{"PICKUP", 0.2}, {"SLOPE1", 0.3}, {"BP1", 0.67}, {"SLOPE2", 0.7}, {"BP2", 2.5}, {"UNRESTR", 10}},
     siemensBasePointToSegments, fixedThreshold("UNRESTR", "I-DIFF unrestr")},
    {"siemensLineDiff", "7SD87 / 7SD86 / 7SD82 / 7SL87", "Siemens", "sum", 1.0,
     "Adaptive (approx. Σ|Im|)",
     {{"Threshold", "Threshold", 0.1, 20, 0.1, "A"}},
     {{"Threshold", 0.3}},
     siemensAdaptiveToSegments, nullptr},
    {"abbTransformer", "RET670 / RET615 / RET630", "ABB / Hitachi", "max", std::nullopt,
     "max(|Iw1|, |Iw2|, ..., |Iwn|)", abbSettings(),
     {{"IdMin", 0.3}, {"EndSection1", 1}, {"SlopeSection2", 40}, {"EndSection2", 3},
      {"SlopeSection3", 80}, {"IdUnre", 10}},
     abbTripleSlopeToSegments, fixedThreshold("IdUnre", "IdUnre")},
    {"abbLine", "RED670 / RED650 / RED615 / REX640", "ABB / Hitachi", "max", std::nullopt,
     "max(greatest I at any end)", abbSettings(),
     {{"IdMin", 0.2}, {"EndSection1", 1.25}, {"SlopeSection2", 40}, {"EndSection2", 3},
      {"SlopeSection3", 80}, {"IdUnre", 10}},
     abbTripleSlopeToSegments, fixedThreshold("IdUnre", "IdUnre")},
    {"geT60", "T60", "GE", "max", std::nullopt, "max(|I1|, |I2|)",
     {{"Pickup", "Minimum Pickup", 0.1, 4, 0.05, "pu"},
      {"Slope1", "Slope 1", 10, 100, 5, "%"},
      {"Break1", "Break 1", 0.5, 10, 0.5, "pu"},
      {"Slope2", "Slope 2", 10, 100, 5, "%"},
      {"Break2", "Break 2", 1, 20, 0.5, "pu"}},
     {{"Pickup", 0.3}, {"Slope1", 25}, {"Break1", 2}, {"Slope2", 98}, {"Break2", 5}},
     geT60ToSegments, nullptr},
};

// Linear search by id. It returns a pointer into the namespace-scope table, valid for the
// program's life, or nullptr for an unknown id.
const RelayDefinition* getRelayDefinition(const std::string& id) {
    for (const auto& d : RELAY_DEFINITIONS) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

// Keeps the order of first appearance in the table and drops repeats.
std::vector<std::string> getManufacturers() {
    std::vector<std::string> out;
    for (const auto& d : RELAY_DEFINITIONS) {
        if (std::find(out.begin(), out.end(), d.manufacturer) == out.end()) out.push_back(d.manufacturer);
    }
    return out;
}

// Pointers in table order; an unknown manufacturer gives an empty list.
std::vector<const RelayDefinition*> getRelaysByManufacturer(const std::string& manufacturer) {
    std::vector<const RelayDefinition*> out;
    for (const auto& d : RELAY_DEFINITIONS) {
        if (d.manufacturer == manufacturer) out.push_back(&d);
    }
    return out;
}

std::string relaySettingFieldLabel(const RelaySettingSpec& spec) {
    return spec.unit ? spec.label + " (" + *spec.unit + ")" : spec.label;
}

// ---- Custom segment editor -------------------------------------------------

namespace {

// Negative coordinates are checked first, so a point that is both negative and coincident reports
// the negative message. Success clears any earlier error. The equality test is exact, so points
// that differ only by rounding pass.
bool validate(SegmentEditor& e) {
    if (e.start.x < 0 || e.start.y < 0 || e.end.x < 0 || e.end.y < 0) {
        e.error = SEGMENT_NEGATIVE_TEXT;
        return false;
    }
    if (e.start.x == e.end.x && e.start.y == e.end.y) {
        e.error = SEGMENT_SAME_POINTS_TEXT;
        return false;
    }
    e.error.clear();
    return true;
}

// Pre-fills the fields. The first segment is proposed from (0, 0) to (1, 1); after that the start
// is the last end and the end is one unit further on both axes. For example, a last end of (1,
// 0.3) gives start (1, 0.3) and end (2, 1.3).
void proposeNext(SegmentEditor& e) {
    if (e.segments.empty()) {
        e.start = {0, 0};
        e.end = {1, 1};
        return;
    }
    const auto& last = e.segments.back();
    e.start = {last.x2, last.y2};
    e.end = {last.x2 + 1, last.y2 + 1};
}
}  // namespace

// While editing, only index 0 leaves the start free. Outside edit mode, the start is free only for
// the very first segment.
bool isStartLocked(const SegmentEditor& e) {
    if (e.editingIndex) return *e.editingIndex > 0;
    return !e.segments.empty();
}

std::string segmentSlopeText(EditorPoint a, EditorPoint b) {
    if (b.x == a.x) return "∞";
    return common::fixedDecimals((b.y - a.y) / (b.x - a.x), 2);
}

std::string segmentListText(const CharacteristicSegment& s) {
    return "from (" + common::fixedDecimals(s.x1, 2) + ", " + common::fixedDecimals(s.y1, 2) +
           ") to (" + common::fixedDecimals(s.x2, 2) + ", " + common::fixedDecimals(s.y2, 2) + ")";
}

// Delete cuts from the edited index to the end, so the label counts the segments that go with it;
// editing index 1 of 4 gives "Delete (+2 after)".
std::string segmentDeleteLabel(const SegmentEditor& e) {
    if (!e.editingIndex || e.segments.empty()) return "Delete";
    const size_t after = e.segments.size() - 1 - *e.editingIndex;
    return after == 0 ? "Delete" : "Delete (+" + std::to_string(after) + " after)";
}

// The new segment always goes at the end, and editingIndex is neither read for position nor
// cleared here. When validation refuses, segments are unchanged, but start may already have been
// moved.
bool segmentEditorAdd(SegmentEditor& e) {
    // A locked start continues from the previous end.
    if (isStartLocked(e) && !e.segments.empty()) e.start = {e.segments.back().x2, e.segments.back().y2};
    if (!validate(e)) return false;
    e.segments.push_back({e.start.x, e.start.y, e.end.x, e.end.y});
    proposeNext(e);
    return true;
}

// An out-of-range index is ignored without setting an error. Otherwise the segment's points are
// loaded into the fields and any old error is cleared.
void segmentEditorSelect(SegmentEditor& e, size_t index) {
    if (index >= e.segments.size()) return;
    e.editingIndex = index;
    const auto& s = e.segments[index];
    e.start = {s.x1, s.y1};
    e.end = {s.x2, s.y2};
    e.error.clear();
}

// For index i > 0 the start is forced to the previous segment's end, so only the first segment's
// start can move. After the replacement, each later start is rejoined to its predecessor's end
// while the later ends stay. For example, changing segment 0's end from (1, 1) to (2, 1) moves
// segment 1's start to (2, 1). On refusal, edit mode stays.
bool segmentEditorUpdate(SegmentEditor& e) {
    if (!e.editingIndex || *e.editingIndex >= e.segments.size()) return false;
    const size_t i = *e.editingIndex;
    if (i > 0) e.start = {e.segments[i - 1].x2, e.segments[i - 1].y2};
    if (!validate(e)) return false;
    e.segments[i] = {e.start.x, e.start.y, e.end.x, e.end.y};
    for (size_t k = i + 1; k < e.segments.size(); ++k) {
        e.segments[k].x1 = e.segments[k - 1].x2;
        e.segments[k].y1 = e.segments[k - 1].y2;
    }
    e.editingIndex.reset();
    proposeNext(e);
    return true;
}

// Removes the edited segment and every later one, since each later start depends on it; outside
// edit mode it does nothing.
void segmentEditorDelete(SegmentEditor& e) {
    if (!e.editingIndex || *e.editingIndex >= e.segments.size()) return;
    e.segments.erase(e.segments.begin() + static_cast<std::ptrdiff_t>(*e.editingIndex), e.segments.end());
    e.editingIndex.reset();
    e.error.clear();
    proposeNext(e);
}

// Segments stay as they are; the fields are refilled from the last segment.
void segmentEditorCancel(SegmentEditor& e) {
    e.editingIndex.reset();
    e.error.clear();
    proposeNext(e);
}

// Does nothing while a segment is being edited, which keeps editingIndex from pointing into an
// emptied list.
void segmentEditorRemoveAll(SegmentEditor& e) {
    if (e.editingIndex) return;
    e.segments.clear();
    e.error.clear();
    proposeNext(e);
}

}  // namespace velmor::protection
