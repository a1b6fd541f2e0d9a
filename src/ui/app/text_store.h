#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace velmor::ui {

// The interface's key-value storage ("theme", "velmor-offline-recent-files",
// ...): one text value per key. The database store implements this; until it
// is wired in, MemoryTextStore keeps the values for the life of the process.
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

}  // namespace velmor::ui
