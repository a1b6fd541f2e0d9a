/*
 * Tests the rules that classify COMTRADE channels from name, unit and phase field. The rules
 * decide whether a channel is a voltage, a current or a computed quantity, and which phase or
 * line-to-line pair it belongs to. Selectors built on these rules pick phase sets, current sets,
 * residual channels and trip channels. ch builds a channel and numbered gives 1-based indices,
 * because the selectors report channels by that index. Further tests check that scaling gives the
 * same current and voltage verdicts, and the JSON form of the results.
 */
#include "core/analysis/channel_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/analysis/json.h"
#include "core/comtrade/scaling.h"

using namespace velmor::analysis;
using velmor::comtrade::AnalogChannel;
using velmor::comtrade::DigitalChannel;

namespace {

// Builds a channel from name, unit and phase field. The index stays unset unless positive, so
// numbered or the selectors' position fallback supplies it.
AnalogChannel ch(std::string name, std::string unit = "", std::string phase = "",
                 long long index = 0) {
    AnalogChannel c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.phase = std::move(phase);
    if (index > 0)
        c.index = index;
    return c;
}

// Gives every channel without an index its 1-based position, so the third entry gets 3; explicit
// indices are kept.
std::vector<AnalogChannel> numbered(std::vector<AnalogChannel> list) {
    for (size_t k = 0; k < list.size(); ++k)
        if (!list[k].index)
            list[k].index = (long long)k + 1;
    return list;
}

// Maps no phase to "-" so expectations compare plain strings.
std::string phaseOf(const std::string& name, const std::string& field = "") {
    return detectPhase(name, field).value_or("-");
}

}  // namespace

TEST(ChannelKind, UnitAndNameRules) {
    EXPECT_TRUE(isVoltageChannel(ch("X1", "kV")));
    EXPECT_TRUE(isVoltageChannel(ch("X1", "Volts")));
    // With no unit the name alone decides, as for u12 here and ia below.
    EXPECT_TRUE(isVoltageChannel(ch("u12", "")));
    // An unrecognised unit such as pu with a neutral name makes no voltage.
    EXPECT_FALSE(isVoltageChannel(ch("X1", "pu")));
    EXPECT_TRUE(isCurrentChannel(ch("X", "mA")));
    EXPECT_TRUE(isCurrentChannel(ch("X", "Amps")));
    EXPECT_TRUE(isCurrentChannel(ch("ia", "")));
    EXPECT_FALSE(isCurrentChannel(ch("X", "V")));
    // VA with unit A is both.
    EXPECT_TRUE(isVoltageChannel(ch("VA", "A")));
    EXPECT_TRUE(isCurrentChannel(ch("VA", "A")));
}

TEST(ChannelKind, ComputedChannels) {
    EXPECT_TRUE(isComputedChannel(ch("IA-DIFF")));
    EXPECT_TRUE(isComputedChannel(ch("IB BIAS")));
    EXPECT_TRUE(isComputedChannel(ch("I_RESTR")));
    EXPECT_TRUE(isComputedChannel(ch("diff A")));
    // ICDIFF, with DIFF run into the name, is not computed; every computed name above sets the
    // keyword apart by a separator or a space.
    EXPECT_FALSE(isComputedChannel(ch("ICDIFF")));
    EXPECT_FALSE(isComputedChannel(ch("IA")));
}

TEST(Phase, CommonChannelNamingSchemesGiveTheirPhase) {
    // Phase letters A, B, C, numbers 1 to 3, L1 to L3 and R or Y all name phases, with optional
    // separators, prefixes and suffixes.
    for (const char* a :
         {"IA", "Ia", "I_A", "VAN", "IA-1", "VA1", "IL1", "U_L1", "Phase 1", "IR", "I1", "PhaseA"})
        EXPECT_EQ(phaseOf(a), "A") << a;
    for (const char* b : {"IL2", "U_L2", "Phase 2", "IY", "IB", "V2", "L2 current"})
        EXPECT_EQ(phaseOf(b), "B") << b;
    for (const char* c : {"IC", "Ph C", "V3", "I.C", "L3"})
        EXPECT_EQ(phaseOf(c), "C") << c;
    // VAB is a line-to-line pair, ICDIFF2 gets no phase, and a lower-case c after Ph gives none
    // although upper-case C does.
    for (const char* none : {"VAB", "Frequency", "ICDIFF2", "Ph c"})
        EXPECT_EQ(phaseOf(none), "-") << none;
}

