#pragma once

// ImpedanceRxBox: the "R-X Impedance Diagram" box of the compute tab. The
// user picks a voltage and a current channel; the box shows Z = V / I of
// their fundamental phasors at the main cursor on an equal-aspect R–X
// plane (a red cross and a dotted line from the origin, axes from −m to m
// with m = max(10, 1.5 |Z|)) and the R, X, |Z| and angle figures.
//
// The phasors come from the page (already scaled, one cycle per channel),
// so a cursor move costs nothing here. The choice lives as long as the box
// and is cleared when another recording is shown.

#include <QFrame>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/viewer/readout.h"
#include "core/viewer/signal_builder.h"

class QComboBox;
class QLabel;

namespace velmor::ui {

namespace charts {
class PlaneChart;
}

class ImpedanceRxBox : public QFrame {
    Q_OBJECT
public:
    explicit ImpedanceRxBox(QWidget* parent = nullptr);

    // Channels (a new list clears the choice), renames, the phasors at the
    // main cursor (null when there is no cursor) and the theme.
    void setInputs(const std::vector<comtrade::AnalogChannel>& channels,
                   const std::map<int, std::string>& renames,
                   const velmor::viewer::MainCursorMeasurements* measurements, bool cursorSet,
                   bool dark);

    // Chooses channels by position (−1: none), as the selectors do.
    void choose(int voltage, int current);
    int voltageChannel() const { return m_voltage; }
    int currentChannel() const { return m_current; }
    // The shown impedance, when both channels and a cursor are there.
    const std::optional<velmor::viewer::ImpedancePoint>& impedance() const { return m_z; }

    QComboBox* voltageBox() const { return m_voltageBox; }
    QComboBox* currentBox() const { return m_currentBox; }
    charts::PlaneChart* chart() const { return m_chart; }
    // "R: …", "X: …", "|Z|: …", "Ang: …" as shown (empty without a point).
    QStringList readout() const;
    QString statusText() const;

private:
    void fillBoxes();
    void refresh();

    std::vector<comtrade::AnalogChannel> m_channels;
    std::map<int, std::string> m_renames;
    std::map<int, analysis::Phasor> m_phasors;
    bool m_cursorSet = false;
    int m_voltage = -1;
    int m_current = -1;
    std::optional<velmor::viewer::ImpedancePoint> m_z;

    QComboBox* m_voltageBox;
    QComboBox* m_currentBox;
    QLabel* m_active;
    QLabel* m_calculating;
    charts::PlaneChart* m_chart;
    QWidget* m_values;
    std::vector<QLabel*> m_valueLabels;
};

}  // namespace velmor::ui
