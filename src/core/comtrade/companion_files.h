#pragma once

// Which files of a folder belong to a recording: the one rule shared by the
// desktop program and the command line. A recording's files share the stem
// (the file name without its extension) in any letter case; where two
// entries of one kind match, the one whose stem has exactly the requested
// letter case wins; the requested file always fills its own kind.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::comtrade {

// The recording kinds in slot order.
inline constexpr std::array<std::string_view, 5> RECORDING_KINDS = {"cfg", "dat", "cff", "hdr",
                                                                    "inf"};

// The text after the last "." of a file name; none without a "." or when the
// only "." is the name's first character.
std::optional<std::string_view> fileExtension(std::string_view fileName);
// The file name without its extension; none when it has no extension.
std::optional<std::string_view> fileStem(std::string_view fileName);
// Slot in RECORDING_KINDS of the name's extension, lower-cased in ASCII.
std::optional<size_t> recordingKindIndex(std::string_view fileName);

// UTF-8 text in lower case by the Unicode simple case mapping of the Latin,
// Greek, Cyrillic and Armenian letters and the full-width Latin letters;
// other characters, and bytes that are not valid UTF-8, are kept.
std::string lowerCaseUtf8(std::string_view text);

// Chooses a recording's companion files among the entries of its folder.
// Offer the entries in the order the system lists them.
class CompanionChooser {
public:
    using Paths = std::array<std::optional<std::string>, RECORDING_KINDS.size()>;

    // `stem`: the requested file's stem in its own letter case (UTF-8).
    explicit CompanionChooser(std::string stem);

    // The slot `entryName` would fill: a recording kind whose stem (valid
    // UTF-8) matches ignoring letter case and that either fills an empty slot
    // or has the exact stem where the slot holds an inexact one. The caller
    // checks then that the entry is a regular file before taking it.
    std::optional<size_t> slotFor(std::string_view entryName) const;
    void take(size_t slot, std::string_view entryName, std::string path);

    // The chosen paths, with `requestedPath` in the slot of its own kind.
    Paths finish(size_t requestedSlot, std::string requestedPath) &&;

private:
    std::string m_stem;
    std::string m_key;
    Paths m_paths;
    std::array<bool, RECORDING_KINDS.size()> m_exact{};
};

}  // namespace velmor::comtrade
