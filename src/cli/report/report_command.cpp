/*
 * Implements the report command. It opens a recording and runs the same analyses as the analyze
 * command with protection on, reads the fault timing from that JSON and computes a classification
 * timeline. It then fills a named template's blocks with sentences, tables, time ranges and extra
 * measurement and phasor blocks, and prints them to a PDF. Every time chosen for charts and
 * snapshots comes from that fault timing. A Qt GUI application is created when none exists,
 * because printing needs one, and the PDF is written through QSaveFile.
 */
#include "cli/report/report_command.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>
#include <cmath>
#include <iostream>
#include <memory>

#include "cli/analyze_command.h"
#include "cli/recording_loader.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_location.h"
#include "core/protection/protection_json.h"
#include "core/viewer/page_rules.h"
#include "ui/report/report_print.h"

namespace velmor::cli {

namespace rp = velmor::report;
namespace vv = velmor::viewer;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// Lower-cases ASCII letters one byte at a time for case-insensitive matching; other bytes pass
// through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Non-finite values print as a dash, others with fixed decimals: fixed(12.345, 1) gives "12.3".
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v))
        return "—";
    return QString::number(v, 'f', decimals).toStdString();
}

// Printing needs a GUI application (fonts, images); without a display it
// runs on the offscreen platform.
std::unique_ptr<QGuiApplication> ensureApplication() {
    // An existing application is reused and nothing is returned, so the caller's pointer is empty
    // and never destroys it.
    if (QGuiApplication::instance())
        return nullptr;
    // The offscreen platform is set only when QT_QPA_PLATFORM is unset or empty, so a value set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because QGuiApplication needs them to stay valid for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "velmor-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Starts from the default custom-table block and replaces its caption, header row and rows.
rp::ReportBlock table(const std::string& caption, std::vector<std::string> headers,
                      const std::vector<std::vector<std::string>>& rows) {
    rp::ReportContext none;
    auto block = *rp::createDefaultBlock("custom-table", none);
    block.fields["caption"] = caption;
    block.fields["headers"] = headers;
    block.fields["rows"] = rows;
    return block;
}

// Builds a Markdown sentence. For example, station "North", device "R1", 8 analog and 16 digital
// channels and 1000 ms give "Recording of **North** (device R1): 8 analog and 16 digital channels
// over 1000.0 ms."
std::string recordingSentence(const comtrade::Recording& rec) {
    const auto& m = rec.metadata;
    std::string text = "Recording of **" +
                       (m.stationName.empty() ? std::string("an unnamed station") : m.stationName) +
                       "**";
    if (!m.deviceId.empty())
        text += " (device " + m.deviceId + ")";
    text += ": " + std::to_string(rec.analogChannels.size()) + " analog and " +
            std::to_string(rec.digitalChannels.size()) + " digital channels over " +
            fixed(m.durationMs, 1) + " ms.";
    return text;
}

std::string faultSentence(const protection::FaultTiming& timing,
                          const std::optional<protection::ClassificationTimeline>& timeline) {
    // A negative inception means no fault, and a negative clearance leaves out the clearance part.
    // Inception 40 with clearance 120 gives a duration of 80.00 ms.
    if (timing.inceptionMs < 0)
        return "No fault was detected in this recording.";
    std::string text = "Fault inception at " + fixed(timing.inceptionMs, 2) + " ms";
    if (timing.clearanceMs >= 0)
        text += ", clearance at " + fixed(timing.clearanceMs, 2) + " ms (duration " +
                fixed(timing.clearanceMs - timing.inceptionMs, 2) + " ms)";
    text += ". Fault type: " + vv::pageFaultTypeLabel(timeline) + ".";
    return text;
}

// The protection analyses in a few lines each.
std::vector<std::vector<std::string>> protectionRows(const ojson& a) {
    std::vector<std::vector<std::string>> rows;
    // Each analysis adds a row only if its object exists in the JSON; one that exists but is
    // unavailable says so. Missing members show as a dash.
    if (const auto& d = a.value("distance", ojson()); d.is_object()) {
        if (d.value("available", false)) {
            const std::string loop = d.value("faultedLoop", ojson()).is_string()
                                         ? d["faultedLoop"].get<std::string>()
                                         : std::string("—");
            std::string zone = "—";
            // The zone is looked up under the faulted loop's name. Without a loop that name is the
            // dash, the lookup finds nothing and the zone stays a dash.
            if (d.contains("loops") && d["loops"].contains(loop) &&
                d["loops"][loop].value("zone", ojson()).is_string())
                zone = d["loops"][loop]["zone"].get<std::string>();
            rows.push_back({"Distance", "Faulted loop " + loop + ", zone " + zone});
        } else {
            rows.push_back({"Distance", "Not available for this recording"});
        }
    }
    if (const auto& d = a.value("directional", ojson()); d.is_object()) {
        if (d.value("available", false)) {
            auto dir = [&](const char* key) {
                const auto& w = d.value(key, ojson());
                return w.is_object() && w.value("direction", ojson()).is_string()
                           ? w["direction"].get<std::string>()
                           : std::string("—");
            };
            rows.push_back(
                {"Directional", "Phase " + dir("phaseWindow") + ", earth " + dir("earthWindow")});
        } else {
            rows.push_back({"Directional", "Not available for this recording"});
        }
    }
    if (const auto& o = a.value("overcurrent", ojson()); o.is_object()) {
        if (o.value("available", false) && o.contains("phases")) {
            std::string text;
            // One fragment per phase, joined by "; ", e.g. "A 1520.3 A, trip 0.412 s". A
            // fastestTimeS that is not a number reads as no trip.
            for (const auto& p : o["phases"]) {
                if (!text.empty())
                    text += "; ";
                text +=
                    p.value("phase", "") + " " + fixed(p.value("faultCurrentRMS", NAN), 1) + " A";
                const auto& t = p.value("fastestTimeS", ojson());
                text += t.is_number() ? ", trip " + fixed(t.get<double>(), 3) + " s"
                                      : std::string(", no trip");
            }
            rows.push_back({"Overcurrent", text});
        } else {
            rows.push_back({"Overcurrent", "Not available for this recording"});
        }
    }
    if (const auto& d = a.value("differential", ojson()); d.is_object()) {
        // A missing mode counts as "none".
        const std::string mode = d.value("mode", "none");
        rows.push_back(
            {"Differential", mode == "none" ? "No differential channel pairs" : "Mode " + mode});
    }
    return rows;
}

// One row per algorithm: its label, the median distance with the line's unit, and the patrol-range
// text. Unavailable algorithms show a dash and their reason, and no faultLocation object or
// algorithms list gives no rows.
std::vector<std::vector<std::string>> locationRows(const ojson& a) {
    std::vector<std::vector<std::string>> rows;
    const auto& fl = a.value("faultLocation", ojson());
    if (!fl.is_object() || !fl.contains("algorithms"))
        return rows;
    const std::string unit = fl.value("unit", "");
    for (const auto& alg : fl["algorithms"]) {
        if (!alg.value("available", false)) {
            rows.push_back({alg.value("label", ""), "—", alg.value("reason", "")});
            continue;
        }
        const auto& s = alg.value("summary", ojson());
        const auto& median = s.value("medianDistance", ojson());
        rows.push_back({alg.value("label", ""),
                        median.is_number() ? fixed(median.get<double>(), 3) + " " + unit : "—",
                        alg.value("patrolRange", ojson()).value("text", "")});
    }
    return rows;
}

}  // namespace

