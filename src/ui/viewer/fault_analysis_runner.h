#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_location.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_state.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {

// What the page's fault analysis reads: the recording, the detection
// thresholds, the override of the fault window and what the classification
// needs. A known timing skips the detection (only the classification runs).
struct FaultAnalysisInput {
    std::shared_ptr<const comtrade::Recording> recording;
    protection::FaultDetectionThresholds thresholds;
    std::optional<protection::FaultTiming> knownTiming;
    std::optional<velmor::viewer::FaultWindowOverride> override;
    protection::FaultIdSettings faultId = protection::DEFAULT_FAULT_ID_SETTINGS;
    protection::FaultLocationSettings faultLocation = protection::DEFAULT_FAULT_LOCATION_SETTINGS;
    comtrade::ChannelScaleFactors factors;
};

struct FaultAnalysisResult {
    protection::FaultTiming timing;  // (−1, −1) when none was found or the analysis failed
    std::shared_ptr<const protection::ClassificationTimeline> timeline;
    QString error;  // empty on success
};

// The fault timing and classification of the shown recording, computed on a
// worker. Only the newest start() reports: an earlier run still going is
// superseded, and cancel() drops every result still to come. A failing
// analysis reports its message in the result instead of throwing.
class FaultAnalysisRunner : public QObject {
    Q_OBJECT
public:
    explicit FaultAnalysisRunner(QObject* parent = nullptr) : QObject(parent) {}

    void start(FaultAnalysisInput input);
    void cancel() { m_work.cancel(); }
    bool isRunning() const { return m_work.isRunning(); }

    // The analysis itself (what the worker runs); never throws.
    static FaultAnalysisResult run(const FaultAnalysisInput& input);

signals:
    void finished(const velmor::ui::FaultAnalysisResult& result);

private:
    LatestWork m_work;
};

}  // namespace velmor::ui
