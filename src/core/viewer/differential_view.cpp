/*
 * Backs the differential-protection page. It seeds settings from the recording's detected channels
 * and runs the analysis in either the computed mode or EXISTING_MODE. Results become summary text,
 * classification cards, plane ranges and CSV. The edit helpers take settings by value and return
 * the modified copy. differentialStartup builds a DifferentialSetup, analyzeDifferential takes a
 * request carrying mode, settings and precomputed configuration, the text helpers read the
 * resulting DifferentialAnalysis, and setDifferentialSettings stores edits into ViewState and
 * reports whether anything changed.
 */
#include "core/viewer/differential_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/export_text.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace pr = velmor::protection;

namespace {

// Trip markers cycle through these four colours in selection order, so a fifth trip reuses the
// first.
const char* const TRIP_COLORS[] = {"#f97316", "#6366f1", "#ec4899", "#14b8a6"};

// An unset index or one outside [0, count) is rejected, so callers can index the sample vectors
// afterwards.
bool validIndex(const std::optional<int>& i, size_t count) {
    return i && *i >= 0 && static_cast<size_t>(*i) < count;
}

// Unknown confidence strings rank 0. Because bestRank starts at 0, they can never win in
// assessInrush.
int confidenceRank(const std::string& c) {
    return c == "high" ? 3 : c == "medium" ? 2 : c == "low" ? 1 : 0;
}

std::string lower(std::string s) {
    // The unsigned-char cast keeps negative char values away from std::tolower, which accepts only
    // unsigned-char values or EOF.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// --- start-up -------------------------------------------------------------------------------

std::vector<pr::PhaseConfig> phaseConfigsFromPairs(const std::vector<pr::DifferentialPair>& pairs) {
    std::vector<pr::PhaseConfig> out;
    for (const auto& p : pairs) {
        pr::PhaseConfig c;
        c.phase = p.phase;
        c.hvChannelIndex = p.hvIndex;
        c.lvChannelIndex = p.lvIndex;
        // A detected pair's third-winding index is copied only when present; otherwise
        // tvChannelIndex stays unset.
        if (p.tvIndex)
            c.tvChannelIndex = std::optional<int>(*p.tvIndex);
        out.push_back(std::move(c));
    }
    return out;
}

DifferentialSetup differentialStartup(const comtrade::Recording& recording,
                                      const pr::DifferentialSettings& stored) {
    DifferentialSetup setup;
    // Works on a copy of the stored settings, so the caller's settings stay unchanged until it
    // adopts setup.settings.
    setup.settings = stored;
    auto& s = setup.settings;
    s.relaySettings = pr::migrateRelaySettings(s.relaySettings);
    setup.detectedPairs = pr::detectDifferentialPairs(recording.analogChannels);
    setup.detectedPrecomputed = pr::detectPrecomputedChannels(recording.analogChannels);
    for (const auto& t : analysis::detectTripChannels(recording.digitalChannels))
        setup.detectedTripChannels.push_back(t.channelIndex);
    // Defaults apply only when no phase rows are stored. Detected precomputed channels switch the
    // mode to EXISTING_MODE. Detected pairs fill the rows; otherwise a single phase A row with no
    // channels is added. Stored rows are left as they are.
    if (s.phaseConfigs.empty()) {
        if (setup.detectedPrecomputed) {
            setup.mode = EXISTING_MODE;
            setup.precomputed = pr::autoConfigurePrecomputed(*setup.detectedPrecomputed);
        }
        if (!setup.detectedPairs.empty())
            s.phaseConfigs = phaseConfigsFromPairs(setup.detectedPairs);
        else
            s.phaseConfigs.push_back({"A", std::nullopt, std::nullopt, std::nullopt});
    }
    // An empty trip selection is filled with every detected trip channel.
    if (s.tripSignals.selectedChannels.empty())
        s.tripSignals.selectedChannels = setup.detectedTripChannels;
    return setup;
}

bool offersDetectedPairs(const pr::DifferentialSettings& settings,
                         const std::vector<pr::DifferentialPair>& pairs) {
    // Pairs are offered only while no phase row has an HV channel set.
    if (pairs.empty())
        return false;
    return std::none_of(settings.phaseConfigs.begin(), settings.phaseConfigs.end(),
                        [](const pr::PhaseConfig& c) { return c.hvChannelIndex.has_value(); });
}

std::string applyPairsLabel(size_t count) {
    return "Apply " + std::to_string(count) + " detected pairs";
}

// --- analysis -------------------------------------------------------------------------------

comtrade::Recording displayScaledRecording(const comtrade::Recording& recording,
                                           const comtrade::ChannelScaleFactors* factors,
                                           bool primaryDisplay) {
    // Works on a full copy. Every analog channel's isPrimary flag is set to primaryDisplay, then
    // the factors scale the sample columns in place.
    comtrade::Recording out = recording;
    for (auto& ch : out.analogChannels)
        ch.isPrimary = primaryDisplay;
    if (!factors)
        return out;
    for (const auto& [position, factor] : *factors) {
        // Out-of-range positions are ignored, and a factor of 1 skips the pass. For example, {2:
        // 1000} multiplies every sample in analog column 2 by 1000.
        if (position < 0 || static_cast<size_t>(position) >= out.samples.analog.size() ||
            factor == 1)
            continue;
        for (double& v : out.samples.analog[static_cast<size_t>(position)])
            v *= factor;
    }
    return out;
}

std::optional<InrushBanner> assessInrush(const comtrade::Recording& recording) {
    const auto& analog = recording.samples.analog;
    const auto& t = recording.samples.timestamps;
    const double f = analysis::nominalFrequencyOrDefault(recording.metadata.nominalFrequency);
    std::optional<InrushBanner> best;
    int bestRank = 0;
    // For each detected three-phase current set, the earliest fault inception and the latest
    // clearance across its phases feed one inrush check. The positive result with the highest
    // confidence rank wins.
    for (const auto& set : analysis::detectAllCurrentSets(recording.analogChannels)) {
        // Channel indices in the set are treated as 1-based and converted to positions in
        // samples.analog. A set with any out-of-range channel is skipped.
        const int idx[3] = {static_cast<int>(set.a.index) - 1, static_cast<int>(set.b.index) - 1,
                            static_cast<int>(set.c.index) - 1};
        double inception = -1, clearance = -1;
        bool valid = true;
        for (int i : idx) {
            if (i < 0 || static_cast<size_t>(i) >= analog.size()) {
                valid = false;
                break;
            }
            const auto events = pr::detectChannelFaultEvents(analog[static_cast<size_t>(i)], t, f);
            if (events.empty())
                continue;
            const auto& first = events.front();
            // Only each channel's first event counts, and −1 means none found yet. First
            // inceptions of 12.5 and 10.0 ms give 10.0; first clearances of 40 and 55 ms give 55.
            if (first.inceptionMs >= 0 && (inception < 0 || first.inceptionMs < inception))
                inception = first.inceptionMs;
            if (first.clearanceMs >= 0)
                clearance = std::max(clearance, first.clearanceMs);
        }
        // With no inception on any phase there is nothing to test, so the set is skipped.
        if (!valid || inception < 0)
            continue;
        const auto a = pr::detectTransformerInrush(
            analog, t, f, inception, pr::InrushChannels{idx[0], idx[1], idx[2]},
            clearance >= 0 ? std::optional<double>(clearance) : std::nullopt);
        if (!a || !a->isInrush)
            continue;
        const int rank = confidenceRank(a->confidence);
        // The strict comparison keeps the first set among equally ranked ones.
        if (rank > bestRank) {
            bestRank = rank;
            best = InrushBanner{*a, set.a.name + " / " + set.b.name + " / " + set.c.name};
        }
    }
    return best;
}

DifferentialAnalysis analyzeDifferential(const comtrade::Recording& rec,
                                         const DifferentialRequest& request) {
    DifferentialAnalysis a;
    a.mode = request.mode;
    a.timestamps = rec.samples.timestamps;
    const auto& s = request.settings;
    const auto& t = rec.samples.timestamps;
    // EXISTING_MODE takes its results from pr::precomputedResults. The other mode computes
    // results, taps, polarity and inrush from the raw currents.
    if (request.mode == EXISTING_MODE) {
        a.results = pr::precomputedResults(rec, request.precomputed);
    } else {
        a.results = pr::computeDifferentialResults(rec, s);
        a.taps = pr::differentialTaps(s.transformerSettings, s.phaseConfigs, rec.analogChannels);
        // Polarity is auto-detected only when some phase row lacks a third-winding index. It runs
        // on the first row whose HV and LV indices are valid and stays at its default when there
        // is none.
        const bool allThree =
            !s.phaseConfigs.empty() &&
            std::all_of(s.phaseConfigs.begin(), s.phaseConfigs.end(),
                        [](const pr::PhaseConfig& c) { return c.tvChannelIndex.has_value(); });
        if (!allThree) {
            const auto& analog = rec.samples.analog;
            for (const auto& c : s.phaseConfigs) {
                if (!validIndex(c.hvChannelIndex, analog.size()) ||
                    !validIndex(c.lvChannelIndex, analog.size()))
                    continue;
                pr::DifferentialInputs in;
                in.biasFactor = s.biasFactor;
                in.tapHV = a.taps.tapHV;
                in.tapLV = a.taps.tapLV;
                // An unset bias method is passed as "sum".
                in.biasMethod = s.biasMethod.value_or("sum");
                a.polarity = pr::autoDetectPolarity(
                    analog[static_cast<size_t>(*c.hvChannelIndex)],
                    analog[static_cast<size_t>(*c.lvChannelIndex)], t,
                    analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency), in);
                break;
            }
        }
        a.inrush = assessInrush(rec);
    }
    // Summaries line up with results by position, and classificationCards relies on that pairing.
    for (const auto& r : a.results)
        a.summaries.push_back(pr::computeSummaryStats(r, t, s.relaySettings.segments));
    size_t colour = 0;
    // A selected trip channel missing from either the digital sample columns or the channel list
    // is skipped, as is one with no state change.
    for (int ch : s.tripSignals.selectedChannels) {
        if (ch < 0 || static_cast<size_t>(ch) >= rec.samples.digital.size() ||
            static_cast<size_t>(ch) >= rec.digitalChannels.size())
            continue;
        const auto at = pr::firstStateChangeMs(rec.samples.digital[static_cast<size_t>(ch)], t);
        if (!at)
            continue;
        // The colour counter advances only for trips that are shown, so the shown trips get
        // consecutive colours.
        a.trips.push_back(
            {rec.digitalChannels[static_cast<size_t>(ch)].name, *at, TRIP_COLORS[colour++ % 4]});
    }
    return a;
}

// --- texts ----------------------------------------------------------------------------------

std::string inrushConfidenceText(const pr::InrushAssessment& assessment) {
    return assessment.confidence + " confidence";
}

// With no cursor the last sample is used. An empty timeline gives 0, which differentialSummaryLine
// tolerates because it bounds-checks every result.
size_t differentialSampleIndex(const DifferentialAnalysis& a, std::optional<double> cursorMs) {
    if (a.timestamps.empty())
        return 0;
    if (!cursorMs)
        return a.timestamps.size() - 1;
    return pr::findNearestSampleIndex(a.timestamps, *cursorMs);
}

// Phases whose RMS arrays do not reach k are omitted. The phase prefix appears only when there are
// several results.
std::string differentialSummaryLine(const DifferentialAnalysis& a, size_t k) {
    std::string out;
    const bool several = a.results.size() > 1;
    for (const auto& r : a.results) {
        if (k >= r.idiffRms.size() || k >= r.ibiasRms.size())
            continue;
        const double d = r.idiffRms[k], b = r.ibiasRms[k];
        // A bias below 1e-6 reports a ratio of 0 instead of dividing by a near-zero value. Idiff
        // 0.2 with Ibias 1.0 gives ratio=20.0%.
        const double ratio = b > 1e-6 ? d / b * 100 : 0;
        if (!out.empty())
            out += "   ";
        if (several)
            out += r.phase + ": ";
        out += "Idiff=" + fixedText(d, 3) + "  Ibias=" + fixedText(b, 3) +
               "  ratio=" + fixedText(ratio, 1) + "%";
    }
    return out;
}

std::vector<ClassificationCard> classificationCards(const DifferentialAnalysis& a) {
    std::vector<ClassificationCard> out;
    for (size_t i = 0; i < a.summaries.size() && i < a.results.size(); ++i) {
        const auto& s = a.summaries[i];
        const auto& c = s.classification;
        ClassificationCard card;
        card.phase = a.results[i].phase;
        // Any classification other than internal or through_fault, including an empty string, is
        // shown as Indeterminate.
        if (c.classification == "internal") {
            card.verdict = "Internal Fault";
            card.color = "#ef4444";
        } else if (c.classification == "through_fault") {
            card.verdict = "Through Fault";
            card.color = "#22c55e";
        } else {
            card.verdict = "Indeterminate";
            card.color = "#f59e0b";
        }
        card.confidence = c.confidence;
        // Reasoning lines are joined with newlines, with no leading newline.
        for (const auto& line : c.reasoning)
            card.reasoning += (card.reasoning.empty() ? "" : "\n") + line;
        card.maxIdiff = "Max Idiff: " + fixedText(s.maxIdiff, 3) + " A";
        card.maxIbias = "Max Ibias: " + fixedText(s.maxIbias, 3) + " A";
        // maxRatio is a fraction shown as a percentage: 0.352 becomes 35.2%.
        card.maxRatio = "Max ratio: " + fixedText(s.maxRatio * 100, 1) + "%";
        out.push_back(std::move(card));
    }
    return out;
}

std::vector<pr::RelayThreshold> shownThresholds(const pr::RelaySettings& relay) {
    // Explicit thresholds take precedence. Otherwise selPreset's U87P is shown only when curveMode
    // is "sel" and U87P is positive.
    if (relay.thresholds)
        return *relay.thresholds;
    if (relay.curveMode == "sel" && relay.selPreset && relay.selPreset->U87P > 0)
        return {{relay.selPreset->U87P, "U87P"}};
    return {};
}

PlaneRanges differentialPlaneRanges(const DifferentialAnalysis& a, const pr::RelaySettings& relay) {
    // The axes cover the largest finite Idiff and Ibias, plus every segment end and threshold when
    // the curve is shown. Each gets 15 % headroom and a 0.5 floor, and the bias axis is at least
    // twice the diff axis. Max Idiff 2 and Ibias 3 give maxDiff 2.3 and maxBias max(3.45, 4.6) =
    // 4.6.
    double diff = 0, bias = 0;
    for (const auto& r : a.results) {
        for (double v : r.idiffRms)
            if (std::isfinite(v))
                diff = std::max(diff, v);
        for (double v : r.ibiasRms)
            if (std::isfinite(v))
                bias = std::max(bias, v);
    }
    if (relay.showCurve) {
        for (const auto& s : relay.segments) {
            diff = std::max({diff, s.y1, s.y2});
            bias = std::max({bias, s.x1, s.x2});
        }
        for (const auto& t : shownThresholds(relay))
            diff = std::max(diff, t.value);
    }
    PlaneRanges out;
    out.maxDiff = std::max(1.15 * diff, 0.5);
    out.maxBias = std::max({1.15 * bias, 2 * out.maxDiff, 0.5});
    return out;
}

std::string differentialCsv(const DifferentialAnalysis& a) {
    // One header pair per phase, then one row per timestamp. A phase shorter than the timeline
    // gets csvValue(nullopt) cells.
    std::string out = "Time (ms)";
    for (const auto& r : a.results)
        out +=
            "," + csvCell("Idiff " + r.phase + " (A)") + "," + csvCell("Ibias " + r.phase + " (A)");
    out += "\n";
    for (size_t k = 0; k < a.timestamps.size(); ++k) {
        out += csvValue(a.timestamps[k]);
        for (const auto& r : a.results) {
            out +=
                "," + csvValue(k < r.idiffRms.size() ? std::optional(r.idiffRms[k]) : std::nullopt);
            out +=
                "," + csvValue(k < r.ibiasRms.size() ? std::optional(r.ibiasRms[k]) : std::nullopt);
        }
        out += "\n";
    }
    return out;
}

std::vector<CurrentChannelOption> currentChannelOptions(
    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<CurrentChannelOption> out;
    for (size_t i = 0; i < channels.size(); ++i) {
        // Units match without regard to case: a, ka, ma, or anything containing "amp". The label
        // keeps the unit's original spelling.
        const std::string unit = lower(channels[i].unit);
        if (unit == "a" || unit == "ka" || unit == "ma" || unit.find("amp") != std::string::npos)
            out.push_back({static_cast<int>(i), channels[i].name + " (" + channels[i].unit + ")"});
    }
    return out;
}

std::string vectorGroupLabel(const pr::VectorGroupOption& option) {
    return option.value + " (" + option.shift + ")";
}

std::string tapText(double tap) {
    return "Tap: " + fixedText(tap, 1) + " A";
}

// --- edits ----------------------------------------------------------------------------------

pr::DifferentialSettings withVectorGroup(pr::DifferentialSettings s, const std::string& group) {
    // Changing the vector group also overwrites both zero-sequence filter flags with that group's
    // defaults.
    s.transformerSettings.vectorGroup = group;
    const auto zs = pr::getZeroSeqDefaults(group);
    s.transformerSettings.zeroSeqFilterHV = zs.zeroSeqFilterHV;
    s.transformerSettings.zeroSeqFilterLV = zs.zeroSeqFilterLV;
    return s;
}

pr::DifferentialSettings withPhaseAdded(pr::DifferentialSettings s) {
    // At most three phase rows are allowed. A new row takes the name from nextPhaseName and has no
    // channels.
    if (s.phaseConfigs.size() >= 3)
        return s;
    s.phaseConfigs.push_back(
        {pr::nextPhaseName(s.phaseConfigs), std::nullopt, std::nullopt, std::nullopt});
    return s;
}

pr::DifferentialSettings withPhaseRemoved(pr::DifferentialSettings s, size_t row) {
    // The last remaining row cannot be removed, and an out-of-range row is ignored.
    if (s.phaseConfigs.size() > 1 && row < s.phaseConfigs.size())
        s.phaseConfigs.erase(s.phaseConfigs.begin() + static_cast<std::ptrdiff_t>(row));
    return s;
}

pr::DifferentialSettings withThirdWinding(pr::DifferentialSettings s, size_t row) {
    if (row >= s.phaseConfigs.size())
        return s;
    auto& t = s.transformerSettings;
    // Only when no TV vector group exists yet are defaults set: Yy0, zero-sequence filter off,
    // tvKV 33. Later calls keep the existing values.
    if (!t.tvVectorGroup) {
        t.tvVectorGroup = "Yy0";
        t.zeroSeqFilterTV = false;
        t.tvKV = 33;
    }
    s.phaseConfigs[row].tvChannelIndex = std::optional<int>();
    return s;
}

pr::DifferentialSettings withoutThirdWinding(pr::DifferentialSettings s, size_t row) {
    if (row < s.phaseConfigs.size())
        s.phaseConfigs[row].tvChannelIndex.reset();
    return s;
}

std::optional<double> acceptedRating(double value) {
    // NaN, infinities, zero and negative values give nullopt; for example, 25 gives 25.
    if (!std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> customSegmentsError(
    const std::vector<pr::CharacteristicSegment>& segments) {
    // Each segment must not run right to left or downward, and it must start no earlier and no
    // lower than the previous one ended. Segments (0, 0.3)–(1, 0.3) then (0.9, 0.5)–(2, 0.8) fail
    // with the overlap text because 0.9 < 1.
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (s.x2 < s.x1)
            return std::string(SEGMENT_OVERLAP_TEXT);
        if (s.y2 < s.y1)
            return std::string(SEGMENT_DESCENDING_TEXT);
        if (i > 0) {
            const auto& p = segments[i - 1];
            if (s.x1 < p.x2)
                return std::string(SEGMENT_OVERLAP_TEXT);
            if (s.y1 < p.y2)
                return std::string(SEGMENT_DESCENDING_TEXT);
        }
    }
    return std::nullopt;
}

namespace {
// Runs the edit on a copy and commits it only when the operation succeeds and customSegmentsError
// finds nothing. On failure only the error text is copied back, and the editor's segments stay
// unchanged.
bool checked(pr::SegmentEditor& editor, bool (*op)(pr::SegmentEditor&)) {
    pr::SegmentEditor trial = editor;
    if (!op(trial)) {
        editor.error = trial.error;
        return false;
    }
    if (auto error = customSegmentsError(trial.segments)) {
        editor.error = *error;
        return false;
    }
    editor = std::move(trial);
    return true;
}
}  // namespace

bool addCustomSegment(pr::SegmentEditor& editor) {
    return checked(editor, &pr::segmentEditorAdd);
}

bool updateCustomSegment(pr::SegmentEditor& editor) {
    return checked(editor, &pr::segmentEditorUpdate);
}

pr::DifferentialSettings withCustomSegments(pr::DifferentialSettings s,
                                            std::vector<pr::CharacteristicSegment> segments) {
    // Supplying segments always switches the curve mode to "custom".
    s.relaySettings.curveMode = "custom";
    s.relaySettings.segments = std::move(segments);
    return s;
}

ViewChanges setDifferentialSettings(ViewState& state, const pr::DifferentialSettings& settings) {
    // Equality of the settings type decides the result, so an edit that yields identical settings
    // returns NO_CHANGE and leaves the state untouched.
    if (state.differentialSettings == settings)
        return NO_CHANGE;
    state.differentialSettings = settings;
    return PROTECTION_CHANGE;
}

}  // namespace velmor::viewer
