// The catalogue of computed-signal templates, in display order, with the
// labels, descriptions, hints, slots, parameters and output modes the Signal
// Builder shows.

#include <algorithm>

#include "core/analysis/channel_detection.h"
#include "core/analysis/computed_signals.h"
#include "core/comtrade/text.h"

namespace velmor::analysis {

namespace {

using P = ComputedSignalParamDef;

// Fills only the fixed-slot fields. Parameters, output modes, variable slots and per-channel
// parameters are added by the helpers below or set directly.
ComputedSignalTemplate make(std::string type, std::string label, std::string category,
                            std::string description, std::optional<std::string> hint, int slots,
                            std::vector<std::string> labels, std::string unit, std::string name) {
    ComputedSignalTemplate t;
    t.type = std::move(type);
    t.label = std::move(label);
    t.category = std::move(category);
    t.description = std::move(description);
    t.hint = std::move(hint);
    t.channelSlots = slots;
    t.channelLabels = std::move(labels);
    t.defaultUnit = std::move(unit);
    t.defaultName = std::move(name);
    return t;
}

// Replaces any parameter definitions the template already had.
ComputedSignalTemplate with(ComputedSignalTemplate t, std::vector<P> params) {
    t.paramDefs = std::move(params);
    return t;
}

// The key is "outputMode" with default 0. This matches what `computeSignalData` reads, where mode
// 1 chooses the alternative kernel.
ComputedSignalTemplate withOutput(ComputedSignalTemplate t, std::vector<OutputModeOption> options) {
    t.outputModeDef = OutputModeDef{"outputMode", std::move(options), 0};
    return t;
}

// `minSlots` is what `computeSignalData` requires as sources. `dynamicLabel` names the slots
// beyond the fixed labels in `templateSlotCaption`.
ComputedSignalTemplate variable(ComputedSignalTemplate t, int minSlots, int maxSlots,
                                std::string dynamicLabel) {
    t.minChannelSlots = minSlots;
    t.maxChannelSlots = maxSlots;
    t.dynamicChannelLabel = std::move(dynamicLabel);
    return t;
}

// Shared slot-label lists. Their lengths equal the `slots` count passed alongside them in
// `buildCatalogue`.
const std::vector<std::string> ONE{"Channel"};
const std::vector<std::string> ONE_CURRENT{"Current Channel"};
const std::vector<std::string> PHASES{"Phase A", "Phase B", "Phase C"};
const std::vector<std::string> VI{"Voltage", "Current"};
const std::vector<std::string> DIRECTIONAL{"Operating Current (I)", "Polarising Voltage (V)"};

// Value 1 ("DFT") sends the sequence templates to `sequenceDft`. Value 0 sends them to
// `sequenceTimeDomain`.
std::vector<OutputModeOption> sequenceModes() {
    return {{0, "Time Domain", "Preserves harmonics, DC offset & transients"},
            {1, "DFT", "Fundamental frequency only, clean sinusoid"}};
}

// Order here is display order. `findComputedSignalTemplate` returns the first entry with a
// matching type.
std::vector<ComputedSignalTemplate> buildCatalogue() {
    std::vector<ComputedSignalTemplate> c;
    c.push_back(make("reverse_polarity", "Reverse Polarity", "basic", "Negate a channel (−Ch)",
                     std::nullopt, 1, ONE, "", "Reversed"));
    c.push_back(make("absolute_value", "Absolute Value", "basic",
                     "|Ch|: absolute value of each sample", std::nullopt, 1, ONE, "", "|Ch|"));
    c.push_back(with(make("multiply_constant", "Multiply by Constant", "basic",
                          "Ch × k: scale a channel by a constant factor",
                          "Use to normalize CT ratios, convert units, or apply a scaling factor.",
                          1, ONE, "", "Scaled"),
                     {P{"factor", "Factor", "", 1}}));
    c.push_back(make("subtraction", "Subtraction", "basic", "Ch₁ − Ch₂", std::nullopt, 2,
                     {"Channel A", "Channel B"}, "", "Difference"));
    // Two fixed labels with 2 to 8 slots. A third slot is captioned "Channel 3".
    c.push_back(
        variable(make("addition_n", "Addition", "basic", "Ch₁ + Ch₂ + … + Chₙ: sum of N channels",
                      std::nullopt, 2, {"Channel 1", "Channel 2"}, "", "Sum"),
                 2, 8, "Channel"));
    c.push_back(make("residual_3i0", "3I₀ Residual", "protection",
                     "Ia + Ib + Ic (residual / ground fault)", std::nullopt, 3, {"Ia", "Ib", "Ic"},
                     "A", "3I₀"));
    // The "harmonic" default of 2 is clamped to at least 1 when computed. Output mode 1 is passed
    // to `harmonicExtraction` as its boolean.
    c.push_back(withOutput(
        with(make("harmonic_extraction", "Harmonic Extraction", "frequency",
                  "Extract the Nth harmonic component from a channel",
                  "H2 for transformer inrush blocking (H2 is NOT a CT saturation indicator alone; "
                  "symmetric CT "
                  "saturation produces only odd harmonics). H3 for transformer excitation, H5 for "
                  "non-linear "
                  "loads.",
                  1, ONE, "", "H2"),
             {P{"harmonic", "Harmonic Number", "", 2}}),
        {{0, "Waveform", "Reconstructed oscillation at the harmonic frequency"},
         {1, "Envelope", "Smooth magnitude trace: how strong the harmonic is over time"}}));
    c.push_back(withOutput(make("positive_sequence_td", "Positive Sequence", "sequence",
                                "Fortescue positive-sequence component from 3-phase channels",
                                std::nullopt, 3, PHASES, "", "I₁"),
                           sequenceModes()));
    c.push_back(withOutput(make("negative_sequence_td", "Negative Sequence", "sequence",
                                "Fortescue negative-sequence component from 3-phase channels",
                                std::nullopt, 3, PHASES, "", "I₂"),
                           sequenceModes()));
    c.push_back(withOutput(make("zero_sequence", "Zero Sequence", "sequence",
                                "Fortescue zero-sequence component from 3-phase channels",
                                std::nullopt, 3, PHASES, "", "I₀"),
                           sequenceModes()));
    c.push_back(withOutput(
        make("active_power", "Active Power", "power",
             "Real power from voltage and current channels", std::nullopt, 2, VI, "W", "P"),
        {{0, "Averaged", "Smooth per-cycle DFT values (no ripple)"},
         {1, "Instantaneous", "V × I, shows transients & 2f ripple"}}));
    c.push_back(make(
        "reactive_power", "Reactive Power", "power", "V_rms × I_rms × sin(θ)",
        "Use to assess VAR loading. High reactive power means inductive/capacitive burden on the "
        "system.",
        2, VI, "VAr", "Q"));
    c.push_back(
        make("apparent_power", "Apparent Power", "power", "V_rms × I_rms",
             "Use to see total VA burden. Compare with active power to gauge how much is reactive.",
             2, VI, "VA", "S"));
    c.push_back(
        make("power_factor", "Power Factor", "power", "cos(∠V − ∠I)",
             "Use to check load efficiency. PF = 1 means purely resistive; lower values indicate "
             "reactive burden.",
             2, VI, "", "PF"));
    c.push_back(
        make("fault_impedance", "Impedance |Z|", "impedance", "V_rms / I_rms (magnitude)",
             "Use to see total impedance magnitude at the measurement point. Drops sharply during "
             "faults.",
             2, VI, "Ω", "|Z|"));
    c.push_back(
        make("impedance_r", "Resistance R", "impedance", "Re(V/I): real part of impedance",
             "Use to identify resistive fault component. High R suggests arc resistance or ground "
             "resistance.",
             2, VI, "Ω", "R"));
    c.push_back(make(
        "impedance_x", "Reactance X", "impedance", "Im(V/I): imaginary part of impedance",
        "Use to estimate line reactance to the fault. Proportional to distance on overhead lines.",
        2, VI, "Ω", "X"));
    // The 0.4 default is only what the Signal Builder starts with. The parameter is handed to the
    // two-phasor kernel with the rest of `params`.
    c.push_back(
        with(make("distance_to_fault", "Distance to Fault", "impedance", "|Z| / Z_line per km",
                  "Use to estimate how far down the line the fault occurred. Requires known line "
                  "impedance per km.",
                  2, VI, "km", "d fault"),
             {P{"zPerKm", "Line impedance", "Ω/km", 0.4}}));
    c.push_back(make(
        "frequency", "Frequency", "frequency",
        "Per-cycle DFT frequency, relay-grade cyclic frequency. Produces one stepped value per "
        "cycle.",
        std::nullopt, 1, ONE, "Hz", "frequency"));
    // Default 10 matches the fallback `computeSignalData` uses when the parameter is absent.
    c.push_back(with(make("rocof", "ROCOF (df/dt)", "frequency",
                          "Rate of change of frequency (df/dt) with smoothing", std::nullopt, 1,
                          ONE, "Hz/s", "df/dt"),
                     {P{"rocofClampHzPerSec", "Clamp (0 = off)", "Hz/s", 10}}));
    c.push_back(make("envelope", "Envelope (RMS)", "basic", "Sliding one-cycle RMS envelope",
                     std::nullopt, 1, ONE, "", "RMS Envelope"));
    c.push_back(make("adjusted_envelope", "Adjusted Envelope", "basic", "Peak-tracking envelope",
                     std::nullopt, 1, ONE, "", "Peak Envelope"));
    c.push_back(make(
        "ct_saturation", "H2/H1 Ratio %", "protection", "2nd harmonic / fundamental ratio (%)",
        "Elevated values can indicate asymmetric CT saturation, transformer inrush, or DC offset "
        "transients. Use alongside waveshape, odd harmonics, and asymmetry for CT saturation "
        "diagnosis.",
        1, ONE_CURRENT, "%", "H2/H1 Ratio %"));
    c.push_back(with(
        make("superimposed_delta_prot", "Superimposed ΔI", "protection", "ΔI(t) = I(t) − I(t−T)",
             "Near zero in steady state, spikes at fault onset. Used by modern relays for "
             "high-speed detection.",
             1, ONE_CURRENT, "", "ΔI Superimposed"),
        {P{"delayCycles", "Delay T", "cycles", 1}}));
    c.push_back(make(
        "dc_offset", "DC Offset", "protection", "(max + min) / 2 per half-cycle",
        "Zero for symmetric AC, non-zero after fault inception. Shows decaying DC in post-fault "
        "current.",
        1, ONE_CURRENT, "A", "DC Offset"));
    c.push_back(
        make("xr_ratio", "X/R Ratio", "protection", "X/R = 2πfτ from DC offset decay",
             "High values (>15) = slow DC decay. Typical: transmission 10-30, distribution 5-15.",
             1, ONE_CURRENT, "", "X/R Ratio"));
    c.push_back(make("integral_i2t", "I²t Thermal Integral", "protection",
                     "Cumulative ∫i²dt from the first sample (A²·s)",
                     "Post-fault thermal-stress assessment. Read the final value against cable "
                     "k²S² (IEC 60364), "
                     "fuse total clearing I²t (IEC 60269), or IEEE C57.109 through-fault limits.",
                     1, ONE_CURRENT, "A²·s", "I²t"));
    c.push_back(make("derivative_didt", "di/dt Derivative", "protection",
                     "True derivative di/dt via central difference (A/s)",
                     "DC railway long-range fault detection (up to ~20 km). Typical pickup: 0.5–3 "
                     "kA/ms. Central "
                     "difference — noise is visible and intentional.",
                     1, ONE_CURRENT, "A/s", "di/dt"));
    c.push_back(with(
        make("delta_i_delta_t", "ΔI/ΔT Windowed Slope", "protection",
             "Current slope across a fixed time window (A/s)",
             "DC railway mid-range fault detection (~10 km). Less noisy than di/dt. Default 10 ms "
             "window — Sécheron UR and Siemens MDC style.",
             1, ONE_CURRENT, "A/s", "ΔI/ΔT"),
        {P{"windowMs", "Window", "ms", 10}}));
    // Both directional templates take the same "rca" parameter, default 30, in degrees.
    c.push_back(with(
        make("directional_angle", "Directional Angle", "directional",
             "Angle between operating current and polarising voltage for directional assessment",
             std::nullopt, 2, DIRECTIONAL, "deg", "Directional Angle"),
        {P{"rca", "RCA", "°", 30}}));
    c.push_back(with(
        make("directional_torque", "Directional Torque", "directional",
             "Directional torque: positive = forward, negative = reverse. |V|×|I|×cos(relative "
             "angle to RCA)",
             std::nullopt, 2, DIRECTIONAL, "pu", "Directional Torque"),
        {P{"rca", "RCA", "°", 30}}));
    c.push_back(
        make("residual_voltage", "3V₀ Residual Voltage", "directional",
             "Va + Vb + Vc: residual (zero-sequence) voltage. Near zero under balanced conditions; "
             "non-zero during earth faults.",
             std::nullopt, 3, {"Voltage Phase A", "Voltage Phase B", "Voltage Phase C"}, "V",
             "3V₀ (Residual Voltage)"));
    c.push_back(
        make("residual_current", "3I₀ Residual Current", "directional",
             "Ia + Ib + Ic: residual (zero-sequence) current. Near zero under balanced conditions; "
             "non-zero during earth faults.",
             std::nullopt, 3, {"Current Phase A", "Current Phase B", "Current Phase C"}, "A",
             "3I₀ (Residual Current)"));
    // Six slots, in order: three voltages and then three currents. The whole list is passed to
    // `zeroSeqActivePower` as given.
    c.push_back(make(
        "zero_seq_active_power", "Zero-Seq Active Power (P₀)", "directional",
        "|V₀|×|I₀|×cos(θ): zero-sequence active power. Positive = forward (faulted feeder). Used "
        "for wattmetric earth fault direction (Petersen coil networks).",
        std::nullopt, 6,
        {"Voltage A", "Voltage B", "Voltage C", "Current A", "Current B", "Current C"}, "W",
        "P₀ (Zero-Seq Power)"));
    // Two slots, residual voltage first and then residual current. This type is in the two-phasor
    // branch of `computeSignalData`.
    c.push_back(make(
        "zero_seq_active_power_2ch", "P₀ from Measured Residual", "directional",
        "|V_res|×|I_res|×cos(θ): zero-sequence active power from pre-recorded residual voltage "
        "and current channels.",
        std::nullopt, 2, {"Residual Voltage (3V₀/VN/V₀)", "Residual Current (3I₀/IN/I₀)"}, "W",
        "P₀ (2ch)"));
    {
        // Variable 2 to 8 slots, with extra slots captioned "Current 3", "Current 4" and so on.
        auto t = variable(
            make("differential_current", "Differential Current", "differential",
                 "I_diff = Σ(CTR_i × Ch_i): differential current for line or bus protection",
                 "Near zero for through-fault/load. Non-zero during internal faults. Add more "
                 "channels for bus/multi-terminal differential. Set CT ratios per channel if CTs "
                 "differ.",
                 2, {"Current 1", "Current 2"}, "A", "I_diff"),
            2, 8, "Current");
        // Per-channel parameters are expanded into keys suffixed with the slot number by
        // `selectComputedSignalTemplate`.
        t.perChannelParams = {P{"ctP", "CT Pri", "", 1}, P{"ctS", "CT Sec", "", 1}};
        c.push_back(std::move(t));
    }
    {
        // Same slot and CT layout as the differential template, so the two can be fed the same
        // channels.
        auto t = variable(
            make("bias_current", "Restraint Current", "differential",
                 "I_bias = k × Σ|I_i|: restraint current from DFT phasor magnitudes",
                 "Companion to differential current. Use both to plot the operating point on a "
                 "diff characteristic.",
                 2, {"Current 1", "Current 2"}, "A", "I_bias"),
            2, 8, "Current");
        t.perChannelParams = {P{"ctP", "CT Pri", "", 1}, P{"ctS", "CT Sec", "", 1}};
        // Set directly rather than through `with`. The key and default 0.5 match the fallback in
        // `computeSignalData`.
        t.paramDefs = {P{"biasFactor", "Bias Factor", "", 0.5}};
        c.push_back(std::move(t));
    }
    return c;
}

}  // namespace

// Built once when the program's static objects are initialised. The pointers returned by the
// lookup and search functions point into this const vector.
const std::vector<ComputedSignalTemplate> COMPUTED_SIGNAL_TEMPLATES = buildCatalogue();

// Colour strings for computed signals as "#rrggbb" hex, 15 entries.
const std::array<std::string_view, 15> COMPUTED_SIGNAL_COLORS = {
    "#e056a0", "#ff6b6b", "#ffa06b", "#ffd93d", "#6bcb77", "#4d96ff", "#9b59b6", "#00cec9",
    "#fd79a8", "#a29bfe", "#f39c12", "#1abc9c", "#e74c3c", "#2ecc71", "#9b59b6"};

// Linear search by exact type. Returns nullptr for an unknown type, which makes
// `computeSignalData` return an all-zero output.
const ComputedSignalTemplate* findComputedSignalTemplate(std::string_view type) {
    for (const ComputedSignalTemplate& t : COMPUTED_SIGNAL_TEMPLATES)
        if (t.type == type)
            return &t;
    return nullptr;
}

// Fixed labels come first. Beyond them, the caption is the dynamic label (or "Channel") plus the
// 1-based slot number. For example, slot 2 of "differential_current" gives "Current 3".
std::string templateSlotCaption(const ComputedSignalTemplate& tpl, size_t slot) {
    if (slot < tpl.channelLabels.size())
        return tpl.channelLabels[slot];
    return tpl.dynamicChannelLabel.value_or("Channel") + " " + std::to_string(slot + 1);
}

// Searches the catalogue for templates whose label, description or hint contains the trimmed
// query, ignoring ASCII case. Results stay in catalogue order. Templates in the "directional" and
// "differential" categories are never returned.
std::vector<const ComputedSignalTemplate*> searchComputedSignalTemplates(std::string_view query) {
    std::vector<const ComputedSignalTemplate*> out;
    size_t b = 0, e = query.size();
    auto space = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    };
    while (b < e && space(query[b]))
        ++b;
    while (e > b && space(query[e - 1]))
        --e;
    // Only ASCII letters are lowered, so characters such as "Σ" or "Ω" must match exactly. A query
    // that is empty after trimming matches every template that is not skipped, because find("")
    // returns 0.
    const std::string q = comtrade::toLowerAscii(query.substr(b, e - b));
    for (const ComputedSignalTemplate& t : COMPUTED_SIGNAL_TEMPLATES) {
        if (t.category == "directional" || t.category == "differential")
            continue;
        if (comtrade::toLowerAscii(t.label).find(q) != std::string::npos ||
            comtrade::toLowerAscii(t.description).find(q) != std::string::npos ||
            (t.hint && comtrade::toLowerAscii(*t.hint).find(q) != std::string::npos))
            out.push_back(&t);
    }
    return out;
}

