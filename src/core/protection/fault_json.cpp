/*
 * Turns fault-analysis results (overall timing, per-channel and digital events, classification
 * timelines with evidence and cause) into ordered JSON, and reads JSON back into detection
 * thresholds and fault-identification settings. Non-finite numbers and most absent optional values
 * are written as null, so the keys keep a fixed order and shape for consumers. The two apply
 * functions check every present key against a copy and write back only when all keys pass,
 * returning the first error text or an empty string. faultAnalysisJson ties these together: it
 * runs the overall timing detection first because the classification scan takes that timing as
 * input.
 */
#include "core/protection/fault_json.h"

#include <cmath>

#include "core/analysis/phasor.h"

namespace velmor::protection {

namespace {

// NaN or infinity (for example a percentage change computed from a zero pre-fault value) is
// emitted as null, so callers never see a non-numeric value in a number field.
OrderedJson num(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

// Absent and non-finite values both become null, so the output cannot tell the two apart.
OrderedJson optNum(const std::optional<double>& v) {
    return v ? num(*v) : OrderedJson(nullptr);
}

OrderedJson optText(const std::optional<std::string>& v) {
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// One object per row, keeping the row order of the input vector.
OrderedJson phaseRows(const std::vector<PhaseComparisonRow>& rows) {
    OrderedJson a = OrderedJson::array();
    for (const auto& r : rows) {
        a.push_back({{"phase", r.phase},
                     {"preFault", num(r.preFault)},
                     {"duringFault", num(r.duringFault)},
                     {"changePct", num(r.changePct)}});
    }
    return a;
}

OrderedJson metricsJson(const std::vector<CtSaturationMetric>& metrics) {
    OrderedJson a = OrderedJson::array();
    for (const auto& m : metrics) {
        a.push_back({{"phase", m.phase}, {"maxH2Ratio", num(m.maxH2Ratio)}, {"status", m.status}});
    }
    return a;
}

// An absent key is not an error: out keeps its prior value and the empty string means success. Any
// JSON number is accepted and converted to T by the library, so a fractional value given for an
// integer field is not rejected here.
template <typename T>
std::string readNumber(const nlohmann::json& j, const char* key, T& out) {
    if (!j.contains(key)) return "";
    const auto& v = j.at(key);
    if (!v.is_number()) return std::string(key) + " must be a number";
    out = v.get<T>();
    return "";
}

// Matching is exact and case-sensitive. On a mismatch out is left unchanged and the message lists
// the allowed values, e.g. phaseRotation "abc" gives: phaseRotation must be one of "ABC", "ACB".
std::string readChoice(const nlohmann::json& j, const char* key,
                       std::initializer_list<const char*> allowed, std::string& out) {
    if (!j.contains(key)) return "";
    const auto& v = j.at(key);
    if (!v.is_string()) return std::string(key) + " must be a string";
    const auto s = v.get<std::string>();
    for (const char* a : allowed) {
        if (s == a) {
            out = s;
            return "";
        }
    }
    std::string list;
    // The separator is skipped for the first entry because list is still empty then.
    for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
    return std::string(key) + " must be one of " + list;
}

// Only true JSON booleans are accepted; 0 or 1 produce the error message.
std::string readBool(const nlohmann::json& j, const char* key, bool& out) {
    if (!j.contains(key)) return "";
    const auto& v = j.at(key);
    if (!v.is_boolean()) return std::string(key) + " must be true or false";
    out = v.get<bool>();
    return "";
}

}  // namespace

// Each time goes through num, so an undetected inception or clearance stored as a non-finite value
// becomes null.
OrderedJson faultTimingJson(const FaultTiming& t) {
    return {{"inceptionMs", num(t.inceptionMs)}, {"clearanceMs", num(t.clearanceMs)}};
}

OrderedJson faultEventsJson(const std::vector<FaultEvent>& events) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : events) {
        a.push_back({{"eventIndex", e.eventIndex},
                     {"inceptionMs", num(e.inceptionMs)},
                     {"clearanceMs", num(e.clearanceMs)}});
    }
    return a;
}

OrderedJson digitalEventsJson(const std::vector<DigitalEvent>& events) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : events) {
        a.push_back({{"channel", e.channel}, {"timeMs", num(e.timeMs)}, {"state", e.state}});
    }
    return a;
}

