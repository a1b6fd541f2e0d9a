#pragma once

#include <QHash>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/viewer/recording_opener.h"

class QObject;

namespace velmor::store {
class SerialQueue;
class WorkspaceStore;
}  // namespace velmor::store

namespace velmor::ui {

// The saved view state of each recording, by workspace id. Loads answer on
// the thread of `context` (never after it is destroyed); saves never report
// back, and a failed one is only logged ("Failed to save display config:").
class WorkspaceAccess {
public:
    using Loaded = std::function<void(StoredViewState)>;
    virtual ~WorkspaceAccess() = default;
    // The stored config, nothing when there is none, or the read failure
    // (the caller must then not save over the stored record).
    virtual void load(const std::string& id, QObject* context, Loaded done) = 0;
    virtual void save(const std::string& id, const nlohmann::json& config) = 0;
};

// Kept in memory for the life of the object (tests, previews).
class MemoryWorkspaceAccess : public WorkspaceAccess {
public:
    void load(const std::string& id, QObject* context, Loaded done) override;
    void save(const std::string& id, const nlohmann::json& config) override;

private:
    QHash<QString, nlohmann::json> m_configs;
};

// The workspaces table of the database. Loads and saves run on one serial
// queue, so a load always sees every save asked for before it; destruction
// waits for the saves already asked for.
class DatabaseWorkspaceAccess : public WorkspaceAccess {
public:
    explicit DatabaseWorkspaceAccess(const std::filesystem::path& databaseFile);
    ~DatabaseWorkspaceAccess() override;

    void load(const std::string& id, QObject* context, Loaded done) override;
    void save(const std::string& id, const nlohmann::json& config) override;
    // Blocks until every load and save asked for so far has run.
    void flush();

private:
    std::unique_ptr<store::WorkspaceStore> m_store;
    std::unique_ptr<store::SerialQueue> m_queue;  // after the store: stops first
};

}  // namespace velmor::ui
