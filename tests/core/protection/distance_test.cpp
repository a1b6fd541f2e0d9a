#include "core/protection/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace velmor::protection;
using velmor::comtrade::AnalogChannel;
using velmor::comtrade::Recording;

namespace {
constexpr double PI = std::numbers::pi;

// Balanced three-phase set, 1 kHz sampling at 50 Hz, 200 ms. Phase A sees the
// impedance za (V = Z·I), phases B and C keep the load impedance zl.
Recording balancedRecording(std::complex<double> za, std::complex<double> zl, bool lineToLine) {
    Recording rec;
    rec.metadata.nominalFrequency = 50;
    // 200 samples at one per millisecond give 200 ms, which is ten 20 ms cycles at 50 Hz. That
    // leaves plenty of full-cycle windows after the first cycle.
    const int n = 200;
    const char* vNames[] = {"VA", "VB", "VC"};
    const char* llNames[] = {"VAB", "VBC"};
    const char* iNames[] = {"IA", "IB", "IC"};
    std::vector<std::vector<double>> v(3), i(3);
    for (int k = 0; k < n; ++k) {
        // t is in seconds for the cosine argument, while the stored timestamps are sample numbers
        // 0…199, i.e. milliseconds.
        const double t = k / 1000.0;
        rec.samples.timestamps.push_back(k * 1.0);
        for (int p = 0; p < 3; ++p) {
            // Shifts of 0, −120° and −240° give a positive-sequence ABC set.
            const double shift = -2 * PI / 3 * p;
            const auto z = p == 0 ? za : zl;
            const double iPeak = 100;
            // Every phase carries the same 100 A peak current, so the currents stay balanced and
            // 3I0 is zero.
            i[static_cast<size_t>(p)].push_back(iPeak * std::cos(2 * PI * 50 * t + shift));
            // The voltage is scaled by |z| and advanced by arg z, so the phasor ratio V/I is
            // exactly z. For example, za = 1+j3 gives VA peak ≈ 316.2 leading IA by ≈ 71.6°.
            v[static_cast<size_t>(p)].push_back(iPeak * std::abs(z) *
                                                std::cos(2 * PI * 50 * t + shift + std::arg(z)));
        }
    }
    // The channel and its samples are pushed together, so analogChannels[i] always pairs with
    // samples.analog[i]. Indices are 1-based in push order.
    auto addChannel = [&](const std::string& name, const std::string& unit,
                          std::vector<double> data) {
        AnalogChannel ch;
        ch.index = static_cast<long long>(rec.analogChannels.size() + 1);
        ch.name = name;
        ch.unit = unit;
        ch.isPrimary = false;
        rec.analogChannels.push_back(ch);
        rec.samples.analog.push_back(std::move(data));
    };
    // Line-to-line mode stores only VAB and VBC, with no VCA and no phase voltages. The code under
    // test must derive what it needs from these two.
    if (lineToLine) {
        std::vector<double> vab(n), vbc(n);
        for (int k = 0; k < n; ++k) {
            vab[static_cast<size_t>(k)] = v[0][static_cast<size_t>(k)] - v[1][static_cast<size_t>(k)];
            vbc[static_cast<size_t>(k)] = v[1][static_cast<size_t>(k)] - v[2][static_cast<size_t>(k)];
        }
        addChannel(llNames[0], "V", vab);
        addChannel(llNames[1], "V", vbc);
    } else {
        // Voltages come first, then currents. The currents get indices 4–6 in phase-neutral mode
        // and 3–5 in line-to-line mode.
        for (int p = 0; p < 3; ++p) addChannel(vNames[p], "V", v[static_cast<size_t>(p)]);
    }
    for (int p = 0; p < 3; ++p) addChannel(iNames[p], "A", i[static_cast<size_t>(p)]);
    return rec;
}

DistanceProtectionSettings unitRatios() {
    DistanceProtectionSettings s;
    // With every CT and VT term equal to 1, the measured impedance equals the z used to build the
    // waveforms, with no ratio scaling.
    s.ctPrimary = s.ctSecondary = s.vtPrimary = s.vtSecondary = 1;
    return s;
}
}  // namespace

