/*
 * Turns the protection analyses of one recording into JSON. A settings reader validates a JSON
 * object into fault-location settings. Converters turn result structs into JSON objects. One
 * section builder per analysis (distance, fault location with its two-ended part, differential,
 * directional, overcurrent) calls the matching analyze function with the shared
 * ProtectionJsonInputs, and protectionAnalysisJson gathers the five sections into one object. A
 * section without usable channels reports "available": false with a message or reason instead of
 * results. Any change to CT/VT ratios through applyRecordingRatios has to happen before the
 * sections are built, because they read the settings from the same inputs.
 */
#include "core/protection/protection_json.h"

#include "core/comtrade/scaling.h"

#include <cmath>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"

namespace velmor::protection {

namespace {
using J = ProtectionJson;

// Non-finite values become null, so every number written is finite. An example is the
// INFINITE_TIME of a stage that has not picked up.
J num(double v) { return std::isfinite(v) ? J(v) : J(nullptr); }
J phasorJson(const Phasor& p) { return J{{"magnitude", num(p.magnitude)}, {"angle", num(p.angle)}}; }
// An absent channel index becomes JSON null rather than a sentinel such as -1.
J optIndex(const std::optional<int>& i) { return i ? J(*i) : J(nullptr); }

// Every section takes the nominal frequency from here, so cycle-based instants such as one cycle
// after inception agree across sections.
double frequencyOf(const comtrade::Recording& rec) {
    return analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
}

// A position is usable only if it indexes both the sample columns and the channel descriptions.
// Negative positions are rejected, and so is position 6 when there are six columns, before
// analog[pos] is read.
bool validChannel(const comtrade::Recording& rec, int pos) {
    return pos >= 0 && static_cast<size_t>(pos) < rec.samples.analog.size() &&
           static_cast<size_t>(pos) < rec.analogChannels.size();
}

}  // namespace

// ---- Settings reader ------------------------------------------------------

std::string applyFaultLocationSettingsJson(const nlohmann::json& j, FaultLocationSettings& out) {
    // Returns an empty string on success, or the first error message found. Only the top level
    // must be an object; any key may be missing.
    if (!j.is_object()) return "expected a JSON object";
    // Works on a copy, so a failing key leaves out untouched. Keys absent from j keep the values
    // out already had.
    FaultLocationSettings s = out;
    // Accepts only JSON numbers, so "5" given as a string is an error. The target changes only
    // when the type check passes.
    auto number = [&](const std::string& key, const nlohmann::json& v, double& target) -> std::string {
        if (!v.is_number()) return "'" + key + "' must be a number";
        target = v.get<double>();
        return "";
    };
    // A null clears an optional field. Any other value must be a number, and on a type error the
    // target keeps its old value.
    auto optNumber = [&](const std::string& key, const nlohmann::json& v,
                         std::optional<double>& target) -> std::string {
        if (v.is_null()) {
            target.reset();
            return "";
        }
        double x = 0;
        auto e = number(key, v, x);
        if (e.empty()) target = x;
        return e;
    };
    // The match is exact and case-sensitive against the allowed spellings. For example, "KM" is
    // rejected for lineLengthUnit.
    auto choice = [&](const std::string& key, const nlohmann::json& v, std::string& target,
                      std::initializer_list<const char*> allowed) -> std::string {
        if (!v.is_string()) return "'" + key + "' must be a string";
        const auto text = v.get<std::string>();
        for (const char* a : allowed) {
            if (text == a) {
                target = text;
                return "";
            }
        }
        return "'" + key + "' has an unknown value '" + text + "'";
    };
    // Keys are applied in the object's iteration order, and the first error returns at once.
    // Values already written to the copy s are then discarded.
    for (const auto& [key, v] : j.items()) {
        std::string e;
        if (key == "z1Mag") e = number(key, v, s.z1Mag);
        else if (key == "z1Angle") e = number(key, v, s.z1Angle);
        else if (key == "z0Mag") e = number(key, v, s.z0Mag);
        else if (key == "z0Angle") e = number(key, v, s.z0Angle);
        else if (key == "lineLength") e = number(key, v, s.lineLength);
        else if (key == "lineLengthUnit") e = choice(key, v, s.lineLengthUnit, {"km", "miles"});
        else if (key == "impedanceInputMode") e = choice(key, v, s.impedanceInputMode, {"z-polar", "rx-per-unit", "x1-angle"});
        else if (key == "x1Total") e = optNumber(key, v, s.x1Total);
        else if (key == "r1") e = optNumber(key, v, s.r1);
        else if (key == "x1") e = optNumber(key, v, s.x1);
        else if (key == "r0") e = optNumber(key, v, s.r0);
        else if (key == "x0") e = optNumber(key, v, s.x0);
        else if (key == "k0InputMode") e = choice(key, v, s.k0InputMode, {"z1z0", "k0-direct", "re-xe-ratio"});
        else if (key == "k0Mag") e = optNumber(key, v, s.k0Mag);
        else if (key == "k0Angle") e = optNumber(key, v, s.k0Angle);
        else if (key == "reRl") e = optNumber(key, v, s.reRl);
        else if (key == "xeXl") e = optNumber(key, v, s.xeXl);
        else if (key == "groundLoopMethod") e = choice(key, v, s.groundLoopMethod, {"standard", "phase-only"});
        else if (key == "z1Reference") e = choice(key, v, s.z1Reference, {"secondary", "primary"});
        else if (key == "ctPrimary") e = number(key, v, s.ctPrimary);
        else if (key == "ctSecondary") e = number(key, v, s.ctSecondary);
        else if (key == "vtPrimary") e = number(key, v, s.vtPrimary);
        else if (key == "vtSecondary") e = number(key, v, s.vtSecondary);
        else if (key == "prefaultCycles") {
            e = number(key, v, s.prefaultCycles);
            // The range is checked after the value has been written to s. That is harmless,
            // because an error return discards s.
            if (e.empty() && (s.prefaultCycles < 0.5 || s.prefaultCycles > 10)) e = "'prefaultCycles' must lie between 0.5 and 10";
        } else if (key == "z1TolerancePercent" || key == "z0TolerancePercent") {
            // Both tolerance keys share one check. Written as a negated range, it rejects
            // everything outside [0, 100), including 100 itself.
            double& target = key == "z1TolerancePercent" ? s.z1TolerancePercent : s.z0TolerancePercent;
            e = number(key, v, target);
            if (e.empty() && !(target >= 0 && target < 100)) e = "'" + key + "' must lie between 0 and 100";
        } else if (key == "selectedAlgorithm") {
            e = choice(key, v, s.selectedAlgorithm, {"reactance", "takagi", "modifiedTakagi", "eriksson", "novosel", "radial"});
        } else if (key == "sourceImpedance") {
            // A null removes the source impedance entirely, not just one side of it.
            if (v.is_null()) {
                s.sourceImpedance.reset();
            } else if (!v.is_object()) {
                e = "'sourceImpedance' must be an object";
            } else {
                // Starts from the current value, or from defaults when there is none. A partial
                // object such as {"zsLocal": {"mag": 2}} therefore keeps every other part.
                SourceImpedance z = s.sourceImpedance.value_or(SourceImpedance{});
                for (const auto& [side, part] : v.items()) {
                    // Only "zsLocal" and "zsRemote" are recognised; any other side name becomes an
                    // error message.
                    SourceImpedancePart* target = side == "zsLocal" ? &z.zsLocal : side == "zsRemote" ? &z.zsRemote : nullptr;
                    if (!target) {
                        e = "unknown field 'sourceImpedance." + side + "'";
                    } else if (!part.is_object()) {
                        e = "'sourceImpedance." + side + "' must be an object";
                    } else {
                        for (const auto& [k, x] : part.items()) {
                            if (k == "mag") e = number("sourceImpedance." + side + ".mag", x, target->mag);
                            else if (k == "angle") e = number("sourceImpedance." + side + ".angle", x, target->angle);
                            else e = "unknown field 'sourceImpedance." + side + "." + k + "'";
                            // Stops at the first bad inner field, so the message names that field.
                            if (!e.empty()) break;
                        }
                    }
                    if (!e.empty()) break;
                }
                // The source impedance is committed only when every side and field in the object
                // was valid.
                if (e.empty()) s.sourceImpedance = z;
            }
        } else {
            // Unknown top-level keys are errors rather than being ignored, so a misspelt key is
            // reported.
            e = "unknown field '" + key + "'";
        }
        if (!e.empty()) return e;
    }
    // Runs once after all keys have been applied, so it sees the final mix of input mode and
    // values whatever order the keys came in.
    applyImpedanceEntry(s);
    // out is written only on this success path.
    out = s;
    return "";
}

// ---- Result forms ---------------------------------------------------------

J toJson(const FaultLocationSummary& s) {
    // Distances and resistance go through num, so a summary with NaN statistics gives nulls.
    // Confidence and sampleCount are written as they stand.
    return J{{"medianDistance", num(s.medianDistance)}, {"meanDistance", num(s.meanDistance)},
             {"stdDevDistance", num(s.stdDevDistance)}, {"confidence", s.confidence},
             {"meanFaultResistance", num(s.meanFaultResistance)}, {"sampleCount", s.sampleCount}};
}

// The operate current and polarising voltage are nested as magnitude/angle objects.
J toJson(const DirectionalDecision& d) {
    return J{{"direction", d.direction},       {"directionalAngle", num(d.directionalAngle)},
             {"relativeAngle", num(d.relativeAngle)}, {"torque", num(d.torque)},
             {"marginPercent", num(d.marginPercent)}, {"rcaDeg", num(d.rcaDeg)},
             {"operateCurrent", phasorJson(d.operateCurrent)},
             {"polariseVoltage", phasorJson(d.polariseVoltage)}, {"warnings", d.warnings}};
}

J toJson(const WindowVerdict& v) {
    return J{{"direction", v.direction},       {"forwardCount", v.forwardCount},
             {"reverseCount", v.reverseCount}, {"indeterminateCount", v.indeterminateCount},
             {"totalCycles", v.totalCycles},   {"percentage", num(v.percentage)},
             {"meanAngle", num(v.meanAngle)},  {"meanMargin", num(v.meanMargin)},
             {"isLowConfidence", v.isLowConfidence}};
}

// Zero-sequence impedance is written with both polar (magnitude, angleDeg) and rectangular (r, x)
// forms, and the nested decision goes through the DirectionalDecision form.
J toJson(const ResidualQuantities& q) {
    const auto& z = q.zeroSeqImpedance;
    return J{{"residualVoltage", phasorJson(q.residualVoltage)},
             {"residualCurrent", phasorJson(q.residualCurrent)},
             {"zeroSeqVoltage", phasorJson(q.zeroSeqVoltage)},
             {"zeroSeqCurrent", phasorJson(q.zeroSeqCurrent)},
             {"zeroSeqImpedance", J{{"magnitude", num(z.magnitude)}, {"angleDeg", num(z.angleDeg)},
                                    {"r", num(z.r)}, {"x", num(z.x)}}},
             {"zeroSeqActivePower", num(q.zeroSeqActivePower)},
             {"zeroSeqReactivePower", num(q.zeroSeqReactivePower)},
             {"decision", toJson(q.decision)}};
}

J toJson(const EarthingInference& e) {
    return J{{"earthingType", e.earthingType}, {"presetId", e.presetId}, {"rcaDeg", e.rcaDeg},
             {"confidence", e.confidence}, {"alternatives", e.alternatives}, {"evidence", e.evidence}};
}

// The classification struct is flattened into a nested object holding its label, confidence and
// reasoning.
J toJson(const DifferentialSummary& s) {
    const auto& c = s.classification;
    return J{{"maxIdiff", num(s.maxIdiff)},
             {"maxIdiffTimeMs", num(s.maxIdiffTimeMs)},
             {"maxIbias", num(s.maxIbias)},
             {"maxIbiasTimeMs", num(s.maxIbiasTimeMs)},
             {"maxRatio", num(s.maxRatio)},
             {"maxRatioTimeMs", num(s.maxRatioTimeMs)},
             {"preFaultIdiffAvg", num(s.preFaultIdiffAvg)},
             {"preFaultIbiasAvg", num(s.preFaultIbiasAvg)},
             {"classification", J{{"classification", c.classification}, {"confidence", c.confidence},
                                  {"reasoning", c.reasoning}}}};
}

// One object per phase assessment, in the order a.phases holds them.
J toJson(const InrushAssessment& a) {
    J phases = J::array();
    for (const auto& p : a.phases) {
        phases.push_back(J{{"phase", p.phase}, {"h2Ratio", num(p.h2Ratio)}, {"gapFraction", num(p.gapFraction)},
                           {"crestFactor", num(p.crestFactor)}, {"gapDetected", p.gapDetected},
                           {"eventPeak", num(p.eventPeak)}, {"preFaultPeak", num(p.preFaultPeak)},
                           {"settledH2", num(p.settledH2)}, {"cleanWithCurrent", p.cleanWithCurrent}});
    }
    return J{{"isInrush", a.isInrush}, {"confidence", a.confidence}, {"phases", phases}, {"evidence", a.evidence}};
}

// A stage that never trips gives "tripTimeS": null. fastestStageIdx stays a plain integer, so -1
// (no stage picked up) is written as -1 while fastestTimeS becomes null.
J toJson(const PhaseStageResult& r) {
    J stages = J::array();
    for (const auto& s : r.perStage) {
        stages.push_back(J{{"ir", num(s.ir)}, {"pickedUp", s.pickedUp}, {"tripTimeS", num(s.tripTimeS)}});
    }
    return J{{"phase", r.phase}, {"faultCurrentRMS", num(r.faultCurrentRMS)}, {"perStage", stages},
             {"fastestStageIdx", r.fastestStageIdx}, {"fastestTimeS", num(r.fastestTimeS)}};
}

// ---- Sections -------------------------------------------------------------

void applyRecordingRatios(const comtrade::ScalingConfig& scaling, ProtectionJsonInputs& in) {
    // Ratios apply only when they came from the recording file; otherwise the user's settings
    // stand. When they do apply, the same CT and VT ratios overwrite both the distance and the
    // line settings.
    if (!scaling.ratiosFromFile) return;
    for (auto* s : {&in.distanceSettings.ctPrimary, &in.lineSettings.ctPrimary}) *s = scaling.ctPrimary;
    for (auto* s : {&in.distanceSettings.ctSecondary, &in.lineSettings.ctSecondary}) *s = scaling.ctSecondary;
    for (auto* s : {&in.distanceSettings.vtPrimary, &in.lineSettings.vtPrimary}) *s = scaling.vtPrimary;
    for (auto* s : {&in.distanceSettings.vtSecondary, &in.lineSettings.vtSecondary}) *s = scaling.vtSecondary;
}

// Returns early with the analysis message when no loci are available. Otherwise it reports the
// channel map, ratios and k0, and the per-loop impedance one cycle after inception.
J distanceJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    const auto& settings = in.distanceSettings;
    const auto analysis =
        analyzeDistanceProtection(rec, settings, {in.inceptionMs, in.clearanceMs, in.faultCode});
    const auto& res = analysis.loci;
    if (!res.available) return J{{"available", false}, {"message", res.message}};
    const double f = frequencyOf(rec);
    const auto& m = res.channelMap;
    J out{{"available", true},
          {"mode", m.mode},
          {"channelMap", J{{"va", optIndex(m.va)}, {"vb", optIndex(m.vb)}, {"vc", optIndex(m.vc)},
                           {"ia", optIndex(m.ia)}, {"ib", optIndex(m.ib)}, {"ic", optIndex(m.ic)}}},
          {"ctRatio", num(res.ctRatio)},
          {"vtRatio", num(res.vtRatio)},
          {"k0", J{{"re", num(res.k0.re)}, {"im", num(res.k0.im)}, {"magnitude", num(res.k0.magnitude)},
                   {"angle", num(res.k0.angle)}}}};
    // A negative inception means none is known. Then the faulted loop is still reported, but atMs
    // and loops are null.
    const bool hasInception = analysis.inceptionMs >= 0;
    const auto& faulted = analysis.faulted;
    out["faultedLoop"] = faulted ? J(faulted->loop) : J(nullptr);
    if (faulted && !faulted->reason.empty()) out["faultedLoopReason"] = faulted->reason;
    if (!hasInception) {
        out["atMs"] = nullptr;
        out["loops"] = nullptr;
        return out;
    }
    // One cycle after inception. For example, inception at 100 ms at 50 Hz gives 100 + 1000/50 =
    // 120 ms.
    const double at = analysis.inceptionMs + 1000.0 / f;
    out["atMs"] = at;
    const ZoneSet zones = buildZoneCharacteristics(settings, true, true);
    J loops = J::object();
    // Loops with no locus data, or an empty time axis, are left out of the loops object rather
    // than written as null.
    for (const auto& loop : ALL_LOOPS) {
        auto it = res.loci.find(loop);
        if (it == res.loci.end() || it->second.timeMs.empty()) continue;
        const auto& z = it->second;
        // The sample index for the instant at. Below MIN_VALID_IMPEDANCE the R and X at that index
        // are written as null, while the zone lookup still runs.
        const size_t k = findSampleIndexForTime(z.timeMs, at);
        const bool valid = z.magnitude[k] >= MIN_VALID_IMPEDANCE;
        const std::vector<LoopId> one{loop};
        // Looks up the zone for this loop alone. zoneIndex is 0-based, so index 0 is written as
        // "Z1".
        const auto entry = zoneEntryAt(res.loci, one, at, zones);
        loops[loop] = J{{"r", valid ? num(z.r[k]) : J(nullptr)},
                        {"x", valid ? num(z.x[k]) : J(nullptr)},
                        {"zone", entry ? J("Z" + std::to_string(entry->zoneIndex + 1)) : J(nullptr)}};
    }
    out["loops"] = loops;
    return out;
}

J faultLocationJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    // Each algorithm carries either its summary or the reason it is unavailable, never both. A
    // patrol range is added only when the outcome has one.
    const auto a = analyzeFaultLocation(rec, in.lineSettings, {in.inceptionMs, in.clearanceMs, in.faultCode});
    J algorithms = J::array();
    for (const auto& o : a.algorithms) {
        J item{{"id", o.info.id}, {"label", o.info.label}, {"available", o.available}};
        if (o.available) item["summary"] = toJson(o.summary);
        else item["reason"] = o.reason;
        if (o.patrolRange) {
            item["patrolRange"] = J{{"low", num(o.patrolRange->low)},
                                    {"high", num(o.patrolRange->high)},
                                    {"text", formatPatrolRange(*o.patrolRange, a.unitLabel)}};
        }
        algorithms.push_back(item);
    }
    return J{{"channelsAvailable", a.channelsAvailable},
             {"voltageMode", a.voltageMode},
             {"faultCode", a.faultCode ? J(*a.faultCode) : J(nullptr)},
             {"faultLabel", a.faultCode ? J(faultCodeLabel(*a.faultCode)) : J(nullptr)},
             {"loop", a.loop},
             {"loopReason", a.autoLoopReason.empty() ? J(nullptr) : J(a.autoLoopReason)},
             {"inceptionMs", a.inceptionMs >= 0 ? num(a.inceptionMs) : J(nullptr)},
             {"clearanceMs", a.clearanceMs >= 0 ? num(a.clearanceMs) : J(nullptr)},
             {"zScale", num(a.zScale)},
             {"impedanceScale", num(a.impedanceScale)},
             {"z1Primary", num(a.z1Used)},
             {"unit", a.unitLabel},
             {"selectedAlgorithm", a.selectedAlgorithm},
             {"algorithms", algorithms},
             {"twoEnded", twoEndedJson(rec, in)}};
}

