// Real recordings from public repositories (tests/corpus): every one that has
// its data must open, or fail with the exact message the reading rules give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/comtrade/cfg_parser.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"
#include "support/corpus_files.h"

using namespace velmor::comtrade;
namespace fs = std::filesystem;

namespace {

const fs::path CORPUS = VELMOR_CORPUS_DIR;

// Picks how to read a recording from its path. A path ending in .cff, in any letter case, is
// parsed as one combined file. Otherwise a .cff beside it, if findCompanion finds one, is used
// instead of the .cfg. Failing that, the .cfg is bundled with whichever .dat and .hdr companions
// exist and passed to parseRecordingFiles. A companion that is absent leaves its member of the set
// at its default.
Recording open(const fs::path& p) {
    const std::string ext = toLowerAscii(p.extension().string());
    if (ext == ".cff")
        return parseCFFFile(velmor::test::readFileBytes(p));
    if (auto cff = velmor::test::findCompanion(p, ".cff"))
        return parseCFFFile(velmor::test::readFileBytes(*cff));  // a combined file wins
    RecordingFileSet set;
    // Each part carries its own file name next to its bytes, so parseRecordingFiles sees the names
    // as they are on disk.
    set.cfg = NamedBytes{p.filename().string(), velmor::test::readFileBytes(p)};
    if (auto dat = velmor::test::findCompanion(p, ".dat"))
        set.dat = NamedBytes{dat->filename().string(), velmor::test::readFileBytes(*dat)};
    if (auto hdr = velmor::test::findCompanion(p, ".hdr"))
        set.hdr = NamedBytes{hdr->filename().string(), velmor::test::readFileBytes(*hdr)};
    return parseRecordingFiles(set);
}

// One corpus entry: either the sample count the recording must decode to, or -1 together with the
// exact ParseError text. The first test checks both directions: a case with a message fails if it
// opens, and a case without one fails if it throws.
struct Expected {
    const char* path;
    long long samples;  // -1: fails with `error`
    const char* error;
};

// Paths are relative to CORPUS, and every listed file must exist. A missing file fails the test
// instead of being skipped. Only the last entry is expected to fail, and its message must match
// character for character.
const Expected CASES[] = {
    {"Esticonv__Wisp.Comtrade/1.cfg", 5316, nullptr},
    {"Esticonv__Wisp.Comtrade/2.cfg", 19679, nullptr},
    {"Esticonv__Wisp.Comtrade/3.cfg", 1360, nullptr},
    {"Esticonv__Wisp.Comtrade/4.CFG", 2399, nullptr},
    {"Esticonv__Wisp.Comtrade/5.cfg", 202, nullptr},
    {"dparrini__python-comtrade/sample_ascii.cff", 40, nullptr},
    {"dparrini__python-comtrade/sample_ascii.cfg", 40, nullptr},
    {"dparrini__python-comtrade/sample_bin.cfg", 5, nullptr},
    {"dparrini__python-comtrade/sample_float32.cff", 301, nullptr},
    {"dparrini__python-comtrade/sample_iso8859-1.cfg", 40, nullptr},
    {"dparrini__python-comtrade/sample_iso8859-1_bin.cfg", 40, nullptr},
    {"drewsilcock__comtrade/real_1999_bin.cfg", 8000, nullptr},
    {"drewsilcock__comtrade/sample_2013_ascii.cff", 40, nullptr},
    {"drewsilcock__comtrade/sample_2013_ascii.cfg", 40, nullptr},
    {"gabrieldelaparra__ComtradeHandler/Comtrade1.cfg", 7200, nullptr},
    {"ijlyttle__ieeecomtrade/keating_1999.CFG", 2048, nullptr},
    {"pnnl__oedisi_transients/f1_1b274run.cfg", 40001, nullptr},
    {"tshort__COMTRADE.jl/1991-ascii-sel.cfg", 480, nullptr},
    {"tshort__COMTRADE.jl/1999-ascii-pq.cfg", 3584, nullptr},
    {"tshort__COMTRADE.jl/1999-binary-hif-sel.cfg", 20700, nullptr},
    {"yonwoo9__go-comtrade/test1.cfg", 11001, nullptr},
    {"yonwoo9__go-comtrade/test2.cfg", 950, nullptr},
    {"zhangsonggui__comtrade-io/ascii_1991.cfg", 2131, nullptr},
    {"zhangsonggui__comtrade-io/ascii_cff_2013.cff", -1,
     "CFF parse error: Missing CFG section. A valid CFF file must contain a '--- file type: CFG "
     "---' section."},
};

// Configuration files whose data file is not in the corpus still parse.
const char* const CONFIG_ONLY[] = {
    "dparrini__python-comtrade/sample_ascii_utf-8.cfg",
    "dparrini__python-comtrade/sample_sub_char.cfg",
    "drewsilcock__comtrade/sample_2013_ascii_utf8.cfg",
    "drewsilcock__comtrade/sample_2013_bin.cfg",
    "zhangsonggui__comtrade-io/ascii_1999.cfg",
    "zhangsonggui__comtrade-io/binary_1999.cfg",
    "LionMux__comtrade-fault-preprocessing/3.1.1(K3, 1A).cfg",
};

// Recordings whose time stamps cannot be the time axis: it comes from their
// declared rates. Before, they opened as 1,704,197 ms, 17,241 ms and 3 ms.
struct TimeBaseCase {
    const char* path;
    // The span the declared rates give, in ms. For example, 7199 / 1.2 is 7200 samples at 1.2
    // samples per ms, about 5999.17 ms. 949 is 950 samples 1 ms apart, and 3000 is 301 samples 10
    // ms apart.
    double durationMs;
    // A fragment that must appear somewhere in the recording's timeBaseWarning, not the whole
    // warning.
    const char* reason;
};
// Each path here is also in CASES. These recordings, and no others, must carry a timeBaseWarning
// after opening.
const TimeBaseCase TIME_FROM_RATES[] = {
    // 2013 FLOAT32, nanosecond stamps (nine-digit clock) whose 32-bit count
    // passes 2^31 and then starts over.
    {"gabrieldelaparra__ComtradeHandler/Comtrade1.cfg", 7199 / 1.2,
     "wrap around at sample 5155 (4294.16 ms, then 0.030986 ms)."},
    // Five 200-sample blocks whose stamps restart, the first 16.9 s earlier.
    {"yonwoo9__go-comtrade/test2.cfg", 949, "go back at sample 401 (17291 ms, then 17092 ms)."},
    // 100 Hz declared; stamps 10 units apart in a nine-digit (nanosecond) clock.
    {"dparrini__python-comtrade/sample_float32.cff", 3000,
     "samples 1 to 301 are 1e-05 ms apart, where 100 Hz gives 10 ms."},
};

// Looks a path up by its text, since CASES and this table hold separate string literals. nullptr
// means the recording must keep its own time stamps.
const TimeBaseCase* timeBaseCase(const char* path) {
    for (const auto& c : TIME_FROM_RATES)
        if (std::string_view(c.path) == path)
            return &c;
    return nullptr;
}

// One-cycle RMS of an analog channel around `atMs`, from the time axis alone.
double oneCycleRms(const Recording& r, size_t channel, double atMs, size_t& samples) {
    // Sums squares over one nominal cycle centred on atMs, choosing samples by their time stamps
    // only. The cycle falls back to 50 Hz when the metadata frequency is not positive: 50 Hz gives
    // 20 ms and 60 Hz about 16.67 ms. `samples` reports how many values were used.
    const double cycle = 1000 / (r.metadata.nominalFrequency > 0 ? r.metadata.nominalFrequency : 50);
    double sum = 0;
    samples = 0;
    for (size_t k = 0; k < r.samples.size(); ++k) {
        const double t = r.samples.timestamps[k];
        const double v = r.samples.analog[channel][k];
        // The window is half-open, so a stamp exactly on its upper edge is left out. Non-finite
        // values, such as decoded missing-value markers, are neither summed nor counted. At 1000
        // samples per second and 50 Hz, the window holds 20 samples.
        if (t >= atMs - cycle / 2 && t < atMs + cycle / 2 && std::isfinite(v)) {
            sum += v * v;
            ++samples;
        }
    }
    // An empty window returns 0 rather than dividing by zero, and it leaves `samples` at 0.
    return samples ? std::sqrt(sum / static_cast<double>(samples)) : 0;
}

}  // namespace

