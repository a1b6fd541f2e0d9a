// Which time axis a recording gets: hand-made files whose stamps agree with
// their declared rates keep them bit for bit; stamps that go back, wrap
// around or are spaced in the wrong unit give way to the rates, and the
// recording says why.

#include "core/comtrade/time_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

struct Segment {
    double rate;
    long long endSample;
};

// A one-channel ASCII (or FLOAT32) recording with the given rates and stamps.
struct HandMade {
    int revision = 1999;
    std::string clock = "10:00:00.000000";  // fraction digits set the 2013 stamp unit
    std::vector<Segment> rates;
    std::vector<double> stamps;
    std::string type = "ASCII";

    std::string cfg() const {
        std::string s = "SUB,REC," + std::to_string(revision) + "\n2,1A,1D\n";
        s += "1,IA,A,,A,1,0,0,-99999,99999,1,1,P\n2,TRIP,,,0\n50\n";
        s += std::to_string(rates.size()) + "\n";
        for (const auto& r : rates)
            s += formatShortest(r.rate) + "," + std::to_string(r.endSample) + "\n";
        s += "01/02/2024," + clock + "\n01/02/2024," + clock + "\n" + type + "\n1\n";
        return s;
    }

    std::string dat() const {
        std::string out;
        for (size_t k = 0; k < stamps.size(); ++k) {
            const double value = std::sin(0.3 * static_cast<double>(k));
            if (type == "ASCII") {
                out += std::to_string(k + 1) + "," + formatShortest(stamps[k]) + "," +
                       formatShortest(value) + ",0\n";
            } else {
                const auto number = static_cast<uint32_t>(k + 1);
                const auto stamp = static_cast<uint32_t>(stamps[k]);
                const auto v = static_cast<float>(value);
                const uint16_t digital = 0;
                char rec[14];
                std::memcpy(rec, &number, 4);
                std::memcpy(rec + 4, &stamp, 4);
                std::memcpy(rec + 8, &v, 4);
                std::memcpy(rec + 12, &digital, 2);
                out.append(rec, sizeof rec);
            }
        }
        return out;
    }

    Recording open() const { return parseComtradeFiles(cfg(), dat()); }
};

struct Case {
    const char* name;
    HandMade file;
    std::vector<double> times;  // expected, ms; empty: the stamps / 1000 unchanged
    const char* reason;         // fragment of the warning; nullptr: none
};

const Case CASES[] = {
    {"stamps that agree stay",
     {1999, "10:00:00.000000", {{1000, 5}}, {0, 1000, 2000, 3000, 4000}},
     {},
     nullptr},
    {"microsecond rounding of 2400 Hz agrees",
     {1999, "10:00:00.000000", {{2400, 6}}, {0, 417, 833, 1250, 1667, 2083}},
     {},
     nullptr},
    {"rate 0: the stamps are the only time base",
     {1999, "10:00:00.000000", {{0, 4}}, {0, 5, 3, 100}},
     {},
     nullptr},
    {"a gap between segments is real",
     {1999, "10:00:00.000000", {{1000, 3}, {1000, 6}}, {0, 1000, 2000, 500000, 501000, 502000}},
     {},
     nullptr},
    {"stamps that go back",
     {1999, "10:00:00.000000", {{1000, 3}, {1000, 6}}, {0, 1000, 2000, 1000, 2000, 3000}},
     {0, 1, 2, 3, 4, 5},
     "the time stamps go back at sample 4 (2 ms, then 1 ms)."},
    {"stamps in the wrong unit",
     {1999, "10:00:00.000000", {{100, 4}}, {0, 10, 20, 30}},
     {0, 10, 20, 30},
     "the time stamps of samples 1 to 4 are 0.01 ms apart, where 100 Hz gives 10 ms."},
    // The last segment ends at 0: the data file says how many samples there are.
    {"samples after the last segment continue at its rate",
     {1999, "10:00:00.000000", {{1000, 2}, {1000, 0}}, {7, 17, 27, 37}},
     {0.007, 1.007, 2.007, 3.007},
     "are 0.01 ms apart, where 1000 Hz gives 1 ms."},
    {"a gap recorded by sound stamps survives the fallback",
     {1999,
      "10:00:00.000000",
      {{1000, 2}, {1000, 4}, {100, 6}},
      {0, 1000, 50000, 51000, 51001, 51002}},
     {0, 1, 50, 51, 52, 62},
     "the time stamps of samples 5 to 6 are 0.001 ms apart, where 100 Hz gives 10 ms."},
    {"2013 nanosecond stamps",
     {2013, "10:00:00.000000000", {{1000, 3}}, {0, 1000000, 2000000}},
     {0, 1, 2},
     nullptr},
    {"2013 microsecond stamps",
     {2013, "10:00:00.000000", {{1000, 3}}, {0, 1000, 2000}},
     {0, 1, 2},
     nullptr},
    // A nanosecond count passes 2^31 (read unsigned, it keeps increasing) and
    // then 2^32, where the counter starts over.
    {"a wrapped 32-bit counter",
     {2013, "10:00:00.000000000", {{1, 6}}, {0, 1e9, 2e9, 3e9, 4e9, 705032704}, "FLOAT32"},
     {0, 1000, 2000, 3000, 4000, 5000},
     "the time stamps wrap around at sample 6 (4000 ms, then 705.033 ms)."},
};

}  // namespace

