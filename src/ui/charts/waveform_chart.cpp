#include "ui/charts/waveform_chart.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmor::ui::charts {

class WaveformChartPrivate {
public:
    WaveformChart::Inputs inputs;
    std::vector<viewer::ChartRow> rows;
    std::vector<double> transitions;
};

WaveformChart::WaveformChart(QWidget* parent) : QWidget(parent), d(std::make_unique<WaveformChartPrivate>()) {
    setMinimumHeight(120);
}

WaveformChart::~WaveformChart() = default;

void WaveformChart::setInputs(Inputs inputs) {
    d->inputs = std::move(inputs);
    d->rows.clear();
    if (d->inputs.recording) {
        d->rows = viewer::buildChartRows(*d->inputs.recording, d->inputs.state);
        viewer::layoutRows(d->rows, d->inputs.state.groupBy != "none", d->inputs.choices.showDigitalPanel,
                           height());
    }
    update();
}

const WaveformChart::Inputs& WaveformChart::inputs() const { return d->inputs; }
const std::vector<viewer::ChartRow>& WaveformChart::rows() const { return d->rows; }
int WaveformChart::drawnPointCount(int) const { return 0; }
std::pair<double, double> WaveformChart::visibleSpan() const { return {0, 0}; }
const std::vector<double>& WaveformChart::transitions() const { return d->transitions; }
bool WaveformChart::isReady() const { return d->inputs.recording != nullptr; }
void WaveformChart::clickAtTime(double sampleTimeMs, int) { emit cursorTimeChanged(sampleTimeMs); }
std::pair<double, double> WaveformChart::rowRange(int) const { return {0, 1}; }
double WaveformChart::pixelForDisplayedTime(double) const { return 0; }
QString WaveformChart::hoverTextAt(QPoint) const { return {}; }

void WaveformChart::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void WaveformChart::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void WaveformChart::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }

}  // namespace velmor::ui::charts
