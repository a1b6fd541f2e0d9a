/*
 * Builds the readout tab, where two exclusive checkable buttons switch a stack between a
 * CursorReadout and a SequenceOfEventsView. Cursor moves asked for in the readout go up as
 * editRequested with a function that applies the change to the view state, and both views'
 * diagnostics go to the Qt warning log. update() hands the recording to the event list only when
 * the recording changes, and rebuilds the readout's Data from the context on any cursor, channel,
 * scaling, computed or recording change.
 */
#include "ui/viewer/readout_tab.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/sequence_of_events_view.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

ReadoutTab::ReadoutTab(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* switchRow = new QHBoxLayout;
    m_cursorButton = new QPushButton(QStringLiteral("Cursor Readout"), this);
    m_eventsButton = new QPushButton(QStringLiteral("Sequence of Events"), this);
    m_cursorButton->setCheckable(true);
    // The cursor button starts checked to match the stack's first page, m_readout, which is added
    // first below.
    m_cursorButton->setChecked(true);
    m_eventsButton->setCheckable(true);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_cursorButton);
    group->addButton(m_eventsButton);
    // Only the events button is connected: in the exclusive group it toggles whenever either
    // button is clicked, so this one signal covers both directions.
    connect(m_eventsButton, &QPushButton::toggled, this, &ReadoutTab::showEvents);
    switchRow->addWidget(m_cursorButton);
    switchRow->addWidget(m_eventsButton);
    switchRow->addStretch(1);
    layout->addLayout(switchRow);
    m_stack = new QStackedWidget(this);
    m_readout = new CursorReadout(m_stack);
    m_events = new SequenceOfEventsView(m_stack);
    m_stack->addWidget(m_readout);
    m_stack->addWidget(m_events);
    // t is captured by value; the edit runs later on the view state through vv::setCursorTime, and
    // the next two connections do the same for cursors A and B.
    connect(m_readout, &CursorReadout::cursorTimeRequested, this, [this](double t) {
        emit editRequested([t](vv::ViewState& s) { return vv::setCursorTime(s, t); });
    });
    connect(m_readout, &CursorReadout::cursorARequested, this, [this](double t) {
        emit editRequested([t](vv::ViewState& s) { return vv::setCursorA(s, t); });
    });
    connect(m_readout, &CursorReadout::cursorBRequested, this, [this](double t) {
        emit editRequested([t](vv::ViewState& s) { return vv::setCursorB(s, t); });
    });
    connect(m_readout, &CursorReadout::diagnostic, this,
            [](const QString& line) { qWarning().noquote() << line; });
    connect(m_events, &SequenceOfEventsView::diagnostic, this,
            [](const QString& line) { qWarning().noquote() << line; });
    // Without a save function in the services, setSaveFunction is not called on either view.
    if (this->services().saveBytes) {
        m_readout->setSaveFunction(this->services().saveBytes);
        m_events->setSaveFunction(this->services().saveBytes);
    }
    layout->addWidget(m_stack, 1);
}

// Reached both from the toggled signal and from callers. The check stops a loop: showEvents(true)
// from code checks the events button, whose toggled(true) enters here again, finds the button
// already matching and only switches the page.
void ReadoutTab::showEvents(bool events) {
    if (m_eventsButton->isChecked() != events)
        (events ? m_eventsButton : m_cursorButton)->setChecked(true);
    // The cast gives both arms of the conditional the common type QWidget*.
    m_stack->setCurrentWidget(events ? static_cast<QWidget*>(m_events) : m_readout);
}

void ReadoutTab::update(const TabContext& context, vv::ViewChanges changes) {
    // The changes that can alter what the cursor readout shows; any other change leaves it
    // untouched.
    constexpr vv::ViewChanges READ = vv::CURSOR_CHANGE | vv::CHANNELS_CHANGE | vv::SCALING_CHANGE |
                                     vv::COMPUTED_CHANGE | vv::RECORDING_CHANGE;
    // The event list depends only on the recording, so it is refreshed only on that change.
    if (changes & vv::RECORDING_CHANGE)
        m_events->setRecording(context.recording);
    if (!(changes & READ))
        return;
    CursorReadout::Data data;
    data.recording = context.recording;
    // Without a view state the cursor fields keep the defaults of CursorReadout::Data.
    if (context.state) {
        const auto& s = *context.state;
        data.cursorTime = s.cursorTime;
        data.cursorA = s.cursorA;
        data.cursorB = s.cursorB;
        data.dualCursorMode = s.dualCursorMode;
        data.timeReferenceMs = s.timeReferenceMs;
        data.channelRenames = s.channelRenames;
    }
    if (context.measurements)
        data.measurements = *context.measurements;
    if (context.digitalStates)
        data.digitalStates = *context.digitalStates;
    // Values at A and B are filled only in dual-cursor mode, and digital states at a cursor need
    // both the recording and that cursor.
    if (data.dualCursorMode) {
        if (context.atA)
            data.atA = *context.atA;
        if (context.atB)
            data.atB = *context.atB;
        if (data.recording && data.cursorA)
            data.digitalStatesA = vv::digitalStatesAt(*data.recording, *data.cursorA);
        if (data.recording && data.cursorB)
            data.digitalStatesB = vv::digitalStatesAt(*data.recording, *data.cursorB);
    }
    m_readout->setData(std::move(data));
}

}  // namespace velmor::ui
