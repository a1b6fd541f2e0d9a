/*
 * Builds the report of `analyze` as one JSON object and the CSV of `compute` for a single loaded
 * recording. analyzeRecording assembles its sections in a fixed order: channel detection, scaling,
 * the single-instant measurements, then the fault analysis, whose keys are merged into the top
 * level. Only when the protection option is set does it go further, feeding the fault timing and
 * the first classified segment into the protection analyses. Partial settings given as JSON text
 * are laid over defaults, and a refusal surfaces as std::invalid_argument, which runAnalyze and
 * runCompute catch and turn into a message and status 1.
 */
#include "cli/analyze_command.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <span>

#include "cli/commands.h"
#include "cli/recording_loader.h"
#include "core/analysis/channel_detection.h"
#include "core/analysis/computed_signals.h"
#include "core/analysis/harmonics.h"
#include "core/analysis/json.h"
#include "core/analysis/phasor.h"
#include "core/analysis/sequence.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_json.h"
#include "core/protection/fault_location.h"
#include "core/protection/overcurrent.h"
#include "core/protection/protection_json.h"
#include "core/viewer/settings_json.h"
#include "core/comtrade/text.h"

namespace velmor::cli {

using json = nlohmann::ordered_json;
namespace an = velmor::analysis;

namespace {

// JSON has no literal for NaN or infinity, so every such measured value is written as null rather
// than producing invalid output.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json phasorJson(const an::Phasor& p) { return {{"magnitude", number(p.magnitude)}, {"angle", number(p.angle)}}; }

json sequenceJson(const an::SequenceComponents& s) {
    return {{"zero", phasorJson(s.zero)}, {"positive", phasorJson(s.positive)}, {"negative", phasorJson(s.negative)}};
}

// Converts a value with an analysis to_json (plain json) into ordered json.
template <typename T>
json plain(const T& value) {
    // Round-trips through text to move from the plain json type to the ordered one used for the
    // whole report; keys come out in the plain type's sorted order.
    nlohmann::json j = value;
    return json::parse(j.dump());
}

template <typename T>
json optionalJson(const std::optional<T>& v) {
    // An absent optional becomes null, so the key is always present in the report.
    return v ? plain(*v) : json(nullptr);
}

// Detection results refer to channels by a one-based index, so reference 3 reads analog column 2.
// A reference of 0 or below, or past the last column, gives an empty span instead of throwing, and
// the phasor is then computed on no samples.
std::span<const double> samplesOf(const comtrade::Recording& rec, long long refIndex) {
    const long long pos = refIndex - 1;
    if (pos < 0 || static_cast<size_t>(pos) >= rec.samples.analog.size()) return {};
    return rec.samples.analog[static_cast<size_t>(pos)];
}

// One entry per analog channel with its own classifications, followed by the detections that look
// at the whole channel list or at the digital channels.
json channelsSection(const comtrade::Recording& rec) {
    const auto& channels = rec.analogChannels;
    json list = json::array();
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto& ch = channels[i];
        const auto phase = an::detectPhase(ch);
        const auto ll = an::detectLLPair(ch.name);
        list.push_back({{"position", i},
                        {"name", ch.name},
                        {"unit", ch.unit},
                        {"isVoltage", an::isVoltageChannel(ch)},
                        {"isCurrent", an::isCurrentChannel(ch)},
                        {"isComputed", an::isComputedChannel(ch)},
                        {"phase", phase ? json(*phase) : json(nullptr)},
                        {"llPair", ll ? json{{"pair", ll->pair}, {"negated", ll->negated}} : json(nullptr)}});
    }
    // The residual-channel finders return a negative position when nothing is found; that case
    // becomes null.
    auto position = [](int p) { return p >= 0 ? json(p) : json(nullptr); };
    json sets = json::array();
    for (const auto& s : an::detectAllCurrentSets(channels)) sets.push_back(plain(s));
    return {{"analog", list},
            {"residualCurrent", position(an::findResidualCurrentChannel(channels))},
            {"residualVoltage", position(an::findResidualVoltageChannel(channels))},
            {"tripChannels", plain(an::detectTripChannels(rec.digitalChannels))},
            {"autoDetectVoltageChannels", optionalJson(an::autoDetectVoltageChannels(channels))},
            {"autoDetectCurrentChannels", optionalJson(an::autoDetectCurrentChannels(channels))},
            {"detectAllCurrentSets", sets}};
}

// The instant defaults to the midpoint of the recording, e.g. timestamps from 0 to 200 ms give 100
// ms, and stays 0 for a recording without samples. The frequency falls back to a default when the
// metadata has none.
json atSection(const comtrade::Recording& rec, const AnalyzeOptions& options) {
    const auto& t = rec.samples.timestamps;
    const double f = an::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    double at = 0;
    if (options.atMs)
        at = *options.atMs;
    else if (!t.empty())
        at = (t.front() + t.back()) / 2;

    json channels = json::array();
    for (size_t i = 0; i < rec.analogChannels.size(); ++i) {
        const auto& ch = rec.analogChannels[i];
        // Names must match exactly; skipped channels do not renumber the rest, because "position"
        // is still the index in the full list.
        if (!options.channels.empty() &&
            std::find(options.channels.begin(), options.channels.end(), ch.name) == options.channels.end())
            continue;
        // Sample columns are taken by the same index as analogChannels, so the two lists are
        // expected to line up one to one.
        const std::span<const double> v = rec.samples.analog[i];
        const auto harmonics = an::calculateHarmonicsAtTime(v, t, at, f);
        const auto metrics = an::calculateHarmonicMetrics(harmonics, v, t, at, f);
        const auto ieee = an::checkIEEE519Compliance(harmonics);
        channels.push_back({{"position", i},
                            {"name", ch.name},
                            {"phasor", phasorJson(an::calculatePhasor(v, t, at, f))},
                            {"rms", number(an::calculateRMSAtTime(v, t, at, f))},
                            {"harmonics",
                             {{"fundamentalMag", number(metrics.fundamentalMag)},
                              {"thdPercent", number(metrics.thdPercent)},
                              {"kFactor", number(metrics.kFactor)},
                              {"crestFactor", number(metrics.crestFactor)},
                              {"h2Ratio", number(metrics.h2Ratio)},
                              {"h3Ratio", number(metrics.h3Ratio)},
                              {"h5Ratio", number(metrics.h5Ratio)},
                              {"ieee519", {{"allCompliant", ieee.allCompliant}}}}}});
    }

    // Takes the phasors of the A, B and C references at the instant and combines them into zero,
    // positive and negative sequence.
    auto sequenceOf = [&](const an::PhaseRefs& refs) {
        return sequenceJson(an::calculateSequenceComponents(
            an::calculatePhasor(samplesOf(rec, refs.a.index), t, at, f),
            an::calculatePhasor(samplesOf(rec, refs.b.index), t, at, f),
            an::calculatePhasor(samplesOf(rec, refs.c.index), t, at, f)));
    };
    // A detected phase-neutral voltage set is preferred; line-to-line channels are only used when
    // none is found.
    const auto detected = an::detectClassificationChannels(rec.analogChannels);
    json voltage = nullptr;
    if (detected.voltages) {
        voltage = sequenceOf(*detected.voltages);
    } else if (const auto ll = an::autoDetectLLChannels(rec.analogChannels)) {
        // Line-to-line voltages only: the phase-neutral set is derived (zero
        // sequence is unobservable and comes out as zero).
        auto llPhasor = [&](const std::optional<an::LLChannelRef>& ref) -> std::optional<an::Complex> {
            if (!ref) return std::nullopt;
            an::Complex z = an::phasorToComplex(an::calculatePhasor(samplesOf(rec, ref->index), t, at, f));
            return ref->negated ? -z : z;
        };
        auto ab = llPhasor(ll->vab), bc = llPhasor(ll->vbc), ca = llPhasor(ll->vca);
        // Exactly one missing line-to-line phasor is derived from the other two. With two or more
        // missing, none of these branches fills the gap and "voltageSequence" stays null.
        if (!ab && bc && ca) ab = an::deriveThirdLLPhasor(*bc, *ca);
        if (!bc && ab && ca) bc = an::deriveThirdLLPhasor(*ab, *ca);
        if (!ca && ab && bc) ca = an::deriveThirdLLPhasor(*ab, *bc);
        if (ab && bc && ca) {
            const auto pn = an::derivePNFromLLPhasor(*ab, *bc, *ca);
            voltage = sequenceJson(an::calculateSequenceComponents(
                an::complexToPhasor(pn.van), an::complexToPhasor(pn.vbn), an::complexToPhasor(pn.vcn)));
        }
    }
    // "currentSequence" is null when no current set was detected.
    return {{"timeMs", at},
            {"channels", channels},
            {"voltageSequence", voltage},
            {"currentSequence", detected.currents ? sequenceOf(*detected.currents) : json(nullptr)}};
}

}  // namespace

