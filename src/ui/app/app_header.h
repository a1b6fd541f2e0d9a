#pragma once

#include <QHash>
#include <QWidget>

class QPushButton;

namespace velmor::ui {

// The bar at the top of the pages: the product name (a link to the library)
// and the navigation "Recordings", "Viewer", "Settings" with the current one
// highlighted, plus "Open recording", which acts as the menu's "open".
// 3.5 rem high; 3 rem in its compact form (inside the viewer while a
// recording is shown). The height follows the interface's scale.
class AppHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppHeader(QWidget* parent = nullptr);
    void setCurrentRoute(const QString& route);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

signals:
    void navigateRequested(const QString& route);
    void openRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyHeight();

    QHash<QString, QPushButton*> m_entries;
    bool m_compact = false;
};

}  // namespace velmor::ui
