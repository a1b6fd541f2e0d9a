/*
 * Turns scenario JSON text into a Scenario, checks it, and writes a Scenario back out as JSON.
 * Reading walks the document object by object with a Reader that knows its dotted path, so every
 * type error names the field, such as fault.evolution[2].type. Absent or null fields keep the
 * Scenario's defaults. Only after every field is read does validateScenario check ranges and
 * allowed texts, so a JSON scenario comes back either fully checked or as an std::invalid_argument
 * starting "Scenario error:". scenarioToJson writes every field and leaves optional values out
 * when unset.
 */
#include "core/sim/scenario.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmor::sim {

using nlohmann::json;

namespace {

// Every reading and validation error goes through here, so all share the "Scenario error: <path>
// <what>" form.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::invalid_argument("Scenario error: " + path + " " + what);
}

// Reads the fields of one JSON object; absent fields keep their defaults.
class Reader {
public:
    // Holds a reference to the JSON value, not a copy, so a Reader must not outlive the parsed
    // document. A non-object such as a number or list is rejected at once, with "the scenario" as
    // the label at top level.
    Reader(const json& object, std::string path) : m_object(object), m_path(std::move(path)) {
        if (!m_object.is_object()) fail(label(), "must be an object");
    }

    // At top level this is the key alone; inside "fault", key "type" gives "fault.type".
    std::string at(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }
    const json* find(const std::string& key) const {
        const auto it = m_object.find(key);
        // An explicit null counts as absent, so "distanceKm": null leaves the default unchanged
        // instead of failing the number check.
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    void number(const std::string& key, double& out) const {
        if (const json* v = find(key)) {
            if (!v->is_number()) fail(at(key), "must be a number");
            out = v->get<double>();
            // The value is stored before the finiteness check, but the throw abandons the whole
            // Scenario being read, so no caller sees it.
            if (!std::isfinite(out)) fail(at(key), "must be finite");
        }
    }
    void optionalNumber(const std::string& key, std::optional<double>& out) const {
        if (find(key)) {
            double v = 0;
            // Reuses number() for the type and finiteness checks. A present value always sets the
            // optional; an absent or null one leaves it as it was.
            number(key, v);
            out = v;
        }
    }
    void boolean(const std::string& key, bool& out) const {
        if (const json* v = find(key)) {
            if (!v->is_boolean()) fail(at(key), "must be true or false");
            out = v->get<bool>();
        }
    }
    void text(const std::string& key, std::string& out) const {
        if (const json* v = find(key)) {
            if (!v->is_string()) fail(at(key), "must be a text");
            out = v->get<std::string>();
        }
    }
    void faultType(const std::string& key, FaultType& out) const {
        if (find(key)) {
            std::string t;
            text(key, t);
            // Goes through parseFaultType, so case is ignored and AC and ACG are accepted; the
            // message quotes the rejected text.
            const auto parsed = parseFaultType(t);
            if (!parsed) fail(at(key), "is not a fault type: \"" + t + "\"");
            out = *parsed;
        }
    }
    // An impedance as [R, X] in ohms.
    void impedance(const std::string& key, std::complex<double>& out) const {
        if (const json* v = find(key)) {
            // Only the shape and number type are checked here; the signs of R and X are left to
            // validateScenario.
            if (!v->is_array() || v->size() != 2 || !(*v)[0].is_number() || !(*v)[1].is_number())
                fail(at(key), "must be [R, X] in ohms");
            out = {(*v)[0].get<double>(), (*v)[1].get<double>()};
        }
    }
    std::optional<Reader> object(const std::string& key) const {
        // The child Reader refers into the same parsed document; a present non-object fails in its
        // constructor with the child's path.
        if (const json* v = find(key)) return Reader(*v, at(key));
        return std::nullopt;
    }

private:
    std::string label() const { return m_path.empty() ? "the scenario" : m_path; }
    const json& m_object;
    std::string m_path;
};

// Every source field is optional, so a partial "remote" object only overrides what it names.
void readSource(const Reader& r, SourceSpec& s) {
    r.boolean("enabled", s.enabled);
    r.number("voltageKv", s.voltageKv);
    r.number("angleDeg", s.angleDeg);
    r.impedance("z1", s.z1);
    r.impedance("z0", s.z0);
    r.number("neutralResistanceOhm", s.neutralResistanceOhm);
}

// Writes [R, X], the same shape impedance() reads back.
json impedanceJson(std::complex<double> z) { return json::array({z.real(), z.imag()}); }

json sourceJson(const SourceSpec& s) {
    return {{"enabled", s.enabled}, {"voltageKv", s.voltageKv}, {"angleDeg", s.angleDeg},
            {"z1", impedanceJson(s.z1)}, {"z0", impedanceJson(s.z0)}, {"neutralResistanceOhm", s.neutralResistanceOhm}};
}

}  // namespace

