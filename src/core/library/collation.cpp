/*
 * Sorts and searches UTF-8 text without locale support. decode reads one code point at a time;
 * fold turns it into the comparison key used by compareNatural, while lowerCodePoint and
 * appendUtf8 build the lowered search text of lowerText. Both paths walk the input with the same
 * decode, so malformed bytes advance one byte at a time instead of stopping the walk. No state is
 * kept between calls.
 */
#include "core/library/collation.h"

#include <cstdint>

namespace velmor::library {

namespace {

// Base letters of U+00C0..U+017F (Latin-1 Supplement and Latin Extended-A);
// 0 keeps the code point.
constexpr const char* LATIN_BASE =
    // C0-FF
    "aaaaaaaceeeeiiii"
    "dnooooo\0ouuuuyts"
    "aaaaaaaceeeeiiii"
    "dnooooo\0ouuuuyty"
    // 100-17F
    "aaaaaaccccccccdd"
    "ddeeeeeeeeeegggg"
    "gggghhhhiiiiiiii"
    "iijjjjkkklllllll"
    "lllnnnnnnnnnoooo"
    "oooorrrrrrssssss"
    "ssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";

// Returns the code point that starts at byte i and moves i past it: "é" (C3 A9) gives 0xE9 and
// advances i by 2. A lead byte whose sequence would run past the end, or a byte that is not a lead
// byte, comes back as its own value with i advanced by one, so callers always make progress.
uint32_t decode(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) -> uint32_t {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3F : 0;
    };
    if (c < 0x80) {
        i += 1;
        return c;
    }
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const uint32_t cp = ((c & 0x1F) << 6) | cont(1);
        i += 2;
        return cp;
    }
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const uint32_t cp = ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        i += 3;
        return cp;
    }
    if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
        const uint32_t cp = ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        i += 4;
        return cp;
    }
    i += 1;
    return c;
}

// Turns ASCII capitals into small letters and sends U+00C0..U+017F through LATIN_BASE, so a letter
// of that range and its table base letter compare equal. Every other code point compares by its
// own value.
uint32_t fold(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0x17F) {
        const char base = LATIN_BASE[cp - 0xC0];
        if (base) return static_cast<unsigned char>(base);
    }
    // Reached for U+00DF only when its table entry is zero, and it then folds to 's'.
    if (cp == 0xDF) return 's';
    return cp;
}

bool isDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Uses the layout of each block. Latin-1 capitals sit 32 below their small forms, except U+00D7.
// In Latin Extended-A, capitals and small letters alternate: capitals are on even code points in
// 0x100..0x137 and 0x14A..0x177, and on odd ones in 0x139..0x148 and 0x179..0x17E. For example,
// U+0141 is odd in 0x139..0x148 and becomes U+0142.
uint32_t lowerCodePoint(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp < 0xC0) return cp;
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
    // U+0130 lowers to ASCII 'i', so the output is one byte shorter than the input at this point.
    if (cp >= 0x100 && cp <= 0x137) return cp == 0x130 ? 'i' : (cp % 2 == 0 ? cp + 1 : cp);
    if (cp >= 0x139 && cp <= 0x148) return cp % 2 == 1 ? cp + 1 : cp;
    if (cp >= 0x14A && cp <= 0x177) return cp % 2 == 0 ? cp + 1 : cp;
    if (cp == 0x178) return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E) return cp % 2 == 1 ? cp + 1 : cp;
    // U+03A2 is skipped because it has no letter. Cyrillic 0x410..0x42F sit 32 below their small
    // forms and 0x400..0x40F sit 80 below, e.g. U+0401 becomes U+0451.
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    return cp;
}

// Encodes one code point as UTF-8. lowerText passes only lowered code points, all below 0x800, so
// only the one- and two-byte branches are used from there.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Unchanged code points are copied as their original bytes and only changed ones are re-encoded,
// so malformed input survives byte for byte and pure ASCII input comes back identical.
std::string lowerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const uint32_t cp = decode(text, i);
        const uint32_t lower = lowerCodePoint(cp);
        if (lower == cp)
            out.append(text.substr(start, i - start));  // keeps invalid bytes as they are
        else
            appendUtf8(out, lower);
    }
    return out;
}

int compareNatural(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // When both sides are at a digit, the whole runs compare as numbers. Leading zeros are
        // skipped, keeping the last digit; a longer run is larger; runs of equal length compare
        // digit by digit. "rec2" against "rec10" meets runs 2 and 10 of lengths 1 and 2, giving
        // -1, and "a007" and "a7" compare equal.
        if (isDigit(a, i) && isDigit(b, j)) {
            while (i + 1 < a.size() && a[i] == '0' && isDigit(a, i + 1)) ++i;
            while (j + 1 < b.size() && b[j] == '0' && isDigit(b, j + 1)) ++j;
            size_t ei = i, ej = j;
            while (isDigit(a, ei)) ++ei;
            while (isDigit(b, ej)) ++ej;
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j));
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Otherwise one folded code point is taken from each side, so a digit meeting a letter
        // compares by code point.
        const uint32_t ca = fold(decode(a, i));
        const uint32_t cb = fold(decode(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text runs out first with everything equal so far, the longer one sorts after.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace velmor::library
