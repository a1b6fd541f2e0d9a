#pragma once

// The one shared settings store. Until load() has run, settings() is the
// defaults; after it, the record changes only through updateGroup, resetGroup
// and resetAll. Every change is published to the listeners at once and then
// written under "velmor-settings"; a failed write is ignored, so the change
// still holds for this run. The last applied theme is also kept under
// "theme", so the next start can apply it before the first window paints.
//
// Reads go to the key-value store directly; writes go through the writer,
// which by default writes at once and which the program replaces by one that
// queues the write off the UI thread. Writes leave in the order of the
// changes, so the last change is what is stored.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "store/key_value_store.h"

namespace velmor::store {

class SettingsStore {
public:
    using Listener = std::function<void(const settings::Settings&)>;
    using Clock = std::function<int64_t()>;  // ms since 1970
    // Stores `value` under `key`; may throw (the store ignores the failure).
    using Writer = std::function<void(std::string_view key, std::string value)>;

    explicit SettingsStore(KeyValueStore& kv, Clock now = {}, Writer write = {});

    // Reads and merges the stored record, publishes it and sets loaded().
    void load();

    const settings::Settings& settings() const { return m_settings; }
    bool loaded() const { return m_loaded; }
    std::string theme() const;

    void updateGroup(std::string_view group, const nlohmann::json& changes);
    void resetGroup(std::string_view group);
    void resetAll();

    int subscribe(Listener listener);
    void unsubscribe(int id);

    // The theme remembered under "theme": "light" or "dark" ("light" when
    // nothing usable is stored).
    static std::string rememberedTheme(KeyValueStore& kv);

private:
    void publish(settings::Settings next);
    void notify();
    void write(std::string_view key, std::string value);

    KeyValueStore& m_kv;
    Clock m_now;
    Writer m_write;
    settings::Settings m_settings;
    bool m_loaded = false;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};

}  // namespace velmor::store
