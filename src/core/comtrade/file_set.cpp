/*
 * Turns uploaded COMTRADE files into Recordings. The input is either one .cff container, which is
 * split into its CFG, DAT, HDR and INF sections, or a .cfg with its .dat plus an optional .hdr and
 * .inf. The texts of one recording are decoded together by TextReader so that they share one
 * legacy code page. The configuration is then parsed, the data decoded against it and validated,
 * and buildRecording merges the configuration and header facts into metadata.
 * redecodeRecordingTexts repeats only the text path in a chosen encoding and copies the text
 * fields onto an existing recording, keeping its samples. groupFilesIntoSets sorts candidate files
 * by base name into complete sets and sets still waiting for a partner.
 */
#include "core/comtrade/file_set.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/comtrade/cfg_parser.h"
#include "core/comtrade/text.h"
#include "core/comtrade/time_base.h"
#include "core/comtrade/text_encoding.h"

namespace velmor::comtrade {

namespace {

// Shared by parseCFFFile and redecodeRecordingTexts, so both report a CFF without a CFG section
// the same way.
const char* const MISSING_CFG =
    "CFF parse error: Missing CFG section. A valid CFF file must contain a '--- file type: CFG "
    "---' section.";
// Thrown when a set has neither a .cff nor both a .cfg and a .dat.
const char* const INCOMPLETE_SET = "A recording needs a .cff file, or a .cfg file with its .dat file.";

const char* const NO_VALID_FILES =
    "No valid COMTRADE files found. Please upload .cfg + .dat files or .cff files.";

// Only ASCII letters and digits count, whatever the C locale.
bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One recognised section marker line. format is set only for a DAT marker that names one of the
// four formats. byteCount is set when a colon and digits follow, and it marks the section as raw
// bytes.
struct Marker {
    std::string type;                 // "cfg", "dat", "hdr", "inf"
    std::optional<std::string> format;  // named after DAT, upper-case
    std::optional<uint64_t> byteCount;
};

// A whole line "---", white space, "file", white space, "type:", white space,
// CFG|DAT|HDR|INF, white space, "---"; any letter case. A DAT marker may name
// its format and, after a colon, the byte count of a raw data section.
std::optional<Marker> parseMarker(std::string_view line) {
    // i is the one cursor that the lambdas below all advance. A failed expectWord leaves it where
    // it was.
    size_t i = 0;
    // Returns how many characters it skipped, so callers can demand at least one separator.
    auto skipSpace = [&] {
        const size_t start = i;
        while (i < line.size() && isAsciiSpace(line[i])) ++i;
        return i - start;
    };
    // Compares case-insensitively, so the word passed in must be lower-case.
    auto expectWord = [&](std::string_view word) {
        if (line.size() - i < word.size()) return false;
        if (toLowerAscii(line.substr(i, word.size())) != word) return false;
        i += word.size();
        return true;
    };
    // May return an empty string when no letter or digit follows; the type check below then
    // rejects the line.
    auto readWord = [&] {
        const size_t start = i;
        while (i < line.size() && isLetterOrDigit(line[i])) ++i;
        return toUpperAscii(line.substr(start, i - start));
    };
    if (!expectWord("---")) return std::nullopt;
    skipSpace();
    if (!expectWord("file")) return std::nullopt;
    // "---file" may be written without a space, but "file" and "type:" must be separated by white
    // space.
    if (skipSpace() == 0) return std::nullopt;
    if (!expectWord("type:")) return std::nullopt;
    skipSpace();
    const std::string type = readWord();
    if (type != "CFG" && type != "DAT" && type != "HDR" && type != "INF") return std::nullopt;
    Marker marker{toLowerAscii(type), std::nullopt, std::nullopt};
    // The format is optional. Without it the line must go straight to the closing "---". For
    // example, "--- file type: DAT BINARY: 1024 ---" yields format BINARY and byteCount 1024.
    const size_t gap = skipSpace();
    if (type == "DAT" && gap > 0 && i < line.size() && isLetterOrDigit(line[i])) {
        const std::string format = readWord();
        // An unknown format name means the line is not a marker at all, so it stays content of the
        // current section.
        if (format != "ASCII" && format != "BINARY" && format != "BINARY32" && format != "FLOAT32")
            return std::nullopt;
        marker.format = format;
        skipSpace();
        if (i < line.size() && line[i] == ':') {
            ++i;
            skipSpace();
            const size_t start = i;
            uint64_t count = 0;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
                // Digits beyond 2^60 are still consumed but no longer added, so a long digit run
                // cannot overflow; the count is later clamped to the bytes that remain.
                if (count < (1ULL << 60)) count = count * 10 + static_cast<uint64_t>(line[i] - '0');
                ++i;
            }
            // A colon with no digits after it rejects the line.
            if (i == start) return std::nullopt;
            marker.byteCount = count;
            skipSpace();
        }
    }
    if (!expectWord("---")) return std::nullopt;
    skipSpace();
    // Anything but white space after the closing "---" rejects the line.
    if (i != line.size()) return std::nullopt;
    return marker;
}

// Maps an empty string to nullopt, so that a blank section and an absent one look alike.
std::optional<std::string> nonEmpty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return nonEmpty(trim(*s));
}

