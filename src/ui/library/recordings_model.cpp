/*
 * Backs the recordings table. setContent flattens the groups into two lists: the display lines
 * (header rows plus the rows of expanded groups) and a display order holding every recording. The
 * model answers row counts, data, flags and edits from those lines. Selection, highlight and
 * deleting state are kept as sets of ids, and changing them only announces dataChanged. Edits
 * never touch the library snapshot; a checkbox toggle or a rename is sent out as a signal for the
 * owner to act on. The delegate reads the model's custom roles to paint header rows with a
 * chevron, and the Recording cell as a bold name with badges over a muted details line.
 */
#include "ui/library/recordings_model.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/library/library_rules.h"

namespace velmor::ui {

// For n = 1 this gives "1 recording"; for 0 or 2 it gives "0 recordings" or "2 recordings".
QString recordingCount(qsizetype n) {
    return QStringLiteral("%1 recording%2").arg(n).arg(n == 1 ? "" : "s");
}

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Builds text such as "3A + 8D · rate · size". When formatSampleRate returns an empty string the
// rate part is left out, so the line has only two parts.
QString detailsLine(const library::LibraryRecording& r) {
    QStringList parts;
    parts << QStringLiteral("%1A + %2D").arg(r.analogChannels).arg(r.digitalChannels);
    const std::string rate = library::formatSampleRate(r.sampleRateHz);
    if (!rate.empty())
        parts << q(rate);
    parts << q(library::formatBytes(double(r.sizeBytes)));
    return parts.join(QStringLiteral(" · "));
}

// A timestamp that fails to parse gives an empty string, so the Added cell stays blank. The time
// is converted to local time before the date is taken, so the day shown is the local day.
QString addedDate(const std::string& iso) {
    const QDateTime at = QDateTime::fromString(q(iso), Qt::ISODateWithMs);
    return at.isValid() ? QLocale().toString(at.toLocalTime().date(), QLocale::ShortFormat)
                        : QString();
}

}  // namespace

// Resets the whole model. m_lines indexes m_groups by position and m_order points into the groups'
// row vectors, so both are rebuilt after the move and stay valid only until the next call.
// Example: with headers, two groups of 2 and 3 rows, and the second group collapsed, the lines are
// H0, (0,0), (0,1), H1, which is 4 rows, while m_order holds all 5 recordings.
void RecordingsModel::setContent(std::vector<RecordingGroup> groups, bool headers,
                                 QSet<QString> collapsed) {
    beginResetModel();
    m_groups = std::move(groups);
    m_headers = headers;
    m_collapsed = std::move(collapsed);
    m_lines.clear();
    m_order.clear();
    for (int g = 0; g < int(m_groups.size()); ++g) {
        // Without headers the collapsed set is ignored, so every row is shown.
        const bool shown = !headers || !m_collapsed.contains(m_groups[g].key);
        if (headers)
            m_lines.push_back({g, -1});
        for (int e = 0; e < int(m_groups[g].rows.size()); ++e) {
            // Each row enters m_order even when its group is collapsed, so hidden rows still count
            // for select-all.
            m_order.push_back(&m_groups[g].rows[e]);
            if (shown)
                m_lines.push_back({g, e});
        }
    }
    endResetModel();
}

// Repaints just the Select column, because it is the only cell whose data reads m_selected. The
// rowCount guard avoids building invalid indexes on an empty model.
void RecordingsModel::setSelected(const QSet<QString>& ids) {
    m_selected = ids;
    if (rowCount() > 0)
        emit dataChanged(index(0, Select), index(rowCount() - 1, Select));
}

// A highlight changes BackgroundRole for every column, so the full row range is announced.
void RecordingsModel::setHighlighted(const QSet<QString>& ids) {
    m_highlighted = ids;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Deleting changes ForegroundRole in every column, and the delegate's painted name as well, so all
// columns are announced.
void RecordingsModel::setDeleting(const QSet<QString>& ids) {
    m_deleting = ids;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Returns null for a row that is out of range or is a header. The pointer points into m_groups, so
// the next setContent invalidates it.
const RecordingRow* RecordingsModel::rowAt(int row) const {
    if (row < 0 || row >= int(m_lines.size()) || m_lines[row].entry < 0)
        return nullptr;
    return &m_groups[m_lines[row].group].rows[m_lines[row].entry];
}

// A linear scan over the visible lines only. A recording inside a collapsed group returns -1 even
// though displayOrder contains it.
int RecordingsModel::rowOf(const QString& id) const {
    const std::string key = id.toStdString();
    for (int i = 0; i < int(m_lines.size()); ++i) {
        if (const RecordingRow* r = rowAt(i); r && r->recording->id == key)
            return i;
    }
    return -1;
}

bool RecordingsModel::isHeader(int row) const {
    return row >= 0 && row < int(m_lines.size()) && m_lines[row].entry < 0;
}

int RecordingsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

int RecordingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Section 0, the checkbox column, has no display title. Its accessible text depends on whether
// every recording in m_order is selected, hidden ones included. An empty model always offers
// "Select all recordings".
QVariant RecordingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    static const char* const titles[] = {"",         "Recording", "Substation",
                                         "Recorded", "Duration",  "Added"};
    if (role == Qt::DisplayRole && section > 0 && section < ColumnCount)
        return titles[section];
    if (role == Qt::AccessibleTextRole && section == Select) {
        const bool all = !m_order.empty() &&
                         std::all_of(m_order.begin(), m_order.end(), [this](const RecordingRow* r) {
                             return m_selected.contains(q(r->recording->id));
                         });
        return all ? QStringLiteral("Clear the selection")
                   : QStringLiteral("Select all recordings");
    }
    return {};
}

// Header rows are enabled but cannot be selected, checked or edited. Among recording cells only
// the Recording column can be edited, which is how in-place rename starts.
Qt::ItemFlags RecordingsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isHeader(index.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Select)
        f |= Qt::ItemIsUserCheckable;
    if (index.column() == Recording)
        f |= Qt::ItemIsEditable;
    return f;
}

