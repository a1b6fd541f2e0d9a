#include "ui/charts/background_pool.h"

#include <QThreadPool>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmor::ui::charts {

namespace {

std::atomic<QThreadPool*> g_owned{nullptr};

}  // namespace

QThreadPool& backgroundPool() {
    if (QThreadPool* owned = g_owned.load())
        return *owned;
    static QThreadPool pool;
    return pool;
}

BackgroundPoolOwner::BackgroundPoolOwner(int graceMs)
    : m_pool(new QThreadPool), m_graceMs(graceMs) {
    g_owned.store(m_pool);
}

bool BackgroundPoolOwner::drain() {
    if (!m_pool)
        return true;
    m_pool->clear();
    return m_pool->waitForDone(m_graceMs);
}

BackgroundPoolOwner::~BackgroundPoolOwner() {
    if (drain()) {
        g_owned.store(nullptr);
        delete m_pool;
        m_pool = nullptr;
        return;
    }
    // Still running: the pool stays (its destructor would wait for the work).
    // Nothing new is queued on it, and the program ends without waiting.
    m_abandoned = true;
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    backgroundPool().start([] { malloc_trim(0); });
#endif
}

}  // namespace velmor::ui::charts