namespace {

// The overcurrent settings of `--overcurrent` (JSON text, or a file's path
// when the text does not start with "{" or "[") read as the viewer reads its
// overcurrent tab's settings, then checked: a stage with an unknown curve, a
// pickup or a multiplier the curves cannot use is refused with its place.
protection::OvercurrentSettings overcurrentSettingsFrom(const std::string& argument,
                                                        protection::OvercurrentSettings settings) {
    std::string text = argument;
    const auto first = argument.find_first_not_of(" \t\r\n");
    // Text whose first non-blank character is "{" or "[" is parsed directly. Anything else is read
    // as a file path, including an empty or all-blank argument.
    if (first == std::string::npos || (argument[first] != '{' && argument[first] != '[')) {
        std::ifstream in(argument, std::ios::binary);
        if (!in)
            throw std::invalid_argument("--overcurrent: the file " + argument + " could not be read.");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text = bytes.str();
    }
    // Parsing without exceptions yields a discarded value on malformed text. An array is refused
    // here even though "[" chose the text path.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw std::invalid_argument("--overcurrent needs a JSON object.");
    // The JSON is laid over the settings passed in, so fields it does not name keep their incoming
    // values.
    viewer::readOvercurrentSettings(parsed, settings);
    auto check = [](const std::vector<protection::OvercurrentStage>& stages, const char* list) {
        for (size_t k = 0; k < stages.size(); ++k) {
            const auto& stage = stages[k];
            const std::string where = "--overcurrent: " + std::string(list) + "[" + std::to_string(k) + "] ";
            if (!protection::findOvercurrentCurve(stage.curveType))
                throw std::invalid_argument(where + "has the unknown curve \"" + stage.curveType + "\".");
            // Written as !(x > 0) so that NaN is refused along with zero and negative values.
            if (!(stage.pickupCurrent > 0) || !std::isfinite(stage.pickupCurrent))
                throw std::invalid_argument(where + "needs a pickupCurrent greater than zero.");
            // For "DT" the tms is a delay and may be 0; every other curve needs tms greater than
            // 0, so a non-DT stage with tms 0 is refused.
            const bool definite = stage.curveType == "DT";
            if (!std::isfinite(stage.tms) || (definite ? stage.tms < 0 : !(stage.tms > 0)))
                throw std::invalid_argument(where + (definite ? "needs a delay (tms) of at least zero."
                                                              : "needs a tms greater than zero."));
        }
    };
    check(settings.phaseStages, "phaseStages");
    check(settings.efStages, "efStages");
    // The same NaN-refusing form is used for the CT ratio, since a zero or NaN ratio cannot scale
    // currents.
    if (!(settings.ctPrimary > 0) || !(settings.ctSecondary > 0))
        throw std::invalid_argument("--overcurrent: ctPrimary and ctSecondary must be greater than zero.");
    return settings;
}

}  // namespace

