/*
 * Turns a scenario into a simulated recording. The argument is taken as JSON text when its first
 * non-blank character is "{", and otherwise as the path of a file to read. The text is parsed,
 * simulated and serialized as one combined file, which goes to the output path when given and to
 * `out` otherwise. Any exception is written to `err` with exit code 1.
 */
#include "cli/simulate_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "core/comtrade/writer.h"
#include "core/sim/scenario.h"
#include "core/sim/simulator.h"

namespace velmor::cli {

int runSimulate(const std::string& scenario, const std::optional<std::string>& outPath,
                std::ostream& out, std::ostream& err) {
    try {
        std::string text = scenario;
        // An empty or all-blank argument also takes the file path branch.
        const auto first = scenario.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || scenario[first] != '{') {
            std::ifstream in(scenario, std::ios::binary);
            if (!in) {
                err << "The scenario " << scenario << " could not be read.\n";
                return 1;
            }
            std::ostringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        const sim::Scenario parsed = sim::scenarioFromJson(text);
        const std::string cff = comtrade::serializeComtradeAsCFF(sim::simulate(parsed));
        if (outPath)
            writeFileAtomically(*outPath, cff);
        else
            out << cff;
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace velmor::cli
