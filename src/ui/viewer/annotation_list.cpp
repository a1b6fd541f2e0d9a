/*
 * Side panel listing the page's annotations, one clickable row per record with a color button,
 * type, editable label, time and optional value lines, and a delete button. It keeps its own copy
 * of the annotations and the selected id; setAnnotations either rebuilds every row or only
 * re-marks the selected one. The list never changes annotations itself: edits, deletions, export,
 * import and close go out through the Callbacks it was given, each checked for emptiness first,
 * and changes come back through the next setAnnotations.
 */
#include "ui/viewer/annotation_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/viewer/annotation_tools.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws a filled antialiased circle inset 1 px on a transparent square; the default 12 px gives a
// 10 px circle.
QIcon colorIcon(const QString& color, int size = 12) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(color));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return QIcon(pixmap);
}

// The label of a row: read-only until double-clicked; Enter or leaving the
// field saves, Escape puts the label back.
class LabelField : public QLineEdit {
public:
    // m_original is what Escape or an empty entry restores and what a new label is compared with
    // before saving.
    LabelField(const QString& text, std::function<void(const QString&)> save, QWidget* parent)
        : QLineEdit(text, parent), m_original(text), m_save(std::move(save)) {
        setObjectName(QStringLiteral("annotationLabel"));
        setReadOnly(true);
        setFrame(false);
        setToolTip(QStringLiteral("Double-click to edit"));
        setAccessibleName(text);
        setAccessibleDescription(QStringLiteral("Double-click to edit"));
        setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; font-weight: 600; }"
                           "QLineEdit:!read-only { background: palette(base);"
                           " border: 1px solid palette(highlight); }"));
        connect(this, &QLineEdit::returnPressed, this, [this] { commit(true); });
    }
    // Called on double-click; the whole text is selected so typing replaces it.
    void startEditing() {
        setReadOnly(false);
        selectAll();
        setFocus(Qt::OtherFocusReason);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (isReadOnly()) {
            startEditing();
            event->accept();
            return;
        }
        QLineEdit::mouseDoubleClickEvent(event);
    }
    // While read-only the press is ignored so it propagates to the Row, which selects the
    // annotation.
    void mousePressEvent(QMouseEvent* event) override {
        if (isReadOnly()) {
            event->ignore();  // the row selects
            return;
        }
        QLineEdit::mousePressEvent(event);
    }
    // Escape while editing cancels; otherwise keys go to QLineEdit as usual.
    void keyPressEvent(QKeyEvent* event) override {
        if (!isReadOnly() && event->key() == Qt::Key_Escape) {
            commit(false);
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    // Leaving the field while editing saves, after the base class has handled the focus loss.
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (!isReadOnly())
            commit(true);
    }

private:
    // Returns early when not editing, so Enter followed by focus loss saves only once. Cancelled
    // or empty text restores the original; unchanged text saves nothing. A saved label changes
    // what the row shows, so setAnnotations rebuilds the rows with the new text.
    void commit(bool save) {
        if (isReadOnly())
            return;
        setReadOnly(true);
        const QString text = this->text().trimmed();
        if (!save || text.isEmpty()) {
            setText(m_original);
            return;
        }
        if (text != m_original)
            m_save(text);
    }

    QString m_original;
    std::function<void(const QString&)> m_save;
};

// A row: a click selects its annotation (and the page shows it).
class Row : public QFrame {
public:
    Row(std::function<void()> clicked, QWidget* parent)
        : QFrame(parent), m_clicked(std::move(clicked)) {
        setObjectName(QStringLiteral("annotationRow"));
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Only left clicks select, but every press is accepted so it goes no further up.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_clicked)
            m_clicked();
        event->accept();
    }

private:
    std::function<void()> m_clicked;
};

}  // namespace

