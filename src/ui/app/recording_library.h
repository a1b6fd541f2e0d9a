#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "ui/app/recording_loader.h"

class QObject;

namespace velmor::ui {

struct LibraryImportAnswer {
    int added = 0;
    int existing = 0;
    QList<LoadFailure> failed;
};

// The recording library as the open flow sees it. The database-backed
// library implements it; answers arrive on the thread of `context`.
class RecordingLibrary {
public:
    virtual ~RecordingLibrary() = default;
    // The answer, or the message of a failure that added nothing.
    using ImportDone = std::function<void(std::variant<LibraryImportAnswer, QString>)>;
    virtual void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context,
                                  ImportDone done) = 0;
    // Nothing on success, else the failure's message.
    using RecordDone = std::function<void(std::optional<QString>)>;
    virtual void recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                                       RecordDone done) = 0;
};

// A library kept in memory for the life of the process, standing in until
// the database library is connected. Two recordings are the same when their
// file names (ignoring case) and file sizes are equal.
class MemoryRecordingLibrary : public RecordingLibrary {
public:
    void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context,
                          ImportDone done) override;
    void recordOpenedRecording(const LoadedFileSet& recording, QObject* context,
                               RecordDone done) override;
    int size() const { return int(m_keys.size()); }

private:
    bool add(const LoadedFileSet& recording);
    QSet<QByteArray> m_keys;
};

}  // namespace velmor::ui
