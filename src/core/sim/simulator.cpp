/*
 * Builds a line or transformer circuit from a Scenario, runs a transient solver through fault,
 * breaker and energisation events, and turns the sampled bus voltages and currents into a
 * COMTRADE-style Recording plus a SimulationTruth of event times. EventStepper owns the timing:
 * events and breaker poles are registered before stepping, and poles open only at a current zero
 * after their contacts part. Currents are kept at every internal step so the CT model can
 * integrate them, then decimated to the output rate; voltages are sampled at the output rate
 * directly. Truth times are computed in simulation seconds after stepping, converted to
 * milliseconds, shifted onto the recorder's axis, and then used for the digital channels, trigger
 * and header. simulateWithTruth validates and dispatches by kind; simulateBothEnds runs the
 * scenario once per line end.
 */
#include "core/sim/simulator.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>

#include "core/common/number_format.h"
#include "core/sim/circuit.h"
#include "core/sim/line_model.h"
#include "core/sim/transformer_model.h"

namespace velmor::sim {

namespace {

// Tolerance for comparing event and arm times with the solver's time, so an instant that lands on
// a step boundary counts as reached rather than forcing an extra tiny step.
constexpr double TIME_EPS = 1e-12;  // seconds
// Internal steps per cycle at least; the output rate is a whole divisor of the internal rate.
constexpr double MIN_STEPS_PER_CYCLE = 256;
// A pole whose current is below this when its contacts part opens at once (A).
constexpr double ZERO_CURRENT_AMPS = 1e-3;

// Runs a transient solver through timed switching events and breaker poles
// that open at a current zero once their contacts have parted. The step after
// every switching event uses the backward Euler rule.
class EventStepper {
public:
    // Holds a reference only, so the solver must outlive the stepper; the pole and event callbacks
    // likewise capture the model by reference.
    explicit EventStepper(TransientSolver& solver) : m_solver(solver) {}

    // Times are in seconds on the solver's axis; an event runs once, and events due at the same
    // instant run in registration order.
    void addEvent(double t, std::function<void()> action) { m_events.push_back({t, std::move(action), false}); }

    // The returned index is the handle for armPole and poleOpenedAt; the sign of `current` is what
    // the zero watch tracks.
    int addPole(std::function<double()> current, std::function<void()> open) {
        m_poles.push_back({std::move(current), std::move(open)});
        return static_cast<int>(m_poles.size()) - 1;
    }
    // Arming twice keeps the earlier time: arming at 0.17 s and then at 0.15 s leaves the pole
    // parting at 0.15 s. The infinite default means a pole that is never armed never opens.
    void armPole(int id, double t) { m_poles[id].armAt = std::min(m_poles[id].armAt, t); }
    // Seconds; NOT_A_TIME for a pole that never opened, which callers test with isnan after
    // scaling to milliseconds.
    double poleOpenedAt(int id) const { return m_poles[id].openedAt; }

    // Each pass steps to the nearest pending event or arm time (or the target), so switching
    // happens exactly at its instant. A current zero inside the step stops the solver at the zero
    // instead, and the loop continues from there. The initial fireDue handles anything already due
    // at the current time, such as an event at 0.
    void advanceTo(double target) {
        fireDue();
        while (m_solver.time() < target - TIME_EPS) {
            const double t = m_solver.time();
            double end = target;
            for (const auto& e : m_events) {
                // Events at or before t + TIME_EPS were already fired by fireDue, so only strictly
                // later ones can shorten the step.
                if (!e.fired && e.t > t + TIME_EPS && e.t < end) end = e.t;
            }
            for (const auto& p : m_poles) {
                // Stopping at the arm time starts the zero watch exactly at contact parting, so a
                // zero just after parting is not missed.
                if (!p.open && !p.armed && p.armAt > t + TIME_EPS && p.armAt < end) end = p.armAt;
            }
            stepWatchingZeros(end - t);
            fireDue();
        }
    }

private:
    // `fired` keeps each event to a single run even though the whole list is scanned after every
    // step.
    struct Event {
        double t;
        std::function<void()> action;
        bool fired;
    };
    // `armAt` is the contact-parting time, `armed` means the zero watch is active, and `open` is
    // final: no code path closes a pole again.
    struct Pole {
        std::function<double()> current;
        std::function<void()> openAction;
        double armAt = std::numeric_limits<double>::infinity();
        bool armed = false;
        bool open = false;
        double openedAt = NOT_A_TIME;
    };

    // The solver's time here is either the arm instant or the located current zero, because the
    // zero search leaves the solver at its last partial step.
    void openPole(Pole& p) {
        p.open = true;
        p.openedAt = m_solver.time();
        p.openAction();
        m_euler = true;
    }

    // Runs after every step; a pole whose current is already under ZERO_CURRENT_AMPS when armed
    // opens at once, since no later sign change may come to trigger it.
    void fireDue() {
        const double t = m_solver.time();
        for (auto& e : m_events) {
            if (!e.fired && e.t <= t + TIME_EPS) {
                e.fired = true;
                e.action();
                m_euler = true;
            }
        }
        for (auto& p : m_poles) {
            if (!p.open && !p.armed && p.armAt <= t + TIME_EPS) {
                p.armed = true;
                if (std::abs(p.current()) < ZERO_CURRENT_AMPS) openPole(p);
            }
        }
    }

