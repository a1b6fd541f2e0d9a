#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>

class QBoxLayout;
class QToolButton;

namespace velmor::ui {

// How the left panel is laid out for the shown tab and window.
struct LeftPanelLayout {
    std::string mode = "sidebar";  // "sidebar" (waveforms), "collapsed" or "hidden"
    bool narrow = false;           // window below 768 px: a drawer over the content
    bool open = true;              // the panel's open state (sidebar and drawer)
    bool expandedOnTab = false;    // the collapsible form is expanded
    int sidebarWidth = 224;
    QRect drawerArea;  // in the overlay's coordinates
};

// The left panel of the viewer page around the channel panel: the sidebar
// with its 4 px resize handle on the waveforms tab, the 32 px "Channels"
// strip and the collapse handle on the other tabs, and the 256 px drawer
// with a dimmed backdrop in narrow windows. It only lays out and reports the
// user's gestures; the page decides the state and calls apply().
class LeftPanelHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int DRAWER_WIDTH = 256;
    static constexpr int COLLAPSED_STRIP_WIDTH = 32;
    static constexpr int HANDLE_WIDTH = 4;
    static constexpr int COLLAPSE_HANDLE_WIDTH = 24;

    // `content` is the channel panel's boundary; `body` holds the panel in
    // the normal layout at `index` 0; `overlay` is where the drawer floats.
    LeftPanelHost(QWidget* content, QWidget* body, QBoxLayout* bodyLayout, QWidget* overlay);

    void apply(const LeftPanelLayout& layout);
    QWidget* content() const { return m_content; }
    QWidget* backdrop() const { return m_backdrop; }
    bool isDraggingHandle() const { return m_dragging; }

signals:
    void expandRequested();
    void collapseRequested();
    void drawerDismissed();
    // The width the handle's drag has reached, and the width on release.
    void widthDragged(int width);
    void widthCommitted(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFixedPanelWidth(int width);

    QWidget* m_content;
    QWidget* m_body;
    QBoxLayout* m_bodyLayout;
    QWidget* m_overlay;
    QToolButton* m_collapsedStrip;
    QToolButton* m_collapseHandle;
    QWidget* m_resizeHandle;
    QWidget* m_backdrop;
    int m_minimumWidth = 160;
    bool m_dragging = false;
    int m_dragStartX = 0;
    int m_dragStartWidth = 0;
    int m_width = 224;
};

}  // namespace velmor::ui