// Header lines answer only IsHeaderRole, GroupKeyRole and, in the Recording column, the "title (n
// recordings)" text plus a Collapsed/Expanded description. The delegate reads that description
// back to choose its chevron. The count covers all the group's rows, even when the group is
// collapsed.
QVariant RecordingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const Line& line = m_lines[index.row()];
    const RecordingGroup& group = m_groups[line.group];
    if (line.entry < 0) {
        if (role == IsHeaderRole)
            return true;
        if (role == GroupKeyRole)
            return group.key;
        if (index.column() != Recording)
            return {};
        const bool collapsed = m_collapsed.contains(group.key);
        const QString text = QStringLiteral("%1 (%2)").arg(
            group.title, recordingCount(qsizetype(group.rows.size())));
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return text;
        if (role == Qt::AccessibleDescriptionRole)
            return collapsed ? QStringLiteral("Collapsed") : QStringLiteral("Expanded");
        return {};
    }
    const RecordingRow& row = group.rows[line.entry];
    const library::LibraryRecording& r = *row.recording;
    const QString id = q(r.id);
    // Roles that do not depend on the column are answered first, for any column; every other role
    // falls through to the per-column switch below.
    switch (role) {
        case RecordingIdRole:
            return id;
        case IsHeaderRole:
            return false;
        case IsNewRole:
            // A recording counts as new until it has a lastOpenedAt value.
            return !r.lastOpenedAt.has_value();
        case IsMergedRole:
            return r.merged;
        case DetailsRole:
            return detailsLine(r);
        case Qt::BackgroundRole:
            // lighter(170) raises the palette highlight's brightness by a factor of 1.7, giving a
            // pale tint that keeps the text readable.
            if (m_highlighted.contains(id))
                return QApplication::palette().color(QPalette::Highlight).lighter(170);
            return {};
        case Qt::ForegroundRole:
            if (m_deleting.contains(id))
                return QApplication::palette().color(QPalette::PlaceholderText);
            return {};
        default:
            break;
    }
    switch (index.column()) {
        case Select:
            if (role == Qt::CheckStateRole)
                return m_selected.contains(id) ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::AccessibleTextRole)
                return QStringLiteral("Select %1").arg(q(r.name));
            return {};
        case Recording:
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return q(r.name);
            if (role == Qt::AccessibleTextRole) {
                QString text = q(r.name);
                if (!r.lastOpenedAt)
                    text += QStringLiteral(", New");
                if (r.merged)
                    text += QStringLiteral(", Merged");
                return text;
            }
            if (role == Qt::AccessibleDescriptionRole)
                return detailsLine(r);
            if (role == Qt::ToolTipRole) {
                // When sourcePath is set, the tooltip adds the import path on a second line.
                return r.sourcePath
                           ? QStringLiteral("%1\nImported from %2").arg(q(r.name), q(*r.sourcePath))
                           : q(r.name);
            }
            return {};
        case Substation:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
                // An empty station name shows a dash. The device id goes on a second line, which
                // fits inside the two-line row height set in sizeHint.
                QString text = r.stationName.empty() ? QStringLiteral("—") : q(r.stationName);
                if (!r.deviceId.empty())
                    text += QLatin1Char('\n') + q(r.deviceId);
                return text;
            }
            if (role == Qt::ToolTipRole)
                return q(r.stationName);
            return {};
        case Recorded:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return q(library::formatRecordingTime(r.triggerTime));
            if (role == Qt::ToolTipRole)
                return q(library::formatRecordingTime(r.triggerTime, true));
            return {};
        case Duration:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return QStringLiteral("%1 ms").arg(std::llround(r.durationMs));
            return {};
        case Added:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return addedDate(r.addedAt);
            return {};
        default:
            return {};
    }
}