    // The state is saved before stepping so a step that contains a current zero can be retaken in
    // shorter pieces; `before` is filled only for armed, closed poles and stays 0 for the rest.
    void stepWatchingZeros(double h) {
        const auto saved = m_solver.state();
        const bool euler = m_euler;
        std::vector<double> before(m_poles.size(), 0.0);
        for (size_t i = 0; i < m_poles.size(); ++i) {
            if (m_poles[i].armed && !m_poles[i].open) before[i] = m_poles[i].current();
        }
        // Uses backward Euler only if a switching action preceded this step; the flag is cleared
        // so later steps return to the solver's normal rule.
        m_solver.step(h, euler);
        m_euler = false;

        // The earliest pole whose current changed sign inside the step.
        int first = -1;
        // Sentinel above any real fraction, which lies in (0, 1].
        double firstFraction = 2;
        for (size_t i = 0; i < m_poles.size(); ++i) {
            if (!m_poles[i].armed || m_poles[i].open) continue;
            const double after = m_poles[i].current();
            // A pole at exactly zero before the step is skipped; an `after` of exactly zero gives
            // a product of 0 and counts as a crossing with fraction 1.
            if (before[i] == 0 || before[i] * after > 0) continue;
            // Linear interpolation of the zero: 3 A before and −1 A after gives 3 / 4, so the
            // first estimate sits at 0.75·h.
            const double fraction = before[i] / (before[i] - after);
            if (fraction < firstFraction) {
                firstFraction = fraction;
                first = static_cast<int>(i);
            }
        }
        if (first < 0) return;

        // Locate the zero by regula falsi on re-taken partial steps.
        Pole& pole = m_poles[first];
        // The bracket is kept in step-length units from the saved start, with the pole current at
        // each end; only the earliest crossing pole is refined, and others are re-examined on the
        // next step from the new start.
        double lo = 0, hi = h, fLo = before[first], fHi = pole.current();
        double tc = h * firstFraction;
        // At most six refinements; each one restores the saved state and retakes a partial step of
        // length tc with the same integration rule.
        for (int iteration = 0; iteration < 6; ++iteration) {
            m_solver.restore(saved);
            // A partial step too short to take is skipped, and the start current stands in for its
            // end.
            if (tc > TIME_EPS) m_solver.step(tc, euler);
            const double f = tc > TIME_EPS ? pole.current() : fLo;
            // Within 1 mA of zero counts as the zero.
            if (std::abs(f) < ZERO_CURRENT_AMPS) break;
            if (f * fLo > 0) {
                lo = tc;
                fLo = f;
            } else {
                hi = tc;
                fHi = f;
            }
            // Regula falsi on the current bracket: with lo = 0, hi = h, fLo = 3 A and fHi = −1 A
            // the next tc is 0.75·h.
            tc = lo + (hi - lo) * fLo / (fLo - fHi);
        }
        // Opens at the state of the last partial step actually taken, which is the point where the
        // loop stopped, not the last tc computed.
        openPole(pole);
    }

