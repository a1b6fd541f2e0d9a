/*
 * Gives pages one settings record and one changed() signal whether or not a store backs it. With a
 * store, reads return the store's record, every change is forwarded to it, and the store's
 * subscription callback re-emits changed(). Without one, the object keeps its own copy in m_own,
 * applies the settings library's update and reset functions stamped with the current time, and
 * emits changed() itself through replace(). The destructor ends the subscription, so the store
 * never calls back into a destroyed object.
 */
#include "ui/settings/settings_access.h"

#include <QDateTime>

#include "store/settings_store.h"

namespace velmor::ui {

SettingsAccess::SettingsAccess(QObject* parent)
    : QObject(parent), m_own(settings::DEFAULT_SETTINGS) {}

SettingsAccess::SettingsAccess(store::SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(&store) {
    m_subscription =
        store.subscribe([this](const settings::Settings& next) { emit changed(next); });
}

SettingsAccess::~SettingsAccess() {
    if (m_store)
        m_store->unsubscribe(m_subscription);
}

const settings::Settings& SettingsAccess::settings() const {
    return m_store ? m_store->settings() : m_own;
}

// Walks the path one segment at a time: "viewer.chartLineWidth" looks up "viewer", then
// "chartLineWidth" inside it. A missing key, or a non-object met before the last segment, gives
// null. An empty path returns the whole record.
nlohmann::json SettingsAccess::value(std::string_view dottedPath) const {
    const nlohmann::json* node = &settings();
    while (!dottedPath.empty()) {
        const size_t dot = dottedPath.find('.');
        const std::string key(dottedPath.substr(0, dot));
        if (!node->is_object() || !node->contains(key))
            return nullptr;
        node = &(*node)[key];
        dottedPath =
            dot == std::string_view::npos ? std::string_view() : dottedPath.substr(dot + 1);
    }
    return *node;
}

std::string SettingsAccess::theme() const {
    // Any value other than the string "dark" gives "light", including a missing or non-string
    // value.
    const nlohmann::json theme = value("appearance.theme");
    return theme.is_string() && theme == "dark" ? "dark" : "light";
}

void SettingsAccess::updateGroup(std::string_view group, const nlohmann::json& changes) {
    if (m_store) {
        m_store->updateGroup(group, changes);
    } else {
        replace(settings::updateGroup(m_own, group, changes, QDateTime::currentMSecsSinceEpoch()));
    }
}

void SettingsAccess::resetGroup(std::string_view group) {
    if (m_store) {
        m_store->resetGroup(group);
    } else {
        replace(settings::resetGroup(m_own, group, QDateTime::currentMSecsSinceEpoch()));
    }
}

void SettingsAccess::resetAll() {
    if (m_store) {
        m_store->resetAll();
    } else {
        replace(settings::resetAll(QDateTime::currentMSecsSinceEpoch()));
    }
}

void SettingsAccess::replace(settings::Settings next) {
    m_own = std::move(next);
    emit changed(m_own);
}

}  // namespace velmor::ui
