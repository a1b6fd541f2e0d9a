/*
 * Builds, recomputes, removes, toggles and describes computed signals from a SignalBuildContext,
 * handing back results or new lists instead of changing the caller's list. A source is one
 * integer: values below the analog channel count pick an analog sample array, and higher values
 * pick the computed signal at position index minus that count. addComputedSignal checks one
 * request and builds one signal. createAllSequences and createPowerSignals auto-detect their
 * sources and pass fixed template types to batch. Both paths build through buildSignal, and
 * exceptions become the result's message.
 */
#include "core/analysis/computed_signals.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "core/analysis/channel_detection.h"
#include "core/comtrade/text.h"

// The Signal Builder's rules: ids, sources by index, single and batch adds,
// recompute, remove, toggle and the description of a signal's sources. The
// computation itself is `computeSignalData` (computed_signal_data.cpp).

namespace velmor::analysis {

namespace {

using Sources = std::vector<std::span<const double>>;
using Params = std::map<std::string, double>;

}  // namespace

// ---- the builder's list rules ------------------------------------------------

std::string makeComputedSignalId(long long ms, std::string_view six) {
    // For example, ms 1234 and "a1b2c3" give "cs_1234_a1b2c3".
    return "cs_" + std::to_string(ms) + "_" + std::string(six);
}

std::string generateComputedSignalId() {
    // One generator per thread, seeded once, so concurrent callers never share generator state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string six(6, '0');
    // 0..35 covers exactly the 36 characters of digits; the literal's terminating null is never
    // picked.
    std::uniform_int_distribution<int> pick(0, 35);
    for (char& c : six)
        c = digits[pick(rng)];
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return makeComputedSignalId(ms, six);
}

namespace {

std::string newId(const SignalBuildContext& ctx) {
    // A caller-supplied ctx.newId takes precedence, which lets callers produce predictable ids.
    return ctx.newId ? ctx.newId() : generateComputedSignalId();
}

// Sources by index: analog position, or analog count + k for the k-th signal.
std::optional<std::span<const double>> resolveSource(const SignalBuildContext& ctx, int index,
                                                     const std::vector<ComputedSignal>& list) {
    // The split point is the channel count, not analog.size(). For example, with 3 channels, index
    // 2 reads analog[2] and index 4 reads list[1].
    const int A = int(ctx.channels.size());
    if (index < 0)
        return std::nullopt;
    if (index < A) {
        // Channels and sample arrays can differ in count, so an in-range channel index without a
        // sample array resolves to nothing.
        if (size_t(index) >= ctx.analog.size())
            return std::nullopt;
        return std::span<const double>(ctx.analog[size_t(index)]);
    }
    const size_t k = size_t(index - A);
    if (k >= list.size())
        return std::nullopt;
    return std::span<const double>(list[k].data);
}

// All sources are resolved before computing, so one bad index throws invalid_argument and no
// signal is made. colorIndex wraps over the 15 colours: index 17 gets colour 2. params is stored
// only when non-empty, otherwise the field stays unset.
ComputedSignal buildSignal(const SignalBuildContext& ctx, const ComputedSignalTemplate& tpl,
                           const std::vector<int>& sources, const std::string& name,
                           const std::string& unit, const Params& params, size_t colorIndex,
                           const std::vector<ComputedSignal>& list) {
    Sources spans;
    for (int index : sources) {
        auto s = resolveSource(ctx, index, list);
        if (!s)
            throw std::invalid_argument("Invalid channel index " + std::to_string(index));
        spans.push_back(*s);
    }
    ComputedSignal sig;
    sig.data =
        computeSignalData(tpl.type, spans, ctx.timestamps, ctx.frequency, params, ctx.options);
    sig.id = newId(ctx);
    sig.templateType = tpl.type;
    sig.name = name;
    sig.sourceChannelIndices = sources;
    sig.unit = unit;
    sig.color = std::string(COMPUTED_SIGNAL_COLORS[colorIndex % COMPUTED_SIGNAL_COLORS.size()]);
    sig.visible = true;
    if (!params.empty())
        sig.params = params;
    return sig;
}

std::string messageOf(const std::exception& e, const char* fallback) {
    const std::string what = e.what();
    // Some exceptions carry an empty what(), so the fallback keeps the panel message readable.
    return what.empty() ? fallback : what;
}

// Batch rule for the unit: the default unit, else the first source's unit
// (empty for "xr_ratio" and "power_factor").
std::string batchUnit(const SignalBuildContext& ctx, const ComputedSignalTemplate& tpl,
                      int firstSource) {
    if (!tpl.defaultUnit.empty())
        return tpl.defaultUnit;
    // These two template types produce dimensionless values, so they never inherit a source's
    // unit.
    if (tpl.type == "xr_ratio" || tpl.type == "power_factor")
        return "";
    // firstSource may be a computed-signal index, which has no channel unit, so it falls through
    // to an empty unit.
    if (firstSource >= 0 && size_t(firstSource) < ctx.channels.size())
        return ctx.channels[size_t(firstSource)].unit;
    return "";
}

// Signals are built in types order with the same sources. Colours continue from the existing
// count, so each new signal takes the next colour. If one type fails, the signals built before it
// stay in result.created alongside the message.
SignalBuildResult batch(const SignalBuildContext& ctx, const std::vector<std::string>& types,
                        const std::vector<int>& sources) {
    SignalBuildResult result;
    // A growing copy, so the caller's existing list is never modified.
    std::vector<ComputedSignal> list = ctx.existing;
    try {
        for (size_t k = 0; k < types.size(); ++k) {
            const ComputedSignalTemplate* tpl = findComputedSignalTemplate(types[k]);
            ComputedSignal sig = buildSignal(ctx, *tpl, sources, tpl->defaultName,
                                             batchUnit(ctx, *tpl, sources.front()), {},
                                             ctx.existing.size() + k, list);
            list.push_back(sig);
            result.created.push_back(std::move(sig));
        }
    } catch (const std::exception& e) {
        result.message = messageOf(e, "Batch computation failed");
    } catch (...) {
        result.message = "Batch computation failed";
    }
    return result;
}

}  // namespace

SignalBuildResult addComputedSignal(const SignalBuildContext& ctx,
                                    const AddSignalRequest& request) {
    SignalBuildResult result;
    const ComputedSignalTemplate* tpl = findComputedSignalTemplate(request.templateType);
    if (!tpl) {
        result.message = "Computation failed";
        return result;
    }
    std::vector<int> sources;
    for (int s : request.slotSources)
        if (s != -1)
            sources.push_back(s);
    // The minimum comes from minChannelSlots when set, else channelSlots. For example, a
    // three-slot template with slotSources {0, -1, 2} keeps 2 sources and is refused.
    if (int(sources.size()) < tpl->minChannelSlots.value_or(tpl->channelSlots)) {
        result.message = "Please select a channel for each slot.";
        return result;
    }
    // Unset slots (-1) were already dropped, so any other negative value or any value past analog
    // plus computed count is rejected before computing.
    const int limit = int(ctx.channels.size() + ctx.existing.size());
    for (int s : sources)
        if (s >= limit || s < 0) {
            result.message = "Invalid channel index " + std::to_string(s);
            return result;
        }
    try {
        result.created.push_back(buildSignal(ctx, *tpl, sources,
                                             request.name.empty() ? tpl->defaultName : request.name,
                                             request.unit.empty() ? tpl->defaultUnit : request.unit,
                                             request.params, ctx.existing.size(), ctx.existing));
    } catch (const std::exception& e) {
        result.message = messageOf(e, "Computation failed");
    } catch (...) {
        result.message = "Computation failed";
    }
    return result;
}

SignalBuildResult createAllSequences(const SignalBuildContext& ctx) {
    const std::array<int, 3> phases = autoDetectPhaseChannels(ctx.channels, "");
    // All three phases must be found; a partial match creates nothing.
    if (phases[0] < 0 || phases[1] < 0 || phases[2] < 0) {
        SignalBuildResult r;
        r.message =
            "Cannot auto-detect 3 phase channels (A, B, C). Please create signals individually.";
        return r;
    }
    return batch(ctx, {"positive_sequence_td", "negative_sequence_td", "zero_sequence"},
                 {phases[0], phases[1], phases[2]});
}

SignalBuildResult createPowerSignals(const SignalBuildContext& ctx) {
    int v = -1, a = -1;
    for (size_t p = 0; p < ctx.channels.size(); ++p) {
        // Matching is by lower-cased unit: "kV" becomes "kv" and counts as voltage, "A" becomes
        // "a" and counts as current. The first match of each wins.
        const std::string unit = comtrade::toLowerAscii(ctx.channels[p].unit);
        if (v < 0 && unit.find('v') != std::string::npos)
            v = int(p);
        if (a < 0 && unit.find('a') != std::string::npos)
            a = int(p);
    }
    if (v < 0 || a < 0) {
        SignalBuildResult r;
        r.message = "Cannot auto-detect a voltage and current channel for batch power creation.";
        return r;
    }
    // Each power template reads voltage as source 0 and current as source 1.
    return batch(ctx, {"active_power", "reactive_power", "apparent_power"}, {v, a});
}

std::vector<double> recomputeComputedSignal(const SignalBuildContext& ctx,
                                            const ComputedSignal& signal) {
    Sources spans;
    for (int index : signal.sourceChannelIndices) {
        // During a restore, ctx.existing holds only the signals rebuilt so far, so a signal may
        // reference only signals before it in the list.
        auto s = resolveSource(ctx, index, ctx.existing);
        if (!s)
            throw std::invalid_argument("Invalid channel index " + std::to_string(index));
        spans.push_back(*s);
    }
    return computeSignalData(signal.templateType, spans, ctx.timestamps, ctx.frequency,
                             signal.params.value_or(Params{}), ctx.options);
}

std::vector<ComputedSignal> removeComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id) {
    // Every signal with a matching id is removed; the positions of later signals shift, and
    // indices that reference them are not adjusted.
    std::erase_if(list, [&](const ComputedSignal& s) { return s.id == id; });
    return list;
}

