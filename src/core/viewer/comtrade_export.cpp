#include "core/viewer/comtrade_export.h"

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/comtrade/writer.h"
#include "core/viewer/annotations.h"

namespace velmor::viewer {

namespace {

uint32_t crc32(const std::string& bytes) {
    static const std::array<uint32_t, 256> TABLE = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::string storedZipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    constexpr uint64_t LIMIT = std::numeric_limits<uint32_t>::max();
    constexpr uint32_t DOS_DATE = (1 << 5) | 1;  // 1980-01-01: no clock read, same bytes every time
    std::string out;
    std::string directory;
    for (const auto& [name, content] : entries) {
        if (content.size() >= LIMIT || out.size() >= LIMIT || name.size() > 0xFFFF)
            throw std::runtime_error("The export is too large for a ZIP archive.");
        const uint32_t crc = crc32(content);
        const auto offset = static_cast<uint32_t>(out.size());
        const auto size = static_cast<uint32_t>(content.size());
        // Local file header: stored, UTF-8 names (bit 11).
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 1u << 11);
        put16(out, 0);
        put16(out, 0);
        put16(out, DOS_DATE);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);
        out += name;
        out += content;
        // Its central directory record.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 1u << 11);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, DOS_DATE);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint32_t>(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    if (out.size() + directory.size() >= LIMIT || entries.size() > 0xFFFF)
        throw std::runtime_error("The export is too large for a ZIP archive.");
    const auto directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

ComtradeExportFile exportComtrade(const comtrade::Recording& recording, const ViewState& state,
                                  const ComtradeExportChoice& choice) {
    comtrade::WriteComtradeInput input;
    input.metadata = &recording.metadata;
    input.samples = &recording.samples;
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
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
    if (choice.currentView && state.xRange) {
        const double reference = state.timeReferenceMs.value_or(0);
        input.timeRange =
            std::pair{state.xRange->first + reference, state.xRange->second + reference};
    }
    const comtrade::WriteComtradeResult written = comtrade::writeComtrade(input);
    std::optional<std::string> info;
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
    file.bytes = storedZipArchive(entries);
    file.filterName = "ZIP archive";
    return file;
}

}  // namespace velmor::viewer