TEST(Corpus, EveryRecordingOpensOrFailsWithItsMessage) {
    // Unlike the code-page test, this one fails when the corpus is absent.
    ASSERT_TRUE(fs::exists(CORPUS)) << CORPUS;
    for (const auto& c : CASES) {
        const fs::path p = CORPUS / c.path;
        ASSERT_TRUE(fs::exists(p)) << p;
        try {
            const Recording r = open(p);
            // On success the count must match and no error may be expected. A case that lists a
            // message but still opens fails the next check.
            EXPECT_EQ(static_cast<long long>(r.samples.size()), c.samples) << c.path;
            EXPECT_EQ(c.error, nullptr) << c.path;
            // Every other recording keeps its own time stamps.
            EXPECT_EQ(r.metadata.timeBaseWarning.has_value(), timeBaseCase(c.path) != nullptr)
                << c.path;
            // From the second sample on, no time stamp may be NaN. This applies only to cases that
            // expect samples.
            for (size_t t = 1; t < r.samples.size() && c.samples > 0; ++t)
                ASSERT_FALSE(std::isnan(r.samples.timestamps[t])) << c.path;
        } catch (const ParseError& e) {
            // A throw from a case that expected success stops the whole test, printing the message
            // it got.
            ASSERT_NE(c.error, nullptr) << c.path << ": " << e.what();
            // Converted to std::string so that text is compared, not pointers.
            EXPECT_EQ(std::string(e.what()), c.error) << c.path;
        }
    }
}