TEST(Phase, NeutralNamesHaveNoPhase) {
    // Neutral, earth and zero-sequence names must not take a phase from their other letters.
    for (const char* n : {"IN", "I_N", "In", "Io", "IE", "VN-1", "V0", "UE", "INeutral", "I0"})
        EXPECT_EQ(phaseOf(n), "-") << n;
    // INPUT is not neutral, but no rule gives it a phase either.
    EXPECT_EQ(phaseOf("INPUT1"), "-");
}

TEST(Phase, PhaseFieldDecidesFirst) {
    EXPECT_EQ(phaseOf("IA", "B"), "B");
    // The field is trimmed and case-folded, so " l3 " reads as C, like y as B below.
    EXPECT_EQ(phaseOf("IA", " l3 "), "C");
    EXPECT_EQ(phaseOf("X", "1"), "A");
    EXPECT_EQ(phaseOf("X", "R"), "A");
    EXPECT_EQ(phaseOf("X", "y"), "B");
    // A field naming two phases, neutral or earth yields no phase and does not fall back to the
    // name.
    EXPECT_EQ(phaseOf("IA", "AB"), "-");
    EXPECT_EQ(phaseOf("IA", "N"), "-");
    EXPECT_EQ(phaseOf("IA", "E"), "-");
    // A single other character falls through to the name rules.
    EXPECT_EQ(phaseOf("IB", "X"), "B");
    // The field wins over a neutral name.
    EXPECT_EQ(phaseOf("IN", "A"), "A");
}

TEST(LLPair, Rules) {
    // Encodes the result as pair plus sign, so VBA becomes AB- since it is the AB pair taken the
    // other way round.
    auto pair = [](const char* name) {
        auto p = detectLLPair(name);
        return p ? p->pair + (p->negated ? "-" : "+") : std::string("none");
    };
    EXPECT_EQ(pair("VAB"), "AB+");
    EXPECT_EQ(pair("VBA"), "AB-");
    EXPECT_EQ(pair("U12"), "AB+");
    EXPECT_EQ(pair("U_L31"), "CA+");
    // Pairs are always reported as AB, BC or CA, so AC, 32 and CB come out negated.
    EXPECT_EQ(pair("V_AC"), "CA-");
    EXPECT_EQ(pair("vbc kV"), "BC+");
    EXPECT_EQ(pair("UL32"), "BC-");
    EXPECT_EQ(pair("Line VCB"), "BC-");
    EXPECT_EQ(pair("VA"), "none");
    // A single-phase VA and the current name IAB give no voltage pair.
    EXPECT_EQ(pair("IAB"), "none");
}

TEST(Selectors, PhaseNeutralWithBothKindChannel) {
    // VA with unit A fills the A voltage slot first, the A current slot otherwise.
    auto list = numbered(
        {ch("VA", "A"), ch("VB", "V"), ch("VC", "V"), ch("VA", "A"), ch("IB", "A"), ch("IC", "A")});
    const auto r = autoDetectPhaseNeutralChannels(list);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->va.index, 1);
    // The second VA keeps index 4 in the A current slot, so the two picks are different channels.
    EXPECT_EQ(r->ia.index, 4);
    EXPECT_EQ(r->ib.name, "IB");
}

