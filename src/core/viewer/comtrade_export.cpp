/*
 * Turns a loaded recording and the viewer's state into one downloadable export. It keeps the
 * channels and computed signals that pass the visibility choice and, when asked, limits the time
 * range to the zoom window. The result goes to the COMTRADE writer, whose text blocks are packed
 * either into a single `.cff` or into a ZIP of `.cfg`, `.dat` and an optional `.inf`.
 */
#include "core/viewer/comtrade_export.h"

#include "core/comtrade/writer.h"
#include "core/comtrade/zip_archive.h"
#include "core/viewer/annotations.h"

namespace velmor::viewer {

ComtradeExportFile exportComtrade(const comtrade::Recording& recording, const ViewState& state,
                                  const ComtradeExportChoice& choice) {
    comtrade::WriteComtradeInput input;
    input.metadata = &recording.metadata;
    input.samples = &recording.samples;
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        // Each copied channel's recording position is recorded beside it. With visibleOnly off,
        // every channel passes.
        if (!choice.visibleOnly || state.visibleAnalog.count(static_cast<int>(i))) {
            input.analogChannels.push_back(recording.analogChannels[i]);
            input.analogIndices.push_back(static_cast<int>(i));
        }
    }
    for (size_t i = 0; i < recording.digitalChannels.size(); ++i) {
        if (!choice.visibleOnly || state.visibleDigital.count(static_cast<int>(i))) {
            input.digitalChannels.push_back(recording.digitalChannels[i]);
            input.digitalIndices.push_back(static_cast<int>(i));
        }
    }
    for (const auto& signal : state.computedSignals) {
        if (!choice.visibleOnly || signal.visible)
            input.computedSignals.push_back(&signal);
    }
    // Without a held zoom (xRange empty), the full recording is written even when currentView is
    // chosen. The displayed window is shifted by adding the time reference (0 when unset): xRange
    // [10, 20] with reference 5 gives [15, 25].
    if (choice.currentView && state.xRange) {
        const double reference = state.timeReferenceMs.value_or(0);
        input.timeRange =
            std::pair{state.xRange->first + reference, state.xRange->second + reference};
    }
    const comtrade::WriteComtradeResult written = comtrade::writeComtrade(input);
    std::optional<std::string> info;
    // An empty annotation list produces no `.inf`, so the ZIP then holds only the `.cfg` and
    // `.dat` entries.
    if (choice.includeAnnotations && !state.annotations.empty())
        info = serializeAnnotationsAsINF(state.annotations);

    ComtradeExportFile file;
    if (choice.combined) {
        file.name = written.baseName + ".cff";
        file.bytes = comtrade::toCFF(written, info);
        file.filterName = "COMTRADE file";
        return file;
    }
    std::vector<std::pair<std::string, std::string>> entries{
        {written.baseName + ".cfg", written.cfg}, {written.baseName + ".dat", written.dat}};
    if (info)
        entries.emplace_back(written.baseName + ".inf", *info);
    file.name = written.baseName + ".zip";
    file.bytes = comtrade::makeZipArchive(entries);
    file.filterName = "ZIP archive";
    return file;
}

}  // namespace velmor::viewer
