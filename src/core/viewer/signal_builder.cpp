/*
 * Turns the computed-signal template catalogue into what the signal builder shows and edits:
 * category tabs, grouped template cards, search results, slot source selectors and the parameter
 * form. A `SignalBuilderForm` is created by `chooseTemplate`, edited in place by `setFormParam`
 * and the slot add/remove functions, turned into a request by `addRequestOf`, and reset by
 * `formAfterAdd`. Source indices are an analog position, or analog count + k for computed signal
 * k, and per-slot parameters are stored under "key_slot" keys. An action runs in three steps:
 * `signalsForWorker` trims the signal list, `runSignalBuilder` computes, and
 * `appendComputedSignals` merges the result, remapping sources by the ids captured when the
 * request was made. The remaining functions produce chart texts and the R-X impedance figures.
 */
#include "core/viewer/signal_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "core/comtrade/text.h"
#include "core/protection/fault_timing.h"

namespace velmor::viewer {

namespace {

using analysis::COMPUTED_SIGNAL_TEMPLATES;
using analysis::findComputedSignalTemplate;

// Formats with printf fixed notation to `decimals` places in a 64-byte buffer; snprintf cuts off
// anything longer.
std::string fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string out = buffer;
    // "-0.00" reads as 0.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

// Lower-cases the unit first, so "kV" and "V" both match 'v'; "VA" becomes "va" and matches both
// 'v' and 'a'.
bool unitContains(const comtrade::AnalogChannel& ch, char c) {
    return comtrade::toLowerAscii(ch.unit).find(c) != std::string::npos;
}

std::string nameAndUnit(const std::string& name, const std::string& unit) {
    return unit.empty() ? name : name + " (" + unit + ")";
}

// A `unitChar` of 0 turns off the unit filter. Each option's value is the analog position and its
// caption honours renames.
std::vector<SourceOption> channelOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                         const std::map<int, std::string>& renames, char unitChar) {
    std::vector<SourceOption> out;
    for (size_t p = 0; p < channels.size(); ++p)
        if (unitChar == 0 || unitContains(channels[p], unitChar))
            out.push_back(
                {int(p), channelCaption(channels, renames, p) + " (" + channels[p].unit + ")"});
    return out;
}

// These two templates measure from voltage inputs only, which narrows their slot selectors.
bool isFrequencyTemplate(const ComputedSignalTemplate& tpl) {
    return tpl.type == "frequency" || tpl.type == "rocof";
}

// A CT ratio from the caller replaces the template default only when it is positive; zero or a
// negative value keeps `def.defaultValue`.
double perSlotDefault(const ComputedSignalParamDef& def, double ctPrimary, double ctSecondary) {
    if (def.key == "ctP" && ctPrimary > 0)
        return ctPrimary;
    if (def.key == "ctS" && ctSecondary > 0)
        return ctSecondary;
    return def.defaultValue;
}

std::string trimmed(std::string_view s) {
    return comtrade::trim(s);
}

}  // namespace

// ---- categories and cards ------------------------------------------------

const std::vector<BuilderCategory>& builderCategories() {
    // Function-local static, built once on first use and shared by reference with every caller.
    static const std::vector<BuilderCategory> categories{
        {"basic", "Basic"},
        {"sequence", "Sequence"},
        {"power", "Power"},
        {"frequency", "Frequency"},
        {"protection", "Protection"},
        {"impedance", "Impedance"},
        {"differential", "Differential"},
    };
    return categories;
}

// Linear lookup over the tabs; "directional" has a label but no tab, and an unknown id is returned
// as its own label.
std::string builderCategoryLabel(std::string_view id) {
    for (const auto& c : builderCategories())
        if (c.id == id)
            return c.label;
    if (id == "directional")
        return "Directional";
    return std::string(id);
}

// The range form needs both bounds, e.g. min 2 and max 6 give "2-6 ch"; otherwise the fixed
// `channelSlots` is shown.
std::string templateSlotBadge(const ComputedSignalTemplate& tpl) {
    if (tpl.minChannelSlots && tpl.maxChannelSlots)
        return std::to_string(*tpl.minChannelSlots) + "-" + std::to_string(*tpl.maxChannelSlots) +
               " ch";
    return std::to_string(tpl.channelSlots) + " ch";
}

