/*
 * Holds the report-block catalogue and the pure functions that build, describe, serialise and edit
 * a report. Two static tables drive the type checks, labels and library items, and
 * createDefaultBlock and templateBlocks build new blocks from them. Every editor operation takes
 * an EditorState by value and returns the changed copy, and each one that changes the blocks
 * stamps the report through touched. removeBlock and clearReport return each removed block with
 * its original index, so undoRemoval can put the blocks back where they were. Reports go to and
 * from JSON as flat block objects, and block types outside the catalogue are counted and dropped
 * on load.
 */
#include "core/report/report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

namespace velmor::report {

using nlohmann::json;

namespace {

// One catalogue row: the key stored in a block's type (or a snapshot's source), the label shown to
// the user and a one-line description.
struct TypeRow {
    const char* type;
    const char* label;
    const char* description;
};

// Row order is the order blockTypes() returns. A type listed here without a branch in
// createDefaultBlock gets an empty fields object.
constexpr std::array<TypeRow, 16> TYPE_ROWS{{
    {"cover", "Cover Page", "Title page with author and organization."},
    {"heading", "Heading", "Section heading (H1–H3)."},
    {"narrative", "Text", "Markdown text block."},
    {"waveform-chart", "Waveform", "Analog/digital channel chart."},
    {"measurement-table", "Measurements", "RMS/phasor readings at a time."},
    {"annotation-summary", "Annotations", "Your manual waveform notes."},
    {"event-timeline", "Timeline", "Fault events + digital transitions."},
    {"protection-assessment", "Protection Settings", "Distance + overcurrent settings."},
    {"custom-table", "Custom Table", "Free-form table with headers."},
    {"page-break", "Page Break", "Force a new page in the PDF."},
    {"phasor-snapshot", "Phasors", "Phasor diagram at a time."},
    {"table-of-contents", "Contents", "Auto-generated from headings."},
    {"digital-signals", "Digital", "Digital channel strip chart."},
    {"image", "Image", "Photo or screenshot."},
    {"fault-id-summary", "Fault ID", "Fault classification segments + timeline."},
    {"chart-snapshot", "Chart Snapshot", "Captured chart from a protection tab."},
}};

// The sources a chart-snapshot block can capture. A key is what follows SNAPSHOT_PREFIX in a
// library item and what a block stores in its "source" field.
constexpr std::array<TypeRow, 7> SNAPSHOT_ROWS{{
    {"harmonics", "Harmonics", "Spectrum bars + THD summary."},
    {"directional", "Directional", "Polar plot + residual quantities."},
    {"distance", "Distance", "Mho characteristic + impedance trajectory."},
    {"differential", "Differential", "Bias-restraint characteristic + operate points."},
    {"overcurrent", "Overcurrent", "Time-current curves + operating point."},
    {"impedance", "Impedance", "R/X trajectory."},
    {"power-quality", "Power", "P / Q / S trends + readouts."},
}};

// Marks a library item as a chart snapshot, e.g. "snapshot:distance".
constexpr std::string_view SNAPSHOT_PREFIX = "snapshot:";

// Linear scan that returns the first row whose key matches, or nullptr. The pointer refers into a
// static table, so it stays valid after the call.
const TypeRow* findRow(std::string_view key, const auto& rows) {
    for (const auto& row : rows)
        if (key == row.type)
            return &row;
    return nullptr;
}

// A field's text, or empty when absent or not a text.
std::string text(const json& fields, const char* key) {
    if (auto it = fields.find(key); it != fields.end() && it->is_string())
        return it->get<std::string>();
    return {};
}

// Size of an array field. It is 0 when the key is missing or holds anything but an array.
std::size_t count(const json& fields, const char* key) {
    if (auto it = fields.find(key); it != fields.end() && it->is_array())
        return it->size();
    return 0;
}

// A number as a person reads it: integers without a point, others with the
// fewest digits that give the value back.
std::string numberText(double v) {
    // NaN and infinities print as "0".
    if (!std::isfinite(v))
        return "0";
    // Whole numbers take the integer path, e.g. 20.0 gives "20" and -0.0 gives "0". The 1e15 bound
    // keeps the cast well inside long long and inside the range where doubles hold integers
    // exactly.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    std::array<char, 64> buffer{};
    // to_chars with no format writes the shortest text that round-trips, e.g. 12.5 gives "12.5"
    // and 1e15 gives "1e+15". A conversion error falls back to "0".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("0");
}

// Missing or non-numeric fields read as 0, so summaries show "0 ms" rather than failing.
double number(const json& fields, const char* key) {
    if (auto it = fields.find(key); it != fields.end() && it->is_number())
        return it->get<double>();
    return 0;
}

// The first `n` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& s, std::size_t n) {
    // Counts only lead bytes (those not of the form 10xxxxxx) and cuts just before lead byte n+1,
    // so a multi-byte character is never split. Example: "héllo" with n = 2 counts 'h' and 'é',
    // skips é's continuation byte and cuts at 'l', giving "hé". Text with n or fewer code points
    // comes back whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// Converts each byte through unsigned char, because passing a negative char to std::tolower is
// undefined behaviour.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// createdAt is set only while it is still 0, i.e. on the first change. updatedAt is set on every
// change.
UserReport touched(UserReport report, std::int64_t nowMs) {
    if (report.createdAt == 0)
        report.createdAt = nowMs;
    report.updatedAt = nowMs;
    return report;
}

// Returns the first block with the id, so a later duplicate id is never found.
std::optional<std::size_t> indexOf(const std::vector<ReportBlock>& blocks, std::string_view id) {
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].id == id)
            return i;
    return std::nullopt;
}

}  // namespace

