#pragma once

// Captures of the viewer for the report: the waveform chart (asking whether
// to include the digital channels when the recording has any), the phasor
// diagram and the analysis and protection tabs. Each capture flashes the
// captured view, renders it at pixel ratio 2 on white, and inserts a block at
// the report's insertion point (after the block selected in the "User
// Report" tab, else at the end); a view with nothing to show gives
// "Nothing was captured".

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/report/report.h"

namespace velmor::ui {
class RecordingView;
}

namespace velmor::ui::report {

class ReportCapturer : public QObject {
    Q_OBJECT
public:
    using Toast = std::function<void(const QString& title, const QString& message)>;
    // `ask` chooses for the digital question: 0 analog only, 1 include
    // digital, nothing to cancel (the dialog by default).
    using DigitalQuestion = std::function<std::optional<int>(QWidget* parent)>;

    ReportCapturer(RecordingView* view, Toast errorToast, Toast successToast,
                   QObject* parent = nullptr);

    void setDigitalQuestion(DigitalQuestion ask) { m_ask = std::move(ask); }
    // Flash and done durations (0 in tests).
    void setTimings(int flashMs, int holdMs, int doneMs);

    // "waveforms", "phasors", or a chart-snapshot source ("harmonics",
    // "directional", "distance", "differential", "overcurrent", "impedance",
    // "power-quality").
    void capture(const QString& what);

signals:
    // The block inserted (tests); the capture sequence may still be showing.
    void captured(const velmor::report::ReportBlock& block);
    void nothingCaptured();

private:
    void finish(QWidget* target, std::optional<velmor::report::ReportBlock> block,
                const char* failureLog);
    void insert(const velmor::report::ReportBlock& block);

    QPointer<RecordingView> m_view;
    Toast m_error;
    Toast m_success;
    DigitalQuestion m_ask;
    int m_flashMs = 220;
    int m_holdMs = 500;
    int m_doneMs = 750;
    bool m_busy = false;
};

// The "Capture waveform" question: 0 "Analog Only", 1 "Include Digital",
// nothing for "Cancel" or Escape.
std::optional<int> askIncludeDigital(QWidget* parent);

}  // namespace velmor::ui::report
