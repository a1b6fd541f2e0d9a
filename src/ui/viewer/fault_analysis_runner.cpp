/*
 * Runs the page's fault analysis. The timing is either taken as given or detected from the analog
 * samples, the fault window is derived from it and any override, and the classification is scanned
 * over that window. start() hands the input to LatestWork, and the result comes back through
 * finished(). An error on either side becomes the result's error text.
 */
#include "ui/viewer/fault_analysis_runner.h"

#include "core/viewer/page_rules.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

FaultAnalysisResult FaultAnalysisRunner::run(const FaultAnalysisInput& in) {
    FaultAnalysisResult out;
    try {
        const auto& rec = *in.recording;
        const double frequency = vv::viewerNominalFrequency(rec);
        if (in.knownTiming) {
            out.timing = *in.knownTiming;
        } else {
            protection::FaultTimingOptions options;
            options.thresholds = in.thresholds;
            out.timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                       rec.samples.timestamps, frequency, options);
        }
        const auto window = vv::effectiveFaultWindow(in.override, out.timing);
        const auto settings = vv::withAutomaticFaultIdChannels(in.faultId, rec.analogChannels);
        const auto options = vv::pageClassificationOptions(rec, settings, in.thresholds,
                                                           in.faultLocation, in.factors);
        // When the scan returns nothing, the timeline stays null and no error is set.
        if (auto timeline = protection::scanFaultClassification(
                rec.samples.analog, rec.analogChannels, rec.samples.timestamps, frequency, window,
                options)) {
            out.timeline =
                std::make_shared<const protection::ClassificationTimeline>(std::move(*timeline));
        }
    } catch (...) {
        // Timing set before the throw is kept, so a failed classification can still report the
        // detected timing together with the error.
        out.error = backgroundErrorMessage(std::current_exception());
    }
    return out;
}

void FaultAnalysisRunner::start(FaultAnalysisInput input) {
    m_work.run(
        this, [input = std::move(input)] { return run(input); },
        [this](FaultAnalysisResult result) { emit finished(result); },
        [this](const QString& message) {
            FaultAnalysisResult result;
            result.error = message;
            emit finished(result);
        });
}

}  // namespace velmor::ui
