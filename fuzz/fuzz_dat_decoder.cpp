// libFuzzer target: the data decoder. The first HEADER_BYTES bytes of the
// input choose a configuration (format, 0-40 analog and 0-40 digital
// channels, declared sample count, time multiplier, sample-rate segments,
// scaling, start and trigger times) within what the configuration parser can
// produce; the rest is the data file. Only ParseError may escape.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/comtrade/dat_decoder.h"
#include "fuzz_support.h"

using namespace velmor::comtrade;

namespace {

// Reserves the first 24 bytes for choosing the configuration. The reader takes at most 21 of them
// (five fixed choices, the time multiplier, the segment count, four per segment for up to three
// segments, and two time stamps), so the body always starts at byte 24 however many segments are
// chosen.
constexpr size_t HEADER_BYTES = 24;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Reads choice bytes in order and yields 0 past the end, so a short input still builds a full
// configuration from each table's first entry.
class HeaderReader {
public:
    HeaderReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    // Uses the byte modulo the table size as the index, e.g. byte 10 on the eight TIME_MULTS gives
    // index 2, which is 1000.
    template <size_t N>
    double pick(const double (&table)[N]) { return table[byte() % N]; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

const char* const FORMATS[] = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};
const double TIME_MULTS[] = {1, 0.001, 1000, 1e-300, 1e300, 0.5, 3.3e-5, 1e9};
const double RATES[] = {0, 1200, 4000, 1e-300, 1e300, -50, INF, 0.001};
const double MULTIPLIERS[] = {1, -1, 0, 1e-6, 1e6, 1e300, INF, -INF, 3.0517578125e-5};
const double OFFSETS[] = {0, 1, -1e9, 1e300, -INF, 0.25};
const double DATE_TIMES[] = {0, 1.7e12, 1.7e12 + 100, NaN, -1e15, 8.64e15};

// Maps mode modulo 6 to an end sample: zero, the word, its negation, a large fixed count, or
// either long long extreme. For example, mode 8 gives case 2, so the end sample is minus the word.
long long endSampleFrom(uint8_t mode, uint16_t value) {
    switch (mode % 6) {
        case 0: return 0;
        case 1: return value;
        case 2: return -static_cast<long long>(value);
        case 3: return 10'000'001;
        case 4: return std::numeric_limits<long long>::max();
        default: return std::numeric_limits<long long>::min();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeaderReader h(data, size);
    ComtradeConfig cfg;
    // The modulo 41 keeps each channel count within 0-40.
    cfg.dataFileType = FORMATS[h.byte() % 4];
    cfg.totalAnalogChannels = h.byte() % 41;
    cfg.totalDigitalChannels = h.byte() % 41;
    cfg.totalChannels = cfg.totalAnalogChannels + cfg.totalDigitalChannels;
    const uint8_t multChoice = h.byte();
    const uint8_t offsetChoice = h.byte();
    for (int k = 0; k < cfg.totalAnalogChannels; ++k) {
        AnalogChannel ch;
        ch.index = k + 1;
        ch.name = "A" + std::to_string(k + 1);
        // Mostly plain scaling; a few channels take the extreme choices.
        ch.multiplier = MULTIPLIERS[(k % 7 == 0 ? multChoice : 0) % std::size(MULTIPLIERS)];
        ch.offset = OFFSETS[(k % 5 == 0 ? offsetChoice : 0) % std::size(OFFSETS)];
        cfg.analogChannels.push_back(ch);
    }
    for (int j = 0; j < cfg.totalDigitalChannels; ++j) {
        DigitalChannel ch;
        ch.index = j + 1;
        ch.name = "D" + std::to_string(j + 1);
        cfg.digitalChannels.push_back(ch);
    }
    cfg.timeMult = h.pick(TIME_MULTS);
    const int segments = h.byte() % 4;
    cfg.numberOfSampleRates = segments;
    // Even with zero segments one rate entry is pushed, so back() below always has an element
    // while numberOfSampleRates stays 0.
    for (int k = 0; k < (segments == 0 ? 1 : segments); ++k) {
        const double rate = h.pick(RATES);
        const uint8_t mode = h.byte();
        const uint16_t value = h.word();
        cfg.sampleRates.push_back({rate, endSampleFrom(mode, value)});
    }
    cfg.totalSamples = cfg.sampleRates.back().endSample;
    cfg.startTime = h.pick(DATE_TIMES);
    cfg.triggerTime = h.pick(DATE_TIMES);

    // Clamping keeps size - bodyOffset from wrapping when the input is shorter than the header.
    const size_t bodyOffset = size < HEADER_BYTES ? size : HEADER_BYTES;
    const std::string_view body(reinterpret_cast<const char*>(data) + bodyOffset, size - bodyOffset);
    DecodeLimits limits;
    limits.maxOutputBytes = 256ULL << 20;
    std::string lastWarning;
    const WarningSink warn = [&](const std::string& w) { lastWarning = w; };
    try {
        const RecordingSamples s = decodeDataFile(body, cfg, warn, limits);
        velmor::fuzz::checkSamplesShape(s, cfg.analogChannels.size(), cfg.digitalChannels.size());
        // A successful decode must yield at least one time stamp.
        if (s.size() == 0) velmor::fuzz::fail("decoder returned no samples without an error");
        // Digital values are required to be 0 or 1 only for the binary formats.
        if (cfg.dataFileType != "ASCII")
            for (const auto& d : s.digital)
                for (uint8_t b : d)
                    if (b > 1) velmor::fuzz::fail("binary digital sample is not a bit");
        validateDecodedData(cfg, s, warn);
    } catch (const ParseError&) {
    }
    return 0;
}
