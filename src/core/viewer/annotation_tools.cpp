/*
 * Defines the nine annotation tools and builds annotation records from clicks on a channel row. It
 * also produces the annotation list's texts, moves records by whole sample intervals, and writes
 * and reads the annotation export file. One-click tools go through `createAnnotation`. Two-click
 * tools collect both clicks before calling `createTwoClickAnnotation`. Both start from `base` for
 * the shared id, label, colour and time, then store type-specific values in the record's JSON
 * fields under keys that the list texts and `nudgeAnnotation` read back. Sample indexes are taken
 * within `usableLength`, the shorter of the samples and times spans. Export writes
 * {"version":1,"annotations":[…]} and import accepts only that shape.
 */
#include "core/viewer/annotation_tools.h"

#include <algorithm>
#include <cmath>

#include "core/analysis/phasor.h"
#include "core/viewer/annotations.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

using nlohmann::json;

namespace {

// Entries are in menu order. `id` is the key matched by `findAnnotationTool` and the branches of
// `createAnnotation`, and `banner` is the text `toolBannerText` shows while the tool is active.
constexpr std::array<AnnotationTool, 9> TOOLS{{
    {"text-note", "Text note", "Free text anchored on the waveform",
     "Click on a channel to place a text note"},
    {"delta-measurement", "Delta measurement", "Time delta between two cursors on one channel",
     "Click two points on a channel to measure delta"},
    {"rms-stamp", "Stamp RMS value", "RMS at the clicked point",
     "Click on a channel to stamp RMS value"},
    {"rms-peak", "RMS at peak", "Auto-find peak and stamp RMS",
     "Click on a channel to stamp RMS at the peak"},
    {"amplitude-stamp", "Stamp amplitude", "Instantaneous sample value at a point",
     "Click on a channel to stamp amplitude"},
    {"peak-markers", "Mark peaks (±)", "Positive and negative peak markers in view",
     "Click on a channel to mark positive and negative peaks"},
    {"event-marker", "Event marker", "Vertical line spanning all channels",
     "Click to add a full-width event marker"},
    {"channel-event-marker", "Channel event marker", "Vertical line scoped to one channel",
     "Click on a channel to add a channel-scoped event marker"},
    {"cross-channel-delta", "Cross-channel delta", "Delta between two points on different channels",
     "Click two points on different channels to measure delta"},
}};

double frequencyOf(double nominal) {
    return analysis::nominalFrequencyOrDefault(nominal);
}

// Samples and times may differ in length; every index below is kept under the shorter one.
std::size_t usableLength(const ClickedChannel& c) {
    return std::min(c.samples.size(), c.times.size());
}

// An empty channel gives nullopt so that callers never index into it. Otherwise the result is an
// index among the first n times.
std::optional<std::size_t> nearestSample(const ClickedChannel& c, double timeMs) {
    const auto n = usableLength(c);
    if (n == 0)
        return std::nullopt;
    return analysis::findNearestSampleLinear(c.times.first(n), timeMs);
}

double rmsAt(const ClickedChannel& c, std::size_t sample, double frequency) {
    const auto n = usableLength(c);
    return analysis::calculateRMSAtSample(c.samples.first(n), c.times.first(n), sample, frequency);
}

// `createdInGroup` is set only when grouped and is otherwise left at the record's default.
Annotation base(std::string type, std::string label, std::string color,
                const AnnotationContext& context) {
    Annotation a;
    a.id = context.id;
    a.type = std::move(type);
    a.label = std::move(label);
    a.color = std::move(color);
    a.createdAt = context.nowMs;
    if (context.grouped)
        a.createdInGroup = true;
    return a;
}

double num(const json& f, const char* key) {
    if (auto it = f.find(key); it != f.end() && it->is_number())
        return it->get<double>();
    return 0;
}

std::string str(const json& f, const char* key) {
    if (auto it = f.find(key); it != f.end() && it->is_string())
        return it->get<std::string>();
    return {};
}

std::string withUnit(double v, const std::string& unit) {
    return unit.empty() ? stampValueText(v) : stampValueText(v) + " " + unit;
}

// The samples inside the visible window, as an index range [first, last).
std::pair<std::size_t, std::size_t> windowRange(const ClickedChannel& c,
                                                const AnnotationContext& context) {
    // The scan assumes ascending times. `first` is the first sample at or after the window start,
    // and `last` is one past the last sample at or before the window end. Times 0,1,2,3,4 with
    // window 1.5–3 give [2, 4), i.e. samples 2 and 3. An empty window gives first == last.
    const auto n = usableLength(c);
    std::size_t first = 0;
    while (first < n && c.times[first] < context.visibleStartMs)
        ++first;
    std::size_t last = first;
    while (last < n && c.times[last] <= context.visibleEndMs)
        ++last;
    return {first, last};
}

}  // namespace

