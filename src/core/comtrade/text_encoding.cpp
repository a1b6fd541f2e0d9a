/*
 * Names, applies and guesses legacy text encodings with ICU converters. openConverter, toUtf16 and
 * toUtf8 form the conversion path for every code page not decoded by the built-in helpers, and
 * each converter lives for one call, closed by its unique_ptr. Detection keeps only the lines with
 * non-ASCII bytes, decodes them as Windows-1252 and strictly as each candidate code page, then
 * scores each reading with textPlausibility. That score judges words by their scripts, letter case
 * and mix of ASCII with other letters. detectLegacyEncoding keeps Windows-1252 unless another
 * reading is clearly more plausible, and uses ICU's detector confidence to separate close
 * readings.
 */
#include "core/comtrade/text_encoding.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/comtrade/text.h"

namespace velmor::comtrade {

namespace {

// Windows-1252 reads at least this plausibly, or it stays the reading.
constexpr double PLAUSIBLE_1252 = 0.7;
// Another code page must read at least this plausibly, and by this margin
// better than Windows-1252.
constexpr double PLAUSIBLE_OTHER = 0.8;
constexpr double MARGIN_OVER_1252 = 0.2;
// Detection looks at the lines holding non-ASCII bytes, up to this much.
constexpr size_t DETECTION_SAMPLE_BYTES = 64 * 1024;

// The code pages detection considers, the likelier first where two read
// equally well.
constexpr std::string_view CANDIDATES[] = {
    "windows-1251", "KOI8-R",       "IBM866",       "GB18030",      "Big5",
    "Shift_JIS",    "EUC-KR",       "EUC-JP",       "windows-1250", "windows-1253",
    "windows-1254", "windows-1257", "windows-1255", "windows-1256",
};

// Lets Converter own a UConverter, closing it with ucnv_close when the pointer goes out of scope.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Returns null for an empty name or one ICU cannot open; ICU needs a zero-terminated name, hence
// the copy.
Converter openConverter(std::string_view name) {
    if (name.empty())
        return nullptr;
    const std::string zName(name);
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(zName.c_str(), &error));
    if (U_FAILURE(error))
        return nullptr;
    return converter;
}

// Writes U+FFFD for a byte sequence that is invalid or undefined in the code
// page (ICU's own substitute would be U+001A for the latter).
void writeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* error) {
    // Reasons after UCNV_IRREGULAR are the reset, close and clone notifications, which carry no
    // bytes to replace. For unassigned, illegal and irregular sequences the error is cleared, so
    // conversion goes on after the replacement.
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Bytes to UTF-16; nothing when `strict` and a sequence is invalid or
// undefined in the code page.
std::optional<std::u16string> toUtf16(UConverter* converter, std::string_view bytes, bool strict) {
    UErrorCode error = U_ZERO_ERROR;
    // The STOP callback makes any bad sequence fail the whole conversion, which is reported below
    // as nullopt.
    if (strict)
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    else
        ucnv_setToUCallBack(converter, writeReplacement, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error))
        return std::nullopt;
    // Reset clears any state left in the converter by an earlier conversion.
    ucnv_reset(converter);
    // Allows one unit per byte plus room for the terminator ICU writes when it fits. A longer
    // result sets length on the first call and is converted again with the exact size.
    std::u16string out(bytes.size() + 1, u'\0');
    error = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length) + 1, u'\0');
        error = U_ZERO_ERROR;
        ucnv_reset(converter);
        length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                               static_cast<int32_t>(out.size()), bytes.data(),
                               static_cast<int32_t>(bytes.size()), &error);
    }
    if (U_FAILURE(error))
        return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    // Two passes: the first, with no buffer, only measures the output, and the second writes it.
    // Unpaired surrogates become U+FFFD, so the result is valid UTF-8.
    u_strToUTF8WithSub(nullptr, 0, &length, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    out.resize(static_cast<size_t>(length));
    error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    return out;
}

