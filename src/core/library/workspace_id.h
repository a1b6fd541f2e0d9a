#pragma once

// The workspace id names a recording by its file contents, so the same files
// always give the same id whatever they are called or wherever they lie. The
// library uses it as the recording's key; the viewer stores view state under it.

#include <optional>
#include <string>
#include <string_view>

#include "core/comtrade/file_set.h"

namespace velmor::library {

constexpr std::string_view LOCAL_WORKSPACE_PREFIX = "local:";

// "local:" + lower-case hex SHA-256 over, for each part taken, the line
// "{kind}:{size in bytes}\n" followed by the part's bytes. The parts are the
// cff alone when present, else cfg, dat, hdr, inf in that order, each when
// present. Nothing without parts or when the digest cannot be computed.
std::optional<std::string> computeWorkspaceId(const comtrade::RecordingFileSet& files);

bool isLocalWorkspaceId(std::string_view text);

}  // namespace velmor::library
