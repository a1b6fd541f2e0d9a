/*
 * Hosts the channel panel in three forms and moves it between the body layout and the overlay. The
 * constructor builds one row: collapsed strip, content, collapse handle and resize handle. It
 * inserts the host at the front of the body layout and creates a hidden backdrop on the overlay.
 * apply() first puts the host back in the body, then picks the form from a LeftPanelLayout. The
 * event filter turns backdrop presses and resize-handle drags into signals and never changes the
 * stored width itself.
 */
#include "ui/viewer/left_panel_host.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "core/viewer/page_rules.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

namespace {

// The vertical "Channels" caption of the collapsed left panel.
class CollapsedPanelStrip : public QToolButton {
public:
    // The fixed width equals the host's collapsed width, so in the collapsed form the strip fills
    // the host exactly.
    explicit CollapsedPanelStrip(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("collapsedChannels"));
        setFixedWidth(LeftPanelHost::COLLAPSED_STRIP_WIDTH);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setToolTip(QStringLiteral("Show channels"));
        setAccessibleName(QStringLiteral("Show channels"));
        setAutoRaise(true);
    }

protected:
    // Paints the normal button first, then an 18 px icon centred at the top, then the caption
    // rotated 90 degrees so it runs downward from 36 px, below the icon.
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        viewerIcon(QStringLiteral("channels"))
            .paint(&painter, QRect((width() - 18) / 2, 8, 18, 18));
        painter.translate(width() / 2.0 + 4, 36);
        painter.rotate(90);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(0, 0), QStringLiteral("Channels"));
    }
};

}  // namespace

