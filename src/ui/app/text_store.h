#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace velmor::store {
class KeyValueStore;
class SerialQueue;
}  // namespace velmor::store

namespace velmor::ui {

// The interface's key-value storage ("theme", "velmor-offline-recent-files",
// ...): one text value per key. DatabaseTextStore keeps the values in the
// program's database; MemoryTextStore for the life of the process (tests).
class TextStore {
public:
    virtual ~TextStore() = default;
    virtual std::optional<QString> value(const QString& key) const = 0;
    // Returns false when the value could not be stored.
    virtual bool setValue(const QString& key, const QString& value) = 0;
};

class MemoryTextStore : public TextStore {
public:
    std::optional<QString> value(const QString& key) const override;
    bool setValue(const QString& key, const QString& value) override;

private:
    QHash<QString, QString> m_values;
};

// The kv table of the database. A value is read from the database the first
// time it is asked for and kept; setValue changes the kept value at once and
// queues the write on `writes`, so the UI thread never waits for the disk.
// Whoever owns `writes` waits for it at exit, so no write is lost. A failed
// write is logged and the value still holds for this run.
class DatabaseTextStore : public TextStore {
public:
    DatabaseTextStore(store::KeyValueStore& kv, store::SerialQueue& writes);
    std::optional<QString> value(const QString& key) const override;
    // True once the write is queued.
    bool setValue(const QString& key, const QString& value) override;

private:
    store::KeyValueStore& m_kv;
    store::SerialQueue& m_writes;
    mutable QHash<QString, std::optional<QString>> m_cache;
};

}  // namespace velmor::ui