    TransientSolver& m_solver;
    std::vector<Event> m_events;
    std::vector<Pole> m_poles;
    // Pending switching flag read by stepWatchingZeros; set by events and pole openings.
    bool m_euler = false;
};

// ------------------------------------------------------------ helpers

double wrapTo(double t, double period) { return t - std::floor(t / period) * period; }

// First time ≥ earliest at which Re(phasor·e^{jωt}) is at angle `deg`.
double pointOnWaveTime(Complex peakPhasor, double omega, double earliestS, double deg) {
    // Radians per second in, seconds per cycle out.
    const double period = 2 * std::numbers::pi / omega;
    // ωt must equal the requested angle minus the phasor's own angle for Re(phasor·e^{jωt}) to sit
    // at `deg`.
    const double target = deg * std::numbers::pi / 180 - std::arg(peakPhasor);
    const double t0 = target / omega;
    // Wraps into [earliest, earliest + period): at 50 Hz, a phasor angle of 0, deg 90 and earliest
    // 0.1 s, t0 = 0.005 s, wrapTo(−0.095, 0.02) = 0.005, giving 0.105 s.
    return earliestS + wrapTo(t0 - earliestS, period);
}

// Parallel vectors: analogValues[i] holds the samples of analog[i], and digitalValues[i] those of
// digital[i].
struct Channels {
    std::vector<comtrade::AnalogChannel> analog;
    std::vector<std::vector<double>> analogValues;
    std::vector<comtrade::DigitalChannel> digital;
    std::vector<std::vector<uint8_t>> digitalValues;
};

// An explicit rename wins; otherwise the L1/L2/L3 form is used only for style "l123", and every
// other style gets the canonical name.
std::string channelName(const Scenario& s, const std::string& canonical, const std::string& l123) {
    const auto it = s.channels.names.find(canonical);
    if (it != s.channels.names.end()) return it->second;
    return s.channels.style == "l123" ? l123 : canonical;
}

// Keeps samples 0, step, 2·step …; an internal series of (samples − 1)·decimation + 1 values
// yields exactly `samples` outputs. `step` must be at least 1.
std::vector<double> decimate(const std::vector<double>& v, int step) {
    std::vector<double> out;
    out.reserve(v.size() / step + 1);
    for (size_t i = 0; i < v.size(); i += step) out.push_back(v[i]);
    return out;
}

// Current channels: CT saturation at the internal rate, decimation, scale.
std::array<std::vector<double>, 3> measureCurrents(const Scenario& s, const std::array<std::vector<double>, 3>& primary,
                                                   double ctPrimary, double dt, int decimation) {
    // CT ratio in primary amperes per secondary ampere, e.g. 1200 / 1 = 1200. Saturation runs on
    // internal-rate samples because it integrates flux over dt; the result is scaled back up when
    // recording primary values, so saturation shows in either unit.
    const double ratio = ctPrimary / s.measurement.ctSecondary;
    std::array<std::vector<double>, 3> out;
    for (int p = 0; p < 3; ++p) {
        std::vector<double> secondary;
        if (s.measurement.ctSaturation.enabled) {
            secondary = applyCtSaturation(primary[p], dt, s.frequencyHz, ratio, s.measurement.ctSaturation);
        } else {
            secondary = primary[p];
            for (double& x : secondary) x /= ratio;
        }
        out[p] = decimate(secondary, decimation);
        if (!s.measurement.recordSecondary) {
            for (double& x : out[p]) x *= ratio;
        }
    }
    return out;
}

// The negated test also skips a NaN sigma. Values are drawn in sample order from the shared
// generator, so one seed reproduces a recording and the channel order decides which draws each
// channel gets.
void addNoise(std::vector<double>& values, double sigma, std::mt19937_64& rng) {
    if (!(sigma > 0)) return;
    std::normal_distribution<double> normal(0.0, sigma);
    for (double& x : values) x += normal(rng);
}

// `isPrimary` tells the reader whether the stored values are in primary units; `primary` and
// `secondary` are the transformer ratings.
comtrade::AnalogChannel makeAnalog(const std::string& name, const std::string& phase, const std::string& component,
                                   const std::string& unit, double primary, double secondary, bool isPrimary) {
    comtrade::AnalogChannel c;
    c.name = name;
    c.phase = phase;
    c.circuitComponent = component;
    c.unit = unit;
    c.primary = primary;
    c.secondary = secondary;
    c.isPrimary = isPrimary;
    return c;
}

// Times are milliseconds on the recording's axis; NaN means the event did not happen. Nothing is
// added when digitals are turned off.
void addDigitals(const Scenario& s, Channels& ch, const std::vector<double>& timesMs, double pickupMs, double tripMs,
                 double clearanceMs, double breakerOpenMs, bool breakerInitiallyOpen, double breakerCloseMs) {
    if (!s.channels.digitals) return;
    const double reset = s.protection.resetMs;
    // Each window is on for times in [on, off); an absent `off` keeps it on to the end of the
    // recording.
    auto window = [&](double on, double off) {
        std::vector<uint8_t> v(timesMs.size(), 0);
        // No start time gives a channel that stays 0 throughout.
        if (std::isnan(on)) return v;
        for (size_t i = 0; i < timesMs.size(); ++i) {
            const bool after = timesMs[i] >= on;
            const bool before = std::isnan(off) || timesMs[i] < off;
            v[i] = after && before ? 1 : 0;
        }
        return v;
    };
    // Without a clearance the pickup never drops out.
    const double dropOut = std::isnan(clearanceMs) ? NOT_A_TIME : clearanceMs + reset;
    auto add = [&](const std::string& canonical, const std::string& l123, std::vector<uint8_t> values) {
        comtrade::DigitalChannel d;
        d.name = channelName(s, canonical, l123);
        d.normalState = 0;
        ch.digital.push_back(d);
        ch.digitalValues.push_back(std::move(values));
    };
    // Pickup drops out after clearance; a trip command that comes after the
    // pickup has already dropped out is still shown for the reset time.
    add("PICKUP", "START", window(pickupMs, dropOut));
    // With clearance at 70 ms and reset 20 ms, dropOut is 90 ms; a trip at 30 ms ends at max(90,
    // 50) = 90 ms, while a trip at 100 ms ends at 120 ms.
    add("TRIP", "TRIP", window(tripMs, std::isnan(dropOut) ? NOT_A_TIME : std::max(dropOut, tripMs + reset)));
    std::vector<uint8_t> open(timesMs.size(), 0);
    for (size_t i = 0; i < timesMs.size(); ++i) {
        // Energisation case: open until the close instant, and open throughout when there is no
        // close.
        if (breakerInitiallyOpen) {
            open[i] = std::isnan(breakerCloseMs) || timesMs[i] < breakerCloseMs ? 1 : 0;
        } else {
            // Otherwise closed until breakerOpenMs, and closed throughout when that is absent.
            open[i] = !std::isnan(breakerOpenMs) && timesMs[i] >= breakerOpenMs ? 1 : 0;
        }
    }
    add("CB OPEN", "CB OPEN", std::move(open));
}

comtrade::Recording assemble(const Scenario& s, Channels&& ch, const std::vector<double>& timesMs, double triggerMs,
                             const std::string& header) {
    comtrade::Recording r;
    auto& m = r.metadata;
    m.stationName = s.stationName;
    m.deviceId = s.deviceId;
    m.revisionYear = 1999;
    m.nominalFrequency = s.frequencyHz;
    // One sample-rate section covering every sample.
    m.sampleRates = {{s.sampleRateHz, static_cast<long long>(timesMs.size())}};
    // NaN when the start time does not parse, which then also propagates into the trigger time.
    const double start = parseWallClockMs(s.startTime);
    m.startTime = start;
    // Rounded to three decimals of a millisecond (one microsecond); with no trigger the trigger
    // equals the start time.
    m.triggerTime = start + (std::isnan(triggerMs) ? 0.0 : std::round(triggerMs * 1000) / 1000);
    m.dataFileType = "ASCII";
    m.timeMult = 1;
    // From the first to the last timestamp, so 2001 samples at 4000 Hz give 500 ms.
    m.durationMs = timesMs.size() >= 2 ? timesMs.back() - timesMs.front() : 0;
    m.effectiveSampleRate = s.sampleRateHz;
    m.headerText = header;
    // Analog and digital channels are numbered separately from 1, and the name list holds all
    // analog names followed by all digital names.
    int index = 1;
    for (auto& a : ch.analog) {
        a.index = index++;
        m.channelNames.push_back(a.name);
    }
    index = 1;
    for (auto& d : ch.digital) {
        d.index = index++;
        m.channelNames.push_back(d.name);
    }
    m.totalAnalogChannels = static_cast<int>(ch.analog.size());
    m.totalDigitalChannels = static_cast<int>(ch.digital.size());
    r.analogChannels = std::move(ch.analog);
    r.digitalChannels = std::move(ch.digital);
    r.samples.timestamps = timesMs;
    r.samples.analog = std::move(ch.analogValues);
    r.samples.digital = std::move(ch.digitalValues);
    return r;
}

// `dtIn` is the internal step and `dtOut` the output period, in seconds; `timesMs` are the output
// sample times starting at 0.
struct Grid {
    size_t samples = 0;
    int decimation = 1;
    double dtOut = 0, dtIn = 0;
    std::vector<double> timesMs;
};

Grid makeGrid(const Scenario& s) {
    Grid g;
    // 500 ms at 4000 Hz gives 2000 + 1 = 2001 samples; the 1e-9 keeps a product that lands just
    // under a whole number from losing a sample.
    g.samples = static_cast<size_t>(std::floor(s.durationMs / 1000 * s.sampleRateHz + 1e-9)) + 1;
    g.dtOut = 1 / s.sampleRateHz;
    // 256 · 50 / 4000 = 3.2, rounded up to 4, so dtIn = 1/16000 s and a cycle has 320 internal
    // steps; from 12 800 Hz upward at 50 Hz the decimation is 1.
    g.decimation = std::max(1, static_cast<int>(std::ceil(MIN_STEPS_PER_CYCLE * s.frequencyHz / s.sampleRateHz)));
    g.dtIn = g.dtOut / g.decimation;
    g.timesMs.resize(g.samples);
    // Computed from the index rather than by summing dtOut, so rounding does not build up along
    // the axis.
    for (size_t i = 0; i < g.samples; ++i) g.timesMs[i] = static_cast<double>(i) * 1000 / s.sampleRateHz;
    return g;
}

// Voltage channels (phase or line-to-line) from phase-to-earth volts at the output rate.
void addVoltageChannels(const Scenario& s, Channels& ch, std::array<std::vector<double>, 3> v, double nominalPeak,
                        std::mt19937_64& rng, SimulationTruth& truth, const std::string& component) {
    // Adds no channels and leaves truth.voltageChannels untouched.
    if (s.channels.voltages == "none") return;
    const double vtRatio = s.measurement.vtPrimary / s.measurement.vtSecondary;
    const bool secondary = s.measurement.recordSecondary;
    const char* letters = "ABC";
    // Noise goes onto phase-to-earth primary volts before line-to-line differences and VT scaling,
    // so both transforms apply to it as to the signal.
    if (s.measurement.noise.enabled) {
        for (auto& x : v) addNoise(x, s.measurement.noise.voltagePercent / 100 * nominalPeak, rng);
    }
    for (int p = 0; p < 3; ++p) {
        std::vector<double> values;
        std::string canonical, l123, phase;
        if (s.channels.voltages == "line-to-line") {
            // Pairs A–B, B–C, C–A, each the earlier phase minus the next.
            const int q = (p + 1) % 3;
            values.resize(v[p].size());
            for (size_t i = 0; i < values.size(); ++i) values[i] = v[p][i] - v[q][i];
            canonical = std::string("V") + letters[p] + letters[q];
            l123 = "UL" + std::to_string(p + 1) + std::to_string(q + 1);
            phase = std::string(1, letters[p]) + letters[q];
        } else {
            values = v[p];
            canonical = std::string("V") + letters[p];
            l123 = "UL" + std::to_string(p + 1);
            phase = std::string(1, letters[p]);
        }
        if (secondary) {
            for (double& x : values) x /= vtRatio;
        }
        // Records the analog index of each voltage channel for the truth.
        truth.voltageChannels[p] = static_cast<int>(ch.analog.size());
        ch.analog.push_back(makeAnalog(channelName(s, canonical, l123), phase, component, "V",
                                       s.measurement.vtPrimary, s.measurement.vtSecondary, !secondary));
        ch.analogValues.push_back(std::move(values));
    }
}

// The currents arrive already in the recorded unit from measureCurrents, which is why the noise
// level switches between secondary and primary rating.
void addCurrentChannels(const Scenario& s, Channels& ch, std::array<std::vector<double>, 3> i, double ctPrimary,
                        std::mt19937_64& rng, const std::string& suffix, const std::string& component,
                        std::array<int, 3>& positions, bool residual) {
    const bool secondary = s.measurement.recordSecondary;
    if (s.measurement.noise.enabled) {
        // Percent of the rated peak current: 0.1 % of 1200 A·√2 gives a standard deviation of
        // about 1.70 A.
        const double sigma = s.measurement.noise.currentPercent / 100 * std::sqrt(2.0) *
                             (secondary ? s.measurement.ctSecondary : ctPrimary);
        for (auto& x : i) addNoise(x, sigma, rng);
    }
    const char* letters = "ABC";
    // The residual is summed after noise, so IN equals the sum of the recorded phase values sample
    // by sample.
    std::vector<double> sum(i[0].size(), 0.0);
    for (int p = 0; p < 3; ++p) {
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += i[p][k];
        positions[p] = static_cast<int>(ch.analog.size());
        ch.analog.push_back(makeAnalog(channelName(s, std::string("I") + letters[p] + suffix,
                                                   "IL" + std::to_string(p + 1) + suffix),
                                       std::string(1, letters[p]), component, "A", ctPrimary,
                                       s.measurement.ctSecondary, !secondary));
        // Each phase's samples are moved out only after they have been added to the sum.
        ch.analogValues.push_back(std::move(i[p]));
    }
    // The residual channel gets no entry in `positions`.
    if (residual) {
        ch.analog.push_back(makeAnalog(channelName(s, "IN" + suffix, "IN" + suffix), "N", component, "A", ctPrimary,
                                       s.measurement.ctSecondary, !secondary));
        ch.analogValues.push_back(std::move(sum));
    }
}

// ------------------------------------------------------------ line case

struct StageEvent {
    double t;  // seconds
    FaultType type;
    // Ohms; for the first stage it is the fault's resistance.
    double resistance;
};

// The first stage is the inception itself; each evolution stage is timed from the inception, not
// from the stage before it, and inherits the fault resistance when it has none.
std::vector<StageEvent> faultStages(const Scenario& s, double inceptionS) {
    std::vector<StageEvent> stages{{inceptionS, s.fault.type, s.fault.resistanceOhm}};
    for (const auto& e : s.fault.evolution) {
        stages.push_back({inceptionS + e.afterMs / 1000, e.type, e.resistanceOhm.value_or(s.fault.resistanceOhm)});
    }
    return stages;
}

// First faulted phase in A, B, C order; 0 (phase A) when faultPhases marks none.
int referencePhase(FaultType t) {
    const auto p = faultPhases(t);
    for (int k = 0; k < 3; ++k) {
        if (p[k]) return k;
    }
    return 0;
}

// Moves every time of the truth by `byMs` (onto a recorder's own axis).
void shiftTruthTimes(SimulationTruth& truth, double byMs) {
    if (byMs == 0) return;
    for (double* t : {&truth.inceptionMs, &truth.clearanceMs, &truth.pickupMs, &truth.tripMs}) *t += byMs;
    for (auto& st : truth.stages) st.startMs += byMs;
    for (auto& t : truth.localPoleOpenMs) t += byMs;
    for (auto& t : truth.remotePoleOpenMs) t += byMs;
}

SimulationResult simulateLine(const Scenario& s) {
    LineModel model(s);
    const double omega = model.omega();
    Circuit& circuit = model.circuit();
    TransientSolver solver(circuit, omega);
    // Starting from the pre-fault steady state means the recording begins without a switching
    // transient.
    solver.initialiseFromSteadyState();
    EventStepper stepper(solver);
    const Grid grid = makeGrid(s);

    SimulationTruth truth;
    truth.kind = "line";
    truth.event = s.fault.enabled ? "fault" : "none";
    truth.lineLengthKm = s.line.lengthKm;

    double inception = NOT_A_TIME;
    // One pole per phase at the local source, at the remote group (source or load), and in series
    // with the line for open-conductor stages.
    std::array<int, 3> localPoles{}, remotePoles{}, seriesPoles{};
    for (int p = 0; p < 3; ++p) {
        // The lambdas capture the solver and model by reference, so they are valid only while this
        // function runs.
        localPoles[p] = stepper.addPole([&solver, &model, p] { return solver.rlCurrent(model.localSourceGroup(), p); },
                                        [&model, p] { model.setLocalPole(p, false); });
        remotePoles[p] = stepper.addPole([&solver, &model, p] { return solver.rlCurrent(model.remoteGroup(), p); },
                                         [&model, p] { model.setRemotePole(p, false); });
        seriesPoles[p] = stepper.addPole([&solver, &model, p] { return solver.switchCurrent(model.seriesPoleSwitch(p)); },
                                         [&model, p] { model.setSeriesPole(p, false); });
    }
    // Default is a three-pole trip; single-pole tripping narrows it below.
    std::array<bool, 3> tripped{true, true, true};
    if (s.fault.enabled) {
        inception = s.fault.inceptionMs / 1000;
        if (s.fault.pointOnWaveDeg) {
            // Solved on the circuit before any fault is applied, since faults enter only through
            // events during stepping.
            const auto healthy = solveSteadyState(circuit, omega);
            const Complex v = healthy.nodeVoltages[model.faultNode(referencePhase(s.fault.type))];
            inception = pointOnWaveTime(v, omega, inception, *s.fault.pointOnWaveDeg);
        }
        const auto stages = faultStages(s, inception);
        for (const auto& st : stages) {
            const double phaseOhm = s.fault.phaseResistanceOhm;
            // The stage is captured by value so each event applies its own type and resistance.
            stepper.addEvent(st.t, [&model, st, phaseOhm] {
                model.applyFault(st.type, st.resistance, phaseOhm);
            });
            // An open-conductor stage arms the series pole of its first phase at the stage time,
            // so that conductor opens at its next current zero.
            if (isOpenConductor(st.type)) {
                stepper.armPole(seriesPoles[referencePhase(st.type)], st.t);
            }
            truth.stages.push_back({st.t * 1000, faultTypeName(st.type), st.resistance});
        }
        truth.faultType = faultTypeName(s.fault.type);
        truth.faultedPhases = faultPhaseLetters(s.fault.type);
        truth.groundInvolved = involvesGround(s.fault.type);
        truth.inceptionMs = inception * 1000;
        truth.distanceKm = model.distanceKm();
        truth.distanceFraction = model.distanceKm() / s.line.lengthKm;
        truth.resistanceOhm = s.fault.resistanceOhm;
        // Both are seconds from inception converted to milliseconds; the shift onto the recorder's
        // axis comes later.
        truth.pickupMs = (inception + s.protection.pickupDelayMs / 1000) * 1000;
        truth.tripMs = (inception + s.protection.tripDelayMs / 1000) * 1000;

        const auto initialPhases = faultPhases(s.fault.type);
        const int involved = static_cast<int>(initialPhases[0]) + initialPhases[1] + initialPhases[2];
        // Single-pole tripping applies only to a fault with exactly one phase that is not an open
        // conductor; then the tripped poles are the faulted ones.
        if (s.protection.singlePoleTrip && involved == 1 && !isOpenConductor(s.fault.type)) tripped = initialPhases;
        // Contacts part after trip delay plus opening time: inception 0.1 s with 30 + 40 ms gives
        // 0.17 s, and each pole opens at its first current zero after that.
        const double localPart = inception + (s.protection.tripDelayMs + s.protection.breakerOpeningMs) / 1000;
        const double remotePart =
            inception + (s.protection.remoteTripDelayMs.value_or(s.protection.tripDelayMs) + s.protection.breakerOpeningMs) /
                            1000;
        for (int p = 0; p < 3; ++p) {
            if (!tripped[p]) continue;
            stepper.armPole(localPoles[p], localPart);
            // With the remote source disabled the load poles are never armed and stay connected.
            if (s.remote.enabled) stepper.armPole(remotePoles[p], remotePart);
        }
    }

    std::array<std::vector<double>, 3> voltages, currents;
    for (int p = 0; p < 3; ++p) {
        voltages[p].reserve(grid.samples);
        // Currents are kept at every internal step for the CT model; voltages only on output
        // samples.
        currents[p].reserve((grid.samples - 1) * grid.decimation + 1);
    }
    // The recorder at bus R measures the currents flowing from bus R into the
    // line: the remote source's current, or minus the load's.
    const bool remoteEnd = s.measurement.end == "remote";
    // With a load at bus R the load current is negated so the sign still means current from the
    // bus into the line.
    const double remoteSign = s.remote.enabled ? 1.0 : -1.0;
    // Sample q is taken at startS + q·dtIn, so the recording's time 0 is simulation time startS.
    const double startS = s.measurement.startOffsetMs / 1000;
    const size_t internalSteps = (grid.samples - 1) * grid.decimation;
    for (size_t q = 0; q <= internalSteps; ++q) {
        stepper.advanceTo(startS + static_cast<double>(q) * grid.dtIn);
        for (int p = 0; p < 3; ++p) {
            if (remoteEnd) {
                currents[p].push_back(remoteSign * solver.rlCurrent(model.remoteGroup(), p));
                if (q % grid.decimation == 0) voltages[p].push_back(solver.nodeVoltage(model.busRNode(p)));
            } else {
                currents[p].push_back(solver.rlCurrent(model.localSourceGroup(), p));
                if (q % grid.decimation == 0) voltages[p].push_back(solver.nodeVoltage(model.busSNode(p)));
            }
        }
    }

    double clearance = NOT_A_TIME;
    // With no fault, clearance stays absent.
    bool allOpen = s.fault.enabled;
    for (int p = 0; p < 3; ++p) {
        truth.localPoleOpenMs[p] = stepper.poleOpenedAt(localPoles[p]) * 1000;
        truth.remotePoleOpenMs[p] = stepper.poleOpenedAt(remotePoles[p]) * 1000;
        if (!tripped[p]) continue;
        // Any tripped local pole still closed at the end of the recording leaves the clearance
        // absent.
        if (std::isnan(truth.localPoleOpenMs[p])) {
            allOpen = false;
        } else if (std::isnan(clearance) || truth.localPoleOpenMs[p] > clearance) {
            // Clearance is the opening of the last tripped pole.
            clearance = truth.localPoleOpenMs[p];
        }
    }
    truth.clearanceMs = allOpen ? clearance : NOT_A_TIME;
    // At the remote end the clearance and trip time come from the remote breaker; with the remote
    // source disabled no remote pole was armed, so clearance stays absent.
    if (remoteEnd && s.fault.enabled) {
        // This end's breaker ends the current it sees.
        double remoteClearance = NOT_A_TIME;
        bool remoteOpen = s.remote.enabled;
        for (int p = 0; p < 3; ++p) {
            if (!tripped[p]) continue;
            const double t = truth.remotePoleOpenMs[p];
            if (std::isnan(t)) {
                remoteOpen = false;
            } else if (std::isnan(remoteClearance) || t > remoteClearance) {
                remoteClearance = t;
            }
        }
        truth.clearanceMs = remoteOpen ? remoteClearance : NOT_A_TIME;
        truth.tripMs = (inception + s.protection.remoteTripDelayMs.value_or(s.protection.tripDelayMs) / 1000) * 1000;
    }
    truth.recordedEnd = s.measurement.end;
    // Onto the recorder's axis: an inception at 100 ms with a 20 ms start offset is recorded at 80
    // ms.
    shiftTruthTimes(truth, -s.measurement.startOffsetMs);

    // One generator per run; voltage channels draw first, then currents, in channel order.
    std::mt19937_64 rng(s.measurement.noise.seed);
    Channels ch;
    addVoltageChannels(s, ch, voltages, model.nominalPhasePeakVolts(), rng, truth, "Line");
    // Internal-rate currents go through the CT model and decimation before noise and channel
    // building.
    addCurrentChannels(s, ch, measureCurrents(s, currents, s.measurement.ctPrimary, grid.dtIn, grid.decimation),
                       s.measurement.ctPrimary, rng, "", "Line", truth.currentChannels, s.channels.residualCurrent);
    // CB OPEN changes state only for a three-pole trip; after a single-pole trip it stays 0.
    const bool threePole = tripped[0] && tripped[1] && tripped[2];
    addDigitals(s, ch, grid.timesMs, truth.pickupMs, truth.tripMs, truth.clearanceMs,
                threePole ? truth.clearanceMs : NOT_A_TIME, false, NOT_A_TIME);

    std::string header = "Simulated disturbance recording\n";
    if (s.fault.enabled) {
        header += "Event: " + truth.faultType + " fault at " +
                  common::fixedDecimals(truth.distanceKm, 3) + " km of a " +
                  common::fixedDecimals(s.line.lengthKm, 3) + " km line, fault resistance " +
                  common::fixedDecimals(s.fault.resistanceOhm, 3) + " ohm\n";
    } else {
        header += "Event: none (healthy network)\n";
    }
    if (remoteEnd) header += "Recorded at the remote end of the line\n";
    if (!s.headerNote.empty()) header += s.headerNote + "\n";
    // The trigger is the pickup time; a healthy run puts the trigger at the start time.
    const double trigger = s.fault.enabled ? truth.pickupMs : NOT_A_TIME;
    return {assemble(s, std::move(ch), grid.timesMs, trigger, header), truth};
}

// ------------------------------------------------------------ transformer case

SimulationResult simulateTransformer(const Scenario& s) {
    const auto& t = s.transformer;
    TransformerModel model(s);
    const double omega = model.omega();
    Circuit& circuit = model.circuit();
    TransientSolver solver(circuit, omega);
    solver.initialiseFromSteadyState();
    EventStepper stepper(solver);
    const Grid grid = makeGrid(s);

    SimulationTruth truth;
    truth.kind = "transformer";
    truth.event = t.event;
    // HV poles sit in the source branch and LV poles in the feeder branch; the HV breaker's
    // closing for energisation is an event, not a pole.
    std::array<int, 3> hvPoles{}, lvPoles{};
    for (int p = 0; p < 3; ++p) {
        hvPoles[p] = stepper.addPole([&solver, &model, p] { return solver.rlCurrent(model.sourceGroup(), p); },
                                     [&model, p] { model.setHvPole(p, false); });
        lvPoles[p] = stepper.addPole([&solver, &model, p] { return solver.rlCurrent(model.feederGroup(), p); },
                                     [&model, p] { model.setLvPole(p, false); });
    }

    double closeMs = NOT_A_TIME;
    // Energisation times the HV close, optionally moved to a point on the source's phase A
    // voltage, using the fault's point-on-wave angle.
    if (t.event == "energisation") {
        double close = t.energiseMs / 1000;
        if (s.fault.pointOnWaveDeg) {
            const double peak = model.hvPhasePeakVolts();
            close = pointOnWaveTime(std::polar(peak, s.local.angleDeg * std::numbers::pi / 180), omega, close,
                                    *s.fault.pointOnWaveDeg);
        }
        // All three HV poles close together in one event.
        stepper.addEvent(close, [&model] {
            for (int p = 0; p < 3; ++p) model.setHvPole(p, true);
        });
        truth.inceptionMs = close * 1000;
        closeMs = close * 1000;
    } else if (s.fault.enabled) {
        double inception = s.fault.inceptionMs / 1000;
        if (s.fault.pointOnWaveDeg) {
            const auto healthy = solveSteadyState(circuit, omega);
            const Complex v = healthy.nodeVoltages[model.lvTerminalNode(referencePhase(s.fault.type))];
            inception = pointOnWaveTime(v, omega, inception, *s.fault.pointOnWaveDeg);
        }
        for (const auto& st : faultStages(s, inception)) {
            // Thrown while scheduling, before any step is taken.
            if (isOpenConductor(st.type))
                throw std::invalid_argument("Scenario error: open-conductor faults are simulated on lines only");
            stepper.addEvent(st.t, [&model, st] { model.applyFault(st.type, st.resistance); });
            truth.stages.push_back({st.t * 1000, faultTypeName(st.type), st.resistance});
        }
        truth.faultType = faultTypeName(s.fault.type);
        truth.faultedPhases = faultPhaseLetters(s.fault.type);
        truth.groundInvolved = involvesGround(s.fault.type);
        truth.inceptionMs = inception * 1000;
        truth.resistanceOhm = s.fault.resistanceOhm;
        truth.pickupMs = (inception + s.protection.pickupDelayMs / 1000) * 1000;
        const double part = inception + (s.protection.tripDelayMs + s.protection.breakerOpeningMs) / 1000;
        for (int p = 0; p < 3; ++p) {
            // LV poles trip for both internal and through faults; the HV breaker trips only for an
            // internal fault.
            stepper.armPole(lvPoles[p], part);
            if (t.event == "internal") stepper.armPole(hvPoles[p], part);
        }
        // A through fault leaves tripMs at SimulationTruth's default.
        if (t.event == "internal") truth.tripMs = (inception + s.protection.tripDelayMs / 1000) * 1000;
    } else {
        truth.event = "none";
    }

    std::array<std::vector<double>, 3> voltages, hv, lv;
    // Flips the LV current sign when the CT faces into the transformer.
    const double lvSign = t.lvCurrentIntoTransformer ? -1.0 : 1.0;
    const size_t internalSteps = (grid.samples - 1) * grid.decimation;
    for (size_t q = 0; q <= internalSteps; ++q) {
        // This case samples from simulation time 0; the measurement start offset is not applied to
        // its axis.
        stepper.advanceTo(static_cast<double>(q) * grid.dtIn);
        for (int p = 0; p < 3; ++p) {
            hv[p].push_back(solver.rlCurrent(model.sourceGroup(), p));
            lv[p].push_back(lvSign * solver.rlCurrent(model.feederGroup(), p));
            if (q % grid.decimation == 0) voltages[p].push_back(solver.nodeVoltage(model.hvBusNode(p)));
        }
    }

    // The event ends when the breaker that clears it has opened all poles.
    const auto& clearing = t.event == "internal" ? hvPoles : lvPoles;
    // For an energisation `allOpen` starts false, so the clearance stays absent.
    double clearance = NOT_A_TIME;
    bool allOpen = t.event == "internal" || t.event == "through";
    for (int p = 0; p < 3; ++p) {
        // The clearing breaker's pole times are reported as the local pole times.
        truth.localPoleOpenMs[p] = stepper.poleOpenedAt(clearing[p]) * 1000;
        if (std::isnan(truth.localPoleOpenMs[p])) allOpen = false;
        else clearance = std::isnan(clearance) ? truth.localPoleOpenMs[p] : std::max(clearance, truth.localPoleOpenMs[p]);
    }
    truth.clearanceMs = allOpen ? clearance : NOT_A_TIME;

    std::mt19937_64 rng(s.measurement.noise.seed);
    Channels ch;
    addVoltageChannels(s, ch, voltages, model.hvPhasePeakVolts(), rng, truth, "HV");
    // HV currents carry the suffix "-1" and LV currents "-2"; neither group gets a residual
    // channel.
    addCurrentChannels(s, ch, measureCurrents(s, hv, t.hvCtPrimary, grid.dtIn, grid.decimation), t.hvCtPrimary, rng,
                       "-1", "HV winding", truth.currentChannels, false);
    addCurrentChannels(s, ch, measureCurrents(s, lv, t.lvCtPrimary, grid.dtIn, grid.decimation), t.lvCtPrimary, rng,
                       "-2", "LV winding", truth.lvCurrentChannels, false);
    if (t.event == "energisation") {
        // Energisation has no pickup or trip; CB OPEN shows the HV breaker open until it closes.
        addDigitals(s, ch, grid.timesMs, NOT_A_TIME, NOT_A_TIME, NOT_A_TIME, NOT_A_TIME, true, closeMs);
    } else {
        addDigitals(s, ch, grid.timesMs, truth.pickupMs, truth.tripMs, truth.clearanceMs, truth.clearanceMs, false,
                    NOT_A_TIME);
    }

    std::string header = "Simulated disturbance recording\nTransformer " +
                         common::fixedDecimals(t.ratedMva, 1) + " MVA " +
                         common::fixedDecimals(t.hvKv, 1) + "/" + common::fixedDecimals(t.lvKv, 1) +
                         " kV " + t.vectorGroup + "\n";
    if (t.event == "energisation") header += "Event: energisation\n";
    else if (s.fault.enabled) header += "Event: " + t.event + " " + truth.faultType + " fault\n";
    if (!s.headerNote.empty()) header += s.headerNote + "\n";
    // The trigger is the close time for an energisation and the pickup time otherwise.
    const double trigger = t.event == "energisation" ? closeMs : truth.pickupMs;
    return {assemble(s, std::move(ch), grid.timesMs, trigger, header), truth};
}

}  // namespace

// ------------------------------------------------------------ public

double parseWallClockMs(const std::string& text) {
    // Returns milliseconds since 1970-01-01 00:00 of the given clock, or NaN when fewer than six
    // fields parse or a field is out of range; text after the seconds is ignored.
    int y, mo, d, h, mi;
    double sec;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6)
        return std::numeric_limits<double>::quiet_NaN();
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec >= 61)
        return std::numeric_limits<double>::quiet_NaN();
    // Days from the civil date (proleptic Gregorian).
    const int yy = y - (mo <= 2 ? 1 : 0);
    // Floor division of the shifted year into 400-year eras, valid for negative years too.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(yy - era * 400);
    // Day of a year that starts on 1 March, so the leap day falls last: 1 January is day 306.
    const unsigned doy = static_cast<unsigned>((153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, doe 135080 and days 0; 1970-01-02 gives days 1, so 86 400 000 ms.
    const long long days = static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
    // Rounded to whole milliseconds, with fractional seconds kept before rounding.
    return std::round((static_cast<double>(days) * 86400 + h * 3600 + mi * 60 + sec) * 1000);
}

std::vector<double> applyCtSaturation(const std::vector<double>& primary, double dt, double frequencyHz, double ratio,
                                      const CtSaturationSpec& ct) {
    // Returns the CT secondary current per input sample, in secondary amperes.
    const double omega = 2 * std::numbers::pi * frequencyHz;
    // Peak flux of a sinusoidal knee voltage: 200 V at 50 Hz gives √2·200 / 314.16 ≈ 0.900 V·s.
    const double kneeFlux = std::sqrt(2.0) * ct.kneeVoltage / omega;
    // Unsaturated inductance from knee flux and peak magnetising current: 0.900 / (√2·0.02) ≈ 31.8
    // H.
    const double lm = kneeFlux / (std::sqrt(2.0) * ct.magnetisingCurrentAtKnee);
    // The iron slope must be steeper than the air-core slope and both slope and burden positive; a
    // NaN also fails this test.
    if (!(lm > ct.saturatedInductanceH && ct.saturatedInductanceH > 0 && ct.burdenOhm > 0))
        throw std::invalid_argument("Scenario error: CT saturation data are inconsistent");
    // Iron slope up to the knee, a rounded bend, then the air-core slope.
    const double bend = 0.1 * kneeFlux;
    const double ls = ct.saturatedInductanceH;
    const double i1 = kneeFlux / lm;
    // The first bend segment has slope √(lm·ls), between the iron and air-core values; the second
    // has 3·ls.
    const double i2 = i1 + bend / std::sqrt(lm * ls);
    const double i3 = i2 + bend / (3 * ls);
    // The last point sets the saturated slope that continues beyond it.
    const SaturationCurve curve = symmetricCurve({{kneeFlux, i1},
                                                  {kneeFlux + bend, i2},
                                                  {kneeFlux + 2 * bend, i3},
                                                  {2 * kneeFlux + 2 * bend, i3 + kneeFlux / ls}});
    std::vector<double> out(primary.size());
    // An empty input gives an empty output.
    if (primary.empty()) return out;
    // Secondary loop: λ' = R·is, is = ip/N − im(λ); trapezoidal in λ.
    double flux = ct.remanencePu * kneeFlux;
    double is = primary[0] / ratio - saturationCurrent(curve, flux);
    out[0] = is;
    // Trapezoidal integration of λ' = R·is with is = ip/N − im(λ) gives λn + c·im(λn) = λn−1 +
    // c·(ipn/N + isn−1), with c = dt·R/2.
    const double c = dt * ct.burdenOhm / 2;
    for (size_t n = 1; n < primary.size(); ++n) {
        const double rhs = flux + c * (primary[n] / ratio + is);
        // Solve λ + c·im(λ) = rhs on the segment that holds the answer.
        int seg = saturationSegment(curve, flux);
        double next = flux;
        for (int tries = 0; tries < 16; ++tries) {
            const SaturationLine line = saturationLine(curve, seg);
            // On a straight segment im = i0 + (λ − x0)/L, so the implicit equation solves in
            // closed form.
            next = (rhs - c * line.i0 + c * line.x0 / line.inductance) / (1 + c / line.inductance);
            const int found = saturationSegment(curve, next);
            if (found == seg) break;
            // If the answer falls on another segment, move one segment toward it and solve again;
            // after 16 tries the last value stands.
            seg += found > seg ? 1 : -1;
        }
        flux = next;
        is = primary[n] / ratio - saturationCurrent(curve, flux);
        out[n] = is;
    }
    return out;
}

// Validation runs first, so both models receive a checked scenario; any kind other than
// "transformer" runs the line model.
SimulationResult simulateWithTruth(const Scenario& scenario) {
    validateScenario(scenario);
    if (scenario.kind == "transformer") return simulateTransformer(scenario);
    return simulateLine(scenario);
}

// The recording alone, without the truth.
comtrade::Recording simulate(const Scenario& scenario) { return simulateWithTruth(scenario).recording; }

// Two independent runs of one scenario, one per line end; they share no solver state.
TwoEndedSimulation simulateBothEnds(const Scenario& scenario, const RemoteRecorderSpec& spec) {
    TwoEndedSimulation out;
    Scenario local = scenario;
    local.measurement.end = "local";
    out.local = simulateWithTruth(local);
    Scenario remote = scenario;
    remote.measurement.end = "remote";
    // The remote recorder starts spec.startOffsetMs later on the simulation axis, on top of any
    // offset the scenario already has.
    remote.measurement.startOffsetMs = scenario.measurement.startOffsetMs + spec.startOffsetMs;
    remote.stationName = spec.stationName;
    remote.deviceId = spec.deviceId;
    // A non-positive sample rate keeps the scenario's rate.
    if (spec.sampleRateHz > 0) remote.sampleRateHz = spec.sampleRateHz;
    out.remote = simulateWithTruth(remote);
    auto& m = out.remote.recording.metadata;
    // The wall-clock times move by the true offset plus the clock error: 5 ms and 2 ms shift them
    // 7 ms, while trueOffsetMs stays 5 ms.
    m.startTime += spec.startOffsetMs + spec.clockErrorMs;
    m.triggerTime += spec.startOffsetMs + spec.clockErrorMs;
    out.trueOffsetMs = spec.startOffsetMs;
    return out;
}

}  // namespace velmor::sim
