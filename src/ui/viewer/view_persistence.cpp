/*
 * Runs two single-shot timers, and both call saveDue, which stops both and writes the whole state
 * through the save callback. Changes are dropped unless the object is armed, and disarming also
 * cancels a pending save.
 */
#include "ui/viewer/view_persistence.h"

#include <QTimer>

namespace velmor::ui {

ViewPersistence::ViewPersistence(std::function<void(bool)> save, QObject* parent)
    : QObject(parent), m_save(std::move(save)), m_slow(new QTimer(this)), m_fast(new QTimer(this)) {
    for (auto [timer, ms] : {std::pair{m_slow, SLOW_MS}, std::pair{m_fast, FAST_MS}}) {
        timer->setSingleShot(true);
        timer->setInterval(ms);
        // One save writes the whole state, so it settles both groups.
        connect(timer, &QTimer::timeout, this, &ViewPersistence::saveDue);
    }
    m_slow->setObjectName(QStringLiteral("slowSaveTimer"));
    m_fast->setObjectName(QStringLiteral("fastSaveTimer"));
}

void ViewPersistence::disarm() {
    cancel();
    m_armed = false;
}

// Starting an active single-shot timer restarts it, which gives the debounce. Fast changes at 0 ms
// and 200 ms save once, at 500 ms.
void ViewPersistence::changed(Group group) {
    if (!m_armed)
        return;
    timer(group)->start();
}

bool ViewPersistence::isPending() const {
    return m_slow->isActive() || m_fast->isActive();
}

void ViewPersistence::saveDue() {
    cancel();
    m_save(false);
}

// Does nothing when no timer is running; otherwise it saves immediately with flushing set to true.
void ViewPersistence::flush() {
    if (!isPending())
        return;
    cancel();
    m_save(true);
}

void ViewPersistence::cancel() {
    m_slow->stop();
    m_fast->stop();
}

}  // namespace velmor::ui