// Returns just the availability flag and the reason when the two-ended analysis cannot run.
J twoEndedJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    const auto a = analyzeTwoEndedFaultLocation(rec, in.lineSettings, in.twoEndedSettings,
                                                {in.inceptionMs, in.clearanceMs});
    J out{{"available", a.available}};
    if (!a.available) {
        out["reason"] = a.reason;
        return out;
    }
    auto end = [](const std::string& name, const LineEndChannels& e) {
        return J{{"name", name}, {"voltages", e.v}, {"currents", e.i}};
    };
    auto method = [&](const TwoEndedMethodOutcome& o, const char* label, const char* note) {
        J m{{"label", label}, {"note", note}, {"summary", toJson(o.summary)}};
        // The two-ended summaries drop the fault resistance field that the shared summary form
        // includes.
        m["summary"].erase("meanFaultResistance");
        return m;
    };
    out["local"] = end(a.channels.localName, a.channels.local);
    out["remote"] = end(a.channels.remoteName, a.channels.remote);
    out["sequence"] = a.sequence;
    out["unit"] = a.unitLabel;
    out["synchronised"] = method(a.synchronised, "Two-ended (synchronised)",
                                 "Both ends on one time axis; immune to fault resistance and infeed.");
    out["unsynchronised"] = method(a.unsynchronised, "Two-ended (unsynchronised)",
                                   "Magnitudes only; no common angle reference needed.");
    return out;
}

