// The Signal Builder's rules: cards, search, slot sources, the form's edits,
// running actions against a recording, appending results to a list that
// changed meanwhile, and the R-X box's figures.

#include "core/viewer/signal_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;
using testing::cosine;
using testing::makeRecording;

// Collects a group's template types in order, so each assertion compares the whole sequence at
// once.
std::vector<std::string> typesOf(const TemplateGroup& g) {
    std::vector<std::string> out;
    for (const auto* t : g.templates)
        out.push_back(t->type);
    return out;
}

// Looks up a template by type and records a test failure naming the type when none is found.
const ComputedSignalTemplate& tpl(const char* type) {
    const auto* t = analysis::findComputedSignalTemplate(type);
    EXPECT_NE(t, nullptr) << type;
    return *t;
}

// Builds a computed signal with only id, name, unit and template type set; data and sources stay
// empty, which is all the option and renumbering tests read.
comtrade::ComputedSignal sig(std::string id, std::string name, std::string unit,
                             std::string type = "subtraction") {
    comtrade::ComputedSignal s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.unit = std::move(unit);
    s.templateType = std::move(type);
    return s;
}

// A balanced 50 Hz set (B lagging A by 120°) and a voltage, at 1.5 kHz so
// that a third of a cycle is a whole number of samples and the shifted
// values need no interpolation.
comtrade::Recording balanced(size_t n = 301) {
    // Channels 0–2 are 10 A cosines at 0°, −120° and −240°, and channel 3 is a 100 kV cosine at
    // 0°. At 1.5 kHz a 50 Hz cycle is 30 samples, so 120° is exactly 10 samples.
    return makeRecording(
        {analog("IA", "A"), analog("IB", "A"), analog("IC", "A"), analog("VA", "kV")}, {}, n, 1500,
        [](size_t c, double t) {
            if (c == 3)
                return cosine(t, 100, 0);
            return cosine(t, 10, -120.0 * double(c));
        });
}

TEST(SignalBuilderCards, CategoriesGroupsAndBadges) {
    std::vector<std::string> labels;
    for (const auto& c : builderCategories())
        labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Basic", "Sequence", "Power", "Frequency",
                                                "Protection", "Impedance", "Differential"}));

    // Protection splits into three titled groups, while impedance yields an empty vector rather
    // than an error.
    const auto protection = categoryTemplateGroups("protection");
    ASSERT_EQ(protection.size(), 3u);
    EXPECT_EQ(protection[0].title, "Fault Characterization");
    EXPECT_EQ(typesOf(protection[0]),
              (std::vector<std::string>{"dc_offset", "xr_ratio", "integral_i2t", "derivative_didt",
                                        "delta_i_delta_t"}));
    EXPECT_EQ(typesOf(protection[1]),
              (std::vector<std::string>{"ct_saturation", "superimposed_delta_prot"}));
    EXPECT_EQ(typesOf(protection[2]), (std::vector<std::string>{"residual_3i0"}));
    EXPECT_TRUE(categoryTemplateGroups("impedance").empty());
    ASSERT_EQ(categoryTemplateGroups("sequence").size(), 1u);
    EXPECT_EQ(typesOf(categoryTemplateGroups("sequence")[0]),
              (std::vector<std::string>{"positive_sequence_td", "negative_sequence_td",
                                        "zero_sequence"}));

    // The badge gives a fixed slot count, or a min–max range for templates with a variable number
    // of slots.
    EXPECT_EQ(templateSlotBadge(tpl("zero_seq_active_power")), "6 ch");
    EXPECT_EQ(templateSlotBadge(tpl("addition_n")), "2-8 ch");
    // Only some categories offer a batch button; basic has none, so it returns nullopt.
    EXPECT_EQ(categoryBatchAction("sequence"), std::optional<std::string>("Create All Sequences"));
    EXPECT_EQ(categoryBatchAction("power"), std::optional<std::string>("Create P, Q, S"));
    EXPECT_EQ(categoryBatchAction("basic"), std::nullopt);
}

