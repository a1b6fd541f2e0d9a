#include "host/sample_recordings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace velmor::host {

// VELMOR_INSTALLED_SAMPLES_DIR (the samples folder relative to the installed
// executable's folder) and VELMOR_SOURCE_SAMPLES_DIR (the checkout's folder)
// are set for this file alone by the build.

QString sampleRecordingsFolder(const QString& applicationDir) {
    const QString candidates[] = {
        QDir(applicationDir).absoluteFilePath(QStringLiteral(VELMOR_INSTALLED_SAMPLES_DIR)),
        QStringLiteral(VELMOR_SOURCE_SAMPLES_DIR),
    };
    for (const QString& folder : candidates) {
        if (QDir(folder).exists())
            return QDir::cleanPath(folder);
    }
    return {};
}

QString sampleRecordingsFolder() {
    return sampleRecordingsFolder(QCoreApplication::applicationDirPath());
}

std::optional<std::string> readSampleRecording(const QString& folder, const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    // Only a plain name inside the folder: never a path that leaves it.
    if (folder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.toStdString();
}

}  // namespace velmor::host
