#pragma once

// The description of one simulated disturbance recording.
//
// Every field has a default, so an empty JSON object is a valid scenario (a
// 132 kV, 100 km line with a bolted AG fault at 40 km). Impedances are in
// ohms (primary), voltages are line-to-line RMS kilovolts, times are
// milliseconds on the recording's axis (0 = first sample), angles are degrees.

#include <complex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sim/fault_type.h"

namespace velmor::sim {

struct SourceSpec {
    bool enabled = true;        // false for the remote end: a load takes its place
    double voltageKv = 132;     // line-to-line RMS
    double angleDeg = 0;        // of phase A's internal voltage
    std::complex<double> z1{0.5, 8.0};
    std::complex<double> z0{1.0, 16.0};
    double neutralResistanceOhm = 0;  // earthing resistor; adds 3·R to z0
};

struct LineSpec {
    double lengthKm = 100;
    std::complex<double> z1PerKm{0.03, 0.35};
    std::complex<double> z0PerKm{0.10, 1.10};
};

// Constant-impedance star load at the remote bus, used when the remote source is disabled.
struct LoadSpec {
    double activeMw = 20;
    double reactiveMvar = 5;
};

struct FaultStageSpec {
    double afterMs = 0;  // time after inception at which this stage starts
    FaultType type = FaultType::AG;
    std::optional<double> resistanceOhm;  // defaults to the fault's resistance
};

struct FaultSpec {
    bool enabled = true;
    FaultType type = FaultType::AG;
    // Distance from the local (relay) end; `distanceKm` wins over `distanceFraction`.
    std::optional<double> distanceKm;
    double distanceFraction = 0.4;
    // Ground faults: resistance to earth; phase faults: resistance between phases.
    double resistanceOhm = 0;
    // Ground faults: resistance in each faulted phase between the phase and
    // the fault's star point (which `resistanceOhm` connects to earth).
    double phaseResistanceOhm = 0;
    double inceptionMs = 100;
    // When set, inception moves to the first instant at or after `inceptionMs`
    // at which the pre-fault phase-to-earth voltage at the fault point of the
    // first faulted phase (A, B, C order) has this angle (0° = the positive
    // peak of a cosine, 90° = the following zero). For a transformer
    // energisation the angle is that of the source's phase A voltage and the
    // instant is taken from `transformer.energiseMs`.
    std::optional<double> pointOnWaveDeg;
    std::vector<FaultStageSpec> evolution;  // later stages, in time order
};

struct ProtectionSpec {
    double pickupDelayMs = 12;
    double tripDelayMs = 30;        // from inception to the trip command
    double breakerOpeningMs = 40;   // trip command to contact parting; the arc ends at a current zero
    std::optional<double> remoteTripDelayMs;  // remote breaker; same as local when absent
    bool singlePoleTrip = false;    // single-phase faults open only the faulted pole
    double resetMs = 20;            // pickup and trip drop out this long after clearance
};

struct NoiseSpec {
    bool enabled = false;
    unsigned long long seed = 1;
    double voltagePercent = 0.1;  // standard deviation, % of nominal peak phase voltage
    double currentPercent = 0.1;  // % of the CT's rated primary peak current
};

struct CtSaturationSpec {
    bool enabled = false;
    double kneeVoltage = 200;      // secondary RMS volts at the knee
    double burdenOhm = 2;          // total secondary resistance
    double magnetisingCurrentAtKnee = 0.02;  // secondary RMS amperes at the knee
    double saturatedInductanceH = 0.002;     // secondary air-core inductance
    double remanencePu = 0;        // initial flux, fraction of knee flux
};

struct MeasurementSpec {
    bool recordSecondary = false;  // values in secondary units (CT/VT ratios applied)
    double ctPrimary = 1200;
    double ctSecondary = 1;
    double vtPrimary = 132000;     // line-to-line volts
    double vtSecondary = 110;
    // Where the recorder sits: "local" (bus S) or "remote" (bus R). Either
    // end measures its bus voltages and the currents flowing into the line.
    std::string end = "local";
    // Simulation time of the recording's first sample: a recorder that
    // started this much later sees every event this much earlier on its axis.
    double startOffsetMs = 0;
    NoiseSpec noise;
    CtSaturationSpec ctSaturation;
};

struct ChannelSpec {
    std::string style = "abc";        // "abc": VA, IA …; "l123": UL1, IL1 …
    std::string voltages = "phase";   // "phase", "line-to-line" or "none"
    bool residualCurrent = false;     // an IN channel (sum of the phase currents)
    bool digitals = true;             // pickup, trip, breaker open
    // Renames by the canonical name ("VA", "VAB", "IA", "IN", "IA-1", "PICKUP",
    // "TRIP", "CB OPEN" …) to the name written.
    std::map<std::string, std::string> names;
};

struct TransformerSpec {
    double ratedMva = 40;
    double hvKv = 132;
    double lvKv = 33;
    std::string vectorGroup = "Dyn11";  // Yy0, YNyn0, Dd0, Dyn1, Dyn11, YNd1, YNd11, Yd1, Yd11
    double impedancePercent = 10;
    double xOverR = 30;
    double magnetisingCurrentPercent = 0.5;
    double coreLossPercent = 0.1;
    double kneeFluxPu = 1.15;
    double airCoreInductancePu = 0.3;  // saturated slope, per unit of the winding base
    double lvNeutralResistanceOhm = 0;
    double lvFeederOhmR = 0.2;   // feeder between the LV breaker and the load (Ω)
    double lvFeederOhmX = 0.6;
    double loadMw = 20;
    double loadMvar = 6;
    // "energisation" (inrush), "internal" (fault at the LV terminals, inside the
    // CTs) or "through" (fault at the end of the LV feeder, outside the CTs).
    std::string event = "internal";
    double energiseMs = 100;      // HV breaker closes (energisation)
    bool lvBreakerClosed = false; // energisation onto the load
    std::vector<double> residualFluxPu{0.7, -0.35, -0.35};
    bool lvCurrentIntoTransformer = false;  // CT polarity of the LV winding
    double hvCtPrimary = 300;   // amperes; the secondary is the measurement's ctSecondary
    double lvCtPrimary = 1000;
};

struct Scenario {
    std::string kind = "line";  // "line" or "transformer"
    std::string stationName = "SIMULATED SUBSTATION";
    std::string deviceId = "RECORDER 1";
    std::string startTime = "2024-03-14T09:21:37.000";  // wall clock, taken as UTC
    std::string headerNote;  // extra text for the recording's header
    double frequencyHz = 50;
    double sampleRateHz = 4000;
    double durationMs = 500;
    SourceSpec local;
    SourceSpec remote{true, 132, -15, {0.8, 10.0}, {1.5, 20.0}, 0};
    LineSpec line;
    LoadSpec load;
    FaultSpec fault;
    ProtectionSpec protection;
    MeasurementSpec measurement;
    ChannelSpec channels;
    TransformerSpec transformer;
};

// The scenario as JSON and back. Reading fills every absent field with its
// default and throws std::invalid_argument, with a message naming the field,
// for a value of the wrong kind or outside its range.
Scenario scenarioFromJson(const std::string& text);
std::string scenarioToJson(const Scenario& scenario);
// Range checks shared by the reader and `simulate`.
void validateScenario(const Scenario& scenario);

}  // namespace velmor::sim
