/*
 * Finds state changes in a recording's digital channels and turns them into sequence-of-events
 * rows, footer texts and a CSV. extractDigitalEvents produces a time-sorted list of channel, time
 * and new-state events. buildEventList takes that list with a channel-name filter, splits channels
 * into active and idle, and numbers the kept rows. It also gives each row times relative to the
 * trigger and to the previous kept row. The text helpers and eventsCsv read only the EventList it
 * returns.
 */
#include "core/viewer/sequence_of_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Adds "s" for every count but 1: 1 gives "1 event", 0 gives "0 events".
std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A non-finite time shows as "—".
std::string absoluteText(comtrade::DateTimeMs ms) {
    if (!std::isfinite(ms))
        return "—";
    return dateText(ms) + " " + clockText(ms);
}

}  // namespace

std::vector<DigitalEvent> extractDigitalEvents(const comtrade::Recording& recording) {
    const auto& times = recording.samples.timestamps;
    std::vector<DigitalEvent> events;
    for (std::size_t c = 0; c < recording.samples.digital.size(); ++c) {
        const auto& states = recording.samples.digital[c];
        const std::size_t n = std::min(states.size(), times.size());
        // A channel needs two samples on the time axis to change state.
        if (n < 2)
            continue;
        const std::uint8_t* data = states.data();
        // An event's time is that of the first sample holding the new state: states 0,0,1,1,0 give
        // a high event at times[2] and a low one at times[4].
        std::size_t i = 1;
        while (i < n) {
            // Skip runs of one state quickly: most of a channel never changes.
            const std::uint8_t previous = data[i - 1];
            while (i < n && data[i] == previous)
                ++i;
            if (i < n) {
                events.push_back({static_cast<int>(c), times[i], data[i] != 0});
                // After stepping past the change, the next run is compared against the new state
                // at data[i − 1].
                ++i;
            }
        }
    }
    // The stable sort keeps events at the same time in channel order, the order they were
    // collected in.
    std::stable_sort(
        events.begin(), events.end(),
        [](const DigitalEvent& a, const DigitalEvent& b) { return a.timeMs < b.timeMs; });
    return events;
}

EventList buildEventList(const comtrade::Recording& recording,
                         const std::vector<DigitalEvent>& events,
                         const std::set<std::string>& filter) {
    const auto& channels = recording.digitalChannels;
    const auto& meta = recording.metadata;
    EventList list;
    list.digitalChannelCount = static_cast<int>(channels.size());
    // A channel is active when it has any event, whatever the filter; channel indices out of range
    // are ignored.
    std::vector<bool> active(channels.size(), false);
    for (const auto& e : events)
        if (e.channel >= 0 && static_cast<std::size_t>(e.channel) < channels.size())
            active[static_cast<std::size_t>(e.channel)] = true;
    for (std::size_t c = 0; c < channels.size(); ++c)
        (active[c] ? list.activeChannels : list.idleChannels).push_back(channels[c].name);
    list.filtered = !filter.empty();
    list.triggerTime = absoluteText(meta.triggerTime);

    // Event times are offsets from the start, so subtracting the trigger's offset makes them
    // relative to the trigger. Start 1000 and trigger 1050 put an event at 60 at +10. A missing
    // start or trigger leaves the offset 0.
    const double triggerOffset = std::isfinite(meta.triggerTime) && std::isfinite(meta.startTime)
                                     ? meta.triggerTime - meta.startTime
                                     : 0;
    // Tracks only kept rows, so with a filter the delta spans any events skipped in between. The
    // first row has no delta.
    std::optional<double> previous;
    for (const auto& e : events) {
        if (e.channel < 0 || static_cast<std::size_t>(e.channel) >= channels.size())
            continue;
        const auto& name = channels[static_cast<std::size_t>(e.channel)].name;
        if (list.filtered && !filter.contains(name))
            continue;
        EventRow row;
        // Rows are numbered from 1 over the kept rows only.
        row.index = static_cast<int>(list.rows.size()) + 1;
        row.absoluteTime = absoluteText(meta.startTime + e.timeMs);
        row.relativeTimeMs = e.timeMs - triggerOffset;
        if (previous)
            row.deltaTimeMs = e.timeMs - *previous;
        row.channel = name;
        // From and to come from the new state alone: a high event reads 0 to 1.
        row.from = e.high ? 0 : 1;
        row.to = e.high ? 1 : 0;
        previous = e.timeMs;
        list.rows.push_back(std::move(row));
    }
    return list;
}