json analyzeRecording(const comtrade::Recording& rec, const AnalyzeOptions& options) {
    json out;
    out["channels"] = channelsSection(rec);
    out["scaling"] = plain(comtrade::extractScalingConfigFromFile(rec.analogChannels));
    out["at"] = atSection(rec, options);

    // Start from the built-in defaults; the options below only overlay the fields they name.
    protection::FaultDetectionThresholds thresholds = protection::DEFAULT_FAULT_DETECTION;
    protection::FaultIdSettings faultId = protection::DEFAULT_FAULT_ID_SETTINGS;
    // Does nothing when the option is absent. The applier returns an error text, where empty means
    // accepted; a non-empty one is thrown prefixed with the option name.
    auto apply = [](const std::optional<std::string>& text, const char* option, auto& target, auto applier) {
        if (!text) return;
        const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            throw std::invalid_argument(std::string(option) + " needs a JSON object.");
        const std::string error = applier(parsed, target);
        if (!error.empty()) throw std::invalid_argument(std::string(option) + ": " + error);
    };
    apply(options.thresholdsJson, "--thresholds", thresholds, protection::applyThresholdsJson);
    apply(options.faultIdJson, "--fault-id", faultId, protection::applyFaultIdSettingsJson);
    const json fault = protection::faultAnalysisJson(rec, thresholds, faultId);
    // Fault keys go to the top level beside "channels", "scaling" and "at"; a key of the same name
    // would overwrite the earlier section.
    for (const auto& [key, value] : fault.items()) out[key] = value;
    if (!options.protection) return out;

    // The protection analyses work on the automatic fault window and the
    // fault code of the first classified segment.
    protection::ProtectionJsonInputs inputs;
    // -1 stands for a timing the fault analysis did not report.
    inputs.inceptionMs = fault["faultTiming"].value("inceptionMs", -1.0);
    inputs.clearanceMs = fault["faultTiming"].value("clearanceMs", -1.0);
    inputs.atMs = options.atMs;
    if (fault["classification"].is_object()) {
        // Segments classified "Unknown" are skipped and only the first remaining one is used. Its
        // phase list is concatenated, e.g. ["A","B"] gives "AB". When no segment qualifies,
        // faultCode keeps its default.
        for (const auto& segment : fault["classification"]["segments"]) {
            if (segment.value("classification", "") == "Unknown") continue;
            std::string phases;
            for (const auto& p : segment["phases"]) phases += p.get<std::string>();
            inputs.faultCode = protection::parseFaultClassification(segment.value("type", ""), phases);
            break;
        }
    }
    // Ratios from the recording are placed in inputs first, so the --line and --overcurrent
    // overlays that follow start from them.
    protection::applyRecordingRatios(comtrade::extractScalingConfigFromFile(rec.analogChannels), inputs);
    apply(options.lineJson, "--line", inputs.lineSettings, protection::applyFaultLocationSettingsJson);
    if (options.overcurrentJson)
        inputs.overcurrentSettings = overcurrentSettingsFrom(*options.overcurrentJson, inputs.overcurrentSettings);
    // Converted through text to the ordered json type, the same way plain() does.
    const json sections = json::parse(protection::protectionAnalysisJson(rec, inputs).dump());
    for (const auto& [key, value] : sections.items()) out[key] = value;
    return out;
}