// Built once on first use from TYPE_ROWS, in table order. Function-local static initialisation is
// thread-safe in C++11 and later.
const std::vector<std::string>& blockTypes() {
    static const std::vector<std::string> types = [] {
        std::vector<std::string> out;
        for (const auto& row : TYPE_ROWS)
            out.emplace_back(row.type);
        return out;
    }();
    return types;
}

bool isBlockType(std::string_view type) {
    return findRow(type, TYPE_ROWS) != nullptr;
}

// An unknown type yields a value-initialised BlockTypeMeta.
BlockTypeMeta blockTypeMeta(std::string_view type) {
    if (const auto* row = findRow(type, TYPE_ROWS))
        return {row->label, row->description};
    return {};
}

const std::vector<std::string>& chartSnapshotSources() {
    static const std::vector<std::string> sources = [] {
        std::vector<std::string> out;
        for (const auto& row : SNAPSHOT_ROWS)
            out.emplace_back(row.type);
        return out;
    }();
    return sources;
}

// Returns optional, unlike blockTypeMeta, so callers can tell an unknown source apart from a known
// one.
std::optional<BlockTypeMeta> chartSnapshotMeta(std::string_view source) {
    if (const auto* row = findRow(source, SNAPSHOT_ROWS))
        return BlockTypeMeta{row->label, row->description};
    return std::nullopt;
}

// Maps a palette item to a block type and source. "snapshot:harmonics" gives {"chart-snapshot",
// "harmonics"}, "snapshot:foo" gives nothing, and "heading" gives {"heading", empty source}. A
// bare "chart-snapshot" is rejected because a snapshot block needs a source.
std::optional<LibraryItem> resolveLibraryItem(std::string_view item) {
    if (item.starts_with(SNAPSHOT_PREFIX)) {
        const auto source = item.substr(SNAPSHOT_PREFIX.size());
        if (!chartSnapshotMeta(source))
            return std::nullopt;
        return LibraryItem{"chart-snapshot", std::string(source)};
    }
    if (!isBlockType(item) || item == "chart-snapshot")
        return std::nullopt;
    return LibraryItem{std::string(item), {}};
}

// A non-empty source comes only from the snapshot branch of resolveLibraryItem, which has already
// checked it. The dereference depends on that check.
BlockTypeMeta getLibraryItemMeta(std::string_view item) {
    const auto resolved = resolveLibraryItem(item);
    if (!resolved)
        return {};
    if (!resolved->source.empty())
        return *chartSnapshotMeta(resolved->source);
    return blockTypeMeta(resolved->type);
}

