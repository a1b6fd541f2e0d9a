#pragma once

// Symmetrical components and line-to-line / phase-neutral
// derivation, for phasors and for sample arrays. Phase sequence A-B-C with B
// lagging A by 120°; A is the reference of the transform. Sequence magnitudes
// are per-phase values (a residual 3I₀ is three times the zero sequence).

#include <optional>
#include <span>
#include <vector>

#include "core/analysis/channel_ref.h"
#include "core/analysis/complex.h"
#include "core/analysis/phasor.h"

namespace velmor::analysis {

struct SequenceComponents {
    Phasor zero;
    Phasor positive;
    Phasor negative;
};

// Line-to-line references (`LLChannelRef` of the channel detection: 1-based `index`, `negated`
// for a channel recorded with the opposite polarity; the name is not read).
struct LLChannelSet {
    std::optional<LLChannelRef> vab, vbc, vca;
};

struct LLSamples {
    std::vector<double> vab, vbc, vca;
};

struct PNSamples {
    std::vector<double> van, vbn, vcn;
};

struct PNPhasors {
    Complex van, vbn, vcn;
};

// The rotation operator a = 1∠120° and a² = 1∠240°.
Complex rotationA();
Complex rotationA2();

Complex phasorToComplex(const Phasor& p);
Phasor complexToPhasor(Complex z);

SequenceComponents calculateSequenceComponents(const Phasor& a, const Phasor& b, const Phasor& c);
// The same on complex phasors, keeping the complex results.
void calculateSequenceComplex(Complex a, Complex b, Complex c, Complex& zero, Complex& positive,
                              Complex& negative);

// −(x + y): given two of Vab, Vbc, Vca, the third.
Complex deriveThirdLLPhasor(Complex x, Complex y);

// van = (vab − vca)/3, vbn = (vbc − vab)/3, vcn = (vca − vbc)/3.
PNPhasors derivePNFromLLPhasor(Complex vab, Complex vbc, Complex vca);

// Per sample with z = residual/3 (when a residual of the same length is given):
// van = (vab − vca)/3 + z, ... A residual of another length is ignored.
PNSamples derivePNFromLL(std::span<const double> vab, std::span<const double> vbc,
                         std::span<const double> vca,
                         std::optional<std::span<const double>> residual = std::nullopt);

// Completes a line-to-line set from the recording's analog arrays (one per
// position). Negated channels come back as negated copies; with exactly one
// missing, it is −(first + second) of the two present (order vab, vbc, vca).
// Nothing when two or more are missing.
std::optional<LLSamples> ensureCompleteLLSamples(const LLChannelSet& set,
                                                 const std::vector<std::vector<double>>& analog);

}  // namespace velmor::analysis
