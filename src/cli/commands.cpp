/*
 * Implements the `info`, `export` and `encodings` commands together with helpers shared with other
 * commands: writing a file atomically and checking an encoding name. Each command opens recordings
 * through openRecording with the chosen encoding. `info` prints one JSON line per file and carries
 * on past failures, while `export` renders a single recording as CSV, CFF or a ZIP of COMTRADE
 * files. Its bytes then go either to a file through writeFileAtomically or straight to the output
 * stream.
 */
#include "cli/commands.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/recording_json.h"
#include "cli/recording_loader.h"
#include "core/comtrade/text.h"
#include "core/comtrade/text_encoding.h"
#include "core/comtrade/writer.h"
#include "core/comtrade/zip_archive.h"

namespace velmor::cli {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// A field containing a comma, quote, CR or LF is wrapped in quotes with inner quotes doubled, e.g.
// a"b,c becomes "a""b,c"; other fields pass through unchanged.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

// The header is time_ms followed by analog names, then digital names. Each sample row follows the
// same column order, with NaN analog values left empty and digital states written as integers.
std::string toCsv(const comtrade::Recording& rec) {
    std::string out = "time_ms";
    for (const auto& ch : rec.analogChannels) out += "," + csvField(ch.name);
    for (const auto& ch : rec.digitalChannels) out += "," + csvField(ch.name);
    out += "\n";
    const auto& s = rec.samples;
    for (size_t k = 0; k < s.size(); ++k) {
        out += comtrade::formatShortest(s.timestamps[k]);
        for (const auto& a : s.analog) {
            out.push_back(',');
            if (!std::isnan(a[k])) out += comtrade::formatShortest(a[k]);
        }
        for (const auto& d : s.digital) {
            out.push_back(',');
            out += std::to_string(d[k]);
        }
        out.push_back('\n');
    }
    return out;
}

// Lists every analog and digital index in order, so the writer emits all channels as they appear
// in the recording.
comtrade::WriteComtradeResult writeAll(const comtrade::Recording& rec) {
    comtrade::WriteComtradeInput in;
    in.metadata = &rec.metadata;
    in.samples = &rec.samples;
    in.analogChannels = rec.analogChannels;
    in.digitalChannels = rec.digitalChannels;
    for (size_t i = 0; i < rec.analogChannels.size(); ++i) in.analogIndices.push_back(static_cast<int>(i));
    for (size_t i = 0; i < rec.digitalChannels.size(); ++i) in.digitalIndices.push_back(static_cast<int>(i));
    return comtrade::writeComtrade(in);
}

}  // namespace

// Writes to a hidden temporary file in the target's own folder and then renames it over the
// target, so readers never see a partial file. Staying in the same folder keeps the rename on one
// filesystem. The random suffix keeps concurrent writers apart, and every failure removes the
// temporary file and throws runtime_error.
void writeFileAtomically(const std::string& path, const std::string& bytes) {
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    const fs::path temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(rd()));
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("Could not write " + path + ".");
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.flush();
        // Checking the stream after flush catches write errors before the rename could replace a
        // good target with a truncated file.
        if (!f) {
            f.close();
            std::error_code ec;
            fs::remove(temp, ec);
            throw std::runtime_error("Could not write " + path + ".");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("Could not write " + path + ".");
    }
}

int runEncodings(std::ostream& out) {
    for (const auto& offer : comtrade::offeredTextEncodings()) {
        std::string name(offer.name);
        // Pads each name to at least 15 columns while always leaving at least two spaces: "UTF-8"
        // (5 characters) becomes 15, and a 14-character name becomes 16.
        name.resize(std::max<size_t>(name.size() + 2, 15), ' ');
        out << name << offer.description << "\n";
    }
    out << "Other ICU names and aliases (cp1251, gbk, sjis, latin1, ...) are accepted too.\n";
    return 0;
}

// Returns the canonical spelling of an accepted name; an unknown name throws invalid_argument with
// suggestions.
std::string checkedEncodingName(const std::string& name) {
    if (auto canonical = comtrade::canonicalTextEncoding(name)) return *canonical;
    throw std::invalid_argument(
        "Unknown text encoding \"" + name +
        "\". Use a code page name such as windows-1251, GB18030, Shift_JIS, windows-1252 or UTF-8; "
        "\"velmor-cli encodings\" lists the common ones.");
}

// One JSON line per file. A file that fails to open gives an error line and sets status 1, but the
// remaining files are still processed.
int runInfo(const std::vector<std::string>& files, std::ostream& out, const std::string& encoding) {
    int status = 0;
    for (const auto& file : files) {
        std::vector<std::string> warnings;
        json line;
        try {
            const comtrade::Recording rec = openRecording(file, warnings, encoding);
            json analog = json::array(), digital = json::array();
            for (const auto& ch : rec.analogChannels) analog.push_back(toJson(ch));
            for (const auto& ch : rec.digitalChannels) digital.push_back(toJson(ch));
            const auto& t = rec.samples.timestamps;
            line = {{"file", file},
                    {"ok", true},
                    {"metadata", toJson(rec.metadata)},
                    {"analogChannels", analog},
                    {"digitalChannels", digital},
                    {"sampleCount", t.size()},
                    {"firstTimeMs", t.empty() ? json(nullptr) : json(t.front())},
                    {"lastTimeMs", t.empty() ? json(nullptr) : json(t.back())},
                    {"warnings", warnings}};
        } catch (const std::exception& e) {
            line = {{"file", file}, {"ok", false}, {"error", e.what()}};
            status = 1;
        }
        out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
    return status;
}

// Returns 2 for an unknown format and 1 for load or write failures. The ZIP holds the .cfg and
// .dat files, plus .inf only when the recording has info text.
int runExport(const std::string& file, const std::string& format,
              const std::optional<std::string>& outPath, std::ostream& out, std::ostream& err,
              const std::string& encoding) {
    try {
        std::vector<std::string> warnings;
        const comtrade::Recording rec = openRecording(file, warnings, encoding);
        std::string bytes;
        if (format == "csv") {
            bytes = toCsv(rec);
        } else if (format == "cff") {
            bytes = comtrade::serializeComtradeAsCFF(rec);
        } else if (format == "zip") {
            const auto written = writeAll(rec);
            std::vector<std::pair<std::string, std::string>> entries = {
                {written.baseName + ".cfg", written.cfg}, {written.baseName + ".dat", written.dat}};
            if (rec.metadata.infoText) entries.emplace_back(written.baseName + ".inf", *rec.metadata.infoText);
            bytes = comtrade::makeZipArchive(entries);
        } else {
            err << "Unknown format \"" << format << "\": use csv, cff or zip.\n";
            return 2;
        }
        if (outPath)
            writeFileAtomically(*outPath, bytes);
        else
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