// Matches the template id or its display name, ignoring case, and returns the id of the first
// match in reportTemplates order.
std::optional<std::string> reportTemplateId(const std::string& name) {
    const std::string wanted = lower(name);
    for (const auto& t : rp::reportTemplates())
        if (lower(t.id) == wanted || lower(t.name) == wanted)
            return t.id;
    return std::nullopt;
}

int runReport(const std::string& file, const ReportOptions& options, std::ostream& out,
              std::ostream& err) {
    try {
        // An unknown template or a missing output path is a usage error (status 2), found before
        // any file is read or the application is created.
        const auto templateId = reportTemplateId(options.templateName);
        if (!templateId) {
            std::string names;
            for (const auto& t : rp::reportTemplates())
                names += (names.empty() ? "" : ", ") + t.id;
            err << "Unknown template \"" << options.templateName << "\". Valid templates: " << names
                << "\n";
            return 2;
        }
        if (options.outPath.empty()) {
            err << "An output file is needed: -o OUT.pdf\n";
            return 2;
        }
        // Kept until the function returns, so an application created here outlives printing.
        auto app = ensureApplication();
        std::vector<std::string> warnings;
        // Held by shared pointer because the print input keeps a reference to the recording.
        auto rec = std::make_shared<const comtrade::Recording>(
            openRecording(file, warnings, options.encoding));
        // Warnings go to err, each prefixed with "warning: ", but do not stop the report.
        for (const auto& w : warnings)
            err << "warning: " << w << "\n";

        // The analyses the viewer runs when it opens the recording.
        AnalyzeOptions analyze;
        analyze.protection = true;
        analyze.lineJson = options.lineJson;
        const ojson analysis = analyzeRecording(*rec, analyze);
        protection::FaultTiming timing;
        // inceptionMs and clearanceMs stay at -1 unless the analysis gives numbers, and -1 means
        // "none" throughout the code below.
        if (const auto& t = analysis.value("faultTiming", ojson()); t.is_object()) {
            timing.inceptionMs = t.value("inceptionMs", ojson(-1.0)).is_number()
                                     ? t["inceptionMs"].get<double>()
                                     : -1;
            timing.clearanceMs = t.value("clearanceMs", ojson(-1.0)).is_number()
                                     ? t["clearanceMs"].get<double>()
                                     : -1;
        }
        // Line settings start from the defaults and take whatever members the partial JSON gives.
        // A parse error ends in status 1.
        protection::FaultLocationSettings line = protection::DEFAULT_FAULT_LOCATION_SETTINGS;
        if (options.lineJson)
            protection::applyFaultLocationSettingsJson(json::parse(*options.lineJson), line);
        const auto scaling = comtrade::extractScalingConfigFromFile(rec->analogChannels);
        const auto factors = comtrade::buildChannelScaleFactors(rec->analogChannels, scaling);
        const double frequency = vv::viewerNominalFrequency(*rec);
        const auto faultId = vv::withAutomaticFaultIdChannels(protection::DEFAULT_FAULT_ID_SETTINGS,
                                                              rec->analogChannels);
        const auto classificationOptions = vv::pageClassificationOptions(
            *rec, faultId, protection::DEFAULT_FAULT_DETECTION, line, factors);
        std::optional<protection::ClassificationTimeline> timeline;
        // The timeline is computed only when an inception was found; otherwise the fault-type
        // label gets an empty timeline.
        if (timing.inceptionMs >= 0)
            timeline = protection::scanFaultClassification(rec->samples.analog, rec->analogChannels,
                                                           rec->samples.timestamps, frequency,
                                                           timing, classificationOptions);

        // The template, filled with what the analyses found.
        rp::ReportContext context;
        context.durationMs = rec->metadata.durationMs;
        context.stationName = rec->metadata.stationName;
        context.today = QDate::currentDate().toString(Qt::ISODate).toStdString();
        auto blocks = *rp::templateBlocks(*templateId, context);
        // One nominal cycle in ms: 50 Hz gives 20 ms.
        const double cycle = 1000.0 / frequency;
        const auto& t = rec->samples.timestamps;
        // With no samples, both ends of the record are 0.
        const double first = t.empty() ? 0 : t.front(), last = t.empty() ? 0 : t.back();
        const bool fault = timing.inceptionMs >= 0;
        // Without a fault, inception is taken as the middle of the record: samples from 0 to 1000
        // ms give 500.
        const double inception = fault ? timing.inceptionMs : (first + last) / 2;
        // The end is the clearance, or five cycles after inception when there is none: 500 + 5 ×
        // 20 = 600 ms at 50 Hz.
        const double end = timing.clearanceMs >= 0 ? timing.clearanceMs : inception + 5 * cycle;
        // Capped at the last sample: inception 990 with a 20 ms cycle and a last sample at 1000
        // gives 1000.
        const double oneCycle = std::min(last, inception + cycle);

        std::vector<rp::ReportBlock> filled;
        int narratives = 0;
        bool protectionAdded = false;
        // Adds the protection table and, when --line was given, the fault-location table. It runs
        // after each protection-assessment block, or once at the end if the template has none.
        auto analysesTables = [&] {
            filled.push_back(
                table("Protection analyses", {"Function", "Result"}, protectionRows(analysis)));
            if (options.lineJson) {
                const auto rows = locationRows(analysis);
                filled.push_back(
                    rows.empty() ? table("Fault location", {"Result"},
                                         {{"No fault location: no fault was found or the "
                                           "channels are missing"}})
                                 : table("Fault location", {"Method", "Distance", "Range"}, rows));
            }
            protectionAdded = true;
        };
        for (auto& block : blocks) {
            auto& f = block.fields;
            if (block.type == "cover") {
                f["author"] = "velmor-cli";
            } else if (block.type == "narrative") {
                // The first narrative block gets the recording and fault sentences; every later
                // one gets the automatic-findings text.
                f["markdown"] =
                    narratives++ == 0
                        ? recordingSentence(*rec) + "\n\n" + faultSentence(timing, timeline)
                        : "Automatic findings: " + faultSentence(timing, timeline) +
                              " The protection analyses are summarised above; review "
                              "them before drawing conclusions.";
            } else if (block.type == "waveform-chart") {
                // With a fault the chart runs from three cycles before inception to three after
                // the end, clipped to the record. Inception 100, end 180 and a 20 ms cycle give 40
                // to 240.
                const double from = fault ? std::max(first, inception - 3 * cycle) : first;
                const double to = fault ? std::min(last, end + 3 * cycle) : last;
                f["chartSpec"]["timeRangeMs"] = {from, to};
                f["caption"] = fault ? "Waveforms of the fault window" : "Waveforms";
            } else if (block.type == "measurement-table") {
                // A table captioned "Pre-fault quantities" moves one cycle before inception, but
                // not before the first sample, when there is a fault; any other table goes at
                // inception.
                const bool prefault = f.value("caption", "") == "Pre-fault quantities";
                f["timeMs"] = prefault && fault ? std::max(first, inception - cycle) : inception;
                filled.push_back(block);
                // Each measurement table is followed by a copy with a new block id, placed one
                // cycle after inception, then by phasor snapshots at inception and one cycle
                // later.
                auto after = block;
                after.id = rp::newBlockId();
                after.fields["timeMs"] = oneCycle;
                after.fields["caption"] = "Quantities one cycle after inception";
                filled.push_back(after);
                for (double at : {inception, oneCycle}) {
                    auto phasors = *rp::createDefaultBlock("phasor-snapshot", context);
                    phasors.fields["timeMs"] = at;
                    phasors.fields["caption"] = at == inception
                                                    ? "Phasors at inception"
                                                    : "Phasors one cycle after inception";
                    filled.push_back(phasors);
                }
                // The block and its additions are already pushed, so the common push below is
                // skipped.
                continue;
            }
            filled.push_back(block);
            if (block.type == "protection-assessment")
                analysesTables();
        }
        // Makes sure the analyses tables appear even when the template has no
        // protection-assessment block.
        if (!protectionAdded)
            analysesTables();

        ui::report::ReportPrintInput input;
        input.report.blocks = std::move(filled);
        // Created and updated are both set to the same current time.
        input.report.createdAt = input.report.updatedAt = QDateTime::currentMSecsSinceEpoch();
        input.recording = rec;
        input.factors = factors;
        input.faultWindow = timing;
        // The classification is passed on only when a timeline was computed.
        if (timeline)
            input.classification =
                std::make_shared<const protection::ClassificationTimeline>(*timeline);
        input.title = ui::report::reportPrintTitle(rec->metadata.stationName);
        const QByteArray pdf = ui::report::printReportPdf(input);
        // An empty byte array counts as a failed print.
        if (pdf.isEmpty()) {
            err << "The PDF could not be written.\n";
            return 1;
        }
        // Written whole or not at all.
        QSaveFile outFile(QString::fromStdString(options.outPath));
        // QSaveFile replaces the target only on commit, so a failed or short write leaves any
        // existing PDF untouched.
        if (!outFile.open(QIODevice::WriteOnly) || outFile.write(pdf) != pdf.size() ||
            !outFile.commit()) {
            err << "Cannot write " << options.outPath << ": " << outFile.errorString().toStdString()
                << "\n";
            return 1;
        }
        // The block count includes the measurement, phasor and analyses blocks added above.
        out << "Wrote " << options.outPath << " (" << input.report.blocks.size() << " blocks, "
            << pdf.size() << " bytes)\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
