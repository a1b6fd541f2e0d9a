/*
 * Implements the events command. It opens one recording, pulls the state changes of its digital
 * channels and builds the same event list the viewer shows. It then writes that list as CSV or as
 * indented JSON, either to a file or to the output stream. Any exception along the way becomes one
 * line on err and exit status 1.
 */
#include "cli/events_command.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/recording_loader.h"
#include "core/viewer/sequence_of_events.h"

namespace velmor::cli {

namespace {

// Builds the JSON form: header members for station, device, trigger time and the active and idle
// channel lists, then one object per event row. ordered_json keeps the members in the order they
// are set here.
nlohmann::ordered_json eventsJson(const comtrade::Recording& recording,
                                  const viewer::EventList& list) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : list.rows) {
        nlohmann::ordered_json entry;
        entry["index"] = row.index;
        entry["absoluteTime"] = row.absoluteTime;
        entry["relativeTimeMs"] = row.relativeTimeMs;
        // deltaTimeMs is optional in a row, so a row without it gets JSON null instead of a
        // number.
        entry["deltaTimeMs"] = row.deltaTimeMs ? nlohmann::ordered_json(*row.deltaTimeMs) : nullptr;
        entry["channel"] = row.channel;
        entry["from"] = row.from;
        entry["to"] = row.to;
        rows.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["stationName"] = recording.metadata.stationName;
    out["deviceId"] = recording.metadata.deviceId;
    out["trigger"] = list.triggerTime;
    out["activeChannels"] = list.activeChannels;
    out["idleChannels"] = list.idleChannels;
    out["events"] = std::move(rows);
    // The message member is present only when emptyEventsMessage returns one for this list.
    if (auto message = viewer::emptyEventsMessage(list))
        out["message"] = *message;
    return out;
}

}  // namespace

// Returns 0 once the text is written and 1 on any failure.
int runEvents(const std::string& file, const EventsOptions& options, std::ostream& out,
              std::ostream& err) {
    try {
        std::vector<std::string> warnings;
        const comtrade::Recording recording = openRecording(file, warnings, options.encoding);
        const auto list =
            viewer::buildEventList(recording, viewer::extractDigitalEvents(recording));
        // Any format other than "json" gives CSV. The option parser limits the value to csv or
        // json. Both forms end with a newline.
        std::string text = options.format == "json"
                               ? eventsJson(recording, list).dump(2) + "\n"
                               : viewer::eventsCsv(recording.metadata, list) + "\n";
        // With an output path the text goes through writeFileAtomically, so a failed write leaves
        // an existing file as it was. Without one the text goes to out.
        if (options.outPath)
            writeFileAtomically(*options.outPath, text);
        else
            out << text;
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
