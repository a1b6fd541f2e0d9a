/*
 * Serves the host's file commands: finding a recording's companion files from one requested path,
 * reading a whole file up to a size cap, and saving bytes by writing a temporary file and renaming
 * it over the destination. The blocking "Now" functions and saveBytes do the work with POSIX
 * calls. The Commands methods wrap them in runOnPool on the object's own thread pool and return
 * futures, and the callback overloads pass those futures to whenFinished. write_file_bytes checks
 * the header and body on the calling thread first, so a malformed request gets a ready failure
 * without queuing any work. Only take_pending_open_paths touches state shared between calls.
 */
#include "host/commands.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <variant>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/comtrade/companion_files.h"
#include "core/comtrade/large_buffer.h"
#include "host/os_error.h"
#include "host/pending_paths.h"
#include "host/recording_paths.h"

namespace velmor::host {

namespace {

// Divisor for the size message: 262,144,000 / 1,048,576 = 250, so the cap reads as 250 MB, and a
// 300,000,000-byte file is reported as 286 MB after integer division.
constexpr qint64 BYTES_PER_MB = 1'048'576;
// Names the members of toJson by position, so it must follow the order of RecordingFiles::byKind
// (cfg, dat, cff, hdr, inf).
constexpr const char* FILE_KINDS[] = {"cfg", "dat", "cff", "hdr", "inf"};

QString arg1(const char* pattern, const QString& value) {
    return QString::fromLatin1(pattern).arg(value);
}

// Strict UTF-8: any malformed sequence is an error (no replacement).
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // ConvertInitialBom keeps a leading byte-order mark as a character in the text instead of
    // dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Any invalid sequence makes this true, so the caller gets nothing rather than text with
    // replacement characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Gives -1 for any non-hex character, which percentDecode takes as the sign to leave a "%"
// unchanged.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding as URI components use it: "%" and two hex digits give
// one byte; a "%" not followed by two hex digits stays as it is.
QByteArray percentDecode(const QByteArray& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The check i + 2 < size makes sure both digits exist. "a%2Fb" becomes "a/b", while "50%",
        // "%2" at the end and "%zz" are copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            bytes.append(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            // Skips the two digits just used; the loop's ++i then moves past them.
            i += 2;
        } else {
            bytes.append(text[i]);
        }
    }
    return bytes;
}