TEST(SignalBuilderCards, SearchGroupsByCategoryAndSkipsDirectional) {
    // "residual" matches the protection card and the directional ones; only
    // the first is offered.
    auto groups = searchTemplateGroups("  RESIDUAL ");
    // The query is trimmed and matched without regard to case. Directional templates are left out,
    // so a single group remains.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Protection");
    EXPECT_EQ(typesOf(groups[0]), (std::vector<std::string>{"residual_3i0"}));

    // "channel" is in descriptions of several categories: grouped in the
    // order the categories first appear in the catalogue (harmonic
    // extraction, a frequency template, comes before the sequences).
    groups = searchTemplateGroups("channel");
    std::vector<std::string> titles;
    for (const auto& g : groups)
        titles.push_back(g.title);
    // Groups follow the order in which each category first appears in the catalogue, which differs
    // from the order builderCategories() gives (Sequence before Frequency).
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
              (std::vector<std::string>{"Basic", "Frequency", "Sequence", "Power"}));
    EXPECT_EQ(typesOf(groups[0]).front(), "reverse_polarity");

    EXPECT_TRUE(searchTemplateGroups("torque").empty());
    // The query is echoed back inside curly quotes.
    EXPECT_EQ(noSearchMatchText("xyz"), "No signals match \u201cxyz\u201d");
}

TEST(SignalBuilderSources, SlotOptionsUseRenamesPhasesAndComputedPositions) {
    auto va = analog("VA", "kV");
    va.phase = "A";
    const std::vector<comtrade::AnalogChannel> channels{va, analog("IN", "A")};
    const std::vector<comtrade::ComputedSignal> list{sig("cs_1", "Diff", "A"),
                                                     sig("cs_2", "Ratio", "")};

    // Channel 1 is shown by its rename "Neutral", and a phase, when set, is added after the unit.
    const auto options = slotSourceOptions(tpl("subtraction"), channels, {{1, "Neutral"}}, list);
    ASSERT_EQ(options.analog.size(), 2u);
    EXPECT_EQ(options.analog[0].text, "VA (kV, Phase A)");
    EXPECT_EQ(options.analog[1].text, "Neutral (A)");
    ASSERT_EQ(options.computed.size(), 2u);
    // Computed sources are numbered after the two analog channels, so the first signal is value 2
    // and the second is 3.
    EXPECT_EQ(options.computed[0].value, 2);
    EXPECT_EQ(options.computed[0].text, "Diff (A)");
    EXPECT_EQ(options.computed[1].value, 3);
    // An empty unit leaves out the parentheses altogether.
    EXPECT_EQ(options.computed[1].text, "Ratio");
    EXPECT_FALSE(options.note);

    // Frequency reads voltages only and never a computed signal.
    const auto frequency = slotSourceOptions(tpl("frequency"), channels, {}, list);
    ASSERT_EQ(frequency.analog.size(), 1u);
    EXPECT_EQ(frequency.analog[0].value, 0);
    EXPECT_TRUE(frequency.computed.empty());
    // With no voltage channel the list is empty, and a note says why.
    const auto none = slotSourceOptions(tpl("rocof"), {analog("IA", "A")}, {}, list);
    EXPECT_TRUE(none.analog.empty());
    EXPECT_EQ(none.note, std::optional<std::string>(NO_VOLTAGE_CHANNELS_NOTE));
}

