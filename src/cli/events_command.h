#pragma once

// `velmor-cli events`: the sequence of events of a recording, the same rows
// and times as the viewer's event list.

#include <iosfwd>
#include <optional>
#include <string>

namespace velmor::cli {

struct EventsOptions {
    std::string format = "csv";  // "csv" or "json"
    std::optional<std::string> outPath;
    std::string encoding;  // code page of non-UTF-8 texts; empty: detected
};

int runEvents(const std::string& file, const EventsOptions& options, std::ostream& out,
              std::ostream& err);

}  // namespace velmor::cli
