#pragma once

// Which files of a folder belong to a recording: the one rule shared by the
// desktop program and the command line. A recording's files share the stem
// (the file name without its extension) in any letter case; where two
// entries of one kind match, the one whose stem has exactly the requested
// letter case wins; the requested file always fills its own kind.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The file system as the resolution of a requested recording sees it; the
// desktop program and the command line each give their own.
struct RecordingFolder {
    // Whether the requested path names a regular file.
    std::function<bool()> requestedIsFile;
    // Calls `visit` with the name of each entry of the requested file's folder,
    // in the order the system lists them (nothing when it cannot be listed).
    std::function<void(const std::function<void(std::string_view)>& visit)> forEachEntry;
    // The path of the folder entry `name` when it is a regular file.
    std::function<std::optional<std::string>(std::string_view name)> regularFilePath;
};

struct ResolvedRecordingFiles {
    std::string stem;  // the requested file's stem, in its own letter case
    size_t kind = 0;   // slot of the requested file in RECORDING_KINDS
    CompanionChooser::Paths paths;
};

// A requested recording file and its companions, or the message to show:
// "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat)."
// when the name is no recording kind, "The file PATH could not be found." when
// it is no regular file, "The file name PATH is not supported." when its stem
// is not valid UTF-8. `requestedName` is the final component of
// `requestedPath`; the requested path fills its own kind's slot as given.
std::variant<ResolvedRecordingFiles, std::string> resolveRecordingFiles(
    std::string_view requestedName, const std::string& requestedPath,
    const RecordingFolder& folder);

}  // namespace velmor::comtrade