// A chart-snapshot block with a missing or unknown source falls back to the generic "Chart
// Snapshot" label.
BlockTypeMeta getBlockDisplayMeta(const ReportBlock& block) {
    if (block.type == "chart-snapshot")
        if (auto meta = chartSnapshotMeta(text(block.fields, "source")))
            return *meta;
    return blockTypeMeta(block.type);
}

// The library palette. Each entry is a library item string for resolveLibraryItem.
// "annotation-summary" and "snapshot:impedance" appear in no group.
const std::vector<BlockGroup>& blockGroups() {
    static const std::vector<BlockGroup> groups{
        {"Structure", {"cover", "heading", "table-of-contents", "page-break"}},
        {"Content", {"narrative", "image", "custom-table"}},
        {"Data",
         {"waveform-chart", "digital-signals", "measurement-table", "phasor-snapshot",
          "event-timeline", "fault-id-summary", "snapshot:harmonics", "snapshot:power-quality"}},
        {"Protection",
         {"protection-assessment", "snapshot:directional", "snapshot:distance",
          "snapshot:differential", "snapshot:overcurrent"}},
    };
    return groups;
}

// Returns a random version-4 UUID in text form. Each thread seeds its own engine once from four
// random_device values through seed_seq, so threads never share engine state. Two 64-bit draws
// fill the 16 bytes.
std::string newBlockId() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<unsigned char, 16> bytes{};
    // i takes the values 0 and 8. Each word's bytes are stored lowest byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const auto word = engine();
        for (std::size_t k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    // A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 hex grouping: 32 hex digits plus 4
    // dashes, which matches the reserve(36).
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0x0F]);
    }
    return out;
}

// Returns nullopt for a type outside the catalogue. snapshotSource is used only for chart-snapshot
// blocks and is stored here without any check.
std::optional<ReportBlock> createDefaultBlock(std::string_view type, const ReportContext& context,
                                              std::string_view snapshotSource) {
    if (!isBlockType(type))
        return std::nullopt;
    // A NaN, infinite or negative duration becomes 0, so the default chart range is always [0, d]
    // with d ≥ 0.
    const double d = std::isfinite(context.durationMs) ? std::max(0.0, context.durationMs) : 0.0;
    // Fields start as an empty object. page-break and table-of-contents have no branch below and
    // keep it.
    ReportBlock block{newBlockId(), std::string(type), json::object()};
    json& f = block.fields;
    if (type == "cover") {
        f = {{"title", "Report"},
             {"subtitle", context.stationName},
             {"author", ""},
             {"date", context.today},
             {"organization", ""}};
    } else if (type == "heading") {
        f = {{"level", 1}, {"text", ""}};
    } else if (type == "narrative") {
        f = {{"markdown", ""}};
    } else if (type == "waveform-chart") {
        f = {{"caption", ""},
             {"chartSpec",
              {{"channels", json::array()},
               {"digitalChannels", json::array()},
               {"timeRangeMs", json::array({0, d})},
               {"title", ""},
               {"annotations", json::array()},
               {"digitalAnnotations", json::array()}}}};
    } else if (type == "measurement-table") {
        f = {{"timeMs", 0},       {"channels", json::array()},  {"showRms", true},
             {"showPhase", true}, {"showInstantaneous", false}, {"caption", ""}};
    } else if (type == "annotation-summary") {
        f = {{"annotationIds", json::array()}};
    } else if (type == "event-timeline") {
        f = {{"includeFaultEvents", true},
             {"includeDigitalTransitions", true},
             {"includeAnnotationMarkers", true}};
    } else if (type == "protection-assessment") {
        f = {{"includeDistance", true}, {"includeOvercurrent", true}};
    } else if (type == "custom-table") {
        // rows is built with explicit json::array because nlohmann would read {{"", ""}} as an
        // object with the key "". This way the default is one row of two empty cells, matching the
        // two headers.
        f = {{"headers", {"Column 1", "Column 2"}},
             {"rows", json::array({json::array({"", ""})})},
             {"caption", ""}};
    } else if (type == "phasor-snapshot") {
        f = {{"timeMs", 0}, {"channels", json::array()}, {"caption", ""}};
    } else if (type == "digital-signals") {
        f = {{"caption", ""}, {"channels", json::array()}};
    } else if (type == "image") {
        f = {{"imageDataUrl", ""}, {"caption", ""}};
    } else if (type == "fault-id-summary") {
        f = {{"showTimeline", true},
             {"showCurrents", true},
             {"showVoltages", true},
             {"showAdvanced", false},
             {"includedSegmentIndexes", json::array()},
             {"caption", ""}};
    } else if (type == "chart-snapshot") {
        // The source is copied as given. Callers that need a valid snapshot should pass one
        // checked by chartSnapshotMeta.
        f = {{"source", std::string(snapshotSource)}, {"caption", ""}, {"imageDataUrl", ""}};
    }
    return block;
}

