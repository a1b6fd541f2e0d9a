#pragma once

// The viewer tabs of the analysis area ("phasors", "harmonics"), as the
// page offers them: each built when first shown.

#include <vector>

#include "ui/viewer/viewer_tab.h"

namespace velmor::ui {

std::vector<TabDefinition> analysisTabDefinitions();

}  // namespace velmor::ui
