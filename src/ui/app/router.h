#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QStackedWidget;
class QWidget;

namespace velmor::ui {

// Maps the interface's routes ("/", "/recordings", "/viewer", "/settings") to
// pages on one stacked widget. A route selects the page registered for its
// first segment, so "/viewer/x" shows the viewer page. Unknown routes show
// the home page ("/").
class Router : public QObject {
    Q_OBJECT
public:
    explicit Router(QStackedWidget& stack, QObject* parent = nullptr);

    void addRoute(const QString& route, QWidget* page);
    void navigate(const QString& route);
    // As navigate: the router keeps no history, so replacing the current
    // route and going to a new one are the same.
    void replace(const QString& route) { navigate(route); }
    const QString& currentRoute() const { return m_current; }
    QWidget* pageFor(const QString& route) const;

signals:
    void routeChanged(const QString& route);

private:
    QStackedWidget& m_stack;
    QHash<QString, QWidget*> m_pages;
    QString m_current;
};

}  // namespace velmor::ui