// Each entry holds an id, a name and a description. The ids are the ones templateBlocks handles.
const std::vector<ReportTemplate>& reportTemplates() {
    static const std::vector<ReportTemplate> templates{
        {"fault-investigation", "Fault Investigation",
         "Standard fault analysis report with waveforms, timeline, and protection assessment"},
        {"protection-performance", "Protection Performance",
         "Focused on relay performance evaluation"},
        {"quick-summary", "Quick Summary", "One-page summary with key measurements and findings"},
    };
    return templates;
}

// Each call creates new blocks with new ids. An unknown template id returns nullopt and creates
// nothing.
std::optional<std::vector<ReportBlock>> templateBlocks(std::string_view templateId,
                                                       const ReportContext& context) {
    std::vector<ReportBlock> out;
    // Dereferences createDefaultBlock, so only catalogue types may be passed. update replaces
    // top-level keys without a deep merge. A cover keeps its station subtitle but gets the new
    // title, and a narrative gains a "placeholder" key, which getBlockSummary shows while the
    // markdown is empty.
    auto add = [&](const char* type, json patch = json::object()) {
        auto block = *createDefaultBlock(type, context);
        block.fields.update(patch);
        out.push_back(std::move(block));
    };
    // Every template heading is level 1. Section numbers are part of the heading text.
    auto heading = [&](const char* textValue) {
        add("heading", {{"level", 1}, {"text", textValue}});
    };
    // Shared by two templates to hide annotation markers on the event timeline.
    const json noAnnotationMarkers = {{"includeAnnotationMarkers", false}};
    if (templateId == "fault-investigation") {
        add("cover", {{"title", "Fault Investigation Report"}});
        add("table-of-contents");
        heading("1  Introduction");
        add("narrative",
            {{"placeholder",
              "Describe the incident, date, location, and purpose of this investigation."}});
        heading("2  Recorded Waveforms");
        add("waveform-chart");
        heading("3  Event Chronology");
        add("event-timeline");
        heading("4  Fault Classification");
        add("fault-id-summary",
            {{"caption", "Classification timeline and per-segment phase comparison"}});
        heading("5  Measurements");
        add("measurement-table", {{"caption", "Pre-fault quantities"}});
        heading("6  Protection Assessment");
        add("protection-assessment");
        add("page-break");
        heading("7  Conclusions and Recommendations");
        add("narrative",
            {{"placeholder", "Summarize findings, root cause, and recommended actions."}});
    } else if (templateId == "protection-performance") {
        add("cover", {{"title", "Protection Performance Report"}});
        add("table-of-contents");
        heading("1  Summary");
        add("narrative");
        heading("2  Fault Waveforms");
        add("waveform-chart");
        heading("3  Operating Times");
        add("event-timeline", noAnnotationMarkers);
        heading("4  Protection Assessment");
        add("protection-assessment");
        heading("5  Conclusions");
        add("narrative");
    } else if (templateId == "quick-summary") {
        heading("Event Summary");
        add("narrative");
        add("waveform-chart");
        add("measurement-table");
        add("event-timeline", noAnnotationMarkers);
    } else {
        return std::nullopt;
    }
    return out;
}

