/*
 * Converts the protection settings, the power configuration and the small view records between
 * their C++ records and JSON. Each writer builds an ordered JSON object whose keys follow the
 * member names. Each reader takes a parsed JSON and an existing record, and overwrites only the
 * members it finds, using the helpers from json_members. Optional sub-records follow one rule: an
 * absent key keeps the old value, null resets it, and an object or array of the right type
 * replaces it or merges into it. File-local pairs of writers and readers handle the nested records
 * (zones, stages, segments, thresholds, phase configs) for the public functions.
 */
#include "core/viewer/settings_json.h"

#include "core/viewer/json_members.h"

#include <cmath>

namespace velmor::viewer {

// std::isfinite is false for NaN and both infinities. For example, 1.5 stays 1.5, while NaN or
// -inf becomes null, so the writer is never handed a number JSON cannot express.
nlohmann::ordered_json jsonNumberOrNull(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// Checking for an object first makes arrays, scalars and null report "absent" in the same way as a
// missing key.
const nlohmann::json* jsonMember(const nlohmann::json& j, const char* key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    // The pointer refers to the member inside `j`, so it is valid only while `j` lives and is not
    // changed.
    return it == j.end() ? nullptr : &*it;
}

namespace {

using namespace json_members;

// --- distance

OJ zoneJson(const protection::DistanceZone& z) {
    // The keys must match those read back by zoneFrom; renaming one on either side breaks round
    // trips of stored zones.
    return OJ{{"reachOhms", num(z.reachOhms)},
              {"direction", z.direction},
              {"rReachPhaseOhms", num(z.rReachPhaseOhms)},
              {"rReachGroundOhms", num(z.rReachGroundOhms)},
              {"alphaAngleDeg", num(z.alphaAngleDeg)},
              {"sigmaAngleDeg", num(z.sigmaAngleDeg)},
              {"timeMs", num(z.timeMs)}};
}

// A non-object entry yields nullopt for readArray. Otherwise reading starts from a
// default-constructed zone, so keys missing from the entry keep the DistanceZone defaults.
std::optional<protection::DistanceZone> zoneFrom(const J& j) {
    if (!j.is_object())
        return std::nullopt;
    protection::DistanceZone z;
    read(j, "reachOhms", z.reachOhms);
    read(j, "direction", z.direction);
    read(j, "rReachPhaseOhms", z.rReachPhaseOhms);
    read(j, "rReachGroundOhms", z.rReachGroundOhms);
    read(j, "alphaAngleDeg", z.alphaAngleDeg);
    read(j, "sigmaAngleDeg", z.sigmaAngleDeg);
    read(j, "timeMs", z.timeMs);
    return z;
}

// --- overcurrent

OJ stageJson(const protection::OvercurrentStage& s) {
    // The keys mirror stageFrom.
    return OJ{
        {"curveType", s.curveType}, {"pickupCurrent", num(s.pickupCurrent)}, {"tms", num(s.tms)}};
}

// A default-constructed stage takes only the keys present; a non-object entry gives nullopt.
std::optional<protection::OvercurrentStage> stageFrom(const J& j) {
    if (!j.is_object())
        return std::nullopt;
    protection::OvercurrentStage s;
    read(j, "curveType", s.curveType);
    read(j, "pickupCurrent", s.pickupCurrent);
    read(j, "tms", s.tms);
    return s;
}

// --- differential

OJ segmentJson(const protection::CharacteristicSegment& s) {
    // The two end points of one characteristic segment, in the order segmentFrom reads them back.
    return OJ{{"x1", num(s.x1)}, {"y1", num(s.y1)}, {"x2", num(s.x2)}, {"y2", num(s.y2)}};
}

// A fresh segment is filled per entry, so a missing coordinate keeps its default rather than the
// previous list's value.
std::optional<protection::CharacteristicSegment> segmentFrom(const J& j) {
    if (!j.is_object())
        return std::nullopt;
    protection::CharacteristicSegment s;
    read(j, "x1", s.x1);
    read(j, "y1", s.y1);
    read(j, "x2", s.x2);
    read(j, "y2", s.y2);
    return s;
}

// Thresholds have no dedicated writer; relayJson writes the same two keys inline.
std::optional<protection::RelayThreshold> thresholdFrom(const J& j) {
    if (!j.is_object())
        return std::nullopt;
    protection::RelayThreshold t;
    read(j, "value", t.value);
    read(j, "label", t.label);
    return t;
}

// `segments` is always written, even when empty. `thresholds`, `presetValues` and the two preset
// objects appear only when their optionals are set.
OJ relayJson(const protection::RelaySettings& r) {
    OJ j;
    j["showCurve"] = r.showCurve;
    j["segments"] = OJ::array();
    for (const auto& s : r.segments)
        j["segments"].push_back(segmentJson(s));
    if (r.thresholds) {
        j["thresholds"] = OJ::array();
        for (const auto& t : *r.thresholds) {
            j["thresholds"].push_back(OJ{{"value", num(t.value)}, {"label", t.label}});
        }
    }
    j["curveMode"] = r.curveMode;
    if (r.presetValues) {
        j["presetValues"] = OJ::object();
        for (const auto& [k, v] : *r.presetValues)
            j["presetValues"][k] = num(v);
    }
    if (r.schneiderPreset) {
        const auto& p = *r.schneiderPreset;
        j["schneiderPreset"] =
            OJ{{"Is1", num(p.Is1)}, {"K1", num(p.K1)}, {"Is2", num(p.Is2)}, {"K2", num(p.K2)}};
    }
    if (r.selPreset) {
        const auto& p = *r.selPreset;
        j["selPreset"] = OJ{{"O87P", num(p.O87P)},
                            {"SLP1", num(p.SLP1)},
                            {"SLP2", num(p.SLP2)},
                            {"IRS1", num(p.IRS1)},
                            {"U87P", num(p.U87P)}};
    }
    return j;
}

// The relay record is updated in place. A non-object input leaves it unchanged.
void readRelay(const J& j, protection::RelaySettings& r) {
    if (!j.is_object())
        return;
    read(j, "showCurve", r.showCurve);
    readArray(j, "segments", r.segments, segmentFrom);
    // Three cases: null clears the thresholds, an array replaces the whole list with the entries
    // built by thresholdFrom, and any other type leaves the old list as it was.
    if (auto m = member(j, "thresholds")) {
        if (m->is_null()) {
            r.thresholds.reset();
        } else if (m->is_array()) {
            std::vector<protection::RelayThreshold> list;
            readArray(j, "thresholds", list, thresholdFrom);
            r.thresholds = std::move(list);
        }
    }
    read(j, "curveMode", r.curveMode);
    // The preset map is rebuilt from scratch rather than merged. Only members that are finite
    // numbers are kept, so {"a": 1, "b": "x"} gives a map holding just a = 1.
    if (auto m = member(j, "presetValues")) {
        if (m->is_null()) {
            r.presetValues.reset();
        } else if (m->is_object()) {
            protection::RelayValues values;
            for (auto it = m->begin(); it != m->end(); ++it) {
                if (it->is_number() && std::isfinite(it->get<double>())) {
                    values[it.key()] = it->get<double>();
                }
            }
            r.presetValues = std::move(values);
        }
    }
    if (auto m = member(j, "schneiderPreset")) {
        if (m->is_null()) {
            r.schneiderPreset.reset();
        } else if (m->is_object()) {
            // Unlike presetValues, this preset merges into the existing one. A stored {"K1": 0.3}
            // changes only K1, and Is1, Is2 and K2 keep their current values, or the defaults if
            // no preset was set.
            protection::SchneiderPreset p =
                r.schneiderPreset.value_or(protection::SchneiderPreset{});
            read(*m, "Is1", p.Is1);
            read(*m, "K1", p.K1);
            read(*m, "Is2", p.Is2);
            read(*m, "K2", p.K2);
            r.schneiderPreset = p;
        }
    }
    if (auto m = member(j, "selPreset")) {
        if (m->is_null()) {
            r.selPreset.reset();
        } else if (m->is_object()) {
            // This preset merges in the same way: fields missing from the stored object keep the
            // current preset's values.
            protection::SelPreset p = r.selPreset.value_or(protection::SelPreset{});
            read(*m, "O87P", p.O87P);
            read(*m, "SLP1", p.SLP1);
            read(*m, "SLP2", p.SLP2);
            read(*m, "IRS1", p.IRS1);
            read(*m, "U87P", p.U87P);
            r.selPreset = p;
        }
    }
}

// The base fields are always written. The three tertiary fields follow.
OJ transformerJson(const protection::TransformerSettings& t) {
    OJ j{{"enabled", t.enabled},
         {"ratedMVA", num(t.ratedMVA)},
         {"hvKV", num(t.hvKV)},
         {"lvKV", num(t.lvKV)},
         {"vectorGroup", t.vectorGroup},
         {"compensateSide", t.compensateSide},
         {"zeroSeqFilterHV", t.zeroSeqFilterHV},
         {"zeroSeqFilterLV", t.zeroSeqFilterLV}};
    // tvKV, tvVectorGroup and zeroSeqFilterTV are written only when set, so a two-winding
    // transformer stores no tertiary keys.
    if (t.tvKV)
        j["tvKV"] = num(*t.tvKV);
    if (t.tvVectorGroup)
        j["tvVectorGroup"] = *t.tvVectorGroup;
    if (t.zeroSeqFilterTV)
        j["zeroSeqFilterTV"] = *t.zeroSeqFilterTV;
    return j;
}

// Every present member is read onto the existing transformer record. A non-object input changes
// nothing.
void readTransformer(const J& j, protection::TransformerSettings& t) {
    if (!j.is_object())
        return;
    read(j, "enabled", t.enabled);
    read(j, "ratedMVA", t.ratedMVA);
    read(j, "hvKV", t.hvKV);
    read(j, "lvKV", t.lvKV);
    read(j, "vectorGroup", t.vectorGroup);
    read(j, "compensateSide", t.compensateSide);
    read(j, "zeroSeqFilterHV", t.zeroSeqFilterHV);
    read(j, "zeroSeqFilterLV", t.zeroSeqFilterLV);
    read(j, "tvKV", t.tvKV);
    read(j, "tvVectorGroup", t.tvVectorGroup);
    read(j, "zeroSeqFilterTV", t.zeroSeqFilterTV);
}

// The hv and lv indices are always written through optNum. The tv key appears only when the
// tertiary index is set.
OJ phaseConfigJson(const protection::PhaseConfig& p) {
    OJ j{{"phase", p.phase},
         {"hvChannelIndex", optNum(p.hvChannelIndex)},
         {"lvChannelIndex", optNum(p.lvChannelIndex)}};
    if (p.tvChannelIndex)
        j["tvChannelIndex"] = optNum(*p.tvChannelIndex);
    return j;
}

// Each entry starts from a default PhaseConfig, so missing keys keep the defaults.
std::optional<protection::PhaseConfig> phaseConfigFrom(const J& j) {
    if (!j.is_object())
        return std::nullopt;
    protection::PhaseConfig p;
    read(j, "phase", p.phase);
    read(j, "hvChannelIndex", p.hvChannelIndex);
    read(j, "lvChannelIndex", p.lvChannelIndex);
    // The tertiary index goes through a temporary first and is applied only when the member is
    // null or a number. A string, for example, leaves p.tvChannelIndex at its default instead of
    // taking whatever read left in `tv`.
    if (auto m = member(j, "tvChannelIndex")) {
        std::optional<int> tv;
        read(j, "tvChannelIndex", tv);
        if (m->is_null() || m->is_number())
            p.tvChannelIndex = tv;
    }
    return p;
}

}  // namespace

// --- distance

nlohmann::ordered_json distanceSettingsToJson(const protection::DistanceProtectionSettings& s) {
    // Zones are written in list order and always as an array. channelMap and the two fault times
    // are added only when set.
    OJ j;
    j["z1Mag"] = num(s.z1Mag);
    j["z1Angle"] = num(s.z1Angle);
    j["z0Mag"] = num(s.z0Mag);
    j["z0Angle"] = num(s.z0Angle);
    j["rcaAngle"] = num(s.rcaAngle);
    j["loadImpedanceOhms"] = num(s.loadImpedanceOhms);
    j["zones"] = OJ::array();
    for (const auto& z : s.zones)
        j["zones"].push_back(zoneJson(z));
    j["characteristic"] = s.characteristic;
    j["directionalClip"] = s.directionalClip;
    j["ctPrimary"] = num(s.ctPrimary);
    j["ctSecondary"] = num(s.ctSecondary);
    j["vtPrimary"] = num(s.vtPrimary);
    j["vtSecondary"] = num(s.vtSecondary);
    if (s.channelMap) {
        const auto& m = *s.channelMap;
        j["channelMap"] = OJ{{"va", optNum(m.va)}, {"vb", optNum(m.vb)}, {"vc", optNum(m.vc)},
                             {"ia", optNum(m.ia)}, {"ib", optNum(m.ib)}, {"ic", optNum(m.ic)},
                             {"mode", m.mode}};
    }
    if (s.faultInceptionMs)
        j["faultInceptionMs"] = num(*s.faultInceptionMs);
    if (s.faultClearanceMs)
        j["faultClearanceMs"] = num(*s.faultClearanceMs);
    return j;
}

// The distance record is updated in place. A non-object input leaves it unchanged.
void readDistanceSettings(const nlohmann::json& j, protection::DistanceProtectionSettings& s) {
    if (!j.is_object())
        return;
    read(j, "z1Mag", s.z1Mag);
    read(j, "z1Angle", s.z1Angle);
    read(j, "z0Mag", s.z0Mag);
    read(j, "z0Angle", s.z0Angle);
    read(j, "rcaAngle", s.rcaAngle);
    read(j, "loadImpedanceOhms", s.loadImpedanceOhms);
    readArray(j, "zones", s.zones, zoneFrom);
    read(j, "characteristic", s.characteristic);
    read(j, "directionalClip", s.directionalClip);
    read(j, "ctPrimary", s.ctPrimary);
    read(j, "ctSecondary", s.ctSecondary);
    read(j, "vtPrimary", s.vtPrimary);
    read(j, "vtSecondary", s.vtSecondary);
    // An object builds a fresh channel map, so keys missing here take the DistanceChannelMap
    // defaults, not the previous map's values. Null clears the map, and any other type keeps it.
    if (auto m = member(j, "channelMap")) {
        if (m->is_null()) {
            s.channelMap.reset();
        } else if (m->is_object()) {
            protection::DistanceChannelMap map;
            read(*m, "va", map.va);
            read(*m, "vb", map.vb);
            read(*m, "vc", map.vc);
            read(*m, "ia", map.ia);
            read(*m, "ib", map.ib);
            read(*m, "ic", map.ic);
            read(*m, "mode", map.mode);
            s.channelMap = map;
        }
    }
    read(j, "faultInceptionMs", s.faultInceptionMs);
    read(j, "faultClearanceMs", s.faultClearanceMs);
}

// --- overcurrent

nlohmann::ordered_json overcurrentSettingsToJson(const protection::OvercurrentSettings& s) {
    // Both stage lists are always written. channelOverride appears only when set.
    OJ j;
    j["phaseStages"] = OJ::array();
    for (const auto& st : s.phaseStages)
        j["phaseStages"].push_back(stageJson(st));
    j["efStages"] = OJ::array();
    for (const auto& st : s.efStages)
        j["efStages"].push_back(stageJson(st));
    j["ctPrimary"] = num(s.ctPrimary);
    j["ctSecondary"] = num(s.ctSecondary);
    j["tripSource"] = OJ{{"mode", s.tripSource.mode}, {"channelIndex", s.tripSource.channelIndex}};
    if (s.channelOverride) {
        const auto& o = *s.channelOverride;
        j["channelOverride"] =
            OJ{{"iaIndex", o.iaIndex}, {"ibIndex", o.ibIndex}, {"icIndex", o.icIndex}};
    }
    return j;
}

void readOvercurrentSettings(const nlohmann::json& j, protection::OvercurrentSettings& s) {
    if (!j.is_object())
        return;
    readArray(j, "phaseStages", s.phaseStages, stageFrom);
    readArray(j, "efStages", s.efStages, stageFrom);
    read(j, "ctPrimary", s.ctPrimary);
    read(j, "ctSecondary", s.ctSecondary);
    // tripSource is no optional, so a valid object merges into it field by field, and a missing or
    // wrong-typed member leaves it unchanged.
    if (auto m = member(j, "tripSource"); m && m->is_object()) {
        read(*m, "mode", s.tripSource.mode);
        read(*m, "channelIndex", s.tripSource.channelIndex);
    }
    // An object here replaces the override with a fresh one built from defaults. Null clears it.
    if (auto m = member(j, "channelOverride")) {
        if (m->is_null()) {
            s.channelOverride.reset();
        } else if (m->is_object()) {
            protection::OvercurrentChannelOverride o;
            read(*m, "iaIndex", o.iaIndex);
            read(*m, "ibIndex", o.ibIndex);
            read(*m, "icIndex", o.icIndex);
            s.channelOverride = o;
        }
    }
}

// --- differential

nlohmann::ordered_json differentialSettingsToJson(const protection::DifferentialSettings& s) {
    // The relay and transformer sub-records use the file-local writers. biasMethod is written only
    // when set.
    OJ j;
    j["relaySettings"] = relayJson(s.relaySettings);
    j["transformerSettings"] = transformerJson(s.transformerSettings);
    j["biasFactor"] = num(s.biasFactor);
    j["polarityMode"] = s.polarityMode;
    if (s.biasMethod)
        j["biasMethod"] = *s.biasMethod;
    j["phaseConfigs"] = OJ::array();
    for (const auto& p : s.phaseConfigs)
        j["phaseConfigs"].push_back(phaseConfigJson(p));
    j["tripSignals"] = OJ{{"selectedChannels", s.tripSignals.selectedChannels}};
    return j;
}

void readDifferentialSettings(const nlohmann::json& j, protection::DifferentialSettings& s) {
    if (!j.is_object())
        return;
    // The nested relay and transformer records are read into the existing ones, so each keeps
    // whatever its stored object lacks.
    if (auto m = member(j, "relaySettings"))
        readRelay(*m, s.relaySettings);
    if (auto m = member(j, "transformerSettings"))
        readTransformer(*m, s.transformerSettings);
    read(j, "biasFactor", s.biasFactor);
    read(j, "polarityMode", s.polarityMode);
    read(j, "biasMethod", s.biasMethod);
    readArray(j, "phaseConfigs", s.phaseConfigs, phaseConfigFrom);
    if (auto m = member(j, "tripSignals"); m && m->is_object()) {
        // Each numeric entry is cut toward zero by static_cast, so 2.9 becomes 2 and -1.5 becomes
        // -1. Non-numbers give nullopt.
        readArray(*m, "selectedChannels", s.tripSignals.selectedChannels,
                  [](const J& e) -> std::optional<int> {
                      if (!e.is_number())
                          return std::nullopt;
                      return static_cast<int>(e.get<double>());
                  });
    }
}

// --- fault location

nlohmann::ordered_json faultLocationSettingsToJson(const protection::FaultLocationSettings& s) {
    // Ten optional numbers and faultType are written only when set. channels, overrides and
    // twoEnded are always written.
    OJ j;
    j["z1Mag"] = num(s.z1Mag);
    j["z1Angle"] = num(s.z1Angle);
    j["z0Mag"] = num(s.z0Mag);
    j["z0Angle"] = num(s.z0Angle);
    j["lineLength"] = num(s.lineLength);
    j["lineLengthUnit"] = s.lineLengthUnit;
    j["impedanceInputMode"] = s.impedanceInputMode;
    if (s.x1Total)
        j["x1Total"] = num(*s.x1Total);
    if (s.r1)
        j["r1"] = num(*s.r1);
    if (s.x1)
        j["x1"] = num(*s.x1);
    if (s.r0)
        j["r0"] = num(*s.r0);
    if (s.x0)
        j["x0"] = num(*s.x0);
    j["k0InputMode"] = s.k0InputMode;
    if (s.k0Mag)
        j["k0Mag"] = num(*s.k0Mag);
    if (s.k0Angle)
        j["k0Angle"] = num(*s.k0Angle);
    if (s.reRl)
        j["reRl"] = num(*s.reRl);
    if (s.xeXl)
        j["xeXl"] = num(*s.xeXl);
    j["groundLoopMethod"] = s.groundLoopMethod;
    j["z1Reference"] = s.z1Reference;
    j["ctPrimary"] = num(s.ctPrimary);
    j["ctSecondary"] = num(s.ctSecondary);
    j["vtPrimary"] = num(s.vtPrimary);
    j["vtSecondary"] = num(s.vtSecondary);
    j["faultInceptionMs"] = num(s.faultInceptionMs);
    j["faultClearanceMs"] = num(s.faultClearanceMs);
    if (s.faultType)
        j["faultType"] = *s.faultType;
    j["selectedLoop"] = s.selectedLoop;
    const auto& c = s.channels;
    j["channels"] =
        OJ{{"va", c.va}, {"vb", c.vb}, {"vc", c.vc}, {"ia", c.ia}, {"ib", c.ib}, {"ic", c.ic}};
    const auto& o = s.overrides;
    j["overrides"] = OJ{{"faultInceptionMs", o.faultInceptionMs},
                        {"faultClearanceMs", o.faultClearanceMs},
                        {"faultType", o.faultType},
                        {"selectedLoop", o.selectedLoop},
                        {"channels", o.channels}};
    j["prefaultCycles"] = num(s.prefaultCycles);
    j["z1TolerancePercent"] = num(s.z1TolerancePercent);
    j["z0TolerancePercent"] = num(s.z0TolerancePercent);
    j["selectedAlgorithm"] = s.selectedAlgorithm;
    if (s.sourceImpedance) {
        const auto& z = *s.sourceImpedance;
        j["sourceImpedance"] =
            OJ{{"zsLocal", OJ{{"mag", num(z.zsLocal.mag)}, {"angle", num(z.zsLocal.angle)}}},
               {"zsRemote", OJ{{"mag", num(z.zsRemote.mag)}, {"angle", num(z.zsRemote.angle)}}}};
    }
    j["voltageMode"] = s.voltageMode;
    const auto& te = s.twoEnded;
    j["twoEnded"] = OJ{{"swapEnds", te.swapEnds},
                       {"localCurrentIntoLine", te.localCurrentIntoLine},
                       {"remoteCurrentIntoLine", te.remoteCurrentIntoLine}};
    if (te.channels) {
        // One line end becomes two three-element arrays of channel positions, voltages under "v"
        // and currents under "i", matching what the reader expects.
        const auto end = [](const protection::LineEndChannels& e) {
            return OJ{{"v", {e.v[0], e.v[1], e.v[2]}}, {"i", {e.i[0], e.i[1], e.i[2]}}};
        };
        j["twoEnded"]["channels"] = OJ{{"local", end(te.channels->local)},
                                       {"remote", end(te.channels->remote)},
                                       {"localName", te.channels->localName},
                                       {"remoteName", te.channels->remoteName}};
    }
    return j;
}

// The fault-location record is updated in place. A non-object input changes nothing.
void readFaultLocationSettings(const nlohmann::json& j, protection::FaultLocationSettings& s) {
    if (!j.is_object())
        return;
    read(j, "z1Mag", s.z1Mag);
    read(j, "z1Angle", s.z1Angle);
    read(j, "z0Mag", s.z0Mag);
    read(j, "z0Angle", s.z0Angle);
    read(j, "lineLength", s.lineLength);
    read(j, "lineLengthUnit", s.lineLengthUnit);
    read(j, "impedanceInputMode", s.impedanceInputMode);
    read(j, "x1Total", s.x1Total);
    read(j, "r1", s.r1);
    read(j, "x1", s.x1);
    read(j, "r0", s.r0);
    read(j, "x0", s.x0);
    read(j, "k0InputMode", s.k0InputMode);
    read(j, "k0Mag", s.k0Mag);
    read(j, "k0Angle", s.k0Angle);
    read(j, "reRl", s.reRl);
    read(j, "xeXl", s.xeXl);
    read(j, "groundLoopMethod", s.groundLoopMethod);
    read(j, "z1Reference", s.z1Reference);
    read(j, "ctPrimary", s.ctPrimary);
    read(j, "ctSecondary", s.ctSecondary);
    read(j, "vtPrimary", s.vtPrimary);
    read(j, "vtSecondary", s.vtSecondary);
    read(j, "faultInceptionMs", s.faultInceptionMs);
    read(j, "faultClearanceMs", s.faultClearanceMs);
    read(j, "faultType", s.faultType);
    read(j, "selectedLoop", s.selectedLoop);
    if (auto m = member(j, "channels"); m && m->is_object()) {
        read(*m, "va", s.channels.va);
        read(*m, "vb", s.channels.vb);
        read(*m, "vc", s.channels.vc);
        read(*m, "ia", s.channels.ia);
        read(*m, "ib", s.channels.ib);
        read(*m, "ic", s.channels.ic);
    }
    if (auto m = member(j, "overrides"); m && m->is_object()) {
        read(*m, "faultInceptionMs", s.overrides.faultInceptionMs);
        read(*m, "faultClearanceMs", s.overrides.faultClearanceMs);
        read(*m, "faultType", s.overrides.faultType);
        read(*m, "selectedLoop", s.overrides.selectedLoop);
        read(*m, "channels", s.overrides.channels);
    }
    read(j, "prefaultCycles", s.prefaultCycles);
    read(j, "z1TolerancePercent", s.z1TolerancePercent);
    read(j, "z0TolerancePercent", s.z0TolerancePercent);
    // The tolerances are checked after reading, so an out-of-range value stored earlier is also
    // replaced. The negated form catches NaN as well, because every comparison with NaN is false.
    // For example, 100, -5 or NaN revert to the default, while 99.9 is kept.
    if (!(s.z1TolerancePercent >= 0 && s.z1TolerancePercent < 100))
        s.z1TolerancePercent = protection::DEFAULT_FAULT_LOCATION_SETTINGS.z1TolerancePercent;
    if (!(s.z0TolerancePercent >= 0 && s.z0TolerancePercent < 100))
        s.z0TolerancePercent = protection::DEFAULT_FAULT_LOCATION_SETTINGS.z0TolerancePercent;
    read(j, "selectedAlgorithm", s.selectedAlgorithm);
    if (auto m = member(j, "sourceImpedance")) {
        if (m->is_null()) {
            s.sourceImpedance.reset();
        } else if (m->is_object()) {
            // The source impedance merges into the existing one, or into a default one. Each end's
            // magnitude and angle are updated only when present.
            protection::SourceImpedance z =
                s.sourceImpedance.value_or(protection::SourceImpedance{});
            if (auto l = member(*m, "zsLocal")) {
                read(*l, "mag", z.zsLocal.mag);
                read(*l, "angle", z.zsLocal.angle);
            }
            if (auto r = member(*m, "zsRemote")) {
                read(*r, "mag", z.zsRemote.mag);
                read(*r, "angle", z.zsRemote.angle);
            }
            s.sourceImpedance = z;
        }
    }
    read(j, "voltageMode", s.voltageMode);
    if (auto m = member(j, "twoEnded"); m && m->is_object()) {
        read(*m, "swapEnds", s.twoEnded.swapEnds);
        read(*m, "localCurrentIntoLine", s.twoEnded.localCurrentIntoLine);
        read(*m, "remoteCurrentIntoLine", s.twoEnded.remoteCurrentIntoLine);
        // A mapping is taken whole or not at all: six channel positions per end.
        s.twoEnded.channels.reset();
        if (auto c = member(*m, "channels"); c && c->is_object()) {
            protection::TwoEndedChannels channels;
            // An end is accepted only when both "v" and "i" are arrays of exactly three JSON
            // integers. For example, {"v":[0,1,2],"i":[3,4]} fails on size, and 1.0 fails the
            // integer test. Values are written into `out` as they pass, but `channels` is used
            // only if both ends succeed.
            const auto end = [](const nlohmann::json* e, protection::LineEndChannels& out) {
                if (!e || !e->is_object())
                    return false;
                for (const char* kind : {"v", "i"}) {
                    const auto it = e->find(kind);
                    if (it == e->end() || !it->is_array() || it->size() != 3)
                        return false;
                    for (size_t p = 0; p < 3; ++p) {
                        if (!(*it)[p].is_number_integer())
                            return false;
                        (kind[0] == 'v' ? out.v : out.i)[p] = (*it)[p].get<int>();
                    }
                }
                return true;
            };
            // The && operator stops at the first failing end. The names are read only once both
            // ends are valid, so a rejected mapping changes nothing.
            if (end(member(*c, "local"), channels.local) &&
                end(member(*c, "remote"), channels.remote)) {
                read(*c, "localName", channels.localName);
                read(*c, "remoteName", channels.remoteName);
                s.twoEnded.channels = channels;
            }
        }
    }
}

// --- power

nlohmann::ordered_json powerConfigToJson(const analysis::PowerConfig& c) {
    // voltageMode and llConfig are written only when set.
    OJ j;
    if (c.voltageMode)
        j["voltageMode"] = *c.voltageMode;
    if (c.lnPairs) {
        j["lnPairs"] = OJ::array();
        for (const auto& p : *c.lnPairs) {
            j["lnPairs"].push_back(
                OJ{{"phase", p.phase}, {"voltage", p.voltage}, {"current", p.current}});
        }
    } else {
        // Unlike the other optionals in this file, an unset lnPairs is written as an explicit
        // null, which readPowerConfig turns back into a reset.
        j["lnPairs"] = nullptr;
    }
    if (c.llConfig) {
        const auto& l = *c.llConfig;
        // Each unset channel name becomes null, so all six keys are always present.
        const auto text = [](const std::optional<std::string>& s) {
            return s ? OJ(*s) : OJ(nullptr);
        };
        j["llConfig"] = OJ{{"vAB", text(l.vAB)}, {"vBC", text(l.vBC)}, {"vCA", text(l.vCA)},
                           {"iA", text(l.iA)},   {"iB", text(l.iB)},   {"iC", text(l.iC)}};
    }
    const auto& v = c.visibleMetrics;
    j["visibleMetrics"] = OJ{{"P", v.P}, {"Q", v.Q}, {"S", v.S}, {"PF", v.PF}};
    j["scope"] = c.scope;
    return j;
}

// The power configuration is updated in place. A non-object input leaves it unchanged.
void readPowerConfig(const nlohmann::json& j, analysis::PowerConfig& c) {
    if (!j.is_object())
        return;
    read(j, "voltageMode", c.voltageMode);
    if (auto m = member(j, "lnPairs")) {
        if (m->is_null()) {
            c.lnPairs.reset();
        } else if (m->is_array()) {
            std::vector<analysis::LNPairConfig> pairs;
            // Each object entry becomes a default LNPairConfig overlaid with the keys it holds.
            // Other entry types give nullopt.
            readArray(j, "lnPairs", pairs, [](const J& e) -> std::optional<analysis::LNPairConfig> {
                if (!e.is_object())
                    return std::nullopt;
                analysis::LNPairConfig p;
                read(e, "phase", p.phase);
                read(e, "voltage", p.voltage);
                read(e, "current", p.current);
                return p;
            });
            c.lnPairs = std::move(pairs);
        }
    }
    if (auto m = member(j, "llConfig")) {
        if (m->is_null()) {
            c.llConfig.reset();
        } else if (m->is_object()) {
            // An object builds a fresh line-to-line configuration, so missing names take the
            // LLConfig defaults rather than the previous ones.
            analysis::LLConfig l;
            read(*m, "vAB", l.vAB);
            read(*m, "vBC", l.vBC);
            read(*m, "vCA", l.vCA);
            read(*m, "iA", l.iA);
            read(*m, "iB", l.iB);
            read(*m, "iC", l.iC);
            c.llConfig = l;
        }
    }
    // visibleMetrics is no optional, so the four flags merge into the current ones.
    if (auto m = member(j, "visibleMetrics"); m && m->is_object()) {
        read(*m, "P", c.visibleMetrics.P);
        read(*m, "Q", c.visibleMetrics.Q);
        read(*m, "S", c.visibleMetrics.S);
        read(*m, "PF", c.visibleMetrics.PF);
    }
    read(j, "scope", c.scope);
}

// --- view records

nlohmann::ordered_json yOverrideToJson(const YOverride& o) {
    // Only the numbers that belong to the kind are written: "fit" stores just the kind,
    // "manual-scale" the factor, and "manual-range" min and max.
    OJ j{{"kind", o.kind}};
    if (o.kind == "manual-scale")
        j["factor"] = num(o.factor);
    if (o.kind == "manual-range") {
        j["min"] = num(o.min);
        j["max"] = num(o.max);
    }
    return j;
}

// After reading, the kind must be one of the three known values. For example, "zoom" yields
// nullopt.
std::optional<YOverride> yOverrideFromJson(const nlohmann::json& j) {
    YOverride o;
    read(j, "kind", o.kind);
    if (o.kind != "fit" && o.kind != "manual-scale" && o.kind != "manual-range") {
        return std::nullopt;
    }
    // All three numbers are read whatever the kind. Stray ones end up in the record, but
    // yOverrideToJson writes back only those of its kind.
    read(j, "factor", o.factor);
    read(j, "min", o.min);
    read(j, "max", o.max);
    return o;
}

// computedIds is written only when set.
nlohmann::ordered_json customGroupToJson(const CustomGroup& g) {
    OJ j{{"label", g.label}, {"channelIndices", g.channelIndices}};
    if (g.computedIds)
        j["computedIds"] = *g.computedIds;
    return j;
}

// Each group starts from defaults. A non-object input gives nullopt.
std::optional<CustomGroup> customGroupFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return std::nullopt;
    CustomGroup g;
    read(j, "label", g.label);
    // Indices are cut toward zero like the trip-signal channels, and non-numbers give nullopt.
    readArray(j, "channelIndices", g.channelIndices, [](const J& e) -> std::optional<int> {
        if (!e.is_number())
            return std::nullopt;
        return static_cast<int>(e.get<double>());
    });
    // Only string entries are kept, so ["a", 3, "b"] gives ["a", "b"]. A computedIds that is not
    // an array leaves the member unset.
    if (auto m = member(j, "computedIds"); m && m->is_array()) {
        std::vector<std::string> ids;
        for (const auto& e : *m) {
            if (e.is_string())
                ids.push_back(e.get<std::string>());
        }
        g.computedIds = std::move(ids);
    }
    return g;
}

nlohmann::ordered_json faultOverrideToJson(const FaultWindowOverride& o) {
    // Both times go through num, as elsewhere in this file.
    return OJ{{"inceptionMs", num(o.inceptionMs)}, {"clearanceMs", num(o.clearanceMs)}};
}

// A non-object input gives nullopt. Otherwise a default override takes whichever of the two times
// are present.
std::optional<FaultWindowOverride> faultOverrideFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return std::nullopt;
    FaultWindowOverride o;
    read(j, "inceptionMs", o.inceptionMs);
    read(j, "clearanceMs", o.clearanceMs);
    return o;
}

}  // namespace velmor::viewer
