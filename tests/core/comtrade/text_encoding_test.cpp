// National code pages: detection keeps Western files as Windows-1252 and
// finds Cyrillic, Chinese and Japanese ones; a chosen code page overrides it.

#include "core/comtrade/text_encoding.h"

#include <gtest/gtest.h>

#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

// One detection case: a label for the trace, input bytes, the expected canonical code-page name
// and the expected UTF-8 text.
struct Case {
    const char* label;
    const char* bytes;
    const char* encoding;  // what detection finds
    const char* text;      // the reading, UTF-8
};

// Hand-made texts in each code page (bytes as iconv writes them).
const Case CASES[] = {
    {"windows-1251 configuration",
     "\xCF\xEE\xE4\xF1\xF2\xE0\xED\xF6\xE8\xFF \xD1\xE5\xE2\xE5\xF0\xED\xE0\xFF,\xD0\xC7\xC0-1,"
     "1999\n1,\xD2\xEE\xEA \xF4\xE0\xE7\xFB \xC0,A,,\xC0\n2,\xC7\xCC\xCD-1 \xEF\xF3\xF1\xEA,,,1\n",
     "windows-1251", "Подстанция Северная,РЗА-1,1999\n1,Ток фазы А,A,,А\n2,ЗМН-1 пуск,,,1\n"},
    {"windows-1251 name", "\xC7\xCC\xCD-1 \xEF\xF3\xF1\xEA", "windows-1251", "ЗМН-1 пуск"},
    {"GBK configuration",
     "\xC4\xCF\xD7\xD4\xCF\xDF\xC2\xB7\xB1\xA3\xBB\xA4PSL603,78,1999\n1,1-A\xCF\xE0\xCC\xF8\xD5"
     "\xA2,,,0\n5,5-\xC1\xBD\xD7\xE9\xBF\xAA\xB9\xD8\xA3\xC1\xCF\xE0\xCC\xF8\xCE\xBB,,,0\n",
     "GB18030", "南自线路保护PSL603,78,1999\n1,1-A相跳闸,,,0\n5,5-两组开关Ａ相跳位,,,0\n"},
    {"GBK name", "\xC4\xCF\xD7\xD4\xCF\xDF\xC2\xB7\xB1\xA3\xBB\xA4PSL603", "GB18030",
     "南自线路保护PSL603"},
    {"Shift_JIS configuration",
     "\x93\x8C\x8B\x9E\x95\xCF\x93"
     "d\x8F\x8A,REL670,1999\n1,\x95\xEA\x90\xFC\x93"
     "d\x88\xB3,A,,kV\n"
     "2,\x8E\xD5\x92"
     "f\x8A\xED\x83g\x83\x8A\x83"
     "b\x83v,,,0\n",
     "Shift_JIS", "東京変電所,REL670,1999\n1,母線電圧,A,,kV\n2,遮断器トリップ,,,0\n"},
    {"windows-1252 German",
     "Gr\xF6\xDF"
     "e Spannungsme\xDFger\xE4t \xDC"
     "bertragung \xB0"
     "C \xB5s",
     "windows-1252", "Größe Spannungsmeßgerät Übertragung °C µs"},
    {"windows-1252 French with typography",
     "D\xE9"
     "faut \x93phase\x94 \x96 \xE9lev\xE9 \x80 5",
     "windows-1252", "Défaut “phase” – élevé € 5"},
    {"ISO-8859-1 Portuguese", "Esta\xE7\xE3o de Medi\xE7\xE3o,Oscil\xF3grafo,2013", "windows-1252",
     "Estação de Medição,Oscilógrafo,2013"},
    {"KOI8-R", "\xFA\xED\xEE-1 \xD0\xD5\xD3\xCB,\xEE\xC1\xD0\xD2\xD1\xD6\xC5\xCE\xC9\xC5\n",
     "KOI8-R", "ЗМН-1 пуск,Напряжение\n"},
    {"IBM866", "\x87\x8C\x8D-1 \xAF\xE3\xE1\xAA", "IBM866", "ЗМН-1 пуск"},
    {"windows-1253", "\xD5\xF0\xEF\xF3\xF4\xE1\xE8\xEC\xFC\xF2 \xC1\xE8\xDE\xED\xE1",
     "windows-1253", "Υποσταθμός Αθήνα"},
};

}  // namespace

