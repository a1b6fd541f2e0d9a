#pragma once

// The annotation tools: their menu texts, the record each builds from a
// click on a channel row, the texts of the annotation list and stamp cards,
// moving a mark by samples, and the annotation export/import file.
//
// Guarantees: building never reads outside the channel's samples; a tool
// that finds nothing to mark (an empty window, no RMS point) builds nothing;
// an import never changes the list unless the whole file is valid.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/viewer/view_state.h"

namespace velmor::viewer {

struct AnnotationTool {
    std::string_view id;
    std::string_view name;
    std::string_view hint;
    std::string_view banner;
};
// The nine tools in menu order ("text-note" … "cross-channel-delta").
const std::array<AnnotationTool, 9>& annotationTools();
const AnnotationTool* findAnnotationTool(std::string_view id);
bool isTwoClickTool(std::string_view id);
// The banner while a tool is active: its text (or "Click to set end point…"
// after the first click of a two-click tool) and "Esc to cancel".
std::string toolBannerText(std::string_view toolId, bool awaitingSecondClick);

inline constexpr std::array<std::string_view, 8> ANNOTATION_COLORS{
    "#ef4444", "#f97316", "#eab308", "#22c55e", "#3b82f6", "#8b5cf6", "#6b7280", "#ec4899"};

// The row a click landed on, as the chart shows it.
struct ClickedChannel {
    int channelIndex = 0;  // row key
    std::string name;      // display name
    std::string unit;
    std::string color;                // override colour, else the channel colour
    std::span<const double> samples;  // displayed values
    std::span<const double> times;    // ms
};

struct ToolClick {
    double timeMs = 0;
    double yFrac = 0.5;
    ClickedChannel channel;
};

struct AnnotationContext {
    double nominalFrequency = 50;  // 0: 50 Hz
    double visibleStartMs = 0;     // the chart's visible window
    double visibleEndMs = 0;
    bool grouped = false;  // the chart's groupBy is not "none"
    double nowMs = 0;      // createdAt
    std::string id;        // the new record's id
};

// The record of a one-click tool ("text-note" and the event markers take
// their `text` from the prompt; a cancelled prompt is no call at all).
std::optional<Annotation> createAnnotation(std::string_view toolId, const ToolClick& click,
                                           const AnnotationContext& context,
                                           const std::string& promptText = {});
// The record of a two-click tool from its two clicks.
std::optional<Annotation> createTwoClickAnnotation(std::string_view toolId, const ToolClick& first,
                                                   const ToolClick& second,
                                                   const AnnotationContext& context);

// The prompt of "text-note" and the event markers: title, placeholder, button.
struct AnnotationPrompt {
    std::string_view title;
    std::string_view placeholder;
    std::string_view button;
    bool multiLine = false;
};
std::optional<AnnotationPrompt> annotationPrompt(std::string_view toolId);

// A stamp's value as its card shows it: one decimal from 1000, two from 1,
// else three.
std::string stampValueText(double v);

// The annotation list's texts for one record.
std::string annotationShortName(const Annotation& annotation);  // "Note", "RMS", …
std::string annotationTimeLine(const Annotation& annotation);
std::string annotationValueLine(const Annotation& annotation);

// The record moved by `samples` sample intervals (the difference of the
// first two sample times): RMS and amplitude stamps snap to the nearest
// sample inside the recording and take its values again.
Annotation nudgeAnnotation(const Annotation& annotation, int samples, const ClickedChannel& channel,
                           double nominalFrequency);

// The export file: {"version":1,"annotations":[…]} indented by two spaces,
// named "<station or recording>-annotations.json".
std::string annotationExportText(const std::vector<Annotation>& list);
std::string annotationExportFileName(std::string_view stationName);

struct AnnotationImport {
    std::vector<Annotation> added;  // to append
    int skippedChannels = 0;        // entries on channels the recording lacks
    int skippedGlobalFault = 0;
};
// The entries of an export file to append, or the message refusing the file.
// `channelExists` answers for a row key.
struct AnnotationImportResult {
    std::optional<AnnotationImport> import;
    std::string error;
};
AnnotationImportResult importAnnotations(std::string_view fileText,
                                         const std::function<bool(int)>& channelExists);
// "Imported 3 annotations." with the skipped count when some were skipped.
std::string annotationImportMessage(const AnnotationImport& import);

}  // namespace velmor::viewer
