/*
 * Turns loose named files into a LoadedBatch of recordings and failures. groupFileList relies on
 * library grouping to pair files, wraps each complete set in a shared const set for loading, and
 * reports every half pair as a failure. readDroppedFiles reads dropped paths from disk first, then
 * hands the bytes to groupFileList, so failures from reading come before failures from pairing.
 */
#include "ui/library/group_file_list.h"

#include <QFile>

#include "core/library/library_rules.h"
#include "host/commands.h"

namespace velmor::ui {

LoadedBatch groupFileList(const std::vector<comtrade::NamedBytes>& files) {
    library::RecordingFileGroups groups = library::groupRecordingFiles(files);
    LoadedBatch batch;
    for (auto& set : groups.sets) {
        // The group's files are moved into a shared const set, so the batch owns them. The
        // trailing field is left empty.
        batch.recordings << LoadedFileSet{
            std::make_shared<const comtrade::RecordingFileSet>(std::move(set.files)),
            QString::fromStdString(set.name), std::nullopt};
    }
    for (const auto& incomplete : groups.incomplete) {
        const QString name = QString::fromStdString(incomplete.name);
        const QString missing = QString::fromStdString(incomplete.missing);
        // The failure is named after the file that is there: when "dat" is missing it is
        // "{name}.cfg", otherwise "{name}.dat". For example, name "f1" with "cfg" missing gives
        // "f1.dat".
        const QString present =
            missing == QLatin1String("dat") ? QStringLiteral("cfg") : QStringLiteral("dat");
        batch.failed << LoadFailure{
            name + QLatin1Char('.') + present,
            QStringLiteral("The .%1 file for %2 is missing. Add the .cfg and .dat files together.")
                .arg(missing, name)};
    }
    return batch;
}

LoadedBatch readDroppedFiles(const QList<ChosenFile>& files) {
    std::vector<comtrade::NamedBytes> read;
    QList<LoadFailure> failed;
    for (const ChosenFile& file : files) {
        if (!isRecordingPath(file.name))
            continue;  // ignored, as grouping would
        // The size is checked before opening, so an oversized file is never read into memory.
        if (file.size > quint64(host::MAX_READ_BYTES)) {
            failed << LoadFailure{file.name, QStringLiteral("It is larger than 250 MB.")};
            continue;
        }
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) {
            failed << LoadFailure{file.name, in.errorString()};
            continue;
        }
        read.push_back({file.name.toStdString(), in.readAll().toStdString()});
    }
    LoadedBatch batch = groupFileList(read);
    // Read failures are listed first, then pairing failures.
    batch.failed = failed + batch.failed;
    return batch;
}

}  // namespace velmor::ui
