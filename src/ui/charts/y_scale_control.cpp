/*
 * Builds the waveforms toolbar's Y-scale widget from a toggle button, which asks for the other
 * mode, and a chevron, which opens a popup frame that is built the first time it is needed.
 * Neither control changes m_mode. Both emit modeChanged and wait for the page to call setMode, so
 * the page stays the owner of the mode. refresh is the one place that turns m_mode and m_overrides
 * into button text, tooltips, check states and the count label. It touches the popover's widgets
 * only after popover has created them.
 */
#include "ui/charts/y_scale_control.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmor::ui::charts {

YScaleControl::YScaleControl(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_options = new QToolButton(this);
    m_options->setAutoRaise(true);
    m_options->setArrowType(Qt::DownArrow);
    m_options->setToolTip(QStringLiteral("Y-scale options"));
    m_options->setAccessibleName(QStringLiteral("Y-scale options"));
    row->addWidget(m_toggle);
    row->addWidget(m_options);
    // The toggle only requests the opposite mode. m_mode and the "Fit"/"Prop" text change when the
    // page answers with setMode.
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        emit modeChanged(m_mode == QLatin1String("fit") ? QStringLiteral("proportional")
                                                        : QStringLiteral("fit"));
    });
    connect(m_options, &QToolButton::clicked, this, [this] {
        QFrame* pop = popover();
        pop->adjustSize();
        // A Qt::Popup frame is a top-level window, so it is placed at the chevron's bottom-left
        // corner in global coordinates.
        pop->move(m_options->mapToGlobal(QPoint(0, m_options->height())));
        pop->show();
    });
    refresh();
}

void YScaleControl::setMode(const QString& mode) {
    // Any string other than "fit" is stored as "proportional", so m_mode always holds one of the
    // two values that refresh tests for.
    m_mode = mode == QLatin1String("fit") ? mode : QStringLiteral("proportional");
    refresh();
}

void YScaleControl::setOverrideCount(int count) {
    // Negative counts clamp to 0. For example, -3 shows "No per-channel overrides" and disables
    // the clear button.
    m_overrides = std::max(0, count);
    refresh();
}

QFrame* YScaleControl::popover() {
    // The frame is built on the first call and then reused, so the widget pointers that refresh
    // uses stay valid after that.
    if (m_popover)
        return m_popover;
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(m_popover);
    auto* title = new QLabel(QStringLiteral("Global Y-scale"), m_popover);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    box->addWidget(title);
    auto choice = [&](const QString& name, const QString& note, const QString& mode) {
        auto* button = new QPushButton(name + QStringLiteral("\n") + note, m_popover);
        button->setCheckable(true);
        button->setFlat(true);
        button->setAccessibleName(name);
        // A checkable button toggles itself on click, even when its mode is already active.
        // Running refresh afterwards restores both check states to m_mode until the page answers
        // with setMode.
        connect(button, &QPushButton::clicked, this, [this, mode] {
            if (mode != m_mode)
                emit modeChanged(mode);
            refresh();
        });
        box->addWidget(button);
        return button;
    };
    m_proportional = choice(QStringLiteral("Proportional"), QStringLiteral("shared per unit"),
                            QStringLiteral("proportional"));
    m_fit = choice(QStringLiteral("Fit all"), QStringLiteral("per channel"), QStringLiteral("fit"));
    m_countLabel = new QLabel(m_popover);
    box->addWidget(m_countLabel);
    m_clear = new QPushButton(QStringLiteral("Clear all overrides"), m_popover);
    connect(m_clear, &QPushButton::clicked, this, &YScaleControl::clearOverridesRequested);
    box->addWidget(m_clear);
    auto* setDefault = new QPushButton(QStringLiteral("Set current mode as default"), m_popover);
    connect(setDefault, &QPushButton::clicked, this, [this] { emit setDefaultRequested(m_mode); });
    box->addWidget(setDefault);
    // The new buttons start unchecked and the count label starts empty. This call syncs them to
    // the current mode and count before the frame is first shown.
    refresh();
    return m_popover;
}

void YScaleControl::refresh() {
    const bool fit = m_mode == QLatin1String("fit");
    QString tip = fit ? QStringLiteral("Y-scale: Fit all, click to use Proportional")
                      : QStringLiteral("Y-scale: Proportional, click to use Fit all");
    // The override count is added to the toggle's tooltip only in fit mode. For example, 2
    // overrides gives "... click to use Proportional (2 overridden)".
    if (fit && m_overrides > 0)
        tip += QStringLiteral(" (%1 overridden)").arg(m_overrides);
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    m_toggle->setText(fit ? QStringLiteral("Fit") : QStringLiteral("Prop"));
    // Until popover is first called, its widget pointers are null, so only the toggle is updated.
    if (!m_popover)
        return;
    m_proportional->setChecked(!fit);
    m_fit->setChecked(fit);
    // A count of 1 reads "1 channel overridden" and a count of 3 reads "3 channels overridden".
    m_countLabel->setText(m_overrides > 0 ? QStringLiteral("%1 channel%2 overridden")
                                                .arg(m_overrides)
                                                .arg(m_overrides == 1 ? "" : "s")
                                          : QStringLiteral("No per-channel overrides"));
    m_clear->setEnabled(m_overrides > 0);
}

}  // namespace velmor::ui::charts
