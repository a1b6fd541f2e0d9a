/*
 * Builds one row of auto-raised icon buttons, separators, a grouping combo box and two empty slot
 * layouts, and turns clicks into signals for the page. The page sends checked, enabled and visible
 * state back through setState. setState sets m_updating while it runs, so the grouping box does
 * not report the page's own change as a user choice. Checkable buttons flip themselves on click
 * before the page answers, and the next setState overwrites them with the page's state. button()
 * finds a tool button by accessible name, and setState changes that name for the hover button.
 */
#include "ui/viewer/waveforms_toolbar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

WaveformsToolbar::WaveformsToolbar(QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("waveformsToolbar"));
    setAttribute(Qt::WA_StyledBackground);
    // Checked buttons get a tinted background. The badge rule matches m_listBadge through its
    // object name.
    setStyleSheet(QStringLiteral(
        "#waveformsToolbar { border-bottom: 1px solid palette(mid); }"
        "#waveformsToolbar QToolButton { padding: 3px; border-radius: 4px; }"
        "#waveformsToolbar QToolButton:checked { background: rgba(14,165,233,0.18); }"
        "QLabel#annotationBadge { background: #3b82f6; color: white; border-radius: 7px;"
        " font-size: 9px; padding: 0 4px; }"));
    m_row->setContentsMargins(6, 3, 6, 3);
    m_row->setSpacing(2);

    // Zoom and pan behave as a radio pair. Each click handler forces its own button checked, so a
    // second click cannot uncheck it, while only setState unchecks the other.
    m_zoom = addButton(QStringLiteral("zoom"), QStringLiteral("Zoom (drag to select)"));
    m_pan = addButton(QStringLiteral("pan"), QStringLiteral("Pan (drag to scroll)"));
    m_zoom->setCheckable(true);
    m_pan->setCheckable(true);
    connect(m_zoom, &QToolButton::clicked, this, [this] {
        m_zoom->setChecked(true);
        emit dragModeChosen(QStringLiteral("zoom"));
    });
    connect(m_pan, &QToolButton::clicked, this, [this] {
        m_pan->setChecked(true);
        emit dragModeChosen(QStringLiteral("pan"));
    });
    connect(addButton(QStringLiteral("reset"), QStringLiteral("Reset zoom")), &QToolButton::clicked,
            this, &WaveformsToolbar::resetZoomRequested);
    // An empty slot for the page's navigator; the 4 px margins space it from the neighbouring
    // buttons.
    m_navigatorSlot = new QHBoxLayout;
    m_navigatorSlot->setContentsMargins(4, 0, 4, 0);
    m_row->addLayout(m_navigatorSlot);

    addSeparator();
    // These checkable buttons only emit a bare toggle signal; the page decides the new state and
    // reports it back through setState.
    m_dual = addButton(QStringLiteral("ab"), QStringLiteral("A/B Cursors"));
    m_dual->setCheckable(true);
    connect(m_dual, &QToolButton::clicked, this, &WaveformsToolbar::dualCursorToggled);
    // setState swaps this button's name and tooltip with the mode, so button("Switch tooltip to
    // RMS values") finds it only in instantaneous mode.
    m_hover = addButton(QStringLiteral("rms"), QStringLiteral("Switch tooltip to RMS values"));
    m_hover->setObjectName(QStringLiteral("hoverModeToggle"));
    m_hover->setCheckable(true);
    connect(m_hover, &QToolButton::clicked, this, &WaveformsToolbar::hoverModeToggled);

    addSeparator();
    connect(addButton(QStringLiteral("minus"), QStringLiteral("Decrease channel heights")),
            &QToolButton::clicked, this, &WaveformsToolbar::heightsDecreased);
    connect(addButton(QStringLiteral("plus"), QStringLiteral("Increase channel heights")),
            &QToolButton::clicked, this, &WaveformsToolbar::heightsIncreased);
    connect(
        addButton(QStringLiteral("heights"), QStringLiteral("Reset channel heights to default")),
        &QToolButton::clicked, this, &WaveformsToolbar::heightsReset);
    m_yScaleSlot = new QHBoxLayout;
    m_yScaleSlot->setContentsMargins(0, 0, 0, 0);
    m_row->addLayout(m_yScaleSlot);

    addSeparator();
    auto* capture =
        addButton(QStringLiteral("capture"), QStringLiteral("Capture waveforms and add to report"));
    connect(capture, &QToolButton::clicked, this, &WaveformsToolbar::captureRequested);
    // Kept as a member so setState can enable it only when a recording is present.
    m_export = addButton(QStringLiteral("export"), QStringLiteral("Export COMTRADE file"));
    connect(m_export, &QToolButton::clicked, this, &WaveformsToolbar::exportRequested);

    addSeparator();
    connect(addButton(QStringLiteral("fault-window"),
                      QStringLiteral("Mark fault window (inception + clearance)")),
            &QToolButton::clicked, this, &WaveformsToolbar::faultWindowRequested);
    m_list = addButton(QStringLiteral("list"), QStringLiteral("Annotation list"));
    m_list->setCheckable(true);
    connect(m_list, &QToolButton::clicked, this, &WaveformsToolbar::annotationListToggled);
    // The badge shows the annotation count beside the list button and stays hidden until setState
    // reports a count above zero.
    m_listBadge = new QLabel(this);
    m_listBadge->setObjectName(QStringLiteral("annotationBadge"));
    m_listBadge->hide();
    m_row->addWidget(m_listBadge);
    // Only this call passes a separate tooltip, so the accessible name stays "Add annotation"
    // while the tooltip reads "Annotate".
    m_annotate = addButton(QStringLiteral("annotate"), QStringLiteral("Add annotation"),
                           QStringLiteral("Annotate"));
    m_annotate->setCheckable(true);
    connect(m_annotate, &QToolButton::clicked, this, &WaveformsToolbar::annotateRequested);
    m_clear = addButton(QStringLiteral("clear"), QStringLiteral("Clear all annotations"));
    connect(m_clear, &QToolButton::clicked, this, &WaveformsToolbar::clearAnnotationsRequested);

    // The stretch pushes the grouping box and panel buttons to the right end.
    m_row->addStretch(1);
    m_grouping = new QComboBox(this);
    m_grouping->setObjectName(QStringLiteral("groupingSelector"));
    m_grouping->setAccessibleName(QStringLiteral("Channel grouping"));
    // The item data are the groupBy values that setState looks up with findData.
    m_grouping->addItem(QStringLiteral("Separate subplots"), QStringLiteral("none"));
    m_grouping->addItem(QStringLiteral("Group by type"), QStringLiteral("type"));
    m_grouping->addItem(QStringLiteral("Custom groups"), QStringLiteral("custom"));
    m_row->addWidget(m_grouping);
    // activated fires for user choices, and m_updating also suppresses it while setState runs.
    connect(m_grouping, &QComboBox::activated, this, [this](int index) {
        if (!m_updating)
            emit groupingChosen(m_grouping->itemData(index).toString());
    });
    // An empty icon name skips the icon. The text is set here because addButton sets only the name
    // and tooltip, and this button shows text alone.
    m_editGroups = addButton(QString(), QStringLiteral("Edit groups"));
    m_editGroups->setText(QStringLiteral("Edit groups"));
    m_editGroups->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_editGroups, &QToolButton::clicked, this, &WaveformsToolbar::editGroupsRequested);
    m_leftPanel = addButton(QStringLiteral("panel-left"), QStringLiteral("Toggle Left Panel"));
    m_leftPanel->setCheckable(true);
    connect(m_leftPanel, &QToolButton::clicked, this, &WaveformsToolbar::leftPanelToggled);
    m_bottomPanel =
        addButton(QStringLiteral("panel-bottom"), QStringLiteral("Toggle Bottom Panel"));
    m_bottomPanel->setCheckable(true);
    connect(m_bottomPanel, &QToolButton::clicked, this, &WaveformsToolbar::bottomPanelToggled);
    // The default ToolbarState sets the initial look: zoom is checked, export, list and annotate
    // are disabled, the badge, clear and edit-groups are hidden, and both panel buttons are
    // checked.
    setState({});
}