TEST(SignalBuilderForm, ParameterFieldsAndHarmonicName) {
    // The last two arguments seed the per-slot CT primary and secondary values, as the
    // differential test shows.
    SignalBuilderForm form = chooseTemplate(tpl("harmonic_extraction"), {analog("IA", "A")}, 0, 0);
    // The default name comes from the harmonic order, giving H2.
    EXPECT_EQ(form.name, "H2");
    EXPECT_EQ(form.unit, "A");  // the first channel's unit: the template has none

    const struct {
        const char* text;
        double value;
        const char* name;
    } cases[] = {{"2.6", 2.6, "H3"}, {" 5 ", 5, "H5"}, {"abc", 0, "H1"},
                 {"", 0, "H1"},      {"3x", 0, "H1"},  {"-4", -4, "H1"}};
    // Text is trimmed and must parse whole: "2.6" stores 2.6 and names H3, while empty, partly
    // numeric or non-numeric text stores 0. Orders below 1 (0 or −4) still name H1.
    for (const auto& c : cases) {
        setFormParam(form, "harmonic", c.text);
        EXPECT_EQ(form.params["harmonic"], c.value) << c.text;
        EXPECT_EQ(form.name, c.name) << c.text;
    }
    // Exponent notation parses, while "inf" gives 0 like any other unusable text.
    EXPECT_EQ(parseParamField("1e3"), 1000);
    EXPECT_EQ(parseParamField("inf"), 0);

    // A name or unit of white space is the default.
    form.name = "   ";
    form.unit = " ";
    // A blank name or unit becomes empty in the request, and the run then fills in the template
    // default (see "Difference" below).
    EXPECT_EQ(addRequestOf(form).name, "");
    EXPECT_EQ(addRequestOf(form).unit, "");
}

TEST(SignalBuilderForm, VariableSlotsMovePerSlotParameters) {
    const auto& diff = tpl("differential_current");
    // A differential template starts with two slots, each with ctP_i and ctS_i seeded from 600 and
    // 1. Two slots is its minimum, so removal is refused.
    SignalBuilderForm form = chooseTemplate(diff, {analog("I1", "A")}, 600, 1);
    ASSERT_EQ(form.slotSources.size(), 2u);
    EXPECT_EQ(form.params["ctP_0"], 600);
    EXPECT_EQ(form.params["ctS_1"], 1);
    EXPECT_FALSE(canRemoveSlot(form, diff));

    addFormSlot(form, diff);
    EXPECT_EQ(form.slotSources.size(), 3u);
    // A slot added later takes the template default of 1, not the 600 passed at creation.
    EXPECT_EQ(form.params["ctP_2"], 1);  // the template default, not the scaling record
    form.slotSources = {4, 5, 6};
    form.params["ctP_1"] = 200;
    form.params["ctP_2"] = 300;

    // Removing slot 0 shifts the later slots' parameters down by one and deletes the keys of the
    // old last index.
    removeFormSlot(form, diff, 0);
    EXPECT_EQ(form.slotSources, (std::vector<int>{5, 6}));
    EXPECT_EQ(form.params["ctP_0"], 200);
    EXPECT_EQ(form.params["ctP_1"], 300);
    EXPECT_FALSE(form.params.count("ctP_2"));
    EXPECT_FALSE(form.params.count("ctS_2"));

    // Ten more adds from three slots stop at the template's maximum of eight.
    for (int i = 0; i < 10; ++i)
        addFormSlot(form, diff);
    EXPECT_EQ(form.slotSources.size(), 8u);
    EXPECT_FALSE(canAddSlot(form, diff));

    EXPECT_EQ(perSlotParamNote(diff), "CT Pri, CT Sec shown next to each channel selector");
    EXPECT_EQ(unitPlaceholder(tpl("subtraction")), "auto");
    // The caption is the label followed by the unit in parentheses.
    EXPECT_EQ(paramFieldCaption(tpl("distance_to_fault").paramDefs.at(0)), "Line impedance (Ω/km)");
}

TEST(SignalBuilderRun, CreateAllSequencesGivesAnalyticValues) {
    const auto rec = balanced();
    // The batch finds phases A, B and C by itself and creates the positive, negative and zero
    // sequences in that order.
    const auto result = runSignalBuilder(rec, {}, BuilderAction::AllSequences);
    ASSERT_FALSE(result.message) << *result.message;
    ASSERT_EQ(result.created.size(), 3u);
    EXPECT_EQ(result.created[0].name, "I₁");
    EXPECT_EQ(result.created[0].unit, "A");  // the first source's unit
    EXPECT_EQ(result.created[2].color, "#ffa06b");
    const auto& ia = rec.samples.analog[0];
    // Away from the ends, where the shifted samples are clamped.
    for (size_t k = 30; k + 30 < rec.samples.size(); ++k) {
        // For a balanced set, the positive sequence equals phase A and the negative and zero
        // sequences are zero, to within rounding.
        EXPECT_NEAR(result.created[0].data[k], ia[k], 1e-9) << k;
        EXPECT_NEAR(result.created[1].data[k], 0, 1e-9) << k;
        EXPECT_NEAR(result.created[2].data[k], 0, 1e-9) << k;
    }
}

