// velmor-cli: the headless face of Velmor Zuvadir (information, export).

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Velmor Zuvadir command-line tools for COMTRADE recordings"};
    app.require_subcommand(1);

    std::vector<std::string> infoFiles;
    auto* info = app.add_subcommand("info", "Print what a recording holds, one JSON object per file");
    info->add_option("FILE", infoFiles, "A .cff, .cfg or .dat file")->required();

    std::string exportFile, format;
    std::optional<std::string> outPath;
    auto* exp = app.add_subcommand("export", "Export a recording as CSV, a combined file or a ZIP");
    exp->add_option("FILE", exportFile, "A .cff, .cfg or .dat file")->required();
    exp->add_option("--format", format, "csv, cff or zip")->required()->check(CLI::IsMember({"csv", "cff", "zip"}));
    exp->add_option("-o,--output", outPath, "Output file (standard output when absent)");

    CLI11_PARSE(app, argc, argv);
    std::ios::sync_with_stdio(false);
    if (*info) return velmor::cli::runInfo(infoFiles, std::cout);
    if (*exp) return velmor::cli::runExport(exportFile, format, outPath, std::cout, std::cerr);
    return 2;
}
