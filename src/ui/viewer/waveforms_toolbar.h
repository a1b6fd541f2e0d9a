#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace velmor::ui {

// What the toolbar reflects of the page state.
struct ToolbarState {
    bool hasRecording = false;
    QString dragMode = QStringLiteral("zoom");
    bool dualCursorMode = false;
    QString hoverValueMode = QStringLiteral("instant");
    int annotationCount = 0;
    bool annotationToolActive = false;
    bool annotationListOpen = false;
    QString groupBy = QStringLiteral("none");
    bool leftPanelOpen = true;
    bool showDigitalPanel = true;
};

// The toolbar above the waveform chart. Every command is a button with a
// tooltip and an accessible name; the command whose feature is not in this
// edition (capture to report) is present but disabled. The time-range navigator
// and the Y-scale control are placed into their slots by the page.
class WaveformsToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WaveformsToolbar(QWidget* parent = nullptr);

    void setState(const ToolbarState& state);
    // The button whose accessible name is `name`, or null.
    QAbstractButton* button(const QString& name) const;
    QComboBox* groupingSelector() const { return m_grouping; }
    QHBoxLayout* navigatorSlot() const { return m_navigatorSlot; }
    QHBoxLayout* yScaleSlot() const { return m_yScaleSlot; }

signals:
    void dragModeChosen(const QString& mode);
    void resetZoomRequested();
    void dualCursorToggled();
    void hoverModeToggled();
    void heightsDecreased();
    void heightsIncreased();
    void heightsReset();
    void captureRequested();
    void exportRequested();
    void faultWindowRequested();
    void annotationListToggled();
    void annotateRequested();
    void clearAnnotationsRequested();
    void groupingChosen(const QString& groupBy);
    void editGroupsRequested();
    void leftPanelToggled();
    void bottomPanelToggled();

private:
    QToolButton* addButton(const QString& icon, const QString& name, const QString& tooltip = {});
    void addSeparator();

    QHBoxLayout* m_row;
    QToolButton* m_zoom;
    QToolButton* m_pan;
    QToolButton* m_dual;
    QToolButton* m_hover;
    QToolButton* m_export;
    QToolButton* m_list;
    QLabel* m_listBadge;
    QToolButton* m_annotate;
    QToolButton* m_clear;
    QComboBox* m_grouping;
    QToolButton* m_editGroups;
    QToolButton* m_leftPanel;
    QToolButton* m_bottomPanel;
    QHBoxLayout* m_navigatorSlot;
    QHBoxLayout* m_yScaleSlot;
    bool m_updating = false;
};

}  // namespace velmor::ui
