#pragma once

// The kind of a fault classification. Logic tests the kind; the display label
// (`faultKindLabel`) and the short code (`classificationCode`) derive from the
// kind and the faulted phases, so the wording lives in one place.

#include <string>
#include <vector>

namespace velmor::protection {

enum class FaultKind {
    Unknown,
    SingleLineToGround,    // "Single Line-to-Ground (A-G)"
    SinglePhase,           // "Single Phase (A)": one phase, no zero sequence
    LineToLine,            // "Line-to-Line (B-C)"
    DoubleLineToGround,    // "Double Line-to-Ground (B-C-G)"
    ThreePhase,            // "Three-Phase (ABC)"
    GroundFault,           // "Ground Fault": ground involved, phase not identified
    OpenConductorVoltage,  // "Open Conductor (A-V)": voltage signature
    OpenConductorCurrent,  // "Open Conductor (A-I)": current signature
    SignalQualityInsufficient,
};

// How a long earth fault behaves over its duration (single-phase-to-earth
// fault character); `None` when not assessed.
enum class EarthFaultCharacter { None, Sustainable, Attenuating, Arc };

// The display text of a classification, e.g. "Line-to-Line (B-C)"; with a
// character, " — Arc SPEF" (etc.) is appended. Phases are named in the order
// given. A kind whose phases do not fit it (e.g. a line-to-line fault with one
// phase) names the phases it has.
std::string faultKindLabel(FaultKind kind, const std::vector<std::string>& phases,
                           EarthFaultCharacter character = EarthFaultCharacter::None);

// The short code: "SLG-A", "LL-AB", "LL-CA", "DLG-BC", "3-Phase", "Ground",
// "OpenConductor-Voltage", "OpenConductor-Current", "SignalQualityInsufficient",
// "SPEF-Arc" (etc., with a character) or "Unknown" (also for a kind whose
// phases do not fit it).
std::string classificationCode(FaultKind kind, const std::vector<std::string>& phases,
                               EarthFaultCharacter character = EarthFaultCharacter::None);

// "Sustainable", "Attenuating", "Arc"; empty for `None`.
std::string earthFaultCharacterName(EarthFaultCharacter character);

inline bool isOpenConductor(FaultKind kind) {
    return kind == FaultKind::OpenConductorVoltage || kind == FaultKind::OpenConductorCurrent;
}
// One phase faulted, with or without ground.
inline bool isSinglePhaseFault(FaultKind kind) {
    return kind == FaultKind::SingleLineToGround || kind == FaultKind::SinglePhase;
}

}  // namespace velmor::protection
