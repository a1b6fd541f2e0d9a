#pragma once

// The report document of a recording: an ordered list of blocks (cover,
// headings, Markdown text, captured charts, tables…), the block library and
// templates the editor offers, and the pure operations the editor performs.
//
// Guarantees: every operation returns a new document and never throws on
// stored input; reading a stored document keeps only blocks of known types
// (the count of dropped blocks is reported so it can be logged); a block's
// fields round-trip through JSON unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::report {

// One block: its id (a random UUID), its type and the type's own fields
// (including `source` for chart snapshots and `placeholder` for template
// text blocks), kept as stored.
struct ReportBlock {
    std::string id;
    std::string type;
    nlohmann::json fields = nlohmann::json::object();

    bool operator==(const ReportBlock&) const = default;
};

struct UserReport {
    int version = 1;
    std::vector<ReportBlock> blocks;
    std::int64_t createdAt = 0;  // ms since the epoch
    std::int64_t updatedAt = 0;

    bool operator==(const UserReport&) const = default;
};

// What a new block takes from the recording and the day.
struct ReportContext {
    double durationMs = 0;
    std::string stationName;
    std::string today;  // YYYY-MM-DD
};

// The sixteen block types, in library order of first appearance.
const std::vector<std::string>& blockTypes();
bool isBlockType(std::string_view type);

struct BlockTypeMeta {
    std::string label;
    std::string description;
};
// Label and description of a block type (of a chart snapshot: of its
// source). Unknown types give an empty label.
BlockTypeMeta blockTypeMeta(std::string_view type);

// The seven chart-snapshot sources ("harmonics", "directional", "distance",
// "differential", "overcurrent", "impedance", "power-quality").
const std::vector<std::string>& chartSnapshotSources();
std::optional<BlockTypeMeta> chartSnapshotMeta(std::string_view source);

// A library item is a block type, or "snapshot:" and a chart-snapshot source.
struct LibraryItem {
    std::string type;
    std::string source;  // chart snapshots only
};
std::optional<LibraryItem> resolveLibraryItem(std::string_view item);
BlockTypeMeta getLibraryItemMeta(std::string_view item);
// Label and description shown for a block in the document and outline.
BlockTypeMeta getBlockDisplayMeta(const ReportBlock& block);

struct BlockGroup {
    std::string name;
    std::vector<std::string> items;  // library items
};
const std::vector<BlockGroup>& blockGroups();

// A new random (version 4) UUID in its textual form.
std::string newBlockId();

// A block of `type` with its default fields. Unknown types give nothing.
std::optional<ReportBlock> createDefaultBlock(std::string_view type, const ReportContext& context,
                                              std::string_view snapshotSource = {});

struct ReportTemplate {
    std::string id;
    std::string name;
    std::string description;
};
// "fault-investigation", "protection-performance", "quick-summary".
const std::vector<ReportTemplate>& reportTemplates();
// The template's blocks with fresh ids and defaults filled from the context;
// nothing for an unknown template.
std::optional<std::vector<ReportBlock>> templateBlocks(std::string_view templateId,
                                                       const ReportContext& context);

// Figure numbers (charts, images, snapshots) and table numbers (measurement
// and custom tables), counted separately in document order. 0: not numbered.
struct FigureNumbers {
    std::vector<int> figure;
    std::vector<int> table;
};
FigureNumbers computeFigureNumbers(const std::vector<ReportBlock>& blocks);

// One line describing a block in the outline.
std::string getBlockSummary(const ReportBlock& block, int faultSegmentCount);

// Where a library block goes: just after the selected block, else the end.
std::size_t libraryInsertIndex(const std::vector<ReportBlock>& blocks,
                               const std::optional<std::string>& selectedId);

// Whether a block matches the outline search (case-insensitive, on its type
// label, heading text, Markdown, cover title or subtitle, or caption).
bool blockMatchesSearch(const ReportBlock& block, std::string_view search);

// ---- Stored form ----------------------------------------------------------

nlohmann::json blockToJson(const ReportBlock& block);
nlohmann::json reportToJson(const UserReport& report);

struct LoadedReport {
    UserReport report;
    int droppedBlocks = 0;  // blocks of unsupported types (or not objects)
};
// Nothing when the value is not a report object.
std::optional<LoadedReport> reportFromJson(const nlohmann::json& json);
// "Report: dropped <n> block(s) with unsupported types".
std::string droppedBlocksLogLine(int count);

// ---- Editor operations -------------------------------------------------------

struct EditorState {
    UserReport report;
    std::optional<std::string> selectedId;

    bool operator==(const EditorState&) const = default;
};

// What an undo of a removal puts back.
struct RemovedBlocks {
    std::vector<std::pair<std::size_t, ReportBlock>> blocks;  // (old index, block), in order
    std::string toast;  // "<label> removed" or "Report cleared"
};

// Every change replaces the block list and stamps `updatedAt` with `nowMs`
// (the first version of a document also gets `createdAt`).
EditorState selectBlock(EditorState state, std::optional<std::string> id);
EditorState replaceBlock(EditorState state, const ReportBlock& block, std::int64_t nowMs);
EditorState patchBlock(EditorState state, std::string_view id, const nlohmann::json& fields,
                       std::int64_t nowMs);
EditorState addBlockAt(EditorState state, ReportBlock block, std::size_t index, std::int64_t nowMs);
EditorState insertBlocksAt(EditorState state, std::vector<ReportBlock> blocks, std::size_t index,
                           std::int64_t nowMs);
std::pair<EditorState, std::optional<RemovedBlocks>> removeBlock(EditorState state,
                                                                 std::string_view id,
                                                                 std::int64_t nowMs);
EditorState duplicateBlock(EditorState state, std::string_view id, std::int64_t nowMs);
EditorState moveBlockBy(EditorState state, std::string_view id, int delta, std::int64_t nowMs);
EditorState moveBlock(EditorState state, std::size_t from, std::size_t to, std::int64_t nowMs);
std::pair<EditorState, std::optional<RemovedBlocks>> clearReport(EditorState state,
                                                                 std::int64_t nowMs);
// Puts removed blocks back at their old indexes (clamped to the list) and
// selects the last one put back.
EditorState undoRemoval(EditorState state, const RemovedBlocks& removed, std::int64_t nowMs);
EditorState applyTemplate(EditorState state, std::string_view templateId,
                          const ReportContext& context, std::int64_t nowMs);

// "Report-<station or Recording>-<YYYY-MM-DD>".
std::string printTitle(std::string_view stationName, std::string_view today);

// The editor's pane layout, stored under "velmor_report_editor_ui".
struct EditorLayout {
    bool leftOpen = true;
    bool rightOpen = true;
    int rightWidth = 340;  // kept within 280–720

    bool operator==(const EditorLayout&) const = default;
};
EditorLayout editorLayoutFromJson(std::string_view stored);
std::string editorLayoutToJson(const EditorLayout& layout);

}  // namespace velmor::report
