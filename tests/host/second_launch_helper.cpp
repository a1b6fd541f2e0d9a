// A later launch of the program, reduced to the single-instance step.
// Usage: velmor_host_second_launch <server name> [arguments to hand over...]
// Exit code: 0 handed over, 10 became the running instance, 2 hand-over not
// answered, 3 could not listen.
#include <QCoreApplication>
#include <QDir>

#include "host/single_instance.h"

using velmor::host::SingleInstance;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList all = QCoreApplication::arguments();
    if (all.size() < 2) {
        return 64;
    }
    QStringList handed{all.at(0)};
    handed += all.mid(2);
    SingleInstance instance(all.at(1));
    switch (instance.start(handed, QDir::currentPath())) {
        case SingleInstance::Role::HandedOver:
            return 0;
        case SingleInstance::Role::Primary:
            return 10;
        case SingleInstance::Role::HandOverFailed:
            return 2;
        case SingleInstance::Role::Standalone:
            return 3;
    }
    return 1;
}