// The path in the form the system calls take; nothing when it holds a NUL
// character, which the system would silently cut the path at.
std::optional<QByteArray> nativePath(const QString& path) {
    if (path.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    return QFile::encodeName(path);
}

bool isRegularFile(const QByteArray& native) {
    // stat follows symbolic links, so a link to a regular file counts as a file, and a missing or
    // broken path counts as not a file.
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The parent of a path as a path join would see it: "" for a bare name,
// nothing for a path with no final component (the root).
std::optional<QString> parentFolder(const QString& path) {
    // Trailing slashes are ignored. "/a/b/" gives "/a", "a//b" gives "a", "/a" gives "/", "b"
    // gives "", and "/" or "" gives nothing.
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 0) {
        return std::nullopt;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    if (slash < 0) {
        return QString();
    }
    qsizetype parentEnd = slash;
    while (parentEnd > 0 && path.at(parentEnd - 1) == QLatin1Char('/')) {
        --parentEnd;
    }
    return parentEnd == 0 ? QStringLiteral("/") : path.left(parentEnd);
}

QString joinPath(const QString& folder, const QString& name) {
    // Avoids a doubled slash when the folder is "/" or already ends in one.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Reads from `fd` until end of file straight into `bytes`, sized once to
// `sizeHint`. Once that many bytes are in, the end of the file is confirmed
// with a small probe read, so the result grows (and may move) only for a file
// that grew since its size was taken. Returns 0 or the errno of the failure.
template <typename Buffer>
int readAll(int fd, qint64 sizeHint, Buffer* bytes) {
    // A file whose size is 0 or unknown starts with a 4096-byte buffer; the probe logic below
    // grows it as needed.
    comtrade::sizeOnce(*bytes, static_cast<size_t>(sizeHint > 0 ? sizeHint : 4096));
    qint64 filled = 0;
    const auto readSome = [fd](char* into, size_t count) {
        for (;;) {
            const ssize_t got = ::read(fd, into, count);
            // Retries a read cut short by a signal. Other failures return -1 with errno still set
            // for the caller to read.
            if (got >= 0 || errno != EINTR) return got;
        }
    };
    for (;;) {
        const auto size = static_cast<qint64>(bytes->size());
        // The buffer is full. The probe tells a true end of file (0 bytes) from a file that grew
        // after its size was taken.
        if (filled == size) {
            char probe[65536];
            const ssize_t count = readSome(probe, sizeof probe);
            if (count < 0) return errno;
            if (count == 0) break;
            // The buffer grows by half its size or by the probe count, whichever is larger. A full
            // 1000-byte buffer with a 200-byte probe grows to 1500.
            bytes->resize(static_cast<size_t>(size + std::max<qint64>(size / 2, count)));
            std::memcpy(bytes->data() + filled, probe, static_cast<size_t>(count));
            filled += count;
            continue;
        }
        const ssize_t count = readSome(bytes->data() + filled, static_cast<size_t>(size - filled));
        if (count < 0) return errno;
        if (count == 0) break;
        filled += count;
    }
    // Trims the buffer to the bytes actually read, which matters if the file shrank or the last
    // growth overshot.
    bytes->resize(static_cast<size_t>(filled));
    return 0;
}

int writeAll(int fd, const QByteArray& bytes) {
    qint64 written = 0;
    // Loops because write may accept fewer bytes than asked; a write cut short by a signal is
    // retried.
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += count;
    }
    return 0;
}

// Creates a new, empty, exclusively owned file in `folder`. The permissions
// requested are those of a plain create (0666 less the umask).
int createTemporaryFile(const QString& folder, QByteArray* tempPath) {
    int lastError = EEXIST;
    // Up to 64 random names are tried, but only while the failure is "already exists"; any other
    // error stops at once. O_EXCL never reuses an existing file or link.
    for (int attempt = 0; attempt < 64 && lastError == EEXIST; ++attempt) {
        const QString name =
            QStringLiteral(".velmor-save-%1.tmp")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        *tempPath = QFile::encodeName(joinPath(folder, name));
        const int fd = ::open(tempPath->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        lastError = errno;
    }
    // Restores the last failure's errno, because saveBytes reads errno after a -1 result.
    errno = lastError;
    return -1;
}

template <typename R, typename Work>
QFuture<R> runOnPool(QThreadPool& pool, Work work) {
    // Shared so the task stays copyable; if the task is dropped without
    // running, the promise is cancelled and the caller hears "interrupted".
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        try {
            // If work throws, no result is added. finish() still runs, and whenFinished then
            // reports the interrupted message.
            promise->addResult(work());
        } catch (...) {
            // No answer: the caller is told the operation was interrupted.
        }
        // Always reached, so anyone waiting on the future is released even when work failed.
        promise->finish();
    });
    return future;
}

void appendJsonString(QByteArray& out, const QString& text) {
    out.append('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
            case u'"':
                out.append("\\\"");
                break;
            case u'\\':
                out.append("\\\\");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            case u'\b':
                out.append("\\b");
                break;
            case u'\f':
                out.append("\\f");
                break;
            default:
                if (u < 0x20) {
                    out.append(
                        QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1());
                } else {
                    out.append(QString(c).toUtf8());
                }
        }
    }
    out.append('"');
}

}  // namespace

// Kinds with no path are skipped, and `first` prevents a leading comma. With only cfg and dat
// present the result is {"name":"x","files":{"cfg":"…","dat":"…"}}.
QByteArray ResolvedRecording::toJson() const {
    QByteArray out("{\"name\":");
    appendJsonString(out, name);
    out.append(",\"files\":{");
    bool first = true;
    for (size_t i = 0; i < files.byKind.size(); ++i) {
        if (!files.byKind[i]) {
            continue;
        }
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append('"').append(FILE_KINDS[i]).append("\":");
        appendJsonString(out, *files.byKind[i]);
    }
    out.append("}}");
    return out;
}

