#include "core/common/version.h"

namespace velmor::common {

// VELMOR_VERSION is set for this file alone by the build, from the project
// version; nothing else is recompiled when it changes.
const char* programVersion() {
    return VELMOR_VERSION;
}

std::string versionLine(const std::string& program) {
    return program + " (Velmor Zuvadir) " + programVersion();
}

}  // namespace velmor::common
