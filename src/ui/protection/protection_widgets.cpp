/*
 * Builds the export button and chip style that the protection tabs share.
 */
#include "ui/protection/protection_widgets.h"

#include <QToolButton>

#include "ui/charts/plot_capture.h"

namespace velmor::ui {

QToolButton* exportButton(const QString& text, const QString& accessible, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(accessible);
    b->setAccessibleName(accessible);
    charts::setNotExported(b);
    return b;
}

// Both the border and the text take `color`, because arg fills every %1 in the string.
QString chipStyle(const QString& color) {
    return QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 1px 6px; color: %1;")
        .arg(color);
}

}  // namespace velmor::ui
