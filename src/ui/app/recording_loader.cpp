/*
 * Turns file paths into loaded COMTRADE file sets and parses them. The functions ending in Now
 * work synchronously: a path is resolved through the host into its companion files, the files are
 * read, and the result is a LoadedFileSet or a RecordingOpenError. The batch form filters by
 * extension, removes duplicates by folder and stem, and collects successes and failures. The
 * asynchronous wrappers run this work, or comtrade parsing, through runInBackground and answer on
 * the context's thread. A failure message is turned into the same result type, so done receives
 * exactly one value either way.
 */
#include "ui/app/recording_loader.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <array>
#include <exception>

#include "host/commands.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {
namespace {

// Compared against a lowercased extension, so ".CFG" counts.
constexpr std::array<const char*, 5> RECORDING_EXTENSIONS = {"cff", "cfg", "dat", "hdr", "inf"};
// "could not be found" is the host's own wording for a missing file.
constexpr std::array<const char*, 7> MISSING_FILE_PHRASES = {
    "not found",  "could not be found", "cannot find",   "no such file",
    "os error 2", "os error 3",         "does not exist"};

QString withoutLastExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Keeps the trailing separator and accepts both slash kinds. "C:\rec\a.cfg" gives "C:\rec\", and a
// bare name gives an empty string.
QString folderPart(const QString& path) {
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// Runs `work` on a worker; a throw (memory on a huge file) still answers,
// as the result `failed` makes of its message.
template <typename T, typename Work>
void deliver(Work work, QObject* context, std::function<void(T)> done,
             std::function<T(const QString&)> failed) {
    // A value is moved into done. A worker failure is turned into a result by `failed`, so done is
    // called in both cases.
    runInBackground(
        context, std::move(work), [done](T value) { done(std::move(value)); },
        [done, failed](const QString& message) { done(failed(message)); });
}

}  // namespace

bool isRecordingPath(const QString& path) {
    // Uses the last dot in the whole path, so a path with no dot, or whose only dot is in a folder
    // name, is not a recording.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString extension = path.mid(dot + 1).toLower();
    for (const char* known : RECORDING_EXTENSIONS) {
        if (extension == QLatin1String(known)) return true;
    }
    return false;
}

bool isMissingFileMessage(const QString& message) {
    const QString lower = message.toLower();
    for (const char* phrase : MISSING_FILE_PHRASES) {
        if (lower.contains(QLatin1String(phrase))) return true;
    }
    return false;
}

QString pathFileName(const QString& path) {
    // With no separator, lastIndexOf gives -1 and mid(0) returns the whole path.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

LoadResult loadRecordingFromPathNow(const QString& path) {
    const QString fileName = pathFileName(path);
    host::CommandResult<host::ResolvedRecording> resolved = host::resolveRecordingNow(path);
    // A resolve failure whose wording means a missing file gets a fixed message with its flag
    // true. Other failures keep the host's text, or get a generic one when that text is empty.
    if (!resolved.ok()) {
        const QString text = resolved.error();
        if (isMissingFileMessage(text)) {
            return RecordingOpenError{
                QStringLiteral("%1 was not found. It may have been moved, renamed or deleted.")
                    .arg(fileName),
                true};
        }
        return RecordingOpenError{
            text.isEmpty() ? QStringLiteral("Could not open %1.").arg(fileName) : text, false};
    }
    const host::ResolvedRecording& host = resolved.value();
    const host::RecordingFiles& found = host.files;

    using Slot = std::optional<comtrade::NamedBytes> comtrade::RecordingFileSet::*;
    // Each kind pairs a resolved path with a pointer to a member, so one loop can fill whichever
    // slot of the file set it belongs to.
    struct Kind {
        const char* name;
        const std::optional<QString>* path;
        Slot slot;
    };
    std::vector<Kind> kinds;
    // A cff wins over any cfg and dat. A cfg or a dat without its partner, or neither, ends here
    // with a message.
    if (found.cff()) {
        kinds = {{"cff", &found.cff(), &comtrade::RecordingFileSet::cff}};
    } else if (found.cfg() && found.dat()) {
        kinds = {{"cfg", &found.cfg(), &comtrade::RecordingFileSet::cfg},
                 {"dat", &found.dat(), &comtrade::RecordingFileSet::dat},
                 {"hdr", &found.hdr(), &comtrade::RecordingFileSet::hdr},
                 {"inf", &found.inf(), &comtrade::RecordingFileSet::inf}};
    } else if (found.cfg()) {
        return RecordingOpenError{QStringLiteral("The .dat file for %1 was not found next to the "
                                                 ".cfg file. Keep both files in the same folder.")
                                      .arg(host.name)};
    } else if (found.dat()) {
        return RecordingOpenError{QStringLiteral("The .cfg file for %1 was not found next to the "
                                                 ".dat file. Keep both files in the same folder.")
                                      .arg(host.name)};
    } else {
        return RecordingOpenError{
            QStringLiteral("%1 is not a COMTRADE recording (.cff, or .cfg with .dat).").arg(fileName)};
    }

    auto files = std::make_shared<comtrade::RecordingFileSet>();
    for (const Kind& kind : kinds) {
        // Kinds the host found no path for, such as an absent hdr, are skipped.
        if (!*kind.path) continue;
        const QString& filePath = **kind.path;
        host::CommandResult<std::string> read = host::readFileStringNow(filePath);
        // A failed read of hdr or inf leaves that slot empty. A failed read of cff, cfg or dat
        // aborts the whole load.
        const bool optional = qstrcmp(kind.name, "hdr") == 0 || qstrcmp(kind.name, "inf") == 0;
        if (!read.ok()) {
            if (optional) continue;
            const QString name = pathFileName(filePath);
            const QString text = read.error();
            if (isMissingFileMessage(text)) {
                return RecordingOpenError{QStringLiteral("%1 was not found.").arg(name), true};
            }
            return RecordingOpenError{
                text.isEmpty() ? QStringLiteral("Could not read %1.").arg(name) : text, false};
        }
        (*files).*kind.slot =
            comtrade::NamedBytes{pathFileName(filePath).toStdString(), std::move(read.value())};
    }
    // Without a host name the stem of the opened path is used, so "fault.cfg" gives "fault".
    return LoadedFileSet{std::move(files),
                         host.name.isEmpty() ? withoutLastExtension(fileName) : host.name, path};
}

// Removes duplicates by folder plus stem, ignoring case, and keeps the first path. "/r/A.cfg" and
// "/r/a.DAT" count as one recording, since loading either path resolves its companions.
QStringList dedupeRecordingPaths(const QStringList& paths) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString key =
            (folderPart(path) + withoutLastExtension(pathFileName(path))).toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result << path;
    }
    return result;
}

