/*
 * Builds CSV cells and export file names. csvCell quotes a text and doubles its inner quotes only
 * when it holds a comma, a quote or a line break. csvValue leaves missing or non-finite numbers
 * blank, and analysisExportName joins the station stem, a label and an extension.
 */
#include "core/viewer/export_text.h"

#include <cmath>

#include "core/viewer/readout.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

std::string csvCell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // Each quote is doubled, so a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csvValue(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return "";
    return jsNumberText(*value);
}

std::string analysisExportName(std::string_view stationName, std::string_view what,
                               std::string_view extension) {
    return stationFileStem(stationName, "Recording") + "_" + std::string(what) + "." +
           std::string(extension);
}

}  // namespace velmor::viewer