// Never writes to the recording. A toggle emits checkToggled whatever value is passed, so the
// owner must flip the selection and call setSelected. A rename emits only when the name differs,
// but returns true either way. Header rows return false.
bool RecordingsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const RecordingRow* row = rowAt(index.row());
    if (!row)
        return false;
    const QString id = q(row->recording->id);
    if (index.column() == Select && role == Qt::CheckStateRole) {
        emit checkToggled(id);
        return true;
    }
    if (index.column() == Recording && role == Qt::EditRole) {
        const QString name = value.toString();
        if (name != q(row->recording->name))
            emit renameRequested(id, name);
        return true;
    }
    return false;
}

// --- delegate

namespace {

// Draws a pill of bold text at 0.8 times the font size, 10 px wider and 2 px taller than the text,
// centred vertically in room. The pill is filled with the colour at alpha 40 and the text is drawn
// in the full colour. Afterwards room's left edge moves 6 px past the pill, so the next badge
// follows it.
void drawBadge(QPainter* p, QRect& room, const QString& text, const QColor& color) {
    QFont font = p->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    font.setBold(true);
    const QFontMetrics fm(font);
    const QRect box(room.left(), room.top() + (room.height() - fm.height() - 2) / 2,
                    fm.horizontalAdvance(text) + 10, fm.height() + 2);
    QPainterPath path;
    // A radius of half the height makes both ends fully round.
    path.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    QColor fill = color;
    fill.setAlpha(40);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(path, fill);
    p->setPen(color);
    p->setFont(font);
    p->drawText(box, Qt::AlignCenter, text);
    p->restore();
    room.setLeft(box.right() + 6);
}

}  // namespace

void RecordingsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Header rows get an AlternateBase background and a bold label: ▸ when the group is collapsed,
    // otherwise ▾.
    if (index.data(RecordingsModel::IsHeaderRole).toBool()) {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        painter->save();
        painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        // A header row spans the table from its first column, which is the
        // cell painted; its title and state are the "Recording" cell's.
        const QModelIndex title = index.siblingAtColumn(RecordingsModel::Recording);
        const bool collapsed =
            title.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("Collapsed");
        const QString chevron = collapsed ? QStringLiteral("▸") : QStringLiteral("▾");
        painter->drawText(option.rect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          chevron + QStringLiteral("  ") + title.data().toString());
        painter->restore();
        return;
    }
    if (index.column() != RecordingsModel::Recording) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Lets the style draw the background, selection and focus with the text cleared, so the name
    // can be drawn by hand below without being painted twice.
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString name = o.text;
    o.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    painter->save();
    const QRect inner = option.rect.adjusted(6, 4, -6, -4);
    const QFontMetrics fm(option.font);
    QRect first(inner.left(), inner.top(), inner.width(), fm.height());
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    // Rows being deleted carry a placeholder-coloured ForegroundRole, so their name is greyed;
    // other rows use the palette's text colour.
    const QColor text = index.data(Qt::ForegroundRole).isValid()
                            ? index.data(Qt::ForegroundRole).value<QColor>()
                            : option.palette.color(QPalette::Text);
    painter->setPen(text);
    // Keeps 110 px of the first line free for badges. The name is elided in the middle, so its
    // start and end stay visible.
    const QString elided =
        QFontMetrics(bold).elidedText(name, Qt::ElideMiddle, first.width() - 110);
    painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter, elided);
    // The first line's rect now starts 8 px past the drawn name, where drawBadge lays badges left
    // to right, "New" before "Merged".
    first.setLeft(first.left() + QFontMetrics(bold).horizontalAdvance(elided) + 8);
    painter->setFont(option.font);
    if (index.data(RecordingsModel::IsNewRole).toBool())
        drawBadge(painter, first, QStringLiteral("New"), QColor(0x3b, 0x82, 0xf6));
    if (index.data(RecordingsModel::IsMergedRole).toBool())
        drawBadge(painter, first, QStringLiteral("Merged"), QColor(0x8b, 0x5c, 0xf6));
    // The details line sits 2 px below the first line and uses the normal font with right-hand
    // elision.
    const QRect second(inner.left(), first.bottom() + 2, inner.width(), fm.height());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(index.data(RecordingsModel::DetailsRole).toString(),
                                    Qt::ElideRight, second.width()));
    painter->restore();
}

// A header row is one text line plus 12 px high. A recording row is two lines plus 12 px, to fit
// the name and the details, and the Recording column is at least 260 px wide.
QSize RecordingsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(RecordingsModel::IsHeaderRole).toBool())
        return {size.width(), option.fontMetrics.height() + 12};
    if (index.column() == RecordingsModel::Recording)
        size.setWidth(std::max(size.width(), 260));
    size.setHeight(option.fontMetrics.height() * 2 + 12);
    return size;
}

// Only when the default editor is a QLineEdit, as it is for a string EditRole, does it get an
// accessible name and the object name renameEditor; any other editor is returned unchanged.
QWidget* RecordingsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setAccessibleName(QStringLiteral("New name"));
        line->setObjectName(QStringLiteral("renameEditor"));
    }
    return editor;
}

}  // namespace velmor::ui