TEST(SignalBuilderRun, AddReportsBadInputAndPropagatesMissingSamples) {
    auto rec = balanced();
    // A NaN at sample 50 of IB checks how missing samples carry through.
    rec.samples.analog[1][50] = std::nan("");

    // The fields are the template, the slot sources, the name, the unit and the parameters; a
    // source of −1 means no channel was chosen.
    analysis::AddSignalRequest request{"subtraction", {0, -1}, "", "", {}};
    EXPECT_EQ(runSignalBuilder(rec, {}, BuilderAction::Add, request).message,
              std::optional<std::string>("Please select a channel for each slot."));
    // The only valid sources are 0–3 (four analog channels, no computed signals), so 9 is rejected
    // by value.
    request.slotSources = {0, 9};
    EXPECT_EQ(runSignalBuilder(rec, {}, BuilderAction::Add, request).message,
              std::optional<std::string>("Invalid channel index 9"));

    request.slotSources = {0, 1};
    const auto first = runSignalBuilder(rec, {}, BuilderAction::Add, request);
    ASSERT_EQ(first.created.size(), 1u);
    EXPECT_EQ(first.created[0].name, "Difference");  // empty name: the default
    // The NaN reaches only the same sample of the result, and its neighbour stays finite.
    EXPECT_TRUE(std::isnan(first.created[0].data[50]));
    EXPECT_FALSE(std::isnan(first.created[0].data[49]));

    // A computed signal as a source: A + its position.
    request.templateType = "reverse_polarity";
    // With four analog channels, source 4 is the first computed signal, which is the difference
    // just created.
    request.slotSources = {4};
    request.name = "Minus diff";
    const auto second = runSignalBuilder(rec, first.created, BuilderAction::Add, request);
    ASSERT_EQ(second.created.size(), 1u);
    EXPECT_EQ(second.created[0].data[10], -first.created[0].data[10]);
    // The source text is the template's label with its sources, using renames where given and
    // names for computed sources.
    EXPECT_EQ(signalSourceText(second.created[0], rec.analogChannels, {}, first.created),
              "Reverse Polarity (Difference)");
    EXPECT_EQ(signalSourceText(first.created[0], rec.analogChannels, {{0, "Feeder A"}}, {}),
              "Subtraction (Feeder A, IB)");

    // Without voltage and current the power batch says so.
    const auto currents =
        makeRecording({analog("IA", "A")}, {}, 10, 1000, [](size_t, double) { return 1.0; });
    // A lone current channel lacks a voltage for the power batch and three phases for the sequence
    // batch, so each batch returns its own message.
    EXPECT_EQ(runSignalBuilder(currents, {}, BuilderAction::PowerSet).message,
              std::optional<std::string>(
                  "Cannot auto-detect a voltage and current channel for batch power creation."));
    EXPECT_EQ(runSignalBuilder(currents, {}, BuilderAction::AllSequences).message,
              std::optional<std::string>("Cannot auto-detect 3 phase channels (A, B, C). Please "
                                         "create signals individually."));
}

TEST(SignalBuilderRun, WorkerListCarriesOnlyTheSamplesItReads) {
    std::vector<comtrade::ComputedSignal> list{sig("a", "A", ""), sig("b", "B", "")};
    list[0].data = {1, 2};
    list[1].data = {3, 4};
    // Only signals the request reads keep their samples. Source 5 with 4 analog channels is
    // list[1], so list[0] is sent without data but keeps its id.
    const auto out =
        signalsForWorker(list, 4, BuilderAction::Add, {"subtraction", {0, 5}, "", "", {}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].data.empty());
    EXPECT_EQ(out[1].data, (std::vector<double>{3, 4}));
    EXPECT_EQ(out[0].id, "a");
}

