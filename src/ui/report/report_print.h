#pragma once

// The report document printed to PDF: a title page, the table of contents,
// page breaks, figure and table numbers, Markdown text, and every data block
// drawn from the recording (waveforms and digital strips at print
// resolution, RMS/phasor tables, the event timeline, the fault
// classification, the protection settings).
//
// Guarantees: printing touches no widget and no global state, so it runs on
// a worker thread (and headless in the command-line tool); a block that
// cannot be drawn (a missing or damaged image, a channel the recording does
// not have) prints a note in its place instead of failing the document.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/report/report.h"
#include "core/viewer/view_state.h"

namespace velmor::ui::report {

// Everything a printed report reads, copied so the worker owns it.
struct ReportPrintInput {
    velmor::report::UserReport report;
    std::shared_ptr<const comtrade::Recording> recording;  // null: data blocks print a note
    comtrade::ChannelScaleFactors factors;                 // display factors (absent: 1)
    std::map<int, std::string> renames;
    std::string colorScheme = "IEC";
    protection::FaultTiming faultWindow;  // −1: none
    std::shared_ptr<const protection::ClassificationTimeline> classification;
    std::vector<velmor::viewer::Annotation> annotations;
    protection::DistanceProtectionSettings distance = protection::DEFAULT_SETTINGS;
    protection::OvercurrentSettings overcurrent{};
    std::vector<int> visibleAnalog;   // positions; empty: all
    std::vector<int> visibleDigital;  // positions; empty: those that change
    QString title;                    // the PDF's title
};

// (blocks laid out, blocks in all); called on the printing thread.
using PrintProgress = std::function<void(int done, int total)>;

// The PDF bytes (A4, numbered pages). Empty only when the writer failed.
QByteArray printReportPdf(const ReportPrintInput& input, const PrintProgress& progress = {});

// The plain text of what would be printed (the same layout), for checks.
QString reportPlainText(const ReportPrintInput& input);

// "data:image/png;base64,…" ⇄ image. A value that is not an image data URL
// gives a null image.
QImage imageFromDataUrl(const std::string& dataUrl);
std::string pngDataUrl(const QByteArray& png);

// Today as YYYY-MM-DD and the print title "Report-<station or Recording>-<date>".
std::string todayText();
QString reportPrintTitle(const std::string& stationName);

}  // namespace velmor::ui::report
