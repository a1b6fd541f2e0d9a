#pragma once

// `velmor-cli analyze` and `velmor-cli compute`: the analyses of a recording
// as one JSON object, and one computed signal as CSV.

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"

namespace velmor::cli {

struct AnalyzeOptions {
    std::optional<double> atMs;         // the instant; the middle of the recording when absent
    std::vector<std::string> channels;  // only these analog channels in "at" (all when empty)
    std::optional<std::string> thresholdsJson;  // partial fault-detection thresholds
    std::optional<std::string> faultIdJson;     // partial fault-identification settings
    bool protection = false;                    // add the protection analyses
    std::optional<std::string> lineJson;        // partial fault-location line settings
    // Overcurrent stage settings: JSON text or the path of a JSON file, in the
    // form the viewer's overcurrent tab keeps its settings.
    std::optional<std::string> overcurrentJson;
    std::string encoding;                       // code page of non-UTF-8 texts; empty: detected
};

// The whole analysis object (sections "channels", "scaling", "at", ...).
// Throws std::invalid_argument for settings JSON that cannot be applied.
nlohmann::ordered_json analyzeRecording(const comtrade::Recording& recording,
                                        const AnalyzeOptions& options);

int runAnalyze(const std::string& file, const AnalyzeOptions& options, std::ostream& out,
               std::ostream& err);

struct ComputeOptions {
    std::string templateType;
    std::vector<int> sources;  // analog channel positions
    std::map<std::string, double> params;
    std::optional<std::string> outPath;
    std::string encoding;  // code page of non-UTF-8 texts; empty: detected
};

int runCompute(const std::string& file, const ComputeOptions& options, std::ostream& out,
               std::ostream& err);

}  // namespace velmor::cli
