/*
 * Turns directional-protection settings, channel choices and analysis results into what the
 * directional tab shows, saves and exports. directionalMode, directionalPhaseRca and
 * directionalWindow resolve the settings against the recording's channels and fault timing, and
 * directionalInputs packs them for the analysis. The analysis result then feeds verdictCard,
 * decisionFigures, residualRows, negativeSequenceCard and directionalCsv. Those builders rescale
 * products and ratios through baseFactor and powerUnit whenever the channel units carry a known SI
 * prefix. Settings go to and from JSON, and setDirectionalSettings stores an edit in the ViewState
 * and reports whether anything changed.
 */
#include "core/viewer/directional_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace pr = velmor::protection;

namespace {

constexpr const char* GREEN = "#22c55e";
constexpr const char* RED = "#ef4444";
constexpr const char* AMBER = "#f59e0b";
constexpr const char* YELLOW = "#eab308";
constexpr const char* GREY = "#6b7280";

// Magnitude to two decimals and angle to one. The unit and its space are added only when the unit
// text is not empty.
std::string phasorText(const analysis::Phasor& p, const char* unit = "") {
    std::string text = fixedText(p.magnitude, 2);
    if (*unit)
        text += std::string(" ") + unit;
    return text + " ∠" + fixedText(p.angle, 1) + "°";
}

// The factor of a unit to its base `base` ("kV" to "V": 1000), when the unit
// is the base with or without an SI prefix.
std::optional<double> baseFactor(const std::string& unit, const std::string& base) {
    // Examples: "V" against "V" gives 1, "kV" gives 1e3 and "mA" against "A" gives 1e-3. "pu" or
    // "kVA" against "V" give nothing, because the unit must end in the base.
    if (unit == base)
        return 1.0;
    // The size test requires at least one prefix character, and compare() is non-zero when the
    // unit does not end in the base.
    if (unit.size() <= base.size() || unit.compare(unit.size() - base.size(), base.size(), base))
        return std::nullopt;
    const std::string prefix = unit.substr(0, unit.size() - base.size());
    if (prefix == "m")
        return 1e-3;
    if (prefix == "k")
        return 1e3;
    if (prefix == "M")
        return 1e6;
    return std::nullopt;
}

// A product of a voltage and a current in `power` ("W", "VA", "VAr") when
// the units allow, else in the product of the channel units.
struct PowerUnit {
    double factor = 1;
    std::string unit;
    bool base = true;  // in W / VA / VAr, so "k" may be prefixed
};
// Example: "kV" and "A" give factor 1000 in "VA" (or "W", "VAr"), so a product of 2.5 reads as
// 2500 VA. "kV" with "pu" gives factor 1 and the text "kV·pu", and base is false so no "k"
// shortening is applied.
PowerUnit powerUnit(const DirectionalUnits& units, const std::string& power) {
    const auto v = baseFactor(units.voltage, "V");
    const auto i = baseFactor(units.current, "A");
    if (v && i)
        return {*v * *i, power, true};
    return {1, units.voltage + "·" + units.current, false};
}

// Rounds to hundredths, e.g. 12.3456 becomes 12.35, so dragged window edges store short values.
double round2(double v) {
    return std::round(v * 100) / 100;
}

// Fields holding a comma, quote or newline are wrapped in quotes and their quotes doubled, e.g.
// a"b becomes "a""b".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// phases[0..2] are the voltage channels and phases[3..5] the current channels. If any of the six
// indices is out of range, the whole line is empty.
std::string directionalChannelLine(const pr::DirectionalChannels& channels,
                                   const std::vector<comtrade::AnalogChannel>& analog) {
    const int count = static_cast<int>(analog.size());
    auto names = [&](size_t from) {
        std::string text;
        for (size_t k = from; k < from + 3; ++k) {
            const int p = channels.phases[k];
            // One bad index in a set discards that set's names, so a partial set never shows.
            if (p < 0 || p >= count)
                return std::string();
            text += (text.empty() ? "" : ", ") + analog[p].name;
        }
        return text;
    };
    const std::string v = names(0), i = names(3);
    if (v.empty() || i.empty())
        return {};
    std::string line = "V = " + v + " / I = " + i;
    // The residual channel is optional and only appended when its index is valid.
    if (channels.residual >= 0 && channels.residual < count)
        line += " / I₀ = " + analog[channels.residual].name + " (CBCT)";
    return line;
}

// Gives "<name> (<unit>)", or "<name> (<unit>, <phase>)" when the channel records a phase.
std::string directionalChannelOption(const comtrade::AnalogChannel& channel) {
    std::string text = channel.name + " (" + channel.unit;
    if (!channel.phase.empty())
        text += ", " + channel.phase;
    return text + ")";
}

// Only "phase" and "earth" are taken as given. Any other mode chooses earth when a residual
// channel is assigned (index ≥ 0), else phase.
std::string directionalMode(const pr::DirectionalSettings& settings,
                            const pr::DirectionalChannels& channels) {
    if (settings.mode == "phase" || settings.mode == "earth")
        return settings.mode;
    return channels.residual >= 0 ? "earth" : "phase";
}

// An unknown preset name falls back to 30°.
double directionalPhaseRca(const pr::DirectionalSettings& settings) {
    if (settings.phasePreset == "custom")
        return settings.phaseCustomRca;
    const auto* p = pr::findRcaPreset(pr::PHASE_FAULT_RCA_PRESETS, settings.phasePreset);
    return p ? p->rcaDeg : 30;
}

std::pair<double, double> initialDirectionalWindow(const pr::FaultTiming& fault,
                                                   std::pair<double, double> bounds) {
    // A negative inception time means no fault was found, so the whole recording is used. Example:
    // inception 40 with clearance 0 gives {40, bounds.second}, since clearance must come after
    // inception to close the window.
    if (fault.inceptionMs >= 0) {
        const double end =
            fault.clearanceMs > fault.inceptionMs ? fault.clearanceMs : bounds.second;
        return {fault.inceptionMs, end};
    }
    return bounds;
}

std::pair<double, double> directionalWindow(const pr::DirectionalSettings& settings,
                                            const pr::FaultTiming& fault,
                                            std::pair<double, double> bounds) {
    // A stored window always wins over the one derived from the fault.
    return settings.window ? *settings.window : initialDirectionalWindow(fault, bounds);
}

// Each handle stays at least 0.5% of the span away from the other. Example: bounds 0–200 give a
// gap of 1, so dragging the start of {40, 100} to 150 lands at 99.
std::pair<double, double> dragWindowHandle(std::pair<double, double> window,
                                           std::pair<double, double> bounds, bool start,
                                           double timeMs) {
    const double span = bounds.second - bounds.first;
    const double gap = span > 0 ? span * 0.005 : 0;
    if (!std::isfinite(timeMs))
        return window;
    if (start) {
        // The max() keeps the upper clamp bound from falling below the lower one when the end
        // handle sits within a gap of the recording start, since std::clamp requires lo ≤ hi.
        const double t =
            std::clamp(timeMs, bounds.first, std::max(bounds.first, window.second - gap));
        window.first = round2(t);
    } else {
        // The min() plays the same role for the end handle near the recording end.
        const double t =
            std::clamp(timeMs, std::min(bounds.second, window.first + gap), bounds.second);
        window.second = round2(t);
    }
    return window;
}

// Returns nothing for a non-finite value or when the edited window would not have start strictly
// before end. The negated comparison also rejects NaN edges.
std::optional<std::pair<double, double>> typedWindowEdge(std::pair<double, double> window,
                                                         bool start, double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    if (start)
        window.first = value;
    else
        window.second = value;
    if (!(window.first < window.second))
        return std::nullopt;
    return window;
}

std::pair<double, double> windowBarFractions(std::pair<double, double> window,
                                             std::pair<double, double> bounds) {
    const double span = bounds.second - bounds.first;
    // A zero, negative or NaN span shows the bar across the full width.
    if (!(span > 0))
        return {0, 1};
    double a = std::clamp((window.first - bounds.first) / span, 0.0, 1.0);
    double b = std::clamp((window.second - bounds.first) / span, 0.0, 1.0);
    // Keeps the bar at least 0.5% wide so it stays visible. Example: a = b = 1.0 becomes {0.995,
    // 1.0}.
    if (b - a < 0.005) {
        b = std::min(1.0, a + 0.005);
        a = b - 0.005;
    }
    return {a, b};
}

// The window, cursor time, resolved phase RCA, earth preset and custom RCA, and scale factors are
// copied straight into the inputs. The negative-sequence analysis is always requested.
pr::DirectionalInputs directionalInputs(const pr::DirectionalSettings& settings,
                                        const pr::DirectionalChannels& channels,
                                        std::pair<double, double> window,
                                        std::optional<double> cursorMs,
                                        const comtrade::ChannelScaleFactors& factors) {
    pr::DirectionalInputs in;
    in.channels = channels;
    in.startMs = window.first;
    in.endMs = window.second;
    in.atMs = cursorMs;
    in.phaseRcaDeg = directionalPhaseRca(settings);
    in.earthPreset = settings.earthPreset;
    in.earthCustomRca = settings.earthCustomRca;
    in.factors = factors;
    in.negativeSequence = true;
    return in;
}

VerdictCard verdictCard(const pr::DirectionalAnalysis& a, bool earthMode,
                        const pr::DirectionalSettings& settings) {
    VerdictCard card;
    // Earth mode reads the earth-fault window verdict and phase mode the phase-fault one.
    const pr::WindowVerdict& v = earthMode ? a.earthWindow : a.phaseWindow;
    // A window with no analysed cycles yields only the empty flag and message. No colour or counts
    // are filled.
    if (v.totalCycles == 0) {
        card.empty = true;
        card.message = DIRECTIONAL_EMPTY_WINDOW_TEXT;
        return card;
    }
    // Low confidence takes precedence over the direction. Only "FORWARD" is green, and every other
    // direction shows the red REVERSE card.
    const bool uncertain = v.isLowConfidence || v.direction == "INDETERMINATE";
    if (uncertain) {
        card.color = AMBER;
        card.icon = "⚠";
        card.heading = DIRECTIONAL_LOW_CONFIDENCE;
        card.note = DIRECTIONAL_UNCERTAIN_TEXT;
    } else if (v.direction == "FORWARD") {
        card.color = GREEN;
        card.icon = "↗";
        card.heading = "FORWARD";
    } else {
        card.color = RED;
        card.icon = "↙";
        card.heading = "REVERSE";
    }
    card.percent = fixedText(v.percentage, 0) + "% of cycles";
    card.counts = std::to_string(v.forwardCount) + " forward · " + std::to_string(v.reverseCount) +
                  " reverse · " + std::to_string(v.indeterminateCount) + " low confidence";
    // Phase mode shows the preset label, or the raw preset name if no preset matches, and ends
    // here. Earth-mode fields stay unset.
    if (!earthMode) {
        const auto* p = pr::findRcaPreset(pr::PHASE_FAULT_RCA_PRESETS, settings.phasePreset);
        card.rcaLine = p ? p->label : settings.phasePreset;
        if (settings.phasePreset == "custom")
            card.rcaLine += " (" + fixedText(a.phaseRcaDeg, 0) + "° RCA)";
        return card;
    }
    std::string type;
    // An auto-detected earthing type replaces the preset label only when the analysis ran in auto
    // mode and produced an earthing result.
    if (a.earthAuto && a.earthing) {
        type = a.earthing->earthingType;
    } else {
        const auto* p = pr::findRcaPreset(pr::EARTH_FAULT_RCA_PRESETS, a.earthPreset);
        type = p ? p->label : a.earthPreset;
    }
    // Underscores in type names become spaces for display.
    std::replace(type.begin(), type.end(), '_', ' ');
    card.rcaLine = type + " (" + fixedText(a.earthRcaDeg, 0) + "° RCA)";
    if (a.earthAuto && a.earthing) {
        card.autoTag = "· auto-detected";
        card.confidenceTag = a.earthing->confidence;
        // HIGH is green, MODERATE yellow and any other level grey.
        card.confidenceColor = card.confidenceTag == "HIGH"       ? GREEN
                               : card.confidenceTag == "MODERATE" ? YELLOW
                                                                  : GREY;
    }
    return card;
}

const std::vector<pr::RcaPreset>& rcaPresets(bool earthMode) {
    return earthMode ? pr::EARTH_FAULT_RCA_PRESETS : pr::PHASE_FAULT_RCA_PRESETS;
}

std::string rcaChooserTitle(bool earthMode) {
    return earthMode ? "Earth Fault RCA" : "Phase Fault RCA";
}

// The voltage unit comes from the first voltage channel. The current unit comes from the first
// current channel, or from the residual channel when no phase current is assigned. An invalid
// index or empty unit leaves that unit as it is.
DirectionalUnits directionalUnits(const std::vector<comtrade::AnalogChannel>& analog,
                                  const pr::DirectionalChannels& channels) {
    DirectionalUnits units;
    auto unitOf = [&](int index, std::string& out) {
        if (index >= 0 && static_cast<size_t>(index) < analog.size() &&
            !analog[static_cast<size_t>(index)].unit.empty())
            out = analog[static_cast<size_t>(index)].unit;
    };
    unitOf(channels.phases[0], units.voltage);
    unitOf(channels.phases[3] >= 0 ? channels.phases[3] : channels.residual, units.current);
    return units;
}

DecisionFigures decisionFigures(const pr::DirectionalDecision& d, const DirectionalUnits& units) {
    DecisionFigures f;
    f.direction = d.direction;
    const std::string margin = fixedText(d.marginPercent, 0) + "%";
    f.badge =
        (d.direction == "INDETERMINATE" ? std::string(DIRECTIONAL_LOW_CONFIDENCE) : d.direction) +
        " (" + margin + ")";
    f.color = d.direction == "FORWARD" ? GREEN : d.direction == "REVERSE" ? RED : GREY;
    f.angle = fixedText(d.directionalAngle, 1) + "°";
    f.rca = fixedText(d.rcaDeg, 0) + "°";
    f.margin = margin;
    const auto power = powerUnit(units, "VA");
    const double t = d.torque * power.factor;
    const std::string sign = t >= 0 ? "+" : "-";
    // Example: torque 2.5 in kV·A becomes 2500 VA and reads "+2.5 kVA". Without a recognised base
    // unit, the value stays unshortened in the channel-unit product.
    f.torque = power.base && std::abs(t) > 1000
                   ? sign + fixedText(std::abs(t) / 1000, 1) + " k" + power.unit
                   : sign + fixedText(std::abs(t), 1) + " " + power.unit;
    f.torqueColor = t >= 0 ? GREEN : AMBER;
    f.vPol = phasorText(d.polariseVoltage);
    f.iOp = phasorText(d.operateCurrent);
    // The margin bar fills proportionally, e.g. 75% gives 0.75, clipped to 0–1. Colours switch
    // above 60% (green) and above 30% (yellow).
    f.marginFraction = std::clamp(d.marginPercent / 100, 0.0, 1.0);
    f.marginColor = d.marginPercent > 60 ? GREEN : d.marginPercent > 30 ? YELLOW : RED;
    f.warnings = d.warnings;
    return f;
}

std::vector<std::pair<std::string, std::string>> residualRows(const pr::ResidualQuantities& q,
                                                              const DirectionalUnits& units) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("3V₀:", fixedText(q.residualVoltage.magnitude, 3) + " " + units.voltage +
                                  " ∠" + fixedText(q.residualVoltage.angle, 1) + "°");
    rows.emplace_back("3I₀:", fixedText(q.residualCurrent.magnitude, 3) + " " + units.current +
                                  " ∠" + fixedText(q.residualCurrent.angle, 1) + "°");
    const auto v = baseFactor(units.voltage, "V");
    const auto i = baseFactor(units.current, "A");
    // Impedance is V over A, so "kV" and "A" scale by 1000 into Ω, and "kV" and "kA" scale by 1.
    // Unprefixed unknown units fall back to the plain unit ratio.
    const double zFactor = v && i ? *v / *i : 1;
    const std::string ohm = v && i ? "Ω" : units.voltage + "/" + units.current;
    const auto& z = q.zeroSeqImpedance;
    // A non-finite impedance magnitude, including NaN, shows ∞ in both impedance rows.
    if (std::isfinite(z.magnitude)) {
        rows.emplace_back("Z₀:", fixedText(z.magnitude * zFactor, 3) + " " + ohm + " ∠" +
                                     fixedText(z.angleDeg, 1) + "°");
        // The sign of X picks " - j" or " + j" and the magnitude of X is printed, so the text
        // never shows "+ j-".
        rows.emplace_back("R₀ + jX₀:", fixedText(z.r * zFactor, 3) + (z.x < 0 ? " - j" : " + j") +
                                           fixedText(std::abs(z.x) * zFactor, 3) + " " + ohm);
    } else {
        rows.emplace_back("Z₀:", "∞");
        rows.emplace_back("R₀ + jX₀:", "∞");
    }
    // Currents count into the line and the earth element polarises with
    // −3V₀: zero-sequence power flowing back toward the busbar (negative P₀)
    // means a forward fault. The decision card's torque is another quantity
    // (|3V₀|·|3I₀|·cos(angle − RCA), positive forward).
    const auto active = powerUnit(units, "W");
    const auto reactive = powerUnit(units, "VAr");
    const double p0 = q.zeroSeqActivePower * active.factor;
    rows.emplace_back("P₀:", fixedText(p0, 3) + " " + active.unit + " (→ " +
                                 (p0 < 0 ? "Forward" : "Reverse") + ")");
    rows.emplace_back("Q₀:",
                      fixedText(q.zeroSeqReactivePower * reactive.factor, 3) + " " + reactive.unit);
    return rows;
}

