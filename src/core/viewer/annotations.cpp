/*
 * Converts annotation records to and from their stored JSON form and carries a list of them inside
 * `.inf` text as a marker line followed by a single JSON line. annotationToJson writes the common
 * fields first, in a fixed order, and then the type's own fields. annotationFromJson checks the
 * required fields and the type, then moves every other key into `fields`, so unknown keys survive
 * a round trip. The list functions apply these per entry and drop entries that fail.
 * extractAnnotationsFromINF finds the first marker line and parses only the line after it.
 */
#include "core/viewer/annotations.h"

#include <array>

namespace velmor::viewer {

namespace {

// The only type strings annotationFromJson accepts; a record with any other type is rejected.
constexpr std::array<std::string_view, 7> ANNOTATION_TYPES{
    "text-note",    "rms-stamp",    "delta-measurement",  "amplitude-stamp",
    "peak-markers", "event-marker", "cross-channel-delta"};

// Keys held in Annotation's own members. They are kept out of `fields` in both directions, so a
// stray "id" in `fields` can never replace the member's value in the output.
const std::array<std::string_view, 7> COMMON_FIELDS{"id",        "type",   "label",         "color",
                                                    "createdAt", "source", "createdInGroup"};

bool isCommonField(const std::string& key) {
    for (auto f : COMMON_FIELDS) {
        if (key == f)
            return true;
    }
    return false;
}

// Lets the marker line match despite a trailing "\r" from CRLF text or surrounding spaces; an
// all-whitespace line becomes empty.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

}  // namespace

bool isAnnotationType(std::string_view type) {
    for (auto t : ANNOTATION_TYPES) {
        if (t == type)
            return true;
    }
    return false;
}

// ordered_json keeps insertion order, so the common keys always come first and in this order;
// optional members are written only when set.
nlohmann::ordered_json annotationToJson(const Annotation& a) {
    nlohmann::ordered_json j;
    j["id"] = a.id;
    j["type"] = a.type;
    j["label"] = a.label;
    j["color"] = a.color;
    j["createdAt"] = a.createdAt;
    if (a.source)
        j["source"] = *a.source;
    if (a.createdInGroup)
        j["createdInGroup"] = *a.createdInGroup;
    // A `fields` value that is not an object (for example null) adds no keys; keys that clash with
    // common names are skipped so the members win.
    if (a.fields.is_object()) {
        for (auto it = a.fields.begin(); it != a.fields.end(); ++it) {
            if (!isCommonField(it.key()))
                j[it.key()] = it.value();
        }
    }
    return j;
}

// Returns nothing, without throwing, when a required key is missing or has the wrong JSON type.
// Optional keys of the wrong type are ignored rather than rejecting the record.
std::optional<Annotation> annotationFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return std::nullopt;
    // True only when the key exists and holds a string.
    const auto text = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string();
    };
    if (!text("id") || !text("type") || !text("label") || !text("color"))
        return std::nullopt;
    auto created = j.find("createdAt");
    if (created == j.end() || !created->is_number())
        return std::nullopt;
    Annotation a;
    // Each required key was found above, so const operator[] reads an existing entry.
    a.type = j["type"].get<std::string>();
    if (!isAnnotationType(a.type))
        return std::nullopt;
    a.id = j["id"].get<std::string>();
    a.label = j["label"].get<std::string>();
    a.color = j["color"].get<std::string>();
    // createdAt may be an integer or a float in the JSON; both are read as double.
    a.createdAt = created->get<double>();
    if (auto s = j.find("source"); s != j.end() && s->is_string())
        a.source = s->get<std::string>();
    if (auto g = j.find("createdInGroup"); g != j.end() && g->is_boolean()) {
        a.createdInGroup = g->get<bool>();
    }
    // Every non-common key, including ones no type defines, is kept in `fields`.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!isCommonField(it.key()))
            a.fields[it.key()] = it.value();
    }
    return a;
}

