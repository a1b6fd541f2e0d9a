#pragma once

// The headless commands of velmor-cli. Each returns the process exit status
// and writes its result to `out` and its diagnostics to `err`.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velmor::cli {

// One JSON object per line per file; 0 when every file opened, else 1.
// `encoding` (every command's): the code page of text files that are not
// UTF-8, empty to detect it.
int runInfo(const std::vector<std::string>& files, std::ostream& out,
            const std::string& encoding = {});

// Exports a recording as "csv", "cff" or "zip", to `outPath` or to `out`.
int runExport(const std::string& file, const std::string& format,
              const std::optional<std::string>& outPath, std::ostream& out, std::ostream& err,
              const std::string& encoding = {});

// The code pages offered by name, one "name  description" line each.
int runEncodings(std::ostream& out);

// The canonical name of a code page given on the command line; throws
// std::invalid_argument with the message to show for an unknown one.
std::string checkedEncodingName(const std::string& name);


// Writes bytes to a file through a temporary file in the same folder, so a
// failed write never destroys the file it was replacing.
void writeFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace velmor::cli