// "impedance" yields no cards. "protection" uses a hand-picked layout, and any other category gets
// one untitled group in catalogue order, or no group when nothing matches.
std::vector<TemplateGroup> categoryTemplateGroups(std::string_view category) {
    if (category == "impedance")
        return {};
    if (category == "protection") {
        // Types not found in the catalogue are skipped, so a titled group can come back empty and
        // is still returned.
        const auto group = [](std::string title, std::initializer_list<const char*> types) {
            TemplateGroup g{std::move(title), {}};
            for (const char* type : types)
                if (const auto* tpl = findComputedSignalTemplate(type))
                    g.templates.push_back(tpl);
            return g;
        };
        return {group("Fault Characterization", {"dc_offset", "xr_ratio", "integral_i2t",
                                                 "derivative_didt", "delta_i_delta_t"}),
                group("Monitoring", {"ct_saturation", "superimposed_delta_prot"}),
                group("Residual", {"residual_3i0"})};
    }
    TemplateGroup all;
    for (const auto& tpl : COMPUTED_SIGNAL_TEMPLATES)
        if (tpl.category == category)
            all.templates.push_back(&tpl);
    if (all.templates.empty())
        return {};
    return {all};
}

// `categories` grows in step with `groups`, so the offset found in one indexes the other. Example:
// results A(power), B(basic), C(power) give Power[A, C] then Basic[B].
std::vector<TemplateGroup> searchTemplateGroups(std::string_view query) {
    std::vector<TemplateGroup> groups;
    std::vector<std::string> categories;
    for (const ComputedSignalTemplate* tpl : analysis::searchComputedSignalTemplates(query)) {
        auto at = std::find(categories.begin(), categories.end(), tpl->category);
        if (at == categories.end()) {
            categories.push_back(tpl->category);
            groups.push_back({builderCategoryLabel(tpl->category), {}});
            // The push_back may reallocate `categories`, so the iterator is rebuilt to point at
            // the newly added last entry.
            at = categories.end() - 1;
        }
        groups[size_t(at - categories.begin())].templates.push_back(tpl);
    }
    return groups;
}

std::string noSearchMatchText(std::string_view query) {
    return "No signals match \u201c" + std::string(query) + "\u201d";
}

// Only the sequence and power tabs offer a batch button.
std::optional<std::string> categoryBatchAction(std::string_view category) {
    if (category == "sequence")
        return CREATE_ALL_SEQUENCES;
    if (category == "power")
        return CREATE_POWER_SIGNALS;
    return std::nullopt;
}

// ---- sources ---------------------------------------------------------------

std::string channelCaption(const std::vector<comtrade::AnalogChannel>& channels,
                           const std::map<int, std::string>& renames, size_t position) {
    // An empty rename counts as no rename; a position past the channel list gives an empty
    // caption.
    if (auto it = renames.find(int(position)); it != renames.end() && !it->second.empty())
        return it->second;
    return position < channels.size() ? channels[position].name : std::string();
}

SlotSourceOptions slotSourceOptions(const ComputedSignalTemplate& tpl,
                                    const std::vector<comtrade::AnalogChannel>& channels,
                                    const std::map<int, std::string>& renames,
                                    const std::vector<comtrade::ComputedSignal>& computed) {
    SlotSourceOptions out;
    // Frequency templates list only voltage-unit channels and skip computed signals entirely.
    const bool voltageOnly = isFrequencyTemplate(tpl);
    for (size_t p = 0; p < channels.size(); ++p) {
        const auto& ch = channels[p];
        if (voltageOnly && !unitContains(ch, 'v'))
            continue;
        std::string text = channelCaption(channels, renames, p) + " (" + ch.unit;
        if (!ch.phase.empty())
            text += ", Phase " + ch.phase;
        out.analog.push_back({int(p), text + ")"});
    }
    // For frequency templates the note is set only when no voltage channel exists, and the
    // function returns before computed signals are added.
    if (voltageOnly) {
        if (out.analog.empty())
            out.note = NO_VOLTAGE_CHANNELS_NOTE;
        return out;
    }
    // Values are offset by the full channel count, e.g. with 8 analog channels the computed signal
    // at k = 2 gets value 10.
    for (size_t k = 0; k < computed.size(); ++k)
        out.computed.push_back(
            {int(channels.size() + k), nameAndUnit(computed[k].name, computed[k].unit)});
    return out;
}