TEST(Corpus, ConfigurationsWithoutDataParse) {
    // Only the configuration is read, from bytes decoded to text by readComtradeText. The data
    // file is never looked for, and the test only checks that parsing does not throw.
    for (const char* path : CONFIG_ONLY) {
        const fs::path p = CORPUS / path;
        ASSERT_TRUE(fs::exists(p)) << p;
        EXPECT_NO_THROW(parseConfiguration(readComtradeText(velmor::test::readFileBytes(p))))
            << path;
    }
}

TEST(Corpus, TextDecodingAndEmptyTimeColumn) {
    const fs::path iso = CORPUS / "dparrini__python-comtrade/sample_iso8859-1.cfg";
    // Each check here runs only if its file is present, so an absent file passes silently.
    if (fs::exists(iso)) {
        // The expected name is written as UTF-8 bytes. The code-page test reports windows-1252 for
        // this file, so the reader must convert the name, not copy it.
        EXPECT_EQ(open(iso).metadata.stationName, "Esta\xC3\xA7\xC3\xA3o de Medi\xC3\xA7\xC3\xA3o");
    }
    const fs::path keating = CORPUS / "ijlyttle__ieeecomtrade/keating_1999.CFG";
    if (fs::exists(keating)) {
        const Recording r = open(keating);
        // With an empty time column the axis comes from the rate. The first stamp is 0, and the
        // next is 1000 / 30707.244140625, about 0.032566 ms.
        EXPECT_EQ(r.samples.timestamps[0], 0);
        EXPECT_NEAR(r.samples.timestamps[1], 1000 / 30707.244140625, 1e-9);
    }
}