std::vector<ComputedSignal> toggleComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id) {
    // Every signal with a matching id has its visibility flipped.
    for (ComputedSignal& s : list)
        if (s.id == id)
            s.visible = !s.visible;
    return list;
}

std::string describeComputedSignalSources(const ComputedSignal& signal,
                                          const std::vector<comtrade::AnalogChannel>& channels,
                                          const std::vector<ComputedSignal>& list) {
    const ComputedSignalTemplate* tpl = findComputedSignalTemplate(signal.templateType);
    // An unknown template type falls back to the raw type string.
    std::string out = tpl ? tpl->label : signal.templateType;
    out += " (";
    const int A = int(channels.size());
    for (size_t k = 0; k < signal.sourceChannelIndices.size(); ++k) {
        const int index = signal.sourceChannelIndices[k];
        if (k > 0)
            out += ", ";
        // For example, channels "Va" and "Vb", list ["P"] and sources {0, 2, 5} produce "label
        // (Va, P, Ch 5)".
        if (index >= 0 && index < A)
            out += channels[size_t(index)].name;
        else if (index >= A && size_t(index - A) < list.size())
            out += list[size_t(index - A)].name;
        else
            out += "Ch " + std::to_string(index);
    }
    return out + ")";
}

}  // namespace velmor::analysis
