#pragma once

// From files to a Recording: text decoding of the text files, the sections of
// a combined (.cff) file, assembly of a configuration and data pair, the
// facts taken from a header file, the library's summary record, and the
// grouping of chosen or dropped files into recording file sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/dat_decoder.h"
#include "core/comtrade/recording.h"

namespace velmor::comtrade {

constexpr uint64_t MAX_FILE_BYTES = 262'144'000;

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// The files of one recording. Complete with a cff, or with a cfg and a dat.
struct RecordingFileSet {
    std::optional<NamedBytes> cff, cfg, dat, hdr, inf;
};

struct ReadOptions {
    WarningSink warn;
    DecodeLimits limits;
    // The code page of the recording's text files that are not UTF-8, by any
    // of its names; empty: detected (see text_encoding.h).
    std::string textEncoding;
};

// A text file's bytes as text: UTF-8 when valid (a leading byte-order mark
// dropped), otherwise in the code page `encoding` (a canonical name), or when
// that is empty in the code page detectLegacyEncoding finds.
std::string readComtradeText(std::string_view bytes, std::string_view encoding = {});

// The sections of a combined file. A data section may be raw bytes: a marker
// "--- file type: DAT BINARY: <count> ---" is followed by exactly that many
// bytes, which are never decoded as text. Each text section that is valid
// UTF-8 reads as UTF-8; the configuration, header and information sections
// that are not read in one code page, `encoding` (a canonical name) or the one
// detected over all of them.
struct CffSections {
    std::optional<std::string> cfg, dat, hdr, inf;  // text (UTF-8); empty counts as absent
    std::optional<std::string> datFormat;           // format named after DAT, upper-case
    bool datIsRaw = false;                          // dat holds raw bytes
    std::string textEncoding;                       // as RecordingMetadata::textEncoding
};
CffSections splitCffSections(std::string_view content, std::string_view encoding = {});

// Parses a combined file given as its bytes (or as UTF-8 text).
Recording parseCFFFile(std::string_view content, const ReadOptions& options = {});

Recording parseComtradeFiles(std::string_view configText, std::string_view dataBytes,
                             std::optional<std::string> headerText = std::nullopt,
                             std::optional<std::string> infoText = std::nullopt,
                             const ReadOptions& options = {});

// Reads a file set. The configuration, header and information files that
// are valid UTF-8 read as UTF-8; the others in one code page, the one named
// in `options` or the one detected over all of them.
Recording parseRecordingFiles(const RecordingFileSet& files, const ReadOptions& options = {});

// `recording`, read from `files`, with its texts read again in the code page
// `encoding` (any of its names; empty: detected): station, device, the
// channels' names, phases, circuit components and units, the header and
// information texts and textEncoding. Samples and every other field are kept.
// Throws ParseError when the configuration no longer reads or describes
// other channels, and for an unknown encoding.
Recording redecodeRecordingTexts(const Recording& recording, const RecordingFileSet& files,
                                 std::string_view encoding);

Recording buildRecording(ComtradeConfig config, RecordingSamples samples,
                         std::optional<std::string> headerText,
                         std::optional<std::string> infoText);

// The facts a header file may give: "Device designation" and "File comment"
// (and their Polish forms), each a label, two or more spaces or tabs, a value.
struct HeaderFacts {
    std::optional<std::string> deviceDesignation;
    std::optional<std::string> fileComment;
};
HeaderFacts readHeaderFacts(std::string_view headerText);

struct LibraryMetadata {
    std::string stationName;
    std::string deviceId;
    std::optional<std::string> triggerTime;  // ISO 8601 UTC with milliseconds
    double durationMs = 0;
    double sampleRateHz = 0;
    double nominalFrequency = 0;
    int analogChannels = 0;
    int digitalChannels = 0;
    int revisionYear = 0;
};
LibraryMetadata libraryMetadata(const RecordingMetadata& metadata);

bool isVelmorMergedHeader(const std::optional<std::string>& headerText);

// --- grouping of chosen or dropped files

struct CandidateFile {
    std::string name;
    uint64_t size = 0;
    int id = 0;  // the caller's handle
};

struct CandidateSet {
    std::string baseName;  // lower-cased name without extension
    std::optional<CandidateFile> cff, cfg, dat, hdr, inf;
};

struct GroupingResult {
    std::vector<CandidateSet> complete;  // handed to the caller, in order
    std::vector<CandidateSet> waiting;   // sets still missing their .cfg or .dat
    std::optional<std::string> message;  // the stop message, when grouping stopped
};

GroupingResult groupFilesIntoSets(const std::vector<CandidateFile>& files,
                                  const std::vector<CandidateSet>& waiting);

}  // namespace velmor::comtrade
