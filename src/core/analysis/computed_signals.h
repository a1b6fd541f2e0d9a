#pragma once

// Computed signals. The catalogue of 37 templates, the per-sample
// computation of every template (`computeSignalData`) and the add and batch
// rules of the Signal Builder as functions that return the new signals or the
// message the panel shows. `ComputedSignal` itself is defined with the recording model
// (comtrade/computed_signal.h).
//
// Conventions: sources are the stored, unscaled values; t in ms; f is the
// recording's nominal frequency or 50 (`nominalFrequencyOrDefault`); every
// output has one value per time stamp and samples a rule does not set are 0.
// A NaN source sample makes every output sample whose computation includes
// it NaN (also where a rule compares a magnitude with a threshold).

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"

namespace velmor::analysis {

using comtrade::ComputedSignal;

struct ComputedSignalParamDef {
    std::string key;
    std::string label;
    std::string unit;
    double defaultValue = 0;
};

struct OutputModeOption {
    int value = 0;
    std::string label;
    std::string description;
};

struct OutputModeDef {
    std::string key = "outputMode";
    std::vector<OutputModeOption> options;
    int defaultValue = 0;
};

struct ComputedSignalTemplate {
    std::string type;
    std::string label;
    std::string category;  // basic, sequence, power, frequency, protection, impedance, directional,
                           // differential
    std::string description;
    std::optional<std::string> hint;
    int channelSlots = 1;
    std::optional<int> minChannelSlots;
    std::optional<int> maxChannelSlots;
    std::vector<std::string> channelLabels;
    std::optional<std::string> dynamicChannelLabel;
    std::string defaultUnit;
    std::string defaultName;
    std::vector<ComputedSignalParamDef> paramDefs;
    std::vector<ComputedSignalParamDef> perChannelParams;  // stored as key + "_" + slot index
    std::optional<OutputModeDef> outputModeDef;
};

extern const std::vector<ComputedSignalTemplate> COMPUTED_SIGNAL_TEMPLATES;
extern const std::array<std::string_view, 15> COMPUTED_SIGNAL_COLORS;

// The catalogue entry of a type, or null.
const ComputedSignalTemplate* findComputedSignalTemplate(std::string_view type);

// The caption of slot `slot` (0-based): its channelLabels entry, else the
// dynamicChannelLabel ("Channel" when absent), a space and the slot number.
std::string templateSlotCaption(const ComputedSignalTemplate& tpl, size_t slot);

// Templates outside "directional" and "differential" whose label, description
// or hint contains the trimmed query, ignoring case, in catalogue order.
std::vector<const ComputedSignalTemplate*> searchComputedSignalTemplates(std::string_view query);

// What choosing a template sets in the builder.
struct TemplateSelection {
    std::string name;
    std::string unit;
    std::vector<int> slotSources;  // per channel slot: a source index, −1 when unset
    std::map<std::string, double> params;
};
TemplateSelection selectComputedSignalTemplate(const ComputedSignalTemplate& tpl,
                                               const std::vector<comtrade::AnalogChannel>& channels,
                                               double ctPrimary, double ctSecondary);

// --- computation -----------------------------------------------------------

// Per-channel fault events of the fault-timing analysis, as "xr_ratio" needs them.
struct FaultEvent {
    int eventIndex = 1;
    double inceptionMs = -1;
    double clearanceMs = -1;  // −1 when no clearance was found
};
using ChannelFaultEventDetector = std::function<std::vector<FaultEvent>(
    std::span<const double> samples, std::span<const double> timestamps, double frequency)>;

struct ComputeOptions {
    // `detectChannelFaultEvents` of the protection analysis. Without it "xr_ratio" behaves as
    // for a channel without events.
    ChannelFaultEventDetector detectChannelFaultEvents;
};

// Buffers reused between computations (a caller that computes repeatedly,
// such as a benchmark, keeps one; fresh memory is costly on some systems).
struct ComputeScratch {
    std::deque<std::vector<double>> buffers;  // a deque: references stay valid as it grows
    std::vector<double>& buffer(size_t index, size_t size);
};

// Throws std::invalid_argument when a template gets fewer sources than its
// rule reads.
std::vector<double> computeSignalData(std::string_view templateType,
                                      const std::vector<std::span<const double>>& sources,
                                      std::span<const double> timestamps, double frequency,
                                      const std::map<std::string, double>& params = {},
                                      const ComputeOptions& options = {});
void computeSignalData(std::string_view templateType,
                       const std::vector<std::span<const double>>& sources,
                       std::span<const double> timestamps, double frequency,
                       const std::map<std::string, double>& params, const ComputeOptions& options,
                       std::vector<double>& out, ComputeScratch* scratch);

// Samples per cycle used by "frequency" and "rocof":
// max(4, round(1000 / (f × mean sample spacing))).
int samplesPerCycle(std::span<const double> timestamps, double frequency);

// Linear interpolation of a series at increasing times, continuing the search
// from the previous position (`interpolateAt`).
class ForwardInterpolator {
public:
    ForwardInterpolator(std::span<const double> values, std::span<const double> timestamps)
        : m_x(values), m_t(timestamps) {}
    double at(double timeMs);

private:
    std::span<const double> m_x, m_t;
    size_t m_pos = 0;
};

// --- the builder's list rules ---------------------------------------------

// "cs_" + ms since 1970 + "_" + six base-36 characters.
std::string makeComputedSignalId(long long msSince1970, std::string_view sixBase36);
std::string generateComputedSignalId();  // from the clock and a random source
using ComputedSignalIdSource = std::function<std::string()>;

struct SignalBuildContext {
    const std::vector<comtrade::AnalogChannel>& channels;
    const std::vector<std::vector<double>>& analog;  // stored samples, one array per channel
    std::span<const double> timestamps;
    double frequency = 50;
    const std::vector<ComputedSignal>& existing;  // the viewer's list
    ComputeOptions options;
    ComputedSignalIdSource newId;  // generateComputedSignalId when empty
};

// New signals (to append in order) and the message the panel shows, if any.
struct SignalBuildResult {
    std::vector<ComputedSignal> created;
    std::optional<std::string> message;
};

struct AddSignalRequest {
    std::string templateType;
    std::vector<int> slotSources;  // per channel slot: a source index, −1 when unset
    std::string name;        // empty: the template's default name
    std::string unit;        // empty: the template's default unit
    std::map<std::string, double> params;
};

SignalBuildResult addComputedSignal(const SignalBuildContext& ctx, const AddSignalRequest& request);
SignalBuildResult createAllSequences(const SignalBuildContext& ctx);  // "Create All Sequences"
SignalBuildResult createPowerSignals(const SignalBuildContext& ctx);  // "Create P, Q, S"

// Recomputes a stored signal's data (view-state restore): its sources are
// resolved against the analog arrays and `ctx.existing` (the signals rebuilt
// so far, in list order). Throws std::invalid_argument for an index that
// resolves to nothing.
std::vector<double> recomputeComputedSignal(const SignalBuildContext& ctx,
                                            const ComputedSignal& signal);

// The viewer's list operations: removal and visibility toggle by id (an
// unknown id leaves the list as it is). Removal does not renumber the
// computed-signal references (analog count + position) held by later signals.
std::vector<ComputedSignal> removeComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id);
std::vector<ComputedSignal> toggleComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id);

// "{template label} ({source names, comma separated})": a source is named by
// its analog channel, its computed signal, or "Ch {index}".
std::string describeComputedSignalSources(const ComputedSignal& signal,
                                          const std::vector<comtrade::AnalogChannel>& channels,
                                          const std::vector<ComputedSignal>& list);

}  // namespace velmor::analysis