// Numbers figures and tables separately, 1-based and in block order. Both vectors run parallel to
// blocks, with 0 for blocks that are neither. Example: [heading, waveform-chart, custom-table,
// image] gives figure [0,1,0,2] and table [0,0,1,0].
FigureNumbers computeFigureNumbers(const std::vector<ReportBlock>& blocks) {
    static constexpr std::array<std::string_view, 6> FIGURES{
        "waveform-chart",  "phasor-snapshot",  "image",
        "digital-signals", "fault-id-summary", "chart-snapshot"};
    FigureNumbers numbers{std::vector<int>(blocks.size(), 0), std::vector<int>(blocks.size(), 0)};
    int figure = 0;
    int table = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& type = blocks[i].type;
        if (std::find(FIGURES.begin(), FIGURES.end(), type) != FIGURES.end())
            numbers.figure[i] = ++figure;
        else if (type == "measurement-table" || type == "custom-table")
            numbers.table[i] = ++table;
    }
    return numbers;
}

// Produces the one-line text for a block in the editor list. For the types that go through
// orCaption, a non-empty caption replaces the computed text.
std::string getBlockSummary(const ReportBlock& block, int faultSegmentCount) {
    const json& f = block.fields;
    const auto& type = block.type;
    const std::string caption = text(f, "caption");
    auto orCaption = [&](std::string fallback) { return caption.empty() ? fallback : caption; };
    if (type == "cover") {
        const auto title = text(f, "title");
        return title.empty() ? "Untitled cover" : title;
    }
    if (type == "heading") {
        const auto t = text(f, "text");
        return t.empty() ? "Empty heading" : t;
    }
    if (type == "narrative") {
        // Markdown is cut to 80 code points. The placeholder appears only while the markdown is
        // empty.
        if (const auto md = text(f, "markdown"); !md.empty())
            return firstCharacters(md, 80);
        const auto placeholder = text(f, "placeholder");
        return placeholder.empty() ? "Empty text" : placeholder;
    }
    if (type == "waveform-chart") {
        const auto spec = f.find("chartSpec");
        // Channels are counted inside chartSpec. A missing or non-object spec reads as "0
        // channels".
        const std::size_t n = spec != f.end() && spec->is_object() ? count(*spec, "channels") : 0;
        return orCaption(std::to_string(n) + " channels");
    }
    // Example: three channels with timeMs 12.5 give "3 channels at 12.5 ms".
    if (type == "measurement-table")
        return orCaption(std::to_string(count(f, "channels")) + " channels at " +
                         numberText(number(f, "timeMs")) + " ms");
    // An empty id list is shown as "All annotations".
    if (type == "annotation-summary") {
        const auto n = count(f, "annotationIds");
        return n == 0 ? "All annotations" : std::to_string(n) + " annotations";
    }
    if (type == "event-timeline")
        return "Event timeline";
    if (type == "protection-assessment")
        return "Protection assessment";
    if (type == "custom-table")
        return orCaption(std::to_string(count(f, "headers")) + " cols × " +
                         std::to_string(count(f, "rows")) + " rows");
    if (type == "page-break")
        return "Page break";
    if (type == "phasor-snapshot")
        return orCaption("Phasor at " + numberText(number(f, "timeMs")) + " ms");
    if (type == "table-of-contents")
        return "Auto-generated contents";
    if (type == "digital-signals")
        return orCaption(std::to_string(count(f, "channels")) + " digital channels");
    if (type == "image")
        return orCaption("Image");
    // A negative segment count is treated as 0. An empty included list counts as all segments.
    // Example: n = 4 with two listed gives "2 of 4 segments"; n = 1 with none listed gives "1 of 1
    // segment". The plural follows n, not k.
    if (type == "fault-id-summary") {
        const int n = std::max(0, faultSegmentCount);
        if (n == 0)
            return "Fault classification (no fault detected)";
        const auto listed = count(f, "includedSegmentIndexes");
        const auto k = listed == 0 ? static_cast<std::size_t>(n) : listed;
        return std::to_string(k) + " of " + std::to_string(n) + " segment" + (n == 1 ? "" : "s");
    }
    // A "distance" source with no caption gives "Distance snapshot". An unknown source gives
    // "Chart Snapshot snapshot" through the fallback in getBlockDisplayMeta.
    if (type == "chart-snapshot")
        return orCaption(getBlockDisplayMeta(block).label + " snapshot");
    // Covers types with no branch above: the catalogue label, or empty for an unknown type.
    return blockTypeMeta(type).label;
}

