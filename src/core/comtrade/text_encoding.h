#pragma once

// Code pages of the text files of a recording (.cff, .cfg, .hdr, .inf).
//
// Recorders write their station, device and channel names in the local code
// page of their country: Windows-1252 in Western Europe and the Americas,
// Windows-1251 in Cyrillic countries, GBK/GB18030 in China, Shift_JIS in
// Japan. Text that is valid UTF-8 is always read as UTF-8; for other text this
// header names the code page, finds it when nobody named it, and decodes it.
// Every result is UTF-8 in std::string, as all text inside the program.
//
// Names are the standard (MIME or IANA) names: "UTF-8", "windows-1252",
// "ISO-8859-1", "windows-1251", "GB18030", "Shift_JIS", ... Any usual alias
// ("cp1251", "gbk", "sjis", "latin1") is accepted where a name is taken.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::comtrade {

inline constexpr std::string_view UTF8_ENCODING = "UTF-8";
inline constexpr std::string_view WINDOWS_1252_ENCODING = "windows-1252";
// Reported for texts without a single non-ASCII byte: every code page reads
// them alike.
inline constexpr std::string_view ASCII_ENCODING = "ASCII";

// A code page the program offers by name, with a short description
// ("windows-1251", "Cyrillic").
struct TextEncodingOffer {
    std::string_view name;
    std::string_view description;
};
// The code pages offered in menus and listed by the command line, the
// commonest first.
const std::vector<TextEncodingOffer>& offeredTextEncodings();

// The standard name of an encoding given by any of its names; nothing when the
// name is unknown, or names an encoding that does not read ASCII as ASCII
// (UTF-16, EBCDIC): the structure of a COMTRADE file is ASCII.
std::optional<std::string> canonicalTextEncoding(std::string_view name);

// The code page of bytes that are not valid UTF-8. Windows-1252 unless its
// reading is implausible text (letters of other alphabets read as runs of
// accented Latin letters and symbols) while another code page reads the
// bytes without a single invalid sequence as plausible text; ICU's charset
// detector ranks code pages that read equally plausibly (GB18030 against
// Big5, Shift_JIS against GB18030). So Western files keep reading as
// Windows-1252.
std::string detectLegacyEncoding(std::string_view bytes);

// Bytes in a code page as UTF-8; nothing when a sequence is invalid or
// undefined there, or the name is unknown.
std::optional<std::string> decodeStrictly(std::string_view bytes, std::string_view encoding);

// What detection weighed for each code page it considers, Windows-1252 first:
// whether the bytes decode without an invalid sequence, the plausibility of
// the reading (over the lines holding non-ASCII bytes) and ICU's detector
// confidence (0..100). Empty for ASCII bytes.
struct EncodingCandidate {
    std::string name;
    double plausibility = 0;
    int icuConfidence = 0;
    bool decodes = false;
};
std::vector<EncodingCandidate> rankLegacyEncodings(std::string_view bytes);

// Bytes in the code page `encoding` (a name canonicalTextEncoding accepts) as
// UTF-8; a sequence the code page does not define becomes U+FFFD. Windows-1252
// and ISO-8859-1 read byte by byte, the five bytes Windows-1252 leaves
// undefined as the C1 control of the same value. Throws std::invalid_argument
// for an unknown name.
std::string decodeInEncoding(std::string_view bytes, std::string_view encoding);

// How plausibly `utf8` reads as text, from 0 (nothing) to 1 (all): the share of
// its non-ASCII characters that stand where a writer puts them — letters of
// one alphabet per word, letter case that does not flip inside a word,
// symbols not wedged between letters, no controls or replacement characters,
// and Latin words not made mostly of accented letters. 1 for ASCII text.
double textPlausibility(std::string_view utf8);

}  // namespace velmor::comtrade
