/*
 * Feeds the waveform chart from the page context. waveformChartInputs copies the view state,
 * choices, scale factors and chart settings the context points to into the chart's Inputs value.
 * WaveformsTab hands that value to its chart on every update and ignores the change bits. With
 * inStrip true, the same inputs come out with annotation tools off.
 */
#include "ui/viewer/waveforms_tab.h"

#include <QHBoxLayout>

namespace velmor::ui {

charts::WaveformChart::Inputs waveformChartInputs(const TabContext& context, bool inStrip) {
    charts::WaveformChart::Inputs inputs;
    inputs.recording = context.recording;
    // A null pointer leaves that Inputs default in place. Values are copied because the context is
    // valid only during update().
    if (context.state)
        inputs.state = *context.state;
    if (context.choices)
        inputs.choices = *context.choices;
    if (context.factors)
        inputs.channelScaleFactors = *context.factors;
    inputs.zoomResetCounter = context.zoomResetCounter;
    inputs.selectedAnnotationId = context.selectedAnnotation;
    inputs.activeAnnotationTool = context.activeAnnotationTool;
    inputs.pendingFirstClickMs = context.pendingFirstClickMs;
    if (context.settings) {
        inputs.lineWidth = context.settings->chartLineWidth;
        inputs.gridLines = context.settings->gridLines;
        inputs.fontSize = context.settings->chartFontSize;
        inputs.dark = context.settings->dark();
    }
    inputs.annotationToolsActive = !inStrip;
    return inputs;
}

WaveformsTab::WaveformsTab(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_chart = new charts::WaveformChart(this);
    m_chart->setObjectName(QStringLiteral("waveformChart"));
    m_row->addWidget(m_chart, 1);
}

// Adding the same panel again is ignored, so the page may call this repeatedly. The panel gets
// stretch 0 and keeps its own width.
void WaveformsTab::setSidePanel(QWidget* panel) {
    if (m_row->indexOf(panel) < 0)
        m_row->addWidget(panel, 0);
}

void WaveformsTab::update(const TabContext& context, velmor::viewer::ViewChanges) {
    // The chart compares its inputs itself and redraws only what changed.
    m_chart->setInputs(waveformChartInputs(context, false));
}

}  // namespace velmor::ui