// Load warnings are collected but not reported. The "replace" handler substitutes invalid UTF-8 in
// names instead of throwing during output.
int runAnalyze(const std::string& file, const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    try {
        std::vector<std::string> warnings;
        const comtrade::Recording rec = openRecording(file, warnings, options.encoding);
        json result = {{"file", file}};
        const json analysis = analyzeRecording(rec, options);
        for (const auto& [key, value] : analysis.items()) result[key] = value;
        out << result.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

// Source positions are zero-based analog columns. A bad position or an unknown template gives
// status 2 before any computation; load or computation errors give status 1.
int runCompute(const std::string& file, const ComputeOptions& options, std::ostream& out, std::ostream& err) {
    try {
        std::vector<std::string> warnings;
        const comtrade::Recording rec = openRecording(file, warnings, options.encoding);
        std::vector<std::span<const double>> sources;
        for (int p : options.sources) {
            if (p < 0 || static_cast<size_t>(p) >= rec.samples.analog.size()) {
                err << "Channel position " << p << " does not exist (the recording has "
                    << rec.samples.analog.size() << " analog channels).\n";
                return 2;
            }
            sources.push_back(rec.samples.analog[static_cast<size_t>(p)]);
        }
        if (!an::findComputedSignalTemplate(options.templateType)) {
            err << "Unknown template \"" << options.templateType << "\".\n";
            return 2;
        }
        const double f = an::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
        const std::vector<double> data =
            an::computeSignalData(options.templateType, sources, rec.samples.timestamps, f, options.params);
        std::string csv = "time_ms,value\n";
        // Rows stop at the shorter of the computed data and the samples. A NaN value leaves its
        // field empty, e.g. "12.5,".
        for (size_t k = 0; k < data.size() && k < rec.samples.size(); ++k) {
            csv += comtrade::formatShortest(rec.samples.timestamps[k]);
            csv.push_back(',');
            if (!std::isnan(data[k])) csv += comtrade::formatShortest(data[k]);
            csv.push_back('\n');
        }
        // Written atomically to a file when a path is given, otherwise to the output stream.
        if (options.outPath)
            writeFileAtomically(*options.outPath, csv);
        else
            out << csv;
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
