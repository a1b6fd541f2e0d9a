/*
 * Checks the command-line layer. runInfo prints one JSON line per input path, and its status is 1
 * if any path fails. resolveRecording and openRecording pair a .cfg with its .dat in any letter
 * case, runExport writes CSV, CFF or ZIP output, and writeFileAtomically replaces a target whole.
 * The text encoding is either detected or taken from checkedEncodingName. Most tests build tiny
 * recordings in their own temporary folders from the CFG text plus hand-written .dat lines, so
 * each test starts only from files it wrote itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/recording_loader.h"
#include "core/comtrade/file_set.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Folder of sample recordings, given at build time through a macro; feeder_ascii.cff is read from
// here.
const fs::path FIXTURES = VELMOR_FIXTURES_DIR;

// Scratch folder that lives as long as the object. Its name joins the process id with a
// per-process counter, so the several TempDir objects in one test never share a folder, and the
// destructor removes everything written inside.
class TempDir {
public:
    TempDir() : m_path(fs::temp_directory_path() / ("velmor-cli-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(counter++))) {
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }
    // Writes in binary mode so line endings stay exactly as given; the unnamed stream is closed at
    // the end of the statement, so the file is complete before the next line runs.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }

private:
    // Shared by every instance and only ever incremented, which keeps folder names distinct within
    // one process.
    static inline int counter = 0;
    fs::path m_path;
};

// Minimal ASCII COMTRADE configuration: one analog channel IA in A and one digital channel T,
// sampled at 1000 Hz up to sample 2. Each .dat line is therefore sample number, time stamp, IA
// value and T state.
const std::string CFG =
    "S,D,1999\n2,1A,1D\n1,IA,,,A,1,0,0,-1,1\n2,T,,,0\n50\n1\n1000,2\n01/01/2020,00:00:00\n"
    "01/01/2020,00:00:00\nASCII\n";

}  // namespace

TEST(CliInfo, OneJsonLinePerFileAndExitStatus) {
    std::ostringstream out;
    // Three inputs: a fixture that opens, a path that does not exist, and a file that is not a
    // recording. The one good file is still reported, but any failure makes the overall status 1.
    const int status = cli::runInfo({(FIXTURES / "feeder_ascii.cff").string(), "missing.cfg", "notes.txt"}, out);
    EXPECT_EQ(status, 1);
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    const auto ok = nlohmann::json::parse(line);
    EXPECT_TRUE(ok["ok"].get<bool>());
    EXPECT_EQ(ok["metadata"]["triggerTime"], "2020-05-10T01:24:58.620Z");
    EXPECT_EQ(ok["metadata"]["stationName"], "Feeder 7 Substation");
    EXPECT_EQ(ok["sampleCount"], 40);
    // 40 samples 1 ms apart starting at 0 end at 39 ms.
    EXPECT_EQ(ok["lastTimeMs"], 39.0);
    EXPECT_EQ(ok["analogChannels"][0]["primary"], 600.0);
    EXPECT_EQ(ok["digitalChannels"][1]["name"], "Pickup");
    std::getline(lines, line);
    // Failures come out as JSON lines in input order, each with a message for the user.
    EXPECT_EQ(nlohmann::json::parse(line)["error"], "The file missing.cfg could not be found.");
    std::getline(lines, line);
    EXPECT_EQ(nlohmann::json::parse(line)["error"],
              "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat).");
}

TEST(CliInfo, CompanionsInAnyLetterCaseExactCaseWins) {
    TempDir dir;
    dir.write("Rec.cfg", CFG);
    // The two data files differ only in letter case; the values 5 and 7 show which one was read.
    dir.write("REC.DAT", "1,0,5,1\n2,1000,6,0\n");
    dir.write("Rec.dat", "1,0,7,1\n2,1000,8,0\n");
    dir.write("rec.hdr", "File comment   from the header\n");
    const auto resolved = cli::resolveRecording((dir.path() / "Rec.cfg").string());
    ASSERT_TRUE(resolved.dat.has_value());
    // When both exist, the data file whose case matches the .cfg exactly wins over REC.DAT.
    EXPECT_EQ(fs::path(*resolved.dat).filename(), "Rec.dat");
    std::vector<std::string> warnings;
    // Opening through the data file reads that file itself and still finds Rec.cfg and the
    // lower-case rec.hdr.
    const auto rec = cli::openRecording((dir.path() / "REC.DAT").string(), warnings);
    EXPECT_EQ(rec.samples.analog[0][0], 5);  // the requested data file itself
    EXPECT_TRUE(rec.metadata.headerText.has_value());

    // Letter case beyond ASCII: the same rule as the desktop program.
    TempDir accented;
    accented.write("\xC3\x9C""berspannung.cfg", CFG);  // "Überspannung"
    accented.write("\xC3\xBC""berspannung.DAT", "1,0,5,1\n2,1000,6,0\n");  // "überspannung"
    const auto unicode = cli::resolveRecording((accented.path() / "\xC3\x9C""berspannung.cfg").string());
    ASSERT_TRUE(unicode.dat.has_value());
    EXPECT_EQ(fs::path(*unicode.dat).filename(), "\xC3\xBC""berspannung.DAT");

    // A .cfg with no .dat in any case becomes an error line that tells the user to keep both files
    // in one folder.
    TempDir lonely;
    lonely.write("a.cfg", CFG);
    std::ostringstream out;
    cli::runInfo({(lonely.path() / "a.cfg").string()}, out);
    EXPECT_EQ(nlohmann::json::parse(out.str())["error"],
              "The .dat file for a was not found next to the .cfg file. Keep both files in the same folder.");
}

// Round trip through all three export formats from one two-sample recording whose second IA value
// is blank.
TEST(CliExport, CsvCffAndZip) {
    TempDir dir;
    dir.write("r.cfg", CFG);
    dir.write("r.dat", "1,0,0.1,1\n2,1000,,0\n");
    const std::string file = (dir.path() / "r.cfg").string();
    std::ostringstream csv, err;
    ASSERT_EQ(cli::runExport(file, "csv", std::nullopt, csv, err), 0) << err.str();
    // Times are in ms, and the blank analog field stays an empty CSV cell.
    EXPECT_EQ(csv.str(), "time_ms,IA,T\n0,0.1,1\n1,,0\n");

    const std::string cffPath = (dir.path() / "out.cff").string();
    std::ostringstream none;
    ASSERT_EQ(cli::runExport(file, "cff", cffPath, none, err), 0) << err.str();
    std::vector<std::string> warnings;
    const auto back = cli::openRecording(cffPath, warnings);
    EXPECT_EQ(back.samples.analog[0][0], 0.1);
    // After writing CFF and reading it back, the blank field comes out as NaN.
    EXPECT_TRUE(std::isnan(back.samples.analog[0][1]));

    const std::string zipPath = (dir.path() / "out.zip").string();
    ASSERT_EQ(cli::runExport(file, "zip", zipPath, none, err), 0) << err.str();
    std::ifstream zip(zipPath, std::ios::binary);
    std::string head(4, '\0');
    zip.read(head.data(), 4);
    // A ZIP archive begins with the local file header signature PK\x03\x04.
    EXPECT_EQ(head, "PK\x03\x04");

    // A missing input gives status 1 for export as well.
    EXPECT_EQ(cli::runExport((dir.path() / "nothing.cff").string(), "csv", std::nullopt, none, err), 1);
}

TEST(CliExport, AtomicWriteReplacesOrFailsCleanly) {
    TempDir dir;
    dir.write("keep.csv", "previous");
    // A missing target folder makes the call throw runtime_error.
    EXPECT_THROW(cli::writeFileAtomically((dir.path() / "no-such-folder" / "keep.csv").string(), "x"),
                 std::runtime_error);
    cli::writeFileAtomically((dir.path() / "keep.csv").string(), "new");
    std::ifstream in(dir.path() / "keep.csv");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "new");
    // After both the failed and the successful call, no name in the folder may contain .tmp-.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST(CliInfo, EncodingDetectedOrChosen) {
    TempDir dir;
    // Station "ЗМН-1" and channel "Ток" in windows-1251.
    dir.write("r.cfg", "\xC7\xCC\xCD-1,D,1999\n2,1A,1D\n1,\xD2\xEE\xEA,,,A,1,0,0,-1,1\n2,T,,,0\n50\n1\n"
                       "1000,2\n01/01/2020,00:00:00\n01/01/2020,00:00:00\nASCII\n");
    dir.write("r.dat", "1,0,1,0\n2,1000,2,1\n");
    const std::string path = (dir.path() / "r.cfg").string();
    // Runs info with the given encoding name; an empty name asks for detection.
    auto info = [&](const std::string& encoding) {
        std::ostringstream out;
        EXPECT_EQ(cli::runInfo({path}, out, encoding), 0);
        return nlohmann::json::parse(out.str());
    };
    const auto detected = info("");
    EXPECT_EQ(detected["metadata"]["stationName"], "ЗМН-1");
    EXPECT_EQ(detected["metadata"]["textEncoding"], "windows-1251");
    EXPECT_EQ(detected["analogChannels"][0]["name"], "Ток");
    // Forcing windows-1252 reads the same bytes as Latin letters. checkedEncodingName maps the
    // alias cp1252 to the name reported as textEncoding.
    const auto chosen = info(cli::checkedEncodingName("cp1252"));
    EXPECT_EQ(chosen["metadata"]["stationName"], "ÇÌÍ-1");
    EXPECT_EQ(chosen["metadata"]["textEncoding"], "windows-1252");

    // An unknown name throws invalid_argument whose message quotes the name and points the user to
    // the command that lists encodings.
    try {
        cli::checkedEncodingName("klingon");
        FAIL() << "an unknown code page was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown text encoding \"klingon\""), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("velmor-cli encodings"), std::string::npos);
    }
}
