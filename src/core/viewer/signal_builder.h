#pragma once

// The Signal Builder's rules, as the "compute" tab shows them: its category
// tabs and template cards, the search, the sources a slot offers, the form
// (chosen template, slots, parameters, name, unit) and its edits, the texts
// of the created-signal list and its chart, the R-X impedance box, running
// an add or a batch action against a recording, and appending the result to
// the view state. The computation and the add/batch rules themselves are in
// core/analysis/computed_signals.h.
//
// Channel captions use the user's rename of a channel when there is one.
// Source indices follow the computed-signal convention: an analog position,
// or analog count + k for the computed signal at position k of the list.
// Nothing here throws except runSignalBuilder, whose failures come back as
// the message of its result.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/computed_signals.h"
#include "core/analysis/phasor.h"
#include "core/comtrade/recording.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

using analysis::ComputedSignalParamDef;
using analysis::ComputedSignalTemplate;

// --- texts ------------------------------------------------------------------

inline constexpr const char* SIGNAL_BUILDER_TITLE = "Signal Builder";
inline constexpr const char* SIGNAL_BUILDER_SUBTITLE =
    "Create derived waveforms from source channels";
inline constexpr const char* SEARCH_SIGNALS_PLACEHOLDER = "Search signals...";
inline constexpr const char* SELECT_CHANNEL_OPTION = "— Select channel —";
inline constexpr const char* COMPUTED_SIGNALS_GROUP = "Computed Signals";
inline constexpr const char* NO_VOLTAGE_CHANNELS_NOTE =
    "No voltage channels found. Frequency measurement requires voltage inputs.";
inline constexpr const char* CREATE_ALL_SEQUENCES = "Create All Sequences";
inline constexpr const char* CREATE_POWER_SIGNALS = "Create P, Q, S";
inline constexpr const char* ADD_SIGNAL = "Add Signal";
inline constexpr const char* COMPUTING = "Computing...";
inline constexpr const char* ADD_CHANNEL = "Add Channel";
inline constexpr const char* REMOVE_CHANNEL = "Remove channel";
inline constexpr const char* OUTPUT_MODE = "Output Mode";
inline constexpr const char* SIGNAL_NAME = "Signal Name";
inline constexpr const char* SIGNAL_UNIT = "Unit";
inline constexpr const char* CHART_TIME_TITLE = "Time (ms)";
inline constexpr const char* NO_ANALOG_FOR_COMPUTED =
    "No analog channels available for computed signals.";

inline constexpr const char* RX_BOX_TITLE = "R-X Impedance Diagram";
inline constexpr const char* RX_BOX_TEXT =
    "Select a voltage and current channel pair to visualize impedance on the R-X plane at the "
    "cursor position.";
inline constexpr const char* RX_VOLTAGE_CHANNEL = "Voltage Channel";
inline constexpr const char* RX_CURRENT_CHANNEL = "Current Channel";
inline constexpr const char* RX_SELECT_VOLTAGE = "Select Voltage...";
inline constexpr const char* RX_SELECT_CURRENT = "Select Current...";
inline constexpr const char* RX_ALL_ANALOG_GROUP = "All Analog Channels";
inline constexpr const char* RX_SELECTION_ACTIVE = "Selection Active";
inline constexpr const char* RX_CHART_TITLE = "Impedance (R-X) Diagram";
inline constexpr const char* RX_R_TITLE = "Resistance (R) Ω";
inline constexpr const char* RX_X_TITLE = "Reactance (X) Ω";
inline constexpr const char* RX_CHOOSE_CHANNELS =
    "Select Voltage and Current channels to calculate Impedance.";
inline constexpr const char* RX_CHOOSE_TIME = "Click on the waveform to select a time point.";
inline constexpr const char* RX_MARKER_COLOR = "#ef4444";

// --- categories and cards ---------------------------------------------------

struct BuilderCategory {
    std::string id;
    std::string label;
};
// The category tabs in order: Basic, Sequence, Power, Frequency, Protection,
// Impedance, Differential.
const std::vector<BuilderCategory>& builderCategories();
inline constexpr const char* INITIAL_BUILDER_CATEGORY = "sequence";
// The label of any template category ("directional" included); the id when unknown.
std::string builderCategoryLabel(std::string_view id);