// ---- the form --------------------------------------------------------------

SignalBuilderForm chooseTemplate(const ComputedSignalTemplate& tpl,
                                 const std::vector<comtrade::AnalogChannel>& channels,
                                 double ctPrimary, double ctSecondary) {
    // The defaults, including auto-filled slots and CT-based parameters, come from the analysis
    // layer; the result fields are placed in the form's member order.
    const analysis::TemplateSelection s =
        analysis::selectComputedSignalTemplate(tpl, channels, ctPrimary, ctSecondary);
    return {tpl.type, s.slotSources, s.name, s.unit, s.params};
}

// Keeps the form's template type and resets everything else. Name and unit stay empty, and the
// slot count returns to `tpl.channelSlots` even if slots were added or removed.
SignalBuilderForm formAfterAdd(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl,
                               double ctPrimary, double ctSecondary) {
    SignalBuilderForm next;
    next.templateType = form.templateType;
    next.slotSources.assign(size_t(tpl.channelSlots), -1);
    for (const auto& p : tpl.paramDefs)
        next.params[p.key] = p.defaultValue;
    // Each slot gets every per-channel parameter under its "key_slot" key, with the CT overrides
    // applied.
    for (size_t slot = 0; slot < next.slotSources.size(); ++slot)
        for (const auto& p : tpl.perChannelParams)
            next.params[perSlotParamKey(p.key, slot)] = perSlotDefault(p, ctPrimary, ctSecondary);
    if (tpl.outputModeDef)
        next.params[tpl.outputModeDef->key] = tpl.outputModeDef->defaultValue;
    return next;
}

// `from_chars` rejects a leading '+', so it is skipped here first. Trailing text, a range error,
// NaN or infinity all give 0. Examples: " 2.5 " gives 2.5, "+3" gives 3, "2.5x" gives 0, "inf"
// gives 0.
double parseParamField(std::string_view text) {
    const std::string t = trimmed(text);
    if (t.empty())
        return 0;
    const char* begin = t.data();
    if (*begin == '+')
        ++begin;
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return 0;
    return v;
}

// The parsed value is stored even when parsing failed, so a bad field becomes 0 rather than
// keeping its old value.
void setFormParam(SignalBuilderForm& form, const std::string& key, std::string_view text) {
    const double v = parseParamField(text);
    form.params[key] = v;
    if (key == "harmonic") {
        // The harmonic the computation extracts: rounded half up, at least 1,
        // at most a million.
        const double h = std::max(1.0, std::clamp(std::floor(v + 0.5), -1e6, 1e6));
        // Examples: 2.5 gives "H3", -4 gives "H1", 1e9 gives "H1000000". The clamp keeps the long
        // long cast in range.
        form.name = "H" + std::to_string(static_cast<long long>(h));
    }
}

// e.g. ("ctP", 2) gives "ctP_2". Slot numbers count from 0.
std::string perSlotParamKey(std::string_view key, size_t slot) {
    return std::string(key) + "_" + std::to_string(slot);
}

bool canRemoveSlot(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl) {
    // Without a lower bound the slot count is fixed, so removal is never allowed.
    return tpl.minChannelSlots && int(form.slotSources.size()) > *tpl.minChannelSlots;
}

bool canAddSlot(const SignalBuilderForm& form, const ComputedSignalTemplate& tpl) {
    // Without an upper bound the slot count is fixed, so adding is never allowed.
    return tpl.maxChannelSlots && int(form.slotSources.size()) < *tpl.maxChannelSlots;
}

