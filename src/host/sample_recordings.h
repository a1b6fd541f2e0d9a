#pragma once

#include <QString>
#include <optional>
#include <string>

namespace velmor::host {

// Where the sample recordings shipped with the program are. A program
// installed as <prefix>/bin/velmor finds them in
// <prefix>/share/velmor/samples; a program run from its build folder finds
// the checkout's assets/samples. The installed folder is tried first, so an
// installed program never depends on the tree it was built from. Empty when
// neither folder exists.
QString sampleRecordingsFolder(const QString& applicationDir);

// The same for the running program (QCoreApplication::applicationDirPath).
QString sampleRecordingsFolder();

// The bytes of one sample recording named by its plain file name (e.g.
// "sample-feeder-fault.cff") in `folder`; nothing when the name is not a
// plain file name, or the file is missing or unreadable. Bound to a folder it
// is the fetch `store::loadSampleRecordings` takes.
std::optional<std::string> readSampleRecording(const QString& folder, const std::string& fileName);

}  // namespace velmor::host
