#pragma once

#include <QAbstractItemModel>
#include <QSignalBlocker>
#include <QTableWidget>

namespace velmor::ui::charts {

// Many cell edits of a QTableWidget told to its view as one change. Each
// setter of a QTableWidgetItem tells the view on its own, and a view whose
// columns size to their contents then measures every row again: editing n
// cells costs n measurements of the whole table (a cursor drag over a
// 24-channel table spent 70 ms there). Inside a batch the view hears
// nothing; at its end it hears once that the whole table changed. Change
// the row and column counts before the batch, not inside it.
class TableEditBatch {
public:
    explicit TableEditBatch(QTableWidget* table) : m_table(table), m_blocker(table->model()) {}
    ~TableEditBatch() {
        m_blocker.unblock();
        QAbstractItemModel* model = m_table->model();
        const int rows = model->rowCount(), columns = model->columnCount();
        if (rows > 0 && columns > 0)
            emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    }
    TableEditBatch(const TableEditBatch&) = delete;
    TableEditBatch& operator=(const TableEditBatch&) = delete;

private:
    QTableWidget* m_table;
    QSignalBlocker m_blocker;
};

}  // namespace velmor::ui::charts
