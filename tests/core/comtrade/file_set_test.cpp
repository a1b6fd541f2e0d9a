/*
 * Tests the layer that turns uploaded COMTRADE files into a Recording. It covers combined CFF
 * files split by "--- file type: X ---" marker lines, separate cfg/dat/hdr/inf files, the library
 * metadata derived from a Recording, recognition of merged headers, and the grouping of uploaded
 * names into complete and waiting sets. The shared fixtures describe one three-sample recording,
 * written either as ASCII text or as binary records. expectSamples checks the same three values on
 * every parse path, so all paths must agree on sample order and time units. errorOf turns a
 * ParseError into its message so that failures can be compared as text.
 */
#include "core/comtrade/file_set.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

// Revision 1999 configuration with three channels (two analog, one digital) and a single 1000 Hz
// segment ending at sample 3. It stops just before the data-file type line, so each caller appends
// that line and anything after it.
const std::string CFG =
    "STATION,DEV,1999\n3,2A,1D\n1,IA,,,A,1,0,0,-99999,99999,1,1,P\n2,VA,,,V,1,0,0,-99999,99999,1,1,P\n"
    "3,TRIP,,,0\n50\n1\n1000,3\n10/05/2020,01:24:58.676000\n10/05/2020,01:24:58.677000\n";
// Each record holds the sample number, the time stamp in microseconds, IA, VA and TRIP;
// expectSamples reads 217 (IA of record 3), 2 (stamp 2000 µs as ms) and 1 (TRIP of record 2).
const std::string ASCII_DATA = "1,0,215,1,0\n2,1000,216,2,1\n3,2000,217,3,1\n";

// Builds the same three samples as BINARY records of 14 bytes each: 4-byte number, 4-byte stamp,
// two 2-byte analog values and one 2-byte digital word, so three records make 42 bytes.
std::string binaryData() {
    std::string d;
    auto put32 = [&](int32_t v) { d.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](int16_t v) { d.append(reinterpret_cast<const char*>(&v), 2); };
    for (int t = 0; t < 3; ++t) {
        put32(t + 1);
        put32(t * 1000);
        put16(static_cast<int16_t>(215 + t));
        put16(static_cast<int16_t>(t + 1));
        // t > 0 gives digital words 0, 1, 1, matching the TRIP column of ASCII_DATA.
        put16(static_cast<int16_t>(t > 0));
    }
    return d;
}

// Leading junk and a CRLF marker check that text before the first marker is skipped and CRLF is
// accepted. The "1" line follows the type line, and the DAT marker and data are inserted verbatim
// so that tests control their exact spelling.
std::string cff(const std::string& type, const std::string& datMarker, const std::string& dat) {
    return "junk before the first marker\r\n--- file type: CFG ---\r\n" + CFG + type + "\n1\n" + datMarker + "\n" + dat;
}

// Returns the ParseError message, or an empty string when parsing succeeds; any other exception
// type escapes and fails the test.
std::string errorOf(const std::string& content) {
    try {
        parseCFFFile(content);
    } catch (const ParseError& e) {
        return e.what();
    }
    return "";
}

// ASSERT stops the test before indexing when the count is not 3, so the later index reads stay in
// range.
void expectSamples(const Recording& r) {
    ASSERT_EQ(r.samples.size(), 3u);
    EXPECT_EQ(r.samples.analog[0][2], 217);
    EXPECT_EQ(r.samples.timestamps[2], 2);
    EXPECT_EQ(r.samples.digital[0][1], 1);
}

}  // namespace

TEST(CombinedFile, MarkersInAnyCaseAndTextBeforeThemIgnored) {
    // The DAT marker here has mixed case, runs of spaces, no space after the colon and trailing
    // spaces, yet it is still recognised.
    const Recording r = parseCFFFile(cff("ASCII", "---  File   Type:dat ---  ", ASCII_DATA));
    expectSamples(r);
    EXPECT_EQ(r.metadata.stationName, "STATION");
    EXPECT_EQ(r.metadata.dataFileType, "ASCII");
    // With a nonzero declared rate of 1000 Hz, the effective rate is that rate.
    EXPECT_EQ(r.metadata.effectiveSampleRate, 1000);
}

