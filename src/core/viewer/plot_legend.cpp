/*
 * Legend visibility as value transforms: each function takes the state by value and returns the
 * changed copy, so the caller replaces its own state with the result.
 */
#include "core/viewer/plot_legend.h"

#include <algorithm>

namespace velmor::viewer {

LegendState legendAllVisible(size_t count) {
    return {std::vector<bool>(count, true)};
}

LegendState legendToggle(LegendState state, size_t i) {
    if (i < state.visible.size())
        state.visible[i] = !state.visible[i];
    return state;
}

LegendState legendIsolate(LegendState state, size_t i) {
    if (i >= state.visible.size())
        return state;
    // When true, every entry becomes visible; otherwise only entry i is.
    const bool onlyThis =
        state.visible[i] && std::count(state.visible.begin(), state.visible.end(), true) == 1;
    for (size_t k = 0; k < state.visible.size(); ++k)
        state.visible[k] = onlyThis || k == i;
    return state;
}

}  // namespace velmor::viewer
