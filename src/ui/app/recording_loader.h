#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/comtrade/file_set.h"
#include "core/comtrade/recording.h"

class QObject;

namespace velmor::ui {

// A recording's files as read from disk or dropped: what the parser and the
// library take. `files` is shared and never changed once built, so a set can
// be handed between threads and kept as the current recording cheaply.
struct LoadedFileSet {
    std::shared_ptr<const comtrade::RecordingFileSet> files;
    QString name;
    std::optional<QString> path;  // absent when the set came from a drop
};

// Why a recording could not be opened; `missing` marks a file that does not
// exist (recent entries are then shown as not found).
struct RecordingOpenError {
    QString message;
    bool missing = false;
};

struct LoadFailure {
    QString name;
    QString message;
};

struct LoadedBatch {
    QList<LoadedFileSet> recordings;
    QList<LoadFailure> failed;
};

using LoadResult = std::variant<LoadedFileSet, RecordingOpenError>;

// True when the text after the last "." is, ignoring case, a recording
// extension (cff, cfg, dat, hdr, inf).
bool isRecordingPath(const QString& path);

// True when a host message says a file does not exist.
bool isMissingFileMessage(const QString& message);

// The last component of a path, split at "\" or "/".
QString pathFileName(const QString& path);

// Resolves the companion files of `path` and reads them. A combined file
// wins over a configuration pair; an unreadable .hdr or .inf is skipped.
// Blocking: runs on a worker thread.
LoadResult loadRecordingFromPathNow(const QString& path);

// Loads each recording path once (paths that differ only in the case of the
// folder, the file stem or in the extension count once; the first wins).
// Blocking.
LoadedBatch loadRecordingsFromPathsNow(const QStringList& paths);

// Paths with duplicates removed: same folder and same name without the last
// extension, ignoring case; the first one wins.
QStringList dedupeRecordingPaths(const QStringList& paths);

// The asynchronous forms: the work runs on the interface's background pool and the
// answer arrives on the thread of `context`, never after it is destroyed.
void loadRecordingFromPath(const QString& path, QObject* context,
                           std::function<void(LoadResult)> done);
void loadRecordingsFromPaths(const QStringList& paths, QObject* context,
                             std::function<void(LoadedBatch)> done);

// A parsed recording, or the parser's message.
using ParseResult = std::variant<std::shared_ptr<const comtrade::Recording>, QString>;

// The code page chosen for a file set's texts, empty for detection; asked on
// the worker thread.
using TextEncodingLookup = std::function<std::string(const comtrade::RecordingFileSet&)>;

// Parses a loaded file set on a worker thread.
void parseLoadedFileSet(const LoadedFileSet& set, QObject* context,
                        std::function<void(ParseResult)> done,
                        TextEncodingLookup encodingFor = {});

// `recording`, parsed from `files`, with its names and texts read again in
// the code page `encoding` (empty: detected), on a worker thread.
void redecodeRecordingTexts(std::shared_ptr<const comtrade::Recording> recording,
                            std::shared_ptr<const comtrade::RecordingFileSet> files,
                            std::string encoding, QObject* context,
                            std::function<void(ParseResult)> done);

}  // namespace velmor::ui