// Gives comtrade::resolveRecordingFiles three views of the file system: whether the requested path
// is a regular file, each name in its folder, and the full path of a named entry when it is a
// regular file. The lambdas capture `path` by reference, so they are valid only during this call.
CommandResult<ResolvedRecording> resolveRecordingNow(const QString& path) {
    using Result = CommandResult<ResolvedRecording>;
    comtrade::RecordingFolder folder;
    folder.requestedIsFile = [&] {
        const std::optional<QByteArray> native = nativePath(path);
        return native && isRegularFile(*native);
    };
    folder.forEachEntry = [&](const std::function<void(std::string_view)>& visit) {
        std::optional<QString> parent = parentFolder(path);
        // A root path has no folder, so no entries are listed. A bare name lists the current
        // directory.
        if (!parent) {
            return;
        }
        const QByteArray nativeParent =
            QFile::encodeName(parent->isEmpty() ? QStringLiteral(".") : *parent);
        if (DIR* listing = ::opendir(nativeParent.constData())) {
            while (const dirent* entry = ::readdir(listing)) {
                // readdir also returns "." and "..", and they are passed to visit like any other
                // name.
                visit(entry->d_name);
            }
            ::closedir(listing);
        }
    };
    folder.regularFilePath = [&](std::string_view name) -> std::optional<std::string> {
        QString parent = parentFolder(path).value_or(QString());
        if (parent.isEmpty()) {
            parent = QStringLiteral(".");
        }
        const QString entryPath =
            joinPath(parent, QString::fromUtf8(name.data(), qsizetype(name.size())));
        if (!isRegularFile(QFile::encodeName(entryPath))) {
            return std::nullopt;
        }
        return entryPath.toStdString();
    };
    auto resolution = comtrade::resolveRecordingFiles(finalPathComponent(path).toStdString(),
                                                      path.toStdString(), folder);
    // The resolver's failure text is passed on unchanged as the message the user sees.
    if (const auto* message = std::get_if<std::string>(&resolution)) {
        return Result::failure(QString::fromStdString(*message));
    }
    const auto& files = std::get<comtrade::ResolvedRecordingFiles>(resolution);
    ResolvedRecording resolved;
    resolved.name = QString::fromStdString(files.stem);
    for (size_t kind = 0; kind < files.paths.size(); ++kind) {
        if (files.paths[kind]) {
            resolved.files.byKind[kind] = QString::fromStdString(*files.paths[kind]);
        }
    }
    // The requested path exactly as given, not a round trip through UTF-8.
    resolved.files.byKind[files.kind] = path;
    return Result::success(std::move(resolved));
}

namespace {

template <typename Buffer>
CommandResult<Buffer> readFileNow(const QString& path) {
    using Result = CommandResult<Buffer>;
    const std::optional<QByteArray> native = nativePath(path);
    struct stat info {};
    // A path containing NUL is reported as EINVAL. Otherwise errno is read at once, before any
    // other call can overwrite it.
    if (!native || ::stat(native->constData(), &info) != 0) {
        const int error = native ? errno : EINVAL;
        return Result::failure(
            QStringLiteral("The file %1 could not be opened: %2").arg(path, osErrorText(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        return Result::failure(arg1("%1 is not a file.", path));
    }
    // The cap is checked before opening. A file of exactly MAX_READ_BYTES bytes is still accepted.
    if (info.st_size > MAX_READ_BYTES) {
        return Result::failure(
            QStringLiteral("This file is %1 MB. Velmor Zuvadir opens files up to 250 MB.")
                .arg(static_cast<qint64>(info.st_size) / BYTES_PER_MB));
    }
    const int fd = ::open(native->constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result::failure(
            QStringLiteral("The file %1 could not be read: %2").arg(path, osErrorText(errno)));
    }
    Buffer bytes;
    // The stat size is only a hint. readAll copes with a file that grew or shrank since stat.
    const int error = readAll(fd, info.st_size, &bytes);
    ::close(fd);
    if (error != 0) {
        return Result::failure(
            QStringLiteral("The file %1 could not be read: %2").arg(path, osErrorText(error)));
    }
    return Result::success(std::move(bytes));
}

}  // namespace

CommandResult<QByteArray> readFileBytesNow(const QString& path) {
    return readFileNow<QByteArray>(path);
}

CommandResult<std::string> readFileStringNow(const QString& path) {
    return readFileNow<std::string>(path);
}

// Checks run in this order: header present and made only of tab or printable ASCII,
// percent-decoded, strict UTF-8, no NUL, absolute path, raw-byte body. Non-ASCII bytes must
// therefore arrive percent-encoded.
CommandResult<QString> checkWriteRequest(const std::optional<QByteArray>& pathHeader,
                                         const RequestBody& body) {
    using Result = CommandResult<QString>;
    const auto headerByteOk = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 32 && u <= 126);
    };
    if (!pathHeader || !std::all_of(pathHeader->begin(), pathHeader->end(), headerByteOk)) {
        return Result::failure(QStringLiteral("No file path was given."));
    }
    const std::optional<QString> path = decodeUtf8Strict(percentDecode(*pathHeader));
    // A NUL would cut the path short at the system call and write elsewhere.
    if (!path || path->contains(QChar(u'\0')) || !QDir::isAbsolutePath(*path)) {
        return Result::failure(QStringLiteral("The file path is not valid."));
    }
    if (!std::holds_alternative<QByteArray>(body)) {
        return Result::failure(QStringLiteral("The file contents must be sent as raw bytes."));
    }
    return Result::success(*path);
}

CommandResult<NoValue> saveBytes(const QString& path, const QByteArray& bytes) {
    using Result = CommandResult<NoValue>;
    const auto saveFailure = [&](int error) {
        return Result::failure(
            QStringLiteral("The file %1 could not be saved: %2").arg(path, osErrorText(error)));
    };
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        return saveFailure(EINVAL);
    }
    struct stat existing {};
    // stat follows links, so `existing` describes the file a link points to, and the permissions
    // copied later are that file's.
    const bool exists = ::stat(native->constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return Result::failure(arg1("%1 is a folder.", path));
    }

