/*
 * Writes the view state as ordered JSON and restores it onto an initialised state, where each
 * member is applied only after its shape is checked. toDisplayConfig builds the record, and the
 * two persist snapshots split that same output into a cursor and zoom group and everything else.
 * restoreDisplayConfig starts from a copy of the initial state and parses each stored
 * computed-signal definition. It then hands them to rebuildComputedSignals, which recomputes their
 * samples from the recording in repeated passes, so a signal built from other computed signals
 * waits until its sources exist.
 */
#include "core/viewer/display_config.h"

#include <cmath>
#include <span>
#include <stdexcept>

#include "core/analysis/computed_signals.h"
#include "core/analysis/phasor.h"
#include "core/protection/fault_json.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/annotations.h"
#include "core/viewer/directional_view.h"
#include "core/viewer/json_members.h"
#include "core/viewer/settings_json.h"

namespace velmor::viewer {

namespace {

using namespace json_members;

// Parses an object key as an int. Trailing characters are refused ("12a" uses 2 of 3 characters),
// as are values outside the int range. Empty, non-numeric or out-of-long-range text makes stol
// throw and also gives nothing.
std::optional<int> intKey(const std::string& key) {
    try {
        size_t used = 0;
        const long v = std::stol(key, &used);
        if (used != key.size() || v < INT32_MIN || v > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(v);
    } catch (...) {
        return std::nullopt;
    }
}

// Accepts a JSON number only when it is finite and whole: 3.0 gives 3, while 3.5, NaN and the
// string "3" give nothing. The 2e9 bound keeps the cast to int inside its range.
std::optional<int> intValue(const J& e) {
    if (!e.is_number())
        return std::nullopt;
    const double v = e.get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 2e9)
        return std::nullopt;
    return static_cast<int>(v);
}

// Entries that are not whole numbers are dropped silently, and duplicates collapse because the
// result is a set.
std::set<int> intSet(const J& arr) {
    std::set<int> out;
    for (const auto& e : arr) {
        if (auto v = intValue(e))
            out.insert(*v);
    }
    return out;
}

// Maps the template names of older editions onto today's templates.
void mapLegacyTemplate(comtrade::ComputedSignal& s) {
    // Each pair is an old templateType and the name it becomes. Only the first match is applied.
    static const std::pair<const char*, const char*> LEGACY[] = {
        {"positive_sequence", "positive_sequence_td"},
        {"negative_sequence", "negative_sequence_td"},
        {"zero_sequence_phasor", "zero_sequence"},
        {"watts", "active_power"},
    };
    for (const auto& [from, to] : LEGACY) {
        if (s.templateType == from) {
            s.templateType = to;
            // A renamed template always gets outputMode 1, overwriting any stored value. A params
            // map is created first when the signal had none.
            if (!s.params)
                s.params.emplace();
            (*s.params)["outputMode"] = 1;
            return;
        }
    }
}

}  // namespace

// The computed samples (`data`) are not written. `params` is written only when present, so an
// absent map and an empty map stay distinct.
nlohmann::ordered_json computedSignalToJson(const comtrade::ComputedSignal& s) {
    OJ j;
    j["id"] = s.id;
    j["templateType"] = s.templateType;
    j["name"] = s.name;
    j["sourceChannelIndices"] = s.sourceChannelIndices;
    j["unit"] = s.unit;
    j["color"] = s.color;
    j["visible"] = s.visible;
    if (s.params) {
        j["params"] = OJ::object();
        for (const auto& [k, v] : *s.params)
            j["params"][k] = num(v);
    }
    return j;
}

// Gives nothing unless `j` is an object with string `id` and `templateType`. Every other member is
// optional, and one of the wrong type leaves the default of ComputedSignal.
std::optional<comtrade::ComputedSignal> computedSignalFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return std::nullopt;
    auto id = member(j, "id");
    auto type = member(j, "templateType");
    if (!id || !id->is_string() || !type || !type->is_string())
        return std::nullopt;
    comtrade::ComputedSignal s;
    s.id = id->get<std::string>();
    s.templateType = type->get<std::string>();
    if (auto m = member(j, "name"); m && m->is_string())
        s.name = m->get<std::string>();
    if (auto m = member(j, "unit"); m && m->is_string())
        s.unit = m->get<std::string>();
    if (auto m = member(j, "color"); m && m->is_string())
        s.color = m->get<std::string>();
    if (auto m = member(j, "visible"); m && m->is_boolean())
        s.visible = m->get<bool>();
    if (auto m = member(j, "sourceChannelIndices"); m && m->is_array()) {
        for (const auto& e : *m) {
            // A source that is not a whole number can never resolve: keep it as
            // −1 so the rebuild reports the signal instead of shifting slots.
            s.sourceChannelIndices.push_back(intValue(e).value_or(-1));
        }
    }
    // A params object makes `params` present even when it holds no numeric entry. Non-numeric
    // entries are dropped.
    if (auto m = member(j, "params"); m && m->is_object()) {
        std::map<std::string, double> params;
        for (auto it = m->begin(); it != m->end(); ++it) {
            if (it->is_number())
                params[it.key()] = it->get<double>();
        }
        s.params = std::move(params);
    }
    return s;
}

