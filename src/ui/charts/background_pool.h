#pragma once

class QThreadPool;

namespace velmor::ui::charts {

// The thread pool for the interface's long work (parsing, preparation,
// analyses). Qt's raster paint engine splits large fills over
// QThreadPool::globalInstance() and waits for the pieces on the UI thread, so
// a long task holding every thread of that pool would stall painting until it
// ends; long work therefore runs here and never in the global pool.
QThreadPool& backgroundPool();

// Hands memory the allocator keeps after a large recording is dropped back to
// the system, on the background pool. The C library keeps freed blocks of
// every thread's heap resident, so without it a closed recording's memory
// stays counted against the process, and the next opening adds to it.
void releaseFreedMemory();

}  // namespace velmor::ui::charts
