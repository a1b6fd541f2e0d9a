/*
 * Checks the sequence-of-events pipeline. extractDigitalEvents finds each 0/1 transition on a
 * recording's digital channels. buildEventList turns those transitions into rows timed against the
 * trigger, with deltas between the listed rows. The text helpers and eventsCsv then render that
 * list for the table, the footers and the export. The switching() recording gives four transitions
 * on two active channels and one idle channel, so each expected time can be traced by hand.
 */
#include "core/viewer/sequence_of_events.h"

#include <gtest/gtest.h>

#include "viewer_test_recordings.h"

using namespace velmor::viewer;
using velmor::viewer::testing::digital;
using velmor::viewer::testing::makeRecording;

namespace {

// 1 kHz, 40 samples (0–39 ms); trigger 20 ms after the start.
// TRIP: 0→1 at 5 ms, 1→0 at 25 ms; CB: 0→1 at 12 ms, 1→0 at 30 ms; SPARE idle.
velmor::comtrade::Recording switching() {
    // There are no analog channels, so the wave lambda is never called. The digital vectors start
    // all zero and are set by index below; at 1 kHz, sample i is at i ms.
    auto r = makeRecording({}, {digital("TRIP"), digital("CB"), digital("SPARE")}, 40, 1000.0,
                           [](std::size_t, double) { return 0.0; });
    // The trigger sits 20 ms after the start, so a transition at sample i has a relative time of i
    // − 20 ms. The absolute texts below expect this start to print as 2023-11-14 22:13:20.000.
    r.metadata.startTime = 1'700'000'000'000.0;
    r.metadata.triggerTime = r.metadata.startTime + 20;
    // TRIP is 1 for samples 5–24, so it rises at 5 ms and falls at 25 ms.
    for (std::size_t i = 5; i < 25; ++i)
        r.samples.digital[0][i] = 1;
    // CB is 1 for samples 12–29, so it rises at 12 ms and falls at 30 ms.
    for (std::size_t i = 12; i < 30; ++i)
        r.samples.digital[1][i] = 1;
    return r;
}

}  // namespace

TEST(SequenceOfEvents, RowsRelativeToTheTriggerWithDeltas) {
    const auto r = switching();
    const auto events = extractDigitalEvents(r);
    // Each active channel has two edges, giving four events; SPARE never changes and adds none.
    ASSERT_EQ(events.size(), 4u);
    const auto list = buildEventList(r, events);
    ASSERT_EQ(list.rows.size(), 4u);
    EXPECT_EQ(list.rows[0].channel, "TRIP");
    // TRIP's rise at 5 ms minus the 20 ms trigger gives −15 ms.
    EXPECT_DOUBLE_EQ(list.rows[0].relativeTimeMs, -15.0);
    EXPECT_EQ(relativeTimeText(list.rows[0].relativeTimeMs), "-15.000");
    // The first row has no earlier row, so its delta is empty and prints as a dash.
    EXPECT_FALSE(list.rows[0].deltaTimeMs);
    EXPECT_EQ(deltaTimeText(list.rows[0].deltaTimeMs), "—");
    EXPECT_EQ(list.rows[1].channel, "CB");
    // Rows are ordered by time: CB's rise at 12 ms follows TRIP's rise at 5 ms, a delta of 7 ms.
    EXPECT_DOUBLE_EQ(*list.rows[1].deltaTimeMs, 7.0);
    // Row 2 is TRIP's fall at 25 ms, which is +5 ms after the trigger; positive times carry an
    // explicit plus sign.
    EXPECT_EQ(list.rows[2].from, 1);
    EXPECT_EQ(list.rows[2].to, 0);
    EXPECT_EQ(relativeTimeText(list.rows[2].relativeTimeMs), "+5.000");
    EXPECT_EQ(list.rows[0].absoluteTime, "2023-11-14 22:13:20.005");
    // Channels with at least one transition are active and the rest are idle, each list kept in
    // channel order.
    EXPECT_EQ(list.activeChannels, (std::vector<std::string>{"TRIP", "CB"}));
    EXPECT_EQ(list.idleChannels, (std::vector<std::string>{"SPARE"}));
    EXPECT_EQ(eventCountText(list), "4 events");
    EXPECT_EQ(idleToggleText(1, true), "1 idle channel hidden");
    EXPECT_EQ(channelFooterText(list, true), "2 active channels · 1 idle hidden");
    EXPECT_EQ(channelFooterText(list, false), "2 active channels");
    EXPECT_EQ(triggerFooterText(list), "Trigger: 2023-11-14 22:13:20.020");
}

