/*
 * Turns annotation records into the cards drawn on the waveform chart, lists the channel rows a
 * record is drawn on, writes dragged card offsets and moved stamps back into a copy of the record,
 * and reports why the annotation block of `.inf` text could not be read. All reads of a record's
 * JSON fields go through the tolerant `num` and `str` helpers, so a missing or wrongly typed field
 * becomes 0 or empty text. Each card carries the names of its anchor and offset fields. This lets
 * `withCardOffset` write a drag back into the same fields that `annotationCards` read the offsets
 * from.
 */
#include "core/viewer/annotation_marks.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/analysis/phasor.h"
#include "core/viewer/annotations.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

using nlohmann::json;

namespace {

// Only a present field holding a JSON number counts; a field holding the string "5" reads as 0,
// not 5.
double num(const json& f, const std::string& key) {
    if (auto it = f.find(key); it != f.end() && it->is_number())
        return it->get<double>();
    return 0;
}

std::string str(const json& f, const char* key) {
    if (auto it = f.find(key); it != f.end() && it->is_string())
        return it->get<std::string>();
    return {};
}

// The number of decimals comes from `stampValueText`'s magnitude rule, and there is no trailing
// space when the unit is empty.
std::string withUnit(double v, const std::string& unit) {
    return unit.empty() ? stampValueText(v) : stampValueText(v) + " " + unit;
}

std::string timeText(double ms) {
    return "t = " + fixedText(ms, 2) + " ms";
}

// The label is taken by value so it can be lowercased in place, so "Peak" and "PEAK" also match.
// Each char goes through unsigned char because `std::tolower` on a negative char value is
// undefined.
bool containsPeak(std::string label) {
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return label.find("peak") != std::string::npos;
}

// The title starts as the record's label. Offsets are read only for the keys that are given, so a
// card built with empty offset keys keeps 0, 0 and `withCardOffset` leaves its record unchanged.
AnnotationCard card(const Annotation& a, std::string timeKey, std::string valueKey,
                    std::string offsetX, std::string offsetY) {
    AnnotationCard c;
    c.timeKey = std::move(timeKey);
    c.valueKey = std::move(valueKey);
    c.offsetXKey = std::move(offsetX);
    c.offsetYKey = std::move(offsetY);
    c.title = a.label;
    if (!c.offsetXKey.empty())
        c.offsetX = num(a.fields, c.offsetXKey);
    if (!c.offsetYKey.empty())
        c.offsetY = num(a.fields, c.offsetYKey);
    return c;
}

// Strips ASCII whitespace from both ends; an empty or all-whitespace view gives an empty view.
// Example: "  ab\r" has first = 2 and last = 3, so it returns substr(2, 2) = "ab".
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<AnnotationCard> annotationCards(const Annotation& a) {
    const auto& f = a.fields;
    const std::string unit = str(f, "unit");
    // The "(rms pk)" suffix is chosen from the label text, not from a field. A stamp labelled "...
    // Peak RMS" gets it, and renaming the label changes the suffix.
    if (a.type == "rms-stamp") {
        auto c = card(a, "timeMs", "sampleValue", "cardOffsetX", "cardOffsetY");
        c.lines = {
            withUnit(num(f, "rmsValue"), unit) + (containsPeak(a.label) ? " (rms pk)" : " (rms)"),
            timeText(num(f, "timeMs"))};
        return {c};
    }
    if (a.type == "amplitude-stamp") {
        auto c = card(a, "timeMs", "sampleValue", "cardOffsetX", "cardOffsetY");
        c.lines = {withUnit(num(f, "sampleValue"), unit), timeText(num(f, "timeMs"))};
        return {c};
    }
    // The positive card carries Vpp as positive minus negative peak, e.g. 3.2 and -2.8 give 6. The
    // negative card's title is cleared so the label appears only once across the pair.
    if (a.type == "peak-markers") {
        auto pos = card(a, "peakPosTimeMs", "peakPosValue", "cardPosOffsetX", "cardPosOffsetY");
        pos.lines = {"+Peak: " + withUnit(num(f, "peakPosValue"), unit),
                     timeText(num(f, "peakPosTimeMs")),
                     "Vpp = " + withUnit(num(f, "peakPosValue") - num(f, "peakNegValue"), unit)};
        auto neg = card(a, "peakNegTimeMs", "peakNegValue", "cardNegOffsetX", "cardNegOffsetY");
        neg.title.clear();
        neg.lines = {"-Peak: " + withUnit(num(f, "peakNegValue"), unit),
                     timeText(num(f, "peakNegTimeMs"))};
        return {pos, neg};
    }
    // There is no value key and no offset keys, so the card is anchored at startMs alone and
    // cannot be dragged. The times use 1 decimal and the difference uses 3; start 10.04 and end
    // 12.5 give a Δt of 2.46.
    if (a.type == "delta-measurement") {
        auto c = card(a, "startMs", "", "", "");
        c.lines = {
            fixedText(num(f, "startMs"), 1) + " ms → " + fixedText(num(f, "endMs"), 1) + " ms",
            "Δt = " + fixedText(num(f, "endMs") - num(f, "startMs"), 3) + " ms"};
        return {c};
    }
    // Each channel line uses its own start or end unit field rather than the shared "unit" field.
    if (a.type == "cross-channel-delta") {
        auto c = card(a, "startTimeMs", "startSampleValue", "", "");
        c.lines = {
            str(f, "startChannelName") + ": " +
                withUnit(num(f, "startSampleValue"), str(f, "startUnit")),
            str(f, "endChannelName") + ": " + withUnit(num(f, "endSampleValue"), str(f, "endUnit")),
            "Δt = " + fixedText(num(f, "endTimeMs") - num(f, "startTimeMs"), 3) + " ms"};
        return {c};
    }
    // An empty note text leaves `lines` empty, so the card shows only its title.
    if (a.type == "text-note" || a.type == "event-marker") {
        auto c = card(a, "timeMs", "", "cardOffsetX", "cardOffsetY");
        const std::string text = str(f, "text");
        if (!text.empty())
            c.lines = {text};
        return {c};
    }
    // Any other type yields no card.
    return {};
}

// Keys are checked in this fixed order and only numeric ones are kept; static_cast truncates a
// fractional key toward zero. A record with none of them gives an empty list.
std::vector<int> annotationChannels(const Annotation& a) {
    std::vector<int> keys;
    for (const char* key : {"channelIndex", "startChannelIndex", "endChannelIndex"}) {
        if (auto it = a.fields.find(key); it != a.fields.end() && it->is_number())
            keys.push_back(static_cast<int>(it->get<double>()));
    }
    return keys;
}

Annotation withCardOffset(const Annotation& annotation, const AnnotationCard& card, double x,
                          double y) {
    Annotation a = annotation;
    if (!card.offsetXKey.empty())
        a.fields[card.offsetXKey] = x;
    if (!card.offsetYKey.empty())
        a.fields[card.offsetYKey] = y;
    return a;
}

// Notes and event markers take the time unsnapped. Stamps are re-read from the clicked channel,
// and every other type is returned as a plain copy.
Annotation moveAnnotationTo(const Annotation& annotation, double timeMs,
                            const ClickedChannel& channel, double nominalFrequency) {
    Annotation a = annotation;
    if (a.type == "text-note" || a.type == "event-marker") {
        a.fields["timeMs"] = timeMs;
        return a;
    }
    if (a.type != "rms-stamp" && a.type != "amplitude-stamp")
        return a;
    // Only the prefix that both spans cover is used, so a shorter times span never lets a sample
    // index run past it. An empty channel leaves the stamp unchanged.
    const size_t n = std::min(channel.samples.size(), channel.times.size());
    if (n == 0)
        return a;
    const auto times = channel.times.first(n);
    const auto samples = channel.samples.first(n);
    // std::clamp needs times.front() to be no greater than times.back(), so the times are taken as
    // ascending. A drag past either end lands on the first or last sample.
    const double target = std::clamp(timeMs, times.front(), times.back());
    const size_t sample = analysis::findNearestSampleLinear(times, target);
    // The stored time is the sample's own time, not the drag time. With samples every 1 ms, a drag
    // to 10.4 ms stores 10.
    a.fields["timeMs"] = times[sample];
    a.fields["sampleValue"] = samples[sample];
    // Only the RMS stamp recomputes its RMS at the new sample; an amplitude stamp needs just the
    // sample value.
    if (a.type == "rms-stamp") {
        a.fields["rmsValue"] = analysis::calculateRMSAtSample(
            samples, times, sample, analysis::nominalFrequencyOrDefault(nominalFrequency));
    }
    return a;
}

// Scans line by line and acts only on the first line that equals the marker after trimming,
// because every path past that line returns.
std::optional<std::string> infAnnotationProblem(std::string_view infText) {
    constexpr std::string_view prefix = "The annotations in the .inf file could not be read: ";
    size_t pos = 0;
    while (pos < infText.size()) {
        size_t end = infText.find('\n', pos);
        if (end == std::string_view::npos)
            end = infText.size();
        // A non-marker line is skipped. On the last line, end + 1 goes past the size and ends the
        // loop.
        if (trimmed(infText.substr(pos, end - pos)) != INF_ANNOTATION_MARKER) {
            pos = end + 1;
            continue;
        }
        // A marker that ends the text with no newline after it has no following line. A marker
        // followed by "\n" and nothing else instead reaches the parse with empty text and is
        // reported as not valid JSON.
        if (end >= infText.size())
            return std::string(prefix) + "the line after " + std::string(INF_ANNOTATION_MARKER) +
                   " is missing.";
        const size_t next = end + 1;
        size_t nextEnd = infText.find('\n', next);
        if (nextEnd == std::string_view::npos)
            nextEnd = infText.size();
        // Only the single line after the marker is parsed, so the block must be one line of JSON.
        // With exceptions off, bad text yields a discarded value instead of throwing.
        const auto doc = json::parse(infText.substr(next, nextEnd - next), nullptr, false);
        if (doc.is_discarded())
            return std::string(prefix) + "the line after " + std::string(INF_ANNOTATION_MARKER) +
                   " is not valid JSON.";
        if (!doc.is_object())
            return std::string(prefix) + "the block is not a JSON object.";
        const auto version = doc.find("version");
        if (version == doc.end() || !version->is_number())
            return std::string(prefix) + "the block has no version.";
        // The version must compare equal to 1, so 1.0 passes and 2 gives "version 2 is not
        // supported."
        if (version->get<double>() != 1)
            return std::string(prefix) + "version " + jsNumberText(version->get<double>()) +
                   " is not supported.";
        const auto list = doc.find("annotations");
        if (list == doc.end() || !list->is_array())
            return std::string(prefix) + "the block has no list of annotations.";
        // The dropped count is the number of entries that `annotationsFromJson` did not keep. Five
        // entries with three kept gives "2 of the 5 annotations … are … were left out."
        const size_t kept = annotationsFromJson(*list).size();
        const size_t dropped = list->size() - kept;
        if (dropped > 0)
            return std::to_string(dropped) + " of the " + std::to_string(list->size()) +
                   " annotations in the .inf file " + (dropped == 1 ? "is" : "are") +
                   " not well-formed and " + (dropped == 1 ? "was" : "were") + " left out.";
        return std::nullopt;
    }
    // Text with no marker line has no block, so there is nothing to report.
    return std::nullopt;
}

}  // namespace velmor::viewer
