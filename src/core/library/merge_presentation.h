#pragma once

// What the merge dialog shows about an alignment and a validation: the
// summary card's texts, the "Using ..." line, the method buttons, the footer
// and whether "Merge" may run. Pure functions of the merge core's results.

#include <optional>
#include <string>

#include "core/library/library_rules.h"
#include "core/library/merge.h"

namespace velmor::library {

enum class SummaryDot { Green, Amber, Grey };

struct AlignmentSummary {
    std::string title;   // "Excellent alignment", "Good alignment", ...
    std::string detail;  // "Cross-validated to < 1 ms", ...
    SummaryDot dot = SummaryDot::Grey;
    std::string badge;  // "Clocks synced", "Clocks not synced" or empty
};
AlignmentSummary alignmentSummary(const AlignmentRecommendation& recommendation);

// The three alignment methods of the dialog, in button order.
enum class AlignmentChoice { FaultInception, Timestamp, Manual };
AlignmentChoice choiceOfMethod(const std::string& method);
std::string choiceLabel(AlignmentChoice choice);  // "Fault Detection", "Timestamps", "Manual"

// "Using fault detection alignment · Recording offset: 12.3 ms"
std::string alignmentUsingLine(const AlignmentResult& alignment);

// A method button's lines after its label: "REC" when it is the recommended
// method and not selected, the offset when its result is available, "Not
// available" when an automatic method's result has confidence 0.
struct MethodButtonText {
    bool recommended = false;
    std::optional<std::string> offset;
    bool available = true;
    std::string text(const std::string& label) const;  // lines joined by line feeds
};
MethodButtonText methodButtonText(AlignmentChoice choice, AlignmentChoice selected,
                                  const AlignmentRecommendation& recommendation,
                                  const std::optional<AlignmentResult>& manual);

// "Output: 1.25 s · Overlap: 950 ms · 4.0 kHz"; nothing without a window and overlap.
std::optional<std::string> mergeFooterText(const MergeValidation& validation);

bool canMerge(const std::optional<MergeValidation>& validation,
              const std::optional<AlignmentResult>& alignment, size_t analogChannelsSelected);

// A source's name in the dialog: its station name, else its file name.
std::string mergeSourceTitle(const RecordingView& row, const comtrade::Recording* parsed);

// "Successfully merged {A} and {B}. The new recording is available in your library."
std::string mergeCompleteText(const std::string& titleA, const std::string& titleB);

}  // namespace velmor::library
