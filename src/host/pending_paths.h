#pragma once

#include <QStringList>
#include <mutex>

namespace velmor::host {

// Recording paths that arrive before the interface is ready to open them.
//
// Two locks guard the state and are always taken in the same order: the
// ready flag's lock first, the queue's lock second. A hand-over decides
// between "emit now" and "queue" while holding the ready lock, and the first
// drain sets the flag and empties the queue while holding both, so every path
// is either in the queue before the drain or reported as ready after it;
// none is lost in between. The flag never goes back to false.
class PendingPaths {
public:
    PendingPaths() = default;
    PendingPaths(const PendingPaths&) = delete;
    PendingPaths& operator=(const PendingPaths&) = delete;

    // Replaces the queue (the command line at start-up).
    void replaceQueue(QStringList paths);

    // Offers paths from a second launch. Returns true when the interface is
    // ready: the caller must then emit them as "open-paths" itself. Returns
    // false when they were appended to the queue. Emitting happens outside
    // the lock so a listener may call take() without deadlocking; since the
    // flag never returns to false, the emission still follows the drain.
    [[nodiscard]] bool offer(const QStringList& paths);

    // Marks the interface ready and takes the whole queue, leaving it empty.
    // Only the first call can return paths.
    QStringList take();

    bool isReady() const;

private:
    mutable std::mutex m_readyMutex;
    bool m_ready = false;  // guarded by m_readyMutex
    mutable std::mutex m_queueMutex;
    QStringList m_queue;  // guarded by m_queueMutex
};

}  // namespace velmor::host
