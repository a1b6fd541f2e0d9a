#pragma once

// The sequence of events: every state change of the digital channels in time
// order, with absolute times, times relative to the trigger and the time
// since the previous listed event, and its texts and CSV.
//
// Guarantees: events are sorted by time, ties keeping channel order; the
// list never reads outside the recording's samples (a digital array shorter
// than the time axis is read up to its end).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::viewer {

struct DigitalEvent {
    int channel = 0;  // position in digitalChannels
    double timeMs = 0;
    bool high = false;  // the new state is 1
};

std::vector<DigitalEvent> extractDigitalEvents(const comtrade::Recording& recording);

struct EventRow {
    int index = 0;             // from 1
    std::string absoluteTime;  // "YYYY-MM-DD HH:MM:SS.mmm"
    double relativeTimeMs = 0;
    std::optional<double> deltaTimeMs;
    std::string channel;
    int from = 0;
    int to = 1;
};

struct EventList {
    std::vector<EventRow> rows;
    std::vector<std::string> activeChannels;  // with at least one event, in channel order
    std::vector<std::string> idleChannels;
    std::string triggerTime;  // absolute time of the trigger
    int digitalChannelCount = 0;
    bool filtered = false;
};

// The rows over the events of the channels in `filter` (all active channels
// when empty); Δt is taken between listed events only.
EventList buildEventList(const comtrade::Recording& recording,
                         const std::vector<DigitalEvent>& events,
                         const std::set<std::string>& filter = {});

// "Sequence of Events", "12 events", "(filtered)" and the other view texts.
std::string eventCountText(const EventList& list);
std::string idleToggleText(std::size_t idleCount, bool hidden);
std::string filterButtonText(std::size_t selected, std::size_t active, bool filtering);
std::string triggerFooterText(const EventList& list);  // "Trigger: …"
std::string channelFooterText(const EventList& list,
                              bool idleHidden);              // "3 active channels · 2 idle hidden"
std::string relativeTimeText(double ms);                     // "+12.000", "-15.000"
std::string deltaTimeText(const std::optional<double>& ms);  // "3.250" or "—"
// The message in place of the table, or nothing when there are rows to show.
std::optional<std::string> emptyEventsMessage(const EventList& list);

// The CSV (also the clipboard text), lines joined with "\n".
std::string eventsCsv(const comtrade::RecordingMetadata& metadata, const EventList& list);
// The station name with characters outside A–Z, a–z, 0–9 replaced by "_",
// or "recording"; the base of "_SOE.csv" / "_SOE.png".
std::string soeFileBase(std::string_view stationName);
// "SOE-<station or Recording>-<YYYY-MM-DD>".
std::string soePrintTitle(std::string_view stationName, std::string_view today);

}  // namespace velmor::viewer