// The standard name of an open converter: MIME, else IANA, else Windows,
// else ICU's own name.
std::string standardName(UConverter* converter) {
    UErrorCode error = U_ZERO_ERROR;
    const char* internal = ucnv_getName(converter, &error);
    if (U_FAILURE(error) || !internal)
        return {};
    for (const char* standard : {"MIME", "IANA", "WINDOWS"}) {
        UErrorCode e = U_ZERO_ERROR;
        const char* name = ucnv_getStandardName(internal, standard, &e);
        if (U_SUCCESS(e) && name)
            return name;
    }
    return internal;
}

// Strictly decodes tab, line feed, carriage return and all printable ASCII, and requires the same
// characters back one-to-one. A code page that reads these bytes as other characters, or as fewer
// units, is rejected.
bool readsAsciiAsAscii(UConverter* converter) {
    std::string ascii = "\t\n\r";
    for (char c = 0x20; c < 0x7F; ++c)
        ascii.push_back(c);
    const auto text = toUtf16(converter, ascii, true);
    if (!text || text->size() != ascii.size())
        return false;
    for (size_t i = 0; i < ascii.size(); ++i)
        if ((*text)[i] != static_cast<char16_t>(ascii[i]))
            return false;
    return true;
}

bool hasHighByte(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The lines that hold non-ASCII bytes: the rest reads alike in every code page
// considered and would only dilute the statistics.
std::string detectionSample(std::string_view bytes) {
    // The size check comes before each line, so the sample can pass DETECTION_SAMPLE_BYTES by one
    // line; every kept line ends in '\n', even a last line that had none.
    std::string sample;
    size_t pos = 0;
    while (pos < bytes.size() && sample.size() < DETECTION_SAMPLE_BYTES) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        if (hasHighByte(line)) {
            sample.append(line);
            sample.push_back('\n');
        }
        pos = end + 1;
    }
    return sample;
}

// ICU's detector confidence (0..100) for each candidate it names.
std::vector<std::pair<std::string, int>> icuConfidences(std::string_view sample) {
    // Empty when the detector cannot be opened or given the text. After the ISO-to-Windows mapping
    // a name may appear twice; rankLegacyEncodings keeps the highest confidence per name.
    std::vector<std::pair<std::string, int>> out;
    UErrorCode error = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&error);
    if (U_FAILURE(error))
        return out;
    ucsdet_setText(detector, sample.data(), static_cast<int32_t>(sample.size()), &error);
    int32_t count = 0;
    const UCharsetMatch** matches =
        U_SUCCESS(error) ? ucsdet_detectAll(detector, &count, &error) : nullptr;
    for (int32_t i = 0; matches && U_SUCCESS(error) && i < count; ++i) {
        UErrorCode e = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &e);
        const int confidence = ucsdet_getConfidence(matches[i], &e);
        if (U_FAILURE(e) || !name)
            continue;
        // The ISO forms stand for the Windows code pages that extend them.
        static const std::pair<std::string_view, std::string_view> ISO_TO_WINDOWS[] = {
            {"ISO-8859-2", "windows-1250"}, {"ISO-8859-5", "windows-1251"},
            {"ISO-8859-7", "windows-1253"}, {"ISO-8859-9", "windows-1254"},
            {"ISO-8859-8", "windows-1255"}, {"ISO-8859-8-I", "windows-1255"},
            {"ISO-8859-6", "windows-1256"}};
        std::string canonical = name;
        for (const auto& [iso, windows] : ISO_TO_WINDOWS)
            if (canonical == iso)
                canonical = windows;
        out.emplace_back(std::move(canonical), confidence);
    }
    ucsdet_close(detector);
    return out;
}

// --- plausibility

bool isCjkPunctuation(UChar32 c) {
    // CJK symbols and punctuation plus the full-width forms up to U+FF60; textPlausibility counts
    // these as good even when they touch non-ASCII letters.
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF60);
}

