/*
 * Converts recording metadata and the analog and digital channel descriptions into ordered JSON
 * objects for the command-line output. Date-times go through formatIsoUtc and become null when it
 * yields nothing. Optional indices become null, while most optional metadata members are left out
 * entirely when absent.
 */
#include "cli/recording_json.h"

#include "core/comtrade/text.h"

namespace velmor::cli {

using json = nlohmann::ordered_json;

namespace {

// formatIsoUtc returns an optional; an empty result is written as null instead of text.
json dateTime(double ms) {
    const auto iso = comtrade::formatIsoUtc(ms);
    return iso ? json(*iso) : json(nullptr);
}

// An absent channel index is written as null rather than left out, so every channel object has the
// same keys.
json index(const std::optional<long long>& i) { return i ? json(*i) : json(nullptr); }

}  // namespace

json toJson(const comtrade::RecordingMetadata& m) {
    json rates = json::array();
    // Each sample-rate segment becomes {rate, endSample}, kept in the model's order.
    for (const auto& r : m.sampleRates) rates.push_back({{"rate", r.rate}, {"endSample", r.endSample}});
    json out = {
        {"stationName", m.stationName},
        {"deviceId", m.deviceId},
        {"revisionYear", m.revisionYear},
        {"totalAnalogChannels", m.totalAnalogChannels},
        {"totalDigitalChannels", m.totalDigitalChannels},
        {"nominalFrequency", m.nominalFrequency},
        {"sampleRates", rates},
        {"startTime", dateTime(m.startTime)},
        {"triggerTime", dateTime(m.triggerTime)},
        {"dataFileType", m.dataFileType},
        {"timeMult", m.timeMult},
        {"channelNames", m.channelNames},
        {"durationMs", m.durationMs},
        {"effectiveSampleRate", m.effectiveSampleRate},
    };
    // These members are added only when present, so files without them get no key at all rather
    // than null. textEncoding is left out when it is empty.
    if (m.timeBaseWarning) out["timeBaseWarning"] = *m.timeBaseWarning;
    if (!m.textEncoding.empty()) out["textEncoding"] = m.textEncoding;
    if (m.headerText) out["headerText"] = *m.headerText;
    if (m.infoText) out["infoText"] = *m.infoText;
    if (m.isMerged) out["isMerged"] = *m.isMerged;
    // Names and prefixes of the two merge sources become two-element arrays, first source first.
    if (m.mergeSourceNames) out["mergeSourceNames"] = {m.mergeSourceNames->first, m.mergeSourceNames->second};
    if (m.mergeSourcePrefixes)
        out["mergeSourcePrefixes"] = {m.mergeSourcePrefixes->first, m.mergeSourcePrefixes->second};
    if (m.mergeSourceRanges) {
        // Ranges become two {startMs, endMs} objects, one for each source in the same order.
        const auto& [a, b] = *m.mergeSourceRanges;
        out["mergeSourceRanges"] = {{{"startMs", a.startMs}, {"endMs", a.endMs}},
                                    {{"startMs", b.startMs}, {"endMs", b.endMs}}};
    }
    return out;
}

json toJson(const comtrade::AnalogChannel& c) {
    // Apart from the index, every member is copied from the channel as it is.
    return {{"index", index(c.index)},   {"name", c.name},
            {"phase", c.phase},          {"circuitComponent", c.circuitComponent},
            {"unit", c.unit},            {"multiplier", c.multiplier},
            {"offset", c.offset},        {"skew", c.skew},
            {"min", c.min},              {"max", c.max},
            {"primary", c.primary},      {"secondary", c.secondary},
            {"isPrimary", c.isPrimary}};
}

json toJson(const comtrade::DigitalChannel& c) {
    return {{"index", index(c.index)},
            {"name", c.name},
            {"phase", c.phase},
            {"circuitComponent", c.circuitComponent},
            {"normalState", c.normalState}};
}

}  // namespace velmor::cli