TEST(Selectors, LineToLineModeWithTwoPairs) {
    auto list =
        numbered({ch("VAB", "kV"), ch("VBC", "kV"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")});
    const auto v = autoDetectVoltageChannels(list);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mode, "line-to-line");
    ASSERT_TRUE(v->lineToLine);
    EXPECT_TRUE(v->lineToLine->vab);
    EXPECT_TRUE(v->lineToLine->vbc);
    EXPECT_FALSE(v->lineToLine->vca);
    auto only = numbered({ch("VAB", "kV"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")});
    // One line-to-line pair alone is not enough for a voltage set.
    EXPECT_FALSE(autoDetectVoltageChannels(only));
    // A negated pair keeps its polarity in the reference.
    auto neg =
        numbered({ch("VBA", "kV"), ch("VBC", "kV"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")});
    const auto ll = autoDetectLLChannels(neg);
    ASSERT_TRUE(ll);
    // VBA fills the vab slot with negated set.
    EXPECT_TRUE(ll->vab->negated);
    EXPECT_FALSE(ll->vbc->negated);
}

TEST(Selectors, PhaseNeutralNeedsThreeCurrents) {
    auto list =
        numbered({ch("VA", "V"), ch("VB", "V"), ch("VC", "V"), ch("IA", "A"), ch("IB", "A")});
    // With two currents, voltage detection fails as well, since phase-neutral mode also needs
    // three currents.
    EXPECT_FALSE(autoDetectVoltageChannels(list));
    EXPECT_FALSE(autoDetectCurrentChannels(list));
    list.push_back(ch("IC", "A", "", 6));
    const auto v = autoDetectVoltageChannels(list);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mode, "phase-neutral");
    EXPECT_EQ(v->phaseNeutral->ic.index, 6);
    const auto c = autoDetectCurrentChannels(list);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ia.name, "IA");
}

TEST(Selectors, PhaseChannelsByKind) {
    auto list =
        numbered({ch("VAB", "V"), ch("VA", "V"), ch("IA", "A"), ch("IB", "A"), ch("VC", "V")});
    // These are 0-based list positions, not the index field, with -1 for no channel. Without a
    // kind the first channel of each phase wins, so A is VA at 1 rather than IA at 2.
    EXPECT_EQ(autoDetectPhaseChannels(list, "voltage"), (std::array<int, 3>{1, -1, 4}));
    EXPECT_EQ(autoDetectPhaseChannels(list, "current"), (std::array<int, 3>{2, 3, -1}));
    EXPECT_EQ(autoDetectPhaseChannels(list), (std::array<int, 3>{1, 3, 4}));
}

TEST(Selectors, ClassificationExcludesComputedChannels) {
    auto list = numbered({ch("IA-DIFF", "A"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A"),
                          ch("VAB", "kV"), ch("VBC", "kV"), ch("VCA", "kV")});
    const auto c = detectClassificationChannels(list);
    // With only line-to-line voltages, voltages stays empty, the mode says line-to-line and
    // llVoltages holds the pairs. IA-DIFF is skipped, so IA fills the A current.
    EXPECT_FALSE(c.voltages);
    EXPECT_EQ(c.voltageMode, "line-to-line");
    ASSERT_TRUE(c.currents);
    EXPECT_EQ(c.currents->a.name, "IA");
    ASSERT_TRUE(c.llVoltages);
    EXPECT_EQ(c.llVoltages->ca.name, "VCA");
    auto none = numbered({ch("IA", "A")});
    EXPECT_EQ(detectClassificationChannels(none).voltageMode, "none");
}

TEST(Selectors, CurrentSets) {
    auto list = numbered({ch("IA-1", "A"), ch("IB-1", "A"), ch("IC-1", "A"), ch("IN-1", "A"),
                          ch("IA-2", "A"), ch("IB-2", "A"), ch("IC-2", "A"), ch("IA-DIFF", "A"),
                          ch("IA-BIAS", "A")});
    // IN-1 and the DIFF and BIAS channels join no set; the -1 and -2 suffixes give the two sets.
    const auto sets = detectAllCurrentSets(list);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].a.name, "IA-2");
    // A repeated phase discards the partial set.
    auto broken = numbered({ch("IA-1", "A"), ch("IA-2", "A"), ch("IB-2", "A"), ch("IC-2", "A")});
    const auto s2 = detectAllCurrentSets(broken);
    ASSERT_EQ(s2.size(), 1u);
    // IA-1 starts a set that IA-2 interrupts, so only the -2 set survives.
    EXPECT_EQ(s2[0].a.name, "IA-2");
    // The transformer recording's three windings.
    std::vector<AnalogChannel> xfmr;
    for (int w = 1; w <= 3; ++w)
        for (char p : {'A', 'B', 'C'})
            xfmr.push_back(ch(std::string("I") + p + "-" + std::to_string(w), "A"));
    EXPECT_EQ(detectAllCurrentSets(numbered(xfmr)).size(), 3u);
}

TEST(Selectors, ChannelRefIndexFallsBackToPosition) {
    std::vector<AnalogChannel> list{ch("IA", "A"), ch("IB", "A"), ch("IC", "A")};
    list[1].index = 7;
    const auto c = autoDetectCurrentChannels(list);
    ASSERT_TRUE(c);
    // An unset index falls back to the 1-based position, so IA, listed first, gets 1 while IB
    // keeps its explicit 7.
    EXPECT_EQ(c->ia.index, 1);
    EXPECT_EQ(c->ib.index, 7);
}

TEST(Residual, CurrentNames) {
    for (const char* n : {"IO", "I_o", "Io2", "IE", "I N", "I_res", "Iresidual", "3I0", "3Io",
                          "3I_0", "I0", " IN "})
        EXPECT_EQ(findResidualCurrentChannel({ch("IA", "A"), ch(n, "A")}), 1) << n;
    for (const char* n : {"IA", "INPUT", "I02x", "Io23"})
        EXPECT_EQ(findResidualCurrentChannel({ch(n, "A")}), -1) << n;
    // A residual name still needs a current unit; PU gives -1.
    EXPECT_EQ(findResidualCurrentChannel({ch("3I0", "PU")}), -1);
}

TEST(Residual, VoltageNames) {
    for (const char* n : {"VO", "V_o1", "U0", "Uo", "VE", "VN", "VNG", "V-NE", "Vres", "3V0",
                          "3_V0", "3 V O", "V0"})
        EXPECT_EQ(findResidualVoltageChannel({ch(n, "kV")}), 0) << n;
    // V0 with unit mV is not taken as a residual voltage, and VA is a phase name.
    EXPECT_EQ(findResidualVoltageChannel({ch("V0", "mV")}), -1);
    EXPECT_EQ(findResidualVoltageChannel({ch("VA", "V")}), -1);
}

TEST(Trip, Channels) {
    std::vector<DigitalChannel> d(4);
    d[0].name = "Trip 1P";
    d[1].name = "Zone 1 Start";
    d[2].name = "TRIP SIGNAL";
    d[2].normalState = 1;
    d[3].name = "CBF Itrip";
    // trip anywhere in the name, in any case and even inside a word as in Itrip, marks a trip
    // channel. channelIndex is the 0-based position and normalState is carried over.
    const auto trips = detectTripChannels(d);
    ASSERT_EQ(trips.size(), 3u);
    EXPECT_EQ(trips[1].channelIndex, 2);
    EXPECT_EQ(trips[1].normalState, 1);
    EXPECT_EQ(trips[2].name, "CBF Itrip");
}

// Scaling repeats the current/voltage rules privately; they must agree.
TEST(ChannelKind, ScalingUsesTheSameRules) {
    using velmor::comtrade::getChannelScaleFactor;
    using velmor::comtrade::ScalingConfig;
    ScalingConfig cfg;
    cfg.ctPrimary = 600;
    cfg.ctSecondary = 1;
    cfg.vtPrimary = 1000;
    cfg.vtSecondary = 1;
    // Each channel is scaled as secondary, so the factor must be the CT ratio 600 for a current,
    // the VT ratio 1000 for a voltage and 1 otherwise. VA in A, being both, gets the current
    // factor.
    for (const auto& c : {ch("IA", ""), ch("X", "kA"), ch("X", "amps"), ch("VA", "A"), ch("U1", ""),
                          ch("X", "Volt"), ch("X", "mV"), ch("Freq", "Hz"), ch("X", "")}) {
        AnalogChannel s = c;
        s.isPrimary = false;
        const double f = getChannelScaleFactor(s, cfg);
        const double expected = isCurrentChannel(c) ? 600 : isVoltageChannel(c) ? 1000 : 1;
        EXPECT_EQ(f, expected) << c.name << " " << c.unit;
    }
}

TEST(Json, DetectionAndPhasorForms) {
    auto list =
        numbered({ch("VAB", "kV"), ch("VBC", "kV"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")});
    const nlohmann::json v = *autoDetectVoltageChannels(list);
    EXPECT_EQ(v["mode"], "line-to-line");
    // index is the channel's 1-based index field, and the missing vca pair is null.
    EXPECT_EQ(v["channels"]["vab"]["index"], 1);
    EXPECT_EQ(v["channels"]["vab"]["negated"], false);
    EXPECT_TRUE(v["channels"]["vca"].is_null());
    EXPECT_EQ(v["channels"]["ic"]["name"], "IC");
    const nlohmann::json p = Phasor{std::nan(""), 30};
    EXPECT_TRUE(p["magnitude"].is_null());  // JSON has no NaN
    EXPECT_EQ(p["angle"], 30);
    const nlohmann::json c = detectClassificationChannels(list);
    EXPECT_TRUE(c["voltages"].is_null());
    // IB carries index 4 after numbering.
    EXPECT_EQ(c["currents"]["b"]["index"], 4);
}
