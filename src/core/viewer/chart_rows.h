#pragma once

// Which plotted rows the waveform chart shows and how tall they are: one row
// per channel, rows grouped by channel type, or the user's custom groups;
// the rows' vertical layout; and the divider-drag and split-bar rules.
//
// Keys: analog channel k has key k; the computed signal at position j of the
// computed-signal list has key (analog channel count + j).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr double UNIT_ROW_HEIGHT = 91;
inline constexpr double GROUPED_UNIT_ROW_HEIGHT = 2 * UNIT_ROW_HEIGHT;
inline constexpr double ROW_GAP = 34;
inline constexpr double CHART_TOP_MARGIN = 8;
inline constexpr double BOTTOM_MARGIN_WITH_DIGITAL = 6;
inline constexpr double BOTTOM_MARGIN_WITHOUT_DIGITAL = 36;
inline constexpr double MIN_ANALOG_CHART_HEIGHT = 200;
inline constexpr double MIN_HEIGHT_MULTIPLIER = 0.25;
inline constexpr double MAX_HEIGHT_MULTIPLIER = 3.75;
inline constexpr double DIGITAL_LANE_HEIGHT = 29;
inline constexpr double SNAP_DISTANCE_PX = 6;
inline constexpr double MIN_SPLIT_RATIO = 0.15;
inline constexpr double MAX_SPLIT_RATIO = 0.85;

// One channel drawn in a row.
struct RowChannel {
    int key = 0;
    std::string name;  // display name (rename applied)
    std::string color;
    std::string unit;
    bool computed = false;

    bool operator==(const RowChannel&) const = default;
};

// One plotted row. `top` and `height` are percentages of the analog chart
// height; `domain` is [bottom, top] as fractions of the plotting area
// (0 at the bottom, 1 at the top).
struct ChartRow {
    std::string label;
    std::string unit;
    std::string color;
    std::vector<RowChannel> channels;
    double multiplier = 1;
    double top = 0;
    double height = 0;
    double domainBottom = 0;
    double domainTop = 1;

    std::vector<int> keys() const;
};

// "I", "V" or "other" from the unit, else from the name.
std::string channelType(const comtrade::AnalogChannel& channel);

// Rows of the type grouping: multi-member groups first (in the order of their
// first members), then every other channel on a row of its own.
struct ChannelGroup {
    std::string label;
    std::vector<int> members;  // analog positions
};
std::vector<ChannelGroup> groupChannelsByType(const std::vector<comtrade::AnalogChannel>& channels,
                                              const std::vector<int>& positions,
                                              const std::map<int, std::string>& renames = {});

// The channel colour: an override wins; then the phase colour of the active
// convention ("IEC" or "ANSI"); else the palette entry at index mod 8.
std::string getChannelColor(const comtrade::AnalogChannel& channel, int index,
                            const std::string& colorScheme,
                            const std::map<int, std::string>& overrides = {});

// The rows for the current view (labels, members, multipliers), not yet laid
// out. `groupBy` other than "none" and "custom" groups by type.
std::vector<ChartRow> buildChartRows(const comtrade::Recording& recording, const ViewState& state);

// Layout of the analog rows.
struct RowLayout {
    double chartHeight = 0;     // px, the analog chart's total height
    double plotAreaHeight = 0;  // px, chart height minus top and bottom margins
    double bottomMargin = 0;
};

double bottomMarginFor(bool showDigitalPanel);

// Sets each row's top/height (percent) and domain. `grouped` chooses the
// 182 px unit; `containerHeight` is honoured only without the digital panel.
RowLayout layoutRows(std::vector<ChartRow>& rows, bool grouped, bool showDigitalPanel,
                     double containerHeight = 0);

// A divider drag: `rowIndex` is the row above the divider, `dy` the drag in
// px. Returns the changed multipliers by row index.
std::map<int, double> dragRowDivider(const std::vector<ChartRow>& rows, int rowIndex, double dy,
                                     double chartHeight, double bottomMargin);

// The changed rows expanded to the keys of their members.
std::map<int, double> heightsForKeys(const std::vector<ChartRow>& rows,
                                     const std::map<int, double>& byRow);

double clampSplitRatio(double ratio);

}  // namespace velmor::viewer
