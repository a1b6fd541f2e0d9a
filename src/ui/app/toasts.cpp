/*
 * ToastService holds the toasts, oldest first, and one single-shot timer per timed toast. Each add
 * or removal emits changed. ToastStack answers changed by deleting every card and building them
 * again from the list, then sizes itself and moves to the bottom-right corner of its parent. It
 * also watches the parent's resize events to stay in that corner.
 */
#include "ui/app/toasts.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app/theme.h"

namespace velmor::ui {

int ToastService::show(Toast toast) {
    // Ids start at 1 and only grow, so an id that has already expired or been dismissed matches
    // nothing later.
    toast.id = m_nextId++;
    const int id = toast.id;
    if (toast.durationMs > 0) {
        // The timer is a child of the service. dismiss takes it out of m_timers, whether the toast
        // expired or was closed by hand.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        // The id is copied, so the timer always removes its own toast, however the list has
        // shifted since.
        connect(timer, &QTimer::timeout, this, [this, id] { dismiss(id); });
        timer->start(toast.durationMs);
        m_timers.insert(id, timer);
    }
    m_toasts.append(std::move(toast));
    emit changed();
    return id;
}

int ToastService::success(const QString& title, const std::optional<QString>& description) {
    // The 0 id is replaced by show, and the duration keeps its default of 5000 ms.
    return show({0, title, description, ToastVariant::Success});
}

int ToastService::error(const QString& title, const std::optional<QString>& description) {
    return show({0, title, description, ToastVariant::Error});
}

int ToastService::info(const QString& title, const std::optional<QString>& description) {
    return show({0, title, description, ToastVariant::Info});
}

void ToastService::dismiss(int id) {
    // deleteLater rather than delete, because dismiss can run inside this same timer's timeout
    // signal.
    if (QTimer* timer = m_timers.take(id)) timer->deleteLater();
    const auto removed = m_toasts.removeIf([id](const Toast& toast) { return toast.id == id; });
    // No signal when nothing matched, so a second dismiss of the same id causes no rebuild.
    if (removed > 0) emit changed();
}

namespace {

// Any variant without its own case falls through to the plain "i" icon.
QString variantIcon(ToastVariant variant) {
    switch (variant) {
    case ToastVariant::Success: return QStringLiteral("\u2714");
    case ToastVariant::Error: return QStringLiteral("\u26A0");
    case ToastVariant::Info: break;
    }
    return QStringLiteral("i");
}

QString variantName(ToastVariant variant) {
    switch (variant) {
    case ToastVariant::Success: return QStringLiteral("success");
    case ToastVariant::Error: return QStringLiteral("error");
    case ToastVariant::Info: break;
    }
    return QStringLiteral("info");
}

}  // namespace

// parent must be non-null: its event filter is installed at once. The first rebuild leaves an
// empty stack hidden.
ToastStack::ToastStack(ToastService& service, QWidget* parent)
    : QWidget(parent), m_service(service), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("toastStack"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    connect(&m_service, &ToastService::changed, this, &ToastStack::rebuild);
    parent->installEventFilter(this);
    rebuild();
}

bool ToastStack::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resize moves the stack. The event is passed on, never consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void ToastStack::rebuild() {
    // Cards are hidden now but deleted later, because rebuild can run from a card's own dismiss
    // click (the click dismisses, dismiss emits changed, and changed calls rebuild). Deleting the
    // button inside its own signal would destroy the sender mid-call.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const Toast& toast : m_service.toasts()) {
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("toast"));
        card->setProperty("variant", variantName(toast.variant));
        card->setFrameShape(QFrame::StyledPanel);
        card->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(card);
        auto* icon = new QLabel(variantIcon(toast.variant), card);
        icon->setObjectName(QStringLiteral("toastIcon"));
        // The icon's variant property is what the sheet's #toastIcon[variant=...] rules select on.
        icon->setProperty("variant", variantName(toast.variant));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        auto* title = new QLabel(toast.title, card);
        title->setObjectName(QStringLiteral("toastTitle"));
        title->setWordWrap(true);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        texts->addWidget(title);
        if (toast.description) {
            auto* description = new QLabel(*toast.description, card);
            description->setObjectName(QStringLiteral("toastDescription"));
            description->setWordWrap(true);
            QFont small = description->font();
            // The description is drawn at 0.9 of its default point size, under a bold title.
            small.setPointSizeF(small.pointSizeF() * 0.9);
            description->setFont(small);
            // PlaceholderText is set to the muted colour by the theme's palette.
            description->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(description);
        }
        row->addLayout(texts, 1);
        auto* dismiss = new QPushButton(QStringLiteral("\u2715"), card);
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setFlat(true);
        dismiss->setFixedWidth(28);
        const int id = toast.id;
        // The connection lives on the service, and the copied id ties this button to the toast it
        // was built for.
        connect(dismiss, &QPushButton::clicked, &m_service, [this, id] { m_service.dismiss(id); });
        row->addWidget(dismiss, 0, Qt::AlignTop);
        card->setAccessibleName(toast.title);
        card->setAccessibleDescription(toast.description.value_or(QString()));
        m_layout->addWidget(card);
        card->show();
        // Every card is announced as an alert each time the cards are built.
        QAccessibleEvent announce(card, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
    // Hidden while the list is empty. raise keeps the stack above siblings added after it.
    setVisible(!m_service.toasts().isEmpty());
    place();
    raise();
}

// Example with rem 16: a parent 1600 px wide gives margin 24 and width min(384, 1552) = 384,
// placed at x 1192. A parent 300 px wide gives margin 16 and width 268.
void ToastStack::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const int rem = remPixels(*this);
    const int margin = host->width() >= 1280 ? rem * 3 / 2 : rem;
    const int width = std::max(std::min(24 * rem, host->width() - 2 * margin), 0);
    // invalidate makes the height come from the cards just added rather than from a cached layout.
    m_layout->invalidate();
    // Word-wrapped labels make the height depend on the width; otherwise the size hint's height is
    // used.
    const int height = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(width)
                                                     : m_layout->sizeHint().height();
    setGeometry(host->width() - margin - width, host->height() - margin - height, width, height);
}

}  // namespace velmor::ui
