#pragma once

#include <string>

namespace velmor::common {

// The program's version ("1.0.1"): the project version of the build files,
// so the desktop program, velmor-cli and the Debian package always agree.
const char* programVersion();

// "velmor (Velmor Zuvadir) 1.0.1" for `program` "velmor": the answer of
// `velmor --version` and `velmor-cli --version`, in the usual form of a
// program's name, its package and the version (help2man reads it so).
std::string versionLine(const std::string& program);

}  // namespace velmor::common