void removeFormSlot(SignalBuilderForm& form, const ComputedSignalTemplate& tpl, size_t slot) {
    if (!canRemoveSlot(form, tpl) || slot >= form.slotSources.size())
        return;
    // The old count is taken before the erase because it bounds the key shift below.
    const size_t count = form.slotSources.size();
    form.slotSources.erase(form.slotSources.begin() + std::ptrdiff_t(slot));
    for (const auto& p : tpl.perChannelParams) {
        // Copies key s+1 down to s, or erases s when s+1 was never set, then drops the last key.
        // Example with 4 slots, removing slot 1: ctP_2 moves to ctP_1, ctP_3 moves to ctP_2, and
        // ctP_3 is erased.
        for (size_t s = slot; s + 1 < count; ++s) {
            const auto next = form.params.find(perSlotParamKey(p.key, s + 1));
            if (next != form.params.end())
                form.params[perSlotParamKey(p.key, s)] = next->second;
            else
                form.params.erase(perSlotParamKey(p.key, s));
        }
        form.params.erase(perSlotParamKey(p.key, count - 1));
    }
}

void addFormSlot(SignalBuilderForm& form, const ComputedSignalTemplate& tpl) {
    if (!canAddSlot(form, tpl))
        return;
    // The new slot's index is the old size, so its keys continue the numbering without gaps.
    const size_t slot = form.slotSources.size();
    form.slotSources.push_back(-1);
    for (const auto& p : tpl.perChannelParams)
        form.params[perSlotParamKey(p.key, slot)] = p.defaultValue;
}

// A name or unit that is only white space is sent as empty; any other text is sent untrimmed.
analysis::AddSignalRequest addRequestOf(const SignalBuilderForm& form) {
    analysis::AddSignalRequest r;
    r.templateType = form.templateType;
    r.slotSources = form.slotSources;
    r.name = trimmed(form.name).empty() ? std::string() : form.name;
    r.unit = trimmed(form.unit).empty() ? std::string() : form.unit;
    r.params = form.params;
    return r;
}

std::string paramFieldCaption(const ComputedSignalParamDef& def) {
    return def.unit.empty() ? def.label : def.label + " (" + def.unit + ")";
}

std::string perSlotParamNote(const ComputedSignalTemplate& tpl) {
    if (tpl.perChannelParams.empty())
        return {};
    std::string labels;
    // Labels are joined in template order, e.g. "CT Primary, CT Secondary".
    for (const auto& p : tpl.perChannelParams)
        labels += (labels.empty() ? "" : ", ") + p.label;
    return labels + " shown next to each channel selector";
}

std::string unitPlaceholder(const ComputedSignalTemplate& tpl) {
    return tpl.defaultUnit.empty() ? "auto" : tpl.defaultUnit;
}

// Returns 0 for a template without output modes. A missing parameter falls back to the default,
// and a stored value is rounded to the nearest integer, e.g. 1.6 gives 2.
int chosenOutputMode(const ComputedSignalTemplate& tpl,
                     const std::map<std::string, double>& params) {
    if (!tpl.outputModeDef)
        return 0;
    const auto it = params.find(tpl.outputModeDef->key);
    return it == params.end() ? tpl.outputModeDef->defaultValue : int(std::lround(it->second));
}

std::string outputModeDescription(const ComputedSignalTemplate& tpl,
                                  const std::map<std::string, double>& params) {
    if (!tpl.outputModeDef)
        return {};
    const int mode = chosenOutputMode(tpl, params);
    // An empty description comes back when no option has the chosen value.
    for (const auto& o : tpl.outputModeDef->options)
        if (o.value == mode)
            return o.description;
    return {};
}

// ---- running an action -----------------------------------------------------

