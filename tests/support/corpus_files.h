#pragma once

// File helpers shared by the suites that read real recordings: whole-file
// reads and companion files found as the program finds them (same stem in any
// letter case, in the same folder).

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/comtrade/text.h"

namespace velmor::test {

inline std::string readFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file beside `p` with the same stem (any letter case) and extension
// `ext` (lower case, with its dot).
inline std::optional<std::filesystem::path> findCompanion(const std::filesystem::path& p,
                                                          std::string_view ext) {
    const std::string stem = comtrade::toLowerAscii(p.stem().string());
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (comtrade::toLowerAscii(e.path().stem().string()) == stem &&
            comtrade::toLowerAscii(e.path().extension().string()) == ext)
            return e.path();
    return std::nullopt;
}

}  // namespace velmor::test
