#pragma once

// What the analysis tab suites share: recordings with known phasors and
// harmonics, a page stand-in that holds the inputs a tab is updated with and
// applies the edits it asks for, and reading a table cell or a label the way
// a screen reader does.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QTableWidget>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/view_change.h"
#include "core/viewer/viewer_settings.h"
#include "ui/viewer/viewer_tab.h"

namespace analysis_test {

using namespace velmor;

inline comtrade::AnalogChannel analog(std::string name, std::string unit) {
    comtrade::AnalogChannel ch;
    ch.name = std::move(name);
    ch.unit = std::move(unit);
    return ch;
}

// `n` samples at `rateHz` from 0 ms, analog channel c filled by wave(c, t).
template <typename Wave>
std::shared_ptr<comtrade::Recording> makeRecording(std::vector<comtrade::AnalogChannel> channels,
                                                   size_t n, double rateHz, Wave wave) {
    auto r = std::make_shared<comtrade::Recording>();
    r->metadata.stationName = "Test Station";
    r->metadata.nominalFrequency = 50;
    r->metadata.sampleRates = {{rateHz, static_cast<long long>(n)}};
    r->metadata.effectiveSampleRate = rateHz;
    r->analogChannels = std::move(channels);
    r->metadata.totalAnalogChannels = static_cast<int>(r->analogChannels.size());
    for (size_t i = 0; i < n; ++i)
        r->samples.timestamps.push_back(1000.0 * static_cast<double>(i) / rateHz);
    for (size_t c = 0; c < r->analogChannels.size(); ++c) {
        std::vector<double> values;
        for (const double t : r->samples.timestamps)
            values.push_back(wave(c, t));
        r->samples.analog.push_back(std::move(values));
    }
    if (n > 1)
        r->metadata.durationMs = r->samples.timestamps.back();
    return r;
}

// peak · cos(order · 2π·50·t + phase).
inline double wave(double tMs, double peak, int order, double phaseDeg) {
    return peak * std::cos(2 * std::numbers::pi * 50 * order * tMs / 1000 +
                           phaseDeg * std::numbers::pi / 180);
}

// The page's part: the recording, its view state and settings, the derived
// inputs, and the edits a tab asks for applied to the state.
struct Page {
    std::shared_ptr<const comtrade::Recording> recording;
    viewer::ViewState state;
    viewer::ViewerSettings settings;
    comtrade::ChannelScaleFactors factors;
    std::vector<viewer::ViewEdit> edits;

    explicit Page(std::shared_ptr<const comtrade::Recording> rec) : recording(std::move(rec)) {
        state = viewer::initialViewState(*recording);
        factors = viewer::viewerScaleFactors(*recording, state);
    }

    ui::TabContext context() const {
        ui::TabContext c;
        c.recording = recording;
        c.state = &state;
        c.settings = &settings;
        c.factors = &factors;
        c.nominalFrequency = viewer::viewerNominalFrequency(*recording);
        c.timeBounds = viewer::timeBounds(*recording);
        return c;
    }

    // Applies the tab's edits and returns what they changed.
    viewer::ViewChanges applyEdits() {
        viewer::ViewChanges changes = 0;
        for (auto& edit : edits)
            changes |= edit(state);
        edits.clear();
        return changes;
    }

    void listen(ui::ViewerTab* tab) {
        QObject::connect(tab, &ui::ViewerTab::editRequested,
                         [this](const viewer::ViewEdit& edit) { edits.push_back(edit); });
    }
};

// Accessibility switched on, as a screen reader does: Qt then keeps the
// tables' accessible cells in step with their contents.
inline void activateAccessibility() { QAccessible::setActive(true); }

// The text a screen reader reads from a table cell.
inline QString cellText(QTableWidget* table, int row, int column) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
    if (!iface || !iface->tableInterface())
        return QStringLiteral("<no table interface>");
    QAccessibleInterface* cell = iface->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

// The row whose first cell reads `text`, −1 when none.
inline int rowOf(QTableWidget* table, const QString& text) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (cellText(table, r, 0) == text)
            return r;
    return -1;
}

inline QString accessibleText(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace analysis_test
