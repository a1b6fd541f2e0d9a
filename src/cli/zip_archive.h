#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmor::cli {

// A ZIP archive (deflated entries) of the given name/content pairs, as bytes.
// Throws std::runtime_error when the archive cannot be built.
std::string makeZipArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace velmor::cli
