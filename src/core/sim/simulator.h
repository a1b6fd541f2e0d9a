#pragma once

// Simulates a scenario into a disturbance recording, with the truth that made it.
//
// The network is integrated in time from its pre-fault steady state; faults,
// breaker poles and energisation switch at their exact instants, so every
// inductor current (and therefore every measured current) is continuous and
// carries the decaying offset that the circuit's own L/R gives it. Breaker
// poles open at the first current zero after their contacts part. The
// recording's samples are the relay's measurements at the scenario's sample
// rate, after the optional CT saturation and noise.

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/sim/scenario.h"

namespace velmor::sim {

inline constexpr double NOT_A_TIME = std::numeric_limits<double>::quiet_NaN();

struct TruthStage {
    double startMs = 0;
    std::string faultType;
    double resistanceOhm = 0;
};

// What the simulator did, for comparison with analyses of the recording.
struct SimulationTruth {
    std::string kind;          // "line" or "transformer"
    std::string event;         // "fault", "energisation", "internal", "through", "none"
    std::string faultType;     // first stage: "AG" … "ABC", "OPEN-A" …; "" without a fault
    std::string faultedPhases; // "A", "BC", "ABC" …
    bool groundInvolved = false;
    double inceptionMs = NOT_A_TIME;   // fault inception or energisation
    double clearanceMs = NOT_A_TIME;   // last local pole opened (the relay's current ends)
    std::string recordedEnd = "local";  // line: the end the recorder sits at ("local" or "remote")
    double distanceKm = NOT_A_TIME;    // line faults, from the local end
    double distanceFraction = NOT_A_TIME;
    double lineLengthKm = NOT_A_TIME;
    double resistanceOhm = 0;
    std::vector<TruthStage> stages;
    double pickupMs = NOT_A_TIME;
    double tripMs = NOT_A_TIME;
    std::array<double, 3> localPoleOpenMs{NOT_A_TIME, NOT_A_TIME, NOT_A_TIME};
    std::array<double, 3> remotePoleOpenMs{NOT_A_TIME, NOT_A_TIME, NOT_A_TIME};
    // Positions of the channels in the recording (−1 when absent).
    std::array<int, 3> voltageChannels{-1, -1, -1};        // phase or line-to-line (AB, BC, CA)
    std::array<int, 3> currentChannels{-1, -1, -1};        // line, or transformer HV winding
    std::array<int, 3> lvCurrentChannels{-1, -1, -1};      // transformer LV winding
};

struct SimulationResult {
    comtrade::Recording recording;
    SimulationTruth truth;
};

// Throws std::invalid_argument (message starting "Scenario error: ") for an
// invalid scenario and std::runtime_error when the circuit cannot be solved.
SimulationResult simulateWithTruth(const Scenario& scenario);
comtrade::Recording simulate(const Scenario& scenario);

// The recorders at both ends of one simulated line fault, each on its own
// clock: the remote one may sample at another rate, start recording later,
// and have a clock that is off.
struct RemoteRecorderSpec {
    std::string stationName = "REMOTE SUBSTATION";
    std::string deviceId = "RECORDER 2";
    double sampleRateHz = 0;    // the local recorder's when 0
    double startOffsetMs = 0;   // starts recording this much later than the local one
    double clockErrorMs = 0;    // its start time stamp is this much ahead of the truth
};
struct TwoEndedSimulation {
    SimulationResult local;
    SimulationResult remote;
    // Added to the remote recording's times, places them on the local
    // recording's axis (the merge's alignment offset).
    double trueOffsetMs = 0;
};
TwoEndedSimulation simulateBothEnds(const Scenario& scenario, const RemoteRecorderSpec& remote = {});

// Milliseconds since 1970 of a wall-clock text "YYYY-MM-DDTHH:MM:SS[.fff]"
// taken as UTC; NaN when it does not parse.
double parseWallClockMs(const std::string& text);

// Secondary current of a CT with a resistive burden, sample by sample:
// primary amperes at spacing dtSeconds in, secondary amperes out.
std::vector<double> applyCtSaturation(const std::vector<double>& primary, double dtSeconds,
                                      double frequencyHz, double ratio, const CtSaturationSpec& ct);

}  // namespace velmor::sim