// "digits, optional white space, a comma" at the start of the first line.
bool looksLikeAsciiData(std::string_view trimmedText) {
    // Base64 never contains a comma, so a digit run followed by a comma cannot be base64. "1, 0,
    // 5" passes, while "12ab" and "QUJD" do not. Skipping white space stops at a newline, so the
    // comma must be on the first line.
    size_t i = 0;
    while (i < trimmedText.size() && isAsciiSpace(trimmedText[i]) && trimmedText[i] != '\n') ++i;
    const size_t digits = i;
    while (i < trimmedText.size() && trimmedText[i] >= '0' && trimmedText[i] <= '9') ++i;
    if (i == digits) return false;
    while (i < trimmedText.size() && isAsciiSpace(trimmedText[i]) && trimmedText[i] != '\n') ++i;
    return i < trimmedText.size() && trimmedText[i] == ',';
}

std::string extensionOf(std::string_view name) {
    // Uses the last dot and keeps it in the result, lower-cased: "rec.2024.CFG" gives ".cfg", and
    // a name without a dot gives "".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "";
    return toLowerAscii(name.substr(dot));
}

std::string baseNameOf(std::string_view name) {
    // Lower-cased, so "Fault1.CFG" and "fault1.dat" share the base "fault1" and fall into one set.
    const size_t dot = name.rfind('.');
    return toLowerAscii(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value after a label ending at `afterLabel`: two or more spaces or tabs,
// then a character that is not white space, then the rest of the line. With
// `loose`, any characters of the line may stand between label and gap.
std::optional<std::string> valueAfterLabel(std::string_view header, size_t afterLabel, bool loose) {
    // find returns npos on the last line; min turns that into the end of the header.
    const size_t lineEnd = std::min(header.find('\n', afterLabel), header.size());
    size_t k = afterLabel;
    while (k < lineEnd) {
        size_t r = k;
        while (r < lineEnd && isBlank(header[r])) ++r;
        // A value needs a run of at least two spaces or tabs followed by a non-space. With "file
        // comment   Feeder 3", the gap is 3 and the value is "Feeder 3". Strict labels fail at
        // once on a colon or a single space.
        if (r - k >= 2 && r < lineEnd && !isAsciiSpace(header[r])) {
            std::string_view value = header.substr(r, lineEnd - r);
            if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
            return trim(value);
        }
        if (!loose) return std::nullopt;
        // Steps past a short blank run or by one character, so the loose scan always moves
        // forward.
        k = r > k ? r : k + 1;
    }
    return std::nullopt;
}

// The leftmost match of any of the labels (lower-case), letters in any case.
std::optional<std::string> findHeaderValue(std::string_view header, const std::string& lower,
                                           std::initializer_list<std::pair<std::string_view, bool>> labels) {
    // lower must be the ASCII lower-case copy of header, which has the same length, so positions
    // found in lower index header and values keep their original case.
    std::optional<std::string> best;
    size_t bestAt = std::string::npos;
    for (const auto& [label, loose] : labels) {
        // at < bestAt stops scanning a label once it is past the best match so far. An occurrence
        // without a valid value does not stop the search; the next occurrence is tried.
        for (size_t at = lower.find(label); at != std::string::npos && at < bestAt;
             at = lower.find(label, at + 1)) {
            if (auto v = valueAfterLabel(header, at + label.size(), loose)) {
                best = std::move(v);
                bestAt = at;
                break;
            }
        }
    }
    return best;
}

// The recording of decoded data, on the time axis the stamps or the declared
// rates give (see time_base.h).
Recording assembleRecording(ComtradeConfig config, RecordingSamples samples,
                            std::optional<std::string> headerText,
                            std::optional<std::string> infoText) {
    // Runs before buildRecording, so that duration and effective rate are computed from the
    // timestamps it leaves behind.
    std::optional<std::string> timeBaseWarning = applyDeclaredTimeBase(config, samples.timestamps);
    Recording rec = buildRecording(std::move(config), std::move(samples), std::move(headerText),
                                   std::move(infoText));
    rec.metadata.timeBaseWarning = std::move(timeBaseWarning);
    return rec;
}

std::string_view withoutByteOrderMark(std::string_view utf8) {
    // Strips only a UTF-8 byte order mark. Legacy code-page text is returned unchanged.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    return utf8;
}

// The canonical name of the code page a caller chose; empty for detection.
std::string chosenEncoding(std::string_view name) {
    // A blank name selects detection. An unknown name throws instead of falling back.
    if (trimView(name).empty()) return {};
    if (auto canonical = canonicalTextEncoding(name)) return *canonical;
    throw ParseError("Unknown text encoding \"" + std::string(name) + "\".");
}

// The texts of one recording read together: the ones that are valid UTF-8 as
// UTF-8, the others in one code page, `chosen` or the one detected over all
// of them, so that a short header reads in the code page of its configuration.
class TextReader {
public:
    // Null entries (an absent hdr or inf) are skipped. Texts that are not valid UTF-8 are joined
    // with newlines so that detection judges them all together. Bytes of 0x80 and above are looked
    // for only in valid texts, to tell UTF-8 from plain ASCII for reporting.
    TextReader(std::initializer_list<const std::string*> raws, std::string chosen) {
        std::string others;
        bool anyHigh = false;
        for (const std::string* raw : raws) {
            if (!raw) continue;
            if (!isValidUtf8(*raw)) {
                others.append(*raw);
                others.push_back('\n');
            } else if (!anyHigh) {
                anyHigh = std::any_of(raw->begin(), raw->end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            }
        }
        if (!others.empty())
            m_legacy = chosen.empty() ? detectLegacyEncoding(others) : std::move(chosen);
        // Reports the legacy code page if any text needed one, UTF-8 if some valid text has a byte
        // of 0x80 or above, and ASCII otherwise.
        m_reported = !others.empty() ? m_legacy
                     : anyHigh       ? std::string(UTF8_ENCODING)
                                     : std::string(ASCII_ENCODING);
    }

    // Decides per text. m_legacy stays empty when every text at construction was valid UTF-8, so
    // read should get only those same texts.
    std::string read(std::string_view raw) const {
        if (isValidUtf8(raw)) return std::string(withoutByteOrderMark(raw));
        return decodeInEncoding(raw, m_legacy);
    }
    const std::string& reported() const { return m_reported; }

private:
    std::string m_legacy;
    std::string m_reported;
};

}  // namespace

// Single-text variant: detection looks at this text alone, not at the rest of its recording.
std::string readComtradeText(std::string_view bytes, std::string_view encoding) {
    if (isValidUtf8(bytes)) return std::string(withoutByteOrderMark(bytes));
    return decodeInEncoding(bytes, encoding.empty() ? detectLegacyEncoding(bytes) : encoding);
}

CffSections splitCffSections(std::string_view content, std::string_view encoding) {
    // The byte order mark goes before splitting, so that a marker on the first line still matches.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    // seen records that a marker appeared. present additionally demands content, so an empty
    // section counts as absent.
    struct Acc {
        std::string data;
        bool seen = false;
    };
    Acc cfg, dat, hdr, inf;
    // Lines before the first marker belong to no section and are dropped.
    Acc* current = nullptr;
    CffSections out;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = pos;
        while (end < content.size() && content[end] != '\n' && content[end] != '\r') ++end;
        size_t next = end;
        if (next < content.size()) next += (content[next] == '\r' && next + 1 < content.size() && content[next + 1] == '\n') ? 2 : 1;
        const std::string_view line = content.substr(pos, end - pos);
        pos = next;

        if (const auto marker = parseMarker(line)) {
            current = marker->type == "cfg" ? &cfg : marker->type == "dat" ? &dat
                    : marker->type == "hdr" ? &hdr : &inf;
            // Only the first DAT marker sets the format.
            if (current == &dat && !dat.seen) out.datFormat = marker->format;
            current->seen = true;
            // Only DAT markers carry a byte count, so the raw bytes always go to dat. Exactly that
            // many bytes are taken verbatim, clamped to what remains: a count of 1000 with 600
            // bytes left takes 600.
            if (marker->byteCount) {
                const size_t take = static_cast<size_t>(
                    std::min<uint64_t>(*marker->byteCount, content.size() - pos));
                dat.data.append(content.substr(pos, take));
                out.datIsRaw = true;
                pos += take;
                current = nullptr;  // what follows the raw bytes belongs to no section
            }
            continue;
        }
        if (current) {
            current->data.append(line);
            current->data.push_back('\n');
        }
    }
    auto present = [](const Acc& acc) { return acc.seen && !acc.data.empty() ? &acc.data : nullptr; };
    // Only the text sections are decoded together; DAT content takes no part in encoding
    // detection.
    const TextReader reader({present(cfg), present(hdr), present(inf)}, std::string(encoding));
    auto finish = [&](Acc& acc) -> std::optional<std::string> {
        if (!present(acc)) return std::nullopt;
        return reader.read(acc.data);
    };
    out.cfg = finish(cfg);
    out.hdr = finish(hdr);
    out.inf = finish(inf);
    out.textEncoding = reader.reported();
    // Data text is digits or base64: any reading of other bytes will do.
    if (present(dat))
        out.dat = out.datIsRaw || isValidUtf8(dat.data) ? std::move(dat.data) : decodeWindows1252(dat.data);
    return out;
}

// Searches a lower-cased copy, so labels match in any letter case.
HeaderFacts readHeaderFacts(std::string_view header) {
    const std::string lower = toLowerAscii(header);
    HeaderFacts facts;
    facts.deviceDesignation =
        findHeaderValue(header, lower, {{"device designation", false}, {"opis urz", true}});
    facts.fileComment =
        findHeaderValue(header, lower, {{"file comment", false}, {"komentarz o pliku", false}});
    return facts;
}

Recording buildRecording(ComtradeConfig config, RecordingSamples samples,
                         std::optional<std::string> headerText, std::optional<std::string> infoText) {
    Recording rec;
    RecordingMetadata& m = rec.metadata;
    HeaderFacts facts;
    if (headerText && !headerText->empty()) facts = readHeaderFacts(*headerText);

    // Station name falls back in order: the configuration, then the header's file comment, then
    // its device designation, then empty.
    m.stationName = !config.stationName.empty()      ? config.stationName
                    : facts.fileComment              ? *facts.fileComment
                    : facts.deviceDesignation        ? *facts.deviceDesignation
                                                     : std::string();
    // The designation fills deviceId only when the configuration named the station, so without one
    // it is never used for both fields.
    m.deviceId = !config.deviceId.empty() ? config.deviceId
                 : (!config.stationName.empty() && facts.deviceDesignation) ? *facts.deviceDesignation
                                                                            : std::string();
    m.revisionYear = config.revisionYear;
    m.totalAnalogChannels = config.totalAnalogChannels;
    m.totalDigitalChannels = config.totalDigitalChannels;
    m.nominalFrequency = config.nominalFrequency;
    m.sampleRates = config.sampleRates;
    m.startTime = config.startTime;
    m.triggerTime = config.triggerTime;
    m.dataFileType = config.dataFileType;
    m.timeMult = config.timeMult;
    // Names run analog first, then digital, each in configuration order.
    for (const auto& ch : config.analogChannels) m.channelNames.push_back(ch.name);
    for (const auto& ch : config.digitalChannels) m.channelNames.push_back(ch.name);
    m.durationMs = computeDurationMs(samples.timestamps);
    m.effectiveSampleRate = computeEffectiveSampleRate(config.sampleRates, samples.timestamps);
    if (headerText && !headerText->empty()) m.headerText = std::move(headerText);
    if (infoText && !infoText->empty()) m.infoText = std::move(infoText);

    // The channels are moved out only after every read of config above.
    rec.analogChannels = std::move(config.analogChannels);
    rec.digitalChannels = std::move(config.digitalChannels);
    rec.samples = std::move(samples);
    return rec;
}

Recording parseComtradeFiles(std::string_view configText, std::string_view dataBytes,
                             std::optional<std::string> headerText,
                             std::optional<std::string> infoText, const ReadOptions& options) {
    // The order matters: the data can only be decoded against the parsed configuration, and
    // validation needs both. Any step may throw ParseError.
    ComtradeConfig config = parseConfiguration(configText);
    RecordingSamples samples = decodeDataFile(dataBytes, config, options.warn, options.limits);
    validateDecodedData(config, samples, options.warn);
    return assembleRecording(std::move(config), std::move(samples), std::move(headerText),
                             std::move(infoText));
}

Recording parseCFFFile(std::string_view content, const ReadOptions& options) {
    // An unknown encoding name throws before any section is parsed.
    CffSections sections = splitCffSections(content, chosenEncoding(options.textEncoding));
    if (!sections.cfg) throw ParseError(MISSING_CFG);
    if (!sections.dat)
        throw ParseError(
            "CFF parse error: Missing DAT section. A valid CFF file must contain a '--- file type: "
            "DAT ---' section.");

    ComtradeConfig config = parseConfiguration(trim(*sections.cfg));
    // Kept so the declared type can be restored after decoding with the actual one.
    const std::string declared = config.dataFileType;

    std::string dataBytes;
    std::string decodeAs;
    // Raw bytes are used verbatim in the format the marker names, or else the declared one.
    if (sections.datIsRaw) {
        dataBytes = std::move(*sections.dat);
        decodeAs = sections.datFormat.value_or(declared);
    } else {
        const std::string named = sections.datFormat.value_or(declared);
        const std::string_view trimmed = trimView(*sections.dat);
        // A text section is ASCII if named so or if it looks like ASCII records; otherwise it is
        // base64 with all white space removed. A section named BINARY whose first line is "1,0,5"
        // is therefore decoded as ASCII.
        if (named == "ASCII" || looksLikeAsciiData(trimmed)) {
            dataBytes = std::move(*sections.dat);
            decodeAs = "ASCII";
        } else {
            std::string compact;
            compact.reserve(trimmed.size());
            for (char c : trimmed)
                if (!isAsciiSpace(c)) compact.push_back(c);
            auto decoded = decodeBase64(compact);
            if (!decoded)
                throw ParseError("CFF parse error: DAT section declares " + declared +
                                 " format but content is neither ASCII nor valid base64.");
            dataBytes = std::move(*decoded);
            decodeAs = named;
        }
    }

    // decodeDataFile reads config.dataFileType, so it is set to the actual format for decoding. It
    // is then restored so the metadata reports the type the configuration declared.
    config.dataFileType = decodeAs;
    RecordingSamples samples = decodeDataFile(dataBytes, config, options.warn, options.limits);
    validateDecodedData(config, samples, options.warn);
    config.dataFileType = declared;
    Recording recording = assembleRecording(std::move(config), std::move(samples),
                                            trimmedNonEmpty(sections.hdr),
                                            trimmedNonEmpty(sections.inf));
    // Set after assembly because buildRecording does not fill textEncoding.
    recording.metadata.textEncoding = sections.textEncoding;
    return recording;
}

Recording parseRecordingFiles(const RecordingFileSet& files, const ReadOptions& options) {
    // A .cff takes precedence over any .cfg or .dat in the same set.
    if (files.cff) return parseCFFFile(files.cff->bytes, options);
    if (files.cfg && files.dat) {
        // cfg, hdr and inf share one code page; the .dat bytes are passed undecoded.
        const TextReader reader({&files.cfg->bytes, files.hdr ? &files.hdr->bytes : nullptr,
                                 files.inf ? &files.inf->bytes : nullptr},
                                chosenEncoding(options.textEncoding));
        std::optional<std::string> header, info;
        if (files.hdr) header = nonEmpty(trim(reader.read(files.hdr->bytes)));
        if (files.inf) info = nonEmpty(trim(reader.read(files.inf->bytes)));
        Recording recording = parseComtradeFiles(reader.read(files.cfg->bytes), files.dat->bytes,
                                                 std::move(header), std::move(info), options);
        recording.metadata.textEncoding = reader.reported();
        return recording;
    }
    throw ParseError(INCOMPLETE_SET);
}

Recording redecodeRecordingTexts(const Recording& recording, const RecordingFileSet& files,
                                 std::string_view encoding) {
    // Re-reads only the texts; the data file is never decoded again.
    const std::string chosen = chosenEncoding(encoding);
    std::optional<ComtradeConfig> config;
    std::optional<std::string> header, info;
    std::string reported;
    if (files.cff) {
        CffSections sections = splitCffSections(files.cff->bytes, chosen);
        if (!sections.cfg) throw ParseError(MISSING_CFG);
        config = parseConfiguration(trim(*sections.cfg));
        header = trimmedNonEmpty(sections.hdr);
        info = trimmedNonEmpty(sections.inf);
        reported = std::move(sections.textEncoding);
    } else if (files.cfg) {
        const TextReader reader({&files.cfg->bytes, files.hdr ? &files.hdr->bytes : nullptr,
                                 files.inf ? &files.inf->bytes : nullptr},
                                chosen);
        config = parseConfiguration(reader.read(files.cfg->bytes));
        if (files.hdr) header = nonEmpty(trim(reader.read(files.hdr->bytes)));
        if (files.inf) info = nonEmpty(trim(reader.read(files.inf->bytes)));
        reported = reader.reported();
    } else {
        throw ParseError(INCOMPLETE_SET);
    }
    // Throws when the re-read configuration has other channel counts. The message names the chosen
    // encoding, or the detected one when none was chosen.
    if (config->analogChannels.size() != recording.analogChannels.size() ||
        config->digitalChannels.size() != recording.digitalChannels.size())
        throw ParseError("The configuration read as " + (chosen.empty() ? reported : chosen) +
                         " describes other channels than the recording shown.");
    // The text-derived fields as an opening makes them; the samples stay.
    const Recording texts = buildRecording(std::move(*config), RecordingSamples{}, std::move(header),
                                           std::move(info));
    Recording out = recording;
    out.metadata.stationName = texts.metadata.stationName;
    out.metadata.deviceId = texts.metadata.deviceId;
    out.metadata.channelNames = texts.metadata.channelNames;
    out.metadata.headerText = texts.metadata.headerText;
    out.metadata.infoText = texts.metadata.infoText;
    out.metadata.textEncoding = std::move(reported);
    // Index i is valid in texts because the channel counts were compared above. Scaling and other
    // fields keep the values of the shown recording.
    for (size_t i = 0; i < out.analogChannels.size(); ++i) {
        const AnalogChannel& from = texts.analogChannels[i];
        AnalogChannel& to = out.analogChannels[i];
        to.name = from.name;
        to.phase = from.phase;
        to.circuitComponent = from.circuitComponent;
        to.unit = from.unit;
    }
    // Digital channels take name, phase and circuit component only; they have no unit to copy.
    for (size_t i = 0; i < out.digitalChannels.size(); ++i) {
        const DigitalChannel& from = texts.digitalChannels[i];
        DigitalChannel& to = out.digitalChannels[i];
        to.name = from.name;
        to.phase = from.phase;
        to.circuitComponent = from.circuitComponent;
    }
    return out;
}

// Non-finite numbers become 0. The trigger time falls back to the start time when it cannot be
// formatted.
LibraryMetadata libraryMetadata(const RecordingMetadata& m) {
    LibraryMetadata out;
    out.stationName = trim(m.stationName);
    out.deviceId = trim(m.deviceId);
    out.triggerTime = formatIsoUtc(m.triggerTime);
    if (!out.triggerTime) out.triggerTime = formatIsoUtc(m.startTime);
    out.durationMs = std::isfinite(m.durationMs) ? m.durationMs : 0;
    out.sampleRateHz = std::isfinite(m.effectiveSampleRate) ? m.effectiveSampleRate : 0;
    out.nominalFrequency = std::isfinite(m.nominalFrequency) ? m.nominalFrequency : 0;
    out.analogChannels = m.totalAnalogChannels;
    out.digitalChannels = m.totalDigitalChannels;
    out.revisionYear = m.revisionYear;
    return out;
}

bool isVelmorMergedHeader(const std::optional<std::string>& headerText) {
    // Needs both a line starting "Merged from: " (case-sensitive) and a "Sources:" line with a '|'
    // followed by at least one character. "Sources: a.cfg | b.cfg" qualifies; "Sources: a.cfg|"
    // does not.
    if (!headerText || headerText->empty()) return false;
    bool mergedFrom = false, sources = false;
    for (std::string_view line : splitView(*headerText, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 13) == "Merged from: ") mergedFrom = true;
        if (line.substr(0, 8) == "Sources:") {
            std::string_view rest = line.substr(8);
            while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
            const size_t bar = rest.find('|');
            if (bar != std::string_view::npos && bar + 1 < rest.size()) sources = true;
        }
    }
    return mergedFrom && sources;
}

