/*
 * Maps route strings to pages on one stacked widget. A route picks the page stored for its first
 * segment, or the "/" page when there is none. navigate records the route and signals only when it
 * changes.
 */
#include "ui/app/router.h"

#include <QStackedWidget>

namespace velmor::ui {

Router::Router(QStackedWidget& stack, QObject* parent) : QObject(parent), m_stack(stack) {}

void Router::addRoute(const QString& route, QWidget* page) {
    m_pages.insert(route, page);
    if (m_stack.indexOf(page) < 0) m_stack.addWidget(page);
}

QWidget* Router::pageFor(const QString& route) const {
    // The search starts at index 1 to skip the leading slash, so "/viewer/x" is cut at 7 to
    // "/viewer".
    const int next = route.indexOf(QLatin1Char('/'), 1);
    const QString first = next < 0 ? route : route.left(next);
    if (QWidget* page = m_pages.value(first)) return page;
    return m_pages.value(QStringLiteral("/"));
}

void Router::navigate(const QString& route) {
    QWidget* page = pageFor(route);
    if (page) m_stack.setCurrentWidget(page);
    if (route == m_current) return;
    m_current = route;
    emit routeChanged(route);
}

}  // namespace velmor::ui