// "{slots} ch", or "{min}-{max} ch" for a variable slot count.
std::string templateSlotBadge(const ComputedSignalTemplate& tpl);

// Cards under an optional title.
struct TemplateGroup {
    std::string title;  // empty: untitled
    std::vector<const ComputedSignalTemplate*> templates;
};
// A category's cards: one untitled group in catalogue order; "protection"
// gives its three titled groups; "impedance" gives none (it shows the R-X box).
std::vector<TemplateGroup> categoryTemplateGroups(std::string_view category);
// Search results under the category labels, in order of first appearance in
// the catalogue. Empty when nothing matches.
std::vector<TemplateGroup> searchTemplateGroups(std::string_view query);
// "No signals match “{query}”".
std::string noSearchMatchText(std::string_view query);
// The batch button a category offers while no template is chosen, if any.
std::optional<std::string> categoryBatchAction(std::string_view category);

// --- sources ----------------------------------------------------------------

// The user's name for an analog channel, else its own name.
std::string channelCaption(const std::vector<comtrade::AnalogChannel>& channels,
                           const std::map<int, std::string>& renames, size_t position);

struct SourceOption {
    int value = -1;
    std::string text;
};
// What a slot's selector offers beside "— Select channel —": every analog
// channel as "{name} ({unit}, Phase {phase})" (the phase part only when set),
// then the existing signals as "{name} ({unit})" (the unit part only when
// set) with value A + position. "frequency" and "rocof" offer only channels
// whose unit contains "v" and no signals, with `note` when there are none.
struct SlotSourceOptions {
    std::vector<SourceOption> analog;
    std::vector<SourceOption> computed;
    std::optional<std::string> note;
};
SlotSourceOptions slotSourceOptions(const ComputedSignalTemplate& tpl,
                                    const std::vector<comtrade::AnalogChannel>& channels,
                                    const std::map<int, std::string>& renames,
                                    const std::vector<comtrade::ComputedSignal>& computed);

// --- the form ---------------------------------------------------------------

// The builder's own state for the chosen template.
struct SignalBuilderForm {
    std::string templateType;      // empty: none chosen
    std::vector<int> slotSources;  // per slot: a source index, −1 when unset
    std::string name;              // empty: the default name
    std::string unit;              // empty: the default unit
    std::map<std::string, double> params;
};

// Choosing a template: default name, unit, unset slots (the sequence
// templates auto-filled with the detected phases), parameter defaults (CT
// ratios from the scaling record when above 0) and the output mode default.
SignalBuilderForm chooseTemplate(const ComputedSignalTemplate& tpl,
                                 const std::vector<comtrade::AnalogChannel>& channels,
                                 double ctPrimary, double ctSecondary);
// After a signal was added: slots unset, name and unit empty (their
// defaults apply), parameters back to the template's defaults.
SignalBuilderForm formAfterAdd(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl,
                               double ctPrimary, double ctSecondary);

// A number field's value: the whole trimmed text as a finite number, else 0.
double parseParamField(std::string_view text);
// Sets a parameter from its field's text; "harmonic" also sets the name to
// "H" followed by max(1, round(value)).
void setFormParam(SignalBuilderForm& form, const std::string& key, std::string_view text);
// Stored key of a per-slot parameter: key + "_" + slot (from 0).
std::string perSlotParamKey(std::string_view key, size_t slot);

bool canRemoveSlot(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl);
bool canAddSlot(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl);
// Removes slot `slot`; the per-slot parameters of later slots move down one.
void removeFormSlot(SignalBuilderForm& form, const ComputedSignalTemplate& tpl, size_t slot);
// Appends an unset slot whose per-slot parameters take the template defaults.
void addFormSlot(SignalBuilderForm& form, const ComputedSignalTemplate& tpl);

// What "Add Signal" asks for. A name or unit of only white space counts as empty.
analysis::AddSignalRequest addRequestOf(const SignalBuilderForm& form);

