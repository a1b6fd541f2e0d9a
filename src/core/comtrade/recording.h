#pragma once

// The in-memory form of one opened disturbance recording.
//
// A Recording is built once by a reader (or the merge) and is then treated as
// immutable: changes produce a new value. Channels are addressed by their
// 0-based position in analogChannels / digitalChannels; the `index` read from
// the file is carried along only.
//
// Times inside a recording are milliseconds on the recording's own axis.
// Date-times (start, trigger) are milliseconds since 1970-01-01 UTC holding the
// configuration's wall-clock values as if they were UTC; NaN marks a date-time
// that is not representable.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::comtrade {

// Milliseconds since 1970-01-01 UTC, or NaN when invalid.
using DateTimeMs = double;

// Receives diagnostic warnings (never shown to the user). May be empty.
using WarningSink = std::function<void(const std::string&)>;

// Every reading failure carries one user-facing message with its fixed prefix
// ("CFG parse error: ", "DAT parse error (ASCII): ", ...).
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SampleRateSegment {
    double rate = 0;          // Hz; 0 means the data file's time stamps give the time
    long long endSample = 0;  // last sample of the segment, counted from 1
};

struct MergeSourceRange {
    double startMs = 0;
    double endMs = 0;
};

struct AnalogChannel {
    std::optional<long long> index;  // channel number as written; absent when not a number
    std::string name;
    std::string phase;
    std::string circuitComponent;
    std::string unit;
    double multiplier = 1;
    double offset = 0;
    double skew = 0;  // µs, stored only
    double min = -99999;
    double max = 99999;
    double primary = 1;
    double secondary = 1;
    bool isPrimary = true;
};

struct DigitalChannel {
    std::optional<long long> index;
    std::string name;
    std::string phase;
    std::string circuitComponent;
    int normalState = 0;
};

struct RecordingMetadata {
    std::string stationName;
    std::string deviceId;
    int revisionYear = 1991;
    int totalAnalogChannels = 0;
    int totalDigitalChannels = 0;
    double nominalFrequency = 0;
    std::vector<SampleRateSegment> sampleRates;
    DateTimeMs startTime = 0;
    DateTimeMs triggerTime = 0;
    std::string dataFileType = "ASCII";
    double timeMult = 1;
    std::vector<std::string> channelNames;
    double durationMs = 0;
    double effectiveSampleRate = 0;
    std::optional<std::string> headerText;
    std::optional<std::string> infoText;
    // How the text files were read: the code page of those that are not
    // UTF-8 ("windows-1251"), else "UTF-8", else "ASCII"; empty when the
    // recording was not read from files.
    std::string textEncoding;
    std::optional<bool> isMerged;
    std::optional<std::pair<std::string, std::string>> mergeSourceNames;
    std::optional<std::pair<std::string, std::string>> mergeSourcePrefixes;
    std::optional<std::pair<MergeSourceRange, MergeSourceRange>> mergeSourceRanges;
    // Set when the data file's time stamps could not be the time axis and it
    // was built from the declared sample rates instead: the reason, for the
    // user.
    std::optional<std::string> timeBaseWarning;
};

struct RecordingSamples {
    std::vector<double> timestamps;             // ms
    std::vector<std::vector<double>> analog;    // one array per analog channel; NaN = missing
    std::vector<std::vector<uint8_t>> digital;  // one array per digital channel

    size_t size() const { return timestamps.size(); }
};

struct Recording {
    RecordingMetadata metadata;
    std::vector<AnalogChannel> analogChannels;
    std::vector<DigitalChannel> digitalChannels;
    RecordingSamples samples;
};

// The parsed configuration handed from the CFG parser to the data decoder.
struct ComtradeConfig {
    std::string stationName;
    std::string deviceId;
    int revisionYear = 1991;
    long long totalChannels = 0;
    int totalAnalogChannels = 0;
    int totalDigitalChannels = 0;
    std::vector<AnalogChannel> analogChannels;
    std::vector<DigitalChannel> digitalChannels;
    double nominalFrequency = 0;
    long long numberOfSampleRates = 0;
    std::vector<SampleRateSegment> sampleRates;
    long long totalSamples = 0;  // last segment's endSample, 0 without segments
    DateTimeMs startTime = 0;
    DateTimeMs triggerTime = 0;
    std::string dataFileType = "ASCII";
    double timeMult = 1;
    // Raw data-file time stamp units per millisecond, before timeMult: 1000
    // (microseconds); 1e6 (nanoseconds) in a 2013 file whose date/time fields
    // carry more than six fractional digits.
    double timeStampUnitsPerMs = 1000;
};

// Last time stamp minus the first; 0 with fewer than 2 samples.
double computeDurationMs(const std::vector<double>& timestamps);

// The first segment's rate; when that is 0 (or absent) and the samples span a
// positive duration, (N − 1) / duration × 1000 rounded; otherwise 0.
double computeEffectiveSampleRate(const std::vector<SampleRateSegment>& rates,
                                  const std::vector<double>& timestamps);

// Fills the merge fields of a merged recording from its provenance header.
// Returns the input unchanged when `isMergedRecording` is false or the
// metadata already says it is merged.
RecordingMetadata backfillMergedMetadata(const RecordingMetadata& metadata, bool isMergedRecording);

// 0 or 1 for a channel of merge source A or B (by name prefix), else nothing.
std::optional<int> getChannelSourceIndex(std::string_view channelName,
                                         const RecordingMetadata& metadata);

// False only for a merged channel at a time outside its source's range.
bool isChannelActiveAt(std::string_view channelName, double timeMs,
                       const RecordingMetadata& metadata);

// The provenance header written for a merged recording; a file carrying it
// regains its merge fields when opened again.
struct MergedHeaderInfo {
    std::string nameA, deviceA, nameB, deviceB;
    std::string prefixA, prefixB;
    MergeSourceRange rangeA, rangeB;
    std::string alignment;
};
std::string formatMergedHeader(const MergedHeaderInfo& info);

}  // namespace velmor::comtrade
