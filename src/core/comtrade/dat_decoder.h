#pragma once

// Decodes COMTRADE data files (ASCII, BINARY, BINARY32, FLOAT32) into
// RecordingSamples in one pass: every output array is allocated once at its
// final length, binary records are read in place, and an ASCII line is split
// once. Missing or out-of-range values become NaN, never 0.

#include <cstdint>
#include <string_view>

#include "core/comtrade/recording.h"

namespace velmor::comtrade {

constexpr long long MAX_SAMPLES = 10'000'000;

struct DecodeLimits {
    // Upper bound on the bytes of all output arrays together. The sample and
    // channel caps alone still allow a short ASCII file to ask for terabytes
    // (missing digital fields read as 0), so the decoder refuses beyond this.
    // 0 means automatic: 16 bytes of output per byte of data file, at least
    // 512 MiB. Real files need at most about 4 bytes per byte (8-byte values
    // from fields of two or more characters).
    uint64_t maxOutputBytes = 0;
};

// Throws ParseError ("DAT parse error ...") on failure. Time stamps are
// synthesised from the declared sample rates when the file carries none.
RecordingSamples decodeDataFile(std::string_view bytes, const ComtradeConfig& config,
                                const WarningSink& warn = {}, const DecodeLimits& limits = {});

// Checks the decoded arrays against the configuration: throws ParseError
// ("Validation error: ...") on a shape mismatch; warns on a sample-count
// difference and on the first time stamp that goes backwards.
void validateDecodedData(const ComtradeConfig& config, const RecordingSamples& samples,
                         const WarningSink& warn = {});

// Rebuilds an all-equal time axis from the sample rates (or the start and
// trigger times). Returns true when it did.
bool synthesizeTimestamps(std::vector<double>& timestamps, const ComtradeConfig& config,
                          const WarningSink& warn = {});

}  // namespace velmor::comtrade
