// libFuzzer target: the configuration parser, on the raw bytes and on the
// text the readers would hand it. Only ParseError may escape the parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/comtrade/cfg_parser.h"
#include "core/comtrade/file_set.h"
#include "fuzz_support.h"

using namespace velmor::comtrade;

namespace {

void parseOnce(std::string_view text) {
    try {
        const ComtradeConfig cfg = parseConfiguration(text);
        if (cfg.analogChannels.size() != static_cast<size_t>(cfg.totalAnalogChannels))
            velmor::fuzz::fail("analog channel list differs from its count");
        if (cfg.digitalChannels.size() != static_cast<size_t>(cfg.totalDigitalChannels))
            velmor::fuzz::fail("digital channel list differs from its count");
        if (cfg.totalAnalogChannels < 0 || cfg.totalDigitalChannels < 0)
            velmor::fuzz::fail("negative channel count accepted");
        if (!(cfg.timeMult > 0)) velmor::fuzz::fail("time multiplier is not positive");
    } catch (const ParseError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    parseOnce(bytes);
    parseOnce(readComtradeText(bytes));
    return 0;
}
