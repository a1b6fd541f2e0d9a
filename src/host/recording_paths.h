#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace velmor::host {

// The recognised recording file extensions, lower case, in slot order: the
// position of an extension here is the slot it fills in a resolved recording.
inline constexpr std::array<const char*, 5> RECORDING_EXTENSIONS = {"cfg", "dat", "cff", "hdr",
                                                                    "inf"};

// The final component of a path, ignoring trailing separators ("/" always,
// "\" too on Windows). Empty for a path with no final component.
QString finalPathComponent(const QString& path);

// The extension of a file name: the text after its last ".", or nothing when
// there is no "." or the only "." that could start it is the name's first
// character (".cff" has no extension; "a.b.cff" has "cff").
std::optional<QString> fileNameExtension(const QString& fileName);

// The file name without its extension (".cff" stays ".cff"); nothing for an
// empty name or "..".
std::optional<QString> fileNameStem(const QString& fileName);

// Slot of the path's extension in RECORDING_EXTENSIONS after ASCII
// lower-casing, or nothing when the path is not a recording file.
std::optional<int> recordingExtensionIndex(const QString& path);

// Turns a command line into recording paths: the first argument (the program)
// is skipped, switches starting with "-" are ignored, double quotes around an
// argument are stripped, relative paths are joined onto `baseFolder`, and
// only paths with a recording extension are kept, in command-line order with
// duplicates kept. Nothing is checked on disk.
QStringList paths_from_args(const QStringList& args, const QString& baseFolder);

}  // namespace velmor::host
