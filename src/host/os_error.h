#pragma once

#include <QString>

namespace velmor::host {

// The system's description of an error number followed by the number, as in
// "No such file or directory (os error 2)". The interface tells a missing
// file from other failures by this form, so every host message that carries
// an operating-system failure uses it.
QString osErrorText(int errorNumber);

}  // namespace velmor::host
