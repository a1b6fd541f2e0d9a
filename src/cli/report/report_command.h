#pragma once

// `velmor-cli report`: a report of a recording made from a template and the
// automatic analyses (fault type and timeline, phasors at inception and one
// cycle later, waveforms of the fault window, fault location when line data
// are given, protection summaries), printed to PDF by the same code as the
// viewer's "User Report" tab, without a display.

#include <iosfwd>
#include <optional>
#include <string>

#include "core/report/report.h"

namespace velmor::comtrade {
struct Recording;
}

namespace velmor::cli {

struct ReportOptions {
    std::string outPath;
    std::string templateName = "fault-investigation";  // id or name
    std::optional<std::string> lineJson;               // partial fault-location line settings
    std::string encoding;
};

// The template id for an id or a name (any case); nothing when unknown.
std::optional<std::string> reportTemplateId(const std::string& name);

int runReport(const std::string& file, const ReportOptions& options, std::ostream& out,
              std::ostream& err);

}  // namespace velmor::cli
