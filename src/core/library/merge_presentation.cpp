/*
 * Turns the merge core's alignment recommendation, alignment results and validation into the
 * strings and flags that the merge dialog shows. `alignmentSummary` maps the sync status to a dot
 * colour, a badge and two texts. `choiceOfMethod` and `choiceLabel` translate between method
 * strings and the three button choices, and `methodButtonText` uses `choiceOfMethod` to decide
 * which button carries REC. `mergeFooterText` and `canMerge` read the validation, while
 * `mergeSourceTitle` and `mergeCompleteText` name the two sources. None of the functions keeps
 * state, so they can be called in any order.
 */
#include "core/library/merge_presentation.h"

#include <cmath>

namespace velmor::library {

namespace {

// Rounds up before truncating to an integer, so 0.2 gives "1" and 2.01 gives "3". The text never
// has decimals.
std::string wholeMs(double ms) {
    return std::to_string(static_cast<long long>(std::ceil(ms)));
}

}  // namespace

AlignmentSummary alignmentSummary(const AlignmentRecommendation& r) {
    AlignmentSummary s;
    // Exact string match. Any status other than "synced" or "not-synced", including an empty one,
    // falls through to the default grey dot with no badge.
    if (r.syncStatus == "synced") {
        s.dot = SummaryDot::Green;
        s.badge = "Clocks synced";
        // Only an accuracy that is present and strictly below 1 ms earns "Excellent". An accuracy
        // of exactly 1.0 goes to "Good" and prints "~1 ms".
        if (r.estimatedAccuracyMs && *r.estimatedAccuracyMs < 1) {
            s.title = "Excellent alignment";
            s.detail = "Cross-validated to < 1 ms";
        } else {
            s.title = "Good alignment";
            // Example: an accuracy of 2.3 becomes "Cross-validated to ~3 ms". With no accuracy the
            // detail is just "Cross-validated".
            s.detail = r.estimatedAccuracyMs
                           ? "Cross-validated to ~" + wholeMs(*r.estimatedAccuracyMs) + " ms"
                           : std::string("Cross-validated");
            // The timezone note is appended only in the "Good" branch, so an "Excellent" summary
            // never shows it, even when a correction was applied.
            if (r.timestampResult.timezoneCorrectionHours)
                s.detail += " · " + formatHoursOffset(*r.timestampResult.timezoneCorrectionHours) +
                            " timezone offset corrected";
        }
    } else if (r.syncStatus == "not-synced") {
        s.dot = SummaryDot::Amber;
        s.badge = "Clocks not synced";
        s.title = "Estimated alignment";
        // Fixed text that does not depend on `estimatedAccuracyMs`, even when the recommendation
        // carries one.
        s.detail = "~10-15 ms typical for unsynchronized relays";
    } else {
        // The dot keeps its Grey default and the badge stays empty.
        s.title = "Alignment computed";
        s.detail = "Accuracy could not be cross-validated";
    }
    return s;
}

// Any string other than "timestamp" or "manual", including an empty or unknown method, maps to
// FaultInception.
AlignmentChoice choiceOfMethod(const std::string& method) {
    if (method == "timestamp")
        return AlignmentChoice::Timestamp;
    if (method == "manual")
        return AlignmentChoice::Manual;
    return AlignmentChoice::FaultInception;
}

std::string choiceLabel(AlignmentChoice choice) {
    // The switch covers all three enumerators. The empty return is reached only for a value
    // outside them.
    switch (choice) {
        case AlignmentChoice::FaultInception:
            return "Fault Detection";
        case AlignmentChoice::Timestamp:
            return "Timestamps";
        case AlignmentChoice::Manual:
            return "Manual";
    }
    return {};
}

std::string alignmentUsingLine(const AlignmentResult& alignment) {
    // Any method other than "fault-inception" and "timestamp" reads as "manual" here.
    const char* how = alignment.method == "fault-inception" ? "fault detection"
                      : alignment.method == "timestamp"     ? "timestamps"
                                                            : "manual";
    return std::string("Using ") + how +
           " alignment · Recording offset: " + formatOffsetMs(alignment.offsetMs);
}

// Lines always come in this order: label, "REC", offset, "Not available". For example, a
// recommended, unselected button with an offset gives the label, then "REC", then the offset text,
// separated by line feeds.
std::string MethodButtonText::text(const std::string& label) const {
    std::string out = label;
    if (recommended)
        out += "\nREC";
    if (offset)
        out += "\n" + *offset;
    if (!available)
        out += "\nNot available";
    return out;
}

MethodButtonText methodButtonText(AlignmentChoice choice, AlignmentChoice selected,
                                  const AlignmentRecommendation& r,
                                  const std::optional<AlignmentResult>& manual) {
    MethodButtonText t;
    // The selected button never shows REC, even when it is the recommended method.
    t.recommended = choice != selected && choice == choiceOfMethod(r.recommended);
    // Automatic choices read their result from the recommendation. Manual uses the caller's manual
    // result, and the pointer is null when there is none.
    const AlignmentResult* result = choice == AlignmentChoice::FaultInception ? &r.faultResult
                                    : choice == AlignmentChoice::Timestamp    ? &r.timestampResult
                                    : manual                                  ? &*manual
                                                                              : nullptr;
    // A confidence of 0 or below counts as no result, so the button shows no offset.
    if (result && result->confidence > 0)
        t.offset = formatOffsetMs(result->offsetMs);
    // Manual is always available, even without a manual result. Automatic methods need a result
    // with positive confidence.
    t.available = choice == AlignmentChoice::Manual || (result && result->confidence > 0);
    return t;
}

std::optional<std::string> mergeFooterText(const MergeValidation& v) {
    // Both the window and the overlap must be present. If either is missing, no footer is returned
    // rather than a partial one.
    if (!v.mergeWindowMs || !v.overlapMs)
        return std::nullopt;
    // Each duration is the interval's end minus its start. The sample rate is the validation's
    // target rate.
    return "Output: " + formatDurationMs(v.mergeWindowMs->end - v.mergeWindowMs->start) +
           " · Overlap: " + formatDurationMs(v.overlapMs->end - v.overlapMs->start) + " · " +
           formatRateHz(v.targetSampleRate);
}

bool canMerge(const std::optional<MergeValidation>& validation,
              const std::optional<AlignmentResult>& alignment, size_t analogChannelsSelected) {
    // All four conditions must hold: a validation that is present and valid, an alignment with
    // positive confidence, and at least one analog channel selected.
    return validation && validation->valid && alignment && alignment->confidence > 0 &&
           analogChannelsSelected > 0;
}

std::string mergeSourceTitle(const RecordingView& row, const comtrade::Recording* parsed) {
    // A parsed recording's station name takes precedence over the library row's. `parsed` may be
    // null, in which case only the row is used.
    if (parsed && !parsed->metadata.stationName.empty())
        return parsed->metadata.stationName;
    if (!row.station_name.empty())
        return row.station_name;
    // Last resort: the file name is returned even if it is empty.
    return row.file_name;
}

std::string mergeCompleteText(const std::string& titleA, const std::string& titleB) {
    return "Successfully merged " + titleA + " and " + titleB +
           ". The new recording is available in your library.";
}

}  // namespace velmor::library
