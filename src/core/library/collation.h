#pragma once

#include <string>
#include <string_view>

namespace velmor::library {

// Compares two UTF-8 texts the way a person sorts names: case and accents
// are ignored (á = A) and runs of digits compare by value, so "rec2" comes
// before "rec10". Returns <0, 0 or >0.
int compareNatural(std::string_view a, std::string_view b);

// Lower-case form of a UTF-8 text for searching: ASCII, Latin-1, Latin
// Extended-A (Polish, Czech, Turkish ... letters), Greek and Cyrillic capitals
// are lowered; everything else is kept as it is.
std::string lowerText(std::string_view text);

}  // namespace velmor::library