TEST(SignalBuilderRun, AppendRenumbersSourcesOfSignalsThatMoved) {
    // Built while the list was [a, b, c]; "a" was removed before the result arrived.
    ViewState state;
    state.computedSignals = {sig("b", "B", ""), sig("c", "C", "")};
    auto fromC = sig("new", "N", "");
    fromC.sourceChannelIndices = {0, 2 + 2};  // analog 0 and "c" at position 2
    auto fromA = sig("new2", "N2", "");
    fromA.sourceChannelIndices = {2 + 0, 2 + 3};  // "a" (gone) and "new" (the batch's first)

    // The arguments are the new signals, the analog count and the ids the batch was built against,
    // so source indices can be mapped by id to the current positions.
    const ViewChanges changes = appendComputedSignals(state, {fromC, fromA}, 2, {"a", "b", "c"});
    EXPECT_TRUE(changes & COMPUTED_CHANGE);
    ASSERT_EQ(state.computedSignals.size(), 4u);
    // "c" moved from old position 2 to position 1, so 2+2 becomes 2+1.
    EXPECT_EQ(state.computedSignals[2].sourceChannelIndices, (std::vector<int>{0, 2 + 1}));
    // The batch's first signal, at old position 3, now sits at position 2 after b and c, so 2+3
    // becomes 2+2.
    EXPECT_EQ(state.computedSignals[3].sourceChannelIndices, (std::vector<int>{2 + 0, 2 + 2}));
    // An empty batch touches nothing.
    EXPECT_EQ(appendComputedSignals(state, {}, 2, {}), NO_CHANGE);
}

TEST(SignalBuilderImpedance, ZFromPhasorsAndItsTexts) {
    // V = 100∠0° and I = 10∠−30° give Z = V/I = 10∠30°, so R = 10·cos 30° ≈ 8.660 and X = 10·sin
    // 30° = 5.
    const auto z = impedanceFromPhasors({100, 0}, {10, -30});
    EXPECT_NEAR(z.r, 8.660254, 1e-6);
    EXPECT_NEAR(z.x, 5, 1e-9);
    EXPECT_NEAR(z.magnitude, 10, 1e-12);
    EXPECT_EQ(impedanceReadout(z),
              (std::vector<std::string>{"R: 8.66 Ω", "X: 5.00 Ω", "|Z|: 10.00 Ω", "Ang: 30.0°"}));
    // The half span is 15 for |Z| = 10, and for |Z| = 2 it stays at 10.
    EXPECT_EQ(rxHalfSpan(z.magnitude), 15);
    EXPECT_EQ(rxHalfSpan(2), 10);

    // Zero current gives a zero magnitude rather than an infinite one, and a NaN voltage prints
    // the magnitude as a dash.
    const auto open = impedanceFromPhasors({100, 0}, {0, 0});
    EXPECT_EQ(open.magnitude, 0);
    EXPECT_EQ(impedanceReadout(open)[0], "R: 0.00 Ω");
    EXPECT_EQ(impedanceReadout(impedanceFromPhasors({std::nan(""), 0}, {1, 0}))[2], "|Z|: — Ω");

    const std::vector<comtrade::AnalogChannel> channels{analog("UL1", "kV"), analog("IL1", "kA"),
                                                        analog("P", "MW")};
    // Only UL1 is offered as a voltage and only IL1 as a current, and the MW channel is in neither
    // list; allAnalogOptions lists all three.
    const auto v = impedanceVoltageOptions(channels, {});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "UL1 (kV)");
    const auto i = impedanceCurrentOptions(channels, {{1, "Line current"}});
    ASSERT_EQ(i.size(), 1u);
    EXPECT_EQ(i[0].text, "Line current (kA)");
    EXPECT_EQ(allAnalogOptions(channels, {}).size(), 3u);
}

}  // namespace
}  // namespace velmor::viewer