const std::array<AnnotationTool, 9>& annotationTools() {
    return TOOLS;
}

// This is a linear search over the static table, so a returned pointer stays valid for the whole
// program. An unknown id gives nullptr.
const AnnotationTool* findAnnotationTool(std::string_view id) {
    for (const auto& tool : TOOLS)
        if (tool.id == id)
            return &tool;
    return nullptr;
}

bool isTwoClickTool(std::string_view id) {
    return id == "delta-measurement" || id == "cross-channel-delta";
}

std::string toolBannerText(std::string_view toolId, bool awaitingSecondClick) {
    const auto* tool = findAnnotationTool(toolId);
    // An unknown tool gets no banner at all, not even the Esc hint.
    if (!tool)
        return {};
    // The end-point text replaces the banner only for two-click tools, so the flag has no effect
    // for one-click tools.
    const std::string text = awaitingSecondClick && isTwoClickTool(toolId)
                                 ? std::string("Click to set end point…")
                                 : std::string(tool->banner);
    return text + " — Esc to cancel";
}

std::optional<AnnotationPrompt> annotationPrompt(std::string_view toolId) {
    // Only the note prompt is multi-line.
    if (toolId == "text-note")
        return AnnotationPrompt{"Add note", "Enter note text…", "Add note", true};
    if (toolId == "event-marker" || toolId == "channel-event-marker")
        return AnnotationPrompt{"Add event marker", "Enter event description…", "Add event", false};
    return std::nullopt;
}

