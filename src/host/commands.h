#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmor::host {

class PendingPaths;

// The largest file read_file_bytes returns: 250 MB.
inline constexpr qint64 MAX_READ_BYTES = 262'144'000;

inline constexpr const char* INTERRUPTED_MESSAGE = "The operation was interrupted.";

// The answer of a command: a value, or one plain-text message meant to be
// shown to the user as it is.
template <typename T>
class CommandResult {
public:
    CommandResult() : m_error(QString::fromLatin1(INTERRUPTED_MESSAGE)) {}

    static CommandResult success(T value) {
        CommandResult result;
        result.m_value = std::move(value);
        result.m_error.clear();
        return result;
    }
    static CommandResult failure(QString message) {
        CommandResult result;
        result.m_error = std::move(message);
        return result;
    }

    bool ok() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    // Empty when ok().
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

// The value of a command that answers nothing.
struct NoValue {
    friend bool operator==(NoValue, NoValue) = default;
};

// The companion files of a recording, one optional path per kind, in
// comtrade::RECORDING_KINDS order (cfg, dat, cff, hdr, inf).
struct RecordingFiles {
    std::array<std::optional<QString>, 5> byKind;

    const std::optional<QString>& cfg() const { return byKind[0]; }
    const std::optional<QString>& dat() const { return byKind[1]; }
    const std::optional<QString>& cff() const { return byKind[2]; }
    const std::optional<QString>& hdr() const { return byKind[3]; }
    const std::optional<QString>& inf() const { return byKind[4]; }
};

struct ResolvedRecording {
    // The requested file's name without its extension, in its own case.
    QString name;
    RecordingFiles files;

    // {"name": ..., "files": {...}} with the file members in the order cfg,
    // dat, cff, hdr, inf and absent kinds left out (not null).
    QByteArray toJson() const;
};

// A request body: raw bytes, or a JSON value (which write_file_bytes refuses).
using RequestBody = std::variant<QByteArray, QJsonValue>;

// The blocking halves of the commands. They run on worker threads; tests may
// call them directly.
CommandResult<ResolvedRecording> resolveRecordingNow(const QString& path);
CommandResult<QByteArray> readFileBytesNow(const QString& path);
// read_file_bytes with the bytes in a std::string, for the readers of the
// core: the file is read straight into it, never copied.
CommandResult<std::string> readFileStringNow(const QString& path);
// The checks write_file_bytes makes before any file work, in order; the
// decoded destination path on success.
CommandResult<QString> checkWriteRequest(const std::optional<QByteArray>& pathHeader,
                                         const RequestBody& body);
// Writes `bytes` to `path` so that the previous file survives any failure:
// the bytes go to a new file in the destination's folder, which replaces the
// destination only after every byte has been written and flushed to disk;
// on failure the new file is removed. A replaced file keeps its permissions.
CommandResult<NoValue> saveBytes(const QString& path, const QByteArray& bytes);

// The "x-path" header value for a destination path: its UTF-8 form,
// percent-encoded.
QByteArray encodePathHeader(const QString& path);

// The host command surface the interface uses to reach the file system.
//
// File work runs on this object's thread pool, never on the calling thread,
// so the window stays responsive while a 250 MB file is read. Each command
// returns a QFuture; the callback overloads deliver the answer on the thread
// of `context` (normally the UI thread), and never after `context` has been
// destroyed. A worker that ends without an answer yields "The operation was
// interrupted." Nothing is shared between calls except PendingPaths. The
// destructor waits for running file work.
class Commands : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Callback = std::function<void(CommandResult<T>)>;

    explicit Commands(PendingPaths& pending, QObject* parent = nullptr);
    ~Commands() override;

    QFuture<CommandResult<ResolvedRecording>> resolve_recording(const QString& path);
    QFuture<CommandResult<QByteArray>> read_file_bytes(const QString& path);
    // `pathHeader` is the "x-path" header (nothing when it was not sent).
    QFuture<CommandResult<NoValue>> write_file_bytes(std::optional<QByteArray> pathHeader,
                                                     RequestBody body);
    // Marks the interface ready and returns the paths queued until now; an
    // empty list on every later call. Runs on the calling thread; never fails.
    QStringList take_pending_open_paths();

    void resolve_recording(const QString& path, QObject* context, Callback<ResolvedRecording> done);
    void read_file_bytes(const QString& path, QObject* context, Callback<QByteArray> done);
    void write_file_bytes(std::optional<QByteArray> pathHeader, RequestBody body, QObject* context,
                          Callback<NoValue> done);

    QThreadPool& threadPool() { return m_pool; }

private:
    PendingPaths& m_pending;
    QThreadPool m_pool;
};

// Calls `done` with the future's answer on the thread of `context` once it is
// finished; "The operation was interrupted." when it finished without one.
// Must be called on the thread of `context`. Dropped when `context` dies.
template <typename T>
void whenFinished(const QFuture<CommandResult<T>>& future, QObject* context,
                  std::function<void(CommandResult<T>)> done) {
    auto* watcher = new QFutureWatcher<CommandResult<T>>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
            const QFuture<CommandResult<T>> finished = watcher->future();
            watcher->deleteLater();
            if (!finished.isCanceled() && finished.resultCount() > 0) {
                done(finished.result());
            } else {
                done(CommandResult<T>::failure(QString::fromLatin1(INTERRUPTED_MESSAGE)));
            }
        });
    watcher->setFuture(future);
}

}  // namespace velmor::host
