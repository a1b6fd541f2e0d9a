#pragma once

// Bias (restraint) characteristics of differential relays as data: each
// relay model's settings with ranges and defaults, the builder that turns the
// settings into straight segments on the Idiff–Ibias plane, optional
// unrestrained thresholds, and the relay's bias-current formation. Also the
// rules of the custom piecewise-linear segment editor.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmor::protection {

struct CharacteristicSegment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x = bias, y = differential current
    bool operator==(const CharacteristicSegment&) const = default;
};

struct RelayThreshold {
    double value = 0;
    std::string label;
    bool operator==(const RelayThreshold&) const = default;
};

struct RelaySettingSpec {
    std::string key;
    std::string label;
    double min = 0, max = 0, step = 0;
    std::optional<std::string> unit;
};

using RelayValues = std::map<std::string, double>;
using SegmentBuilder = std::function<std::vector<CharacteristicSegment>(const RelayValues&)>;
using ThresholdBuilder = std::function<std::vector<RelayThreshold>(const RelayValues&)>;

struct RelayDefinition {
    std::string id;
    std::string label;
    std::string manufacturer;
    std::string biasMethod;  // "sum" or "max"
    std::optional<double> defaultBiasFactor;
    std::string biasDescription;
    std::vector<RelaySettingSpec> settings;
    RelayValues defaults;
    SegmentBuilder toSegments;
    ThresholdBuilder toThresholds;  // empty when the relay has none
};

extern const std::vector<RelayDefinition> RELAY_DEFINITIONS;

const RelayDefinition* getRelayDefinition(const std::string& id);
std::vector<std::string> getManufacturers();
std::vector<const RelayDefinition*> getRelaysByManufacturer(const std::string& manufacturer);

// Builders; percent settings are divided by 100. A missing key reads 0.
std::vector<CharacteristicSegment> schneiderToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> selDualSlopeToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> selSingleSlopeToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> siemensBasePointToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> siemensAdaptiveToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> abbTripleSlopeToSegments(const RelayValues& v);
std::vector<CharacteristicSegment> geT60ToSegments(const RelayValues& v);

// Label of a setting field: "<label> (<unit>)" or the label alone.
std::string relaySettingFieldLabel(const RelaySettingSpec& spec);

// ---- Custom segment editor -------------------------------------------------

struct EditorPoint {
    double x = 0, y = 0;  // Ibias, Idiff
};

struct SegmentEditor {
    std::vector<CharacteristicSegment> segments;
    EditorPoint start{0, 0};
    EditorPoint end{1, 1};
    std::optional<size_t> editingIndex;
    std::string error;  // shown under the fields; empty when none
};

inline constexpr const char* SEGMENT_NEGATIVE_TEXT = "All values must be non-negative.";
inline constexpr const char* SEGMENT_SAME_POINTS_TEXT = "Start and end points must be different.";

// Start locked (greyed) while segments exist and none is edited, and while
// editing any segment but the first.
bool isStartLocked(const SegmentEditor& editor);
// "Slope:" text: 2 decimals, "∞" for a vertical segment.
std::string segmentSlopeText(EditorPoint start, EditorPoint end);
// "from (<x1>, <y1>) to (<x2>, <y2>)" with 2 decimals.
std::string segmentListText(const CharacteristicSegment& s);
// "Delete" or "Delete (+<n> after)".
std::string segmentDeleteLabel(const SegmentEditor& editor);

// Each returns false (with `error` set) when the entry is refused.
bool segmentEditorAdd(SegmentEditor& editor);
void segmentEditorSelect(SegmentEditor& editor, size_t index);
bool segmentEditorUpdate(SegmentEditor& editor);
void segmentEditorDelete(SegmentEditor& editor);
void segmentEditorCancel(SegmentEditor& editor);
void segmentEditorRemoveAll(SegmentEditor& editor);

}  // namespace velmor::protection
