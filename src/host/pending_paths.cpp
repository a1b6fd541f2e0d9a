/*
 * Each method takes the ready lock before the queue lock, the same order everywhere, so no two
 * calls can deadlock on the pair.
 */
#include "host/pending_paths.h"

namespace velmor::host {

void PendingPaths::replaceQueue(QStringList paths) {
    const std::lock_guard readyLock(m_readyMutex);
    const std::lock_guard queueLock(m_queueMutex);
    m_queue = std::move(paths);
}

bool PendingPaths::offer(const QStringList& paths) {
    const std::lock_guard readyLock(m_readyMutex);
    if (m_ready) {
        return true;
    }
    const std::lock_guard queueLock(m_queueMutex);
    m_queue.append(paths);
    return false;
}

QStringList PendingPaths::take() {
    const std::lock_guard readyLock(m_readyMutex);
    // Set before the queue is swapped out, so any later offer sees ready and its caller emits the
    // paths instead of queueing them.
    m_ready = true;
    const std::lock_guard queueLock(m_queueMutex);
    QStringList taken;
    taken.swap(m_queue);
    return taken;
}

bool PendingPaths::isReady() const {
    const std::lock_guard readyLock(m_readyMutex);
    return m_ready;
}

}  // namespace velmor::host