// The expected K0 is (Z0 − Z1)/(3·Z1), with magnitudes in ohms and angles in degrees on input. The
// returned angle is also in degrees.
TEST(DistanceTest, K0Factor) {
    auto k0 = computeK0Factor(10, 80, 30, 75);
    const auto z1 = std::polar(10.0, 80 * PI / 180), z0 = std::polar(30.0, 75 * PI / 180);
    const auto expect = (z0 - z1) / (3.0 * z1);
    EXPECT_NEAR(k0.re, expect.real(), 1e-12);
    EXPECT_NEAR(k0.im, expect.imag(), 1e-12);
    EXPECT_NEAR(k0.magnitude, std::abs(expect), 1e-12);
    EXPECT_NEAR(k0.angle, std::arg(expect) * 180 / PI, 1e-9);
    // A zero Z1 magnitude is expected to give magnitude 0 rather than a division result.
    auto zero = computeK0Factor(0, 80, 30, 75);
    EXPECT_EQ(zero.magnitude, 0);
}

TEST(DistanceTest, PhaseNeutralLociMeasureTheLoopImpedance) {
    const std::complex<double> fault(1, 3), load(40, 10);
    auto rec = balancedRecording(fault, load, false);
    auto s = unitRatios();
    auto res = computeDistanceLoci(rec, s);
    ASSERT_TRUE(res.available);
    EXPECT_EQ(res.channelMap.mode, "phase-neutral");
    // Six loops are expected when all three phase voltages are present.
    ASSERT_EQ(res.loci.size(), 6u);
    // Unbalanced currents are balanced here (3I0 = 0), so AG reads Z directly.
    const auto& ag = res.loci.at("AG");
    // Sample 150 is 150 ms in, long after the first full cycle, so the phasor window is complete.
    EXPECT_NEAR(ag.r[150], 1, 1e-6);
    EXPECT_NEAR(ag.x[150], 3, 1e-6);
    // Before a full cycle the window is short: invalid samples.
    EXPECT_EQ(ag.magnitude[5], 0);
    // With no hint given, the detector is expected to pick AG, the only loop carrying the fault
    // impedance rather than the load.
    EXPECT_EQ(detectFaultedLoop(res.loci, std::nullopt).value(), "AG");
    // CT/VT ratios scale every impedance by vt/ct.
    DistanceProtectionSettings d;  // 1000/1 A, 110000/110 V: factor 1
    // Raising vtPrimary from 110000 to 220000 doubles the VT ratio. The factor becomes
    // (220000/110)/(1000/1) = 2, so X goes from 3 to 6.
    d.vtPrimary = 220000;
    auto scaled = computeDistanceLoci(rec, d);
    EXPECT_NEAR(scaled.loci.at("AG").x[150], 6, 1e-6);
}

TEST(DistanceTest, LineToLineWithTwoVoltagesYieldsAllPhaseLoops) {
    const std::complex<double> z(2, 5);
    // Every phase has the same z, so each phase-phase loop (Va − Vb)/(Ia − Ib) also equals z. AG
    // is expected even though only two line voltages exist.
    auto rec = balancedRecording(z, z, true);
    auto res = computeDistanceLoci(rec, unitRatios());
    ASSERT_TRUE(res.available);
    EXPECT_EQ(res.channelMap.mode, "line-to-line");
    for (const char* loop : {"AB", "BC", "CA", "AG"}) {
        ASSERT_TRUE(res.loci.count(loop)) << loop;
        EXPECT_NEAR(res.loci.at(loop).r[150], 2, 1e-6) << loop;
        EXPECT_NEAR(res.loci.at(loop).x[150], 5, 1e-6) << loop;
    }
}

TEST(DistanceTest, MissingChannelsGiveTheRequirementText) {
    Recording rec;
    rec.metadata.nominalFrequency = 50;
    // An empty recording has no channels at all, so the requirement message is expected.
    auto res = computeDistanceLoci(rec, DEFAULT_SETTINGS);
    EXPECT_FALSE(res.available);
    EXPECT_EQ(res.message,
              "Requires 3-phase voltage and current channels (VA/VB/VC or VAB/VBC + IA/IB/IC)");
}

TEST(DistanceTest, ZeroCurrentSamplesAreInvalid) {
    // Each series has two samples. The same voltage on all three phases makes every phase-phase
    // loop voltage zero.
    ComplexSeries v{{1, 1}, {0, 0}}, zero{{0, 0}, {0, 0}}, one{{1, 0}, {0, 0}};
    std::vector<double> t{0, 1};
    auto loci = computeLociFromPhasors(v, v, v, one, zero, zero, t, {}, PHASE_PHASE_LOOPS, 1, 1);
    EXPECT_EQ(loci.at("BC").magnitude[0], 0);  // Ib − Ic = 0
    EXPECT_NEAR(loci.at("AB").r[0], 0, 1e-12);   // V = 0 over a valid current: |Z| = 0 < 1e-10
    // No loop has a usable nonzero impedance, so no faulted loop is reported.
    EXPECT_FALSE(detectFaultedLoop(loci, std::nullopt));
}

