#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace velmor::host {

inline constexpr const char* EVENT_OPEN_PATHS = "open-paths";
inline constexpr const char* EVENT_MENU = "menu";

// The two events the host sends to the interface. Lives on the event-loop
// thread; every listener the interface connects receives each event.
// A menu event that arrives before anyone listens is lost, as is an
// "open-paths" event, which is why paths are queued in PendingPaths until the
// interface has drained it once.
class HostEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // "open-paths": recording paths handed over by a second launch.
    void openPaths(const QStringList& paths);
    // "menu": the id of a menu item the interface handles.
    void menu(const QString& id);
};

}  // namespace velmor::host
