/*
 * Builds two navigation widgets from the shared rail definition. Both walk the same entry list,
 * create one checkable button per item keyed by its id, and emit itemChosen with that id on click.
 * NavRail lays out only offered buttons, with separators between groups, and rebuilds its layout
 * when the offered set changes. It animates its geometry between NARROW and WIDE. TabStrip keeps
 * every button in one scrollable row and only toggles visibility. Both check the entry that the
 * active view tab maps to.
 */
#include "ui/viewer/nav_rail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/viewer/page_rules.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

bool isProtectionTab(const QString& tab) {
    return velmor::viewer::isProtectionTab(tab.toStdString());
}

namespace {

// Built from the view's pointer and length, so the text need not be null-terminated.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Every rail item with its group number, in rail order.
struct RailEntry {
    const velmor::viewer::RailItem* item;
    int group;
};
// Each entry points into the storage that railGroups() returns by reference, not into a copy.
std::vector<RailEntry> railEntries() {
    std::vector<RailEntry> entries;
    const auto& groups = velmor::viewer::railGroups();
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const auto& item : groups[g].items)
            entries.push_back({&item, int(g)});
    }
    return entries;
}

// Both widgets also use the label as the tooltip and accessible name. NavRail later reads the
// accessible name back as its expanded text.
QToolButton* makeItemButton(const velmor::viewer::RailItem& item, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("nav-") + q(item.id));
    button->setIcon(viewerIcon(q(item.id)));
    button->setIconSize(QSize(20, 20));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolTip(q(item.label));
    button->setAccessibleName(q(item.label));
    return button;
}

// Maps a view tab to its rail item id, so several tabs can check the same button.
QString navId(const QString& tab) {
    return q(velmor::viewer::railItemForTab(tab.toStdString()));
}

}  // namespace

// Every item starts offered, so the first rebuild shows all buttons. The animation drives the
// rail's own geometry.
NavRail::NavRail(QWidget* parent)
    : QWidget(parent),
      m_layout(new QVBoxLayout(this)),
      m_animation(new QPropertyAnimation(this, "geometry", this)) {
    setObjectName(QStringLiteral("navRail"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#navRail { background: palette(window); border-right: 1px solid palette(mid); }"
        "#navRail QToolButton { padding: 6px; border-radius: 6px; text-align: left; }"
        "#navRail QToolButton:checked { background: rgba(14,165,233,0.15); }"));
    m_layout->setContentsMargins(6, 8, 6, 8);
    m_layout->setSpacing(2);
    m_animation->setDuration(200);
    for (const RailEntry& entry : railEntries()) {
        auto* button = makeItemButton(*entry.item, this);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString id = q(entry.item->id);
        connect(button, &QToolButton::clicked, this, [this, id] { emit itemChosen(id); });
        m_buttons.insert(id, button);
        m_offered.insert(id);
    }
    setFixedWidth(NARROW);
    rebuild();
}

void NavRail::rebuild() {
    // Deleting the taken layout items frees only their wrappers; the buttons stay children of the
    // rail and are re-added below. Separators are rebuilt each time.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    qDeleteAll(m_separators);
    m_separators.clear();
    int lastGroup = -1;
    for (const RailEntry& entry : railEntries()) {
        const QString id = q(entry.item->id);
        QToolButton* button = m_buttons.value(id);
        const bool shown = m_offered.contains(id);
        button->setVisible(shown);
        if (!shown)
            continue;
        // A separator goes before the first shown item of a new group, never at the top. Hidden
        // groups leave no trace: with groups 0 and 2 shown and 1 hidden, one line is drawn.
        if (lastGroup >= 0 && entry.group != lastGroup) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setObjectName(QStringLiteral("navSeparator"));
            m_layout->addWidget(line);
            m_separators << line;
        }
        lastGroup = entry.group;
        m_layout->addWidget(button);
    }
    // The trailing stretch keeps the buttons packed at the top.
    m_layout->addStretch(1);
}

void NavRail::setOffered(const QSet<QString>& ids) {
    // An unchanged set skips the rebuild and its separator churn.
    if (ids == m_offered)
        return;
    m_offered = ids;
    rebuild();
}

void NavRail::setActive(const QString& tab) {
    const QString id = navId(tab);
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
        it.value()->setChecked(it.key() == id);
}

void NavRail::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    for (QToolButton* button : m_buttons) {
        button->setToolButtonStyle(expanded ? Qt::ToolButtonTextBesideIcon
                                            : Qt::ToolButtonIconOnly);
        // The expanded text is the accessible name, which holds the item's label.
        button->setText(expanded ? button->accessibleName() : QString());
    }
    const int width = expanded ? WIDE : NARROW;
    // Loosening the limits to NARROW..WIDE lets the animated geometry pass between the two widths
    // instead of being clamped to the fixed 48 px.
    setMinimumWidth(NARROW);
    setMaximumWidth(WIDE);
    // Raising the wide rail keeps it painted above the content it overlaps.
    if (expanded)
        raise();
    // Stopping first and starting from the current geometry lets a reversal midway continue from
    // where the rail is now.
    m_animation->stop();
    m_animation->setStartValue(geometry());
    m_animation->setEndValue(QRect(x(), y(), width, height()));
    m_animation->start();
}

void NavRail::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setExpanded(true);
}

void NavRail::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setExpanded(false);
}

// Unlike the rail, every button is in the row from the start and always shows its strip label
// beside the icon.
TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabStrip"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The strip's height is fixed at 44 px, so only horizontal scrolling is allowed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget(scroll);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSpacing(2);
    for (const RailEntry& entry : railEntries()) {
        auto* button = makeItemButton(*entry.item, inner);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(q(entry.item->stripLabel));
        const QString id = q(entry.item->id);
        connect(button, &QToolButton::clicked, this, [this, id] { emit itemChosen(id); });
        m_buttons.insert(id, button);
        m_row->addWidget(button);
    }
    m_row->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    setFixedHeight(44);
}

// Only visibility changes; the row order and layout stay as built.
void TabStrip::setOffered(const QSet<QString>& ids) {
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
        it.value()->setVisible(ids.contains(it.key()));
}

void TabStrip::setActive(const QString& tab) {
    const QString id = navId(tab);
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
        it.value()->setChecked(it.key() == id);
}

}  // namespace velmor::ui
