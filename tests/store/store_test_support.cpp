/*
 * Store-test helpers. TempDir creates a uniquely named temporary folder and deletes it on
 * destruction. fixtureBytes reads the small fixture recording whole, and combinedSet renames its
 * station and can append a padding header section before wrapping the bytes in a LoadedFileSet.
 */
#include "store_test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velmor::store::test {

TempDir::TempDir() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("velmor-store-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string fixtureBytes() {
    std::ifstream in(std::string(VELMOR_FIXTURES_DIR) + "/feeder_ascii.cff", std::ios::binary);
    if (!in) throw std::runtime_error("fixture missing");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

library::LoadedFileSet combinedSet(const std::string& station, size_t padding) {
    std::string bytes = fixtureBytes();
    const std::string from = "Feeder 7 Substation";
    bytes.replace(bytes.find(from), from.size(), station);
    if (padding > 0) {
        if (bytes.back() != '\n') bytes += '\n';
        bytes += "--- file type: HDR ---\n";
        std::string line(79, 'h');
        line += '\n';
        // Padding is added only in whole 80-byte lines (79 'h' plus a newline). For example,
        // padding 200 adds two lines (160 bytes) and drops the 40-byte remainder; the section
        // header line comes on top of that.
        while (padding >= line.size()) {
            bytes += line;
            padding -= line.size();
        }
    }
    library::LoadedFileSet set;
    set.files.cff = comtrade::NamedBytes{station + ".cff", std::move(bytes)};
    set.name = station;
    set.path = "/recordings/" + station + ".cff";
    return set;
}

}  // namespace velmor::store::test
