#pragma once

// Small pieces the compute tab's widgets share: a selector's group caption
// (an item that cannot be chosen) and selecting an item by its value.

#include <QComboBox>
#include <QFont>
#include <QStandardItemModel>
#include <QString>
#include <QVariant>

namespace velmor::ui {

// A caption inside a selector's list, drawn bold; it cannot be chosen.
inline void addComboGroupCaption(QComboBox* box, const QString& caption) {
    box->addItem(caption);
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model())) {
        QStandardItem* item = model->item(box->count() - 1);
        item->setFlags(Qt::NoItemFlags);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
}

// Shows the item whose value is `value` (the first item when none has it).
inline void selectComboValue(QComboBox* box, int value) {
    const int at = box->findData(value);
    box->setCurrentIndex(at >= 0 ? at : 0);
}

}  // namespace velmor::ui
