/*
 * Makes one process per user the primary instance and lets later launches pass their command line
 * to it over a local socket. start holds a lock file while it first tries handOver and, when no
 * server answers, listens itself, so two simultaneous launches cannot both become primary. A
 * message is a 4-byte big-endian length (QDataStream's default byte order) followed by compact
 * JSON with "args" and "cwd". acceptConnections reassembles the message for each socket, replies
 * with one receipt byte and emits secondInstance. The sender counts the hand-over as done only
 * when that byte arrives.
 */
#include "host/single_instance.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include "host/app_identity.h"

#ifndef Q_OS_UNIX
#include <QRegularExpression>
#endif
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace velmor::host {

namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
constexpr int RECEIPT_TIMEOUT_MS = 5000;
constexpr int LOCK_TIMEOUT_MS = 5000;
constexpr int PEER_TIMEOUT_MS = 10000;
// A hand-over is a command line; anything larger is not one of ours.
constexpr quint32 MAX_MESSAGE_BYTES = 4 * 1024 * 1024;
constexpr char RECEIPT = '\x06';

QString userKey() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    QString name = qEnvironmentVariable("USERNAME");
    // Characters other than letters, digits, "_", "." and "-" become "_", so "a b" gives "a_b"; an
    // unset variable gives an empty key.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return name;
#endif
}

// True when the peer runs as this process's user. Where the system cannot
// tell, the socket's own access rights are the guard.
bool peerIsSameUser(QLocalSocket& socket) {
#if defined(Q_OS_LINUX)
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(socket.socketDescriptor()), &uid, &gid) != 0) {
        return false;
    }
    return uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

QByteArray encodeMessage(const QStringList& args, const QString& workingDirectory) {
    QJsonObject object;
    object.insert(QLatin1String("args"), QJsonArray::fromStringList(args));
    object.insert(QLatin1String("cwd"), workingDirectory);
    // Example: args {"velmor", "a.cfg"} with cwd "/x" give a 38-byte body, so the length prefix is
    // 00 00 00 26.
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << static_cast<quint32>(body.size());
    message.append(body);
    return message;
}

bool decodeBody(const QByteArray& body, QStringList* args, QString* workingDirectory) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    const QJsonValue argsValue = object.value(QLatin1String("args"));
    const QJsonValue cwdValue = object.value(QLatin1String("cwd"));
    if (!argsValue.isArray() || !cwdValue.isString()) {
        return false;
    }
    // args is cleared before it is filled; a single non-string element rejects the whole message,
    // and keys other than args and cwd are ignored.
    args->clear();
    for (const QJsonValue& value : argsValue.toArray()) {
        if (!value.isString()) {
            return false;
        }
        args->append(value.toString());
    }
    *workingDirectory = cwdValue.toString();
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() {
    m_server.close();
}

QString SingleInstance::defaultServerName() {
    // Including the user key gives each user a separate server name and lock.
    const QString name = QString::fromLatin1(APP_ID) + QLatin1Char('-') + userKey();
#ifdef Q_OS_UNIX
    // The runtime folder is private to the user (mode 0700); Qt creates it
    // when the session did not.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return QDir(runtime).filePath(name + QStringLiteral(".sock"));
    }
#endif
    return name;
}

SingleInstance::Role SingleInstance::start(const QStringList& args,
                                           const QString& workingDirectory) {
    // The Unix socket path is absolute, so its lock sits beside it; a bare name is placed in the
    // temporary folder.
    QString lockPath = m_serverName + QStringLiteral(".lock");
    if (!QDir::isAbsolutePath(lockPath)) {
        lockPath = QDir(QDir::tempPath()).filePath(lockPath);
    }
    QLockFile lock(lockPath);
    // A lock left by a dead process is detected and taken over; failing to
    // lock at all only loses the protection against simultaneous launches.
    const bool locked = lock.tryLock(LOCK_TIMEOUT_MS);

    bool connected = false;
    if (handOver(args, workingDirectory, &connected)) {
        return Role::HandedOver;
    }
    // A server accepted the connection but sent no receipt, so this launch does not listen in its
    // place.
    if (connected) {
        return Role::HandOverFailed;
    }
    // Removes a leftover server name, such as a stale socket file, that would make listen fail.
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = m_server.listen(m_serverName);
    // The lock is released only after listen, so a concurrent launch waiting on it then finds the
    // server already up; on the early returns above, the QLockFile destructor releases it.
    if (locked) {
        lock.unlock();
    }
    return listening ? Role::Primary : Role::Standalone;
}

bool SingleInstance::handOver(const QStringList& args, const QString& workingDirectory,
                              bool* connected) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
        *connected = false;
        return false;
    }
    *connected = true;
    socket.write(encodeMessage(args, workingDirectory));
    // Each wait below allows RECEIPT_TIMEOUT_MS; a timeout after connecting returns false with
    // connected set, which start reports as HandOverFailed.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(RECEIPT_TIMEOUT_MS)) {
            return false;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(RECEIPT_TIMEOUT_MS)) {
            return false;
        }
    }
    char receipt = 0;
    return socket.getChar(&receipt) && receipt == RECEIPT;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Parenting the socket to this deletes any remaining sockets together with the
        // SingleInstance.
        socket->setParent(this);
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!peerIsSameUser(*socket)) {
            drop();
            continue;
        }
        // Shared by every call of this socket's readyRead handler, the buffer collects bytes
        // across calls until the whole message is in.
        auto buffer = std::make_shared<QByteArray>();
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(PEER_TIMEOUT_MS, socket, drop);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, drop] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4) {
                return;
            }
            quint32 length = 0;
            QDataStream(*buffer) >> length;
            // Checked as soon as the prefix is in, so a connection announcing an oversized length
            // is dropped without waiting for its body.
            if (length > MAX_MESSAGE_BYTES) {
                drop();
                return;
            }
            // The sum is taken in 64 bits, so a length near the 32-bit limit cannot wrap around.
            if (static_cast<quint64>(buffer->size()) < 4 + static_cast<quint64>(length)) {
                return;
            }
            QStringList args;
            QString workingDirectory;
            const bool valid = decodeBody(buffer->mid(4, length), &args, &workingDirectory);
            buffer->clear();
            if (!valid) {
                drop();
                return;
            }
            // The receipt is flushed before the signal is emitted, so the waiting launch gets its
            // answer whatever the listeners then do.
            socket->putChar(RECEIPT);
            socket->flush();
            socket->disconnectFromServer();
            emit secondInstance(args, workingDirectory);
        });
    }
}

}  // namespace velmor::host
