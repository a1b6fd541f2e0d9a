#pragma once

// Tick rules of the kit's axes, installed on an axis of the plotting
// component. The values and labels come from core/viewer/plot_math.h.

#include <QString>
#include <vector>

class QCPAxis;

namespace velmor::ui::charts {

// Round 1–2–5 ticks, labels at least `minSpacingPx` apart along the axis,
// printed with the decimals the step needs.
void useRoundTicks(QCPAxis* axis, double minSpacingPx);

// A logarithmic axis with the log tick rule (mantissas 1–9, 1-2-3-5 or
// 1-2-5 by decade span) and its "k"/"M" labels. When the axis is too short
// for those ticks to stay `minGapPx` apart, only the decades are ticked.
void useLogTicks(QCPAxis* axis, double minGapPx);

// Ticks exactly at `positions`, labelled with `labels` (or the positions as
// short numbers when `labels` is shorter).
void useFixedTicks(QCPAxis* axis, const std::vector<double>& positions,
                   const std::vector<QString>& labels = {});

// The tick values the axis shows for its current range and size.
std::vector<double> shownTicks(QCPAxis* axis);

}  // namespace velmor::ui::charts
