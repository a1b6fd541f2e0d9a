#pragma once

// Writers that turn in-memory data back into COMTRADE text the readers
// accept: revision 1999, ASCII data, multiplier 1 and offset 0, so the values
// written are the stored engineering values (never a display scaling). The
// transformer ratios and P/S flags are written unchanged.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"

namespace velmor::comtrade {

struct WriteComtradeInput {
    const RecordingMetadata* metadata = nullptr;
    std::vector<AnalogChannel> analogChannels;  // in output order
    std::vector<int> analogIndices;             // their positions in the recording
    std::vector<DigitalChannel> digitalChannels;
    std::vector<int> digitalIndices;
    std::vector<const ComputedSignal*> computedSignals;  // written as extra analog channels
    const RecordingSamples* samples = nullptr;
    std::optional<std::pair<double, double>> timeRange;  // [start ms, end ms]
};

struct WriteComtradeResult {
    std::string cfg;  // CRLF line endings
    std::string dat;
    std::string baseName;
};

WriteComtradeResult writeComtrade(const WriteComtradeInput& input);

// The export as one combined file (LF line endings), with an optional INF section.
std::string toCFF(const WriteComtradeResult& result,
                  const std::optional<std::string>& infoText = std::nullopt);

// A whole recording as a combined file, header included.
std::string serializeComtradeAsCFF(const Recording& recording);

// DD/MM/YYYY,HH:MM:SS.ffffff from the UTC fields of a date-time.
std::string formatComtradeTimestamp(DateTimeMs ms);

// The file base name from a station name and device id.
std::string exportBaseName(const std::string& stationName, const std::string& deviceId);

}  // namespace velmor::comtrade