NegativeSequenceCard negativeSequenceCard(const pr::NegativeSequenceDirection& n) {
    NegativeSequenceCard card;
    card.rows.emplace_back("V2:", phasorText(n.v2));
    card.rows.emplace_back("I2:", phasorText(n.i2));
    card.rows.emplace_back("Angle (I2 vs -V2):", fixedText(n.angle, 1) + "°");
    card.rows.emplace_back("Signal strength:", fixedText(n.signalStrength, 3));
    // A logarithmic bar: a product of 1 (V·A) reads low, 10⁶ and above strong.
    card.strength = std::clamp(std::log10(1 + n.signalStrength) / 6, 0.0, 1.0);
    card.direction = n.direction;
    card.warnings = n.warnings;
    return card;
}

// Writes two tables separated by a blank line. Decision rows appear only for the points the
// analysis produced, and window verdicts only when it is complete.
std::string directionalCsv(const pr::DirectionalAnalysis& a) {
    std::ostringstream out;
    out << "Item,Direction,Angle (°),RCA (°),Margin (%),Torque,I_op,I_op angle (°),V_pol,"
           "V_pol angle (°)\n";
    auto row = [&](const std::string& item, const pr::DirectionalDecision& d) {
        // Only the item name passes through csvField. Directions and numbers are written unquoted.
        out << csvField(item) << ',' << d.direction << ',' << fixedText(d.directionalAngle, 2)
            << ',' << fixedText(d.rcaDeg, 2) << ',' << fixedText(d.marginPercent, 2) << ','
            << fixedText(d.torque, 3) << ',' << fixedText(d.operateCurrent.magnitude, 3) << ','
            << fixedText(d.operateCurrent.angle, 2) << ','
            << fixedText(d.polariseVoltage.magnitude, 3) << ','
            << fixedText(d.polariseVoltage.angle, 2) << '\n';
    };
    if (a.phaseAt) {
        row("Phase A", a.phaseAt->a);
        row("Phase B", a.phaseAt->b);
        row("Phase C", a.phaseAt->c);
    }
    if (a.earthAt)
        row("Earth fault", *a.earthAt);
    if (a.computedAt)
        row("Computed signal", *a.computedAt);
    out << "\nWindow,Direction,Percentage,Forward,Reverse,Low confidence,Mean angle (°),"
           "Mean margin (%),Low confidence verdict\n";
    auto verdict = [&](const char* name, const pr::WindowVerdict& v) {
        out << name << ',' << v.direction << ',' << fixedText(v.percentage, 1) << ','
            << v.forwardCount << ',' << v.reverseCount << ',' << v.indeterminateCount << ','
            << fixedText(v.meanAngle, 2) << ',' << fixedText(v.meanMargin, 2) << ','
            << (v.isLowConfidence ? "yes" : "no") << '\n';
    };
    if (a.complete) {
        verdict("Phase fault", a.phaseWindow);
        verdict("Earth fault", a.earthWindow);
    }
    return out.str();
}

