#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace velmor::cli {

// `velmor-cli simulate --scenario JSON -o OUT.cff`: a simulated recording
// written as a combined file. `scenario` is a JSON text or the path of a JSON
// file.
int runSimulate(const std::string& scenario, const std::optional<std::string>& outPath,
                std::ostream& out, std::ostream& err);

}  // namespace velmor::cli
