/*
 * Checks the status bar and popover text helpers. Times print as the same clock time that the ISO
 * text shows. Sample rates, channel counts and durations get fixed units and precision.
 * Classification segments become popover rows, and numbers print in JavaScript's style with fixed
 * decimals that round halves up.
 */
#include "core/viewer/viewer_texts.h"

#include <gtest/gtest.h>

namespace velmor::viewer {
namespace {

constexpr double MAR_7_2024_140509 = 1709820309000;

TEST(StatusTexts, DatesAndClocksShowTheRecordedWallClock) {
    EXPECT_EQ(formatTriggerTime(MAR_7_2024_140509), "Mar 7, 2024 14:05:09");
    // A NaN time prints as a dash, and the cursor clock gives no value at all.
    EXPECT_EQ(formatTriggerTime(NAN), "—");
    EXPECT_EQ(isoText(MAR_7_2024_140509 + 5), "2024-03-07T14:05:09.005Z");
    // The cursor offset is added to the trigger clock: 14:05:09 plus 1234.5 ms prints
    // 14:05:10.234, dropping the half millisecond.
    EXPECT_EQ(cursorClockText(MAR_7_2024_140509, 1234.5), "14:05:10.234");
    EXPECT_FALSE(cursorClockText(NAN, 10));
}

TEST(StatusTexts, FileStationAndDeviceItems) {
    comtrade::RecordingMetadata m;
    m.stationName = "feeder";
    m.deviceId = "feeder";
    auto items = statusFileItems("feeder.cfg", m);
    EXPECT_EQ(items.fileBase, "feeder");
    // A station or device equal to the file base is left out, so nothing is repeated.
    EXPECT_FALSE(items.station);
    EXPECT_FALSE(items.device);

    m.stationName = "North";
    m.deviceId = "Relay 7";
    items = statusFileItems("rec.2024.cff", m);
    // Only the last extension is stripped from the file name.
    EXPECT_EQ(items.fileBase, "rec.2024");
    EXPECT_EQ(items.station, "North");
    EXPECT_EQ(items.device, "Relay 7");
}

TEST(StatusTexts, RateCountsDurationAndCursorChips) {
    EXPECT_EQ(formatSampleRate(4000), "4.0 kHz");
    // Rates of 1000 Hz and above print in kHz with one decimal; lower rates print whole when whole
    // and otherwise keep one decimal.
    EXPECT_EQ(formatSampleRate(1250), "1.3 kHz");
    EXPECT_EQ(formatSampleRate(500), "500 Hz");
    EXPECT_EQ(formatSampleRate(333.5), "333.5 Hz");
    EXPECT_EQ(channelCountText(12, 32), "12A + 32D");
    EXPECT_EQ(durationText(1234.56), "1234.6 ms");
    // The chip shows time relative to the reference: 12.3456 − 2 = 10.3456, which prints as
    // 10.346. A tiny negative with no reference prints without a minus sign.
    EXPECT_EQ(cursorChipText(12.3456, 2), "10.346 ms");
    EXPECT_EQ(cursorChipText(-0.0001, std::nullopt), "0.000 ms");
    EXPECT_EQ(deltaTimeText(30, 10), "Δt = 20.000 ms");
    EXPECT_EQ(faultBadgeText("SLG-A → DLG-AB", true), "◆ SLG-A → DLG-AB");
    EXPECT_EQ(faultBadgeAccessibleLabel("SLG-A"),
              "Fault classification: SLG-A. Click for details.");
}

TEST(StatusTexts, ClassificationPopoverRows) {
    protection::ClassificationTimeline t;
    t.segments = {{"SLG-A", {"A"}, "Single Line-to-Ground", 100.4, 130, 3},
                  {"DLG-AB", {"A", "B"}, "Double Line-to-Ground", 140, 180, 4},
                  {"Unknown", {}, "Unknown", 190, 200, 3}};
    // Each row ends where the next segment starts, and the last row ends at the given end time of
    // 250. With −1 the last row keeps its own end of 200, and 100.4 prints as 100.
    auto rows = classificationRows(t, 250);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, "100 → 140 ms");
    EXPECT_EQ(rows[0].duration, "40 ms");
    EXPECT_EQ(rows[1].phases, "A, B");
    EXPECT_EQ(rows[2].time, "190 → 250 ms");
    EXPECT_EQ(rows[2].phases, "—");
    EXPECT_EQ(classificationRows(t, -1)[2].time, "190 → 200 ms");
    // The first row starts at the inception when the scan found it later.
    EXPECT_EQ(classificationRows(t, -1, 96)[0].time, "96 → 140 ms");
    EXPECT_EQ(classificationRows(t, -1, 96)[0].duration, "44 ms");
    // An inception at 120, after the segment start, leaves the first row unchanged.
    EXPECT_EQ(classificationRows(t, -1, 120)[0].time, "100 → 140 ms");
    EXPECT_EQ(classificationMethodText("delta-dual"),
              "Delta sequences from V + I (highest accuracy)");
    EXPECT_EQ(classificationStepText(10), " half-cycle (10 ms)");
}

TEST(StatusTexts, NumbersPrintLikeTheRestOfTheInterface) {
    EXPECT_EQ(jsNumberText(0.1), "0.1");
    EXPECT_EQ(jsNumberText(1e21), "1e+21");
    EXPECT_EQ(jsNumberText(1.5e-8), "1.5e-8");
    // Halves round away from zero (0.5 → 1, 2.5 → 3), and a result that rounds to zero loses its
    // minus sign.
    EXPECT_EQ(fixedText(0.5, 0), "1");
    EXPECT_EQ(fixedText(2.5, 0), "3");
    EXPECT_EQ(fixedText(-0.04, 1), "0.0");
    EXPECT_EQ(fixedText(1.005, 2), "1.00");  // 1.005 is just below the half in binary
}

}  // namespace
}  // namespace velmor::viewer
