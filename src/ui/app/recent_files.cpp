/*
 * Keeps the recent-recordings list newest first and at most MAX_RECENT_FILES long. It is stored as
 * a compact JSON array of path, name and openedAt objects under RECENT_FILES_KEY. The constructor
 * reads it and skips malformed entries. add, remove and clear rewrite the whole array and emit
 * changed. Paths compare case-insensitively. relativeOpenedTime formats an entry's stored time for
 * display.
 */
#include "ui/app/recent_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "ui/app/text_store.h"

namespace velmor::ui {

RecentFiles::RecentFiles(TextStore& store, QObject* parent) : QObject(parent), m_store(store) {
    const std::optional<QString> stored = m_store.value(QString::fromLatin1(RECENT_FILES_KEY));
    // A missing or non-array value leaves the list empty.
    if (!stored) return;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isArray()) return;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        // Entries without a string path or name are dropped. A missing openedAt becomes an empty
        // string.
        if (!value.isObject() || !entry.value("path").isString() || !entry.value("name").isString()) {
            continue;
        }
        m_entries << RecentFile{entry.value("path").toString(), entry.value("name").toString(),
                                entry.value("openedAt").toString()};
    }
    while (m_entries.size() > MAX_RECENT_FILES) m_entries.removeLast();
}

void RecentFiles::add(const QString& path, const QString& name, const QDateTime& openedAt) {
    // Removing the same path first moves a reopened recording to the front instead of listing it
    // twice.
    m_entries.removeIf([&](const RecentFile& entry) {
        return entry.path.compare(path, Qt::CaseInsensitive) == 0;
    });
    // Stored as UTC ISO text with milliseconds, the format the open screen parses.
    m_entries.prepend(RecentFile{path, name, openedAt.toUTC().toString(Qt::ISODateWithMs)});
    while (m_entries.size() > MAX_RECENT_FILES) m_entries.removeLast();
    write();
}

void RecentFiles::remove(const QString& path) {
    const auto removed = m_entries.removeIf([&](const RecentFile& entry) {
        return entry.path.compare(path, Qt::CaseInsensitive) == 0;
    });
    // An unknown path changes nothing and emits no changed signal.
    if (removed > 0) write();
}

void RecentFiles::clear() {
    m_entries.clear();
    write();
}

void RecentFiles::write() {
    QJsonArray array;
    for (const RecentFile& entry : m_entries) {
        array.append(QJsonObject{{"path", entry.path}, {"name", entry.name}, {"openedAt", entry.openedAt}});
    }
    m_store.setValue(QString::fromLatin1(RECENT_FILES_KEY),
                     QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    emit changed();
}

QString relativeOpenedTime(const QDateTime& openedAt, const QDateTime& now) {
    if (!openedAt.isValid()) return {};
    const qint64 seconds = openedAt.secsTo(now);
    const auto plural = [](qint64 n, const char* unit) {
        if (n == 0) return QStringLiteral("now");
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    // A future time clamps to 0 and reads "now". For example, 45 s gives "45 seconds ago", 90 s "1
    // minute ago" and 7200 s "2 hours ago".
    if (seconds < 60) return plural(std::max<qint64>(seconds, 0), "second");
    if (seconds < 3600) return plural(seconds / 60, "minute");
    if (seconds < 86400) return plural(seconds / 3600, "hour");
    if (seconds < 2'592'000) {
        const qint64 days = seconds / 86400;
        // 86400 to 172799 s reads "yesterday". From 2,592,000 s (30 days) on, the short local date
        // is shown instead.
        return days == 1 ? QStringLiteral("yesterday") : plural(days, "day");
    }
    return QLocale().toString(openedAt.toLocalTime().date(), QLocale::ShortFormat);
}

}  // namespace velmor::ui
