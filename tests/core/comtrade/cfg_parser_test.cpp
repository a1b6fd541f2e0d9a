/*
 * Checks parseConfiguration on COMTRADE configuration text. CfgText holds one valid file line by
 * line, so each test swaps a single line and rebuilds the text with str(). errorOf runs the parser
 * and returns the ParseError message, or an empty string when parsing succeeds, so a missing error
 * still fails the comparison. The tests cover every parsed field, tolerated line endings and
 * padding, how the revision year decides date order and the time-stamp unit, lenient fields,
 * channel-count limits and the exact wording of each error.
 */
#include "core/comtrade/cfg_parser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

// A small valid configuration; `analogLine`, `rates` etc. can be replaced.
struct CfgText {
    std::string station = "STATION,DEVICE,1999";
    std::string counts = "3,2A,1D";
    // Analog lines follow the standard field order: index, name, phase, circuit, unit, multiplier,
    // offset, skew, min, max, primary, secondary, and P or S for the side the values are recorded
    // on.
    std::string analog1 = "1,IA,A,,A,8.034294E-005,0,0,-30065,32759,2000,1,S";
    std::string analog2 = "2,VA,A,,kV,0.01,0.5,0,-32767,32767,400000,100,P";
    std::string digital = "3,TRIP,,,0";
    std::string frequency = "50";
    std::string rateCount = "1";
    std::string rate = "1000,369";
    std::string start = "10/05/2020,01:24:58.676000";
    std::string trigger = "10/05/2020,01:24:58.776000";
    std::string type = "ASCII";
    std::string tail = "1";

    // Every line, the last one included, ends with a newline.
    std::string str() const {
        return station + "\n" + counts + "\n" + analog1 + "\n" + analog2 + "\n" + digital + "\n" +
               frequency + "\n" + rateCount + "\n" + rate + "\n" + start + "\n" + trigger + "\n" +
               type + "\n" + tail + "\n";
    }
};