TEST(DistanceTest, MhoAndPolygonCharacteristics) {
    auto mho = generateMhoCharacteristic(8, 80);
    // 129 points, with the first equal to the last, form a closed circle.
    ASSERT_EQ(mho.r.size(), 129u);
    EXPECT_NEAR(mho.r.front(), mho.r.back(), 1e-12);
    // A negative reach puts the circle through the origin on the reverse side.
    auto rev = generateMhoCharacteristic(-2, 80);
    const double a = 80 * PI / 180;
    for (size_t i = 0; i < rev.r.size(); ++i) {
        // A negative projection onto the characteristic-angle direction means every point lies on
        // the reverse side of the line through the origin.
        EXPECT_LE(rev.r[i] * std::cos(a) + rev.x[i] * std::sin(a), 1e-9);
    }
    // Polygon with vertical sides (alpha 90) and no tilt.
    auto poly = generatePolygonalCharacteristic(5, 8, -8, 90, 0);
    // The expected outline is the rectangle r ∈ [−5, 5], x ∈ [−8, 8]. It is traced from (−5, −8)
    // and closed by repeating that vertex.
    const std::vector<double> r{-5, 5, 5, -5, -5}, x{-8, -8, 8, 8, -8};
    ASSERT_EQ(poly.r.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(poly.r[i], r[i], 1e-12);
        EXPECT_NEAR(poly.x[i], x[i], 1e-12);
    }
}

TEST(DistanceTest, DirectionalClippingKeepsTheZoneSide) {
    auto s = DEFAULT_SETTINGS;
    s.characteristic = "polygonal";
    auto zones = buildZoneCharacteristics(s, false, true);
    ASSERT_EQ(zones.main.size(), 4u);
    const double a = s.z1Angle * PI / 180;
    const auto& z4 = zones.main[3].outline;
    ASSERT_GE(z4.r.size(), 4u);
    for (size_t i = 0; i < z4.r.size(); ++i) {
        // Zone 4 must sit on the non-positive side of the directional line and zone 1 on the
        // non-negative side. The 1e-9 tolerance allows vertices lying on the line.
        EXPECT_LE(z4.r[i] * std::sin(a) + z4.x[i] * std::cos(a), 1e-9);
    }
    const auto& z1 = zones.main[0].outline;
    for (size_t i = 0; i < z1.r.size(); ++i) {
        EXPECT_GE(z1.r[i] * std::sin(a) + z1.x[i] * std::cos(a), -1e-9);
    }
    // A polygon entirely on the other side clips to nothing.
    auto gone = clipPolygonByDirection(generatePolygonalCharacteristic(1, 5, 4, 90), 0, "reverse");
    EXPECT_TRUE(gone.r.empty());
    // Both loop kinds in polygonal mode: a ground set with Rg.
    auto both = buildZoneCharacteristics(s, true, true);
    EXPECT_EQ(both.ground.size(), 4u);
}

TEST(DistanceTest, ZoneEntryAndAxisScale) {
    LociMap loci;
    // Fields are r, x, magnitude and timeMs. AG has points (30, 0) at 0 ms and (1, 4) at 10 ms.
    loci["AG"] = {{30, 1}, {0, 4}, {30, std::hypot(1, 4)}, {0, 10}};
    loci["AB"] = {{0.5}, {1}, {std::hypot(0.5, 1)}, {0}};
    auto zones = buildZoneCharacteristics(DEFAULT_SETTINGS, false, true);
    std::vector<LoopId> active{"AG", "AB"};
    // At t = 0 AG is outside every zone, so AB (inside Z1) gives the entry.
    auto e0 = zoneEntryAt(loci, active, 0, zones);
    ASSERT_TRUE(e0);
    EXPECT_EQ(e0->loop, "AB");
    EXPECT_EQ(e0->zoneIndex, 0u);
    // Time 9 is nearer to AG's 10 ms sample than to its 0 ms sample. The point (1, 4) is used, and
    // it lies inside zone 1.
    auto e1 = zoneEntryAt(loci, std::vector<LoopId>{"AG"}, 9, zones);
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->zoneIndex, 0u);
    auto axes = distanceAxisScale(DEFAULT_SETTINGS, false);
    // The expected minimums are fractions of the extent 26: rMin = −26/2 and xMin = −0.4·26.
    EXPECT_DOUBLE_EQ(axes.extent, 26);
    EXPECT_DOUBLE_EQ(axes.rMin, -13);
    EXPECT_DOUBLE_EQ(axes.xMin, -10.4);
}

