// Real recordings (tests/corpus): fault timing,
// classification and cause run on every recording without failing, and the
// results hold together (window order, segment order, no more points kept
// than scanned, JSON serialisable).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"
#include "core/protection/fault_json.h"
#include "support/corpus_files.h"

namespace velmor::protection {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpusConfigs() {
    std::vector<fs::path> out;
    const fs::path root = VELMOR_CORPUS_DIR;
    std::error_code ec;
    // An unset or missing root, or an error reading it, gives an empty list, and the test then
    // skips.
    if (root.empty() || !fs::is_directory(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        // Lowercasing the extension means .CFG and .Cfg are collected too, at any depth below the
        // root.
        if (comtrade::toLowerAscii(e.path().extension().string()) == ".cfg") out.push_back(e.path());
    }
    // Sorting gives a fixed order, so a failure names the same recording on each run.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<comtrade::Recording> open(const fs::path& cfg) {
    comtrade::RecordingFileSet set;
    set.cfg = comtrade::NamedBytes{cfg.filename().string(), velmor::test::readFileBytes(cfg)};
    if (const auto dat = velmor::test::findCompanion(cfg, ".dat"))
        set.dat = comtrade::NamedBytes{dat->filename().string(), velmor::test::readFileBytes(*dat)};
    // A configuration without a data file next to it, or one the parser rejects, yields nullopt,
    // and the caller skips it.
    if (!set.dat) return std::nullopt;
    try {
        return comtrade::parseRecordingFiles(set);
    } catch (...) {
        return std::nullopt;  // parser failures are the readers' tests' concern
    }
}

TEST(FaultCorpus, EveryRecordingAnalysesConsistently) {
    const auto configs = corpusConfigs();
    if (configs.empty()) GTEST_SKIP() << "corpus not available";
    int analysed = 0;
    for (const auto& cfg : configs) {
        const auto rec = open(cfg);
        // Skipped recordings are not counted, so the final check needs at least one recording that
        // was actually analysed.
        if (!rec || rec->samples.timestamps.empty()) continue;
        ++analysed;
        const auto& t = rec->samples.timestamps;
        const double f = analysis::nominalFrequencyOrDefault(rec->metadata.nominalFrequency);
        const auto ft = detectFaultTiming(rec->samples.analog, rec->analogChannels, t, f);
        // A negative inception or clearance means it was not found, so order and range are checked
        // only for values that were found.
        if (ft.inceptionMs >= 0 && ft.clearanceMs >= 0) {
            EXPECT_GT(ft.clearanceMs, ft.inceptionMs) << cfg;
        }
        if (ft.inceptionMs >= 0) {
            EXPECT_GE(ft.inceptionMs, t.front()) << cfg;
            EXPECT_LE(ft.inceptionMs, t.back()) << cfg;
        }
        // Classification is scanned within the timing window just found; an empty result means
        // nothing was classified, and those checks are skipped.
        const auto tl = scanFaultClassification(rec->samples.analog, rec->analogChannels, t, f, ft);
        if (tl) {
            ASSERT_FALSE(tl->segments.empty()) << cfg;
            // Short lead-in segments are dropped, so the kept points are at most
            // the scanned ones.
            int points = 0;
            for (const auto& s : tl->segments) {
                points += s.pointCount;
                EXPECT_LE(s.startMs, s.endMs) << cfg;
            }
            if (!tl->scanPoints.empty()) {
                EXPECT_LE(points, static_cast<int>(tl->scanPoints.size())) << cfg;
            }
            for (const auto& ev : tl->segmentEvidence) {
                // Each segment's evidence needs a confidence in [0, 1] and a decision trail that
                // ends with the final classification step.
                EXPECT_GE(ev.confidence, 0) << cfg;
                EXPECT_LE(ev.confidence, 1) << cfg;
                ASSERT_FALSE(ev.decisionTrail.empty()) << cfg;
                EXPECT_EQ(ev.decisionTrail.back().test, "Classification complete") << cfg;
            }
        }
        const auto json = faultAnalysisJson(*rec);
        // The whole fault analysis object must dump to text for every recording.
        EXPECT_NO_THROW((void)json.dump()) << cfg;
    }
    EXPECT_GT(analysed, 0);
}

}  // namespace
}  // namespace velmor::protection
