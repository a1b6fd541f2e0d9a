#pragma once

#include <QList>
#include <vector>

#include "core/comtrade/file_set.h"
#include "ui/app/recording_drop_zone.h"
#include "ui/app/recording_loader.h"

namespace velmor::ui {

// Loose files grouped into recordings. Each incomplete pair becomes a failure
// named after the file that is present ("{name}.cfg" or "{name}.dat") with
// "The .{missing} file for {name} is missing. Add the .cfg and .dat files
// together."; files of other kinds are left out silently.
LoadedBatch groupFileList(const std::vector<comtrade::NamedBytes>& files);

// Reads dropped files and groups them (blocking: run it off the UI thread).
// A file larger than 250 MB is a failure "It is larger than 250 MB."; one
// that cannot be read, a failure with the system's reason.
LoadedBatch readDroppedFiles(const QList<ChosenFile>& files);

}  // namespace velmor::ui