// The tooltip falls back to the accessible name. Each button is appended in call order, so the
// constructor's order is the visual order.
QToolButton* WaveformsToolbar::addButton(const QString& icon, const QString& name,
                                         const QString& tooltip) {
    auto* button = new QToolButton(this);
    if (!icon.isEmpty())
        button->setIcon(viewerIcon(icon));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(tooltip.isEmpty() ? name : tooltip);
    m_row->addWidget(button);
    return button;
}

void WaveformsToolbar::addSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(20);
    m_row->addWidget(line);
}

// Searches every descendant QToolButton, so tool buttons the page places in the slots count too;
// the first match in child order wins.
QAbstractButton* WaveformsToolbar::button(const QString& name) const {
    for (auto* candidate : findChildren<QToolButton*>()) {
        if (candidate->accessibleName() == name)
            return candidate;
    }
    return nullptr;
}

void WaveformsToolbar::setState(const ToolbarState& state) {
    m_updating = true;
    // Export, the annotation list and annotate are disabled while no recording is shown.
    m_export->setEnabled(state.hasRecording);
    m_zoom->setChecked(state.dragMode == QLatin1String("zoom"));
    m_pan->setChecked(state.dragMode == QLatin1String("pan"));
    m_dual->setChecked(state.dualCursorMode);
    // Any mode other than "rms" is treated as instantaneous.
    const bool rms = state.hoverValueMode == QLatin1String("rms");
    m_hover->setChecked(rms);
    const QString hoverTip = rms ? QStringLiteral("Switch tooltip to instantaneous values")
                                 : QStringLiteral("Switch tooltip to RMS values");
    m_hover->setToolTip(hoverTip);
    m_hover->setAccessibleName(hoverTip);
    m_list->setEnabled(state.hasRecording);
    m_list->setChecked(state.annotationListOpen);
    m_annotate->setEnabled(state.hasRecording);
    m_annotate->setChecked(state.annotationToolActive);
    m_listBadge->setVisible(state.annotationCount > 0);
    m_listBadge->setText(QString::number(state.annotationCount));
    m_clear->setVisible(state.annotationCount > 0);
    // An unknown groupBy finds no item (-1), which max turns into index 0, "Separate subplots";
    // edit-groups still appears only for "custom".
    m_grouping->setCurrentIndex(std::max(0, m_grouping->findData(state.groupBy)));
    m_editGroups->setVisible(state.groupBy == QLatin1String("custom"));
    m_leftPanel->setChecked(state.leftPanelOpen);
    m_bottomPanel->setChecked(state.showDigitalPanel);
    m_updating = false;
}

}  // namespace velmor::ui