TEST(TextEncoding, DetectsTheCodePageOfEachHandMadeText) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        // The premise is checked first: a case that were valid UTF-8 would be read as UTF-8 and
        // never exercise detection. Note that GBK input is expected as GB18030 and ISO-8859-1
        // input as windows-1252.
        ASSERT_FALSE(isValidUtf8(c.bytes));
        EXPECT_EQ(detectLegacyEncoding(c.bytes), c.encoding);
        EXPECT_EQ(readComtradeText(c.bytes), c.text);
    }
}

// Every byte from 0x20 to 0xFF is checked, so the decoding by name must match the built-in
// Windows-1252 and Latin-1 decoders byte for byte.
TEST(TextEncoding, WesternTextReadsExactlyAsBefore) {
    // Every byte keeps its Windows-1252 meaning, the undefined ones included.
    std::string all;
    for (int b = 0x20; b < 0x100; ++b)
        all.push_back(static_cast<char>(b));
    // Western samples are detected as Windows-1252 and decode exactly as decodeWindows1252 does.
    for (const char* text : {"S\xB5,,1999",
                             "Tens\xE3o \xB1"
                             "5%",
                             "\xC0 \xE0 \xFF \xA9 \x84"})
        EXPECT_EQ(readComtradeText(text), decodeWindows1252(text)) << text;
    EXPECT_EQ(decodeInEncoding(all, "windows-1252"), decodeWindows1252(all));
    EXPECT_EQ(decodeInEncoding(all, "ISO-8859-1"), decodeLatin1(all));
    // UTF-8 stays UTF-8 whatever was chosen; its byte-order mark goes.
    EXPECT_EQ(readComtradeText("\xEF\xBB\xBF"
                               "Ток",
                               "windows-1251"),
              "Ток");
}

TEST(TextEncoding, NamesByAnyAlias) {
    const std::pair<const char*, const char*> NAMES[] = {
        {"cp1251", "windows-1251"},
        {"WINDOWS-1251", "windows-1251"},
        {"latin1", "ISO-8859-1"},
        {"gb18030", "GB18030"},
        {"gbk", "GBK"},
        {"sjis", "Shift_JIS"},
        {"cp1252", "windows-1252"},
        {"utf8", "UTF-8"},
        {" koi8-r ", "KOI8-R"},
    };
    // Lookup ignores case and surrounding spaces; "gbk" stays GBK and does not become GB18030.
    for (const auto& [alias, name] : NAMES)
        EXPECT_EQ(canonicalTextEncoding(alias), name) << alias;
    // Unknown names, and encodings that do not read ASCII as ASCII.
    for (const char* bad : {"", "nonsense", "utf-16", "UTF-32LE", "ibm037", "cp1251,swaplfnl"})
        EXPECT_FALSE(canonicalTextEncoding(bad).has_value()) << bad;
    // Each offered name is already canonical, so passing a chosen offer back resolves to itself.
    for (const auto& offer : offeredTextEncodings())
        EXPECT_EQ(canonicalTextEncoding(offer.name), std::string(offer.name));
    // Undecodable bytes read as U+FFFD instead of failing.
    EXPECT_EQ(decodeInEncoding("a\xFF", "Shift_JIS"), "a\xEF\xBF\xBD");
}

namespace {

// Station "ЗМН-1" in windows-1251; a header with one short Cyrillic word.
const std::string CFG_1251 =
    "\xC7\xCC\xCD-1,\xD0\xC7\xC0,1999\n1,1A,0D\n1,\xD2\xEE\xEA \xC0,A,,\xEA\xC0,1,0,0,-99999,99999,"
    "1,1,P\n50\n1\n1000,2\n01/01/2020,00:00:00.000000\n01/01/2020,00:00:00.000000\nASCII\n1\n";
// Two samples with stamps 0 and 1000 µs and one analog value each.
const std::string DAT = "1,0,5\n2,1000,6\n";

RecordingFileSet set1251() {
    RecordingFileSet set;
    set.cfg = NamedBytes{"a.cfg", CFG_1251};
    set.dat = NamedBytes{"a.dat", DAT};
    // The header is decoded with the code page found for the recording as a whole, not detected on
    // its own.
    set.hdr = NamedBytes{"a.hdr", "\xCF\xF3\xF1\xEA"};     // "Пуск" alone would not be told
    set.inf = NamedBytes{"a.inf", "Info \xE2\x84\x96 1"};  // UTF-8 "№" stays UTF-8
    return set;
}

}  // namespace