// Uses one of two modes. "existing" takes precomputed differential and bias channels as they are.
// "compute" builds the differential from detected HV/LV pairs, and is reported as "none" when
// there are no pairs. Inrush is assessed only in compute mode.
J differentialJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    const auto& t = rec.samples.timestamps;
    const auto& analog = rec.samples.analog;
    const double f = frequencyOf(rec);
    const auto characteristic = DEFAULT_RELAY_SETTINGS.segments;
    J phases = J::array();
    J out = J::object();
    if (auto pre = detectPrecomputedChannels(rec.analogChannels)) {
        out["mode"] = "existing";
        J pairs = J::array();
        for (const auto& p : autoConfigurePrecomputed(*pre)) {
            pairs.push_back(J{{"phase", p.phase}, {"diffIndex", optIndex(p.diffIndex)}, {"biasIndex", optIndex(p.biasIndex)}});
            // The pair is listed even when it is skipped here, so pairs can be longer than phases.
            if (!p.diffIndex || !p.biasIndex || !validChannel(rec, *p.diffIndex) || !validChannel(rec, *p.biasIndex)) continue;
            DifferentialResult r;
            r.phase = p.phase;
            // The absolute value of each sample stands in directly as the RMS series of the
            // precomputed channel.
            for (double x : analog[*p.diffIndex]) r.idiffRms.push_back(std::abs(x));
            for (double x : analog[*p.biasIndex]) r.ibiasRms.push_back(std::abs(x));
            J s = toJson(computeSummaryStats(r, t, characteristic));
            s["phase"] = p.phase;
            phases.push_back(s);
        }
        out["pairs"] = pairs;
        out["phases"] = phases;
        out["inrush"] = nullptr;
        return out;
    }
    const auto pairs = detectDifferentialPairs(rec.analogChannels);
    out["mode"] = pairs.empty() ? "none" : "compute";
    J pairJson = J::array();
    for (const auto& p : pairs) {
        pairJson.push_back(J{{"phase", p.phase}, {"hvIndex", p.hvIndex}, {"lvIndex", p.lvIndex},
                             {"tvIndex", p.tvIndex ? J(*p.tvIndex) : J(nullptr)}, {"confidence", p.confidence}});
        if (!validChannel(rec, p.hvIndex) || !validChannel(rec, p.lvIndex)) continue;
        DifferentialInputs inputs;
        // Default DifferentialInputs are used, so every computed pair is judged against the
        // default relay characteristic.
        auto r = computeDifferentialPhasors(analog[p.hvIndex], analog[p.lvIndex], t, f, inputs);
        r.phase = p.phase;
        J s = toJson(computeSummaryStats(r, t, characteristic));
        s["phase"] = p.phase;
        phases.push_back(s);
    }
    out["pairs"] = pairJson;
    out["phases"] = phases;
    // Inrush over every three-phase current set at the effective fault window;
    // the set with the highest confidence among those reporting inrush.
    J inrush = nullptr;
    if (in.inceptionMs >= 0) {
        // Ranks confidence words. An unknown word ranks 0, so it can never beat an earlier inrush
        // result.
        auto rank = [](const std::string& c) { return c == "high" ? 3 : c == "medium" ? 2 : c == "low" ? 1 : 0; };
        int best = 0;
        // Current-set indices are 1-based and are turned into 0-based positions here.
        for (const auto& set : analysis::detectAllCurrentSets(rec.analogChannels)) {
            InrushChannels ch{static_cast<int>(set.a.index - 1), static_cast<int>(set.b.index - 1),
                              static_cast<int>(set.c.index - 1)};
            const auto a = detectTransformerInrush(analog, t, f, in.inceptionMs, ch,
                                                   in.clearanceMs > 0 ? std::optional<double>(in.clearanceMs) : std::nullopt);
            if (!a) continue;
            // The first successful assessment is kept as a fallback even when it reports no
            // inrush. It is replaced by an inrush result only when the rank is strictly higher, so
            // ties keep the earlier set. For example, sets giving no inrush, inrush "low" and
            // inrush "high" end with the "high" one.
            if (inrush.is_null()) {
                inrush = toJson(*a);
                inrush["label"] = set.a.name + " / " + set.b.name + " / " + set.c.name;
            }
            if (a->isInrush && rank(a->confidence) > best) {
                best = rank(a->confidence);
                inrush = toJson(*a);
                inrush["label"] = set.a.name + " / " + set.b.name + " / " + set.c.name;
            }
        }
    }
    out["inrush"] = inrush;
    return out;
}

J directionalJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    const auto& t = rec.samples.timestamps;
    const auto channels = directionalChannels(rec.analogChannels, {});
    const auto& c = channels.phases;
    J out{{"channels", J{{"va", c[0]}, {"vb", c[1]}, {"vc", c[2]}, {"ia", c[3]}, {"ib", c[4]}, {"ic", c[5]},
                         {"residual", channels.residual >= 0 ? J(channels.residual) : J(nullptr)}}}};
    // Unavailable when any of the six phase channels is missing or the recording has no samples.
    if (!channels.complete() || t.empty()) {
        out["available"] = false;
        out["message"] = "Could not auto-detect 3-phase V+I channels. Please select channels manually.";
        return out;
    }
    out["available"] = true;
    // The directional tab's defaults: the fault window, the recording shown
    // as the viewer shows it on opening (its own scaling), the phase preset
    // and the inferred earth preset.
    DirectionalInputs inputs;
    inputs.channels = channels;
    // With an inception, the window runs from the inception to the clearance when that comes
    // later, and otherwise to the last sample. Without an inception it covers the whole recording.
    inputs.startMs = in.inceptionMs >= 0 ? in.inceptionMs : t.front();
    inputs.endMs = in.inceptionMs >= 0 ? (in.clearanceMs > in.inceptionMs ? in.clearanceMs : t.back()) : t.back();
    inputs.atMs = in.atMs;
    inputs.phaseRcaDeg = findRcaPreset(PHASE_FAULT_RCA_PRESETS, DEFAULT_PHASE_RCA_PRESET)->rcaDeg;
    // Scale factors come from the file's own scaling with no user overrides, matching the viewer's
    // state on opening.
    inputs.factors = comtrade::buildChannelScaleFactors(
        rec.analogChannels, comtrade::extractScalingConfigFromFile(rec.analogChannels), {});
    const auto a = analyzeDirectional(rec, {}, inputs);
    out["window"] = J{{"startMs", a.startMs}, {"endMs", a.endMs}};
    out["atMs"] = a.atMs;
    out["phaseRcaDeg"] = a.phaseRcaDeg;
    out["phaseWindow"] = toJson(a.phaseWindow);
    out["earthPreset"] = a.earthPreset;
    out["earthRcaDeg"] = a.earthRcaDeg;
    out["earthWindow"] = toJson(a.earthWindow);
    const auto& inst = *a.phaseAt;
    out["phaseAt"] = J{{"overall", inst.overall}, {"A", toJson(inst.a)}, {"B", toJson(inst.b)}, {"C", toJson(inst.c)}};
    out["residualAt"] = toJson(*a.residualAt);
    out["earthing"] = a.earthing ? toJson(*a.earthing) : J(nullptr);
    return out;
}