// New library blocks go right after the selected block. With no selection, or a selected id no
// longer in the list, they go at the end.
std::size_t libraryInsertIndex(const std::vector<ReportBlock>& blocks,
                               const std::optional<std::string>& selectedId) {
    if (selectedId)
        if (auto i = indexOf(blocks, *selectedId))
            return *i + 1;
    return blocks.size();
}

// Case-insensitive substring match against the display label, then heading text, narrative
// markdown, cover title or subtitle, and finally the caption. An empty search matches every block.
bool blockMatchesSearch(const ReportBlock& block, std::string_view search) {
    if (search.empty())
        return true;
    const auto needle = lower(search);
    auto has = [&](const std::string& hay) { return lower(hay).find(needle) != std::string::npos; };
    if (has(getBlockDisplayMeta(block).label))
        return true;
    const json& f = block.fields;
    if (block.type == "heading" && has(text(f, "text")))
        return true;
    if (block.type == "narrative" && has(text(f, "markdown")))
        return true;
    if (block.type == "cover" && (has(text(f, "title")) || has(text(f, "subtitle"))))
        return true;
    return has(text(f, "caption"));
}

// Flattens a block into one object with id and type at the top level. Field keys named "id" or
// "type" are skipped so they cannot overwrite them, and non-object fields add nothing.
// reportFromJson reverses this.
json blockToJson(const ReportBlock& block) {
    json out = json::object();
    out["id"] = block.id;
    out["type"] = block.type;
    if (block.fields.is_object())
        for (const auto& [key, value] : block.fields.items())
            if (key != "id" && key != "type")
                out[key] = value;
    return out;
}

// Writes the version, the flattened blocks and both timestamps.
json reportToJson(const UserReport& report) {
    json blocks = json::array();
    for (const auto& block : report.blocks)
        blocks.push_back(blockToJson(block));
    return {{"version", report.version},
            {"blocks", std::move(blocks)},
            {"createdAt", report.createdAt},
            {"updatedAt", report.updatedAt}};
}

// A non-object value returns nullopt. Any object returns a report, possibly with no blocks, along
// with a count of the blocks it dropped.
std::optional<LoadedReport> reportFromJson(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    LoadedReport loaded;
    // A timestamp is read only when it is a finite number under 9e15 in magnitude, which keeps the
    // cast inside int64 and inside the range of exact double integers. Fractions of a millisecond
    // are truncated toward zero, and otherwise the default stays.
    auto readTime = [&](const char* key, std::int64_t& out) {
        if (auto it = value.find(key); it != value.end() && it->is_number()) {
            const double v = it->get<double>();
            if (std::isfinite(v) && std::fabs(v) < 9e15)
                out = static_cast<std::int64_t>(v);
        }
    };
    readTime("createdAt", loaded.report.createdAt);
    readTime("updatedAt", loaded.report.updatedAt);
    const auto blocks = value.find("blocks");
    // A missing or non-array "blocks" member yields a report with no blocks and droppedBlocks left
    // unchanged.
    if (blocks == value.end() || !blocks->is_array())
        return loaded;
    for (const auto& entry : *blocks) {
        // Non-objects get entry.end() so the test below rejects them without calling find. Any
        // entry that is not an object with a string type from the catalogue is counted as dropped.
        const auto type = entry.is_object() ? entry.find("type") : entry.end();
        if (!entry.is_object() || type == entry.end() || !type->is_string() ||
            !isBlockType(type->get<std::string>())) {
            ++loaded.droppedBlocks;
            continue;
        }
        ReportBlock block;
        block.type = type->get<std::string>();
        const auto id = entry.find("id");
        // A missing, non-string or empty id gets a fresh one. Ids repeated across entries are kept
        // as they are.
        block.id = id != entry.end() && id->is_string() && !id->get<std::string>().empty()
                       ? id->get<std::string>()
                       : newBlockId();
        // Every other top-level member becomes a field, mirroring blockToJson.
        for (const auto& [key, member] : entry.items())
            if (key != "id" && key != "type")
                block.fields[key] = member;
        loaded.report.blocks.push_back(std::move(block));
    }
    return loaded;
}

