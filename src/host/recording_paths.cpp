/*
 * Derives recording paths from path strings and command-line arguments. finalPathComponent
 * isolates the last component, recordingExtensionIndex classifies it through
 * comtrade::recordingKindIndex, and paths_from_args uses that test as its filter.
 */
#include "host/recording_paths.h"

#include <QDir>

#include "core/comtrade/companion_files.h"

namespace velmor::host {

namespace {

bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

}  // namespace

QString finalPathComponent(const QString& path) {
    qsizetype end = path.size();
    // Example: "/data/rec.cfg//" ends at "rec.cfg", while a path made only of separators leaves
    // start and end at 0 and gives an empty result.
    while (end > 0 && isSeparator(path.at(end - 1))) {
        --end;
    }
    qsizetype start = end;
    while (start > 0 && !isSeparator(path.at(start - 1))) {
        --start;
    }
    const QString component = path.mid(start, end - start);
    // "." and ".." name folders, never files.
    if (component == QLatin1String(".")) {
        return QString();
    }
    return component;
}

std::optional<int> recordingExtensionIndex(const QString& path) {
    // The component is converted with toStdString, which yields UTF-8.
    const auto kind = comtrade::recordingKindIndex(finalPathComponent(path).toStdString());
    if (!kind) {
        return std::nullopt;
    }
    return static_cast<int>(*kind);
}

QStringList paths_from_args(const QStringList& args, const QString& baseFolder) {
    QStringList paths;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& argument = args.at(i);
        if (argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        qsizetype start = 0;
        qsizetype end = argument.size();
        while (start < end && argument.at(start) == QLatin1Char('"')) {
            ++start;
        }
        while (end > start && argument.at(end - 1) == QLatin1Char('"')) {
            --end;
        }
        QString path = argument.mid(start, end - start);
        // Example: base folder "/home/u" and argument "\"rec.cfg\"" give "/home/u/rec.cfg" where
        // the separator is "/".
        if (!QDir::isAbsolutePath(path)) {
            // An argument made only of quotes becomes baseFolder itself, kept only if its own
            // final component has a recording extension; an empty baseFolder leaves a relative
            // path unchanged.
            if (path.isEmpty()) {
                path = baseFolder;
            } else if (!baseFolder.isEmpty()) {
                path =
                    baseFolder.endsWith(QLatin1Char('/')) || baseFolder.endsWith(QDir::separator())
                        ? baseFolder + path
                        : baseFolder + QDir::separator() + path;
            }
        }
        if (recordingExtensionIndex(path)) {
            paths.append(path);
        }
    }
    return paths;
}

}  // namespace velmor::host