// A DAT section declared BINARY may hold ASCII text or base64 of binary records; content that is
// neither fails with a message naming the declared format.
TEST(CombinedFile, DeclaredBinaryWithAsciiOrBase64Content) {
    Recording r = parseCFFFile(cff("BINARY", "--- file type: DAT ---", ASCII_DATA));
    expectSamples(r);
    EXPECT_EQ(r.metadata.dataFileType, "BINARY");

    std::string b64 = encodeBase64(binaryData());
    std::string wrapped;
    // Breaking the base64 every 10 characters with CRLF checks that line breaks inside the encoded
    // data are dropped before decoding.
    for (size_t i = 0; i < b64.size(); i += 10) wrapped += b64.substr(i, 10) + "\r\n";
    r = parseCFFFile(cff("BINARY", "--- file type: DAT ---", wrapped));
    expectSamples(r);

    EXPECT_EQ(errorOf(cff("FLOAT32", "--- file type: DAT ---", "not base64!")),
              "CFF parse error: DAT section declares FLOAT32 format but content is neither ASCII nor valid base64.");
}

TEST(CombinedFile, DataMarkerNamingTheFormat) {
    // Raw bytes after a byte-counted marker, even bytes that look like line
    // breaks, are taken exactly; what follows them belongs to no section.
    const std::string raw = binaryData();
    // The count after "DAT BINARY:" is raw.size(), 42 here, so exactly 42 bytes are taken and the
    // HDR marker after them is still found.
    std::string content = cff("BINARY", "--- file type: DAT BINARY: " + std::to_string(raw.size()) + " ---", raw) +
                          "\r\n--- file type: HDR ---\r\nheader text\r\n";
    Recording r = parseCFFFile(content);
    expectSamples(r);
    EXPECT_EQ(r.metadata.headerText, "header text");

    r = parseCFFFile(cff("ASCII", "--- file type: DAT ASCII ---", ASCII_DATA));
    expectSamples(r);
    // A word after DAT that is no data format leaves the line ordinary content.
    EXPECT_EQ(errorOf(cff("ASCII", "--- file type: DAT DATA ---", ASCII_DATA)),
              "CFF parse error: Missing DAT section. A valid CFF file must contain a '--- file type: DAT ---' section.");
}

TEST(CombinedFile, RepeatedSectionsJoinAndMissingSectionsFail) {
    // The INF section splits the data into two DAT sections, which are joined in order to give the
    // three samples.
    const std::string content = cff("ASCII", "--- file type: DAT ---", "1,0,215,1,0\n2,1000,216,2,1\n") +
                                "--- file type: INF ---\ninfo\n--- file type: DAT ---\n3,2000,217,3,1\n";
    const Recording r = parseCFFFile(content);
    expectSamples(r);
    EXPECT_EQ(r.metadata.infoText, "info");
    // A DAT section alone fails because the CFG section is required first.
    EXPECT_EQ(errorOf("--- file type: DAT ---\n1,0\n"),
              "CFF parse error: Missing CFG section. A valid CFF file must contain a '--- file type: CFG ---' section.");
    // A CFG section with no DAT marker fails with the missing-DAT message.
    EXPECT_EQ(errorOf("--- file type: CFG ---\n" + CFG + "ASCII\n"),
              "CFF parse error: Missing DAT section. A valid CFF file must contain a '--- file type: DAT ---' section.");
}

TEST(FileSet, CfgAndDatWithHeaderFacts) {
    RecordingFileSet set;
    // Replacing the first line with ",,1999" leaves the station and device fields empty, so both
    // must come from the header facts.
    set.cfg = NamedBytes{"a.cfg", ",,1999" + CFG.substr(CFG.find('\n')) + "ASCII\n"};
    set.dat = NamedBytes{"a.dat", ASCII_DATA};
    // Only the label-then-spaces form counts: the colon line and the tab line are ignored, so the
    // station is "Feeder 7" and the device stays empty.
    set.hdr = NamedBytes{"a.hdr", "Device designation:  ignored\r\nFile comment   Feeder 7\r\nDevice designation\tX  \r\n"};
    // A whitespace-only INF leaves infoText unset; the HDR text is kept.
    set.inf = NamedBytes{"a.inf", "   \n"};
    Recording r = parseRecordingFiles(set);
    EXPECT_EQ(r.metadata.stationName, "Feeder 7");
    EXPECT_EQ(r.metadata.deviceId, "");
    EXPECT_FALSE(r.metadata.infoText.has_value());
    ASSERT_TRUE(r.metadata.headerText.has_value());

    set.cfg->bytes = "S\xB5,,1999" + CFG.substr(CFG.find('\n')) + "ASCII\n";  // Windows-1252 µ
    // The replaced header label line supplies deviceId "R1" in the next parse.
    set.hdr->bytes = "Opis urz\xB9" "dzenia   R1\n";
    r = parseRecordingFiles(set);
    EXPECT_EQ(r.metadata.stationName, "S\xC2\xB5");
    EXPECT_EQ(r.metadata.deviceId, "R1");

    // Neither the colon form nor a single space after the label yields a fact.
    const HeaderFacts none = readHeaderFacts("Device designation: R2\nFile comment X\n");
    EXPECT_FALSE(none.deviceDesignation.has_value());
    EXPECT_FALSE(none.fileComment.has_value());

    // An empty file set has neither cfg/dat nor cff, so parsing throws.
    EXPECT_THROW(parseRecordingFiles(RecordingFileSet{}), ParseError);
}