std::optional<Annotation> createAnnotation(std::string_view toolId, const ToolClick& click,
                                           const AnnotationContext& context,
                                           const std::string& promptText) {
    const auto& c = click.channel;
    // This frequency sets the RMS window used by the RMS tools below.
    const double f = frequencyOf(context.nominalFrequency);
    const double t = click.timeMs;
    if (toolId == "text-note") {
        // A note keeps the clicked time unsnapped and starts with a zero card offset.
        auto a = base("text-note", "Note", "#8b5cf6", context);
        a.fields = {{"timeMs", t},          {"channelIndex", c.channelIndex},
                    {"yFrac", click.yFrac}, {"text", promptText},
                    {"cardOffsetX", 0},     {"cardOffsetY", 0}};
        return a;
    }
    // Only the channel variant gets a channelIndex, so a plain event marker has no row and spans
    // all channels. The grouped flag is applied to the built record afterwards.
    if (toolId == "event-marker" || toolId == "channel-event-marker") {
        EventMarkerFields marker;
        marker.id = context.id;
        marker.createdAt = context.nowMs;
        marker.label = "Event";
        marker.color = "#ef4444";
        marker.timeMs = t;
        marker.text = promptText;
        if (toolId == "channel-event-marker")
            marker.channelIndex = c.channelIndex;
        auto a = makeEventMarker(marker);
        if (context.grouped)
            a.createdInGroup = true;
        return a;
    }
    // Both stamps need a nearest sample, so an empty channel builds nothing.
    if (toolId == "rms-stamp" || toolId == "amplitude-stamp") {
        const auto sample = nearestSample(c, t);
        if (!sample)
            return std::nullopt;
        if (toolId == "amplitude-stamp") {
            auto a = base("amplitude-stamp", c.name + " Amp", c.color, context);
            // The amplitude stamp snaps its time to the sample it reads.
            a.fields = {{"timeMs", c.times[*sample]},
                        {"channelIndex", c.channelIndex},
                        {"yFrac", click.yFrac},
                        {"sampleValue", c.samples[*sample]},
                        {"unit", c.unit},
                        {"cardOffsetX", 20},
                        {"cardOffsetY", -30}};
            return a;
        }
        const auto n = usableLength(c);
        auto a = base("rms-stamp", c.name + " RMS", c.color, context);
        // The RMS stamp keeps the clicked time and computes RMS at that time, while `sampleValue`
        // comes from the nearest sample.
        a.fields = {
            {"timeMs", t},
            {"channelIndex", c.channelIndex},
            {"yFrac", click.yFrac},
            {"rmsValue", analysis::calculateRMSAtTime(c.samples.first(n), c.times.first(n), t, f)},
            {"unit", c.unit},
            {"sampleValue", c.samples[*sample]},
            {"cardOffsetX", 20},
            {"cardOffsetY", -30}};
        return a;
    }
    // This runs in two passes. The first finds the time of the largest finite RMS value inside the
    // visible window. The second takes the sample with the largest magnitude within half a cycle
    // of that time.
    if (toolId == "rms-peak") {
        const auto n = usableLength(c);
        if (n == 0)
            return std::nullopt;
        const auto rms = analysis::calculateRMS(c.samples.first(n), c.times.first(n), f);
        std::optional<double> peakTime;
        // Starting below zero lets the first finite in-window value win, and a strict > keeps the
        // earliest of equal values.
        double best = -1;
        for (std::size_t i = 0; i < rms.timestamps.size() && i < rms.values.size(); ++i) {
            const double time = rms.timestamps[i];
            if (time < context.visibleStartMs || time > context.visibleEndMs ||
                !std::isfinite(rms.values[i]))
                continue;
            if (rms.values[i] > best) {
                best = rms.values[i];
                peakTime = time;
            }
        }
        if (!peakTime)
            return std::nullopt;
        // Half a cycle in ms is 1000 / f / 2; at 50 Hz the period is 20 ms, so the search covers
        // ±10 ms.
        const double halfCycle = 500.0 / f;
        std::optional<std::size_t> peak;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::fabs(c.times[i] - *peakTime) > halfCycle || !std::isfinite(c.samples[i]))
                continue;
            // Magnitude is compared, so a negative swing can be the peak; ties keep the earliest
            // sample.
            if (!peak || std::fabs(c.samples[i]) > std::fabs(c.samples[*peak]))
                peak = i;
        }
        if (!peak)
            return std::nullopt;
        auto a = base("rms-stamp", c.name + " Peak RMS", c.color, context);
        // The stamp snaps to the peak sample and its RMS is recomputed at that sample.
        a.fields = {{"timeMs", c.times[*peak]}, {"channelIndex", c.channelIndex},
                    {"yFrac", click.yFrac},     {"rmsValue", rmsAt(c, *peak, f)},
                    {"unit", c.unit},           {"sampleValue", c.samples[*peak]},
                    {"cardOffsetX", 20},        {"cardOffsetY", -30}};
        return a;
    }
    if (toolId == "peak-markers") {
        const auto [first, last] = windowRange(c, context);
        std::optional<std::size_t> hi, lo;
        // Only finite samples inside the visible window are considered. Ties keep the earliest
        // sample for both the highest and the lowest value.
        for (std::size_t i = first; i < last; ++i) {
            if (!std::isfinite(c.samples[i]))
                continue;
            if (!hi || c.samples[i] > c.samples[*hi])
                hi = i;
            if (!lo || c.samples[i] < c.samples[*lo])
                lo = i;
        }
        // `hi` and `lo` are always set together, so checking one is enough; a window with no
        // finite sample builds nothing.
        if (!hi)
            return std::nullopt;
        auto a = base("peak-markers", c.name + " Peaks", c.color, context);
        a.fields = {{"channelIndex", c.channelIndex},
                    {"yFrac", click.yFrac},
                    {"peakPosTimeMs", c.times[*hi]},
                    {"peakPosValue", c.samples[*hi]},
                    {"peakNegTimeMs", c.times[*lo]},
                    {"peakNegValue", c.samples[*lo]},
                    {"unit", c.unit},
                    {"cardPosOffsetX", 20},
                    {"cardPosOffsetY", -30},
                    {"cardNegOffsetX", 20},
                    {"cardNegOffsetY", 30}};
        return a;
    }
    return std::nullopt;
}