// ordered_json keeps keys in insertion order. An absent earth preset or window is written as null,
// and the window as a two-element array.
nlohmann::ordered_json directionalSettingsToJson(const pr::DirectionalSettings& s) {
    nlohmann::ordered_json j;
    j["mode"] = s.mode;
    j["phasePreset"] = s.phasePreset;
    j["phaseCustomRca"] = s.phaseCustomRca;
    j["earthPreset"] = s.earthPreset ? nlohmann::ordered_json(*s.earthPreset) : nullptr;
    j["earthCustomRca"] = s.earthCustomRca;
    j["negativeSequence"] = s.negativeSequence;
    j["channelOverride"] = s.channelOverride;
    j["window"] = s.window ? nlohmann::ordered_json::array({s.window->first, s.window->second})
                           : nlohmann::ordered_json(nullptr);
    return j;
}

// Merges into the existing settings. Missing keys or keys of the wrong type keep their current
// values, and non-object input changes nothing.
void readDirectionalSettings(const nlohmann::json& j, pr::DirectionalSettings& s) {
    if (!j.is_object())
        return;
    auto text = [&](const char* key, std::string& out) {
        if (auto it = j.find(key); it != j.end() && it->is_string())
            out = it->get<std::string>();
    };
    auto number = [&](const char* key, double& out) {
        if (auto it = j.find(key);
            it != j.end() && it->is_number() && std::isfinite(it->get<double>()))
            out = it->get<double>();
    };
    text("mode", s.mode);
    text("phasePreset", s.phasePreset);
    // The check runs after reading, so an unknown preset, whether read or already held, falls back
    // to the default.
    if (!pr::findRcaPreset(pr::PHASE_FAULT_RCA_PRESETS, s.phasePreset))
        s.phasePreset = pr::DEFAULT_PHASE_RCA_PRESET;
    number("phaseCustomRca", s.phaseCustomRca);
    // null clears the earth preset. A string that names no earth preset keeps the previous value.
    if (auto it = j.find("earthPreset"); it != j.end()) {
        if (it->is_null())
            s.earthPreset.reset();
        else if (it->is_string() &&
                 pr::findRcaPreset(pr::EARTH_FAULT_RCA_PRESETS, it->get<std::string>()))
            s.earthPreset = it->get<std::string>();
    }
    number("earthCustomRca", s.earthCustomRca);
    if (auto it = j.find("negativeSequence"); it != j.end() && it->is_boolean())
        s.negativeSequence = it->get<bool>();
    if (auto it = j.find("channelOverride"); it != j.end() && it->is_array()) {
        std::vector<int> v;
        // Non-integer entries become -1. The list is accepted only when it has six entries or
        // none.
        for (const auto& e : *it)
            v.push_back(e.is_number_integer() ? e.get<int>() : -1);
        if (v.size() == 6 || v.empty())
            s.channelOverride = v;
    }
    // null clears the window. Otherwise it needs exactly two numbers with start below end, or the
    // old window stays.
    if (auto it = j.find("window"); it != j.end()) {
        if (it->is_null()) {
            s.window.reset();
        } else if (it->is_array() && it->size() == 2 && (*it)[0].is_number() &&
                   (*it)[1].is_number() && (*it)[0].get<double>() < (*it)[1].get<double>()) {
            s.window = std::pair{(*it)[0].get<double>(), (*it)[1].get<double>()};
        }
    }
}

ViewChanges setDirectionalSettings(ViewState& state, const pr::DirectionalSettings& settings) {
    // Unchanged settings report NO_CHANGE, so the tab is not recomputed. Any difference is stored
    // and reported as PROTECTION_CHANGE.
    if (state.directionalSettings == settings)
        return NO_CHANGE;
    state.directionalSettings = settings;
    return PROTECTION_CHANGE;
}

}  // namespace velmor::viewer
