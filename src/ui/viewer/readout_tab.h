#pragma once

#include "ui/viewer/viewer_tab.h"

class QPushButton;
class QStackedWidget;

namespace velmor::ui {

class CursorReadout;
class SequenceOfEventsView;

// The "readout" tab: a card with the two-way switch "Cursor Readout" /
// "Sequence of Events" (not persisted) over the cursor readout or the event
// list.
class ReadoutTab : public ViewerTab {
    Q_OBJECT
public:
    explicit ReadoutTab(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;
    CursorReadout* readout() const { return m_readout; }
    SequenceOfEventsView* events() const { return m_events; }
    // Shows the event list (true) or the cursor readout.
    void showEvents(bool events);

private:
    CursorReadout* m_readout;
    SequenceOfEventsView* m_events;
    QStackedWidget* m_stack;
    QPushButton* m_cursorButton;
    QPushButton* m_eventsButton;
};

}  // namespace velmor::ui