// Members are written in the order listed in the header, so equal states give equal text. The sets
// come out as ascending arrays because std::set iterates in order.
nlohmann::ordered_json toDisplayConfig(const ViewState& s) {
    OJ j;
    j["version"] = DISPLAY_CONFIG_VERSION;
    j["visibleAnalog"] = OJ(std::vector<int>(s.visibleAnalog.begin(), s.visibleAnalog.end()));
    j["visibleDigital"] = OJ(std::vector<int>(s.visibleDigital.begin(), s.visibleDigital.end()));
    j["channelHeights"] = OJ::array();
    // Heights are stored as [key, height] pairs, while the other per-channel maps use the channel
    // index as a string key. The restore reads each form accordingly.
    for (const auto& [k, h] : s.channelHeights)
        j["channelHeights"].push_back(OJ::array({k, num(h)}));
    j["channelYOverrides"] = OJ::object();
    for (const auto& [k, o] : s.channelYOverrides) {
        j["channelYOverrides"][std::to_string(k)] = yOverrideToJson(o);
    }
    j["channelInverted"] = OJ(std::vector<int>(s.channelInverted.begin(), s.channelInverted.end()));
    j["channelRenames"] = OJ::object();
    for (const auto& [k, name] : s.channelRenames)
        j["channelRenames"][std::to_string(k)] = name;
    j["channelColorOverrides"] = OJ::object();
    for (const auto& [k, c] : s.channelColorOverrides) {
        j["channelColorOverrides"][std::to_string(k)] = c;
    }
    j["colorScheme"] = s.colorScheme;
    j["cursorTime"] = optNum(s.cursorTime);
    j["cursorA"] = optNum(s.cursorA);
    j["cursorB"] = optNum(s.cursorB);
    j["dualCursorMode"] = s.dualCursorMode;
    j["annotations"] = annotationsToJson(s.annotations);
    j["groupBy"] = s.groupBy;
    j["customGroups"] = OJ::array();
    for (const auto& g : s.customGroups)
        j["customGroups"].push_back(customGroupToJson(g));
    j["xRange"] = s.xRange ? OJ::array({num(s.xRange->first), num(s.xRange->second)}) : OJ(nullptr);
    j["splitRatio"] = num(s.splitRatio);
    j["timeReferenceMs"] = optNum(s.timeReferenceMs);
    j["computedSignals"] = OJ::array();
    for (const auto& c : s.computedSignals)
        j["computedSignals"].push_back(computedSignalToJson(c));
    j["distanceProtectionSettings"] = distanceSettingsToJson(s.distanceProtectionSettings);
    j["overcurrentSettings"] = overcurrentSettingsToJson(s.overcurrentSettings);
    j["faultLocationSettings"] = faultLocationSettingsToJson(s.faultLocationSettings);
    if (s.globalFaultOverride)
        j["globalFaultOverride"] = faultOverrideToJson(*s.globalFaultOverride);
    if (s.powerConfig)
        j["powerConfig"] = powerConfigToJson(*s.powerConfig);
    {
        // comtrade::to_json fills a plain json, so it is dumped and parsed again to become an
        // ordered_json member.
        J scaling;
        comtrade::to_json(scaling, s.scalingConfig);
        j["scalingConfig"] = OJ::parse(scaling.dump());
    }
    j["differentialSettings"] = differentialSettingsToJson(s.differentialSettings);
    if (s.userReport)
        j["userReport"] = OJ::parse(s.userReport->dump());
    j["faultIdSettings"] = protection::faultIdSettingsJson(s.faultIdSettings);
    j["directionalSettings"] = directionalSettingsToJson(s.directionalSettings);
    return j;
}

