#pragma once

// ComputedSignalList: the compute tab's list of the created signals of one
// category and the chart of those that are visible. Each row shows the
// signal's colour, name, unit and "{template label} ({sources})", with an
// eye button ("Hide" / "Show") and a bin button ("Remove"); hidden signals
// are drawn faded. The chart draws one line per visible signal over time
// (displayed time: sample time minus the time reference), the main cursor
// as a dashed line, and a click in it asks to move the main cursor.
//
// The list owns no signals: it shows what it is given and reports the
// user's wishes through its signals. Signals are drawn reduced to a few
// thousand points each; the reduction of long signals runs off the UI
// thread (`chartReady` tells when the chart shows the newest list).

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"
#include "ui/charts/background_work.h"

class QLabel;
class QVBoxLayout;

namespace velmor::ui {

namespace charts {
class XYChart;
}

class ComputedSignalList : public QWidget {
    Q_OBJECT
public:
    explicit ComputedSignalList(QWidget* parent = nullptr);

    struct Inputs {
        std::shared_ptr<const comtrade::Recording> recording;
        // The whole list (sources are named from it) and the positions shown.
        const std::vector<comtrade::ComputedSignal>* signalList = nullptr;
        std::vector<size_t> shown;
        std::map<int, std::string> renames;
        std::optional<double> cursor;     // sample time
        std::optional<double> reference;  // time reference
        bool dark = false;
    };
    // Rebuilds rows and chart when the signals or names changed; a cursor
    // move only moves the cursor line.
    void setInputs(const Inputs& inputs);

    charts::XYChart* chart() const { return m_chart; }
    // The row of a signal (null when not shown).
    QWidget* row(const QString& id) const;
    QStringList rowTexts(const QString& id) const;
    bool chartPending() const { return m_work.isRunning(); }

signals:
    void visibilityRequested(const QString& id, bool visible);
    void removeRequested(const QString& id);
    void cursorRequested(double sampleTimeMs);
    void chartReady();

private:
    struct Shown {
        std::string id, name, unit, color, description;
        bool visible = true;
        bool operator==(const Shown&) const = default;
    };
    void rebuildRows();
    void requestChart(std::vector<std::vector<double>> data);
    void placeCursor();

    std::shared_ptr<const comtrade::Recording> m_recording;
    std::vector<Shown> m_shown;
    std::optional<double> m_cursor;
    std::optional<double> m_reference;
    std::pair<double, double> m_visibleX{0, 0};
    std::vector<std::string> m_chartUnits;
    LatestWork m_work;

    QLabel* m_title;
    QWidget* m_rows;
    QVBoxLayout* m_rowLayout;
    std::map<QString, QWidget*> m_rowById;
    charts::XYChart* m_chart;
};

}  // namespace velmor::ui
