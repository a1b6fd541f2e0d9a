/*
 * Builds a popup frame that lists each tool from the core annotation tool list as a checkable
 * button showing its name and hint, and emits toolChosen with the tool's id when one is clicked.
 * showUnder resets the check marks, places the popup below an anchor and focuses the first button.
 * Escape closes it. Buttons are found again by their object name, "tool-" plus the id, which is
 * how toolButton looks them up.
 */
#include "ui/viewer/annotation_tool_menu.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/viewer/annotation_tools.h"

namespace velmor::ui {

namespace {

// Copies using the view's explicit length, so the view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

AnnotationToolMenu::AnnotationToolMenu(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("annotationToolMenu"));
    setAccessibleName(QStringLiteral("Annotation tools"));
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#annotationToolMenu { background: palette(base); border: 1px solid palette(mid);"
        " border-radius: 6px; }"
        "#annotationToolMenu QPushButton { text-align: left; padding: 4px 8px; border: none;"
        " border-radius: 4px; }"
        "#annotationToolMenu QPushButton:hover, #annotationToolMenu QPushButton:focus"
        " { background: rgba(14,165,233,0.12); }"
        "#annotationToolMenu QPushButton:checked { background: rgba(14,165,233,0.22); }"));
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Annotation tools"), this);
    title->setObjectName(QStringLiteral("annotationToolMenuTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(8, 2, 8, 4);
    layout->addWidget(title);
    // Each button carries its id twice: in its object name for toolButton's lookup and in the
    // "toolId" property that showUnder compares.
    for (const auto& tool : velmor::viewer::annotationTools()) {
        const QString id = q(tool.id);
        auto* button = new QPushButton(q(tool.name) + QLatin1Char('\n') + q(tool.hint), this);
        button->setObjectName(QStringLiteral("tool-") + id);
        button->setProperty("toolId", id);
        button->setAccessibleName(q(tool.name));
        button->setAccessibleDescription(q(tool.hint));
        button->setToolTip(q(tool.hint));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // The popup is closed before the signal, so a receiver already finds it hidden, for
        // example when it opens another popup.
        connect(button, &QPushButton::clicked, this, [this, id] {
            close();
            emit toolChosen(id);
        });
        layout->addWidget(button);
    }
}

QAbstractButton* AnnotationToolMenu::toolButton(const QString& id) const {
    return findChild<QPushButton*>(QStringLiteral("tool-") + id);
}

void AnnotationToolMenu::showUnder(QWidget* anchor, const QString& activeTool) {
    // Every button's check state is reset on each showing, so only a button whose id equals
    // activeTool stays checked; an id that matches no tool leaves all of them unchecked.
    for (auto* button : findChildren<QPushButton*>())
        button->setChecked(button->property("toolId").toString() == activeTool);
    adjustSize();
    // With no anchor the popup keeps the position it had before.
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    show();
    if (auto* first = findChild<QPushButton*>())
        first->setFocus(Qt::PopupFocusReason);
}

void AnnotationToolMenu::keyPressEvent(QKeyEvent* event) {
    // Escape is accepted so it does not propagate to the parent; every other key goes to QFrame's
    // default handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace velmor::ui
