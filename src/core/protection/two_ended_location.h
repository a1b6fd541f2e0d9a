#pragma once

// Two-ended fault location: the voltages and currents of both line ends in
// one recording (a merged recording, or one recorder wired to both ends).
//
// Two methods, evaluated per sample of the fault window on one-cycle phasors
// and summarised like the single-ended algorithms (median, robust spread,
// confidence):
// - synchronised: both ends on one trusted time axis. The fault-point
//   voltage seen from each end must agree,
//       V_S − m·Z·I_S = V_R − (1 − m)·Z·I_R,
//   which gives m directly (the classic two-ended equation; e.g. IEEE Std
//   C37.114-2014, "Guide for Determining Fault Location on AC Transmission
//   and Distribution Lines", clause on two-ended methods, and M. M. Saha,
//   J. Izykowski, E. Rosolowski, "Fault Location on Power Networks",
//   Springer 2010, ch. 5). Neither the fault resistance nor the infeed
//   enters it.
// - unsynchronised: the ends' angle references are not trusted (clocks not
//   synced). Only magnitudes are compared,
//       |V_S − m·Z·I_S| = |V_R − (1 − m)·Z·I_R|,
//   a quadratic in m (D. Novosel, D. G. Hart, E. Udren, J. Garitty,
//   "Unsynchronized two-terminal fault location estimation", IEEE Trans.
//   Power Delivery 11(1), 1996, pp. 130–138). On the negative-sequence
//   quantities (D. A. Tziouvaras, J. B. Roberts, G. Benmouyal, "New
//   multi-ended fault location design for two- or three-terminal lines",
//   IEE DPSP 2001) the pre-fault load does not enter; when both roots lie on
//   the line the other sequence's equation picks the one that fits both.
//
// Both methods use the negative sequence when the fault is unbalanced (its
// total current is at least 10 % of the positive-sequence one), otherwise the
// positive sequence. S is the local end (merge source A by default), R the
// remote; distances are from S, per unit of the line unless multiplied by
// the line length. Currents are taken as flowing into the line (each end's CT
// polarity is a setting).

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/comtrade/recording.h"
#include "core/protection/fault_location.h"
#include "core/protection/two_ended_settings.h"

namespace velmor::protection {

// Each end's channels from the merge prefixes ("{prefix}_VA" …); nothing
// when the recording is not merged or an end lacks a phase voltage or current.
std::optional<TwoEndedChannels> detectTwoEndedChannels(const comtrade::Recording& recording,
                                                       bool swapEnds = false);

// Per-sample sequence phasors of one end, on one axis (RMS, primary units).
struct EndPhasors {
    ComplexSeries v, i;
};

FaultLocationResult computeTwoEndedSynchronised(const EndPhasors& local, const EndPhasors& remote,
                                                analysis::Complex z, std::span<const double> times,
                                                FaultWindow window);
// `check`: the same ends' phasors of the other sequence, used to choose
// between two roots that both lie on the line (may be empty).
FaultLocationResult computeTwoEndedUnsynchronised(const EndPhasors& local, const EndPhasors& remote,
                                                  analysis::Complex z,
                                                  std::span<const double> times, FaultWindow window,
                                                  const EndPhasors* checkLocal = nullptr,
                                                  const EndPhasors* checkRemote = nullptr,
                                                  std::optional<analysis::Complex> checkZ = {});

struct TwoEndedMethodOutcome {
    FaultLocationResult result;
    FaultLocationSummary summary;
};

struct TwoEndedAnalysis {
    bool available = false;
    std::string reason;  // why not available
    TwoEndedChannels channels;
    std::string sequence;  // "negative" or "positive"
    double inceptionMs = -1, clearanceMs = -1;
    std::string unitLabel = "p.u.";
    TwoEndedMethodOutcome synchronised;
    TwoEndedMethodOutcome unsynchronised;
};

inline constexpr const char* TWO_ENDED_NO_CHANNELS_TEXT =
    "Two-ended location needs the three phase voltages and currents of both line ends.";
inline constexpr const char* TWO_ENDED_NO_FAULT_TEXT = "No fault detected";

// The line data (Z1 and its reference, length, ratios) come from the
// single-ended settings; the fault window from the fault timing.
TwoEndedAnalysis analyzeTwoEndedFaultLocation(const comtrade::Recording& recording,
                                              const FaultLocationSettings& line,
                                              const TwoEndedSettings& settings, FaultWindow window);

// The "Two-ended" entry of the Fault Location algorithms: the synchronised
// method's result and summary over `window`, or the reason it cannot run.
void fillTwoEndedOutcome(const comtrade::Recording& recording,
                         const FaultLocationSettings& settings, FaultWindow window,
                         AlgorithmOutcome& outcome);

}  // namespace velmor::protection