nlohmann::ordered_json annotationsToJson(const std::vector<Annotation>& list) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& a : list)
        arr.push_back(annotationToJson(a));
    return arr;
}

// A non-array gives an empty list; invalid entries are skipped and valid ones keep their order.
std::vector<Annotation> annotationsFromJson(const nlohmann::json& array) {
    std::vector<Annotation> out;
    if (!array.is_array())
        return out;
    for (const auto& entry : array) {
        if (auto a = annotationFromJson(entry))
            out.push_back(std::move(*a));
    }
    return out;
}

// dump() without indentation keeps the whole document on one line, which extractAnnotationsFromINF
// requires; an empty list gives the marker, "\n" and {"version":1,"annotations":[]}.
std::string serializeAnnotationsAsINF(const std::vector<Annotation>& list) {
    nlohmann::ordered_json doc;
    doc["version"] = 1;
    doc["annotations"] = annotationsToJson(list);
    return std::string(INF_ANNOTATION_MARKER) + "\n" + doc.dump();
}

std::optional<std::vector<Annotation>> extractAnnotationsFromINF(std::string_view infText) {
    size_t pos = 0;
    // `<=` lets a final empty line after a trailing newline be examined too.
    while (pos <= infText.size()) {
        size_t end = infText.find('\n', pos);
        if (end == std::string_view::npos)
            end = infText.size();
        if (trimmed(infText.substr(pos, end - pos)) == INF_ANNOTATION_MARKER) {
            // The first marker decides the result; a marker on the last line has no JSON line, so
            // nothing is returned and later markers are never tried.
            if (end >= infText.size())
                return std::nullopt;  // no next line
            const size_t next = end + 1;
            size_t nextEnd = infText.find('\n', next);
            if (nextEnd == std::string_view::npos)
                nextEnd = infText.size();
            // With exceptions off, malformed JSON yields a discarded value, which fails the object
            // check below.
            const auto doc = nlohmann::json::parse(infText.substr(next, nextEnd - next), nullptr,
                                                   /*allow_exceptions=*/false);
            if (!doc.is_object())
                return std::nullopt;
            const auto version = doc.find("version");
            // Compared as a double, so both 1 and 1.0 are accepted.
            if (version == doc.end() || !version->is_number() || version->get<double>() != 1) {
                return std::nullopt;
            }
            const auto list = doc.find("annotations");
            if (list == doc.end() || !list->is_array())
                return std::nullopt;
            // An empty list, or one whose entries were all dropped, is still a result and is
            // distinct from nothing.
            return annotationsFromJson(*list);
        }
        if (end >= infText.size())
            break;
        pos = end + 1;
    }
    return std::nullopt;
}

// The fresh `fields` object holds only the marker's keys, and `channelIndex` only when it is
// given; createdInGroup stays unset.
Annotation makeEventMarker(const EventMarkerFields& marker) {
    Annotation a;
    a.id = marker.id;
    a.type = "event-marker";
    a.label = marker.label;
    a.color = marker.color;
    a.createdAt = marker.createdAt;
    a.source = marker.source;
    a.fields = nlohmann::json::object();
    a.fields["timeMs"] = marker.timeMs;
    a.fields["text"] = marker.text;
    a.fields["cardOffsetX"] = marker.cardOffsetX;
    a.fields["cardOffsetY"] = marker.cardOffsetY;
    if (marker.channelIndex)
        a.fields["channelIndex"] = *marker.channelIndex;
    return a;
}

bool isEventMarker(const Annotation& a) {
    return a.type == "event-marker";
}

bool isGlobalFaultMarker(const Annotation& a) {
    // Requires both the event-marker type and a source of exactly "global-fault".
    return isEventMarker(a) && a.source && *a.source == "global-fault";
}

std::optional<double> annotationTimeMs(const Annotation& a) {
    // find on a `fields` value that is not an object returns end(), so such records report no
    // time.
    auto it = a.fields.find("timeMs");
    if (it == a.fields.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

}  // namespace velmor::viewer
