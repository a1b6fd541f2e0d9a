#pragma once

#include <string_view>

namespace velmor::library {

// Compares two UTF-8 texts the way a person sorts names: case and accents
// are ignored (á = A) and runs of digits compare by value, so "rec2" comes
// before "rec10". Returns <0, 0 or >0.
int compareNatural(std::string_view a, std::string_view b);

}  // namespace velmor::library