// "{label} ({unit})", or the label when the unit is empty.
std::string paramFieldCaption(const ComputedSignalParamDef& def);
// "{labels, comma separated} shown next to each channel selector"; empty
// for a template without per-slot parameters.
std::string perSlotParamNote(const ComputedSignalTemplate& tpl);
// The unit field's placeholder: the default unit, or "auto".
std::string unitPlaceholder(const ComputedSignalTemplate& tpl);
// The chosen output mode's description (the default when none is set).
std::string outputModeDescription(const ComputedSignalTemplate& tpl,
                                  const std::map<std::string, double>& params);
int chosenOutputMode(const ComputedSignalTemplate& tpl,
                     const std::map<std::string, double>& params);

// --- running an action ------------------------------------------------------

enum class BuilderAction { Add, AllSequences, PowerSet };

// Runs an action against the recording and the signal list as it is now.
// For a long recording this is the slow step: callers run it off the UI
// thread. `existing` needs the samples only of signals used as sources.
analysis::SignalBuildResult runSignalBuilder(const comtrade::Recording& recording,
                                             const std::vector<comtrade::ComputedSignal>& existing,
                                             BuilderAction action,
                                             const analysis::AddSignalRequest& request = {});

// The list as a worker needs it: every signal, with samples only where the
// action reads them (the add request's sources).
std::vector<comtrade::ComputedSignal> signalsForWorker(
    const std::vector<comtrade::ComputedSignal>& list, size_t analogCount, BuilderAction action,
    const analysis::AddSignalRequest& request);

// Appends signals built against the list whose ids were `idsAtRequest`. A
// computed-signal source that moved since (a signal before it was removed)
// is renumbered to its signal's position now; one that is gone keeps its
// index, as a reference does after a removal.
ViewChanges appendComputedSignals(ViewState& state, std::vector<comtrade::ComputedSignal> created,
                                  size_t analogCount, const std::vector<std::string>& idsAtRequest);

// --- the created-signal list and its chart ----------------------------------

// "{count} created".
std::string createdBadgeText(size_t count);
// "Computed Signals ({count})".
std::string computedListTitle(size_t count);
// Positions of the signals whose template is in `category`, in list order.
std::vector<size_t> signalsOfCategory(const std::vector<comtrade::ComputedSignal>& list,
                                      std::string_view category);
// "{template label} ({source names, comma separated})" with renamed channels.
std::string signalSourceText(const comtrade::ComputedSignal& signal,
                             const std::vector<comtrade::AnalogChannel>& channels,
                             const std::map<int, std::string>& renames,
                             const std::vector<comtrade::ComputedSignal>& list);
// max(220, 60 × count + 100) pixels.
int categoryChartHeight(size_t visibleCount);
// "{name}: {value to 3 decimals} {unit}" and the time to 3 decimals.
std::vector<std::string> chartHoverLines(const std::string& name, double value,
                                         const std::string& unit, double timeMs);

// --- the R-X impedance box --------------------------------------------------

// Voltage selector: channels whose lower-cased unit contains "v"; current
// selector: those whose unit contains "a"; each as "{name} ({unit})". The
// "All Analog Channels" group lists every channel the same way.
std::vector<SourceOption> impedanceVoltageOptions(
    const std::vector<comtrade::AnalogChannel>& channels,
    const std::map<int, std::string>& renames);
std::vector<SourceOption> impedanceCurrentOptions(
    const std::vector<comtrade::AnalogChannel>& channels,
    const std::map<int, std::string>& renames);
std::vector<SourceOption> allAnalogOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                           const std::map<int, std::string>& renames);
// "Calculating Z = {voltage} / {current}".
std::string impedanceCalculationText(const std::string& voltage, const std::string& current);

struct ImpedancePoint {
    double r = 0;
    double x = 0;
    double magnitude = 0;
    double angleDeg = 0;
};
// Z = V / I from two phasors (RMS, degrees); 0 when |I| is 0.
ImpedancePoint impedanceFromPhasors(const analysis::Phasor& v, const analysis::Phasor& i);
// The axes' half span: max(10, 1.5 |Z|).
double rxHalfSpan(double magnitude);
// "R: {2 decimals} Ω", "X: …", "|Z|: …", "Ang: {1 decimal}°".
std::vector<std::string> impedanceReadout(const ImpedancePoint& z);

}  // namespace velmor::viewer
