/*
 * Two text stores. One keeps values in a hash for the life of the process. The other caches
 * database reads and passes writes to a serial queue.
 */
#include "ui/app/text_store.h"

#include <QDebug>

#include "store/key_value_store.h"
#include "store/serial_queue.h"

namespace velmor::ui {

std::optional<QString> MemoryTextStore::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool MemoryTextStore::setValue(const QString& key, const QString& value) {
    m_values.insert(key, value);
    return true;
}

DatabaseTextStore::DatabaseTextStore(store::KeyValueStore& kv, store::SerialQueue& writes)
    : m_kv(kv), m_writes(writes) {}

std::optional<QString> DatabaseTextStore::value(const QString& key) const {
    const auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    std::optional<QString> stored;
    if (auto text = m_kv.get(key.toStdString()))
        stored = QString::fromStdString(*text);
    // A key with no stored value is cached as nullopt too, so the database is asked at most once
    // per key.
    m_cache.insert(key, stored);
    return stored;
}

bool DatabaseTextStore::setValue(const QString& key, const QString& value) {
    m_cache.insert(key, value);
    // The queued task captures std::string copies of the key and value and a pointer to the
    // key-value store. It holds no reference to the QStrings after return, and the cache already
    // shows the new value.
    m_writes.post([kv = &m_kv, key = key.toStdString(), value = value.toStdString()] {
        try {
            kv->set(key, value);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Failed to save" << QString::fromStdString(key) << ":"
                                 << error.what();
        }
    });
    return true;
}

}  // namespace velmor::ui
