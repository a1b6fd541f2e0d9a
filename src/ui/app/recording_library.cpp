#include "ui/app/recording_library.h"

#include <QObject>
#include <QTimer>

namespace velmor::ui {
namespace {

QByteArray fingerprint(const comtrade::RecordingFileSet& files) {
    QByteArray key;
    for (const auto* file : {&files.cff, &files.cfg, &files.dat, &files.hdr, &files.inf}) {
        if (*file) key += QByteArray::fromStdString((*file)->name).toLower() + '\0' +
                          QByteArray::number(qulonglong((*file)->bytes.size()));
        key += '\n';
    }
    return key;
}

}  // namespace

bool MemoryRecordingLibrary::add(const LoadedFileSet& recording) {
    const QByteArray key = fingerprint(*recording.files);
    if (m_keys.contains(key)) return false;
    m_keys.insert(key);
    return true;
}

void MemoryRecordingLibrary::importRecordings(const QList<LoadedFileSet>& recordings,
                                              QObject* context, ImportDone done) {
    LibraryImportAnswer answer;
    for (const LoadedFileSet& recording : recordings) {
        if (add(recording)) {
            ++answer.added;
        } else {
            ++answer.existing;
        }
    }
    QTimer::singleShot(0, context, [done = std::move(done), answer] { done(answer); });
}

void MemoryRecordingLibrary::recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                                                   RecordDone done) {
    add(recording);
    QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
}

}  // namespace velmor::ui
