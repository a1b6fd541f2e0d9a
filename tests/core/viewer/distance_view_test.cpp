#include "core/viewer/distance_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/protection/fault_location.h"
#include "core/viewer/settings_json.h"

namespace pr = velmor::protection;
namespace vv = velmor::viewer;

namespace {

// A locus at `z` ohms (angle 80°) from `fromMs` to `toMs`, at 1 ms steps over
// 0–500 ms; far away (100 Ω) elsewhere.
pr::ImpedanceLocus stepLocus(double z, double fromMs, double toMs) {
    pr::ImpedanceLocus l;
    for (int t = 0; t <= 500; ++t) {
        const double m = (t >= fromMs && t <= toMs) ? z : 100;
        l.timeMs.push_back(t);
        l.r.push_back(m * std::cos(80 * M_PI / 180));
        l.x.push_back(m * std::sin(80 * M_PI / 180));
        l.magnitude.push_back(m);
    }
    return l;
}

}  // namespace

// Zone 1 (8 Ω, 0 ms) trips at entry; zone 2 (12 Ω, 350 ms) only when the
// impedance stays inside for its time; the reverse zone is never entered.
TEST(DistanceZoneVerdicts, EntryAndTripFollowTheZoneTime) {
    const pr::DistanceProtectionSettings s;
    struct Case {
        double toMs;
        bool zone2Trips;
    };
    for (const Case c : {Case{200, false}, Case{480, true}}) {
        const auto v = pr::zoneVerdicts(stepLocus(5, 100, c.toMs), "AB", s, 50);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].enteredMs, 100);
        EXPECT_EQ(v[0].tripMs, 100);
        EXPECT_EQ(v[1].enteredMs, 100);
        EXPECT_EQ(v[1].tripMs.has_value(), c.zone2Trips);
        if (c.zone2Trips)
            EXPECT_EQ(*v[1].tripMs, 450);
        EXPECT_FALSE(v[3].enteredMs);
    }
    // Before `fromMs` nothing counts; samples without current never enter.
    EXPECT_FALSE(pr::zoneVerdicts(stepLocus(5, 10, 40), "AB", s, 50)[0].enteredMs);
    EXPECT_FALSE(pr::zoneVerdicts(stepLocus(0, 100, 400), "AB", s, 50)[0].enteredMs);
}

// "Apply these to all tabs" from the distance tab: the fault location tab's
// own entry of the impedance follows, so its entry keeps the new line.
TEST(DistanceLineExchange, PushedValuesSurviveTheFaultLocationEntry) {
    for (const std::string mode : {"z-polar", "x1-angle", "rx-per-unit"}) {
        vv::ViewState state;
        state.faultLocationSettings.impedanceInputMode = mode;
        state.faultLocationSettings.lineLength = 50;
        state.distanceProtectionSettings.z1Mag = 20;
        state.distanceProtectionSettings.z1Angle = 85;
        state.distanceProtectionSettings.z0Mag = 60;
        ASSERT_TRUE(vv::lineParametersDiffer(state.distanceProtectionSettings,
                                             state.faultLocationSettings));
        EXPECT_EQ(vv::pushDistanceLineParameters(state), vv::PROTECTION_CHANGE);
        auto f = state.faultLocationSettings;
        pr::applyImpedanceEntry(f);
        EXPECT_NEAR(f.z1Mag, 20, 1e-3) << mode;
        EXPECT_NEAR(f.z1Angle, 85, 1e-2) << mode;
        EXPECT_NEAR(f.z0Mag, 60, 1e-3) << mode;
        EXPECT_FALSE(vv::lineParametersDiffer(state.distanceProtectionSettings,
                                              state.faultLocationSettings));
        EXPECT_EQ(vv::pushDistanceLineParameters(state), vv::NO_CHANGE);
    }
}

// The tab's own inception and clearance are kept with the view state.
TEST(DistanceSettingsJson, OwnFaultWindowRoundTrips) {
    pr::DistanceProtectionSettings s;
    s.faultInceptionMs = 101.5;
    pr::DistanceProtectionSettings back;
    vv::readDistanceSettings(nlohmann::json::parse(vv::distanceSettingsToJson(s).dump()), back);
    EXPECT_EQ(back, s);
    EXPECT_FALSE(back.faultClearanceMs);
}
