#include "ui/charts/background_pool.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmor::ui::charts {

QThreadPool& backgroundPool() {
    static QThreadPool pool;
    return pool;
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    backgroundPool().start([] { malloc_trim(0); });
#endif
}

}  // namespace velmor::ui::charts
