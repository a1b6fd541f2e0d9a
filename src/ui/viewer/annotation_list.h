#pragma once

#include <QFrame>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/view_state.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace velmor::ui {

// The side list of a recording's annotations: header "Annotations" with the
// count and a close button, one row per annotation (colour dot, type, label
// edited in place, time and value lines, delete), and the footer's
// "Export", "Import" and "Clear All". Every row is readable through the
// accessibility tree with its visible texts.
class AnnotationList : public QFrame {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const std::string& id)> select;  // a row clicked
        std::function<void(const velmor::viewer::Annotation& updated)> update;
        std::function<void(const std::string& id)> remove;
        std::function<void()> removeAll;
        std::function<void()> exportAll;
        std::function<void()> import;
        std::function<void()> close;
    };

    explicit AnnotationList(Callbacks callbacks, QWidget* parent = nullptr);

    void setAnnotations(const std::vector<velmor::viewer::Annotation>& annotations,
                        const std::optional<std::string>& selected);

    // --- for tests ---
    int rowCount() const;
    QWidget* row(int index) const;
    QString headerText() const;
    // The row's label field (double-click to edit) and its colour menu.
    QLineEdit* labelField(int index) const;
    QMenu* openColorMenu(int index);

private:
    void rebuild();
    QWidget* makeRow(const velmor::viewer::Annotation& annotation);

    Callbacks m_callbacks;
    std::vector<velmor::viewer::Annotation> m_annotations;
    std::optional<std::string> m_selected;
    QLabel* m_count;
    QWidget* m_empty;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rows;
    QPushButton* m_export;
    QPushButton* m_clear;
    std::vector<QWidget*> m_rowWidgets;
};

}  // namespace velmor::ui
