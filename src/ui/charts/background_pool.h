#pragma once

class QThreadPool;

namespace velmor::ui::charts {

// The thread pool for the interface's long work (parsing, preparation,
// analyses). Qt's raster paint engine splits large fills over
// QThreadPool::globalInstance() and waits for the pieces on the UI thread, so
// a long task holding every thread of that pool would stall painting until it
// ends; long work therefore runs here and never in the global pool.
//
// The program owns it through a BackgroundPoolOwner; without one (tests,
// tools) a pool that lives until the process ends serves.
QThreadPool& backgroundPool();

// Owns the program's background pool for the lifetime of the main window.
// Declared after the stores and before the window, it is destroyed after the
// window (no widget is left to take a result) and before the stores: queued
// work is dropped, running work gets `graceMs` to finish. Work still running
// then is abandoned: the pool is left to the end of the process instead of
// waiting on it, and abandoned() tells main to end the process without the
// static destructors that such work could still be using.
class BackgroundPoolOwner {
public:
    explicit BackgroundPoolOwner(int graceMs = 1500);
    ~BackgroundPoolOwner();
    BackgroundPoolOwner(const BackgroundPoolOwner&) = delete;
    BackgroundPoolOwner& operator=(const BackgroundPoolOwner&) = delete;

    // Drops queued work and waits for running work (at most `graceMs`).
    // True when everything ended.
    bool drain();
    bool abandoned() const { return m_abandoned; }

private:
    QThreadPool* m_pool;
    int m_graceMs;
    bool m_abandoned = false;
};

// Hands memory the allocator keeps after a large recording is dropped back to
// the system, on the background pool. The C library keeps freed blocks of
// every thread's heap resident, so without it a closed recording's memory
// stays counted against the process, and the next opening adds to it.
void releaseFreedMemory();

}  // namespace velmor::ui::charts