    // Writing through a symbolic link replaces the file it points to, as
    // writing into it would; the link itself stays.
    QString target = path;
    struct stat link {};
    // lstat looks at the path itself. If realpath fails, as with a dangling link, the target stays
    // the given path and the rename replaces the link.
    if (::lstat(native->constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(native->constData(), nullptr)) {
            target = QFile::decodeName(resolved);
            ::free(resolved);
        }
    }
    const std::optional<QString> parent = parentFolder(target);
    // A destination at the root gets folder "/", and a bare name gets ".".
    const QString folder = !parent             ? QStringLiteral("/")
                           : parent->isEmpty() ? QStringLiteral(".")
                                               : *parent;

    QByteArray tempPath;
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and replaces the file in one step.
    const int fd = createTemporaryFile(folder, &tempPath);
    if (fd < 0) {
        return saveFailure(errno);
    }
    if (exists && S_ISREG(existing.st_mode)) {
        // Keep the replaced file's permissions; failing that is not fatal.
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    int error = writeAll(fd, bytes);
    // The data is flushed before the rename, so the new name never points at contents not yet on
    // disk.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // A close error counts only when nothing failed earlier, so the first error is the one
    // reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(tempPath.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(tempPath.constData());
        return saveFailure(error);
    }
    // Make the rename itself durable; the data is already safe either way.
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return Result::success(NoValue{});
}

QByteArray encodePathHeader(const QString& path) {
    // Everything except unreserved characters is encoded, "/" included, so the value passes
    // checkWriteRequest's byte check. "/tmp/é.cfg" becomes "%2Ftmp%2F%C3%A9.cfg".
    return QUrl::toPercentEncoding(path);
}

Commands::Commands(PendingPaths& pending, QObject* parent) : QObject(parent), m_pending(pending) {}

Commands::~Commands() {
    // Blocks until every queued and running task has ended, so destroying this object can stall
    // during a large read or save.
    m_pool.waitForDone();
}

QFuture<CommandResult<ResolvedRecording>> Commands::resolve_recording(const QString& path) {
    return runOnPool<CommandResult<ResolvedRecording>>(
        m_pool, [path] { return resolveRecordingNow(path); });
}

QFuture<CommandResult<QByteArray>> Commands::read_file_bytes(const QString& path) {
    return runOnPool<CommandResult<QByteArray>>(m_pool, [path] { return readFileBytesNow(path); });
}

QFuture<CommandResult<NoValue>> Commands::write_file_bytes(std::optional<QByteArray> pathHeader,
                                                           RequestBody body) {
    const CommandResult<QString> checked = checkWriteRequest(pathHeader, body);
    if (!checked.ok()) {
        // Returns a ready future, so a request that fails the checks never reaches the pool.
        return QtFuture::makeReadyFuture(CommandResult<NoValue>::failure(checked.error()));
    }
    return runOnPool<CommandResult<NoValue>>(
        m_pool, [path = checked.value(), bytes = std::get<QByteArray>(std::move(body))] {
            return saveBytes(path, bytes);
        });
}

QStringList Commands::take_pending_open_paths() {
    return m_pending.take();
}

void Commands::resolve_recording(const QString& path, QObject* context,
                                 Callback<ResolvedRecording> done) {
    // Starts the work right away. `done` runs later on the thread of `context`, and never runs if
    // `context` is destroyed first.
    whenFinished(resolve_recording(path), context, std::move(done));
}

void Commands::read_file_bytes(const QString& path, QObject* context, Callback<QByteArray> done) {
    whenFinished(read_file_bytes(path), context, std::move(done));
}

void Commands::write_file_bytes(std::optional<QByteArray> pathHeader, RequestBody body,
                                QObject* context, Callback<NoValue> done) {
    whenFinished(write_file_bytes(std::move(pathHeader), std::move(body)), context,
                 std::move(done));
}

}  // namespace velmor::host
