#pragma once

// Visibility of a chart's legend entries under clicks: a click toggles one
// entry; a double-click isolates it (only that entry stays shown), and a
// double-click on an entry that is already the only one shown brings every
// entry back. A double-click arrives after the click of its first press, so
// the chart applies `legendIsolate` to the state from before that click.

#include <cstddef>
#include <vector>

namespace velmor::viewer {

struct LegendState {
    std::vector<bool> visible;
    bool operator==(const LegendState&) const = default;
};

LegendState legendAllVisible(size_t count);

// Entry i shown ↔ hidden; an index out of range changes nothing.
LegendState legendToggle(LegendState state, size_t i);

// Only entry i shown; or, when i already is the only entry shown, all shown.
LegendState legendIsolate(LegendState state, size_t i);

}  // namespace velmor::viewer