std::string droppedBlocksLogLine(int count) {
    return "Report: dropped " + std::to_string(count) + " block(s) with unsupported types";
}

// Sets the selection without checking that the id exists and without stamping the report.
EditorState selectBlock(EditorState state, std::optional<std::string> id) {
    state.selectedId = std::move(id);
    return state;
}

// Replaces the whole block that has the same id. An unknown id leaves the state and timestamps
// unchanged.
EditorState replaceBlock(EditorState state, const ReportBlock& block, std::int64_t nowMs) {
    if (auto i = indexOf(state.report.blocks, block.id)) {
        state.report.blocks[*i] = block;
        state.report = touched(std::move(state.report), nowMs);
    }
    return state;
}

// Shallow merge: each top-level key in the patch replaces the field with that key, and id and type
// cannot be patched. An unknown id or a non-object patch changes nothing. An empty object patch
// still stamps updatedAt.
EditorState patchBlock(EditorState state, std::string_view id, const json& fields,
                       std::int64_t nowMs) {
    auto i = indexOf(state.report.blocks, id);
    if (!i || !fields.is_object())
        return state;
    for (const auto& [key, value] : fields.items())
        if (key != "id" && key != "type")
            state.report.blocks[*i].fields[key] = value;
    state.report = touched(std::move(state.report), nowMs);
    return state;
}

EditorState addBlockAt(EditorState state, ReportBlock block, std::size_t index,
                       std::int64_t nowMs) {
    std::vector<ReportBlock> one;
    one.push_back(std::move(block));
    return insertBlocksAt(std::move(state), std::move(one), index, nowMs);
}

// The index is clamped to the end of the list, and the last inserted block becomes the selection.
// An empty batch changes nothing, including the selection and the timestamps.
EditorState insertBlocksAt(EditorState state, std::vector<ReportBlock> blocks, std::size_t index,
                           std::int64_t nowMs) {
    if (blocks.empty())
        return state;
    auto& list = state.report.blocks;
    index = std::min(index, list.size());
    // The id is read before the blocks are moved into the list.
    state.selectedId = blocks.back().id;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index),
                std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
    state.report = touched(std::move(state.report), nowMs);
    return state;
}