bool isLetterLike(UChar32 c) {
    // Letters plus combining marks, so a base letter and its accents stay in one word.
    const int8_t type = u_charType(c);
    return u_isalpha(c) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Statistics of one run of letter-like characters, filled by add and judged by plausible;
// textPlausibility starts a fresh Word at every non-letter.
struct Word {
    int letters = 0;
    int asciiLetters = 0;
    int nonAsciiLetters = 0;
    std::vector<UScriptCode> scripts;  // of the non-ASCII letters
    int asciiSwitches = 0;             // changes between ASCII and non-ASCII letters
    bool lastAscii = false;
    bool caseFlip = false;  // a lower-case letter followed by an upper-case one, not both ASCII
    int caseFlipAt = -1;
    bool lastLower = false;
    UChar32 last = 0;

    void add(UChar32 c) {
        const bool ascii = c < 0x80;
        // Counts transitions, not letters: "Mediзгo" switches from d to з and from г to o, so 2.
        if (letters > 0 && ascii != lastAscii)
            ++asciiSwitches;
        lastAscii = ascii;
        if (ascii) {
            ++asciiLetters;
        } else {
            ++nonAsciiLetters;
            UErrorCode error = U_ZERO_ERROR;
            UScriptCode script = uscript_getScript(c, &error);
            // Half-width katakana stands apart from other Japanese text: it
            // is what Chinese code pages read through Shift_JIS look like.
            if (c >= 0xFF61 && c <= 0xFF9F)
                script = USCRIPT_KATAKANA_OR_HIRAGANA;
            // Full-width Latin letters belong to CJK text ("两组开关Ａ相").
            const bool fullWidth = c >= 0xFF01 && c <= 0xFF5E;
            // Common and inherited scripts and full-width Latin are not recorded, as they say
            // nothing about the alphabet; each script is listed once.
            if (U_SUCCESS(error) && !fullWidth && script != USCRIPT_COMMON &&
                script != USCRIPT_INHERITED &&
                std::find(scripts.begin(), scripts.end(), script) == scripts.end())
                scripts.push_back(script);
        }
        const bool upper = u_isupper(c);
        // Only the first flip is kept, with caseFlipAt the index of the upper-case letter: in "кВ"
        // and "кВА" it is 1, so both pass, while a four-letter word with that flip fails.
        if (upper && lastLower && (c >= 0x80 || last >= 0x80) && !caseFlip) {
            caseFlip = true;
            caseFlipAt = letters;
        }
        lastLower = u_islower(c);
        last = c;
        ++letters;
    }

    bool plausible() const {
        const bool japanese = std::all_of(scripts.begin(), scripts.end(), [](UScriptCode s) {
            return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA;
        });
        // Half-width katakana is recorded as USCRIPT_KATAKANA_OR_HIRAGANA, which is not in the
        // Japanese set, so a word mixing it with Han has two scripts and fails here.
        if (scripts.size() > 1 && !japanese)
            return false;
        // "Müller" has one accented letter among six and stays plausible, while "ÇÌÍ" has three of
        // three and fails the Latin rule below.
        const bool latin = scripts.size() == 1 && scripts.front() == USCRIPT_LATIN;
        // Text written without spaces between words mixes in Latin letters
        // anywhere ("两组开关B相跳位").
        const bool unspaced =
            japanese || (scripts.size() == 1 && scripts.front() == USCRIPT_HANGUL);
        // ASCII letters on one side of letters of another alphabet ("Uвч"
        // reads; "Mediзгo" does not).
        if (!latin && !unspaced && asciiSwitches > 1)
            return false;
        // Case flips inside a word, except after a unit's prefix ("кВ", "кВА").
        if (caseFlip && !(letters <= 3 && caseFlipAt == 1))
            return false;
        // Latin words made mostly of accented letters are other alphabets
        // read through a Latin code page ("ÇÌÍ", "ÑØ").
        if (latin && nonAsciiLetters >= 2 && nonAsciiLetters * 2 > letters)
            return false;
        return true;
    }
};

}  // namespace