// The version is compared as a double: 2 and 2.0 pass, while 2.5, "2" and a missing version fail.
bool isAcceptedDisplayConfig(const nlohmann::json& stored) {
    if (!stored.is_object())
        return false;
    auto v = member(stored, "version");
    if (!v || !v->is_number())
        return false;
    const double version = v->get<double>();
    return version == 1 || version == 2;
}

// An index below the analog channel count names a recording channel. A higher one names the stored
// signal at index minus that count: with 8 analog channels, index 9 is stored signal 1.
ComputedSignalRebuild rebuildComputedSignals(const std::vector<comtrade::ComputedSignal>& stored,
                                             const comtrade::Recording& recording) {
    enum class Status { Pending, Built, Failed };
    ComputedSignalRebuild out;
    const int analogCount = static_cast<int>(recording.analogChannels.size());
    const size_t n = stored.size();
    // Works on a copy, so legacy renaming and the computed `data` never touch `stored`.
    std::vector<comtrade::ComputedSignal> signals = stored;
    std::vector<Status> status(n, Status::Pending);
    const auto& ts = recording.samples.timestamps;
    const double frequency =
        analysis::nominalFrequencyOrDefault(recording.metadata.nominalFrequency);
    analysis::ComputeOptions options;
    options.detectChannelFaultEvents = protection::channelFaultEventDetector();

    // Marks signal `i` failed and records why. A failed signal makes every signal that uses it
    // fail in a later pass.
    const auto fail = [&](size_t i, const std::string& reason) {
        status[i] = Status::Failed;
        out.warnings.push_back("Could not restore computed signal: " + signals[i].name + " (" +
                               signals[i].id + "): " + reason);
    };

    for (auto& s : signals)
        mapLegacyTemplate(s);

    // A pass that changes no status ends the loop. Signals still Pending then either wait on each
    // other or on a signal that waits.
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t i = 0; i < n; ++i) {
            if (status[i] != Status::Pending)
                continue;
            auto& s = signals[i];
            const auto* tpl = analysis::findComputedSignalTemplate(s.templateType);
            if (!tpl) {
                fail(i, "unknown template \"" + s.templateType + "\"");
                progress = true;
                continue;
            }
            std::optional<std::string> problem;
            bool waiting = false;
            std::vector<std::span<const double>> sources;
            for (int idx : s.sourceChannelIndices) {
                // The first problem found among the sources decides. A waiting source met before a
                // bad index defers the signal to the next pass, and the bad index is reported
                // then.
                if (idx < 0) {
                    problem = "negative source index " + std::to_string(idx);
                    break;
                }
                if (idx < analogCount) {
                    if (static_cast<size_t>(idx) >= recording.samples.analog.size()) {
                        problem = "missing samples of channel " + std::to_string(idx);
                        break;
                    }
                    sources.emplace_back(recording.samples.analog[idx]);
                    continue;
                }
                const size_t k = static_cast<size_t>(idx - analogCount);
                if (k >= n) {
                    problem = "source index " + std::to_string(idx) + " refers to no signal";
                    break;
                }
                if (status[k] == Status::Failed) {
                    problem = "its source \"" + signals[k].name + "\" was not restored";
                    break;
                }
                // The source has not been built yet. No progress is recorded, so if every
                // remaining signal waits, the loop stops.
                if (status[k] == Status::Pending) {
                    waiting = true;
                    break;
                }
                sources.emplace_back(signals[k].data);
            }
            if (problem) {
                fail(i, *problem);
                progress = true;
                continue;
            }
            if (waiting)
                continue;
            // Templates with a variable number of sources accept their minimum.
            const int needed = tpl->minChannelSlots.value_or(tpl->channelSlots);
            // The count is checked only after all sources resolved, so a signal with too few
            // sources is failed only once none of its sources is waiting.
            if (static_cast<int>(s.sourceChannelIndices.size()) < needed) {
                fail(i, "needs " + std::to_string(needed) + " sources, has " +
                            std::to_string(s.sourceChannelIndices.size()));
                progress = true;
                continue;
            }
            // Any exception from the computation becomes a warning for this signal alone. Progress
            // is set either way because its status has changed.
            try {
                s.data = analysis::computeSignalData(
                    s.templateType, sources, ts, frequency,
                    s.params.value_or(std::map<std::string, double>{}), options);
                status[i] = Status::Built;
            } catch (const std::exception& e) {
                fail(i, e.what());
            }
            progress = true;
        }
    }

    // Maps each built signal's old position to its position among the survivors. Failed and
    // pending signals keep −1.
    std::vector<int> newPosition(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (status[i] == Status::Pending) {
            out.warnings.push_back("Computed signal not restored (circular dependency?): " +
                                   signals[i].name + " (" + signals[i].id + ")");
        } else if (status[i] == Status::Built) {
            newPosition[i] = static_cast<int>(out.rebuilt.size());
            out.rebuilt.push_back(signals[i]);
        }
    }
    // A Built signal only ever had Built computed sources, so each of its computed-source indices
    // is renumbered. Example: 8 analog channels, signal 0 failed, signal 2 reads signal 1 as index
    // 9; signal 1 becomes survivor 0, so the index becomes 8.
    for (auto& s : out.rebuilt) {
        for (int& idx : s.sourceChannelIndices) {
            if (idx < analogCount)
                continue;
            const size_t k = static_cast<size_t>(idx - analogCount);
            if (k < n && newPosition[k] >= 0)
                idx = analogCount + newPosition[k];
        }
    }
    return out;
}