TEST(Corpus, StampsThatCannotBeTheTimeAxisGiveWayToTheRates) {
    for (const auto& c : TIME_FROM_RATES) {
        SCOPED_TRACE(c.path);
        // Opening must succeed here; a ParseError is not caught and fails the test.
        const Recording r = open(CORPUS / c.path);
        EXPECT_NEAR(r.metadata.durationMs, c.durationMs, 1e-6);
        ASSERT_TRUE(r.metadata.timeBaseWarning);
        EXPECT_NE(r.metadata.timeBaseWarning->find(c.reason), std::string::npos)
            << *r.metadata.timeBaseWarning;
        // A cycle in the middle holds rate / frequency samples, and they are
        // not all zero.
        const double rate = r.metadata.sampleRates.front().rate;
        const double f = r.metadata.nominalFrequency > 0 ? r.metadata.nominalFrequency : 50;
        size_t inCycle = 0;
        // Takes the window at the middle of the rate-derived duration, so it lies inside the
        // recording whatever the stamps held.
        const double rms = oneCycleRms(r, 0, r.metadata.durationMs / 2, inCycle);
        // Allows one sample either way for the window edges. At 1000 samples per second and 50 Hz,
        // about 20 samples are expected.
        EXPECT_NEAR(static_cast<double>(inCycle), rate / f, 1);
        // A positive RMS shows the window found finite values that are not all zero.
        EXPECT_GT(rms, 0);
    }
}

TEST(Corpus, NationalCodePagesReadAsWritten) {
    // The whole test is skipped when the corpus is absent, and each file is skipped on its own
    // when missing.
    if (!fs::exists(CORPUS))
        GTEST_SKIP() << "corpus not present";
    struct Named {
        const char* path;
        const char* encoding;
        const char* station;
        const char* device;
        // Channels whose names are pure ASCII are passed over. nullptr skips the channel check.
        const char* channel;  // the first channel with a non-ASCII name
    };
    // A nullptr device skips the device-name check. The encoding names are compared as exact
    // strings against metadata.textEncoding.
    const Named NAMED[] = {
        {"Esticonv__Wisp.Comtrade/1.cfg", "windows-1251", "11", "терминал версия 101110",
         "ЗМН-1 пуск"},
        {"Esticonv__Wisp.Comtrade/2.cfg", "windows-1251", "Неизвестный регистратор", "576",
         "Ua_1СШ-110_ТН_110кВ"},
        {"yonwoo9__go-comtrade/test2.cfg", "GB18030", "南自线路保护PSL603", "78", "1-A相跳闸"},
        {"zhangsonggui__comtrade-io/ascii_1991.cfg", "GB18030", "UNREAL SUBSTATION", "DEMOTEST",
         "Ua对侧"},
        {"dparrini__python-comtrade/sample_iso8859-1.cfg", "windows-1252", "Estação de Medição",
         "Oscilógrafo", nullptr},
        {"dparrini__python-comtrade/sample_iso8859-1_bin.cfg", "windows-1252", "Estação de Medição",
         "Oscilógrafo", nullptr},
        {"drewsilcock__comtrade/real_1999_bin.cfg", "UTF-8", "Relay 1", nullptr, nullptr},
    };
    for (const Named& n : NAMED) {
        const fs::path p = CORPUS / n.path;
        if (!fs::exists(p))
            continue;
        const Recording r = open(p);
        EXPECT_EQ(r.metadata.textEncoding, n.encoding) << n.path;
        EXPECT_EQ(r.metadata.stationName, n.station) << n.path;
        if (n.device)
            EXPECT_EQ(r.metadata.deviceId, n.device) << n.path;
        if (!n.channel)
            continue;
        const auto& names = r.metadata.channelNames;
        // Finds the first name holding any byte at or above 0x80, which in the decoded UTF-8 means
        // a non-ASCII character.
        const auto first = std::find_if(names.begin(), names.end(), [](const std::string& name) {
            return !std::all_of(name.begin(), name.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        });
        // The test stops if no such channel exists, since dereferencing end() would be invalid.
        ASSERT_NE(first, names.end()) << n.path;
        EXPECT_EQ(*first, n.channel) << n.path;
    }
}
