/*
 * Converts analog channel values between the primary and secondary side of their instrument
 * transformers. getChannelScaleFactor picks one ratio per channel. Its order is a valid
 * per-position override, then the channel's own ratio, then the global CT or VT ratio chosen by
 * whether the channel looks like a current or a voltage. extractScalingConfigFromFile builds a
 * starting configuration from the ratios in the file. When the file's ratios disagree, it pins
 * every current and voltage channel with an override. The resulting factors are applied to sample
 * arrays, magnitudes, phasors, peaks and derived signals. ScalingConfig also round-trips through
 * JSON.
 */
#include "core/comtrade/scaling.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/common/angles.h"
#include "core/comtrade/text.h"

namespace velmor::comtrade {

namespace {

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The channel detection's isCurrentChannel / isVoltageChannel (kept in step
// by a test in the analysis suite).
bool isCurrent(const AnalogChannel& ch) {
    const std::string unit = toLowerAscii(ch.unit);
    if (unit == "a" || unit == "ka" || unit == "ma" || unit.find("amp") != std::string::npos)
        return true;
    return !ch.name.empty() && upperAscii(ch.name[0]) == 'I';
}
bool isVoltage(const AnalogChannel& ch) {
    const std::string unit = toLowerAscii(ch.unit);
    if (unit == "v" || unit == "kv" || unit == "mv" || unit.find("volt") != std::string::npos)
        return true;
    // These tests can both hold; for example, unit "V" with name "Ib" counts as a current and as a
    // voltage.
    return !ch.name.empty() && (upperAscii(ch.name[0]) == 'V' || upperAscii(ch.name[0]) == 'U');
}

bool isProductTemplate(std::string_view t) {
    return t == "active_power" || t == "reactive_power" || t == "apparent_power" ||
           t == "zero_seq_active_power" || t == "zero_seq_active_power_2ch";
}
bool isQuotientTemplate(std::string_view t) {
    return t == "fault_impedance" || t == "impedance_r" || t == "impedance_x" ||
           t == "distance_to_fault";
}
bool isDimensionlessTemplate(std::string_view t) {
    return t == "frequency" || t == "rocof" || t == "power_factor" || t == "xr_ratio" ||
           t == "directional_angle" || t == "ct_saturation";
}

// Strips the six C white-space characters from both ends only.
std::string_view trimAsciiSpace(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t b = 0, e = s.size();
    while (b < e && space(s[b]))
        ++b;
    while (e > b && space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// One kind's (CT or VT) walk of extractScalingConfigFromFile.
struct RatioSearch {
    bool found = false;
    bool mixed = false;
    bool sawWithout = false;  // a channel of this kind without its own ratio
    double primary = 1, secondary = 1;

    void visit(const AnalogChannel& ch) {
        if (hasOwnRatio(ch)) {
            if (!found) {
                found = true;
                primary = ch.primary;
                secondary = ch.secondary;
                // This catches a ratio-less channel that came before the first channel with a
                // ratio.
                if (sawWithout)
                    mixed = true;
            } else if (ch.primary != primary || ch.secondary != secondary) {
                mixed = true;
            }
        } else {
            sawWithout = true;
            if (found)
                mixed = true;
        }
    }
};

}  // namespace

bool hasOwnRatio(const AnalogChannel& ch) {
    // A 1:1 ratio or any non-positive value counts as no ratio of the channel's own.
    return ch.primary > 0 && ch.secondary > 0 && !(ch.primary == 1 && ch.secondary == 1);
}

double getChannelScaleFactor(const AnalogChannel& ch, const ScalingConfig& config,
                             std::optional<int> position) {
    const bool showPrimary = config.displayMode == "primary";
    // When the stored side is the side shown, values pass through unscaled.
    if (ch.isPrimary == showPrimary)
        return 1;
    double r;
    const ChannelRatio* override = nullptr;
    if (position && config.channelOverrides) {
        auto it = config.channelOverrides->find(*position);
        // An override with a non-positive primary or secondary is ignored, and the lookup falls
        // through to the next source.
        if (it != config.channelOverrides->end() && it->second.primary > 0 &&
            it->second.secondary > 0)
            override = &it->second;
    }
    if (override) {
        r = override->primary / override->secondary;
    } else if (hasOwnRatio(ch)) {
        r = ch.primary / ch.secondary;
    } else if (isCurrent(ch)) {
        r = config.ctSecondary > 0 ? config.ctPrimary / config.ctSecondary : 1;
    } else if (isVoltage(ch)) {
        r = config.vtSecondary > 0 ? config.vtPrimary / config.vtSecondary : 1;
    } else {
        return 1;
    }
    // A NaN, infinite or zero ratio leaves the values unscaled.
    if (!std::isfinite(r) || r == 0)
        return 1;
    // For example, with a ratio of 400/5 (r = 80), secondary samples shown as primary get 80, and
    // primary samples shown as secondary get 1/80.
    return ch.isPrimary ? 1 / r : r;
}

ChannelScaleFactors buildChannelScaleFactors(const std::vector<AnalogChannel>& channels,
                                             const ScalingConfig& config,
                                             const std::vector<int>& inverted) {
    ChannelScaleFactors out;
    for (size_t p = 0; p < channels.size(); ++p)
        out[int(p)] = getChannelScaleFactor(channels[p], config, int(p));
    // Positions with no channel are ignored; a position listed twice is negated twice, so the
    // inversion cancels.
    for (int p : inverted) {
        auto it = out.find(p);
        if (it != out.end())
            it->second = -it->second;
    }
    return out;
}

ScalingConfig extractScalingConfigFromFile(const std::vector<AnalogChannel>& channels) {
    RatioSearch ct, vt;
    for (const AnalogChannel& ch : channels) {
        if (isCurrent(ch))
            ct.visit(ch);
        if (isVoltage(ch))
            vt.visit(ch);
    }
    ScalingConfig out;
    // The initial mode is always primary.
    out.displayMode = "primary";
    out.ctPrimary = ct.primary;
    out.ctSecondary = ct.secondary;
    out.vtPrimary = vt.primary;
    out.vtSecondary = vt.secondary;
    out.ratiosFromFile = ct.found || vt.found;
    out.mixedRatios = ct.mixed || vt.mixed;
    // When mixed, every current or voltage channel is pinned to its own values, with non-positive
    // values replaced by 1. A 1:1 channel therefore gets a 1/1 override and never takes the global
    // ratio.
    if (out.mixedRatios) {
        std::map<int, ChannelRatio> overrides;
        for (size_t p = 0; p < channels.size(); ++p) {
            const AnalogChannel& ch = channels[p];
            if (!isCurrent(ch) && !isVoltage(ch))
                continue;
            overrides[int(p)] = {ch.primary > 0 ? ch.primary : 1,
                                 ch.secondary > 0 ? ch.secondary : 1};
        }
        out.channelOverrides = std::move(overrides);
    }
    return out;
}

double getComputedSignalScaleFactor(const ComputedSignal& signal,
                                    const ChannelScaleFactors* factors) {
    const auto& src = signal.sourceChannelIndices;
    // Without factors, without sources, or for a dimensionless template, the factor is 1.
    if (!factors || src.empty() || isDimensionlessTemplate(signal.templateType))
        return 1;
    // A source index absent from the map counts as factor 1.
    auto factorOf = [&](int index) {
        auto it = factors->find(index);
        return it == factors->end() ? 1.0 : it->second;
    };
    // Products multiply the first two factors; for example, a voltage factor of 100 and a current
    // factor of 80 give 8000.
    if (isProductTemplate(signal.templateType) && src.size() >= 2)
        return factorOf(src[0]) * factorOf(src[1]);
    if (isQuotientTemplate(signal.templateType) && src.size() >= 2) {
        const double d = factorOf(src[1]);
        // Quotients divide the first factor by the second, with a zero divisor giving 1. Any other
        // template takes its first source's factor.
        return d == 0 ? 1 : factorOf(src[0]) / d;
    }
    return factorOf(src[0]);
}

std::map<int, ChannelRatio> mapNameOverridesToIndex(
    const std::map<std::string, ChannelRatio>& byName, const std::vector<AnalogChannel>& channels) {
    std::map<int, ChannelRatio> out;
    for (size_t p = 0; p < channels.size(); ++p) {
        // Channel names are trimmed before lookup, but the map's keys are not. Several channels
        // with the same trimmed name all receive the same ratio.
        auto it = byName.find(std::string(trimAsciiSpace(channels[p].name)));
        if (it != byName.end())
            out[int(p)] = it->second;
    }
    return out;
}

std::span<const double> scaleFloat64Array(std::span<const double> values, double factor,
                                          std::vector<double>& storage) {
    // At factor 1 the input view itself is returned and storage is left alone. Otherwise the
    // returned span points into storage and is valid only while storage is unchanged.
    if (factor == 1)
        return values;
    storage.resize(values.size());
    for (size_t k = 0; k < values.size(); ++k)
        storage[k] = values[k] * factor;
    return storage;
}

std::vector<double> scaleFloat64Array(const std::vector<double>& values, double factor) {
    if (factor == 1)
        return values;
    std::vector<double> out(values.size());
    for (size_t k = 0; k < values.size(); ++k)
        out[k] = values[k] * factor;
    return out;
}

double scaleMagnitude(double value, double factor) {
    return value * std::fabs(factor);
}

ScaledPhasor scalePhasor(double magnitude, double angleDeg, double factor) {
    ScaledPhasor out;
    out.magnitude = magnitude * std::fabs(factor);
    // A negative factor flips the phasor by 180°. For example, 30° with factor -2 gives magnitude
    // ×2 and 210°, which wraps to -150°.
    double a = factor < 0 ? angleDeg + 180 : angleDeg;
    // Into (−180, 180]; a non-finite angle stays as it is.
    out.angle = std::isfinite(a) ? common::wrapAngleDegrees(a) : a;
    return out;
}

Peaks scalePeaks(double peakPos, double peakNeg, double factor) {
    const double n = std::fabs(factor);
    if (factor >= 0)
        return {peakPos * n, peakNeg * n};
    // A negative factor swaps the peaks. For example, +10 and -4 with factor -2 give {8, -20}.
    return {-peakNeg * n, -peakPos * n};
}

void to_json(nlohmann::json& j, const ScalingConfig& c) {
    j = nlohmann::json{{"displayMode", c.displayMode}, {"ctPrimary", c.ctPrimary},
                       {"ctSecondary", c.ctSecondary}, {"vtPrimary", c.vtPrimary},
                       {"vtSecondary", c.vtSecondary}, {"ratiosFromFile", c.ratiosFromFile},
                       {"mixedRatios", c.mixedRatios}};
    // Overrides are keyed by position written as a decimal string.
    if (c.channelOverrides) {
        nlohmann::json o = nlohmann::json::object();
        for (const auto& [pos, r] : *c.channelOverrides)
            o[std::to_string(pos)] = {{"primary", r.primary}, {"secondary", r.secondary}};
        j["channelOverrides"] = std::move(o);
    }
}

void from_json(const nlohmann::json& j, ScalingConfig& c) {
    // Resetting first means a non-object input, or any missing or wrongly typed field, leaves the
    // default.
    c = ScalingConfig{};
    if (!j.is_object())
        return;
    auto num = [&](const char* key, double& out) {
        if (auto it = j.find(key); it != j.end() && it->is_number())
            out = it->get<double>();
    };
    if (auto it = j.find("displayMode"); it != j.end() && it->is_string()) {
        const std::string mode = it->get<std::string>();
        // Any mode other than primary or secondary is ignored.
        if (mode == "primary" || mode == "secondary")
            c.displayMode = mode;
    }
    num("ctPrimary", c.ctPrimary);
    num("ctSecondary", c.ctSecondary);
    num("vtPrimary", c.vtPrimary);
    num("vtSecondary", c.vtSecondary);
    if (auto it = j.find("ratiosFromFile"); it != j.end() && it->is_boolean())
        c.ratiosFromFile = it->get<bool>();
    if (auto it = j.find("mixedRatios"); it != j.end() && it->is_boolean())
        c.mixedRatios = it->get<bool>();
    if (auto it = j.find("channelOverrides"); it != j.end() && it->is_object()) {
        std::map<int, ChannelRatio> overrides;
        for (const auto& [key, value] : it->items()) {
            int pos;
            try {
                size_t used = 0;
                // Keys with trailing characters, such as "3x", and keys stoi cannot parse or fit
                // in an int are skipped.
                pos = std::stoi(key, &used);
                if (used != key.size())
                    continue;
            } catch (...) {
                continue;
            }
            // A value that is not an object, or a missing or non-numeric ratio field, keeps
            // ChannelRatio's default for that field.
            ChannelRatio r;
            if (value.is_object()) {
                if (auto p = value.find("primary"); p != value.end() && p->is_number())
                    r.primary = p->get<double>();
                if (auto s = value.find("secondary"); s != value.end() && s->is_number())
                    r.secondary = s->get<double>();
            }
            overrides[pos] = r;
        }
        // An empty overrides object still sets channelOverrides, to an empty map.
        c.channelOverrides = std::move(overrides);
    }
}

}  // namespace velmor::comtrade
