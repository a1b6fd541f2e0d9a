#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmor::comtrade {

// A ZIP archive (deflated entries, UTF-8 names) of the given name/content
// pairs, as bytes.
// Throws std::runtime_error when the archive cannot be built.
std::string makeZipArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace velmor::comtrade
