#include "ui/charts/background_pool.h"

#include <QThreadPool>

namespace velmor::ui::charts {

QThreadPool& backgroundPool() {
    static QThreadPool pool;
    return pool;
}

}  // namespace velmor::ui::charts