LoadedBatch loadRecordingsFromPathsNow(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        // Paths without a recording extension are dropped silently, not reported as failures.
        if (isRecordingPath(path)) kept << path;
    }
    LoadedBatch batch;
    for (const QString& path : dedupeRecordingPaths(kept)) {
        LoadResult result = loadRecordingFromPathNow(path);
        if (auto* set = std::get_if<LoadedFileSet>(&result)) {
            batch.recordings << std::move(*set);
        } else {
            batch.failed << LoadFailure{pathFileName(path), std::get<RecordingOpenError>(result).message};
        }
    }
    return batch;
}

void loadRecordingFromPath(const QString& path, QObject* context,
                           std::function<void(LoadResult)> done) {
    // A worker failure becomes a RecordingOpenError carrying only the message.
    deliver<LoadResult>([path] { return loadRecordingFromPathNow(path); }, context,
                        std::move(done),
                        [](const QString& message) { return RecordingOpenError{message}; });
}

void loadRecordingsFromPaths(const QStringList& paths, QObject* context,
                             std::function<void(LoadedBatch)> done) {
    deliver<LoadedBatch>([paths] { return loadRecordingsFromPathsNow(paths); }, context,
                         std::move(done), [paths](const QString& message) {
                             LoadedBatch batch;
                             for (const QString& path : paths)
                                 batch.failed << LoadFailure{pathFileName(path), message};
                             return batch;
                         });
}

void parseLoadedFileSet(const LoadedFileSet& set, QObject* context,
                        std::function<void(ParseResult)> done, TextEncodingLookup encodingFor) {
    // Copies the shared pointer so the files stay alive on the worker.
    auto files = set.files;
    deliver<ParseResult>(
        [files, encodingFor]() -> ParseResult {
            try {
                comtrade::ReadOptions options;
                // The encoding lookup runs inside the work, not on the calling thread.
                if (encodingFor)
                    options.textEncoding = encodingFor(*files);
                return std::make_shared<const comtrade::Recording>(
                    comtrade::parseRecordingFiles(*files, options));
            } catch (const std::bad_alloc&) {
                return QStringLiteral("Not enough memory to open this recording.");
            } catch (const std::exception& error) {
                return QString::fromStdString(error.what());
            }
        },
        context, std::move(done), [](const QString& message) -> ParseResult { return message; });
}

void redecodeRecordingTexts(std::shared_ptr<const comtrade::Recording> recording,
                            std::shared_ptr<const comtrade::RecordingFileSet> files,
                            std::string encoding, QObject* context,
                            std::function<void(ParseResult)> done) {
    // Captures both shared pointers, so the recording and its files stay alive until the new texts
    // are decoded.
    deliver<ParseResult>(
        [recording, files, encoding]() -> ParseResult {
            try {
                return std::make_shared<const comtrade::Recording>(
                    comtrade::redecodeRecordingTexts(*recording, *files, encoding));
            } catch (const std::bad_alloc&) {
                return QStringLiteral("Not enough memory to read the texts again.");
            } catch (const std::exception& error) {
                return QString::fromStdString(error.what());
            }
        },
        context, std::move(done), [](const QString& message) -> ParseResult { return message; });
}

}  // namespace velmor::ui
