// libFuzzer target: the analyses on whatever a combined file reads as —
// fault timing, fault classification (the half-cycle scan, evidence, cause)
// and the protection analyses (distance, fault location, differential,
// directional, overcurrent). The input is a .cff; inputs the reader refuses
// end there. Nothing may throw out of the analyses, and each input must
// finish within the per-input time limit scripts/fuzz sets: the work has to
// stay bounded by the number of samples whatever the time stamps say.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/comtrade/file_set.h"
#include "core/protection/fault_json.h"
#include "core/protection/protection_json.h"
#include "fuzz_support.h"

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    comtrade::ReadOptions options;
    options.limits.maxOutputBytes = 64ULL << 20;
    comtrade::Recording rec;
    try {
        rec = comtrade::parseCFFFile(bytes, options);
    } catch (const comtrade::ParseError&) {
        return 0;
    }
    fuzz::checkRecording(rec);
    const auto fault = protection::faultAnalysisJson(rec);
    protection::ProtectionJsonInputs in;
    const auto& timing = fault["faultTiming"];
    if (timing["inceptionMs"].is_number())
        in.inceptionMs = timing["inceptionMs"].get<double>();
    if (timing["clearanceMs"].is_number())
        in.clearanceMs = timing["clearanceMs"].get<double>();
    protection::protectionAnalysisJson(rec, in);
    return 0;
}