// Reports the channels, the stage evaluation at the evaluation instant, and the trip with its
// validation.
J overcurrentJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    // The stages are set in primary amperes, so the currents are shown in
    // primary as the viewer does on opening a recording.
    const comtrade::ScalingConfig scaling = comtrade::extractScalingConfigFromFile(rec.analogChannels);
    OvercurrentInputs inputs;
    // Negative times stand for none and are left unset, so the evaluation instant and trip check
    // fall back as analyzeOvercurrent decides.
    if (in.inceptionMs >= 0) inputs.inceptionMs = in.inceptionMs;
    if (in.clearanceMs >= 0) inputs.clearanceMs = in.clearanceMs;
    inputs.atMs = in.atMs;
    const auto a = analyzeOvercurrent(rec, in.overcurrentSettings, inputs, &scaling);
    // Both the currents and an evaluation are needed. Without either, only the message is
    // returned.
    if (!a.currents || !a.evaluation) {
        return J{{"available", false}, {"message", "Could not auto-detect 3-phase current channels."}};
    }
    J phases = J::array();
    for (const auto& r : a.evaluation->phases) phases.push_back(toJson(r));
    // A missing trip moment becomes null, while the footer text is always written.
    J trip{{"tripMs", a.trip.tripMs ? num(*a.trip.tripMs) : J(nullptr)}, {"text", a.trip.text}};
    if (const auto& v = a.trip.validation) {
        trip["validation"] = J{{"verdict", v->verdict}, {"actualS", num(v->actualS)},
                               {"expectedS", num(v->expectedS)}, {"instantaneous", v->instantaneous},
                               {"phase", v->phase}, {"stageIdx", v->stageIdx},
                               {"currentRMS", num(v->currentRMS)}, {"errorPercent", num(v->errorPercent)}};
    }
    // Channel positions are 0-based, as computeOvercurrentCurrents stores them.
    const auto& ch = a.currents->channels;
    return J{{"available", true},
             {"channels", J{{"ia", ch[0]}, {"ib", ch[1]}, {"ic", ch[2]}}},
             {"timeMs", num(a.evaluation->timeMs)},
             {"phases", phases},
             {"earthFault", toJson(a.evaluation->earthFault)},
             {"trip", trip}};
}

// Every section is built independently from the same recording and inputs, so all five keys are
// always present even when a section reports it is unavailable.
J protectionAnalysisJson(const comtrade::Recording& rec, const ProtectionJsonInputs& in) {
    return J{{"distance", distanceJson(rec, in)},
             {"faultLocation", faultLocationJson(rec, in)},
             {"differential", differentialJson(rec, in)},
             {"directional", directionalJson(rec, in)},
             {"overcurrent", overcurrentJson(rec, in)}};
}

}  // namespace velmor::protection