RestoredViewState restoreDisplayConfig(const nlohmann::json& j, const ViewState& initial,
                                       const comtrade::Recording& recording) {
    // A config that is not accepted returns the initial state with no warnings.
    RestoredViewState out{initial, {}};
    if (!isAcceptedDisplayConfig(j))
        return out;
    ViewState& s = out.state;

    // These sets are replaced only when the member is an array. A missing or malformed member
    // keeps the initial value.
    if (auto m = member(j, "visibleAnalog"); m && m->is_array())
        s.visibleAnalog = intSet(*m);
    if (auto m = member(j, "visibleDigital"); m && m->is_array())
        s.visibleDigital = intSet(*m);
    // Existing heights are cleared only when an array is present. Pairs with a non-integer key or
    // a non-number height are skipped.
    if (auto m = member(j, "channelHeights"); m && m->is_array()) {
        s.channelHeights.clear();
        for (const auto& pair : *m) {
            if (!pair.is_array() || pair.size() != 2)
                continue;
            auto key = intValue(pair[0]);
            if (key && pair[1].is_number())
                s.channelHeights[*key] = pair[1].get<double>();
        }
    }
    // The Y overrides, inverted set, renames and colour overrides are cleared before their member
    // is checked. A config without them therefore empties these maps instead of keeping the
    // initial ones.
    s.channelYOverrides.clear();
    if (auto m = member(j, "channelYOverrides"); m && m->is_object()) {
        for (auto it = m->begin(); it != m->end(); ++it) {
            auto key = intKey(it.key());
            auto o = yOverrideFromJson(*it);
            if (key && o)
                s.channelYOverrides[*key] = *o;
        }
    }
    s.channelInverted.clear();
    if (auto m = member(j, "channelInverted"); m && m->is_array())
        s.channelInverted = intSet(*m);
    s.channelRenames.clear();
    if (auto m = member(j, "channelRenames"); m && m->is_object()) {
        for (auto it = m->begin(); it != m->end(); ++it) {
            if (auto key = intKey(it.key()); key && it->is_string()) {
                s.channelRenames[*key] = it->get<std::string>();
            }
        }
    }
    s.channelColorOverrides.clear();
    if (auto m = member(j, "channelColorOverrides"); m && m->is_object()) {
        for (auto it = m->begin(); it != m->end(); ++it) {
            if (auto key = intKey(it.key()); key && it->is_string()) {
                s.channelColorOverrides[*key] = it->get<std::string>();
            }
        }
    }
    if (auto m = member(j, "colorScheme"); m && m->is_string())
        s.colorScheme = m->get<std::string>();
    read(j, "cursorTime", s.cursorTime);
    read(j, "cursorA", s.cursorA);
    read(j, "cursorB", s.cursorB);
    if (auto m = member(j, "dualCursorMode"); m && m->is_boolean())
        s.dualCursorMode = m->get<bool>();
    if (auto m = member(j, "annotations"); m && m->is_array())
        s.annotations = annotationsFromJson(*m);
    // Only the three known grouping names are taken. Any other string keeps the current one.
    if (auto m = member(j, "groupBy"); m && m->is_string()) {
        const auto g = m->get<std::string>();
        if (g == "none" || g == "type" || g == "custom")
            s.groupBy = g;
    }
    if (auto m = member(j, "customGroups"); m && m->is_array()) {
        s.customGroups.clear();
        for (const auto& e : *m) {
            if (auto g = customGroupFromJson(e))
                s.customGroups.push_back(std::move(*g));
        }
    }
    // An explicit null clears the zoom. A malformed value leaves the current range in place.
    if (auto m = member(j, "xRange")) {
        if (m->is_null()) {
            s.xRange.reset();
        } else if (m->is_array() && m->size() == 2 && (*m)[0].is_number() && (*m)[1].is_number()) {
            s.xRange = std::pair{(*m)[0].get<double>(), (*m)[1].get<double>()};
        }
    }
    if (auto m = member(j, "splitRatio"); m && m->is_number())
        s.splitRatio = m->get<double>();
    read(j, "timeReferenceMs", s.timeReferenceMs);

    // Each protection settings record is reset to its defaults before reading. Members missing
    // from the stored object therefore take the defaults, not the initial state's values.
    if (auto m = member(j, "distanceProtectionSettings"); m && m->is_object()) {
        s.distanceProtectionSettings = protection::DEFAULT_SETTINGS;
        readDistanceSettings(*m, s.distanceProtectionSettings);
    }
    if (auto m = member(j, "overcurrentSettings"); m && m->is_object()) {
        s.overcurrentSettings = protection::OvercurrentSettings{};
        readOvercurrentSettings(*m, s.overcurrentSettings);
    }
    if (auto m = member(j, "faultLocationSettings"); m && m->is_object()) {
        s.faultLocationSettings = protection::DEFAULT_FAULT_LOCATION_SETTINGS;
        readFaultLocationSettings(*m, s.faultLocationSettings);
    }
    if (auto m = member(j, "differentialSettings"); m && m->is_object()) {
        s.differentialSettings = protection::DEFAULT_DIFFERENTIAL_SETTINGS;
        readDifferentialSettings(*m, s.differentialSettings);
    }
    // The stored record is applied to a copy. Any reported error leaves the current
    // faultIdSettings untouched.
    if (auto m = member(j, "faultIdSettings"); m && m->is_object()) {
        // A damaged record keeps the defaults rather than half of it.
        protection::FaultIdSettings settings = protection::DEFAULT_FAULT_ID_SETTINGS;
        if (protection::applyFaultIdSettingsJson(*m, settings).empty())
            s.faultIdSettings = settings;
    }
    if (auto m = member(j, "directionalSettings"); m && m->is_object()) {
        s.directionalSettings = protection::DirectionalSettings{};
        readDirectionalSettings(*m, s.directionalSettings);
    }
    if (auto m = member(j, "globalFaultOverride")) {
        if (m->is_null()) {
            s.globalFaultOverride.reset();
        } else if (auto o = faultOverrideFromJson(*m)) {
            s.globalFaultOverride = *o;
        }
    }
    if (auto m = member(j, "powerConfig")) {
        if (m->is_null()) {
            s.powerConfig.reset();
        } else if (m->is_object()) {
            analysis::PowerConfig c;
            readPowerConfig(*m, c);
            s.powerConfig = c;
        }
    }
    // The scaling read from the recording's channels is the fallback. A stored config replaces it,
    // and one that throws while parsing keeps the fallback and adds a console warning.
    s.scalingConfig = comtrade::extractScalingConfigFromFile(recording.analogChannels);
    if (auto m = member(j, "scalingConfig"); m && m->is_object()) {
        try {
            comtrade::ScalingConfig c;
            comtrade::from_json(*m, c);
            s.scalingConfig = c;
        } catch (const std::exception& e) {
            out.warnings.push_back(std::string("Stored scaling ignored: ") + e.what());
        }
    }
    // Any non-null value is kept as the report without checking its shape.
    if (auto m = member(j, "userReport")) {
        if (m->is_null()) {
            s.userReport.reset();
        } else {
            s.userReport = *m;
        }
    }

    // Computed signals are always cleared. Stored entries that fail to parse are dropped silently,
    // while rebuild failures add warnings.
    s.computedSignals.clear();
    if (auto m = member(j, "computedSignals"); m && m->is_array()) {
        std::vector<comtrade::ComputedSignal> stored;
        for (const auto& e : *m) {
            if (auto c = computedSignalFromJson(e))
                stored.push_back(std::move(*c));
        }
        auto rebuilt = rebuildComputedSignals(stored, recording);
        s.computedSignals = std::move(rebuilt.rebuilt);
        for (auto& w : rebuilt.warnings)
            out.warnings.push_back(std::move(w));
    }
    return out;
}

// The cursor, zoom and split fields use the same forms as toDisplayConfig, so a change to any of
// them changes this snapshot.
nlohmann::ordered_json slowPersistSnapshot(const ViewState& s) {
    OJ j;
    j["cursorTime"] = optNum(s.cursorTime);
    j["cursorA"] = optNum(s.cursorA);
    j["cursorB"] = optNum(s.cursorB);
    j["dualCursorMode"] = s.dualCursorMode;
    j["xRange"] = s.xRange ? OJ::array({num(s.xRange->first), num(s.xRange->second)}) : OJ(nullptr);
    j["splitRatio"] = num(s.splitRatio);
    j["timeReferenceMs"] = optNum(s.timeReferenceMs);
    return j;
}

// Builds the full record and removes the slow fields and `version`. Each stored member except
// `version` therefore falls in exactly one of the two snapshots.
nlohmann::ordered_json fastPersistSnapshot(const ViewState& s) {
    OJ j = toDisplayConfig(s);
    for (const char* key : {"version", "cursorTime", "cursorA", "cursorB", "dualCursorMode",
                            "xRange", "splitRatio", "timeReferenceMs"}) {
        j.erase(key);
    }
    return j;
}

}  // namespace velmor::viewer
