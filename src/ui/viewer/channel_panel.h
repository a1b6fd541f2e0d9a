#pragma once

#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/viewer/readout.h"
#include "core/viewer/view_state.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QFont;
class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

class DisplayScaleMenu;

// The measurements the panel's columns show.
struct PanelMeasurements {
    std::optional<double> cursorTime;
    std::optional<double> cursorA;
    std::optional<double> cursorB;
    bool dualCursorMode = false;
    velmor::viewer::MainCursorMeasurements main;  // keyed by channel position / computed id
    velmor::viewer::PointMeasurements atA;
    velmor::viewer::PointMeasurements atB;
};

// The channel list beside the chart: sections "Analog", "Digital" and
// "Computed" (each collapsible, with show/hide-all), per-channel visibility,
// solo, invert, rename, colour and Y-scale, the "Display values" menu and the
// measurement columns at the cursors. The panel owns no view state: it shows
// what setState() gives and reports each user action as a signal; the page
// changes its state and calls setState() again.
class ChannelPanel : public QWidget {
    Q_OBJECT
public:
    enum class DeltaMetric { Instant, Rms, Phase };

    explicit ChannelPanel(QWidget* parent = nullptr);
    ~ChannelPanel() override;

    // Rebuilds the rows when the channels, visibility, names, colours,
    // inversion, overrides or grouping changed; otherwise only refreshes.
    // `changingDigital` names the digital channels that change state, when
    // the caller has scanned them already; otherwise a new recording is
    // scanned here (linear in its length).
    void setState(std::shared_ptr<const comtrade::Recording> recording,
                  const velmor::viewer::ViewState& state,
                  const comtrade::ChannelScaleFactors& factors,
                  const std::set<int>* changingDigital = nullptr);
    // Updates the measurement columns only.
    void setMeasurements(const PanelMeasurements& measurements);

    bool measurementsCollapsed() const { return m_measurementsCollapsed; }
    void setMeasurementsCollapsed(bool collapsed);
    DeltaMetric deltaMetric() const { return m_deltaMetric; }
    void setDeltaMetric(DeltaMetric metric);

    // "all", "none", "changed" or "custom".
    QString digitalSelectionState() const;

    // --- what tests and the page read back ---
    // The analog rows' display names in list order (group headers excluded).
    QStringList analogRowNames() const;
    QString rowColor(int key) const;
    // The texts of a row's measurement cells, in column order.
    QStringList measurementCells(int key) const;
    QStringList measurementHeaders() const;
    QCheckBox* visibilityBox(int key) const;
    QCheckBox* digitalBox(int index) const;
    DisplayScaleMenu* scaleMenu() const { return m_scaleMenu; }
    QToolButton* measurementsToggle() const { return m_measureToggle; }
    QToolButton* sectionButton(const QString& text) const;
    // Opens a row's popovers and its inline rename (as the row's menu does).
    QFrame* openColorPopover(int key);
    QFrame* openYScalePopover(int key);
    void beginRename(int key);

signals:
    void analogToggled(int index, bool visible);
    void computedToggled(const QString& id, bool visible);
    void digitalToggled(int index, bool visible);
    // Every analog channel and computed signal.
    void allAnalogShown(bool show);
    void allDigitalShown(bool show);
    void changedDigitalShown();
    void soloRequested(int key);
    void invertToggled(int index);
    // An empty name clears the rename.
    void renamed(int key, const QString& name);
    // Nothing clears the override.
    void colorChosen(int key, const std::optional<QString>& color);
    void yOverrideChosen(int key, const std::optional<velmor::viewer::YOverride>& yOverride);
    void computedRemoved(const QString& id);
    void measurementsToggled(bool collapsed);
    void scalingChanged(const velmor::comtrade::ScalingConfig& config);

private:
    struct Row;
    void rebuild();
    void addAnalogRow(QVBoxLayout* layout, int key, int indent);
    void addDigitalRows();
    void addDigitalRow(int position, int index);
    QWidget* addSection(QVBoxLayout* layout, const QString& title, int count, bool* collapsed);
    void refreshCells();
    void showRowMenu(int key, const QPoint& globalPos);
    QString displayName(int key) const;
    std::string rowUnit(int key) const;
    const comtrade::ComputedSignal* computedAt(int key) const;
    int analogCount() const;

    std::shared_ptr<const comtrade::Recording> m_recording;
    // What the rows were built from; a different key rebuilds them.
    std::string m_structureKey;
    std::set<int> m_visibleAnalog;
    std::set<int> m_visibleDigital;
    std::set<int> m_changingDigital;
    std::set<int> m_inverted;
    std::map<int, std::string> m_renames;
    std::map<int, std::string> m_colors;
    std::map<int, velmor::viewer::YOverride> m_yOverrides;
    std::vector<comtrade::ComputedSignal> m_computed;  // definitions only, no samples
    std::string m_colorScheme;
    std::string m_groupBy;
    std::vector<velmor::viewer::CustomGroup> m_customGroups;
    comtrade::ChannelScaleFactors m_factors;
    PanelMeasurements m_measurements;

    QWidget* m_header;
    DisplayScaleMenu* m_scaleMenu;
    QToolButton* m_measureToggle;
    QComboBox* m_deltaChoice;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QMap<int, Row*> m_rows;
    QMap<int, QCheckBox*> m_digitalBoxes;
    QWidget* m_headerCells = nullptr;
    QHash<QString, QIcon> m_swatchIcons;              // by colour
    const comtrade::Recording* m_builtFor = nullptr;  // the rows' recording (identity only)
    QTimer* m_digitalRowsTimer = nullptr;
    bool m_digitalRowsPending = false;
    int m_digitalRowsAt = 0;  // where the digital rows go in the list
    QWidget* m_columnHeader = nullptr;
    bool m_measurementsCollapsed = false;
    DeltaMetric m_deltaMetric = DeltaMetric::Instant;
    bool m_analogCollapsed = false;
    bool m_digitalCollapsed = false;
    bool m_computedCollapsed = false;
    QPointer<QFrame> m_popover;  // cleared when the popover closes (it deletes itself)
    // The open Y-scale popover's "Clear override" button and its channel.
    QPointer<QPushButton> m_yScaleClear;
    int m_yScaleKey = -1;
};

}  // namespace velmor::ui