// Builds the initial Signal Builder state for a template: default name and unit, slots set to −1
// (no channel), parameter defaults, and, for sequence templates, phase channels detected
// automatically.
TemplateSelection selectComputedSignalTemplate(const ComputedSignalTemplate& tpl,
                                               const std::vector<comtrade::AnalogChannel>& channels,
                                               double ctPrimary, double ctSecondary) {
    TemplateSelection s;
    s.name = tpl.defaultName;
    // A template's own unit wins. "xr_ratio" and "power_factor" are forced unitless. Any other
    // template without a unit inherits the first channel's unit, or keeps the default when there
    // are no channels.
    if (!tpl.defaultUnit.empty())
        s.unit = tpl.defaultUnit;
    else if (tpl.type == "xr_ratio" || tpl.type == "power_factor")
        s.unit = "";
    else if (!channels.empty())
        s.unit = channels.front().unit;
    // Only the fixed slot count is allocated. Variable templates start with their minimum, which
    // equals `channelSlots` for both variable templates here.
    s.slotSources.assign(size_t(tpl.channelSlots), -1);
    for (const ComputedSignalParamDef& p : tpl.paramDefs)
        s.params[p.key] = p.defaultValue;
    // Produces one key per slot and per-channel parameter, such as "ctP_0", "ctS_0", "ctP_1",
    // "ctS_1" for two slots. CT values from the caller replace the defaults only when positive.
    for (int slot = 0; slot < tpl.channelSlots; ++slot)
        for (const ComputedSignalParamDef& p : tpl.perChannelParams) {
            double v = p.defaultValue;
            if (p.key == "ctP" && ctPrimary > 0)
                v = ctPrimary;
            if (p.key == "ctS" && ctSecondary > 0)
                v = ctSecondary;
            s.params[p.key + "_" + std::to_string(slot)] = v;
        }
    if (tpl.outputModeDef)
        s.params[tpl.outputModeDef->key] = tpl.outputModeDef->defaultValue;
    // Phase detection looks at every channel (kind ""). Slots are filled only if at least one
    // phase is found, and a phase with no channel keeps −1. Detected values are 0-based positions.
    if (tpl.category == "sequence") {
        const std::array<int, 3> phases = autoDetectPhaseChannels(channels, "");
        if (std::any_of(phases.begin(), phases.end(), [](int p) { return p >= 0; }))
            for (size_t k = 0; k < 3 && k < s.slotSources.size(); ++k)
                s.slotSources[k] = phases[k];
    }
    return s;
}

}  // namespace velmor::analysis
