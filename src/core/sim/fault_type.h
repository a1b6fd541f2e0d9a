#pragma once

// Fault types of the simulator: the ten shunt faults and the single-pole open
// conductor. Text forms are "AG", "BG", "CG", "AB", "BC", "CA", "ABG", "BCG",
// "CAG", "ABC" and "OPEN-A", "OPEN-B", "OPEN-C".

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::sim {

enum class FaultType { AG, BG, CG, AB, BC, CA, ABG, BCG, CAG, ABC, OpenA, OpenB, OpenC };

inline constexpr std::array<FaultType, 10> SHUNT_FAULT_TYPES = {
    FaultType::AG, FaultType::BG,  FaultType::CG,  FaultType::AB,  FaultType::BC,
    FaultType::CA, FaultType::ABG, FaultType::BCG, FaultType::CAG, FaultType::ABC};

std::string faultTypeName(FaultType type);
std::optional<FaultType> parseFaultType(std::string_view text);
// Phases A, B, C taking part (for an open conductor: the open phase).
std::array<bool, 3> faultPhases(FaultType type);
// "A", "BC", "ABC" …
std::string faultPhaseLetters(FaultType type);
bool involvesGround(FaultType type);
bool isOpenConductor(FaultType type);

}  // namespace velmor::sim