GroupingResult groupFilesIntoSets(const std::vector<CandidateFile>& files,
                                  const std::vector<CandidateSet>& waiting) {
    GroupingResult result;
    // On any rejection the waiting sets are handed back unchanged with the message, and no set is
    // complete.
    auto stop = [&](std::string message) {
        result.waiting = waiting;
        result.message = std::move(message);
        return result;
    };
    for (const auto& f : files) {
        if (f.size > MAX_FILE_BYTES) {
            // The size in MiB, rounded half up for the message.
            const double mb = static_cast<double>(f.size) / 1024 / 1024;
            return stop("File \"" + f.name + "\" is too large (" +
                        std::to_string(static_cast<long long>(std::floor(mb + 0.5))) +
                        " MB). Maximum file size is 250 MB.");
        }
    }
    for (const auto& f : files) {
        const std::string ext = extensionOf(f.name);
        // Only empty .cfg, .dat or .cff files are rejected; empty .hdr and .inf files pass
        // through.
        if (f.size == 0 && (ext == ".cfg" || ext == ".dat" || ext == ".cff"))
            return stop("\"" + f.name +
                        "\" appears to be empty (0 KB). If it's stored in OneDrive, iCloud Drive, or "
                        "Dropbox, it may not be downloaded locally. Right-click the file, choose "
                        "\"Always keep on this device\", wait for syncing to finish, then try again.");
    }
    std::vector<const CandidateFile*> kept;
    for (const auto& f : files) {
        const std::string ext = extensionOf(f.name);
        if (ext == ".cfg" || ext == ".dat" || ext == ".cff" || ext == ".hdr" || ext == ".inf")
            kept.push_back(&f);
    }
    // Nothing new and nothing waiting: report no valid files.
    if (kept.empty() && waiting.empty()) return stop(NO_VALID_FILES);

    // Waiting sets are searched first, so a new .dat joins the .cfg of the same base name from an
    // earlier upload.
    std::vector<CandidateSet> groups = waiting;
    for (const CandidateFile* f : kept) {
        const std::string base = baseNameOf(f->name);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const CandidateSet& g) { return g.baseName == base; });
        if (it == groups.end()) {
            groups.push_back(CandidateSet{base, {}, {}, {}, {}, {}});
            it = groups.end() - 1;
        }
        const std::string ext = extensionOf(f->name);
        auto& slot = ext == ".cff" ? it->cff : ext == ".cfg" ? it->cfg : ext == ".dat" ? it->dat
                     : ext == ".hdr" ? it->hdr : it->inf;
        // A later file with the same base name and extension replaces the earlier one.
        slot = *f;
    }
    for (auto& g : groups) {
        // A .cff set keeps only its .cff. A set with only an .hdr or .inf is dropped.
        if (g.cff) {
            result.complete.push_back(CandidateSet{g.baseName, g.cff, {}, {}, {}, {}});
        } else if (g.cfg && g.dat) {
            result.complete.push_back(g);
        } else if (g.cfg || g.dat) {
            result.waiting.push_back(g);
        }
    }
    // No message is set while some set is still waiting for its partner.
    if (result.complete.empty() && result.waiting.empty()) result.message = NO_VALID_FILES;
    return result;
}

}  // namespace velmor::comtrade