TEST(TimeBase, StampsOrDeclaredRates) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Recording r = c.file.open();
        const auto& t = r.samples.timestamps;
        ASSERT_EQ(t.size(), c.file.stamps.size());
        if (c.times.empty()) {
            for (size_t k = 0; k < t.size(); ++k)
                EXPECT_EQ(t[k], c.file.stamps[k] / 1000) << k;
        } else {
            for (size_t k = 0; k < t.size(); ++k)
                EXPECT_NEAR(t[k], c.times[k], 1e-9) << k;
        }
        EXPECT_EQ(r.metadata.durationMs, t.back() - t.front());
        if (c.reason) {
            ASSERT_TRUE(r.metadata.timeBaseWarning);
            EXPECT_EQ(r.metadata.timeBaseWarning->rfind(
                          "Time axis built from the declared sample rates: ", 0),
                      0u);
            EXPECT_NE(r.metadata.timeBaseWarning->find(c.reason), std::string::npos)
                << *r.metadata.timeBaseWarning;
        } else {
            EXPECT_FALSE(r.metadata.timeBaseWarning) << r.metadata.timeBaseWarning.value_or("");
        }
    }
}

TEST(TimeBase, CombinedFilesAndSingleSamples) {
    HandMade wrongUnit{1999, "10:00:00.000000", {{100, 4}}, {0, 10, 20, 30}};
    const Recording cff = parseCFFFile("--- file type: CFG ---\n" + wrongUnit.cfg() +
                                       "--- file type: DAT ---\n" + wrongUnit.dat());
    EXPECT_TRUE(cff.metadata.timeBaseWarning);
    EXPECT_EQ(cff.metadata.durationMs, 30);

    HandMade single{1999, "10:00:00.000000", {{100, 1}}, {12345}};
    const Recording one = single.open();
    EXPECT_FALSE(one.metadata.timeBaseWarning);
    EXPECT_EQ(one.samples.timestamps[0], 12.345);
}

TEST(TimeBase, RateSpans) {
    // Zero-length and repeated segments are left out; samples past the last
    // segment join it.
    const auto spans = rateSpans({{1000, 2}, {1000, 2}, {500, 4}, {500, 4}}, 6);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 0u);
    EXPECT_EQ(spans[0].last, 2u);
    EXPECT_EQ(spans[1].rate, 500);
    EXPECT_EQ(spans[1].last, 6u);
    EXPECT_TRUE(ratesGiveTime(spans));
    EXPECT_FALSE(ratesGiveTime(rateSpans({{1000, 2}, {0, 4}}, 4)));
    EXPECT_FALSE(ratesGiveTime(rateSpans({}, 4)));
    // Fewer than half the spacings outside the tolerance leave the median in it.
    EXPECT_TRUE(spanKeepsItsRate({0, 1, 2, 50, 51}, {1000, 0, 5}));
    EXPECT_FALSE(spanKeepsItsRate({0, 1, 40, 50, 51}, {1000, 0, 5}));
    EXPECT_EQ(medianSpacing({0, 1, 3, 6}, 0, 4), 2);
    EXPECT_EQ(medianSpacing({0, 1, 3, 6, 10}, 0, 5), 2.5);
}