Scenario scenarioFromJson(const std::string& text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // Syntax errors from nlohmann::json are rethrown as std::invalid_argument, so parse
        // failures surface with the same type and prefix as field errors.
        throw std::invalid_argument(std::string("Scenario error: not valid JSON (") + e.what() + ")");
    }
    Scenario s;
    // With no path, top-level messages name bare keys such as "frequencyHz".
    const Reader r(root, "");
    // kind is read as free text and is only limited to "line" or "transformer" by
    // validateScenario.
    r.text("kind", s.kind);
    r.text("stationName", s.stationName);
    r.text("deviceId", s.deviceId);
    r.text("startTime", s.startTime);
    r.text("headerNote", s.headerNote);
    r.number("frequencyHz", s.frequencyHz);
    r.number("sampleRateHz", s.sampleRateHz);
    r.number("durationMs", s.durationMs);
    // A missing section leaves its whole default sub-structure in place.
    if (auto o = r.object("local")) readSource(*o, s.local);
    if (auto o = r.object("remote")) readSource(*o, s.remote);
    if (auto o = r.object("line")) {
        o->number("lengthKm", s.line.lengthKm);
        o->impedance("z1PerKm", s.line.z1PerKm);
        o->impedance("z0PerKm", s.line.z0PerKm);
    }
    if (auto o = r.object("load")) {
        o->number("activeMw", s.load.activeMw);
        o->number("reactiveMvar", s.load.reactiveMvar);
    }
    if (auto o = r.object("fault")) {
        o->boolean("enabled", s.fault.enabled);
        o->faultType("type", s.fault.type);
        // distanceKm stays unset unless given, letting LineModel fall back to distanceFraction
        // times the line length.
        o->optionalNumber("distanceKm", s.fault.distanceKm);
        o->number("distanceFraction", s.fault.distanceFraction);
        o->number("resistanceOhm", s.fault.resistanceOhm);
        o->number("phaseResistanceOhm", s.fault.phaseResistanceOhm);
        o->number("inceptionMs", s.fault.inceptionMs);
        o->optionalNumber("pointOnWaveDeg", s.fault.pointOnWaveDeg);
        // Each stage gets its own Reader with an indexed path. Stages are appended in file order,
        // and their increasing afterMs is checked only by validateScenario.
        if (const json* e = o->find("evolution")) {
            if (!e->is_array()) fail(o->at("evolution"), "must be a list");
            for (size_t i = 0; i < e->size(); ++i) {
                const Reader stage((*e)[i], o->at("evolution") + "[" + std::to_string(i) + "]");
                FaultStageSpec st;
                stage.number("afterMs", st.afterMs);
                // A stage must name its type even though its other fields may be left out; null
                // counts as missing too.
                if (!stage.find("type")) fail(stage.at("type"), "is required");
                stage.faultType("type", st.type);
                stage.optionalNumber("resistanceOhm", st.resistanceOhm);
                s.fault.evolution.push_back(st);
            }
        }
    }
    if (auto o = r.object("protection")) {
        o->number("pickupDelayMs", s.protection.pickupDelayMs);
        o->number("tripDelayMs", s.protection.tripDelayMs);
        o->number("breakerOpeningMs", s.protection.breakerOpeningMs);
        // remoteTripDelayMs stays unset unless given.
        o->optionalNumber("remoteTripDelayMs", s.protection.remoteTripDelayMs);
        o->boolean("singlePoleTrip", s.protection.singlePoleTrip);
        o->number("resetMs", s.protection.resetMs);
    }
    if (auto o = r.object("measurement")) {
        auto& m = s.measurement;
        o->boolean("recordSecondary", m.recordSecondary);
        o->number("ctPrimary", m.ctPrimary);
        o->number("ctSecondary", m.ctSecondary);
        o->number("vtPrimary", m.vtPrimary);
        o->number("vtSecondary", m.vtSecondary);
        // end is free text here; validateScenario limits it to "local" or "remote".
        o->text("end", m.end);
        o->number("startOffsetMs", m.startOffsetMs);
        if (auto n = o->object("noise")) {
            n->boolean("enabled", m.noise.enabled);
            // The seed is read through a double that starts at the current value, so an absent
            // seed keeps it.
            double seed = static_cast<double>(m.noise.seed);
            n->number("seed", seed);
            // Accepts whole numbers from 0 up to 2^53, the range where a double holds every
            // integer exactly, so the cast below is exact; 12.5, −1 and 1e20 fail.
            if (seed < 0 || seed != std::floor(seed) || seed > 9007199254740992.0)
                fail(n->at("seed"), "must be a whole number from 0");
            m.noise.seed = static_cast<unsigned long long>(seed);
            n->number("voltagePercent", m.noise.voltagePercent);
            n->number("currentPercent", m.noise.currentPercent);
        }
        if (auto c = o->object("ctSaturation")) {
            c->boolean("enabled", m.ctSaturation.enabled);
            c->number("kneeVoltage", m.ctSaturation.kneeVoltage);
            c->number("burdenOhm", m.ctSaturation.burdenOhm);
            c->number("magnetisingCurrentAtKnee", m.ctSaturation.magnetisingCurrentAtKnee);
            c->number("saturatedInductanceH", m.ctSaturation.saturatedInductanceH);
            c->number("remanencePu", m.ctSaturation.remanencePu);
        }
    }
    if (auto o = r.object("channels")) {
        o->text("style", s.channels.style);
        o->text("voltages", s.channels.voltages);
        o->boolean("residualCurrent", s.channels.residualCurrent);
        o->boolean("digitals", s.channels.digitals);
        // Each text entry sets the name for its key; keys not mentioned keep whatever the defaults
        // held.
        if (const json* names = o->find("names")) {
            if (!names->is_object()) fail(o->at("names"), "must be an object of texts");
            for (const auto& [key, value] : names->items()) {
                if (!value.is_string()) fail(o->at("names") + "." + key, "must be a text");
                s.channels.names[key] = value.get<std::string>();
            }
        }
    }
    if (auto o = r.object("transformer")) {
        auto& t = s.transformer;
        o->number("ratedMva", t.ratedMva);
        o->number("hvKv", t.hvKv);
        o->number("lvKv", t.lvKv);
        o->text("vectorGroup", t.vectorGroup);
        o->number("impedancePercent", t.impedancePercent);
        o->number("xOverR", t.xOverR);
        o->number("magnetisingCurrentPercent", t.magnetisingCurrentPercent);
        o->number("coreLossPercent", t.coreLossPercent);
        o->number("kneeFluxPu", t.kneeFluxPu);
        o->number("airCoreInductancePu", t.airCoreInductancePu);
        o->number("lvNeutralResistanceOhm", t.lvNeutralResistanceOhm);
        o->number("lvFeederOhmR", t.lvFeederOhmR);
        o->number("lvFeederOhmX", t.lvFeederOhmX);
        o->number("loadMw", t.loadMw);
        o->number("loadMvar", t.loadMvar);
        o->text("event", t.event);
        o->number("energiseMs", t.energiseMs);
        o->boolean("lvBreakerClosed", t.lvBreakerClosed);
        if (const json* f = o->find("residualFluxPu")) {
            // Exactly three values are required. The old list is cleared before filling, so the
            // result never mixes default and given entries.
            if (!f->is_array() || f->size() != 3) fail(o->at("residualFluxPu"), "must be three numbers");
            t.residualFluxPu.clear();
            for (const auto& x : *f) {
                if (!x.is_number()) fail(o->at("residualFluxPu"), "must be three numbers");
                t.residualFluxPu.push_back(x.get<double>());
            }
        }
        o->boolean("lvCurrentIntoTransformer", t.lvCurrentIntoTransformer);
        o->number("hvCtPrimary", t.hvCtPrimary);
        o->number("lvCtPrimary", t.lvCtPrimary);
    }
    // Validation runs on the complete result, so defaults that were never overridden are checked
    // too.
    validateScenario(s);
    return s;
}

