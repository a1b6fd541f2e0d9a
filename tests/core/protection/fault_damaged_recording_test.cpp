#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/comtrade/file_set.h"
#include "core/protection/fault_json.h"
#include "core/protection/protection_json.h"

namespace velmor::protection {
namespace {

constexpr double PI = 3.14159265358979323846;

// A FLOAT32 recording of a phase-A fault that never clears: 6 channels,
// 5 kHz, `samples` records, fault from 200 ms.
comtrade::RecordingFileSet float32Recording(int samples) {
    std::string cfg = "DAMAGED,1,2013\r\n6,6A,0D\r\n";
    const char* names[] = {"VA", "VB", "VC", "IA", "IB", "IC"};
    for (int k = 0; k < 6; ++k) {
        cfg += std::to_string(k + 1) + "," + names[k] + "," + std::string(1, names[k][1]) + ",," +
               (k < 3 ? "V" : "A") + ",1,0,0,-3.4e38,3.4e38,1,1,P\r\n";
    }
    cfg += "50\r\n1\r\n5000," + std::to_string(samples) +
           "\r\n01/01/2024,00:00:00.000000\r\n01/01/"
           "2024,00:00:00.200000\r\nFLOAT32\r\n1\r\n0,0\r\n0,0\r\n";
    std::string dat;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 5.0;  // ms
        const bool fault = t >= 200;
        const auto number = static_cast<uint32_t>(i + 1);
        const auto stamp = static_cast<int32_t>(std::lround(t * 1000));
        dat.append(reinterpret_cast<const char*>(&number), 4);
        dat.append(reinterpret_cast<const char*>(&stamp), 4);
        for (int k = 0; k < 6; ++k) {
            const double w = 2 * PI * 50 * t / 1000 - (k % 3) * 2 * PI / 3;
            double v;
            if (k < 3) {
                v = 63500 * std::sqrt(2.0) * (fault && k == 0 ? 0.3 : 1) * std::cos(w);
            } else {
                const double lag = (fault && k == 3 ? 80 : 20) * PI / 180;
                v = 400 * std::sqrt(2.0) * (fault && k == 3 ? 10 : 1) * std::cos(w - lag);
            }
            const auto f = static_cast<float>(v);
            dat.append(reinterpret_cast<const char*>(&f), 4);
        }
    }
    comtrade::RecordingFileSet set;
    set.cfg = comtrade::NamedBytes{"damaged.cfg", cfg};
    set.dat = comtrade::NamedBytes{"damaged.dat", dat};
    return set;
}

// Nine stray bytes in the data file (as a transfer can leave them) misalign
// every later record: their time stamps are garbage, out of order, and the
// last one lies about 35 minutes after the first. The analyses still answer,
// in work bounded by the number of samples (they once stepped through the
// garbage time span in quarter cycles with a linear search at every step).
TEST(DamagedRecording, StrayBytesInTheDataFileStillGetAnAnswer) {
    comtrade::RecordingFileSet set = float32Recording(5001);
    set.dat->bytes.insert(2000 * 32, std::string("\x13\x37\xc0\xff\xee\x42\x00\x7f\x80", 9));
    const comtrade::Recording rec = comtrade::parseRecordingFiles(set);
    ASSERT_EQ(rec.samples.size(), 5001u);
    // With its declared rate the recording is timed from the rate; the
    // analyses must answer either way.

    const auto fault = faultAnalysisJson(rec);
    EXPECT_DOUBLE_EQ(fault["faultTiming"]["inceptionMs"].get<double>(), 200);
    ProtectionJsonInputs in;
    in.inceptionMs = fault["faultTiming"]["inceptionMs"].get<double>();
    in.clearanceMs = fault["faultTiming"]["clearanceMs"].get<double>();
    const auto protection = protectionAnalysisJson(rec, in);
    EXPECT_TRUE(protection.contains("directional"));
}

}  // namespace
}  // namespace velmor::protection