analysis::SignalBuildResult runSignalBuilder(const comtrade::Recording& recording,
                                             const std::vector<comtrade::ComputedSignal>& existing,
                                             BuilderAction action,
                                             const analysis::AddSignalRequest& request) {
    // The build context borrows the recording's channels, samples and timestamps. It uses the
    // nominal frequency or the analysis default, and the two trailing members are
    // value-initialised before the fault detector is set.
    analysis::SignalBuildContext ctx{
        recording.analogChannels,
        recording.samples.analog,
        recording.samples.timestamps,
        analysis::nominalFrequencyOrDefault(recording.metadata.nominalFrequency),
        existing,
        {},
        {}};
    ctx.options.detectChannelFaultEvents = protection::channelFaultEventDetector();
    // Batch actions return from inside the switch; Add falls out to the call below, so `request`
    // is read only for Add.
    switch (action) {
        case BuilderAction::AllSequences:
            return analysis::createAllSequences(ctx);
        case BuilderAction::PowerSet:
            return analysis::createPowerSignals(ctx);
        case BuilderAction::Add:
            break;
    }
    return analysis::addComputedSignal(ctx, request);
}

std::vector<comtrade::ComputedSignal> signalsForWorker(
    const std::vector<comtrade::ComputedSignal>& list, size_t analogCount, BuilderAction action,
    const analysis::AddSignalRequest& request) {
    // Only an Add reads computed sources; indices at or above `analogCount` become list positions.
    std::set<size_t> used;
    if (action == BuilderAction::Add)
        for (int s : request.slotSources)
            if (s >= int(analogCount))
                used.insert(size_t(s) - analogCount);
    std::vector<comtrade::ComputedSignal> out;
    out.reserve(list.size());
    // One entry per signal keeps list positions and source indices aligned. Signals the add uses
    // are copied whole, samples included; the rest carry only id, template type, name, unit and
    // sources.
    for (size_t k = 0; k < list.size(); ++k) {
        comtrade::ComputedSignal s;
        if (used.count(k)) {
            s = list[k];
        } else {
            s.id = list[k].id;
            s.templateType = list[k].templateType;
            s.name = list[k].name;
            s.unit = list[k].unit;
            s.sourceChannelIndices = list[k].sourceChannelIndices;
        }
        out.push_back(std::move(s));
    }
    return out;
}

ViewChanges appendComputedSignals(ViewState& state, std::vector<comtrade::ComputedSignal> created,
                                  size_t analogCount,
                                  const std::vector<std::string>& idsAtRequest) {
    // An empty batch changes nothing and returns before any remapping.
    if (created.empty())
        return NO_CHANGE;
    // The batch's own signals refer to each other by the positions they were
    // built at: extend the request-time list with them.
    std::vector<std::string> before = idsAtRequest;
    for (const auto& s : created)
        before.push_back(s.id);
    ViewChanges changes = NO_CHANGE;
    for (auto& signal : created) {
        // Maps each computed source to the id it referred to when the request was made, then finds
        // that id in the current list. Example: analogCount 6, idsAtRequest [a, b, c], index 8
        // refers to c; if b has been removed, c is now at 1 and the index becomes 7.
        for (int& index : signal.sourceChannelIndices) {
            // Analog sources and indices beyond the known ids are left untouched.
            if (index < int(analogCount) || size_t(index) - analogCount >= before.size())
                continue;
            const std::string& id = before[size_t(index) - analogCount];
            // The search has no break, so with duplicate ids the last match wins; an id not found
            // leaves the index as it was.
            for (size_t k = 0; k < state.computedSignals.size(); ++k)
                if (state.computedSignals[k].id == id)
                    index = int(analogCount + k);
        }
        // Signals are added one at a time, so a later batch member that references an earlier one
        // finds it already in the state.
        changes |= addComputedSignal(state, std::move(signal));
    }
    return changes;
}

// ---- the created-signal list and its chart ----------------------------------

std::string createdBadgeText(size_t count) {
    return std::to_string(count) + " created";
}

std::string computedListTitle(size_t count) {
    return "Computed Signals (" + std::to_string(count) + ")";
}

std::vector<size_t> signalsOfCategory(const std::vector<comtrade::ComputedSignal>& list,
                                      std::string_view category) {
    std::vector<size_t> out;
    for (size_t k = 0; k < list.size(); ++k) {
        // Signals whose template type is not in the catalogue belong to no category and are
        // skipped.
        const auto* tpl = findComputedSignalTemplate(list[k].templateType);
        if (tpl && tpl->category == category)
            out.push_back(k);
    }
    return out;
}

