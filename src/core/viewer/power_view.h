#pragma once

// The "Power" tab's logic: the table rows at the tab's instant (the 3φ row,
// then one row per pair), the footer with the cursor times and the cursor
// delta, the curves of the chosen scope as chart lines, the texts of the
// settings panel (cursor buttons, pair count, channel choices), the edits of
// the working configuration, and the CSV export of the table.
//
// Every text of a missing value reads "—". Times shown are sample time minus
// the time reference. The working configuration is the tab's own while one
// recording is shown; each edit returns it changed, and the tab reports it to
// the page as `powerConfig` (`makePowerConfig`).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/power.h"
#include "core/comtrade/recording.h"
#include "core/viewer/view_change.h"

namespace velmor::viewer {

inline constexpr const char* POWER_TITLE = "Power Analysis";
inline constexpr const char* POWER_BADGE_LL = "L-L → L-N";
inline constexpr const char* POWER_BADGE_LN = "L-N";
inline constexpr const char* POWER_BADGE_LL_COLOR = "#3b82f6";
inline constexpr const char* NO_POWER_PAIRS = "No voltage-current pairs";
inline constexpr const char* NO_POWER_PAIRS_HINT =
    "Open settings (gear icon) to configure channel pairing.";
inline constexpr const char* NO_PAIRS_CONFIGURED = "No pairs configured.";
inline constexpr const char* POWER_CURSOR_NOTE =
    "A = pre-fault. B = fault / measurement. Click a cursor to arm it, then click the chart to "
    "place it. Click the chart again to move it. Click the button once it is placed to remove it.";
inline constexpr const char* POWER_LL_NOTE =
    "Phase-to-neutral voltages are derived from L-L. V₀ is not recoverable.";
inline constexpr const char* POWER_X_TITLE = "time (ms)";
inline constexpr const char* POWER_Y_TITLE = "Power (W / VAr / VA)";
inline constexpr const char* POWER_PF_TITLE = "PF";
inline constexpr double POWER_PF_AXIS_MAX = 1.05;
inline constexpr const char* POWER_CURSOR_A_COLOR = "#3b82f6";
inline constexpr const char* POWER_CURSOR_B_COLOR = "#ef4444";
inline constexpr const char* POWER_TOTAL_COLOR = "#3ecf8e";
inline constexpr int POWER_SETTINGS_WIDTH = 290;
inline const std::vector<std::string> POWER_TABLE_COLUMNS{"P", "Q", "S", "PF", "φ"};

enum class PowerMetric { P, Q, S, PF };
inline constexpr PowerMetric POWER_METRICS[] = {PowerMetric::P, PowerMetric::Q, PowerMetric::S,
                                                PowerMetric::PF};
std::string metricName(PowerMetric metric);  // "P", "Q", "S", "PF"
std::string metricColor(PowerMetric metric);
bool metricShown(const analysis::VisibleMetrics& visible, PowerMetric metric);
analysis::VisibleMetrics toggleMetric(analysis::VisibleMetrics visible, PowerMetric metric);

// The badge: "L-L → L-N" in line-to-line mode, else "L-N".
std::string powerModeBadge(const std::string& mode);

// ----------------------------------------------------------------- table

// Colour band of a power factor: green at 0.95 or more, amber at 0.85 or
// more, red below; plain when there is none.
enum class PfBand { Plain, Green, Amber, Red };
PfBand pfBand(std::optional<double> pf);
std::string pfBandColor(PfBand band, bool dark);

struct PowerTableRow {
    std::string label;  // "3φ" or the pair's phase
    std::string color;  // the label's colour
    std::string P, Q, S;
    std::string pf;  // "0.866 lagging"
    PfBand pfBand = PfBand::Plain;
    std::string phi;  // "30.0°"
};
// The 3φ row, then one row per pair (phase colour of the scheme).
std::vector<PowerTableRow> powerTableRows(const std::vector<analysis::VIPair>& pairs,
                                          const analysis::PowerSnapshot& snapshot,
                                          const std::string& colorScheme);

// "Phase,P (W),Q (VAr),S (VA),PF,Lead/Lag,φ (°)" with the time on a line
// above; numbers as written back exactly, missing ones empty.
std::string powerTableCsv(const std::vector<analysis::VIPair>& pairs,
                          const analysis::PowerSnapshot& snapshot,
                          std::optional<double> timeReferenceMs);

// ----------------------------------------------------------------- footer

enum class DeltaSign { Zero, Positive, Negative };  // grey, green, red
struct PowerDeltaPart {
    std::string text;  // " · ΔP +1.50 kW"
    DeltaSign sign = DeltaSign::Zero;
};
struct PowerFooter {
    std::string times;                   // "cursor 12.3 ms · A 1.0 ms · B 30.0 ms"
    std::string deltaLabel;              // "Δ (B−A)" or "Δ (cursor−A)"; empty without a delta
    std::vector<PowerDeltaPart> deltas;  // ΔP, ΔQ, ΔPF
};
struct PowerFooterInputs {
    double panelTimeMs = 0;
    std::optional<double> cursorA, cursorB, timeReferenceMs;
    std::optional<analysis::PowerResult> totalAtA;
    // The totals at B, or at the panel's time without B.
    std::optional<analysis::PowerResult> totalLater;
};
PowerFooter powerFooter(const PowerFooterInputs& in);
std::string deltaSignColor(DeltaSign sign, bool dark);

// ----------------------------------------------------------------- chart

// d3's ".3s": three significant digits with an SI prefix ("22.0M", "866m",
// "0.00"); "—" when not finite.
std::string formatSiPrefix(double value, int significant = 3);
// An axis tick: the shortest text of up to three significant digits with an
// SI prefix ("20M", "2.5k", "0").
std::string formatSiTick(double value);
inline constexpr const char* COMPUTING_POWER = "Computing power curves…";
inline constexpr const char* NO_POWER_SAMPLES = "No samples to analyse";

struct PowerLine {
    PowerMetric metric = PowerMetric::P;
    std::string name;  // "P 3φ", "Q A"
    std::string color;
    double width = 1.8;
    bool rightAxis = false;          // PF
    std::vector<double> x;           // time − reference, ms
    std::vector<double> y;           // NaN where the point has no value (a gap)
    std::vector<std::string> hover;  // "12.3 ms · P 22.0M"
};
// The lines of the shown metrics for the scope ("3φ": the totals, else the
// first pair of that phase).
std::vector<PowerLine> powerLines(const std::vector<analysis::PowerSnapshot>& points,
                                  const std::vector<analysis::VIPair>& pairs,
                                  const std::string& scope, const analysis::VisibleMetrics& visible,
                                  std::optional<double> timeReferenceMs);

// ----------------------------------------------------------------- settings

enum class CursorSlot { A, B };
std::string cursorSlotName(CursorSlot slot);  // "A", "B"
// "placing… click chart" while armed, "{t} ms" when placed, else "not placed".
std::string cursorButtonText(bool armed, std::optional<double> placedMs,
                             std::optional<double> timeReferenceMs);
std::string cursorButtonTooltip(CursorSlot slot, bool armed, bool placed);
// A press: a placed cursor is removed (and disarmed), the armed one is
// disarmed, otherwise it is armed.
enum class CursorPress { Remove, Disarm, Arm };
CursorPress cursorButtonPress(bool armed, bool placed);

// "{n} pair(s)" in phase-to-ground mode, "{n} of 3 L-L" in line-to-line.
std::string pairCountText(const std::string& mode, size_t pairCount, const analysis::LLConfig& ll);

struct PowerChannelChoice {
    int index = -1;     // analog position
    std::string name;   // the channel's own name (what is saved)
    std::string label;  // "{shown name} ({unit})"
};
// The voltage (or current) channels, in channel order, labelled with the
// user's names.
std::vector<PowerChannelChoice> powerChannelChoices(
    const std::vector<comtrade::AnalogChannel>& channels, const std::map<int, std::string>& renames,
    bool voltages);

// The empty choice of an L-L voltage selector: "— derive —" when the other
// two are set, else "— select —". `which` is 0 (V_AB), 1 (V_BC) or 2 (V_CA).
std::string llEmptyChoice(const analysis::LLConfig& ll, int which);
inline constexpr const char* SELECT_CHOICE = "— select —";

// Edits of the working configuration. Each edit of the phase-to-ground pairs
// makes them the user's own (no longer the automatic ones).
analysis::WorkingPowerConfig setPowerMode(analysis::WorkingPowerConfig w, const std::string& mode);
analysis::WorkingPowerConfig setPairVoltage(analysis::WorkingPowerConfig w, size_t pair,
                                            const std::vector<comtrade::AnalogChannel>& channels,
                                            int channelIndex);
analysis::WorkingPowerConfig setPairCurrent(analysis::WorkingPowerConfig w, size_t pair,
                                            const std::vector<comtrade::AnalogChannel>& channels,
                                            int channelIndex);
analysis::WorkingPowerConfig removePair(analysis::WorkingPowerConfig w, size_t pair);
analysis::WorkingPowerConfig addPair(analysis::WorkingPowerConfig w,
                                     const std::vector<comtrade::AnalogChannel>& channels);
// `slot` 0–2: V_AB, V_BC, V_CA; 3–5: I_A, I_B, I_C. No name clears it.
analysis::WorkingPowerConfig setLineToLineChannel(analysis::WorkingPowerConfig w, int slot,
                                                  std::optional<std::string> name);

// The page's edit that stores the tab's configuration.
ViewChanges setPowerConfig(ViewState& state, const analysis::PowerConfig& config);

}  // namespace velmor::viewer
