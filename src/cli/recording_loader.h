#pragma once

// Opens a recording from a path the way the desktop program does: companion
// files are found in the same folder (same stem in any letter case, the exact
// case winning), a combined file wins over a .cfg/.dat pair, and an unreadable
// .hdr or .inf is skipped.

#include <string>
#include <vector>

#include "core/comtrade/file_set.h"
#include "core/comtrade/recording.h"

namespace velmor::cli {

struct ResolvedFiles {
    std::string name;  // the requested file's stem
    std::optional<std::string> cfg, dat, cff, hdr, inf;
};

// Throws std::runtime_error with the user-facing message.
ResolvedFiles resolveRecording(const std::string& path);
comtrade::RecordingFileSet loadRecordingFiles(const std::string& path);

// Reads, parses and completes a merged recording's metadata; warnings are
// appended to `warnings`. `encoding` names the code page of text files that
// are not UTF-8 (empty: detected). Throws on failure with the message to show.
comtrade::Recording openRecording(const std::string& path, std::vector<std::string>& warnings,
                                  const std::string& encoding = {});

}  // namespace velmor::cli
