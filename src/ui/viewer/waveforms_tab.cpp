#include "ui/viewer/waveforms_tab.h"

#include <QVBoxLayout>

namespace velmor::ui {

charts::WaveformChart::Inputs waveformChartInputs(const TabContext& context, bool inStrip) {
    charts::WaveformChart::Inputs inputs;
    inputs.recording = context.recording;
    if (context.state)
        inputs.state = *context.state;
    if (context.choices)
        inputs.choices = *context.choices;
    if (context.factors)
        inputs.channelScaleFactors = *context.factors;
    inputs.zoomResetCounter = context.zoomResetCounter;
    inputs.selectedAnnotationId = context.selectedAnnotation;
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_chart = new charts::WaveformChart(this);
    m_chart->setObjectName(QStringLiteral("waveformChart"));
    layout->addWidget(m_chart);
}

void WaveformsTab::update(const TabContext& context, velmor::viewer::ViewChanges) {
    // The chart compares its inputs itself and redraws only what changed.
    m_chart->setInputs(waveformChartInputs(context, false));
}

}  // namespace velmor::ui
