/*
 * Checks the three phase currents of a scan for distortion after fault inception and returns
 * per-phase metrics, or nothing when the scan has no current data or no probe time fits. Harmonics
 * are sampled at whole-cycle probes, keeping the largest second-harmonic percentage and even-order
 * energy share. The first cycle after inception is then tested for asymmetry, and only an
 * asymmetric cycle is labelled: saturation when harmonic content is high, DC offset otherwise.
 * distortionNote turns those labels into text.
 */
#include <algorithm>
#include <cmath>

#include "core/analysis/harmonics.h"
#include "core/protection/classification_detail.h"

// Current distortion over the fault: second-harmonic and even-harmonic
// content at a few probes after inception, and the asymmetry of the first
// fault cycle, tell a DC offset transient from asymmetric CT saturation.

namespace velmor::protection::classification_detail {

std::optional<Distortion> detectCurrentDistortion(const Scan& s, double inception, double clearance,
                                                  const std::vector<int>& probeCycles) {
    if (!s.i)
        return std::nullopt;
    // Probes stop one cycle before clearance; a negative clearance allows the whole record.
    const double last = clearance >= 0 ? clearance - s.T : s.tEnd;
    std::vector<double> probes;
    for (int k : probeCycles) {
        const double p = inception + k * s.T;
        // A probe must also lie a full cycle after the record start; with T = 0.02 and cycles
        // {1,3}, candidates are inception+0.02 and inception+0.06.
        if (p <= last && p >= s.t0 + s.T)
            probes.push_back(p);
    }
    if (probes.empty())
        return std::nullopt;
    Distortion out;
    for (int k = 0; k < 3; ++k) {
        const Span x = s.data[static_cast<size_t>(s.i->pos[static_cast<size_t>(k)])];
        double h2 = 0, even = 0;
        for (double p : probes) {
            const auto h = analysis::calculateHarmonicsAtTime(x, s.t, p, s.f, 6);
            // evenSq/allSq is the even-order share of energy, fundamental included and order 0
            // excluded; h2 and even keep their maxima over all probes.
            double evenSq = 0, allSq = 0;
            for (const auto& o : h.orders) {
                if (o.order < 1)
                    continue;
                const double sq = o.magnitude * o.magnitude;
                allSq += sq;
                if (o.order % 2 == 0)
                    evenSq += sq;
                if (o.order == 2 && std::isfinite(o.percentage))
                    h2 = std::max(h2, o.percentage);
            }
            if (allSq > 0)
                even = std::max(even, evenSq / allSq * 100);
        }
        std::string status = "normal";
        // a..b covers inception to one cycle later; the binary searches need s.t sorted ascending.
        const size_t a =
            static_cast<size_t>(std::lower_bound(s.t.begin(), s.t.end(), inception) - s.t.begin());
        const size_t b = static_cast<size_t>(
            std::upper_bound(s.t.begin(), s.t.end(), inception + s.T) - s.t.begin());
        // At least three samples are needed, and the window must fit inside the channel data.
        if (b > a + 2 && b <= x.size()) {
            double peak = 0, pos = 0, neg = 0;
            for (size_t j = a; j < b; ++j) {
                if (std::abs(x[j]) > peak)
                    peak = std::abs(x[j]);
                if (j == a)
                    continue;
                // Rectangle integration of each half-wave, using each sample's preceding interval.
                const double dt = s.t[j] - s.t[j - 1];
                if (x[j] > 0)
                    pos += x[j] * dt;
                if (x[j] < 0)
                    neg += -x[j] * dt;
            }
            // Peaks below 10 stay normal; with pos = 3 and neg = 1, asym = 2/4 = 0.5 > 0.3, so the
            // cycle counts as asymmetric.
            if (peak >= 10 && pos + neg > 0) {
                const double asym = std::abs(pos - neg) / (pos + neg);
                if (asym > 0.3)
                    status = (h2 > 20 || even > 10) ? "ct-saturation" : "dc-offset";
            }
        }
        if (status == "ct-saturation")
            out.saturated.push_back(LETTERS[k]);
        out.metrics.push_back({LETTERS[k], h2, status});
    }
    return out;
}

// Lists only non-normal phases and returns an empty string when all are normal.
std::string distortionNote(const std::vector<CtSaturationMetric>& metrics) {
    std::vector<std::string> items;
    for (const auto& m : metrics) {
        if (m.status == "normal")
            continue;
        items.push_back(
            "Phase " + m.phase + ": " +
            (m.status == "ct-saturation" ? "asymmetric CT saturation" : "DC offset transient") +
            " (H2/H1 = " + fixed1(m.maxH2Ratio) + "%)");
    }
    if (items.empty())
        return "";
    return "Current distortion detected — " + join(items, ". ") +
           ". Current-based sequence ratios (I₂/I₁, I₀/I₁) may be unreliable on saturated phases. "
           "Classification will prioritize voltage evidence where available.";
}

}  // namespace velmor::protection::classification_detail
