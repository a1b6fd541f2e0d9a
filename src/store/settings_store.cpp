/*
 * Keeps the settings record in memory, tells subscribers of each change and persists it through a
 * writer. load() replaces the defaults with the stored record. updateGroup, resetGroup and
 * resetAll build the next record from the settings functions and the clock, then publish()
 * notifies listeners before writing the record, and also writes the theme key when the theme
 * changed. Write failures are swallowed, so memory and storage may differ for the rest of the run.
 */
#include "store/settings_store.h"

#include <chrono>

namespace velmor::store {

SettingsStore::SettingsStore(KeyValueStore& kv, Clock now, Writer write)
    : m_kv(kv), m_now(std::move(now)), m_write(std::move(write)),
      m_settings(settings::DEFAULT_SETTINGS) {
    // Without a writer, writes go straight to the key-value store; kv is the constructor's
    // reference, the same store m_kv refers to.
    if (!m_write) {
        m_write = [&kv](std::string_view key, std::string value) { kv.set(key, value); };
    }
    if (!m_now) {
        m_now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

std::string SettingsStore::theme() const {
    const auto& t = m_settings["appearance"]["theme"];
    // Any theme value other than the string "dark", including a missing or non-string one, reads
    // as "light".
    return t.is_string() && t == "dark" ? "dark" : "light";
}

std::string SettingsStore::rememberedTheme(KeyValueStore& kv) {
    auto stored = kv.get(keys::THEME);
    if (!stored) return "light";
    std::string value = *stored;
    // Strips one pair of surrounding quotes, so the stored text dark and "dark" both read as dark.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value == "dark" ? "dark" : "light";
}

void SettingsStore::load() {
    m_settings = settings::loadSettings(m_kv.get(keys::SETTINGS));
    m_loaded = true;
    // The theme key is rewritten when it is absent or disagrees with the loaded record, so the
    // next start sees the loaded theme.
    if (rememberedTheme(m_kv) != theme() || !m_kv.get(keys::THEME)) write(keys::THEME, theme());
    notify();
}

void SettingsStore::publish(settings::Settings next) {
    const std::string before = theme();
    m_settings = std::move(next);
    // Listeners are told before either write is attempted, so a slow or failing writer does not
    // delay them.
    notify();
    write(keys::SETTINGS, m_settings.dump());
    if (theme() != before) write(keys::THEME, theme());
}

void SettingsStore::notify() {
    // A copy: a listener may subscribe or unsubscribe while being told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) listener(m_settings);
}

void SettingsStore::write(std::string_view key, std::string value) {
    try {
        m_write(key, std::move(value));
    } catch (const std::exception&) {
        // The change holds for this run even when it cannot be kept.
    }
}

void SettingsStore::updateGroup(std::string_view group, const nlohmann::json& changes) {
    publish(settings::updateGroup(m_settings, group, changes, m_now()));
}

void SettingsStore::resetGroup(std::string_view group) {
    publish(settings::resetGroup(m_settings, group, m_now()));
}

void SettingsStore::resetAll() { publish(settings::resetAll(m_now())); }

int SettingsStore::subscribe(Listener listener) {
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void SettingsStore::unsubscribe(int id) { m_listeners.erase(id); }

}  // namespace velmor::store
