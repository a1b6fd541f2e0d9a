#pragma once

// The viewer page's status-bar texts and the fault-classification popover
// rows, built from plain values so the widgets only lay them out.
//
// Date-times: a recording's start and trigger hold the configuration's
// wall-clock values as if they were UTC, so every clock text here is formatted
// from that value without a time-zone shift: the engineer sees the time the
// recorder wrote, whatever zone this computer is in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/fault_classification.h"

namespace velmor::viewer {

// A number as a script would print it: the shortest text that reads back
// to the same value, no exponent between 1e-7 and 1e21, "NaN" / "Infinity".
std::string jsNumberText(double v);

// A finite number written alone (surrounding white space allowed), else nothing.
std::optional<double> parseNumberText(std::string_view text);

// Fixed decimals ("toFixed"), "-0.0" printed as "0.0".
std::string fixedText(double v, int decimals);

// "Mar 7, 2024 14:05:09"; "—" for an invalid date-time.
std::string formatTriggerTime(comtrade::DateTimeMs ms);
// "2024-03-07T14:05:09.000Z"; "" for an invalid date-time.
std::string isoText(comtrade::DateTimeMs ms);

// "YYYY-MM-DD" and "HH:MM:SS.mmm" of a date-time.
std::string dateText(comtrade::DateTimeMs ms);
std::string clockText(comtrade::DateTimeMs ms);

// The file name without its last extension.
std::string fileNameBase(std::string_view fileName);

// The file, station and device items of the status bar.
struct StatusFileItems {
    std::string fileBase;                // after "File:"; tooltip the full name
    std::optional<std::string> station;  // when it differs from fileBase
    std::optional<std::string> device;   // when it differs from the station name
};
StatusFileItems statusFileItems(std::string_view fileName,
                                const comtrade::RecordingMetadata& metadata);

// "4.0 kHz" from 1000 Hz upwards, else "500 Hz".
std::string formatSampleRate(double rate);
inline constexpr std::string_view SAMPLE_RATE_TOOLTIP = "Click to edit sampling rate";
// "12A + 32D".
std::string channelCountText(size_t analogCount, size_t digitalCount);
// "123.4 ms".
std::string durationText(double ms);

// The fault badge: "◆ " in front of the label when evolving.
std::string faultBadgeText(std::string_view label, bool evolving);
// "Fault classification: <type>. Click for details."
std::string faultBadgeAccessibleLabel(std::string_view label);

// One row of the "Fault Classification" popover table.
struct ClassificationRow {
    std::string time;      // "12 → 57 ms"
    std::string duration;  // "45 ms"
    std::string type;
    std::string phases;  // "A, B" or "—"
};
// Each segment ends where the next begins; the last ends at the effective
// clearance when that is ≥ 0, else at its own end. The first starts at the
// effective inception when that is ≥ 0 and earlier than its own start.
std::vector<ClassificationRow> classificationRows(
    const protection::ClassificationTimeline& timeline, double effectiveClearanceMs,
    double effectiveInceptionMs = -1);
// The text of a method key; the key itself when unknown.
std::string classificationMethodText(std::string_view mode);
// " half-cycle (10 ms)", the text after "Step:".
std::string classificationStepText(double stepMs);

// "HH:MM:SS.mmm" of start + cursor; nothing when the start is not valid.
std::optional<std::string> cursorClockText(comtrade::DateTimeMs startTime, double cursorMs);

// "10.346 ms": the cursor minus the time reference, three decimals.
std::string cursorChipText(double cursorMs, std::optional<double> timeReferenceMs);
// "Δt = 2.000 ms" (|B − A|).
std::string deltaTimeText(double cursorA, double cursorB);

}  // namespace velmor::viewer
