#pragma once

// How annotations appear on the waveform chart: the cards each one shows
// (their texts, anchors and offset fields), moving a stamp to a new time,
// and why an `.inf` annotation block could not be read.
//
// Guarantees: every function is pure and never throws on a malformed record
// (missing fields read as 0 or empty text).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/viewer/annotation_tools.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

// One card of a drawn annotation: anchored at a time on the annotation's row
// (at the value `valueKey` names, else at the record's vertical fraction),
// placed at the offset its offset fields hold. Cards without offset fields
// (the measurements) sit centred above their anchor and do not move.
struct AnnotationCard {
    std::string timeKey;   // field with the anchor time
    std::string valueKey;  // field with the anchor value, empty when none
    std::string offsetXKey;
    std::string offsetYKey;
    std::string title;               // the label, shown first and edited in place
    std::vector<std::string> lines;  // the values under it
    double offsetX = 0;
    double offsetY = 0;
};

// The cards of one annotation, in drawing order: one for every type but
// "peak-markers", which has a positive and a negative card.
std::vector<AnnotationCard> annotationCards(const Annotation& annotation);

// The row keys an annotation is drawn on (empty for a full-width event
// marker; start and end rows for a cross-channel delta).
std::vector<int> annotationChannels(const Annotation& annotation);

// The record with one card moved to new offsets.
Annotation withCardOffset(const Annotation& annotation, const AnnotationCard& card, double x,
                          double y);

// A stamp dragged to `timeMs`: RMS and amplitude stamps snap to the nearest
// sample inside the recording and take its values again; notes and event
// markers take the time as it is. Other types are returned unchanged.
Annotation moveAnnotationTo(const Annotation& annotation, double timeMs,
                            const ClickedChannel& channel, double nominalFrequency);

// Why the annotation block of `.inf` text could not be read, in words for
// the user; nothing when there is no block or it was read whole.
std::optional<std::string> infAnnotationProblem(std::string_view infText);

}  // namespace velmor::viewer
