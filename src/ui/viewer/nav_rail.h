#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace velmor::ui {

// True for "directional", "differential", "distance" and "overcurrent".
bool isProtectionTab(const QString& tab);

// The navigation rail along the left edge: 48 px wide with icons only,
// widening to 208 px with labels over 200 ms while the pointer is over it.
// Groups are separated by a line; only offered entries are shown. The rail
// overlays the content when wide, so its owner reserves 48 px for it.
class NavRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int NARROW = 48;
    static constexpr int WIDE = 208;

    explicit NavRail(QWidget* parent = nullptr);

    void setOffered(const QSet<QString>& ids);
    // The active view tab; the "Protection" entry is active on any of the four.
    void setActive(const QString& tab);
    QToolButton* button(const QString& id) const { return m_buttons.value(id); }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

signals:
    void itemChosen(const QString& id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();

    QVBoxLayout* m_layout;
    QMap<QString, QToolButton*> m_buttons;
    QList<QWidget*> m_separators;
    QSet<QString> m_offered;
    QPropertyAnimation* m_animation;
    bool m_expanded = false;
};

// The horizontal, scrollable tab strip that replaces the rail in windows
// narrower than 768 px.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    void setOffered(const QSet<QString>& ids);
    void setActive(const QString& tab);
    QToolButton* button(const QString& id) const { return m_buttons.value(id); }

signals:
    void itemChosen(const QString& id);

private:
    QHBoxLayout* m_row;
    QMap<QString, QToolButton*> m_buttons;
};

}  // namespace velmor::ui
