#pragma once

#include "ui/viewer/viewer_tab.h"

class QPushButton;

namespace velmor::ui {

class CursorReadout;

// The "readout" tab: a card with the two-way switch "Cursor Readout" /
// "Sequence of Events" (not persisted) over the cursor readout.
class ReadoutTab : public ViewerTab {
    Q_OBJECT
public:
    explicit ReadoutTab(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;
    CursorReadout* readout() const { return m_readout; }

private:
    CursorReadout* m_readout;
};

}  // namespace velmor::ui