// Every feature key is always present, null when the feature was not computed, so consumers can
// rely on a fixed feature set.
OrderedJson faultCauseJson(const FaultCauseResult& c) {
    const auto& f = c.features;
    OrderedJson features = {{"fipa", optNum(f.fipa)},       {"deltaV", optNum(f.deltaV)},
                            {"deltaVn", optNum(f.deltaVn)}, {"deltaI", optNum(f.deltaI)},
                            {"deltaIn", optNum(f.deltaIn)}, {"v0", optNum(f.v0)},
                            {"i0", optNum(f.i0)},           {"vArc", optNum(f.vArc)},
                            {"date", optNum(f.date)},       {"time", optNum(f.time)}};
    return {{"label", c.label},           {"displayName", c.displayName},
            {"confidence", c.confidence}, {"method", c.method},
            {"features", features},       {"rulesFired", c.rulesFired},
            {"reasoning", c.reasoning}};
}

// Keys are inserted in a fixed order. phaseComparison and transformerCoupling are always present
// (null when absent), whereas ctSaturation appears only when the evidence carries it.
OrderedJson faultEvidenceJson(const FaultEvidence& e) {
    OrderedJson j;
    j["i2i1Ratio"] = num(e.i2i1Ratio);
    j["i0i1Ratio"] = num(e.i0i1Ratio);
    j["v2v1Ratio"] = optNum(e.v2v1Ratio);
    j["v0v1Ratio"] = optNum(e.v0v1Ratio);
    j["i0i2Ratio"] = optNum(e.i0i2Ratio);
    j["fidsAlpha"] = optNum(e.fidsAlpha);
    j["fidsPhase"] = optText(e.fidsPhase);
    j["betaAngle"] = optNum(e.betaAngle);
    j["method"] = e.method;
    if (e.phaseComparison) {
        j["phaseComparison"] = {{"voltages", phaseRows(e.phaseComparison->voltages)},
                                {"currents", phaseRows(e.phaseComparison->currents)}};
    } else {
        j["phaseComparison"] = nullptr;
    }
    j["groundingType"] = {{"label", e.groundingType.label},
                          {"basis", e.groundingType.basis},
                          {"confidence", e.groundingType.confidence}};
    j["apparentZ0Z1"] = optNum(e.apparentZ0Z1);
    j["apparentZ0Z1Label"] = optText(e.apparentZ0Z1Label);
    j["preFaultUnbalancePct"] = num(e.preFaultUnbalancePct);
    if (e.transformerCoupling) {
        const auto& t = *e.transformerCoupling;
        j["transformerCoupling"] = {{"detected", t.detected},
                                    {"coPhasalPair", t.coPhasalPair},
                                    {"antiPhase", t.antiPhase},
                                    {"magnitudeRatio", num(t.magnitudeRatio)}};
    } else {
        j["transformerCoupling"] = nullptr;
    }
    // Decision steps keep their recorded order so the trail reads as the sequence of tests
    // applied.
    OrderedJson trail = OrderedJson::array();
    for (const auto& s : e.decisionTrail) {
        trail.push_back({{"step", s.step},
                         {"test", s.test},
                         {"conclusion", s.conclusion},
                         {"status", s.status}});
    }
    j["decisionTrail"] = trail;
    j["noiseFloorA"] = num(e.noiseFloorA);
    j["confidence"] = num(e.confidence);
    j["confidenceWeakest"] = e.confidenceWeakest;
    // This key is always written as null by this function.
    j["secondaryCurrentSeq"] = nullptr;
    if (e.ctSaturation) j["ctSaturation"] = metricsJson(*e.ctSaturation);
    return j;
}

// Segments and scan points are written in input order. evidence becomes null when absent,
// segmentEvidence has one evidence object per stored entry, and the trailing optional keys from
// noFaultEvidence onward are omitted entirely rather than written as null.
OrderedJson classificationTimelineJson(const ClassificationTimeline& t) {
    OrderedJson j;
    OrderedJson segments = OrderedJson::array();
    for (const auto& s : t.segments) {
        segments.push_back({{"classification", s.classification},
                            {"phases", s.phases},
                            {"type", s.type},
                            {"startMs", num(s.startMs)},
                            {"endMs", num(s.endMs)},
                            {"pointCount", s.pointCount}});
    }
    j["segments"] = segments;
    j["isEvolving"] = t.isEvolving;
    OrderedJson points = OrderedJson::array();
    for (const auto& p : t.scanPoints) {
        points.push_back({{"timeMs", num(p.timeMs)},
                          {"classification", p.classification},
                          {"phases", p.phases},
                          {"type", p.type}});
    }
    j["scanPoints"] = points;
    j["stepMs"] = num(t.stepMs);
    j["mode"] = t.mode;
    j["notes"] = t.notes;
    j["evidence"] = t.evidence ? faultEvidenceJson(*t.evidence) : OrderedJson(nullptr);
    OrderedJson segEv = OrderedJson::array();
    for (const auto& e : t.segmentEvidence) segEv.push_back(faultEvidenceJson(e));
    j["segmentEvidence"] = segEv;
    if (t.noFaultEvidence) j["noFaultEvidence"] = *t.noFaultEvidence;
    if (t.llReconstructed) j["llReconstructed"] = *t.llReconstructed;
    if (t.ctSaturationPhases) j["ctSaturationPhases"] = *t.ctSaturationPhases;
    if (t.ctSaturationMetrics) j["ctSaturationMetrics"] = metricsJson(*t.ctSaturationMetrics);
    if (t.cause) j["cause"] = faultCauseJson(*t.cause);
    return j;
}