// Fixed at 280 px wide. Rows live in a scroll area whose layout ends with a stretch, and rebuild
// inserts rows before it so they stack at the top.
AnnotationList::AnnotationList(Callbacks callbacks, QWidget* parent)
    : QFrame(parent), m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("annotationList"));
    setAccessibleName(QStringLiteral("Annotations"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(280);
    setStyleSheet(QStringLiteral(
        "#annotationList { border-left: 1px solid palette(mid); background: palette(window); }"
        "#annotationRow { border-bottom: 1px solid palette(midlight); }"
        "#annotationRow[selected=\"true\"] { background: rgba(59,130,246,0.14); }"
        "QLabel#annotationType { color: palette(dark); font-size: 10px; }"
        "QLabel#annotationTime, QLabel#annotationValue { font-size: 11px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 6, 4, 6);
    auto* title = new QLabel(QStringLiteral("Annotations"), header);
    title->setObjectName(QStringLiteral("annotationListTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("annotationCount"));
    auto* close = new QToolButton(header);
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_callbacks.close)
            m_callbacks.close();
    });
    headerRow->addWidget(title);
    headerRow->addWidget(m_count);
    headerRow->addStretch(1);
    headerRow->addWidget(close);
    layout->addWidget(header);

    m_empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(16, 24, 16, 24);
    auto* none = new QLabel(QStringLiteral("No annotations yet."), m_empty);
    none->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("Select a tool and click on the waveform"), m_empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    emptyLayout->addWidget(none);
    emptyLayout->addWidget(hint);
    layout->addWidget(m_empty);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    scroll->setWidget(m_rowsHost);
    layout->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 6, 8, 6);
    // Each button holds a pointer into m_callbacks, a member of this widget, so it calls whatever
    // callback is set at click time; the Import button is kept nowhere because it is never
    // disabled.
    auto button = [&](const QString& text, const QString& title, std::function<void()>* action) {
        auto* b = new QPushButton(text, footer);
        b->setToolTip(title);
        b->setAccessibleDescription(title);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [action] {
            if (*action)
                (*action)();
        });
        footerRow->addWidget(b);
        return b;
    };
    m_export = button(QStringLiteral("Export"), QStringLiteral("Export annotations"),
                      &m_callbacks.exportAll);
    button(QStringLiteral("Import"), QStringLiteral("Import annotations"), &m_callbacks.import);
    m_clear = button(QStringLiteral("Clear All"), QStringLiteral("Delete all annotations"),
                     &m_callbacks.removeAll);
    layout->addWidget(footer);
    // The first rebuild runs with an empty list: empty-state text shown, Export and Clear All
    // disabled.
    rebuild();
}

void AnnotationList::setAnnotations(const std::vector<vv::Annotation>& annotations,
                                    const std::optional<std::string>& selected) {
    // The same list and selection change nothing.
    if (annotations == m_annotations && selected == m_selected)
        return;
    // Rows are built again only when what they show changed (a card dragged
    // on the chart changes its offsets, which no row shows).
    auto shown = [](const std::vector<vv::Annotation>& list) {
        std::vector<std::string> texts;
        for (const auto& a : list) {
            for (const std::string& text :
                 {a.id, a.color, a.label, vv::annotationShortName(a), vv::annotationTimeLine(a),
                  vv::annotationValueLine(a)}) {
                texts.push_back(text);
            }
        }
        return texts;
    };
    // Compares the flattened shown texts, six per record; e.g. a change only to a card's offset
    // keeps sameRows true, so only the selection styling is refreshed.
    const bool sameRows = shown(annotations) == shown(m_annotations);
    m_annotations = annotations;
    m_selected = selected;
    if (!sameRows) {
        rebuild();
        return;
    }
    // Rows follow m_annotations' order since they are built from it; unpolish and polish make the
    // stylesheet's [selected] rule read the new property.
    for (size_t i = 0; i < m_rowWidgets.size() && i < m_annotations.size(); ++i) {
        auto* row = m_rowWidgets[i];
        row->setProperty("selected", m_annotations[i].id == m_selected);
        row->style()->unpolish(row);
        row->style()->polish(row);
    }
}

