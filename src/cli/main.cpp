// velmor-cli: the headless face of Velmor Zuvadir (information, export).

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/analyze_command.h"
#include "cli/commands.h"
#include "cli/events_command.h"
#ifdef VELMOR_CLI_REPORT
#include "cli/report/report_command.h"
#endif
#include "cli/merge_command.h"
#include "cli/simulate_command.h"
#include "core/common/version.h"

// Declares one CLI11 subcommand per tool, each binding its options to locals, and parses once. It
// then runs the single subcommand that was given, and that run function's return value becomes the
// process exit status.
int main(int argc, char** argv) {
    // The second argument is the program name shown in usage lines.
    CLI::App app{"Velmor Zuvadir command-line tools for COMTRADE recordings", "velmor-cli"};
    // --help shows every command with all of its options, one line each (the
    // name column fits the longest option), so one page, and the manual made
    // from it, describes the whole tool.
    app.set_help_flag();
    // Calling set_help_flag with no name first removes the plain help flag. That frees -h and
    // --help for this help-all flag, which lists every subcommand's options.
    app.set_help_all_flag("-h,--help", "Print this help message and exit");
    app.get_formatter()->column_width(42);
    // The version text comes from versionLine, and CLI11 prints it and exits before any subcommand
    // runs.
    app.set_version_flag("--version", velmor::common::versionLine("velmor-cli"),
                         "Print the version and exit");
    // Exactly one subcommand must be given. Otherwise CLI11_PARSE reports the error and returns,
    // so the dispatch below sees exactly one.
    app.require_subcommand(1);

    // "--encoding NAME" of every command that reads recordings: the code page
    // of text files that are not UTF-8, canonical once checked.
    std::string encoding;
    // The validator rewrites the value in place to the canonical name. An empty return string
    // means accepted; the exception's message becomes CLI11's error text for an unknown name.
    const CLI::Validator knownEncoding(
        [](std::string& name) {
            try {
                name = velmor::cli::checkedEncodingName(name);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        },
        "NAME");
    // Every recording-reading subcommand binds the same encoding variable. That works because only
    // one subcommand runs per call.
    auto addEncoding = [&](CLI::App* command) {
        command->add_option("--encoding", encoding,
                            "Code page of text files that are not UTF-8 (detected when absent), "
                            "e.g. windows-1251, GB18030, Shift_JIS")
            ->check(knownEncoding);
    };

    std::vector<std::string> infoFiles;
    auto* info = app.add_subcommand("info", "Print what a recording holds, one JSON object per file");
    // Takes one or more files; runInfo prints one JSON object per file.
    info->add_option("FILE", infoFiles, "A .cff, .cfg or .dat file")->required();
    addEncoding(info);

    std::string exportFile, format;
    // Left empty when -o is absent, and runExport then writes to standard output.
    std::optional<std::string> outPath;
    auto* exp = app.add_subcommand("export", "Export a recording as CSV, a combined file or a ZIP");
    exp->add_option("FILE", exportFile, "A .cff, .cfg or .dat file")->required();
    // --format is required and limited to the three names by IsMember, so runExport only sees csv,
    // cff or zip.
    exp->add_option("--format", format, "csv, cff or zip")->required()->check(CLI::IsMember({"csv", "cff", "zip"}));
    exp->add_option("-o,--output", outPath, "Output file (standard output when absent)");
    addEncoding(exp);

    velmor::cli::AnalyzeOptions analyzeOptions;
    std::string analyzeFile;
    std::optional<double> atMs;
    auto* analyze = app.add_subcommand("analyze", "Print the analyses of a recording as one JSON object");
    analyze->add_option("FILE", analyzeFile, "A .cff, .cfg or .dat file")->required();
    // Bound to a local optional and copied into analyzeOptions after parsing, so an absent --at
    // stays empty.
    analyze->add_option("--at", atMs, "The instant in ms (the middle of the recording when absent)");
    // Repeating --channel appends to the vector, one position per use.
    analyze->add_option("--channel", analyzeOptions.channels, "Only this analog channel (repeatable)");
    analyze->add_option("--thresholds", analyzeOptions.thresholdsJson, "Partial fault-detection thresholds (JSON)");
    analyze->add_option("--fault-id", analyzeOptions.faultIdJson, "Partial fault-identification settings (JSON)");
    analyze->add_flag("--protection", analyzeOptions.protection,
                      "Add distance, fault location, differential, directional and overcurrent");
    analyze->add_option("--line", analyzeOptions.lineJson, "Partial fault-location line settings (JSON)");
    analyze->add_option("--overcurrent", analyzeOptions.overcurrentJson,
                        "Overcurrent stage settings: JSON text or the path of a JSON file, as the "
                        "viewer's overcurrent tab keeps them, e.g. "
                        "'{\"phaseStages\":[{\"curveType\":\"SI\",\"pickupCurrent\":400,\"tms\":0.1}]}' "
                        "(members: phaseStages, efStages with curveType SI, VI, EI, LTI, DT, "
                        "IEEE_MI, IEEE_VI or IEEE_EI, pickupCurrent in A, tms; ctPrimary, "
                        "ctSecondary)");
    addEncoding(analyze);

    velmor::cli::ComputeOptions computeOptions;
    std::string computeFile, sourcesText;
    // --sources and --param are kept as raw text here and turned into numbers only after parsing,
    // in the compute branch below.
    std::vector<std::string> paramTexts;
    std::optional<std::string> computeOut;
    auto* compute = app.add_subcommand("compute", "Write one computed signal as time_ms,value CSV");
    compute->add_option("FILE", computeFile, "A .cff, .cfg or .dat file")->required();
    compute->add_option("--template", computeOptions.templateType, "Template type, e.g. residual_3i0")->required();
    compute->add_option("--sources", sourcesText, "Analog channel positions, comma separated")->required();
    compute->add_option("--param", paramTexts, "KEY=VALUE (repeatable)");
    compute->add_option("-o,--output", computeOut, "Output file (standard output when absent)");
    addEncoding(compute);

    velmor::cli::EventsOptions eventsOptions;
    std::string eventsFile;
    auto* events = app.add_subcommand("events", "Print the sequence of events of the digital channels");
    events->add_option("FILE", eventsFile, "A .cff, .cfg or .dat file")->required();
    // Without --format the value set in EventsOptions stays, because CLI11 only assigns options
    // that were given.
    events->add_option("--format", eventsOptions.format, "csv (default) or json")
        ->check(CLI::IsMember({"csv", "json"}));
    events->add_option("-o,--output", eventsOptions.outPath, "Output file (standard output when absent)");
    addEncoding(events);

#ifdef VELMOR_CLI_REPORT
    velmor::cli::ReportOptions reportOptions;
    std::string reportFile;
    auto* reportCommand = app.add_subcommand("report", "Print a report of a recording to PDF");
    reportCommand->add_option("FILE", reportFile, "A .cff, .cfg or .dat file")->required();
    // For report, -o is required by the parser, unlike the other commands where it may be left
    // out.
    reportCommand->add_option("-o,--output", reportOptions.outPath, "The PDF file to write")->required();
    reportCommand->add_option("--template", reportOptions.templateName,
                              "fault-investigation (default), protection-performance or quick-summary");
    reportCommand->add_option("--line", reportOptions.lineJson,
                              "Partial fault-location line settings (JSON); adds the fault location");
    addEncoding(reportCommand);
#endif

    auto* encodings = app.add_subcommand("encodings", "List the text code pages --encoding takes");

    std::string scenario;
    std::optional<std::string> simulateOut;
    auto* simulate = app.add_subcommand("simulate", "Write a simulated fault recording as a .cff file");
    // The scenario may be JSON text or a file path; runSimulate decides which.
    simulate->add_option("--scenario", scenario, "Scenario JSON text or the path of a JSON file")->required();
    simulate->add_option("-o,--output", simulateOut, "Output file (standard output when absent)");

    velmor::cli::MergeCommandOptions mergeOptions;
    auto* merge = app.add_subcommand("merge", "Merge two recordings of one event onto one time axis (.cff)");
    // The order of the two positionals matters: A's time axis is the one kept.
    merge->add_option("A", mergeOptions.fileA, "Recording A (its time axis is kept)")->required();
    merge->add_option("B", mergeOptions.fileB, "Recording B")->required();
    merge->add_option("-o,--output", mergeOptions.outPath, "Output .cff file")->required();
    merge->add_option("--align", mergeOptions.align, "timestamp, fault-inception or manual (recommended when absent)")
        ->check(CLI::IsMember({"timestamp", "fault-inception", "manual"}));
    // Both combinations of --align and --offset-ms are checked in runMerge, not here.
    merge->add_option("--offset-ms", mergeOptions.offsetMs, "With --align manual: ms added to B's times");
    merge->add_option("--prefix-a", mergeOptions.prefixA, "Channel-name prefix of A (from its station when absent)");
    merge->add_option("--prefix-b", mergeOptions.prefixB, "Channel-name prefix of B (from its station when absent)");
    addEncoding(merge);

    // On a parse error, or on a help or version request, CLI11_PARSE returns from main with
    // CLI11's exit code, so nothing below runs then.
    CLI11_PARSE(app, argc, argv);
    // Called after parsing, so help and error output are already written; from here std::cout no
    // longer synchronises with C stdio.
    std::ios::sync_with_stdio(false);
    // A subcommand converts to true only when it was given on the command line, so exactly one of
    // these branches is taken.
    if (*encodings) return velmor::cli::runEncodings(std::cout);
    if (*info) return velmor::cli::runInfo(infoFiles, std::cout, encoding);
    // export gets the error stream as well; info writes its per-file results to out only.
    if (*exp) return velmor::cli::runExport(exportFile, format, outPath, std::cout, std::cerr, encoding);
    if (*analyze) {
        // --at and --encoding are bound to locals, so they reach the options struct only now,
        // after parsing.
        analyzeOptions.atMs = atMs;
        analyzeOptions.encoding = encoding;
        return velmor::cli::runAnalyze(analyzeFile, analyzeOptions, std::cout, std::cerr);
    }
    if (*compute) {
        try {
            // Splits at commas and converts each part with stoi, e.g. "0,1,2" gives sources {0, 1,
            // 2}. Text that stoi cannot read throws and ends in status 2.
            for (const auto& part : CLI::detail::split(sourcesText, ','))
                computeOptions.sources.push_back(std::stoi(part));
            for (const auto& text : paramTexts) {
                // Each --param splits at its first '=', so "k=0.5" sets params["k"] to 0.5. A
                // repeated key keeps the last value; text without '=' or with a non-numeric value
                // throws.
                const auto eq = text.find('=');
                if (eq == std::string::npos) throw std::invalid_argument(text);
                computeOptions.params[text.substr(0, eq)] = std::stod(text.substr(eq + 1));
            }
        } catch (const std::exception&) {
            // Status 2 marks a usage error, as runMerge returns for options that do not go
            // together.
            std::cerr << "Sources are channel positions (0,1,2) and parameters KEY=NUMBER.\n";
            return 2;
        }
        computeOptions.outPath = computeOut;
        computeOptions.encoding = encoding;
        // Source and parameter parsing is done before this call, so runCompute gets numbers only.
        return velmor::cli::runCompute(computeFile, computeOptions, std::cout, std::cerr);
    }
    if (*events) {
        eventsOptions.encoding = encoding;
        // The format and output path are already in eventsOptions through their bindings; only the
        // shared encoding is copied in.
        return velmor::cli::runEvents(eventsFile, eventsOptions, std::cout, std::cerr);
    }
#ifdef VELMOR_CLI_REPORT
    // This branch exists only when the program is built with VELMOR_CLI_REPORT, matching the
    // subcommand declaration above.
    if (*reportCommand) {
        reportOptions.encoding = encoding;
        return velmor::cli::runReport(reportFile, reportOptions, std::cout, std::cerr);
    }
#endif
    if (*merge) {
        mergeOptions.encoding = encoding;
        // The merge file names, alignment and prefixes are already in mergeOptions through their
        // bindings.
        return velmor::cli::runMerge(mergeOptions, std::cout, std::cerr);
    }
    // simulate reads no recording, so it takes no encoding.
    if (*simulate) return velmor::cli::runSimulate(scenario, simulateOut, std::cout, std::cerr);
    // Reached only if none of the subcommand checks above matched; returns the usage-error status.
    return 2;
}