// The key names match those read by applyThresholdsJson, so this output can be fed back to it to
// restore the same values.
OrderedJson faultDetectionThresholdsJson(const FaultDetectionThresholds& t) {
    return {{"inceptionThreshold", t.inceptionThreshold},
            {"superimposedThreshold", t.superimposedThreshold},
            {"clearanceThreshold", t.clearanceThreshold},
            {"minFaultDurationMs", t.minFaultDurationMs},
            {"transitionDropThreshold", t.transitionDropThreshold},
            {"unbalanceThreshold", t.unbalanceThreshold},
            {"groundThreshold", t.groundThreshold},
            {"phaseDropThreshold", t.phaseDropThreshold},
            {"currentRiseThreshold", t.currentRiseThreshold},
            {"guardCycles", t.guardCycles},
            {"persistenceCount", t.persistenceCount},
            {"noiseMultiplier", t.noiseMultiplier},
            {"segmentMinPersistence", t.segmentMinPersistence}};
}

// The layout (nested channels and overrides objects plus four choice strings) matches what
// applyFaultIdSettingsJson reads, so the output round-trips through it.
OrderedJson faultIdSettingsJson(const FaultIdSettings& s) {
    const auto& c = s.channels;
    return {{"channels",
             {{"va", c.va}, {"vb", c.vb}, {"vc", c.vc}, {"ia", c.ia}, {"ib", c.ib}, {"ic", c.ic}}},
            {"overrides",
             {{"channels", s.overrides.channels},
              {"groundingType", s.overrides.groundingType},
              {"slgDlgMethod", s.overrides.slgDlgMethod}}},
            {"groundingType", s.groundingType},
            {"phaseRotation", s.phaseRotation},
            {"slgDlgMethod", s.slgDlgMethod},
            {"voltageType", s.voltageType}};
}

// Every listed read runs before any error is checked, since the initializer list is built first;
// the first non-empty message in list order is returned. Keys not listed are ignored. For example
// {"guardCycles": "3"} returns "guardCycles must be a number" and leaves out untouched.
std::string applyThresholdsJson(const nlohmann::json& j, FaultDetectionThresholds& out) {
    if (!j.is_object()) return "fault detection thresholds must be a JSON object";
    // Working on a copy keeps out unchanged if any key fails, so the caller never sees a
    // half-applied update.
    FaultDetectionThresholds t = out;
    for (const std::string& e : {
             readNumber(j, "inceptionThreshold", t.inceptionThreshold),
             readNumber(j, "superimposedThreshold", t.superimposedThreshold),
             readNumber(j, "clearanceThreshold", t.clearanceThreshold),
             readNumber(j, "minFaultDurationMs", t.minFaultDurationMs),
             readNumber(j, "transitionDropThreshold", t.transitionDropThreshold),
             readNumber(j, "unbalanceThreshold", t.unbalanceThreshold),
             readNumber(j, "groundThreshold", t.groundThreshold),
             readNumber(j, "phaseDropThreshold", t.phaseDropThreshold),
             readNumber(j, "currentRiseThreshold", t.currentRiseThreshold),
             readNumber(j, "guardCycles", t.guardCycles),
             readNumber(j, "persistenceCount", t.persistenceCount),
             readNumber(j, "noiseMultiplier", t.noiseMultiplier),
             readNumber(j, "segmentMinPersistence", t.segmentMinPersistence),
         }) {
        if (!e.empty()) return e;
    }
    // Reached only when every present key passed its type check.
    out = t;
    return "";
}

// Reads settings.analysis.faultDetection over default thresholds; any missing or non-object level
// yields the defaults.
FaultDetectionThresholds thresholdsFromSettings(const nlohmann::json& settings) {
    FaultDetectionThresholds t;
    if (!settings.is_object())
        return t;
    const auto analysis = settings.find("analysis");
    if (analysis == settings.end() || !analysis->is_object())
        return t;
    const auto group = analysis->find("faultDetection");
    if (group == analysis->end())
        return t;
    // The error text is discarded, and because a failed apply writes nothing back, one bad key
    // leaves all thresholds at their defaults.
    applyThresholdsJson(*group, t);
    return t;
}

