#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velmor::host {

// The final component of a path, ignoring trailing separators ("/" always,
// "\" too on Windows). Empty for a path with no final component.
QString finalPathComponent(const QString& path);

// Slot of the path's extension in comtrade::RECORDING_KINDS ("cfg", "dat",
// "cff", "hdr", "inf") after ASCII lower-casing, or nothing when the path is
// not a recording file.
std::optional<int> recordingExtensionIndex(const QString& path);

// Turns a command line into recording paths: the first argument (the program)
// is skipped, switches starting with "-" are ignored, double quotes around an
// argument are stripped, relative paths are joined onto `baseFolder`, and
// only paths with a recording extension are kept, in command-line order with
// duplicates kept. Nothing is checked on disk.
QStringList paths_from_args(const QStringList& args, const QString& baseFolder);

}  // namespace velmor::host