void AnnotationList::rebuild() {
    // Old rows are hidden at once but deleted later, so a rebuild can start from a click inside
    // one of them.
    for (QWidget* row : m_rowWidgets) {
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    const size_t n = m_annotations.size();
    m_count->setText(QStringLiteral("(%1)").arg(n));
    // e.g. 1 gives "1 annotation", 3 gives "3 annotations".
    m_count->setAccessibleName(QStringLiteral("%1 annotation%2").arg(n).arg(n == 1 ? "" : "s"));
    m_empty->setVisible(n == 0);
    m_export->setEnabled(n > 0);
    m_clear->setEnabled(n > 0);
    for (const auto& a : m_annotations) {
        QWidget* row = makeRow(a);
        // count() - 1 is the trailing stretch, so each row goes just above it, in list order.
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_rowWidgets.push_back(row);
    }
}

// Callbacks capture the record's id, not its index; the color button instead finds its row in
// m_rowWidgets at click time.
QWidget* AnnotationList::makeRow(const vv::Annotation& annotation) {
    const std::string id = annotation.id;
    auto* row = new Row(
        [this, id] {
            if (m_callbacks.select)
                m_callbacks.select(id);
        },
        m_rowsHost);
    row->setProperty("selected", id == m_selected);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->setSpacing(6);

    const QString color = q(annotation.color);
    auto* dot = new QToolButton(row);
    dot->setObjectName(QStringLiteral("annotationColor"));
    dot->setIcon(colorIcon(color));
    dot->setAutoRaise(true);
    dot->setToolTip(QStringLiteral("Change color"));
    dot->setAccessibleName(QStringLiteral("Change color"));
    dot->setAccessibleDescription(color);
    connect(dot, &QToolButton::clicked, this, [this, row] {
        // A row not found yields index rowCount(), for which openColorMenu returns null and no
        // menu opens.
        const int index =
            int(std::find(m_rowWidgets.begin(), m_rowWidgets.end(), row) - m_rowWidgets.begin());
        if (QMenu* menu = openColorMenu(index))
            menu->popup(row->mapToGlobal(QPoint(8, row->height())));
    });
    layout->addWidget(dot, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    const QString type = q(vv::annotationShortName(annotation));
    auto* typeLabel = new QLabel(type, row);
    typeLabel->setObjectName(QStringLiteral("annotationType"));
    texts->addWidget(typeLabel);
    // The save lambda looks the record up by id in the current m_annotations, so it edits the
    // latest copy rather than the one this row was built from.
    auto* label = new LabelField(
        q(annotation.label),
        [this, id](const QString& text) {
            for (const auto& a : m_annotations) {
                if (a.id != id)
                    continue;
                vv::Annotation updated = a;
                updated.label = text.toStdString();
                if (m_callbacks.update)
                    m_callbacks.update(updated);
            }
        },
        row);
    texts->addWidget(label);
    const QString time = q(vv::annotationTimeLine(annotation));
    auto* timeLabel = new QLabel(time, row);
    timeLabel->setObjectName(QStringLiteral("annotationTime"));
    texts->addWidget(timeLabel);
    const QString value = q(vv::annotationValueLine(annotation));
    // Records with an empty value line get no value label.
    if (!value.isEmpty()) {
        auto* valueLabel = new QLabel(value, row);
        valueLabel->setObjectName(QStringLiteral("annotationValue"));
        valueLabel->setWordWrap(true);
        texts->addWidget(valueLabel);
    }
    layout->addLayout(texts, 1);

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("annotationDelete"));
    remove->setIcon(viewerIcon(QStringLiteral("clear")));
    remove->setToolTip(QStringLiteral("Delete"));
    remove->setAccessibleName(QStringLiteral("Delete"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (m_callbacks.remove)
            m_callbacks.remove(id);
    });
    layout->addWidget(remove, 0, Qt::AlignTop);

    // The row's accessible name joins the visible texts with a middle dot.
    QStringList visible{type, q(annotation.label), time};
    if (!value.isEmpty())
        visible << value;
    row->setAccessibleName(visible.join(QStringLiteral(" · ")));
    return row;
}

int AnnotationList::rowCount() const {
    return int(m_rowWidgets.size());
}

QWidget* AnnotationList::row(int index) const {
    // Out-of-range indexes give nullptr instead of touching the vector.
    return index >= 0 && index < rowCount() ? m_rowWidgets[size_t(index)] : nullptr;
}

QString AnnotationList::headerText() const {
    return QStringLiteral("Annotations ") + m_count->text();
}

QLineEdit* AnnotationList::labelField(int index) const {
    QWidget* r = row(index);
    // Finds the row's LabelField by its object name.
    return r ? r->findChild<QLineEdit*>(QStringLiteral("annotationLabel")) : nullptr;
}

// Null for an out-of-range index. The menu deletes itself on close and has one checkable entry per
// color in ANNOTATION_COLORS, with the record's current color checked.
QMenu* AnnotationList::openColorMenu(int index) {
    if (index < 0 || index >= rowCount())
        return nullptr;
    const vv::Annotation annotation = m_annotations[size_t(index)];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("annotationColorMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto color : vv::ANNOTATION_COLORS) {
        const QString name = QString::fromLatin1(color.data(), qsizetype(color.size()));
        QAction* action = menu->addAction(colorIcon(name), name);
        action->setCheckable(true);
        action->setChecked(annotation.color == std::string(color));
        // Each action works on the copy of the record taken when the menu opened; picking the
        // color it already has does nothing.
        connect(action, &QAction::triggered, this, [this, annotation, color] {
            if (annotation.color == std::string(color) || !m_callbacks.update)
                return;
            vv::Annotation updated = annotation;
            updated.color = std::string(color);
            m_callbacks.update(updated);
        });
    }
    return menu;
}

}  // namespace velmor::ui