const std::vector<TextEncodingOffer>& offeredTextEncodings() {
    // Built once and returned by reference. It lists every detection candidate, together with
    // UTF-8, Windows-1252 and ISO-8859-1.
    static const std::vector<TextEncodingOffer> OFFERS = {
        {"UTF-8", "Unicode"},
        {"windows-1252", "Western European"},
        {"ISO-8859-1", "Latin-1"},
        {"windows-1250", "Central European"},
        {"windows-1251", "Cyrillic"},
        {"KOI8-R", "Cyrillic, KOI8"},
        {"IBM866", "Cyrillic, DOS"},
        {"windows-1253", "Greek"},
        {"windows-1254", "Turkish"},
        {"windows-1257", "Baltic"},
        {"GB18030", "Chinese Simplified (GBK)"},
        {"Big5", "Chinese Traditional"},
        {"Shift_JIS", "Japanese"},
        {"EUC-JP", "Japanese, EUC"},
        {"EUC-KR", "Korean"},
        {"windows-1255", "Hebrew"},
        {"windows-1256", "Arabic"},
    };
    return OFFERS;
}

std::optional<std::string> canonicalTextEncoding(std::string_view name) {
    const std::string_view trimmed = trimView(name);
    // A comma-separated list is rejected. So is a name ICU cannot open, and one whose converter
    // does not read ASCII one-to-one; otherwise ICU aliases come back as the standard name.
    if (trimmed.empty() || trimmed.find(',') != std::string_view::npos)
        return std::nullopt;
    Converter converter = openConverter(trimmed);
    if (!converter || !readsAsciiAsAscii(converter.get()))
        return std::nullopt;
    std::string standard = standardName(converter.get());
    if (standard.empty())
        return std::nullopt;
    return standard;
}

std::string decodeInEncoding(std::string_view bytes, std::string_view encoding) {
    // Only these exact spellings take the built-in Windows-1252 and Latin-1 paths. Valid UTF-8
    // passes through, while invalid UTF-8 goes to ICU and bad sequences become U+FFFD. Unlike
    // decodeStrictly, an unknown name throws std::invalid_argument.
    if (encoding == WINDOWS_1252_ENCODING)
        return decodeWindows1252(bytes);
    if (encoding == "ISO-8859-1")
        return decodeLatin1(bytes);
    if (encoding == UTF8_ENCODING && isValidUtf8(bytes))
        return std::string(bytes);
    Converter converter = openConverter(encoding);
    if (!converter)
        throw std::invalid_argument("Unknown text encoding \"" + std::string(encoding) + "\".");
    const auto text = toUtf16(converter.get(), bytes, false);
    if (!text)
        throw std::invalid_argument("The text could not be read as " + std::string(encoding) + ".");
    return toUtf8(*text);
}

// Scores the share of non-ASCII characters that look like real text. A word's non-ASCII letters
// all count as good only when the word is plausible, and other non-ASCII characters count one
// each. Text with no non-ASCII characters scores 1.0.
double textPlausibility(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    // Code points with their positions, read once.
    std::vector<UChar32> cps;
    cps.reserve(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT reports ill-formed bytes as a negative value; they are stored as U+FFFD, which
        // counts as bad below.
        U8_NEXT(s, i, length, c);
        cps.push_back(c < 0 ? 0xFFFD : c);
    }
    long total = 0, good = 0;
    Word word;
    auto flush = [&] {
        if (word.nonAsciiLetters > 0) {
            total += word.nonAsciiLetters;
            if (word.plausible())
                good += word.nonAsciiLetters;
        }
        word = Word{};
    };
    auto nonAsciiLetterAt = [&](size_t i) {
        return i < cps.size() && cps[i] >= 0x80 && isLetterLike(cps[i]);
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const UChar32 c = cps[i];
        // Digits, ASCII punctuation and spaces end a word, so in "10кВ" the word judged is "кВ".
        if (isLetterLike(c)) {
            word.add(c);
            continue;
        }
        flush();
        if (c < 0x80)
            continue;
        ++total;
        const int8_t type = u_charType(c);
        // Replacement, control, unassigned, private-use, surrogate and format characters are
        // counted but never good.
        if (c == 0xFFFD || type == U_CONTROL_CHAR || type == U_UNASSIGNED ||
            type == U_PRIVATE_USE_CHAR || type == U_SURROGATE || type == U_FORMAT_CHAR)
            continue;
        // A symbol next to a non-ASCII letter on either side counts as bad unless it is CJK
        // punctuation or a space.
        const bool wedged = (i > 0 && nonAsciiLetterAt(i - 1)) || nonAsciiLetterAt(i + 1);
        if (wedged && !isCjkPunctuation(c) && !u_isspace(c))
            continue;
        ++good;
    }
    flush();
    // Trace: in "ÇÌÍ ok" the three non-ASCII letters form an implausible word, so total is 3, good
    // is 0, and the score is 0.
    return total == 0 ? 1.0 : static_cast<double>(good) / static_cast<double>(total);
}

