/*
 * Builds the display label and the short code of a fault classification from its kind, its faulted
 * phases and an optional earth-fault character. `faultKindLabel` always fills the label from
 * whatever phases it is given, while `classificationCode` falls back to "Unknown" when the phase
 * count does not fit the kind. Both use `earthFaultCharacterName` for the character text.
 */
#include "core/protection/fault_kind.h"

namespace velmor::protection {

namespace {

// Returns an empty string for a missing phase, so labels built from too few phases leave a gap
// instead of indexing past the end.
std::string phaseAt(const std::vector<std::string>& phases, size_t k) {
    return k < phases.size() ? phases[k] : std::string();
}

// "CA" for the A–C pair (the conventional loop order), else the pair as given.
std::string pairCode(const std::vector<std::string>& phases) {
    const std::string p = phases[0] + phases[1];
    return p == "AC" ? std::string("CA") : p;
}

}  // namespace

// `None` falls through to the empty string, which `faultKindLabel` and `classificationCode` never
// append because both test for `None` first.
std::string earthFaultCharacterName(EarthFaultCharacter character) {
    switch (character) {
        case EarthFaultCharacter::Sustainable:
            return "Sustainable";
        case EarthFaultCharacter::Attenuating:
            return "Attenuating";
        case EarthFaultCharacter::Arc:
            return "Arc";
        case EarthFaultCharacter::None:
            break;
    }
    return "";
}

std::string faultKindLabel(FaultKind kind, const std::vector<std::string>& phases,
                           EarthFaultCharacter character) {
    // Both phase slots are read for every kind, so a single-phase kind simply ignores `y`.
    const std::string x = phaseAt(phases, 0), y = phaseAt(phases, 1);
    std::string label;
    switch (kind) {
        case FaultKind::SingleLineToGround:
            label = "Single Line-to-Ground (" + x + "-G)";
            break;
        case FaultKind::SinglePhase:
            label = "Single Phase (" + x + ")";
            break;
        case FaultKind::LineToLine:
            label = "Line-to-Line (" + x + "-" + y + ")";
            break;
        case FaultKind::DoubleLineToGround:
            label = "Double Line-to-Ground (" + x + "-" + y + "-G)";
            break;
        case FaultKind::ThreePhase:
            label = "Three-Phase (ABC)";
            break;
        case FaultKind::GroundFault:
            label = "Ground Fault";
            break;
        case FaultKind::OpenConductorVoltage:
            label = "Open Conductor (" + x + "-V)";
            break;
        case FaultKind::OpenConductorCurrent:
            label = "Open Conductor (" + x + "-I)";
            break;
        case FaultKind::SignalQualityInsufficient:
            label = "Signal Quality Insufficient";
            break;
        case FaultKind::Unknown:
            label = "Unknown";
            break;
    }
    // The suffix goes after any kind, e.g. SingleLineToGround with {"B"} and Arc gives "Single
    // Line-to-Ground (B-G) — Arc SPEF".
    if (character != EarthFaultCharacter::None) {
        label += " — " + earthFaultCharacterName(character) + " SPEF";
    }
    return label;
}

std::string classificationCode(FaultKind kind, const std::vector<std::string>& phases,
                               EarthFaultCharacter character) {
    // A character outranks the kind, so SingleLineToGround with {"A"} and Attenuating gives
    // "SPEF-Attenuating", not "SLG-A".
    if (character != EarthFaultCharacter::None) {
        return "SPEF-" + earthFaultCharacterName(character);
    }
    switch (kind) {
        case FaultKind::OpenConductorVoltage:
            return "OpenConductor-Voltage";
        case FaultKind::OpenConductorCurrent:
            return "OpenConductor-Current";
        case FaultKind::SingleLineToGround:
        case FaultKind::SinglePhase:
            if (phases.size() == 1)
                return "SLG-" + phases[0];
            break;
        // Example: LineToLine with {"A","C"} gives "LL-CA", while its label keeps the given order,
        // "Line-to-Line (A-C)". With one phase it breaks out to "Unknown".
        case FaultKind::LineToLine:
            if (phases.size() == 2)
                return "LL-" + pairCode(phases);
            break;
        case FaultKind::DoubleLineToGround:
            if (phases.size() == 2)
                return "DLG-" + pairCode(phases);
            break;
        case FaultKind::ThreePhase:
            return "3-Phase";
        case FaultKind::GroundFault:
            return "Ground";
        case FaultKind::SignalQualityInsufficient:
            return "SignalQualityInsufficient";
        case FaultKind::Unknown:
            break;
    }
    return "Unknown";
}

}  // namespace velmor::protection
