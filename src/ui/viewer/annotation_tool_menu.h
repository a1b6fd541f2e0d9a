#pragma once

#include <QFrame>
#include <QString>

class QAbstractButton;

namespace velmor::ui {

// The popup under the toolbar's "Annotate" button, titled "Annotation
// tools": the nine tools in menu order, each with its hint. Choosing one
// closes the popup and reports it; Escape or a press outside closes it.
class AnnotationToolMenu : public QFrame {
    Q_OBJECT
public:
    explicit AnnotationToolMenu(QWidget* parent = nullptr);

    // Shows the popup 4 px under `anchor`, marking the active tool.
    void showUnder(QWidget* anchor, const QString& activeTool = {});
    // The button of a tool id ("text-note", …).
    QAbstractButton* toolButton(const QString& id) const;

signals:
    void toolChosen(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace velmor::ui
