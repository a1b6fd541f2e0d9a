#pragma once

#include <QHash>
#include <QWidget>

class QPushButton;

namespace velmor::ui {

// The bar at the top of the pages: the product name (a link to the library)
// and the navigation "Recordings", "Viewer", "Settings" with the current one
// highlighted, plus "Open recording", which acts as the menu's "open".
class AppHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppHeader(QWidget* parent = nullptr);
    void setCurrentRoute(const QString& route);

signals:
    void navigateRequested(const QString& route);
    void openRequested();

private:
    QHash<QString, QPushButton*> m_entries;
};

}  // namespace velmor::ui