std::string signalSourceText(const comtrade::ComputedSignal& signal,
                             const std::vector<comtrade::AnalogChannel>& channels,
                             const std::map<int, std::string>& renames,
                             const std::vector<comtrade::ComputedSignal>& list) {
    // Without renames the channels are passed as they are; otherwise a copy is made with the
    // captions substituted as names.
    if (renames.empty())
        return analysis::describeComputedSignalSources(signal, channels, list);
    std::vector<comtrade::AnalogChannel> named = channels;
    for (size_t p = 0; p < named.size(); ++p)
        named[p].name = channelCaption(channels, renames, p);
    return analysis::describeComputedSignalSources(signal, named, list);
}

int categoryChartHeight(size_t visibleCount) {
    // Examples: 2 visible signals give max(220, 220) = 220; 3 give 280.
    return std::max(220, 60 * int(visibleCount) + 100);
}

std::vector<std::string> chartHoverLines(const std::string& name, double value,
                                         const std::string& unit, double timeMs) {
    // A non-finite value shows an em dash; the unit follows after a space only when it is set.
    std::string line = name + ": " + (std::isfinite(value) ? fixed(value, 3) : "—");
    if (!unit.empty())
        line += " " + unit;
    return {line, fixed(timeMs, 3) + " ms"};
}

// ---- the R-X impedance box --------------------------------------------------

std::vector<SourceOption> impedanceVoltageOptions(
    const std::vector<comtrade::AnalogChannel>& channels,
    const std::map<int, std::string>& renames) {
    // Keeps channels whose lower-cased unit contains 'v'.
    return channelOptions(channels, renames, 'v');
}

std::vector<SourceOption> impedanceCurrentOptions(
    const std::vector<comtrade::AnalogChannel>& channels,
    const std::map<int, std::string>& renames) {
    // Keeps channels whose lower-cased unit contains 'a'.
    return channelOptions(channels, renames, 'a');
}

std::vector<SourceOption> allAnalogOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                           const std::map<int, std::string>& renames) {
    return channelOptions(channels, renames, 0);
}

std::string impedanceCalculationText(const std::string& voltage, const std::string& current) {
    return "Calculating Z = " + voltage + " / " + current;
}

ImpedancePoint impedanceFromPhasors(const analysis::Phasor& v, const analysis::Phasor& i) {
    ImpedancePoint z;
    // A zero current magnitude returns the default point, with all four figures 0.
    if (i.magnitude == 0)
        return z;
    // A missing (NaN) sample in either window makes every figure NaN.
    const double deg = std::numbers::pi / 180;
    // The phasor angles are in degrees and are converted to radians before the
    // polar-to-rectangular step.
    z.magnitude = v.magnitude / i.magnitude;
    const double angle = (v.angle - i.angle) * deg;
    z.r = z.magnitude * std::cos(angle);
    z.x = z.magnitude * std::sin(angle);
    // The angle is recomputed from R and X, so it falls within -180 to 180. Example: V 100∠30 and
    // I 5∠-30 give |Z| 20, angle 60, R 10, X about 17.32.
    z.angleDeg = std::atan2(z.x, z.r) / deg;
    return z;
}

double rxHalfSpan(double magnitude) {
    // A non-finite magnitude counts as 0, giving the minimum span of 10; |Z| 20 gives 30.
    return std::max(10.0, 1.5 * (std::isfinite(magnitude) ? magnitude : 0.0));
}

std::vector<std::string> impedanceReadout(const ImpedancePoint& z) {
    // Non-finite figures show an em dash; R, X and |Z| use 2 decimals and the angle uses 1.
    const auto value = [](double v, int decimals) {
        return std::isfinite(v) ? fixed(v, decimals) : std::string("—");
    };
    return {"R: " + value(z.r, 2) + " Ω", "X: " + value(z.x, 2) + " Ω",
            "|Z|: " + value(z.magnitude, 2) + " Ω", "Ang: " + value(z.angleDeg, 1) + "°"};
}

}  // namespace velmor::viewer
