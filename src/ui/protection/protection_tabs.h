#pragma once

// The viewer tabs of the protection area ("fault-id"; later the fault
// location, distance and other protection tabs), as the page offers them:
// each built when first shown.

#include <vector>

#include "ui/viewer/viewer_tab.h"

namespace velmor::ui {

std::vector<TabDefinition> protectionTabDefinitions();

}  // namespace velmor::ui