TEST(TextEncoding, RecordingReadsItsFilesInOneCodePage) {
    const Recording r = parseRecordingFiles(set1251());
    // The code page found in the config is applied to the station, device, channel name, unit and
    // header.
    EXPECT_EQ(r.metadata.textEncoding, "windows-1251");
    EXPECT_EQ(r.metadata.stationName, "ЗМН-1");
    EXPECT_EQ(r.metadata.deviceId, "РЗА");
    EXPECT_EQ(r.analogChannels[0].name, "Ток А");
    EXPECT_EQ(r.analogChannels[0].unit, "кА");
    EXPECT_EQ(r.metadata.headerText, "Пуск");
    EXPECT_EQ(r.metadata.infoText, "Info № 1");

    // The same files as a combined file.
    std::string cff = "--- file type: CFG ---\n" + CFG_1251 + "--- file type: DAT ---\n" + DAT +
                      "--- file type: HDR ---\n\xCF\xF3\xF1\xEA\n";
    const Recording c = parseCFFFile(cff);
    EXPECT_EQ(c.metadata.textEncoding, "windows-1251");
    EXPECT_EQ(c.analogChannels[0].name, "Ток А");
    EXPECT_EQ(c.metadata.headerText, "Пуск");

    RecordingFileSet ascii;
    ascii.cfg = NamedBytes{"a.cfg",
                           "S,D,1999\n1,1A,0D\n1,IA,A,,A,1,0,0,-99999,99999,1,1,P\n50\n1\n1000,2\n"
                           "01/01/2020,00:00:00.000000\n01/01/2020,00:00:00.000000\nASCII\n1\n"};
    ascii.dat = NamedBytes{"a.dat", DAT};
    // Pure ASCII files report "ASCII"; adding a valid UTF-8 header changes the report to "UTF-8".
    EXPECT_EQ(parseRecordingFiles(ascii).metadata.textEncoding, "ASCII");
    ascii.hdr = NamedBytes{"a.hdr", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(parseRecordingFiles(ascii).metadata.textEncoding, "UTF-8");
}

TEST(TextEncoding, ChosenCodePageOverridesDetection) {
    ReadOptions options;
    // The alias is canonicalised, so the metadata reports "windows-1252".
    options.textEncoding = "cp1252";
    const Recording western = parseRecordingFiles(set1251(), options);
    EXPECT_EQ(western.metadata.textEncoding, "windows-1252");
    EXPECT_EQ(western.metadata.stationName, "ÇÌÍ-1");
    EXPECT_EQ(western.metadata.infoText, "Info № 1");  // UTF-8 is never re-read

    // Reading again in another code page renames, and keeps the samples.
    const Recording again = redecodeRecordingTexts(western, set1251(), "windows-1251");
    EXPECT_EQ(again.metadata.stationName, "ЗМН-1");
    EXPECT_EQ(again.metadata.channelNames.front(), "Ток А");
    EXPECT_EQ(again.analogChannels[0].unit, "кА");
    EXPECT_EQ(again.metadata.headerText, "Пуск");
    EXPECT_EQ(again.metadata.textEncoding, "windows-1251");
    EXPECT_EQ(again.samples.analog, western.samples.analog);
    EXPECT_EQ(again.samples.timestamps, western.samples.timestamps);
    // An empty code page means detect again, which gives windows-1251.
    EXPECT_EQ(redecodeRecordingTexts(western, set1251(), "").metadata.textEncoding, "windows-1251");

    options.textEncoding = "klingon";
    try {
        parseRecordingFiles(set1251(), options);
        FAIL() << "an unknown code page was accepted";
    } catch (const ParseError& e) {
        // The message quotes the name exactly as it was given.
        EXPECT_STREQ(e.what(), "Unknown text encoding \"klingon\".");
    }
}
