/*
 * Maps each FaultType to one row of a fixed table holding its text name, the phases it touches and
 * whether earth is involved. Every query here looks that row up, and parsing scans the same rows.
 */
#include "core/sim/fault_type.h"

#include <cctype>

namespace velmor::sim {

namespace {
struct Entry {
    FaultType type;
    const char* name;
    std::array<bool, 3> phases;
    bool ground;
};
constexpr std::array<Entry, 13> TABLE = {{
    {FaultType::AG, "AG", {true, false, false}, true},
    {FaultType::BG, "BG", {false, true, false}, true},
    {FaultType::CG, "CG", {false, false, true}, true},
    {FaultType::AB, "AB", {true, true, false}, false},
    {FaultType::BC, "BC", {false, true, true}, false},
    {FaultType::CA, "CA", {true, false, true}, false},
    {FaultType::ABG, "ABG", {true, true, false}, true},
    {FaultType::BCG, "BCG", {false, true, true}, true},
    {FaultType::CAG, "CAG", {true, false, true}, true},
    {FaultType::ABC, "ABC", {true, true, true}, false},
    {FaultType::OpenA, "OPEN-A", {true, false, false}, false},
    {FaultType::OpenB, "OPEN-B", {false, true, false}, false},
    {FaultType::OpenC, "OPEN-C", {false, false, true}, false},
}};

// Indexes by the enum's numeric value, so TABLE rows must stay in exactly the enum's declaration
// order. Reordering either one silently mismatches every lookup.
const Entry& entry(FaultType t) { return TABLE[static_cast<size_t>(t)]; }
}  // namespace

std::string faultTypeName(FaultType type) { return entry(type).name; }

std::optional<FaultType> parseFaultType(std::string_view text) {
    std::string upper;
    // Upper-cases byte by byte through unsigned char so matching ignores case; "open-b" becomes
    // "OPEN-B" and parses as OpenB.
    for (char c : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (const auto& e : TABLE) {
        if (upper == e.name) return e.type;
    }
    // Common alternative spellings of the same faults.
    if (upper == "AC") return FaultType::CA;
    if (upper == "ACG") return FaultType::CAG;
    return std::nullopt;
}

std::array<bool, 3> faultPhases(FaultType type) { return entry(type).phases; }

std::string faultPhaseLetters(FaultType type) {
    std::string out;
    const auto p = faultPhases(type);
    // Letters always come out in A, B, C order whatever the name says, so CA and CAG both give
    // "AC".
    for (int i = 0; i < 3; ++i) {
        if (p[i]) out.push_back(static_cast<char>('A' + i));
    }
    return out;
}

bool involvesGround(FaultType type) { return entry(type).ground; }

bool isOpenConductor(FaultType type) {
    return type == FaultType::OpenA || type == FaultType::OpenB || type == FaultType::OpenC;
}

}  // namespace velmor::sim