// Records the block's index and a copy so undoRemoval can restore it. The selection is cleared
// only when it was the removed block.
std::pair<EditorState, std::optional<RemovedBlocks>> removeBlock(EditorState state,
                                                                 std::string_view id,
                                                                 std::int64_t nowMs) {
    auto i = indexOf(state.report.blocks, id);
    if (!i)
        return {std::move(state), std::nullopt};
    auto& list = state.report.blocks;
    RemovedBlocks removed;
    // The label is taken before the erase, from the display meta, e.g. "Distance removed" for a
    // distance snapshot.
    removed.toast = getBlockDisplayMeta(list[*i]).label + " removed";
    removed.blocks.emplace_back(*i, list[*i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    if (state.selectedId && *state.selectedId == id)
        state.selectedId.reset();
    state.report = touched(std::move(state.report), nowMs);
    return {std::move(state), std::move(removed)};
}

// The copy gets a fresh id, lands right after the original and becomes the selection through
// insertBlocksAt.
EditorState duplicateBlock(EditorState state, std::string_view id, std::int64_t nowMs) {
    auto i = indexOf(state.report.blocks, id);
    if (!i)
        return state;
    ReportBlock copy = state.report.blocks[*i];
    copy.id = newBlockId();
    return addBlockAt(std::move(state), std::move(copy), *i + 1, nowMs);
}

// A delta of -1 moves a block up and +1 moves it down. A target outside the list changes nothing,
// e.g. delta -1 on the first block.
EditorState moveBlockBy(EditorState state, std::string_view id, int delta, std::int64_t nowMs) {
    auto i = indexOf(state.report.blocks, id);
    if (!i)
        return state;
    const auto target = static_cast<std::ptrdiff_t>(*i) + delta;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(state.report.blocks.size()))
        return state;
    return moveBlock(std::move(state), *i, static_cast<std::size_t>(target), nowMs);
}

// from and to are positions in the final list. Example: moving 0 to 2 in [A,B,C] erases A to give
// [B,C], then inserts at 2 to give [B,C,A]. An out-of-range from, or from equal to to, changes
// nothing.
EditorState moveBlock(EditorState state, std::size_t from, std::size_t to, std::int64_t nowMs) {
    auto& list = state.report.blocks;
    if (from >= list.size() || from == to)
        return state;
    // The clamp uses size()-1, which is the list size after the erase, so an inserted position at
    // that value lands at the end.
    to = std::min(to, list.size() - 1);
    ReportBlock moving = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    state.report = touched(std::move(state.report), nowMs);
    return state;
}

// Records every block in ascending index order, which lets undoRemoval rebuild the list in its
// original order.
std::pair<EditorState, std::optional<RemovedBlocks>> clearReport(EditorState state,
                                                                 std::int64_t nowMs) {
    if (state.report.blocks.empty())
        return {std::move(state), std::nullopt};
    RemovedBlocks removed;
    removed.toast = "Report cleared";
    for (std::size_t i = 0; i < state.report.blocks.size(); ++i)
        removed.blocks.emplace_back(i, state.report.blocks[i]);
    state.report.blocks.clear();
    state.selectedId.reset();
    state.report = touched(std::move(state.report), nowMs);
    return {std::move(state), std::move(removed)};
}

// Inserts each block at its recorded index, clamped to the current end, in the order recorded.
// With the ascending order from clearReport, [(0,A),(1,B)] put back into an empty list gives
// [A,B]. The last restored block becomes the selection.
EditorState undoRemoval(EditorState state, const RemovedBlocks& removed, std::int64_t nowMs) {
    if (removed.blocks.empty())
        return state;
    auto& list = state.report.blocks;
    for (const auto& [index, block] : removed.blocks) {
        const auto at = std::min(index, list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), block);
    }
    state.selectedId = removed.blocks.back().second.id;
    state.report = touched(std::move(state.report), nowMs);
    return state;
}

// Replaces every block with the template's blocks and clears the selection. An unknown template id
// changes nothing.
EditorState applyTemplate(EditorState state, std::string_view templateId,
                          const ReportContext& context, std::int64_t nowMs) {
    auto blocks = templateBlocks(templateId, context);
    if (!blocks)
        return state;
    state.report.blocks = std::move(*blocks);
    state.selectedId.reset();
    state.report = touched(std::move(state.report), nowMs);
    return state;
}

// An empty station name becomes "Recording", giving "Report-Recording-" followed by today's text.
std::string printTitle(std::string_view stationName, std::string_view today) {
    return "Report-" + std::string(stationName.empty() ? "Recording" : stationName) + "-" +
           std::string(today);
}

// Parses with exceptions off, so malformed text gives a discarded value that is not an object, and
// the defaults are returned. Each key is taken only when it has the right type. The width is
// rounded and clamped to 280–720, e.g. 1000 becomes 720 and 300.6 becomes 301.
EditorLayout editorLayoutFromJson(std::string_view stored) {
    EditorLayout layout;
    const json value = json::parse(stored, nullptr, false);
    if (!value.is_object())
        return layout;
    auto flag = [&](const char* key, bool& out) {
        if (auto it = value.find(key); it != value.end() && it->is_boolean())
            out = it->get<bool>();
    };
    flag("leftOpen", layout.leftOpen);
    flag("rightOpen", layout.rightOpen);
    if (auto it = value.find("rightWidth"); it != value.end() && it->is_number()) {
        const double w = it->get<double>();
        if (std::isfinite(w))
            layout.rightWidth = static_cast<int>(std::clamp(std::round(w), 280.0, 720.0));
    }
    return layout;
}

// Writes the three values as they are, without clamping. editorLayoutFromJson applies the width
// range when it reads them back.
std::string editorLayoutToJson(const EditorLayout& layout) {
    return json{{"leftOpen", layout.leftOpen},
                {"rightOpen", layout.rightOpen},
                {"rightWidth", layout.rightWidth}}
        .dump();
}

}  // namespace velmor::report
