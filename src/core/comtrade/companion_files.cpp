/*
 * Decides which entries of a folder make up one COMTRADE recording. resolveRecordingFiles checks
 * the requested name's kind and file first, then offers every folder entry to a CompanionChooser.
 * The chooser folds each entry's stem with lowerCaseUtf8, compares it with the folded requested
 * stem, and keeps one path per kind slot. finish then writes the requested path into its own slot.
 * lowerCaseUtf8 decodes valid UTF-8 into code points, maps each one through lowerCodePoint and
 * re-encodes it with appendUtf8.
 */
#include "core/comtrade/companion_files.h"

#include "core/comtrade/text.h"

namespace velmor::comtrade {
namespace {

// Maps one code point to its lower-case partner by fixed ranges and returns any code point outside
// them unchanged; for example 0x41 ('A') becomes 0x61.
char32_t lowerCodePoint(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // Latin-1 capitals (not the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // Latin Extended-A: capital/small pairs, with two runs shifted by one.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130)
            return 'i';
        if (c == 0x178)
            return 0xFF;
        // In these two runs the capitals sit on odd code points, so 0x139 becomes 0x13A and 0x13A
        // is kept.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return c % 2 ? c + 1 : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        // In the rest of the block the capitals are even: 0x100 becomes 0x101 and 0x101 is kept.
        return c % 2 ? c : c + 1;
    }
    // Greek capitals (U+03A2 is unassigned) and the accented ones.
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
        return c + 32;
    if (c == 0x386)
        return 0x3AC;
    // 0x388 + 37 gives 0x3AD.
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    // 0x38E + 63 gives 0x3CD.
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    // Cyrillic: Ѐ–Џ, А–Я, then capital/small pairs.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c % 2 ? c : c + 1;
    if (c == 0x4C0)
        return 0x4CF;
    // In this run the capitals are odd again: 0x4C1 becomes 0x4C2.
    if (c >= 0x4C1 && c <= 0x4CE)
        return c % 2 ? c + 1 : c;
    // Armenian.
    if (c >= 0x531 && c <= 0x556)
        return c + 48;
    // Latin Extended Additional and the Vietnamese letters.
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF))
        return c % 2 ? c : c + 1;
    // Full-width Latin capitals.
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 32;
    return c;
}

// Encodes one code point as one to four bytes; for example 0xE9 gives 0xC3 (0xC0 | 3) and then
// 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::optional<std::string_view> fileExtension(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    // A name whose only dot is its first character, such as ".cfg", counts as having neither an
    // extension nor a stem.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return fileName.substr(dot + 1);
}

std::optional<std::string_view> fileStem(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return fileName.substr(0, dot);
}

std::optional<size_t> recordingKindIndex(std::string_view fileName) {
    const auto extension = fileExtension(fileName);
    if (!extension)
        return std::nullopt;
    // Only ASCII letters are folded, so "DAT" and "Dat" both give slot 1.
    const std::string lowered = toLowerAscii(*extension);
    for (size_t i = 0; i < RECORDING_KINDS.size(); ++i) {
        if (lowered == RECORDING_KINDS[i])
            return i;
    }
    return std::nullopt;
}

std::string lowerCaseUtf8(std::string_view text) {
    // The decoding loop below trusts each lead byte for the sequence length, so it may only run on
    // text that has passed validation.
    if (!isValidUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and
        // 0x07 for four-byte sequences.
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        appendUtf8(out, lowerCodePoint(c));
        i += length;
    }
    return out;
}

CompanionChooser::CompanionChooser(std::string stem)
    : m_stem(std::move(stem)), m_key(lowerCaseUtf8(m_stem)) {}

std::optional<size_t> CompanionChooser::slotFor(std::string_view entryName) const {
    const auto slot = recordingKindIndex(entryName);
    if (!slot)
        return std::nullopt;
    const auto stem = fileStem(entryName);
    // A stem that is not valid UTF-8 never matches, because lowerCaseUtf8 would return it
    // unfolded.
    if (!stem || !isValidUtf8(*stem) || lowerCaseUtf8(*stem) != m_key)
        return std::nullopt;
    const bool exact = *stem == m_stem;
    // A filled slot is replaced only by an exact-case entry over an inexact one. Among equals, the
    // first entry offered stays, so the listing order decides ties.
    if (m_paths[*slot] && (!exact || m_exact[*slot]))
        return std::nullopt;
    return slot;
}

void CompanionChooser::take(size_t slot, std::string_view entryName, std::string path) {
    m_paths[slot] = std::move(path);
    // Remembers whether the held entry matched exactly, which slotFor needs for later replacement
    // decisions.
    m_exact[slot] = fileStem(entryName) == std::optional<std::string_view>(m_stem);
}

CompanionChooser::Paths CompanionChooser::finish(size_t requestedSlot,
                                                 std::string requestedPath) && {
    // Overwrites whatever the folder offered for the requested kind, including an exact-case
    // entry, so the requested file always fills its own slot.
    m_paths[requestedSlot] = std::move(requestedPath);
    return std::move(m_paths);
}

std::variant<ResolvedRecordingFiles, std::string> resolveRecordingFiles(
    std::string_view requestedName, const std::string& requestedPath,
    const RecordingFolder& folder) {
    const auto kind = recordingKindIndex(requestedName);
    if (!kind)
        return std::string(
            "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat).");
    // The checks run in this order (kind, then existence, then stem encoding), and the first one
    // that fails picks the message.
    if (!folder.requestedIsFile())
        return "The file " + requestedPath + " could not be found.";
    const auto stem = fileStem(requestedName);
    if (!stem || !isValidUtf8(*stem))
        return "The file name " + requestedPath + " is not supported.";
    CompanionChooser chooser{std::string(*stem)};
    folder.forEachEntry([&](std::string_view entryName) {
        const auto slot = chooser.slotFor(entryName);
        if (!slot)
            return;
        // Only entries that slotFor accepts reach regularFilePath. An entry that is not a regular
        // file leaves its slot as it was.
        if (auto path = folder.regularFilePath(entryName))
            chooser.take(*slot, entryName, std::move(*path));
    });
    ResolvedRecordingFiles out;
    out.stem = std::string(*stem);
    out.kind = *kind;
    out.paths = std::move(chooser).finish(*kind, requestedPath);
    return out;
}

}  // namespace velmor::comtrade