std::string eventCountText(const EventList& list) {
    return plural(list.rows.size(), "event") + (list.filtered ? " (filtered)" : "");
}

std::string idleToggleText(std::size_t idleCount, bool hidden) {
    return plural(idleCount, "idle channel") + " " + (hidden ? "hidden" : "shown");
}

// Shows "selected of active" only while filtering.
std::string filterButtonText(std::size_t selected, std::size_t active, bool filtering) {
    if (!filtering)
        return "Filter channels";
    return std::to_string(selected) + " of " + std::to_string(active);
}

std::string triggerFooterText(const EventList& list) {
    return "Trigger: " + list.triggerTime;
}

std::string channelFooterText(const EventList& list, bool idleHidden) {
    std::string text = plural(list.activeChannels.size(), "active channel");
    // The idle count is appended only when idle channels are hidden and there are some.
    if (idleHidden && !list.idleChannels.empty())
        text += " · " + std::to_string(list.idleChannels.size()) + " idle hidden";
    return text;
}

std::string relativeTimeText(double ms) {
    // Zero and positive times get a "+"; negative ones keep fixedText's own minus.
    return (ms >= 0 ? "+" : "") + fixedText(ms, 3);
}

std::string deltaTimeText(const std::optional<double>& ms) {
    return ms ? fixedText(*ms, 3) : "—";
}

// Returns no message once any channel is active, even when the filter leaves no rows.
std::optional<std::string> emptyEventsMessage(const EventList& list) {
    if (list.digitalChannelCount == 0)
        return "This recording contains no digital channels.";
    if (list.activeChannels.empty())
        return "No state transitions detected across " +
               plural(static_cast<std::size_t>(list.digitalChannelCount), "digital channel") + ".";
    return std::nullopt;
}

std::string eventsCsv(const comtrade::RecordingMetadata& metadata, const EventList& list) {
    std::string out;
    // An empty station name becomes "Recording" and an empty device id "—".
    out += "# Sequence of Events: " +
           (metadata.stationName.empty() ? "Recording" : metadata.stationName) + "\n";
    out += "# Device: " + (metadata.deviceId.empty() ? std::string("—") : metadata.deviceId) + "\n";
    out += "# Trigger: " + list.triggerTime + "\n";
    out += "# Events: " + std::to_string(list.rows.size()) + "\n";
    out += "\n";
    out += "#,Absolute Time,Relative (ms),Delta (ms),Channel,From,To";
    for (const auto& row : list.rows) {
        // A channel name holding a comma or a quote is quoted so the columns stay aligned.
        std::string channel = row.channel;
        // Quotes the name when it holds a comma, a quote or a newline, doubling inner quotes.
        if (channel.find_first_of(",\"\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char ch : channel) {
                if (ch == '"')
                    quoted += '"';
                quoted += ch;
            }
            channel = quoted + "\"";
        }
        // The first row's delta field is empty. Rows are joined with leading newlines, so the text
        // has no trailing newline.
        out += "\n" + std::to_string(row.index) + "," + row.absoluteTime + "," +
               fixedText(row.relativeTimeMs, 3) + "," +
               (row.deltaTimeMs ? fixedText(*row.deltaTimeMs, 3) : std::string()) + "," + channel +
               "," + std::to_string(row.from) + "," + std::to_string(row.to);
    }
    return out;
}

// Replaces each byte outside ASCII letters and digits, so a two-byte UTF-8 character becomes two
// underscores: "Süd" gives "S__d".
std::string soeFileBase(std::string_view stationName) {
    if (stationName.empty())
        return "recording";
    std::string out(stationName);
    for (char& ch : out) {
        const bool keep =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (!keep)
            ch = '_';
    }
    return out;
}

std::string soePrintTitle(std::string_view stationName, std::string_view today) {
    // The station name and the `today` text are used as given, without replacing any characters.
    return "SOE-" + std::string(stationName.empty() ? "Recording" : stationName) + "-" +
           std::string(today);
}

}  // namespace velmor::viewer
