#pragma once

#include <QObject>
#include <string>
#include <string_view>

#include "core/settings/settings.h"

namespace velmor::store {
class SettingsStore;
}

namespace velmor::ui {

// The settings record as pages see it: the current record, its three ways of
// changing, and changed() after every change. Lives on the UI thread; pages
// never read storage keys themselves.
//
// Over a store, every change is published at once and saved by the store
// (off the UI thread in the program); without one, the record starts at the
// defaults and changes last for the life of the object (tests, previews).
class SettingsAccess : public QObject {
    Q_OBJECT
public:
    explicit SettingsAccess(QObject* parent = nullptr);
    explicit SettingsAccess(store::SettingsStore& store, QObject* parent = nullptr);
    ~SettingsAccess() override;

    const settings::Settings& settings() const;
    // A member of the record by dotted path ("viewer.chartLineWidth"); null
    // when absent.
    nlohmann::json value(std::string_view dottedPath) const;
    // "light" or "dark".
    std::string theme() const;

    void updateGroup(std::string_view group, const nlohmann::json& changes);
    void resetGroup(std::string_view group);
    void resetAll();

signals:
    void changed(const velmor::settings::Settings& settings);

private:
    void replace(settings::Settings next);

    store::SettingsStore* m_store = nullptr;
    int m_subscription = 0;
    settings::Settings m_own;  // without a store
};

}  // namespace velmor::ui
