/*
 * Derives a recording's duration and sample rate, and round-trips the merge provenance header.
 * formatMergedHeader writes Sources, Prefixes and Ranges lines joined by bars.
 * backfillMergedMetadata reads those lines back into the metadata's merge fields when a merged
 * file is reopened. getChannelSourceIndex then assigns a channel to source A or B by its name
 * prefix. isChannelActiveAt uses that source's time range to say whether the channel has data at a
 * given time.
 */
#include "core/comtrade/recording.h"

#include <charconv>
#include <cmath>

#include "core/comtrade/text.h"

namespace velmor::comtrade {

namespace {

// Lines of a text, split at line feeds with a trailing carriage return removed.
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines = splitView(text, '\n');
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return lines;
}

// "<label><ws>A|B" → {A, B} with trailing white space removed.
std::optional<std::pair<std::string, std::string>> pipePair(std::string_view text,
                                                            std::string_view label) {
    for (std::string_view line : textLines(text)) {
        // The label must start the line exactly; the first matching line that also holds a bar
        // wins.
        if (line.substr(0, label.size()) != label) continue;
        std::string_view rest = line.substr(label.size());
        while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
        const size_t bar = rest.find('|');
        // A labelled line without a bar is passed over and the search goes on.
        if (bar == std::string_view::npos) continue;
        // Only trailing white space is cut on each side, so "A| B" gives {"A", " B"}.
        return std::pair{std::string(trimEndView(rest.substr(0, bar))),
                         std::string(trimEndView(rest.substr(bar + 1)))};
    }
    return std::nullopt;
}

std::optional<double> strictNumber(std::string_view s) {
    s = trimView(s);
    if (s.empty()) return std::nullopt;
    // One leading plus is dropped because from_chars rejects it; "++1" still fails.
    if (s.front() == '+') s.remove_prefix(1);
    double v;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed and finite: "1.5ms" and "inf" give nothing.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<MergeSourceRange> parseRangeSide(std::string_view side) {
    const auto parts = splitView(trimView(side), ',');
    if (parts.size() != 2) return std::nullopt;
    const auto start = strictNumber(parts[0]);
    const auto end = strictNumber(parts[1]);
    // An end before its start is rejected; an empty range (start equal to end) is kept.
    if (!start || !end || *end < *start) return std::nullopt;
    return MergeSourceRange{*start, *end};
}

std::string sanitiseHeaderName(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // A bar or line break in a name would split the pipe pair or the line when pipePair reads
        // it back.
        if (c == '|') c = '/';
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

double computeDurationMs(const std::vector<double>& timestamps) {
    if (timestamps.size() < 2) return 0;
    return timestamps.back() - timestamps.front();
}

double computeEffectiveSampleRate(const std::vector<SampleRateSegment>& rates,
                                  const std::vector<double>& timestamps) {
    // A positive declared first rate always wins over the time stamps.
    if (!rates.empty() && rates.front().rate > 0) return rates.front().rate;
    const double duration = computeDurationMs(timestamps);
    if (timestamps.size() >= 2 && duration > 0)
        return std::floor(static_cast<double>(timestamps.size() - 1) / duration * 1000 + 0.5);
    return 0;
}

RecordingMetadata backfillMergedMetadata(const RecordingMetadata& metadata, bool isMergedRecording) {
    // Unmerged input, or metadata already marked merged, is returned as an unchanged copy.
    if (!isMergedRecording || metadata.isMerged.value_or(false)) return metadata;
    RecordingMetadata out = metadata;
    out.isMerged = true;
    const std::string header = metadata.headerText.value_or("");

    const auto sources = pipePair(header, "Sources:");
    if (sources) out.mergeSourceNames = sources;
    if (const auto prefixes = pipePair(header, "Prefixes:")) out.mergeSourcePrefixes = prefixes;

    for (std::string_view line : textLines(header)) {
        // Only the first Ranges line is examined; the break below ends the search even when it
        // fails to parse.
        if (line.substr(0, 7) != "Ranges:") continue;
        const auto sides = splitView(line.substr(7), '|');
        if (sides.size() == 2) {
            auto a = parseRangeSide(sides[0]);
            auto b = parseRangeSide(sides[1]);
            if (a && b) {
                const double earliest = std::min(a->startMs, b->startMs);
                // Both ranges shift together so the earliest start becomes 0. For example,
                // -20,100|0,80 becomes 0,120|20,100.
                if (earliest < 0) {
                    a->startMs -= earliest;
                    a->endMs -= earliest;
                    b->startMs -= earliest;
                    b->endMs -= earliest;
                }
                out.mergeSourceRanges = std::pair{*a, *b};
            }
        }
        break;
    }

    // The fallback splits a station name "A + B" only when it holds exactly one " + ".
    if (!sources) {
        const std::string& station = metadata.stationName;
        const size_t at = station.find(" + ");
        if (at != std::string::npos && station.find(" + ", at + 1) == std::string::npos)
            out.mergeSourceNames = std::pair{station.substr(0, at), station.substr(at + 3)};
    }
    return out;
}

std::optional<int> getChannelSourceIndex(std::string_view name, const RecordingMetadata& metadata) {
    if (!metadata.isMerged.value_or(false) || !metadata.mergeSourcePrefixes) return std::nullopt;
    const auto& [a, b] = *metadata.mergeSourcePrefixes;
    auto matches = [&](const std::string& prefix) {
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
               name[prefix.size()] == '_';
    };
    const bool inA = matches(a);
    const bool inB = matches(b);
    // When both prefixes match, the longer one decides; for example, "L1_X_Ia" with prefixes "L1"
    // and "L1_X" gives 1. Equal lengths give 0.
    if (inA && inB) return b.size() > a.size() ? 1 : 0;
    if (inA) return 0;
    if (inB) return 1;
    return std::nullopt;
}

bool isChannelActiveAt(std::string_view name, double timeMs, const RecordingMetadata& metadata) {
    if (!metadata.isMerged.value_or(false) || !metadata.mergeSourceRanges) return true;
    const auto source = getChannelSourceIndex(name, metadata);
    // Unmerged recordings and channels matching neither prefix count as always active.
    if (!source) return true;
    const MergeSourceRange& r =
        *source == 0 ? metadata.mergeSourceRanges->first : metadata.mergeSourceRanges->second;
    // Both range bounds are inclusive.
    return timeMs >= r.startMs && timeMs <= r.endMs;
}

std::string formatMergedHeader(const MergedHeaderInfo& h) {
    // The Merged from and Alignment lines are not read back by backfillMergedMetadata.
    std::string out = "Merged from: " + h.nameA + " (" + h.deviceA + ") + " + h.nameB + " (" +
                      h.deviceB + ")\n";
    out += "Sources: " + sanitiseHeaderName(h.nameA) + "|" + sanitiseHeaderName(h.nameB) + "\n";
    out += "Prefixes: " + sanitiseHeaderName(h.prefixA) + "|" + sanitiseHeaderName(h.prefixB) + "\n";
    // Written as "start,end|start,end", the form parseRangeSide splits at the comma.
    out += "Ranges: " + formatShortest(h.rangeA.startMs) + "," + formatShortest(h.rangeA.endMs) + "|" +
           formatShortest(h.rangeB.startMs) + "," + formatShortest(h.rangeB.endMs) + "\n";
    out += "Alignment: " + h.alignment;
    return out;
}

}  // namespace velmor::comtrade
