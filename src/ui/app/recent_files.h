#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace velmor::ui {

class TextStore;

inline constexpr const char* RECENT_FILES_KEY = "velmor-offline-recent-files";
inline constexpr int MAX_RECENT_FILES = 10;

struct RecentFile {
    QString path;
    QString name;
    QString openedAt;  // ISO 8601
};

// The recently opened recordings, most recent first, at most 10. Read once
// from the store (an unparsable value reads as empty; malformed entries are
// dropped) and written back after every change (a failed write is ignored).
// Paths equal ignoring case are the same entry.
class RecentFiles : public QObject {
    Q_OBJECT
public:
    explicit RecentFiles(TextStore& store, QObject* parent = nullptr);

    const QList<RecentFile>& entries() const { return m_entries; }
    void add(const QString& path, const QString& name, const QDateTime& openedAt);
    void remove(const QString& path);
    void clear();

signals:
    void changed();

private:
    void write();

    TextStore& m_store;
    QList<RecentFile> m_entries;
};

// "when it was opened" as relative wording ("5 minutes ago", "yesterday"),
// or the locale date beyond 30 days.
QString relativeOpenedTime(const QDateTime& openedAt, const QDateTime& now);

}  // namespace velmor::ui