TEST(SequenceOfEvents, FilteringRecomputesDeltasBetweenListedEvents) {
    const auto r = switching();
    // The third argument limits the list to CB, which leaves its two transitions.
    const auto list = buildEventList(r, extractDigitalEvents(r), {"CB"});
    ASSERT_EQ(list.rows.size(), 2u);
    // Rows are numbered from 1 within the filtered list, not by their place among all four events.
    EXPECT_EQ(list.rows[1].index, 2);
    // The delta is taken between listed rows only: CB's fall at 30 ms minus its rise at 12 ms is
    // 18 ms, skipping TRIP's fall at 25 ms.
    EXPECT_DOUBLE_EQ(*list.rows[1].deltaTimeMs, 18.0);
    EXPECT_EQ(eventCountText(list), "2 events (filtered)");
    // The button reads "selected of total" while filtering is on, and otherwise falls back to its
    // plain label.
    EXPECT_EQ(filterButtonText(1, 2, true), "1 of 2");
    EXPECT_EQ(filterButtonText(2, 2, false), "Filter channels");
}

TEST(SequenceOfEvents, CsvAndFileNames) {
    auto r = switching();
    // This name holds a comma and quotes, which forces CSV quoting in the second data row.
    r.digitalChannels[1].name = "CB, \"52a\"";
    r.metadata.stationName = "Ridge 132/33 kV";
    const auto list = buildEventList(r, extractDigitalEvents(r));
    const auto csv = eventsCsv(r.metadata, list);
    // Only the header block up to the first blank line is compared; the device line comes from
    // makeRecording's metadata.
    EXPECT_EQ(csv.substr(0, csv.find("\n\n")),
              "# Sequence of Events: Ridge 132/33 kV\n# Device: Relay\n"
              "# Trigger: 2023-11-14 22:13:20.020\n# Events: 4");
    // The field is quoted with its inner quotes doubled, and the first row's delta is an empty
    // field rather than the on-screen dash.
    EXPECT_NE(csv.find("\n#,Absolute Time,Relative (ms),Delta (ms),Channel,From,To\n"
                       "1,2023-11-14 22:13:20.005,-15.000,,TRIP,0,1\n"
                       "2,2023-11-14 22:13:20.012,-8.000,7.000,\"CB, \"\"52a\"\"\",0,1\n"),
              std::string::npos)
        << csv;
    // Slashes and spaces become underscores, and an empty station falls back to "recording".
    EXPECT_EQ(soeFileBase("Ridge 132/33 kV"), "Ridge_132_33_kV");
    EXPECT_EQ(soeFileBase(""), "recording");
    EXPECT_EQ(soePrintTitle("", "2026-12-14"), "SOE-Recording-2026-12-14");
}

TEST(SequenceOfEvents, EmptyStates) {
    // A recording with no digital channels gets one message; digital channels without any
    // transition get another message that counts them.
    auto none = makeRecording({}, {}, 10, 1000.0, [](std::size_t, double) { return 0.0; });
    EXPECT_EQ(emptyEventsMessage(buildEventList(none, extractDigitalEvents(none))),
              "This recording contains no digital channels.");
    auto quiet = makeRecording({}, {digital("A"), digital("B")}, 10, 1000.0,
                               [](std::size_t, double) { return 0.0; });
    quiet.samples.digital[1].resize(3);  // shorter than the time axis: read to its end only
    EXPECT_EQ(emptyEventsMessage(buildEventList(quiet, extractDigitalEvents(quiet))),
              "No state transitions detected across 2 digital channels.");
    // A recording that has transitions gets no empty-state message.
    EXPECT_FALSE(
        emptyEventsMessage(buildEventList(switching(), extractDigitalEvents(switching()))));
}
