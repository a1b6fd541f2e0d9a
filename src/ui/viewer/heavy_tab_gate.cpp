/*
 * Defers building a tab's content. The constructor stacks the loading placeholder and schedules
 * mount on a timer. mount runs the build callback with this gate as parent, puts the resulting
 * widget in front of the placeholder and emits mounted.
 */
#include "ui/viewer/heavy_tab_gate.h"

#include <QStackedLayout>
#include <QTimer>

#include "ui/charts/background_work.h"
#include "ui/viewer/busy_indicators.h"

namespace velmor::ui {

HeavyTabGate::HeavyTabGate(Build build, std::function<void(const QString&)> failed, QWidget* parent)
    : QWidget(parent), m_build(std::move(build)), m_failed(std::move(failed)) {
    setObjectName(QStringLiteral("heavyTabGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new LoadingWave(QStringLiteral("Computing analysis..."), this);
    m_placeholder->setAccessibleName(QStringLiteral("Computing analysis..."));
    m_stack->addWidget(m_placeholder);
    // Two display frames: the first paints the placeholder, the second builds.
    QTimer::singleShot(2 * FRAME_MS, this, &HeavyTabGate::mount);
}

void HeavyTabGate::mount() {
    try {
        m_content = m_build(this);
    } catch (...) {
        if (m_failed)
            m_failed(backgroundErrorMessage(std::current_exception()));
        return;
    }
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_content);
    emit mounted(m_content);
}

}  // namespace velmor::ui
