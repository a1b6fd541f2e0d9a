#pragma once

// Small widgets every protection tab builds the same way.

#include <QString>

class QToolButton;
class QWidget;

namespace velmor::ui {

// A header export button ("PNG", "CSV"): `accessible` is its tooltip and
// accessible name; it is left out of chart captures.
QToolButton* exportButton(const QString& text, const QString& accessible, QWidget* parent);

// The style of a rounded outline chip in `color`.
QString chipStyle(const QString& color);

}  // namespace velmor::ui
