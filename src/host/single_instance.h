#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velmor::host {

// Keeps one running instance per user. The first process listens on a local
// socket named from the application id and the user; a later launch connects
// to it, hands over its full argument list and working directory, waits for
// the receipt and exits without creating a window.
//
// Only the same user can reach the socket: on Unix it lives in the user's
// private runtime folder, is created with user-only access, and the running
// instance also checks the peer's user id before reading anything. Another
// account therefore cannot inject paths into the running instance.
//
// The decision "hand over or become the running instance" is taken under a
// lock file, so two launches at the same moment cannot both listen, and a
// stale socket left by a crashed instance is removed before listening.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,         // this process is the running instance
        HandedOver,      // another instance took the arguments; exit now
        HandOverFailed,  // another instance exists but did not answer
        Standalone,      // no instance found and listening failed; run alone
    };

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The per-user socket name ("<application id>-<user>", in the user's
    // runtime folder on Unix).
    static QString defaultServerName();

    Role start(const QStringList& args, const QString& workingDirectory);

    QString serverName() const { return m_serverName; }
    bool isListening() const { return m_server.isListening(); }

signals:
    // A later launch handed over its arguments (program path first) and its
    // working directory (empty when it could not be determined). Emitted on
    // the event-loop thread.
    void secondInstance(const QStringList& args, const QString& workingDirectory);

private:
    bool handOver(const QStringList& args, const QString& workingDirectory, bool* connected);
    void acceptConnections();

    QString m_serverName;
    QLocalServer m_server;
};

}  // namespace velmor::host
