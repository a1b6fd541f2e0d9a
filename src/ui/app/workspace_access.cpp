/*
 * Keeps each recording's saved view state by workspace id, in two ways. The memory variant holds
 * configs in a hash and answers loads through a zero-delay timer on the context object. The
 * database variant posts each load and save to one serial queue, where they run one after another
 * against the workspace store. A failed read becomes a marked result rather than a missing answer,
 * a failed save is only logged, and flush waits for everything posted before it.
 */
#include "ui/app/workspace_access.h"

#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "store/serial_queue.h"
#include "store/workspace_store.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {

void MemoryWorkspaceAccess::load(const std::string& id, QObject* context, Loaded done) {
    const auto it = m_configs.constFind(QString::fromStdString(id));
    StoredViewState stored;
    if (it != m_configs.constEnd())
        stored.config = *it;
    // Even though the config is already at hand, the answer goes through the event loop, so `done`
    // never runs inside the caller's own load call, as with the database variant. Qt drops the
    // timer if `context` is destroyed first.
    QTimer::singleShot(0, context,
                       [done = std::move(done), stored = std::move(stored)] { done(stored); });
}

void MemoryWorkspaceAccess::save(const std::string& id, const nlohmann::json& config) {
    m_configs.insert(QString::fromStdString(id), config);
}

DatabaseWorkspaceAccess::DatabaseWorkspaceAccess(const std::filesystem::path& databaseFile)
    : m_store(std::make_unique<store::WorkspaceStore>(databaseFile)),
      m_queue(std::make_unique<store::SerialQueue>()) {}

DatabaseWorkspaceAccess::~DatabaseWorkspaceAccess() {
    // The queue finishes the saves already asked for before the store goes.
    m_queue.reset();
}

void DatabaseWorkspaceAccess::load(const std::string& id, QObject* context, Loaded done) {
    // The QPointer turns null if the context is destroyed while the task waits in the queue, which
    // lets the delivery step drop the answer.
    QPointer<QObject> guard(context);
    // The raw store pointer stays valid for the task because the queue is shut down before the
    // store is released.
    m_queue->post([store = m_store.get(), id, guard, done = std::move(done)]() mutable {
        StoredViewState stored;
        try {
            stored.config = store->loadWorkspace(id);
        } catch (const std::exception& error) {
            // The record stays as it is: the view opens without it and does
            // not save over it.
            stored.readFailed = true;
            stored.error = error.what();
        } catch (...) {
            stored.readFailed = true;
            stored.error = "unknown error";
        }
        deliverOnUiThread(guard,
                          [done = std::move(done), stored = std::move(stored)] { done(stored); });
    });
}

void DatabaseWorkspaceAccess::save(const std::string& id, const nlohmann::json& config) {
    m_queue->post([store = m_store.get(), id, config] {
        try {
            store->saveWorkspace(id, config);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Failed to save display config:" << error.what();
        }
    });
}

void DatabaseWorkspaceAccess::flush() {
    // The queue runs tasks in order, so an empty task posted last finishes only after every
    // earlier one. Waiting on it blocks the caller until then.
    m_queue->post([] {}).wait();
}

}  // namespace velmor::ui