std::string errorOf(const std::string& text) {
    try {
        parseConfiguration(text);
    } catch (const ParseError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ConfigurationParser, ReadsEveryField) {
    const ComtradeConfig c = parseConfiguration(CfgText{}.str());
    EXPECT_EQ(c.stationName, "STATION");
    EXPECT_EQ(c.deviceId, "DEVICE");
    EXPECT_EQ(c.revisionYear, 1999);
    EXPECT_EQ(c.totalChannels, 3);
    ASSERT_EQ(c.analogChannels.size(), 2u);
    const AnalogChannel& ia = c.analogChannels[0];
    EXPECT_EQ(ia.index, 1);
    EXPECT_EQ(ia.name, "IA");
    EXPECT_DOUBLE_EQ(ia.multiplier, 8.034294e-5);
    EXPECT_EQ(ia.offset, 0);
    EXPECT_EQ(ia.min, -30065);
    EXPECT_EQ(ia.max, 32759);
    EXPECT_EQ(ia.primary, 2000);
    EXPECT_EQ(ia.secondary, 1);
    EXPECT_FALSE(ia.isPrimary);
    EXPECT_TRUE(c.analogChannels[1].isPrimary);
    EXPECT_EQ(c.analogChannels[1].offset, 0.5);
    ASSERT_EQ(c.digitalChannels.size(), 1u);
    EXPECT_EQ(c.digitalChannels[0].name, "TRIP");
    EXPECT_EQ(c.nominalFrequency, 50);
    ASSERT_EQ(c.sampleRates.size(), 1u);
    EXPECT_EQ(c.sampleRates[0].rate, 1000);
    EXPECT_EQ(c.totalSamples, 369);
    // With revision 1999 the date is read day first, so 10/05/2020 is 10 May; times come out as
    // UTC with milliseconds.
    EXPECT_EQ(formatIsoUtc(c.startTime), "2020-05-10T01:24:58.676Z");
    EXPECT_EQ(formatIsoUtc(c.triggerTime), "2020-05-10T01:24:58.776Z");
    EXPECT_EQ(c.dataFileType, "ASCII");
    EXPECT_EQ(c.timeMult, 1);
}

TEST(ConfigurationParser, LineEndingsControlZAndTrailingBlankLines) {
    std::string text = CfgText{}.str();
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // A UTF-8 byte order mark, CRLF endings, trailing blank or whitespace-only lines and a closing
    // Ctrl-Z (0x1A) are all accepted.
    const ComtradeConfig c = parseConfiguration("\xEF\xBB\xBF" + crlf + "\r\n  \r\n\x1A");
    EXPECT_EQ(c.stationName, "STATION");
    EXPECT_EQ(c.timeMult, 1);
    CfgText t;
    // A Ctrl-Z in place of the time multiplier line leaves the default of 1.
    t.tail = "\x1A";
    EXPECT_EQ(parseConfiguration(t.str()).timeMult, 1);
}

TEST(ConfigurationParser, RevisionYearAndDateOrder) {
    struct Case {
        std::string station, date, iso;
        int revision;
    };
    // A missing or non-numeric revision year means 1991, which reads the date month first, so
    // 10/05 is 5 October. Two-digit years map 20 to 2020 and 85 to 1985. Fractions beyond
    // milliseconds are cut rather than rounded, and month 13 rolls over to January of the next
    // year.
    const Case cases[] = {
        {"S,D,1999", "10/05/2020,00:00:00", "2020-05-10T00:00:00.000Z", 1999},
        {"S,D,2001", "10/05/2020,00:00:00", "2020-05-10T00:00:00.000Z", 2001},
        {"S,D", "10/05/2020,00:00:00", "2020-10-05T00:00:00.000Z", 1991},
        {"S,D,abc", "10/05/20,00:00:00", "2020-10-05T00:00:00.000Z", 1991},
        {"S,D,1999", "10/05/85,1:24:58.676", "1985-05-10T01:24:58.676Z", 1999},
        {"S,D,1999", "1/1/2020,01:24:58.929414999", "2020-01-01T01:24:58.929Z", 1999},
        {"S,D,1999", "1/1/2020,01:24:58.5", "2020-01-01T01:24:58.500Z", 1999},
        {"S,D,1999", "1/13/2020,00:00:00", "2021-01-01T00:00:00.000Z", 1999},
    };
    for (const auto& c : cases) {
        CfgText t;
        t.station = c.station;
        t.start = c.date;
        t.trigger = c.date;
        const ComtradeConfig cfg = parseConfiguration(t.str());
        EXPECT_EQ(cfg.revisionYear, c.revision) << c.station;
        EXPECT_EQ(formatIsoUtc(cfg.startTime), c.iso) << c.date;
    }
}

TEST(ConfigurationParser, TimeStampUnitFollowsTheClockResolutionFrom2013) {
    struct Case {
        std::string station, start, trigger;
        double unitsPerMs;
    };
    // From revision 2013, nine fractional digits in either the start or the trigger time switch to
    // 1e6 units per ms; otherwise, and always before 2013, the unit is 1000 per ms.
    const Case cases[] = {
        {"S,D,2013", "27/07/2023,09:19:53.156666511", "27/07/2023,09:19:54.156602167", 1e6},
        {"S,D,2013", "27/07/2023,09:19:53.156666", "27/07/2023,09:19:54.156602", 1000},
        {"S,D,2013", "27/07/2023,09:19:53.156666", "27/07/2023,09:19:54.156602167", 1e6},
        {"S,D,2013", "27/07/2023,09:19:53", "27/07/2023,09:19:54", 1000},
        {"S,D,1999", "27/07/2023,09:19:53.156666511", "27/07/2023,09:19:54.156602167", 1000},
    };
    for (const auto& c : cases) {
        CfgText t;
        t.station = c.station;
        t.start = c.start;
        t.trigger = c.trigger;
        EXPECT_EQ(parseConfiguration(t.str()).timeStampUnitsPerMs, c.unitsPerMs)
            << c.station << " " << c.start << " " << c.trigger;
    }
}

TEST(ConfigurationParser, LenientFields) {
    CfgText t;
    // Spaces around counts and lower-case suffixes are accepted. An analog line of ten fields gets
    // offset 0 and, having no ratio fields, primary 1 with isPrimary true.
    t.counts = "3, 2a ,1d";
    t.analog1 = "1,IA,A,,A,1,,0,-1,1";  // empty offset, no ratio fields
    t.frequency = "50 ";
    // A rate count of 0 still reads one rate line, and its total sample count is kept.
    t.rateCount = "0";
    t.rate = "0,2402";
    t.tail = "0";
    const ComtradeConfig c = parseConfiguration(t.str());
    EXPECT_EQ(c.totalAnalogChannels, 2);
    EXPECT_EQ(c.analogChannels[0].offset, 0);
    EXPECT_EQ(c.analogChannels[0].primary, 1);
    EXPECT_TRUE(c.analogChannels[0].isPrimary);
    EXPECT_EQ(c.nominalFrequency, 50);
    EXPECT_EQ(c.numberOfSampleRates, 0);
    ASSERT_EQ(c.sampleRates.size(), 1u);
    EXPECT_EQ(c.sampleRates[0].rate, 0);
    EXPECT_EQ(c.totalSamples, 2402);
    EXPECT_EQ(c.timeMult, 1);

    // The last line is the time multiplier.
    t.tail = "0.001";
    EXPECT_EQ(parseConfiguration(t.str()).timeMult, 0.001);

    CfgText digitalOnly;
    digitalOnly.digital = "3,TRIP,A";  // 1991 layout: third field is the phase
    EXPECT_EQ(parseConfiguration(digitalOnly.str()).digitalChannels[0].phase, "A");
    // A missing normal state reads as 0.
    EXPECT_EQ(parseConfiguration(digitalOnly.str()).digitalChannels[0].normalState, 0);
}

TEST(ConfigurationParser, ChannelCountLimits) {
    CfgText t;
    t.counts = "20000,10000A,10000D";
    // Accepted counts, then the missing channel lines are the error.
    EXPECT_EQ(errorOf(t.str()), "CFG parse error: Analog channel line 3 requires at least 10 fields, got 5: \"3,TRIP,,,0\"");
    // One channel over the limit is refused with the count message.
    t.counts = "1,10001A,0D";
    EXPECT_EQ(errorOf(t.str()),
              "CFG parse error: Channel count exceeds maximum allowed (10000). Analog: 10001, Digital: 0.");
}

TEST(ConfigurationParser, ErrorMessages) {
    struct Case {
        std::function<void(CfgText&)> change;
        std::string message;
    };
    // Where the channel index cannot be read it shows as NaN in the message, an empty field is
    // quoted as a pair of quote marks, and the file type is trimmed before it is quoted.
    const std::vector<Case> cases = {
        {[](CfgText& t) { t.counts = "3,2A"; },
         "CFG parse error: Channel count line must have at least 3 fields, got 2: \"3,2A\""},
        {[](CfgText& t) { t.counts = "3,2,1D"; },
         "CFG parse error: Channel count \"2\" does not end with expected suffix 'A'."},
        {[](CfgText& t) { t.counts = "3,-2A,1D"; }, "CFG parse error: Invalid channel count value: \"-2A\""},
        {[](CfgText& t) { t.counts = "x,2A,1D"; }, "CFG parse error: Invalid total channel count: \"x\""},
        {[](CfgText& t) { t.analog1 = "1,IA,A,,A,,0,0,-1,1"; },
         "CFG parse error: Analog channel 1: invalid multiplier (a): \"\""},
        {[](CfgText& t) { t.analog1 = "x,IA,A,,A,1,b,0,-1,1"; },
         "CFG parse error: Analog channel NaN: invalid offset (b): \"b\""},
        {[](CfgText& t) { t.digital = "3"; },
         "CFG parse error: Digital channel line 1 requires at least 2 fields, got 1: \"3\""},
        {[](CfgText& t) { t.frequency = "-50"; }, "CFG parse error: Invalid nominal frequency: \"-50\""},
        {[](CfgText& t) { t.rateCount = "x"; }, "CFG parse error: Invalid number of sample rates: \"x\""},
        {[](CfgText& t) { t.rate = "1000"; }, "CFG parse error: Sample rate line must have at least 2 fields: \"1000\""},
        {[](CfgText& t) { t.rate = "a,b"; }, "CFG parse error: Invalid sample rate values: \"a,b\""},
        {[](CfgText& t) { t.start = "10/05/2020 01:24:58"; },
         "CFG parse error: start time line is missing comma separator: \"10/05/2020 01:24:58\""},
        {[](CfgText& t) { t.trigger = "10-05-2020,01:24:58"; },
         "CFG parse error: trigger time date must be DD/MM/YYYY, got \"10-05-2020\""},
        {[](CfgText& t) { t.start = "aa/05/2020,01:24:58"; },
         "CFG parse error: start time contains invalid date components: \"aa/05/2020\""},
        {[](CfgText& t) { t.start = "10/05/2020,01:24"; },
         "CFG parse error: start time time must be HH:MM:SS[.SSSSSSSSS], got \"01:24\""},
        {[](CfgText& t) { t.start = "10/05/2020,01 : 24:58"; },
         "CFG parse error: start time time must be HH:MM:SS[.SSSSSSSSS], got \"01 : 24:58\""},
        {[](CfgText& t) { t.type = " binary16 "; },
         "CFG parse error: Unsupported data file type \"binary16\". Expected one of: ASCII, BINARY, BINARY32, FLOAT32"},
    };
    for (const auto& c : cases) {
        CfgText t;
        c.change(t);
        EXPECT_EQ(errorOf(t.str()), c.message);
    }
    // Trailing blank lines are dropped before the line count is checked, which leaves only one
    // line here.
    EXPECT_EQ(errorOf("only one line\n\n"),
              "CFG parse error: File must contain at least 2 lines (station line and channel count line).");
    // The counts promise two analog lines, but the text stops after one.
    EXPECT_EQ(errorOf("S,D,1999\n3,2A,1D\n1,IA,A,,A,1,0,0,-1,1\n"),
              "CFG parse error: Expected 2 analog channel lines but only found 1.");
    EXPECT_EQ(errorOf("S,D,1999\n0,0A,0D\n"), "CFG parse error: Missing nominal frequency line.");
    // A sample rate count of 2 needs two rate lines, and only one follows.
    EXPECT_EQ(errorOf("S,D,1999\n0,0A,0D\n50\n2\n1000,10\n"),
              "CFG parse error: Expected 2 sample rate line(s) but only found 1.");
    EXPECT_EQ(errorOf("S,D,1999\n0,0A,0D\n50\n1\n1000,10\n10/05/2020,01:24:58\n"),
              "CFG parse error: Missing trigger time line.");
    EXPECT_EQ(errorOf("S,D,1999\n0,0A,0D\n50\n1\n1000,10\n10/05/2020,01:24:58\n10/05/2020,01:24:58\n"),
              "CFG parse error: Missing data file type line.");
}