// Every field is written, including transformer fields for a line scenario, so the output
// describes the whole Scenario and not only what differs from the defaults.
std::string scenarioToJson(const Scenario& s) {
    json evolution = json::array();
    for (const auto& e : s.fault.evolution) {
        // Fault types go out as faultTypeName text, which parseFaultType accepts back.
        json st = {{"afterMs", e.afterMs}, {"type", faultTypeName(e.type)}};
        // Unset optionals are left out rather than written as null. The reader treats missing and
        // null alike, so they stay unset after reading back.
        if (e.resistanceOhm) st["resistanceOhm"] = *e.resistanceOhm;
        evolution.push_back(st);
    }
    json fault = {{"enabled", s.fault.enabled},
                  {"type", faultTypeName(s.fault.type)},
                  {"distanceFraction", s.fault.distanceFraction},
                  {"resistanceOhm", s.fault.resistanceOhm},
                  {"phaseResistanceOhm", s.fault.phaseResistanceOhm},
                  {"inceptionMs", s.fault.inceptionMs},
                  {"evolution", evolution}};
    if (s.fault.distanceKm) fault["distanceKm"] = *s.fault.distanceKm;
    if (s.fault.pointOnWaveDeg) fault["pointOnWaveDeg"] = *s.fault.pointOnWaveDeg;
    json protection = {{"pickupDelayMs", s.protection.pickupDelayMs},
                       {"tripDelayMs", s.protection.tripDelayMs},
                       {"breakerOpeningMs", s.protection.breakerOpeningMs},
                       {"singlePoleTrip", s.protection.singlePoleTrip},
                       {"resetMs", s.protection.resetMs}};
    if (s.protection.remoteTripDelayMs) protection["remoteTripDelayMs"] = *s.protection.remoteTripDelayMs;
    const auto& m = s.measurement;
    const auto& t = s.transformer;
    json out = {
        {"kind", s.kind},
        {"stationName", s.stationName},
        {"deviceId", s.deviceId},
        {"startTime", s.startTime},
        {"headerNote", s.headerNote},
        {"frequencyHz", s.frequencyHz},
        {"sampleRateHz", s.sampleRateHz},
        {"durationMs", s.durationMs},
        {"local", sourceJson(s.local)},
        {"remote", sourceJson(s.remote)},
        {"line", {{"lengthKm", s.line.lengthKm}, {"z1PerKm", impedanceJson(s.line.z1PerKm)}, {"z0PerKm", impedanceJson(s.line.z0PerKm)}}},
        {"load", {{"activeMw", s.load.activeMw}, {"reactiveMvar", s.load.reactiveMvar}}},
        {"fault", fault},
        {"protection", protection},
        {"measurement",
         {{"recordSecondary", m.recordSecondary},
          {"ctPrimary", m.ctPrimary},
          {"ctSecondary", m.ctSecondary},
          {"vtPrimary", m.vtPrimary},
          {"vtSecondary", m.vtSecondary},
          {"end", m.end},
          {"startOffsetMs", m.startOffsetMs},
          {"noise", {{"enabled", m.noise.enabled}, {"seed", m.noise.seed}, {"voltagePercent", m.noise.voltagePercent}, {"currentPercent", m.noise.currentPercent}}},
          {"ctSaturation",
           {{"enabled", m.ctSaturation.enabled},
            {"kneeVoltage", m.ctSaturation.kneeVoltage},
            {"burdenOhm", m.ctSaturation.burdenOhm},
            {"magnetisingCurrentAtKnee", m.ctSaturation.magnetisingCurrentAtKnee},
            {"saturatedInductanceH", m.ctSaturation.saturatedInductanceH},
            {"remanencePu", m.ctSaturation.remanencePu}}}}},
        {"channels",
         {{"style", s.channels.style},
          {"voltages", s.channels.voltages},
          {"residualCurrent", s.channels.residualCurrent},
          {"digitals", s.channels.digitals},
          {"names", s.channels.names}}},
        {"transformer",
         {{"ratedMva", t.ratedMva},
          {"hvKv", t.hvKv},
          {"lvKv", t.lvKv},
          {"vectorGroup", t.vectorGroup},
          {"impedancePercent", t.impedancePercent},
          {"xOverR", t.xOverR},
          {"magnetisingCurrentPercent", t.magnetisingCurrentPercent},
          {"coreLossPercent", t.coreLossPercent},
          {"kneeFluxPu", t.kneeFluxPu},
          {"airCoreInductancePu", t.airCoreInductancePu},
          {"lvNeutralResistanceOhm", t.lvNeutralResistanceOhm},
          {"lvFeederOhmR", t.lvFeederOhmR},
          {"lvFeederOhmX", t.lvFeederOhmX},
          {"loadMw", t.loadMw},
          {"loadMvar", t.loadMvar},
          {"event", t.event},
          {"energiseMs", t.energiseMs},
          {"lvBreakerClosed", t.lvBreakerClosed},
          {"residualFluxPu", t.residualFluxPu},
          {"lvCurrentIntoTransformer", t.lvCurrentIntoTransformer},
          {"hvCtPrimary", t.hvCtPrimary},
          {"lvCtPrimary", t.lvCtPrimary}}}};
    // dump(2) pretty-prints with two-space indentation.
    return out.dump(2);
}