// Returns nothing for an unknown name or for any invalid or undefined sequence; this is how
// rankLegacyEncodings rules a code page out.
std::optional<std::string> decodeStrictly(std::string_view bytes, std::string_view encoding) {
    Converter converter = openConverter(encoding);
    if (!converter)
        return std::nullopt;
    const auto text = toUtf16(converter.get(), bytes, true);
    if (!text)
        return std::nullopt;
    return toUtf8(*text);
}

std::vector<EncodingCandidate> rankLegacyEncodings(std::string_view bytes) {
    // Empty when the text has no non-ASCII bytes. Otherwise the first entry is always
    // Windows-1252, marked as decoding and with no detector confidence. One entry follows per
    // candidate in CANDIDATES order, 15 in all, and a candidate that fails strict decoding keeps
    // plausibility 0 with decodes false.
    std::vector<EncodingCandidate> out;
    const std::string sample = detectionSample(bytes);
    if (sample.empty())
        return out;
    out.push_back(
        {std::string(WINDOWS_1252_ENCODING), textPlausibility(decodeWindows1252(sample)), 0, true});
    const auto confidences = icuConfidences(sample);
    for (std::string_view candidate : CANDIDATES) {
        EncodingCandidate c{std::string(candidate), 0, 0, false};
        // When the detector names a code page more than once, the highest confidence is kept.
        for (const auto& [name, confidence] : confidences)
            if (name == candidate)
                c.icuConfidence = std::max(c.icuConfidence, confidence);
        if (const auto text = decodeStrictly(sample, candidate)) {
            c.decodes = true;
            c.plausibility = textPlausibility(*text);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string detectLegacyEncoding(std::string_view bytes) {
    const auto ranked = rankLegacyEncodings(bytes);
    // No non-ASCII bytes, or a Windows-1252 reading at least 0.7 plausible, keeps Windows-1252
    // without weighing the other candidates.
    if (ranked.empty() || ranked.front().plausibility >= PLAUSIBLE_1252)
        return std::string(WINDOWS_1252_ENCODING);
    const double plausible1252 = ranked.front().plausibility;
    std::string best(WINDOWS_1252_ENCODING);
    double bestScore = -1;
    for (size_t i = 1; i < ranked.size(); ++i) {
        const EncodingCandidate& c = ranked[i];
        if (!c.decodes || c.plausibility < PLAUSIBLE_OTHER ||
            c.plausibility < plausible1252 + MARGIN_OVER_1252)
            continue;
        // The detector's language statistics rank readings that are equally
        // plausible by their shape; earlier candidates win ties.
        const double score = c.plausibility + c.icuConfidence / 500.0;
        // The confidence adds at most 100 / 500 = 0.2. Example: with Windows-1252 at 0.5,
        // windows-1251 at 0.95 with confidence 60 scores 1.07 and beats KOI8-R at 0.95 with 10,
        // which scores 0.97. The strict comparison lets the earlier candidate win an exact tie.
        if (score > bestScore) {
            bestScore = score;
            best = c.name;
        }
    }
    return best;
}

}  // namespace velmor::comtrade
