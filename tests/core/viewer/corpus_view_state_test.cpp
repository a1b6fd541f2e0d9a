// Real recordings from public repositories: a freshly opened view state
// survives its stored form unchanged, and the readout at the initial cursor
// holds one row per channel and finite values where the recording has them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"
#include "core/viewer/display_config.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/readout.h"
#include "support/corpus_files.h"

namespace velmor::viewer {
namespace {

namespace fs = std::filesystem;

// A .cff opens on its own; a .cfg needs a .dat found beside it. A missing .dat or any exception
// gives nullopt, so the loop skips that recording.
std::optional<comtrade::Recording> openRecording(const fs::path& p) {
    try {
        // The extension is lowercased so ".CFF" matches as well.
        if (comtrade::toLowerAscii(p.extension().string()) == ".cff") {
            return comtrade::parseCFFFile(test::readFileBytes(p));
        }
        comtrade::RecordingFileSet set;
        set.cfg = comtrade::NamedBytes{p.filename().string(), test::readFileBytes(p)};
        auto dat = test::findCompanion(p, ".dat");
        if (!dat)
            return std::nullopt;
        set.dat = comtrade::NamedBytes{dat->filename().string(), test::readFileBytes(*dat)};
        return comtrade::parseRecordingFiles(set);
    } catch (const std::exception&) {
        return std::nullopt;  // the readers' own suite covers recordings that do not open
    }
}

TEST(CorpusViewState, OpenStoreRestoreAndReadOut) {
    const fs::path corpus = VELMOR_CORPUS_DIR;
    // The corpus path comes from a build macro; without that directory the test is skipped, not
    // failed.
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int opened = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = comtrade::toLowerAscii(entry.path().extension().string());
        // Only .cfg and .cff files start a recording; each .dat is reached through its .cfg.
        if (ext != ".cfg" && ext != ".cff")
            continue;
        auto rec = openRecording(entry.path());
        if (!rec)
            continue;
        ++opened;
        // Any failure below is reported with the path of the recording being checked.
        SCOPED_TRACE(entry.path().string());

        ViewState state = initialViewState(*rec);
        state.cursorTime = initialCursorTime(*rec, std::nullopt, -1);
        const std::string stored = toDisplayConfig(state).dump();
        const auto restored =
            restoreDisplayConfig(nlohmann::json::parse(stored), initialViewState(*rec), *rec);
        // The stored JSON must restore to a state that writes back identical text, not merely an
        // equal-looking one.
        EXPECT_EQ(toDisplayConfig(restored.state).dump(), stored);

        // When initialCursorTime gives no time there is nothing to read out.
        if (!state.cursorTime)
            continue;
        const auto factors = viewerScaleFactors(*rec, state);
        const auto m =
            measureAtMainCursor(*rec, {}, factors, *state.cursorTime, viewerNominalFrequency(*rec));
        const auto states = digitalStatesAt(*rec, *state.cursorTime);
        EXPECT_EQ(states.size(), rec->digitalChannels.size());
        const std::string csv = readoutCsv(*rec, *state.cursorTime, {}, m, states);
        // Newlines plus one counts lines, so the CSV has no trailing newline.
        const size_t lines = static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')) + 1;
        const size_t expected =
            4 + rec->analogChannels.size() + (states.empty() ? 0 : 2 + rec->digitalChannels.size());
        EXPECT_EQ(lines, expected);
        for (size_t i = 0; i < rec->analogChannels.size(); ++i) {
            const auto& values = rec->samples.analog[i];
            const bool anyFinite = std::any_of(values.begin(), values.end(),
                                               [](double v) { return std::isfinite(v); });
            const auto& info = m.info.at(ChannelKey::analog(i));
            // Only channels with at least one finite sample must have finite peaks with the
            // positive peak not below the negative one.
            if (anyFinite) {
                EXPECT_TRUE(std::isfinite(info.peakPos) && std::isfinite(info.peakNeg))
                    << rec->analogChannels[i].name;
                EXPECT_GE(info.peakPos, info.peakNeg);
            }
        }
    }
    // A corpus in which nothing opens fails, so the test never passes without checking anything.
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace velmor::viewer
