/*
 * Builds a `Qt::Popup` frame of exclusive option pairs, an optional annotations checkbox and an
 * export button. It reads those widgets into a `ComtradeExportChoice` only when export is clicked.
 * The time-range pair and the checkbox exist only when the constructor flags ask for them, and
 * `choice()` treats a missing one as false. The export click reads the choice, closes the popover
 * and then calls the callback.
 */
#include "ui/viewer/comtrade_export_popover.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor::ui {

namespace {

// A caption and two exclusive buttons, the first chosen; returns the first.
QAbstractButton* addPair(QVBoxLayout* layout, QWidget* parent, const QString& caption,
                         const QString& first, const QString& second) {
    auto* label = new QLabel(caption, parent);
    label->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // The group is parented to the popover so it is deleted with it, and `QButtonGroup` is
    // exclusive by default, so checking one button unchecks the other.
    auto* group = new QButtonGroup(parent);
    QAbstractButton* firstButton = nullptr;
    for (const QString& text : {first, second}) {
        auto* button = new QPushButton(text, parent);
        button->setCheckable(true);
        group->addButton(button);
        row->addWidget(button, 1);
        if (!firstButton)
            firstButton = button;
    }
    // The first option starts chosen, so a pair reads as true until the user picks its second
    // button.
    firstButton->setChecked(true);
    layout->addLayout(row);
    return firstButton;
}

}  // namespace

ComtradeExportPopover::ComtradeExportPopover(
    bool zoomed, bool hasAnnotations,
    std::function<void(const velmor::viewer::ComtradeExportChoice&)> onExport, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_onExport(std::move(onExport)) {
    setObjectName(QStringLiteral("exportPopover"));
    // Closing, whether by export or a click outside, deletes the popover later through
    // `deleteLater()`.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Export COMTRADE"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_visibleOnly = addPair(layout, this, QStringLiteral("Channels"),
                            QStringLiteral("Visible only"), QStringLiteral("All channels"));
    if (zoomed) {
        m_currentView = addPair(layout, this, QStringLiteral("Time range"),
                                QStringLiteral("Current view"), QStringLiteral("Full recording"));
    }
    m_cff = addPair(layout, this, QStringLiteral("Format"), QStringLiteral("CFF"),
                    QStringLiteral("CFG + DAT"));
    if (hasAnnotations) {
        auto* box = new QCheckBox(QStringLiteral("Include annotations"), this);
        box->setChecked(true);
        layout->addWidget(box);
        m_annotations = box;
    }
    m_export = new QPushButton(QStringLiteral("Export .cff"), this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setDefault(true);
    layout->addWidget(m_export);
    // CFF is already checked when this is connected, so the initial ".cff" label matches, and only
    // later toggles relabel the button.
    connect(m_cff, &QAbstractButton::toggled, this, [this](bool cff) {
        m_export->setText(cff ? QStringLiteral("Export .cff") : QStringLiteral("Export .zip"));
    });
    connect(m_export, &QPushButton::clicked, this, [this] {
        // The choice is captured before `close()`, so the callback gets the state of buttons that
        // are about to be deleted.
        const auto chosen = choice();
        close();
        if (m_onExport)
            m_onExport(chosen);
    });
    auto* note = new QLabel(QStringLiteral("Values in original file scale"), this);
    note->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
    layout->addWidget(note);
}

velmor::viewer::ComtradeExportChoice ComtradeExportPopover::choice() const {
    velmor::viewer::ComtradeExportChoice c;
    c.visibleOnly = m_visibleOnly->isChecked();
    // A null pointer means the pair was never built, which reads as the full recording.
    c.currentView = m_currentView && m_currentView->isChecked();
    c.combined = m_cff->isChecked();
    c.includeAnnotations = m_annotations && m_annotations->isChecked();
    return c;
}

QAbstractButton* ComtradeExportPopover::option(const QString& text) const {
    // Returns the first descendant whose text matches exactly.
    for (auto* button : findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void ComtradeExportPopover::showUnder(const QWidget* anchor) {
    adjustSize();
    if (anchor) {
        // For example, an anchor at global x 100 with width 32 and height 24 at y 50 gives below =
        // (116, 74), so the popover at width 256 moves to (-12, 82).
        const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        move(below.x() - width() / 2, below.y() + 8);
    }
    show();
}

}  // namespace velmor::ui