// A non-object channels or overrides value fails at once; otherwise all reads are collected and
// the first error is reported in order: channels, overrides, then the four choice fields. out is
// replaced only when none failed.
std::string applyFaultIdSettingsJson(const nlohmann::json& j, FaultIdSettings& out) {
    if (!j.is_object()) return "fault identification settings must be a JSON object";
    FaultIdSettings s = out;
    std::vector<std::string> errors;
    if (j.contains("channels")) {
        const auto& c = j.at("channels");
        if (!c.is_object()) return "channels must be a JSON object";
        errors.push_back(readNumber(c, "va", s.channels.va));
        errors.push_back(readNumber(c, "vb", s.channels.vb));
        errors.push_back(readNumber(c, "vc", s.channels.vc));
        errors.push_back(readNumber(c, "ia", s.channels.ia));
        errors.push_back(readNumber(c, "ib", s.channels.ib));
        errors.push_back(readNumber(c, "ic", s.channels.ic));
    }
    if (j.contains("overrides")) {
        const auto& o = j.at("overrides");
        if (!o.is_object()) return "overrides must be a JSON object";
        errors.push_back(readBool(o, "channels", s.overrides.channels));
        errors.push_back(readBool(o, "groundingType", s.overrides.groundingType));
        errors.push_back(readBool(o, "slgDlgMethod", s.overrides.slgDlgMethod));
    }
    // The allowed lists here are the only values accepted; any other string is reported with the
    // full list.
    errors.push_back(readChoice(j, "groundingType",
                                {"auto", "solidly", "low-z", "high-z", "compensated", "ungrounded"},
                                s.groundingType));
    errors.push_back(readChoice(j, "phaseRotation", {"ABC", "ACB"}, s.phaseRotation));
    errors.push_back(
        readChoice(j, "slgDlgMethod", {"phase-comparison", "rf-comparison"}, s.slgDlgMethod));
    errors.push_back(
        readChoice(j, "voltageType", {"auto", "phase-neutral", "line-to-line"}, s.voltageType));
    for (const auto& e : errors) {
        if (!e.empty()) return e;
    }
    out = s;
    return "";
}

// Detection runs in a fixed order: overall timing, then per-channel events, then digital events,
// then the classification scan, which consumes the timing result. Everything uses the same
// thresholds and the nominal frequency from the recording metadata, or the default when that is
// unset.
OrderedJson faultAnalysisJson(const comtrade::Recording& rec,
                              const FaultDetectionThresholds& thresholds,
                              const FaultIdSettings& settings) {
    const auto& samples = rec.samples;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    FaultTimingOptions timingOptions;
    timingOptions.thresholds = thresholds;
    const FaultTiming timing =
        detectFaultTiming(samples.analog, rec.analogChannels, samples.timestamps, f, timingOptions);

    OrderedJson out;
    out["faultTiming"] = faultTimingJson(timing);
    OrderedJson channelEvents = OrderedJson::array();
    // Channel events are listed in the order of the standard channel positions and labelled with
    // each channel's name.
    for (size_t p : standardChannelPositions(rec.analogChannels)) {
        // A position with no matching sample column is skipped rather than indexed, so the array
        // can hold fewer entries than there are standard positions.
        if (p >= samples.analog.size()) continue;
        channelEvents.push_back(
            {{"channel", rec.analogChannels[p].name},
             {"events", faultEventsJson(detectChannelFaultEvents(samples.analog[p],
                                                                 samples.timestamps, f,
                                                                 thresholds))}});
    }
    out["channelEvents"] = channelEvents;
    out["digitalEvents"] = digitalEventsJson(extractDigitalEvents(rec.digitalChannels, samples));

    ClassificationOptions base;
    base.thresholds = thresholds;
    base.startTime = rec.metadata.startTime;
    // The fault-identification settings are layered over the base options, which carry the
    // thresholds and the recording start time.
    const auto options = classificationOptionsFromSettings(settings, base);
    const auto timeline = scanFaultClassification(samples.analog, rec.analogChannels,
                                                  samples.timestamps, f, timing, options);
    // When the scan produces no timeline, both classification and faultType are null, so the keys
    // are always present.
    out["classification"] = timeline ? classificationTimelineJson(*timeline) : OrderedJson(nullptr);
    out["faultType"] = timeline ? OrderedJson(faultTypeLabel(*timeline)) : OrderedJson(nullptr);
    return out;
}

}  // namespace velmor::protection