LeftPanelHost::LeftPanelHost(QWidget* content, QWidget* body, QBoxLayout* bodyLayout,
                             QWidget* overlay)
    : QWidget(body),
      m_content(content),
      m_body(body),
      m_bodyLayout(bodyLayout),
      m_overlay(overlay),
      m_minimumWidth(velmor::viewer::MIN_SIDEBAR_WIDTH) {
    setObjectName(QStringLiteral("leftPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_collapsedStrip = new CollapsedPanelStrip(this);
    connect(m_collapsedStrip, &QToolButton::clicked, this, &LeftPanelHost::expandRequested);
    layout->addWidget(m_collapsedStrip);
    content->setParent(this);
    layout->addWidget(content);
    m_collapseHandle = new QToolButton(this);
    m_collapseHandle->setObjectName(QStringLiteral("collapseSidebar"));
    m_collapseHandle->setIcon(viewerIcon(QStringLiteral("chevron-left")));
    m_collapseHandle->setFixedWidth(COLLAPSE_HANDLE_WIDTH);
    m_collapseHandle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_collapseHandle->setAutoRaise(true);
    m_collapseHandle->setToolTip(QStringLiteral("Collapse sidebar"));
    m_collapseHandle->setAccessibleName(QStringLiteral("Collapse sidebar"));
    connect(m_collapseHandle, &QToolButton::clicked, this, &LeftPanelHost::collapseRequested);
    layout->addWidget(m_collapseHandle);
    m_resizeHandle = new QWidget(this);
    m_resizeHandle->setObjectName(QStringLiteral("sidebarResizeHandle"));
    m_resizeHandle->setFixedWidth(HANDLE_WIDTH);
    m_resizeHandle->setCursor(Qt::SizeHorCursor);
    m_resizeHandle->setAttribute(Qt::WA_StyledBackground);
    m_resizeHandle->setStyleSheet(QStringLiteral("background: palette(mid);"));
    m_resizeHandle->installEventFilter(this);
    layout->addWidget(m_resizeHandle);
    // Index 0 keeps the panel at the body's leading edge; apply() reinserts it at the same index
    // after a drawer.
    m_bodyLayout->insertWidget(0, this);

    // The backdrop is a child of the overlay rather than the host, so it can dim the content
    // behind the drawer; it stays hidden until a narrow, open layout.
    m_backdrop = new QWidget(overlay);
    m_backdrop->setObjectName(QStringLiteral("drawerBackdrop"));
    m_backdrop->setAttribute(Qt::WA_StyledBackground);
    m_backdrop->setStyleSheet(QStringLiteral("background: rgba(15,23,42,0.35);"));
    m_backdrop->installEventFilter(this);
    m_backdrop->hide();
}

// Setting the minimum and maximum to the same value makes the layouts give the host exactly this
// width.
void LeftPanelHost::setFixedPanelWidth(int width) {
    setMinimumWidth(width);
    setMaximumWidth(width);
}

void LeftPanelHost::apply(const LeftPanelLayout& layout) {
    // Stored before any branch, so a later drag starts from the latest sidebar width even when
    // this layout hides the panel.
    m_width = layout.sidebarWidth;
    m_backdrop->hide();
    // After a drawer the host sits on the overlay. Without returning it to the body first, a later
    // sidebar, collapsed or hidden layout would leave it floating.
    if (parentWidget() != m_body) {
        setParent(m_body);
        m_bodyLayout->insertWidget(0, this);
    }
    if (layout.mode == "hidden") {
        hide();
        return;
    }
    if (layout.narrow) {
        // A drawer over the content with a dimmed backdrop.
        m_collapsedStrip->hide();
        m_collapseHandle->hide();
        m_resizeHandle->hide();
        m_content->show();
        // A closed drawer is only hidden and stays in the body layout.
        if (!layout.open) {
            hide();
            return;
        }
        // The host leaves the layout before reparenting so the body stops positioning it. It is
        // then placed by hand at the drawer area's left edge, 256 px wide and as tall as the area.
        m_bodyLayout->removeWidget(this);
        setParent(m_overlay);
        m_backdrop->setGeometry(layout.drawerArea);
        m_backdrop->show();
        m_backdrop->raise();
        setFixedPanelWidth(DRAWER_WIDTH);
        setGeometry(layout.drawerArea.x(), layout.drawerArea.y(), DRAWER_WIDTH,
                    layout.drawerArea.height());
        // Makes the floating drawer opaque over the content; it is switched off again for the
        // docked forms.
        setAutoFillBackground(true);
        show();
        raise();
        return;
    }
    setAutoFillBackground(false);
    if (layout.mode == "sidebar") {
        m_collapsedStrip->hide();
        m_collapseHandle->hide();
        setVisible(layout.open);
        m_content->show();
        m_resizeHandle->show();
        // The 4 px handle adds to the sidebar width, e.g. 224 + 4 = 228.
        setFixedPanelWidth(layout.sidebarWidth + HANDLE_WIDTH);
        return;
    }
    // Any mode other than "hidden" or "sidebar" gets the collapsible form. Expanded, it shows the
    // content and collapse handle at sidebarWidth + 24 (224 gives 248); otherwise only the 32 px
    // strip.
    show();
    m_resizeHandle->hide();
    m_collapsedStrip->setVisible(!layout.expandedOnTab);
    m_content->setVisible(layout.expandedOnTab);
    m_collapseHandle->setVisible(layout.expandedOnTab);
    setFixedPanelWidth(layout.expandedOnTab ? layout.sidebarWidth + COLLAPSE_HANDLE_WIDTH
                                            : COLLAPSED_STRIP_WIDTH);
}

bool LeftPanelHost::eventFilter(QObject* watched, QEvent* event) {
    // A press on the backdrop is consumed and reported as a dismissal.
    if (watched == m_backdrop && event->type() == QEvent::MouseButtonPress) {
        emit drawerDismissed();
        return true;
    }
    if (watched == m_resizeHandle) {
        // Read as a mouse event only once its type says it is one.
        const auto mouseX = [event] {
            return qRound(static_cast<QMouseEvent*>(event)->globalPosition().x());
        };
        // Global coordinates are used because the handle moves as the panel widens, which would
        // shift widget-local positions. Starting at 224 and moving 40 px right gives 264; the
        // result never goes below m_minimumWidth.
        const auto widthAt = [&] {
            return std::max(m_minimumWidth, m_dragStartWidth + mouseX() - m_dragStartX);
        };
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                m_dragging = true;
                m_dragStartX = mouseX();
                // The drag starts from the width last applied, not from the current geometry.
                m_dragStartWidth = m_width;
                return true;
            case QEvent::MouseMove:
                if (m_dragging) {
                    // The width follows the pointer; the page commits it on release.
                    const int width = widthAt();
                    setFixedPanelWidth(width + HANDLE_WIDTH);
                    // The reported width excludes the handle, matching the sidebarWidth that
                    // apply() receives.
                    emit widthDragged(width);
                }
                // Moves without a drag are still consumed, so the handle never passes them on.
                return true;
            case QEvent::MouseButtonRelease:
                if (m_dragging) {
                    m_dragging = false;
                    // The committed width comes from the release position, which can differ from
                    // the last dragged width.
                    emit widthCommitted(widthAt());
                }
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmor::ui
