#pragma once

// What the viewer's "Export COMTRADE" command writes: the channels the user
// chose (the visible ones or all), over the zoomed range or the whole
// recording, as one combined `.cff` file or a ZIP archive of `.cfg`, `.dat`
// and, with annotations, `.inf`. Values are the stored ones, in the scale
// of the file that was opened.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

struct ComtradeExportChoice {
    bool visibleOnly = true;         // "Visible only" / "All channels"
    bool currentView = true;         // "Current view" / "Full recording" (zoomed only)
    bool combined = true;            // "CFF" / "CFG + DAT"
    bool includeAnnotations = true;  // with annotations only
};

struct ComtradeExportFile {
    std::string name;  // "{baseName}.cff" or "{baseName}.zip"
    std::string bytes;
    std::string filterName;  // "COMTRADE file" or "ZIP archive"
};

// Builds the export of `recording` as the page shows it in `state`. The time
// range is the held zoom window (displayed time, shifted back by the time
// reference) when `currentView` is chosen; annotations go into the `.inf`
// block when chosen and present. Throws when the archive cannot be built.
ComtradeExportFile exportComtrade(const comtrade::Recording& recording, const ViewState& state,
                                  const ComtradeExportChoice& choice);

}  // namespace velmor::viewer
