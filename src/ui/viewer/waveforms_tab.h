#pragma once

#include "ui/charts/waveform_chart.h"

class QHBoxLayout;
#include "ui/viewer/viewer_tab.h"

namespace velmor::ui {

// The waveform chart's inputs for a page context: the view state, the page
// choices, the display factors and the chart settings. `inStrip` turns the
// annotation tools off (the waveform strip of the other tabs).
charts::WaveformChart::Inputs waveformChartInputs(const TabContext& context, bool inStrip);

// The "waveforms" tab: the waveform chart with all view state. The page
// connects the chart's signals itself (cursor, zoom, annotation gestures ask
// page-level questions).
class WaveformsTab : public ViewerTab {
    Q_OBJECT
public:
    explicit WaveformsTab(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;
    charts::WaveformChart* chart() const { return m_chart; }
    // A panel shown at the right of the chart (the annotation list); the
    // tab takes it as a child.
    void setSidePanel(QWidget* panel);

private:
    charts::WaveformChart* m_chart;
    QHBoxLayout* m_row;
};

}  // namespace velmor::ui