TEST(DistanceTest, SampleSearchAndSubsampling) {
    std::vector<double> t{0, 1, 2, 3};
    // The search returns the nearest sample, resolves an exact tie to the earlier one, and clamps
    // times past the end to the last index.
    EXPECT_EQ(findSampleIndexForTime(t, 1.5), 1u);  // tie: the earlier
    EXPECT_EQ(findSampleIndexForTime(t, 1.6), 2u);
    EXPECT_EQ(findSampleIndexForTime(t, 99), 3u);
    ImpedanceLocus z;
    for (int i = 0; i < 10000; ++i) {
        z.r.push_back(i);
        z.x.push_back(i);
        z.magnitude.push_back(i);
        z.timeMs.push_back(i);
    }
    auto plain = subsampleLocus(z, 3000);
    // A stride of 4 keeps 0, 4, 8, …, and the final point is appended even though it falls off the
    // stride.
    EXPECT_EQ(plain.timeMs[1], 4);          // k = ⌈10000/3000⌉ = 4
    EXPECT_EQ(plain.timeMs.back(), 9999);   // the last point is kept
    // Inside the window every point is kept, so all 1000 samples in 5000…5999 survive. Strictly
    // increasing times show no duplicate where the window joins the strided parts.
    auto windowed = subsampleLocus(z, 3000, TimeWindow{5000, 5999});
    size_t inside = 0;
    for (double tm : windowed.timeMs) inside += (tm >= 5000 && tm <= 5999) ? 1 : 0;
    EXPECT_EQ(inside, 1000u);
    for (size_t i = 1; i < windowed.timeMs.size(); ++i) {
        EXPECT_LT(windowed.timeMs[i - 1], windowed.timeMs[i]);
    }
}

TEST(DistanceTest, PlaybackAndTexts) {
    // Speeds step up through a fixed ladder. 8 wraps to 0.5, and an unlisted 3 moves to the next
    // larger step, 4.
    EXPECT_EQ(nextPlaybackSpeed(1), 2);
    EXPECT_EQ(nextPlaybackSpeed(8), 0.5);
    EXPECT_EQ(nextPlaybackSpeed(3), 4);
    EXPECT_EQ(parsePlaybackSpeed("100"), 100);
    // Only positive integers parse; fractions, zero and words are rejected.
    EXPECT_FALSE(parsePlaybackSpeed("100.5"));
    EXPECT_FALSE(parsePlaybackSpeed("0"));
    EXPECT_FALSE(parsePlaybackSpeed("fast"));
    EXPECT_EQ(playbackSpeedLabel(1), "1x");
    // Play at the end restarts from the beginning; the end stops playback.
    auto s = startPlayback({500, false}, 0, 500);
    EXPECT_EQ(s.timeMs, 0);
    EXPECT_TRUE(s.playing);
    s = advancePlayback(s, 250, 2, 500);  // frame interval capped at 100 ms
    EXPECT_DOUBLE_EQ(s.timeMs, 4);
    // Any positive advance from 499 passes the end at 500, so time clamps to 500 and playing turns
    // off.
    s = advancePlayback({499, true}, 16, 8, 500);
    EXPECT_EQ(s.timeMs, 500);
    EXPECT_FALSE(s.playing);
    EXPECT_DOUBLE_EQ(playbackSliderStep(10, 10), 0.1);
    std::vector<double> r{1, 2}, x{1, 1.5};
    auto box = autoZoomTarget(r, x, 26);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->rMax - box->rMin, 2 * 0.9 * 3.9, 1e-12);  // 0.15·E dominates
    // For the K0 test values, k0 ≈ 0.663 − j0.087 with magnitude ≈ 0.669, so the text starts with
    // 0.6.
    EXPECT_EQ(k0Text(computeK0Factor(10, 80, 30, 75)).rfind("k₀ = 0.6", 0), 0u);
    // The real and imaginary parts are printed to three decimals, and a negative imaginary part is
    // written as "- j" followed by its absolute value.
    EXPECT_EQ(k0RectText({0.5, -0.25, 0, 0}), "(0.500 - j0.250)");
}
