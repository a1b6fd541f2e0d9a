#pragma once

// Annotation records in their stored JSON form, the event-marker builders
// used by the fault-window tools, and the annotation block that travels
// inside `.inf` files.
//
// Guarantees: reading never throws; entries that are not well-formed
// annotations are dropped, the rest keep every stored field (so a round trip
// through JSON leaves an annotation unchanged).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/viewer/view_state.h"

namespace velmor::viewer {

// The first line of the annotation block of an `.inf` file.
inline constexpr std::string_view INF_ANNOTATION_MARKER = "VELMOR_ANNOTATIONS_V1";

// The seven stored annotation types.
bool isAnnotationType(std::string_view type);

// The stored form: id, type, label, color, createdAt, source (when set),
// createdInGroup (when set), then the type's own fields.
nlohmann::ordered_json annotationToJson(const Annotation& annotation);
std::optional<Annotation> annotationFromJson(const nlohmann::json& json);
nlohmann::ordered_json annotationsToJson(const std::vector<Annotation>& list);
// Keeps the entries whose id, type, label and color are texts, createdAt a
// number and type one of the seven types.
std::vector<Annotation> annotationsFromJson(const nlohmann::json& array);

// "VELMOR_ANNOTATIONS_V1", a line feed and {"version":1,"annotations":[...]}
// on one line.
std::string serializeAnnotationsAsINF(const std::vector<Annotation>& list);

// The list carried by the first annotation block of `.inf` text; nothing
// when there is no block or its JSON line is missing, malformed or of
// another version.
std::optional<std::vector<Annotation>> extractAnnotationsFromINF(std::string_view infText);

// An "event-marker" record. `channelIndex` scopes it to one channel row.
struct EventMarkerFields {
    std::string id;
    double createdAt = 0;
    std::string label;
    std::string color;
    double timeMs = 0;
    std::string text;
    std::optional<int> channelIndex;
    std::optional<std::string> source;
    double cardOffsetX = 0;
    double cardOffsetY = 10;
};
Annotation makeEventMarker(const EventMarkerFields& marker);

bool isEventMarker(const Annotation& annotation);
bool isGlobalFaultMarker(const Annotation& annotation);
// The marker's time (`timeMs`), or nothing when it has none.
std::optional<double> annotationTimeMs(const Annotation& annotation);

}  // namespace velmor::viewer
