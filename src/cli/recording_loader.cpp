#include "cli/recording_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/comtrade/large_buffer.h"
#include "core/comtrade/text.h"

namespace velmor::cli {

namespace fs = std::filesystem;
using comtrade::toLowerAscii;

namespace {

const char* const KINDS[] = {"cfg", "dat", "cff", "hdr", "inf"};

std::optional<std::string>& slotOf(ResolvedFiles& r, const std::string& kind) {
    if (kind == "cfg") return r.cfg;
    if (kind == "dat") return r.dat;
    if (kind == "cff") return r.cff;
    if (kind == "hdr") return r.hdr;
    return r.inf;
}

// Extension after the last "." of the file name, lower-case; none when the
// dot is the name's first character.
std::string kindOf(const fs::path& p) {
    const std::string name = p.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    const std::string ext = toLowerAscii(name.substr(dot + 1));
    for (const char* k : KINDS)
        if (ext == k) return ext;
    return "";
}

std::string stemOf(const fs::path& p) {
    const std::string name = p.filename().string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(0, dot);
}

std::string osError(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Reads a whole file with the desktop program's size limit and messages.
std::string readFileBytes(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) throw std::runtime_error("The file " + path + " could not be opened: " + osError(ec.value()));
    if (!fs::is_regular_file(status)) throw std::runtime_error(path + " is not a file.");
    const auto size = fs::file_size(path, ec);
    if (ec) throw std::runtime_error("The file " + path + " could not be opened: " + osError(ec.value()));
    if (size > comtrade::MAX_FILE_BYTES)
        throw std::runtime_error("This file is " + std::to_string(size / 1048576) +
                                 " MB. Velmor Zuvadir opens files up to 250 MB.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("The file " + path + " could not be read: " + osError(errno));
    std::string bytes;
    comtrade::sizeOnce(bytes, static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<uint64_t>(in.gcount()) != size)
        throw std::runtime_error("The file " + path + " could not be read: " + osError(errno ? errno : EIO));
    return bytes;
}

}  // namespace

ResolvedFiles resolveRecording(const std::string& path) {
    const fs::path p(path);
    const std::string kind = kindOf(p);
    if (kind.empty())
        throw std::runtime_error("Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat).");
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw std::runtime_error("The file " + path + " could not be found.");
    const std::string stem = stemOf(p);
    if (stem.empty() || !comtrade::isValidUtf8(stem))
        throw std::runtime_error("The file name " + path + " is not supported.");
    ResolvedFiles r;
    r.name = stem;
    const std::string key = toLowerAscii(stem);
    bool exact[5] = {};
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = parent / it->path().filename();
        const std::string entryKind = kindOf(entry);
        if (entryKind.empty()) continue;
        const std::string entryStem = stemOf(entry);
        if (entryStem.empty() || !comtrade::isValidUtf8(entryStem) || toLowerAscii(entryStem) != key) continue;
        std::error_code fileEc;
        if (!fs::is_regular_file(entry, fileEc)) continue;
        const bool isExact = entryStem == stem;
        const size_t k = static_cast<size_t>(std::find(std::begin(KINDS), std::end(KINDS), entryKind) - std::begin(KINDS));
        auto& slot = slotOf(r, entryKind);
        if (!slot || (isExact && !exact[k])) {
            slot = entry.string();
            exact[k] = isExact;
        }
    }
    slotOf(r, kind) = path;
    return r;
}

comtrade::RecordingFileSet loadRecordingFiles(const std::string& path) {
    const ResolvedFiles r = resolveRecording(path);
    comtrade::RecordingFileSet set;
    auto load = [](const std::string& p) { return comtrade::NamedBytes{fileName(p), readFileBytes(p)}; };
    if (r.cff) {
        set.cff = load(*r.cff);
        return set;
    }
    if (r.cfg && r.dat) {
        set.cfg = load(*r.cfg);
        set.dat = load(*r.dat);
        // A header or information file that cannot be read is left out.
        try {
            if (r.hdr) set.hdr = load(*r.hdr);
        } catch (const std::exception&) {
        }
        try {
            if (r.inf) set.inf = load(*r.inf);
        } catch (const std::exception&) {
        }
        return set;
    }
    if (r.cfg)
        throw std::runtime_error("The .dat file for " + r.name +
                                 " was not found next to the .cfg file. Keep both files in the same folder.");
    if (r.dat)
        throw std::runtime_error("The .cfg file for " + r.name +
                                 " was not found next to the .dat file. Keep both files in the same folder.");
    throw std::runtime_error(fileName(path) + " is not a COMTRADE recording (.cff, or .cfg with .dat).");
}

comtrade::Recording openRecording(const std::string& path, std::vector<std::string>& warnings) {
    comtrade::ReadOptions options;
    options.warn = [&](const std::string& w) { warnings.push_back(w); };
    comtrade::Recording rec = comtrade::parseRecordingFiles(loadRecordingFiles(path), options);
    if (comtrade::isVelmorMergedHeader(rec.metadata.headerText))
        rec.metadata = comtrade::backfillMergedMetadata(rec.metadata, true);
    return rec;
}

}  // namespace velmor::cli