// Checks fields in a fixed order and throws at the first failure, so one call reports only one
// problem. Types and shapes were settled by the reader; this checks ranges and allowed texts.
void validateScenario(const Scenario& s) {
    auto require = [](bool ok, const std::string& field, const std::string& what) {
        if (!ok) fail(field, what);
    };
    // v > 0 already rejects NaN, and isfinite also rejects +∞; nonNegative works the same way from
    // 0.
    auto positive = [&](double v, const std::string& field) { require(v > 0 && std::isfinite(v), field, "must be greater than 0"); };
    auto nonNegative = [&](double v, const std::string& field) { require(v >= 0 && std::isfinite(v), field, "must not be negative"); };

    require(s.kind == "line" || s.kind == "transformer", "kind", "must be \"line\" or \"transformer\"");
    // Comparisons with NaN are false, so a NaN frequency fails too.
    require(s.frequencyHz > 0 && s.frequencyHz <= 1000, "frequencyHz", "must lie in (0, 1000]");
    // The floor is relative to frequencyHz: at 50 Hz the rate must be at least 200 Hz.
    require(s.sampleRateHz >= 4 * s.frequencyHz && s.sampleRateHz <= 1e6, "sampleRateHz",
            "must be at least four samples per cycle and at most 1000000");
    positive(s.durationMs, "durationMs");
    // Sample count is seconds × rate: 1000 ms at 1 MHz is 10^6 samples and passes, while 30 s at 1
    // MHz is 3·10^7 and fails.
    require(s.durationMs / 1000 * s.sampleRateHz <= 2e7, "durationMs", "gives more than 20000000 samples");
    require(!std::isnan(
                [&] {
                    // Parsed the same way the recording does.
                    int y, mo, d, h, mi;
                    double sec;
                    // sscanf must fill all six fields; the lambda maps success to 0 and failure to
                    // NaN, which the require then tests.
                    return std::sscanf(s.startTime.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) == 6
                               ? 0.0
                               : std::nan("");
                }()),
            "startTime", "must read YYYY-MM-DDTHH:MM:SS[.fff]");
    positive(s.local.voltageKv, "local.voltageKv");
    // A disabled remote source needs no voltage, but its impedances below are still checked.
    if (s.remote.enabled) positive(s.remote.voltageKv, "remote.voltageKv");
    nonNegative(s.local.neutralResistanceOhm, "local.neutralResistanceOhm");
    nonNegative(s.remote.neutralResistanceOhm, "remote.neutralResistanceOhm");
    for (const auto& [z, name] : {std::pair{s.local.z1, "local.z1"}, {s.local.z0, "local.z0"}, {s.remote.z1, "remote.z1"},
                                  {s.remote.z0, "remote.z0"}, {s.line.z1PerKm, "line.z1PerKm"}, {s.line.z0PerKm, "line.z0PerKm"}}) {
        // Applies to both sources whether or not the remote is enabled, and to the per-km line
        // constants. R = 0 is allowed, but X must be strictly positive.
        require(z.real() >= 0 && z.imag() > 0, name, "must have R ≥ 0 and X > 0");
    }
    positive(s.line.lengthKm, "line.lengthKm");
    nonNegative(s.fault.resistanceOhm, "fault.resistanceOhm");
    nonNegative(s.fault.phaseResistanceOhm, "fault.phaseResistanceOhm");
    // Checked even when distanceKm is given, although distanceKm then takes precedence in
    // LineModel.
    require(s.fault.distanceFraction >= 0 && s.fault.distanceFraction <= 1, "fault.distanceFraction", "must lie in [0, 1]");
    if (s.fault.distanceKm)
        require(*s.fault.distanceKm >= 0 && *s.fault.distanceKm <= s.line.lengthKm, "fault.distanceKm",
                "must lie on the line (0 to line.lengthKm)");
    // Both ends are inclusive: an inception at 0 or exactly at durationMs passes.
    require(s.fault.inceptionMs >= 0 && s.fault.inceptionMs <= s.durationMs, "fault.inceptionMs",
            "must lie inside the recording");
    double previous = 0;
    for (size_t i = 0; i < s.fault.evolution.size(); ++i) {
        const auto& e = s.fault.evolution[i];
        const std::string at = "fault.evolution[" + std::to_string(i) + "]";
        // previous starts at 0, so the first stage must come strictly after 0 ms and each later
        // one strictly after the one before: 5 then 20 passes, while 5 then 5 fails.
        require(e.afterMs > previous, at + ".afterMs", "must be later than the stage before");
        previous = e.afterMs;
        // A stage without its own resistance is not checked here.
        if (e.resistanceOhm) nonNegative(*e.resistanceOhm, at + ".resistanceOhm");
    }
    nonNegative(s.protection.pickupDelayMs, "protection.pickupDelayMs");
    nonNegative(s.protection.tripDelayMs, "protection.tripDelayMs");
    nonNegative(s.protection.breakerOpeningMs, "protection.breakerOpeningMs");
    if (s.protection.remoteTripDelayMs) nonNegative(*s.protection.remoteTripDelayMs, "protection.remoteTripDelayMs");
    nonNegative(s.protection.resetMs, "protection.resetMs");
    positive(s.measurement.ctPrimary, "measurement.ctPrimary");
    positive(s.measurement.ctSecondary, "measurement.ctSecondary");
    positive(s.measurement.vtPrimary, "measurement.vtPrimary");
    positive(s.measurement.vtSecondary, "measurement.vtSecondary");
    require(s.measurement.end == "local" || s.measurement.end == "remote", "measurement.end",
            "must be \"local\" or \"remote\"");
    nonNegative(s.measurement.startOffsetMs, "measurement.startOffsetMs");
    nonNegative(s.measurement.noise.voltagePercent, "measurement.noise.voltagePercent");
    nonNegative(s.measurement.noise.currentPercent, "measurement.noise.currentPercent");
    // Saturation parameters are checked only when saturation is on, so disabled settings may hold
    // any values.
    if (s.measurement.ctSaturation.enabled) {
        const auto& c = s.measurement.ctSaturation;
        positive(c.kneeVoltage, "measurement.ctSaturation.kneeVoltage");
        positive(c.burdenOhm, "measurement.ctSaturation.burdenOhm");
        positive(c.magnetisingCurrentAtKnee, "measurement.ctSaturation.magnetisingCurrentAtKnee");
        positive(c.saturatedInductanceH, "measurement.ctSaturation.saturatedInductanceH");
        // The bounds are strict, so a remanence of exactly ±1 is rejected as well.
        require(std::abs(c.remanencePu) < 1, "measurement.ctSaturation.remanencePu", "must lie between −1 and 1");
    }
    // Style and voltage choices are matched exactly, case included.
    require(s.channels.style == "abc" || s.channels.style == "l123", "channels.style", "must be \"abc\" or \"l123\"");
    require(s.channels.voltages == "phase" || s.channels.voltages == "line-to-line" || s.channels.voltages == "none",
            "channels.voltages", "must be \"phase\", \"line-to-line\" or \"none\"");
    // Transformer fields are only checked for transformer scenarios; a line scenario may carry any
    // values there.
    if (s.kind == "transformer") {
        const auto& t = s.transformer;
        require(t.event == "energisation" || t.event == "internal" || t.event == "through", "transformer.event",
                "must be \"energisation\", \"internal\" or \"through\"");
        positive(t.ratedMva, "transformer.ratedMva");
        positive(t.hvKv, "transformer.hvKv");
        positive(t.lvKv, "transformer.lvKv");
        positive(t.impedancePercent, "transformer.impedancePercent");
        positive(t.xOverR, "transformer.xOverR");
        positive(t.magnetisingCurrentPercent, "transformer.magnetisingCurrentPercent");
        positive(t.coreLossPercent, "transformer.coreLossPercent");
        positive(t.kneeFluxPu, "transformer.kneeFluxPu");
        positive(t.airCoreInductancePu, "transformer.airCoreInductancePu");
        positive(t.hvCtPrimary, "transformer.hvCtPrimary");
        positive(t.lvCtPrimary, "transformer.lvCtPrimary");
        nonNegative(t.lvNeutralResistanceOhm, "transformer.lvNeutralResistanceOhm");
        // Feeder reactance must be positive, while its resistance may be 0.
        positive(t.lvFeederOhmX, "transformer.lvFeederOhmX");
        nonNegative(t.lvFeederOhmR, "transformer.lvFeederOhmR");
        require(t.energiseMs >= 0 && t.energiseMs <= s.durationMs, "transformer.energiseMs", "must lie inside the recording");
        // Also catches a wrong length that did not come through the reader, which enforces three
        // values on input.
        require(t.residualFluxPu.size() == 3, "transformer.residualFluxPu", "must be three numbers");
    }
}

}  // namespace velmor::sim
