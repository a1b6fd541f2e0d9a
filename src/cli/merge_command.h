#pragma once

// `velmor-cli merge`: two recordings of one disturbance on one time axis,
// written as a combined file, with the alignment and its recommendation
// printed as JSON.

#include <iosfwd>
#include <optional>
#include <string>

namespace velmor::cli {

struct MergeCommandOptions {
    std::string fileA, fileB;
    std::string outPath;
    // "timestamp", "fault-inception" or "manual"; empty: the recommended one.
    std::string align;
    std::optional<double> offsetMs;  // with "manual": added to B's times
    std::optional<std::string> prefixA, prefixB;
    std::string encoding;
};

// 0 when written; 1 when a recording cannot be read, the alignment is not
// available or the pair is refused (nothing is written then); 2 for options
// that do not go together.
int runMerge(const MergeCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmor::cli
