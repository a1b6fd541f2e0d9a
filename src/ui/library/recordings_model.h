#pragma once

// The rows of the recordings table: recordings, optionally under collapsible
// group header rows. One model row per recording or header, never a widget
// per row, so thousands of recordings list at once.
//
// Every cell a person reads is also exposed to the accessibility tree: the
// "Recording" cell's accessible text carries its badges ("New", "Merged") and
// its description the details line.

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <memory>
#include <string>
#include <vector>

#include "core/library/library_record.h"

namespace velmor::ui {

// A row refers into the library's snapshot (the pointer shares ownership of
// the whole snapshot), so listing thousands of recordings copies none of them.
struct RecordingRow {
    std::shared_ptr<const library::LibraryRecording> recording;
    std::string itemId;  // the folder item, in a folder's table
};

struct RecordingGroup {
    QString key;    // identifies the group for collapsing
    QString title;  // shown in its header
    std::vector<RecordingRow> rows;
};

class RecordingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Select, Recording, Substation, Recorded, Duration, Added, ColumnCount };
    enum Role {
        RecordingIdRole = Qt::UserRole + 1,
        GroupKeyRole,
        IsHeaderRole,
        DetailsRole,
        IsNewRole,
        IsMergedRole
    };

    using QAbstractTableModel::QAbstractTableModel;

    // With `headers` a header row precedes each group and collapsed groups
    // show no rows; without, the groups' rows are listed one after the other.
    void setContent(std::vector<RecordingGroup> groups, bool headers, QSet<QString> collapsed);
    void setSelected(const QSet<QString>& ids);
    void setHighlighted(const QSet<QString>& ids);
    void setDeleting(const QSet<QString>& ids);

    // Every recording in display order (collapsed groups included).
    const std::vector<const RecordingRow*>& displayOrder() const { return m_order; }
    const RecordingRow* rowAt(int row) const;
    int rowOf(const QString& id) const;
    bool isHeader(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // A row's checkbox was toggled (by the pointer or assistive technology).
    void checkToggled(const QString& id);
    // A recording's name was edited in place.
    void renameRequested(const QString& id, const QString& name);

private:
    struct Line {
        int group = -1;
        int entry = -1;  // -1: the group's header
    };
    std::vector<RecordingGroup> m_groups;
    std::vector<Line> m_lines;
    std::vector<const RecordingRow*> m_order;
    QSet<QString> m_selected, m_highlighted, m_deleting, m_collapsed;
    bool m_headers = false;
};

// Paints the "Recording" cell (name, badges, details line) and group headers.
class RecordingsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

// "{n} recording" plus "s" unless n is 1.
QString recordingCount(qsizetype n);

}  // namespace velmor::ui
