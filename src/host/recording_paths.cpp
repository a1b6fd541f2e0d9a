#include "host/recording_paths.h"

#include <QDir>

namespace velmor::host {

namespace {

bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

QString asciiLower(const QString& text) {
    QString lowered = text;
    for (QChar& c : lowered) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return lowered;
}

}  // namespace

QString finalPathComponent(const QString& path) {
    qsizetype end = path.size();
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

std::optional<QString> fileNameExtension(const QString& fileName) {
    if (fileName.isEmpty() || fileName == QLatin1String("..")) {
        return std::nullopt;
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return std::nullopt;
    }
    return fileName.mid(dot + 1);
}

std::optional<QString> fileNameStem(const QString& fileName) {
    if (fileName.isEmpty() || fileName == QLatin1String("..")) {
        return std::nullopt;
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return fileName;
    }
    return fileName.left(dot);
}

std::optional<int> recordingExtensionIndex(const QString& path) {
    const std::optional<QString> extension = fileNameExtension(finalPathComponent(path));
    if (!extension) {
        return std::nullopt;
    }
    const QString lowered = asciiLower(*extension);
    for (int i = 0; i < static_cast<int>(RECORDING_EXTENSIONS.size()); ++i) {
        if (lowered == QLatin1String(RECORDING_EXTENSIONS[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return std::nullopt;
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
        if (!QDir::isAbsolutePath(path)) {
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
