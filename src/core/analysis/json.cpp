/*
 * Converts the analysis result types to nlohmann::json through to_json overloads, which the
 * library finds by argument-dependent lookup. That lets nested results and vectors of results,
 * such as the orders of a HarmonicAnalysis, convert through these same functions. Doubles that may
 * be non-finite pass through jsonNumber, and optionals pass through orNull, so NaN, infinities and
 * absent values become null.
 */
#include "core/analysis/json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace velmor::analysis {

namespace {
// A present value converts through its own to_json overload; an absent one becomes null.
template <class T>
nlohmann::json orNull(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
}  // namespace

// std::isfinite is false for NaN and for ±infinity, so each of those becomes null.
nlohmann::json jsonNumber(double v) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

void to_json(nlohmann::json& j, const Phasor& p) {
    j = {{"magnitude", jsonNumber(p.magnitude)}, {"angle", jsonNumber(p.angle)}};
}
void to_json(nlohmann::json& j, const SequenceComponents& s) {
    j = {{"zero", s.zero}, {"positive", s.positive}, {"negative", s.negative}};
}
void to_json(nlohmann::json& j, const ChannelRef& r) {
    j = {{"index", r.index}, {"name", r.name}};
}
// negated is written as a JSON boolean next to the channel's index and name.
void to_json(nlohmann::json& j, const LLChannelRef& r) {
    j = {{"index", r.index}, {"name", r.name}, {"negated", r.negated}};
}
void to_json(nlohmann::json& j, const LLPair& p) {
    j = {{"pair", p.pair}, {"negated", p.negated}};
}
void to_json(nlohmann::json& j, const PhaseRefs& r) {
    j = {{"a", r.a}, {"b", r.b}, {"c", r.c}};
}
void to_json(nlohmann::json& j, const LLRefs& r) {
    j = {{"ab", r.ab}, {"bc", r.bc}, {"ca", r.ca}};
}
void to_json(nlohmann::json& j, const PhaseNeutralChannels& c) {
    j = {{"va", c.va}, {"vb", c.vb}, {"vc", c.vc}, {"ia", c.ia}, {"ib", c.ib}, {"ic", c.ic}};
}
void to_json(nlohmann::json& j, const LLChannels& c) {
    j = {{"vab", orNull(c.vab)}, {"vbc", orNull(c.vbc)}, {"vca", orNull(c.vca)},
         {"ia", c.ia},           {"ib", c.ib},           {"ic", c.ic}};
}
// The phase-neutral channels win when present. Otherwise the line-to-line channels are written, or
// null if those are absent too.
void to_json(nlohmann::json& j, const VoltageChannelDetection& d) {
    j = {{"mode", d.mode},
         {"channels", d.phaseNeutral ? nlohmann::json(*d.phaseNeutral) : orNull(d.lineToLine)}};
}
void to_json(nlohmann::json& j, const CurrentChannels& c) {
    j = {{"ia", c.ia}, {"ib", c.ib}, {"ic", c.ic}};
}
// Each optional channel set is written as null when absent, while voltageMode is always written.
void to_json(nlohmann::json& j, const ClassificationChannels& c) {
    j = {{"voltages", orNull(c.voltages)},
         {"currents", orNull(c.currents)},
         {"voltageMode", c.voltageMode},
         {"llVoltages", orNull(c.llVoltages)}};
}
void to_json(nlohmann::json& j, const TripChannel& t) {
    j = {{"channelIndex", t.channelIndex}, {"name", t.name}, {"normalState", t.normalState}};
}
void to_json(nlohmann::json& j, const HarmonicOrder& o) {
    j = {{"order", o.order},
         {"frequency", jsonNumber(o.frequency)},
         {"magnitude", jsonNumber(o.magnitude)},
         {"peakMagnitude", jsonNumber(o.peakMagnitude)},
         {"percentage", jsonNumber(o.percentage)},
         {"percentTrueRms", jsonNumber(o.percentTrueRms)},
         {"angle", jsonNumber(o.angle)}};
}
// orders becomes an array in the analysis's order, with DC (order 0) first.
void to_json(nlohmann::json& j, const HarmonicAnalysis& a) {
    j = {{"fundamentalFreq", jsonNumber(a.fundamentalFreq)},
         {"orders", a.orders},
         {"thdPercent", jsonNumber(a.thdPercent)},
         {"trueRms", jsonNumber(a.trueRms)},
         {"calculatedRms", jsonNumber(a.calculatedRms)},
         {"fundamentalMag", jsonNumber(a.fundamentalMag)}};
}
// Each metric passes through jsonNumber, so a NaN crest factor or ratio becomes null.
void to_json(nlohmann::json& j, const HarmonicMetrics& m) {
    j = {{"thdPercent", jsonNumber(m.thdPercent)},
         {"kFactor", jsonNumber(m.kFactor)},
         {"crestFactor", jsonNumber(m.crestFactor)},
         {"h2Ratio", jsonNumber(m.h2Ratio)},
         {"h3Ratio", jsonNumber(m.h3Ratio)},
         {"h5Ratio", jsonNumber(m.h5Ratio)},
         {"evenHarmonicRatio", jsonNumber(m.evenHarmonicRatio)},
         {"fundamentalMag", jsonNumber(m.fundamentalMag)},
         {"trueRms", jsonNumber(m.trueRms)}};
}
// An explicit empty array makes a result with no orders serialize as [] rather than null.
void to_json(nlohmann::json& j, const IEEE519Result& r) {
    nlohmann::json individual = nlohmann::json::array();
    for (const auto& i : r.individualResults)
        individual.push_back({{"order", i.order},
                              {"percentage", jsonNumber(i.percentage)},
                              {"limit", i.limit},
                              {"compliant", i.compliant}});
    // thdLimit and each limit come from the finite limits table, so they are written raw.
    j = {{"voltageClass", r.voltageClass},       {"thdLimit", r.thdLimit},
         {"thdActual", jsonNumber(r.thdActual)}, {"thdCompliant", r.thdCompliant},
         {"individualResults", individual},      {"allCompliant", r.allCompliant}};
}
// The trend values arrive already rounded by calculateHarmonicTrend and are written as they are.
void to_json(nlohmann::json& j, const HarmonicTrendPoint& p) {
    j = {{"timeMs", jsonNumber(p.timeMs)},
         {"thdPercent", jsonNumber(p.thdPercent)},
         {"h2Ratio", jsonNumber(p.h2Ratio)},
         {"h3Ratio", jsonNumber(p.h3Ratio)},
         {"h4Ratio", jsonNumber(p.h4Ratio)},
         {"h5Ratio", jsonNumber(p.h5Ratio)},
         {"h6Ratio", jsonNumber(p.h6Ratio)},
         {"h7Ratio", jsonNumber(p.h7Ratio)},
         {"h8Ratio", jsonNumber(p.h8Ratio)},
         {"h9Ratio", jsonNumber(p.h9Ratio)},
         {"h10Ratio", jsonNumber(p.h10Ratio)},
         {"kFactor", jsonNumber(p.kFactor)},
         {"crestFactor", jsonNumber(p.crestFactor)},
         {"fundamentalMag", jsonNumber(p.fundamentalMag)}};
}
// leadLag is written as it is; the numeric fields become null when not finite.
void to_json(nlohmann::json& j, const PowerResult& r) {
    j = {{"P", jsonNumber(r.P)},   {"Q", jsonNumber(r.Q)},     {"S", jsonNumber(r.S)},
         {"pf", jsonNumber(r.pf)}, {"phi", jsonNumber(r.phi)}, {"leadLag", r.leadLag}};
}

}  // namespace velmor::analysis