// The station name is trimmed, a NaN trigger time falls back to the start time formatted as ISO
// UTC with milliseconds, and a non-finite duration becomes 0. With no start time either,
// triggerTime is absent.
TEST(LibraryMetadata, FallsBackToStartTime) {
    RecordingMetadata m;
    m.stationName = "  S ";
    m.triggerTime = NAN;
    m.startTime = makeUtcMs(2020, 5, 10, 1, 24, 58, 676);
    m.durationMs = INFINITY;
    const LibraryMetadata lib = libraryMetadata(m);
    EXPECT_EQ(lib.stationName, "S");
    EXPECT_EQ(lib.triggerTime, "2020-05-10T01:24:58.676Z");
    EXPECT_EQ(lib.durationMs, 0);
    m.startTime = NAN;
    EXPECT_FALSE(libraryMetadata(m).triggerTime.has_value());
}

TEST(MergedHeader, Recognition) {
    // Recognition needs both lines, with two non-empty names around '|' after "Sources:"; CRLF
    // line ends are accepted.
    EXPECT_TRUE(isVelmorMergedHeader("Merged from: A (1) + B (2)\r\nSources: A|B\n"));
    EXPECT_FALSE(isVelmorMergedHeader("Merged from: A (1) + B (2)\nSources: A|\n"));
    EXPECT_FALSE(isVelmorMergedHeader("Sources: A|B\n"));
    EXPECT_FALSE(isVelmorMergedHeader(std::nullopt));
}

TEST(Grouping, SetsWaitingCompanionsAndMessages) {
    auto file = [](std::string name, uint64_t size = 10) { return CandidateFile{std::move(name), size, 0}; };
    // Base names match regardless of case, so "IA.CFG" pairs with "ia.dat" and takes the hdr
    // along.
    GroupingResult g = groupFilesIntoSets({file("IA.CFG"), file("ia.dat"), file("ia.hdr")}, {});
    ASSERT_EQ(g.complete.size(), 1u);
    EXPECT_TRUE(g.complete[0].hdr.has_value());

    // A cff with the same base name takes the place of the cfg/dat pair.
    g = groupFilesIntoSets({file("a.cff"), file("a.cfg"), file("a.dat")}, {});
    ASSERT_EQ(g.complete.size(), 1u);
    EXPECT_TRUE(g.complete[0].cff && !g.complete[0].cfg && !g.complete[0].dat);

    // A lone cfg is held in waiting without a message; passing waiting into the next call lets
    // "A.dat" complete it.
    g = groupFilesIntoSets({file("a.cfg")}, {});
    EXPECT_TRUE(g.complete.empty());
    ASSERT_EQ(g.waiting.size(), 1u);
    EXPECT_FALSE(g.message.has_value());
    g = groupFilesIntoSets({file("A.dat")}, g.waiting);
    ASSERT_EQ(g.complete.size(), 1u);
    EXPECT_TRUE(g.waiting.empty());

    const std::string none = "No valid COMTRADE files found. Please upload .cfg + .dat files or .cff files.";
    // A set with no cfg, dat or cff file gives the no-files message.
    EXPECT_EQ(groupFilesIntoSets({file("a.hdr")}, {}).message, none);
    EXPECT_EQ(groupFilesIntoSets({file("notes.txt")}, {}).message, none);
    // A zero-size companion hdr raises no message, but a zero-size dat does.
    EXPECT_FALSE(groupFilesIntoSets({file("a.cfg"), file("a.dat"), file("a.hdr", 0)}, {}).message);
    EXPECT_EQ(groupFilesIntoSets({file("a.dat", 0)}, {}).message,
              "\"a.dat\" appears to be empty (0 KB). If it's stored in OneDrive, iCloud Drive, or Dropbox, it may "
              "not be downloaded locally. Right-click the file, choose \"Always keep on this device\", wait for "
              "syncing to finish, then try again.");
    // The limit is 250 MB, which is 262144000 bytes: one byte over is refused and exactly the
    // limit is accepted.
    EXPECT_EQ(groupFilesIntoSets({file("big.dat", 262144001)}, {}).message,
              "File \"big.dat\" is too large (250 MB). Maximum file size is 250 MB.");
    EXPECT_FALSE(groupFilesIntoSets({file("ok.cff", 262144000)}, {}).message);
}
