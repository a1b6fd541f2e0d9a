#include "ui/app/text_store.h"

namespace velmor::ui {

std::optional<QString> MemoryTextStore::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

bool MemoryTextStore::setValue(const QString& key, const QString& value) {
    m_values.insert(key, value);
    return true;
}

}  // namespace velmor::ui
