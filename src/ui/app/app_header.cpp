/*
 * Builds the top bar: a bold product button, a label made by makeKbd, navigation buttons kept in
 * m_entries by route, and an open button. The buttons only emit navigateRequested or openRequested
 * and leave routing to the owner. setCurrentRoute marks entries through a "current" dynamic
 * property that the style reads. setCompact and font changes recompute the fixed height from
 * remPixels.
 */
#include "ui/app/app_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ui/app/dialogs.h"
#include "ui/app/theme.h"

namespace velmor::ui {

AppHeader::AppHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appHeader"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    auto* product = new QPushButton(QStringLiteral("Velmor Zuvadir"), this);
    product->setObjectName(QStringLiteral("productLink"));
    product->setFlat(true);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    connect(product, &QPushButton::clicked, this, [this] { emit navigateRequested(QStringLiteral("/recordings")); });
    layout->addWidget(product);
    layout->addWidget(makeKbd(QStringLiteral("Zuvadir"), this));
    layout->addStretch(1);
    // tooltip may be null; only the library entry names its shortcut.
    const struct {
        const char* route;
        const char* label;
        const char* tooltip;
    } entries[] = {{"/recordings", "Recordings", "Recordings library (Ctrl+L)"},
                   {"/viewer", "Viewer", nullptr},
                   {"/settings", "Settings", nullptr}};
    for (const auto& entry : entries) {
        auto* button = new QPushButton(QString::fromUtf8(entry.label), this);
        button->setObjectName(QStringLiteral("navButton"));
        button->setFlat(true);
        if (entry.tooltip) button->setToolTip(QString::fromUtf8(entry.tooltip));
        const QString route = QString::fromLatin1(entry.route);
        connect(button, &QPushButton::clicked, this, [this, route] { emit navigateRequested(route); });
        layout->addWidget(button);
        // Keyed by route so setCurrentRoute can match each entry against the current route.
        m_entries.insert(route, button);
    }
    auto* open = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                 QStringLiteral("Open recording"), this);
    open->setToolTip(QStringLiteral("Open a recording (Ctrl+O)"));
    connect(open, &QPushButton::clicked, this, &AppHeader::openRequested);
    layout->addWidget(open);
    applyHeight();
}

void AppHeader::setCompact(bool compact) {
    // Skips resetting the property and the height when nothing changes.
    if (compact == m_compact) return;
    m_compact = compact;
    setProperty("compact", compact);
    applyHeight();
}

void AppHeader::applyHeight() {
    const int rem = remPixels(*this);
    // With rem = 16 px this gives 48 px compact and 16*7/2 = 56 px normal; integer division
    // truncates, so rem 15 gives 52.
    setFixedHeight(m_compact ? 3 * rem : rem * 7 / 2);
    layout()->setContentsMargins(rem, 0, rem, 0);
}

void AppHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font change can change remPixels, so the height and margins are recomputed.
    if (event->type() == QEvent::FontChange) applyHeight();
}

void AppHeader::setCurrentRoute(const QString& route) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        bool current = false;
        // The library entry also counts as current on "/", which shows the same home page.
        if (it.key() == QLatin1String("/recordings")) {
            current = route == QLatin1String("/") || route.startsWith(QLatin1String("/recordings"));
        } else {
            current = route.startsWith(it.key());
        }
        it.value()->setProperty("current", current);
        it.value()->setAccessibleDescription(current ? QStringLiteral("current page") : QString());
        // Unpolish then polish makes the style re-read the changed "current" property, so the
        // highlight follows it.
        it.value()->style()->unpolish(it.value());
        it.value()->style()->polish(it.value());
    }
}

}  // namespace velmor::ui
