/*
 * Implements the merge command. It first checks that --align and --offset-ms go together, then
 * opens both recordings and asks computeMergeAlignment for a timestamp result, a fault-inception
 * result and a recommendation. The requested method, or else the recommended one, is then
 * validated against the pair, and the recordings are merged under two different channel-name
 * prefixes and written atomically as a combined file. Only after that write does one JSON line
 * report the alignment, recommendation, validation, prefixes and sizes. Option conflicts return 2
 * and other failures return 1.
 */
#include "cli/merge_command.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>

#include "cli/commands.h"
#include "cli/recording_loader.h"
#include "core/comtrade/writer.h"
#include "core/library/merge.h"

namespace velmor::cli {

using json = nlohmann::ordered_json;

namespace {

// JSON has no NaN or infinity, so non-finite values become null: 1.5 stays 1.5, NaN gives null.
json number(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

json toJson(const library::AlignmentResult& a) {
    json j{{"method", a.method},
           {"offsetMs", number(a.offsetMs)},
           {"confidence", number(a.confidence)},
           {"description", a.description}};
    j["timezoneCorrectionHours"] =
        a.timezoneCorrectionHours ? json(*a.timezoneCorrectionHours) : json(nullptr);
    return j;
}

// An absent span gives null; a present one gives {start, end}, with non-finite ends as null.
json toJson(const std::optional<library::TimeSpanMs>& s) {
    if (!s)
        return nullptr;
    return json{{"start", number(s->start)}, {"end", number(s->end)}};
}

}  // namespace

int runMerge(const MergeCommandOptions& o, std::ostream& out, std::ostream& err) {
    // Both option checks run before any file is opened, so a mismatched pair costs no reading.
    if (o.offsetMs && o.align != "manual") {
        err << "--offset-ms goes with --align manual.\n";
        return 2;
    }
    if (o.align == "manual" && !o.offsetMs) {
        err << "--align manual needs --offset-ms (the offset added to file B's times).\n";
        return 2;
    }
    try {
        std::vector<std::string> warnings;
        // Both recordings append to one warnings list, which is reported in the output JSON.
        const auto a = openRecording(o.fileA, warnings, o.encoding);
        const auto b = openRecording(o.fileB, warnings, o.encoding);
        const auto recommendation = library::computeMergeAlignment(a, b);

        library::AlignmentResult alignment;
        // An empty --align takes recommendation.recommended as the method.
        const std::string method = o.align.empty() ? recommendation.recommended : o.align;
        if (method == "manual") {
            alignment.offsetMs = *o.offsetMs;
            alignment.confidence = 1;
            alignment.method = "manual";
            alignment.description =
                "Manual alignment (offset: " + library::formatOffsetMs(*o.offsetMs) + ")";
        } else {
            alignment =
                method == "timestamp" ? recommendation.timestampResult : recommendation.faultResult;
            // Written as !(x > 0), so a confidence of zero, a negative one or NaN all count as
            // unavailable. The result's description then gives the reason.
            if (!(alignment.confidence > 0)) {
                err << "Alignment by " << (method == "timestamp" ? "timestamps" : "fault inception")
                    << " is not available: " << alignment.description << "\n";
                return 1;
            }
        }

        // Validation comes before merging, so a refused pair leaves no output file.
        const auto validation = library::validateMerge(a, b, alignment);
        if (!validation.valid) {
            for (const auto& e : validation.errors)
                err << e << "\n";
            return 1;
        }
        library::MergeOptions options;
        options.alignment = alignment;
        // Explicit prefixes win. Otherwise generatePrefix builds one from the metadata of both
        // files, with "File1" or "File2" passed in as well.
        options.prefixA =
            o.prefixA.value_or(library::generatePrefix(a.metadata, b.metadata, "File1"));
        options.prefixB =
            o.prefixB.value_or(library::generatePrefix(b.metadata, a.metadata, "File2"));
        // The prefixes are all that tells A's channel names from B's, so equal ones are refused
        // with status 2 before merging.
        if (options.prefixA == options.prefixB) {
            err << "The two prefixes must differ (both are \"" << options.prefixA << "\").\n";
            return 2;
        }
        const auto merged = library::mergeComtradeFiles(a, b, options);
        // Written through a temporary file, so an existing output survives a failed write.
        writeFileAtomically(o.outPath, comtrade::serializeComtradeAsCFF(merged));

        json result{{"ok", true},
                    {"output", o.outPath},
                    {"alignment", toJson(alignment)},
                    {"recommendation",
                     {{"recommended", recommendation.recommended},
                      {"syncStatus", recommendation.syncStatus},
                      {"reason", recommendation.reason},
                      {"estimatedAccuracyMs", recommendation.estimatedAccuracyMs
                                                  ? number(*recommendation.estimatedAccuracyMs)
                                                  : json(nullptr)},
                      {"warnings", recommendation.warnings},
                      {"timestampResult", toJson(recommendation.timestampResult)},
                      {"faultResult", toJson(recommendation.faultResult)}}},
                    {"validation",
                     {{"warnings", validation.warnings},
                      {"overlapMs", toJson(validation.overlapMs)},
                      {"mergeWindowMs", toJson(validation.mergeWindowMs)},
                      {"targetSampleRate", number(validation.targetSampleRate)}}},
                    {"prefixes", json::array({options.prefixA, options.prefixB})},
                    {"samples", merged.samples.size()},
                    {"analogChannels", merged.analogChannels.size()},
                    {"digitalChannels", merged.digitalChannels.size()},
                    {"warnings", warnings}};
        // dump() without an indent gives the whole result on a single line.
        out << result.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