std::optional<Annotation> createTwoClickAnnotation(std::string_view toolId, const ToolClick& first,
                                                   const ToolClick& second,
                                                   const AnnotationContext& context) {
    if (toolId == "delta-measurement") {
        auto a = base("delta-measurement", "Delta", "#f97316", context);
        // Ordering by min and max makes click order irrelevant: clicks at 12 and 8 ms store start
        // 8 and end 12. The row and yFrac come from the first click.
        a.fields = {{"startMs", std::min(first.timeMs, second.timeMs)},
                    {"endMs", std::max(first.timeMs, second.timeMs)},
                    {"channelIndex", first.channel.channelIndex},
                    {"yFrac", first.yFrac}};
        return a;
    }
    if (toolId == "cross-channel-delta") {
        // An empty channel contributes 0 as its value instead of failing.
        auto valueAt = [](const ToolClick& click) {
            const auto s = nearestSample(click.channel, click.timeMs);
            return s ? click.channel.samples[*s] : 0.0;
        };
        auto a = base("cross-channel-delta", "X-Ch Delta", "#ec4899", context);
        // Times are stored as clicked and not reordered, so the Δt shown from them is negative
        // when the second click is earlier.
        a.fields = {
            {"startTimeMs", first.timeMs},     {"startChannelIndex", first.channel.channelIndex},
            {"startYFrac", first.yFrac},       {"startSampleValue", valueAt(first)},
            {"startUnit", first.channel.unit}, {"startChannelName", first.channel.name},
            {"endTimeMs", second.timeMs},      {"endChannelIndex", second.channel.channelIndex},
            {"endYFrac", second.yFrac},        {"endSampleValue", valueAt(second)},
            {"endUnit", second.channel.unit},  {"endChannelName", second.channel.name}};
        return a;
    }
    return std::nullopt;
}

std::string stampValueText(double v) {
    const double a = std::fabs(v);
    // The magnitude picks the decimals, so a negative value uses the same count: 1234.5 gets 1,
    // 12.34 and -12.34 get 2, and 0.0123 gets 3.
    return fixedText(v, a >= 1e3 ? 1 : a >= 1 ? 2 : 3);
}

std::string annotationShortName(const Annotation& a) {
    if (a.type == "text-note")
        return "Note";
    if (a.type == "rms-stamp")
        return "RMS";
    if (a.type == "delta-measurement")
        return "Delta";
    if (a.type == "amplitude-stamp")
        return "Amplitude";
    if (a.type == "peak-markers")
        return "Peaks";
    if (a.type == "event-marker")
        return "Event";
    if (a.type == "cross-channel-delta")
        return "X-Ch Delta";
    // Any other type shows its raw type string.
    return a.type;
}

std::string annotationTimeLine(const Annotation& a) {
    const auto& f = a.fields;
    if (a.type == "delta-measurement")
        return fixedText(num(f, "startMs"), 1) + " → " + fixedText(num(f, "endMs"), 1) + " ms";
    if (a.type == "peak-markers")
        return "+" + fixedText(num(f, "peakPosTimeMs"), 2) + " / -" +
               fixedText(num(f, "peakNegTimeMs"), 2) + " ms";
    if (a.type == "cross-channel-delta")
        return fixedText(num(f, "startTimeMs"), 2) + " → " + fixedText(num(f, "endTimeMs"), 2) +
               " ms";
    // All remaining types are anchored by a single "timeMs".
    return fixedText(num(f, "timeMs"), 2) + " ms";
}

std::string annotationValueLine(const Annotation& a) {
    const auto& f = a.fields;
    const auto unit = str(f, "unit");
    if (a.type == "rms-stamp")
        return "RMS: " + fixedText(num(f, "rmsValue"), 2) + (unit.empty() ? "" : " " + unit);
    if (a.type == "amplitude-stamp")
        return withUnit(num(f, "sampleValue"), unit);
    if (a.type == "peak-markers")
        return "+" + stampValueText(num(f, "peakPosValue")) + " / -" +
               stampValueText(std::fabs(num(f, "peakNegValue"))) + (unit.empty() ? "" : " " + unit);
    if (a.type == "text-note" || a.type == "event-marker")
        return str(f, "text");
    if (a.type == "delta-measurement")
        return "Δt = " + fixedText(num(f, "endMs") - num(f, "startMs"), 3) + " ms";
    if (a.type == "cross-channel-delta")
        return "Δt = " + fixedText(num(f, "endTimeMs") - num(f, "startTimeMs"), 3) + " ms";
    return {};
}

