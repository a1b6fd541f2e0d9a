// libFuzzer target: the combined-file parser on the whole input (section
// splitting, text decoding, configuration, data and header handling).
// Only ParseError may escape.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/comtrade/file_set.h"
#include "fuzz_support.h"

using namespace velmor::comtrade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadOptions options;
    options.limits.maxOutputBytes = 256ULL << 20;
    std::string lastWarning;
    options.warn = [&](const std::string& w) { lastWarning = w; };
    try {
        const Recording r = parseCFFFile(bytes, options);
        velmor::fuzz::checkRecording(r);
    } catch (const ParseError&) {
    }
    return 0;
}