Annotation nudgeAnnotation(const Annotation& annotation, int samples, const ClickedChannel& channel,
                           double nominalFrequency) {
    Annotation a = annotation;
    const auto n = usableLength(channel);
    // Two times are needed to derive a step; a zero nudge returns an unchanged copy.
    if (n < 2 || samples == 0)
        return a;
    // The step comes from the first two times only, so the spacing is taken as uniform. A step of
    // 0.5 ms with samples = -3 gives a shift of -1.5 ms.
    const double step = channel.times[1] - channel.times[0];
    auto& f = a.fields;
    const double shift = step * samples;
    // Only an existing numeric field is shifted; a missing key is not created.
    auto moveKey = [&](const char* key) {
        if (f.contains(key) && f[key].is_number())
            f[key] = f[key].get<double>() + shift;
    };
    if (a.type == "rms-stamp" || a.type == "amplitude-stamp") {
        const double target =
            std::clamp(num(f, "timeMs") + shift, channel.times[0], channel.times[n - 1]);
        // The dereference cannot meet an empty result, because n ≥ 2 was checked above.
        const auto sample = *nearestSample(channel, target);
        f["timeMs"] = channel.times[sample];
        f["sampleValue"] = channel.samples[sample];
        if (a.type == "rms-stamp")
            f["rmsValue"] = rmsAt(channel, sample, frequencyOf(nominalFrequency));
        return a;
    }
    // These types shift their raw times with no snapping and no clamping to the recording.
    if (a.type == "delta-measurement") {
        moveKey("startMs");
        moveKey("endMs");
    } else if (a.type == "cross-channel-delta") {
        moveKey("startTimeMs");
        moveKey("endTimeMs");
    } else if (a.type == "peak-markers") {
        moveKey("peakPosTimeMs");
        moveKey("peakNegTimeMs");
    } else {
        moveKey("timeMs");
    }
    return a;
}

std::string annotationExportText(const std::vector<Annotation>& list) {
    // ordered_json keeps "version" before "annotations" in the written text.
    nlohmann::ordered_json file;
    file["version"] = 1;
    file["annotations"] = annotationsToJson(list);
    return file.dump(2);
}

std::string annotationExportFileName(std::string_view stationName) {
    // An empty station name gives "recording-annotations.json".
    return std::string(stationName.empty() ? "recording" : stationName) + "-annotations.json";
}

AnnotationImportResult importAnnotations(std::string_view fileText,
                                         const std::function<bool(int)>& channelExists) {
    AnnotationImportResult result;
    // With exceptions off, invalid text parses to a discarded value, which is not an object and so
    // gets the error below.
    const json file = json::parse(fileText, nullptr, false);
    if (!file.is_object() || !file.contains("version") || file["version"] != 1 ||
        !file.contains("annotations") || !file["annotations"].is_array()) {
        result.error =
            "This file is not an annotation file (version 1 with a list of annotations).";
        return result;
    }
    AnnotationImport import;
    // Entries that `annotationsFromJson` drops are counted in neither skip counter.
    for (auto& a : annotationsFromJson(file["annotations"])) {
        if (isGlobalFaultMarker(a)) {
            ++import.skippedGlobalFault;
            continue;
        }
        std::vector<int> channels;
        // Only integer-typed channel keys are checked. One missing channel skips the whole entry,
        // e.g. a cross-channel delta whose end row is absent.
        for (const char* key : {"channelIndex", "startChannelIndex", "endChannelIndex"})
            if (auto it = a.fields.find(key); it != a.fields.end() && it->is_number_integer())
                channels.push_back(it->get<int>());
        if (std::any_of(channels.begin(), channels.end(),
                        [&](int c) { return !channelExists(c); })) {
            ++import.skippedChannels;
            continue;
        }
        import.added.push_back(std::move(a));
    }
    result.import = std::move(import);
    return result;
}

std::string annotationImportMessage(const AnnotationImport& import) {
    const auto n = import.added.size();
    // One annotation gives "Imported 1 annotation."; any other count, including 0, takes the
    // plural. Two channel skips add "2 skipped: their channels are not in this recording."
    std::string text = "Imported " + std::to_string(n) + " annotation" + (n == 1 ? "" : "s") + ".";
    if (import.skippedChannels > 0)
        text += " " + std::to_string(import.skippedChannels) + " skipped: their channel" +
                (import.skippedChannels == 1 ? " is" : "s are") + " not in this recording.";
    return text;
}

}  // namespace velmor::viewer
