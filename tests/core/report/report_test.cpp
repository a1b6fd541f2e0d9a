/*
 * Exercises the report module end to end: default blocks built from a recording context, JSON save
 * and load that drops unsupported blocks, separate figure and table numbering, one-line block
 * summaries, library items and search, and the pure editor functions that return a new EditorState
 * for each insert, move, removal, undo, duplicate and template. The helpers at the top build a
 * default block for a type and patch its fields, then reduce block lists to their types or ids so
 * that order can be compared in one assertion. Each editor call takes a timestamp so that
 * createdAt and updatedAt can be checked exactly.
 */
#include "core/report/report.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace velmor::report;
using nlohmann::json;

namespace {

// Shared by every test: the first value reappears as the upper end of the default waveform chart
// time range, and the second as the cover subtitle.
const ReportContext CONTEXT{2000.0, "North Substation", "2026-12-14"};

// Dereferences the optional from createDefaultBlock, so it is only used with known types;
// chart-snapshot is given the source "distance" and all other types an empty one. json::update
// then replaces whole top-level fields with the patch's values.
ReportBlock block(const char* type, json patch = json::object()) {
    auto b =
        *createDefaultBlock(type, CONTEXT, type == std::string("chart-snapshot") ? "distance" : "");
    b.fields.update(patch);
    return b;
}

// Block types in order, so a list of blocks can be compared with a list of expected type names.
std::vector<std::string> types(const std::vector<ReportBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks)
        out.push_back(b.type);
    return out;
}

// Block ids in order, used to check where inserts, moves and undos put each block.
std::vector<std::string> ids(const std::vector<ReportBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks)
        out.push_back(b.id);
    return out;
}

}  // namespace

TEST(ReportBlocks, DefaultsCarryTheRecordingAndEveryTypeRoundTrips) {
    const auto cover = block("cover");
    EXPECT_EQ(cover.fields["title"], "Report");
    EXPECT_EQ(cover.fields["subtitle"], "North Substation");
    EXPECT_EQ(cover.fields["date"], "2026-12-14");
    EXPECT_EQ(block("waveform-chart").fields["chartSpec"]["timeRangeMs"], json::array({0, 2000.0}));
    EXPECT_EQ(block("custom-table").fields["rows"], json::array({json::array({"", ""})}));
    // An unknown type name gives an empty optional rather than a block.
    EXPECT_FALSE(createDefaultBlock("spreadsheet", CONTEXT));

    // Lowercase version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    UserReport report{1, {}, 10, 20};
    for (const auto& type : blockTypes()) {
        auto b = block(type.c_str());
        EXPECT_TRUE(std::regex_match(b.id, uuid)) << b.id;
        seen.insert(b.id);
        report.blocks.push_back(b);
    }
    // Sixteen distinct ids means blockTypes returned sixteen types and each default block got its
    // own id.
    EXPECT_EQ(seen.size(), 16u);
    // Going through dump and parse checks the textual form as well as the json value.
    const auto loaded = reportFromJson(json::parse(reportToJson(report).dump()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->report, report);
    EXPECT_EQ(loaded->droppedBlocks, 0);
}

TEST(ReportBlocks, LoadingDropsUnknownTypesAndCountsThem) {
    // Four stored entries: a valid heading, an unknown "video" type, a bare number and a
    // page-break with no id.
    const json stored = {{"version", 1},
                         {"createdAt", 5},
                         {"updatedAt", 6},
                         {"blocks",
                          {{{"id", "a"}, {"type", "heading"}, {"level", 2}, {"text", "Scope"}},
                           {{"id", "b"}, {"type", "video"}},
                           42,
                           {{"type", "page-break"}}}}};
    const auto loaded = reportFromJson(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(types(loaded->report.blocks), (std::vector<std::string>{"heading", "page-break"}));
    EXPECT_EQ(loaded->report.blocks[0].fields["text"], "Scope");
    EXPECT_FALSE(loaded->report.blocks[1].id.empty());  // an id is given when missing
    // Both the unknown type and the non-object entry count as dropped, giving 2.
    EXPECT_EQ(loaded->droppedBlocks, 2);
    EXPECT_EQ(droppedBlocksLogLine(2), "Report: dropped 2 block(s) with unsupported types");
    // A top-level array is not a report, so loading gives an empty optional.
    EXPECT_FALSE(reportFromJson(json::array()));
}

// Charts and images take figure numbers and tables take table numbers, each counting from 1 on its
// own; a block of neither kind gets 0 in both lists.
TEST(ReportBlocks, FigureAndTableNumbersAreCountedSeparately) {
    const std::vector<ReportBlock> blocks{block("cover"), block("waveform-chart"),
                                          block("custom-table"), block("image"),
                                          block("measurement-table")};
    const auto numbers = computeFigureNumbers(blocks);
    EXPECT_EQ(numbers.figure, (std::vector<int>{0, 1, 0, 2, 0}));
    EXPECT_EQ(numbers.table, (std::vector<int>{0, 0, 1, 0, 2}));
}

TEST(ReportBlocks, Summaries) {
    const std::string longText(100, 'x');
    struct Case {
        ReportBlock block;
        int segments;
        std::string expected;
    };
    // The second value is the segment count. 100 characters of narrative are cut to 80; the
    // accented text stays whole; the default custom table of one row of two empty cells reads "2
    // cols × 1 rows"; a fault summary with one segment and no index list counts it as included,
    // while {0, 2} of 3 counts the list.
    const std::vector<Case> cases{
        {block("cover", {{"title", ""}}), 0, "Untitled cover"},
        {block("heading", {{"text", "Scope"}}), 0, "Scope"},
        {block("heading"), 0, "Empty heading"},
        {block("narrative", {{"markdown", longText}}), 0, std::string(80, 'x')},
        {block("narrative", {{"markdown", "Ünïcode"}}), 0, "Ünïcode"},
        {block("narrative", {{"placeholder", "Describe it"}}), 0, "Describe it"},
        {block("narrative"), 0, "Empty text"},
        {block("waveform-chart", {{"chartSpec", {{"channels", {"VA", "VB", "VC"}}}}}), 0,
         "3 channels"},
        {block("measurement-table", {{"channels", {"IA"}}, {"timeMs", 12.5}}), 0,
         "1 channels at 12.5 ms"},
        {block("annotation-summary"), 0, "All annotations"},
        {block("annotation-summary", {{"annotationIds", {"a", "b"}}}), 0, "2 annotations"},
        {block("custom-table"), 0, "2 cols × 1 rows"},
        {block("phasor-snapshot", {{"timeMs", 40}}), 0, "Phasor at 40 ms"},
        {block("phasor-snapshot", {{"caption", "At inception"}}), 0, "At inception"},
        {block("digital-signals", {{"channels", {"TRIP"}}}), 0, "1 digital channels"},
        {block("image"), 0, "Image"},
        {block("fault-id-summary"), 0, "Fault classification (no fault detected)"},
        {block("fault-id-summary"), 1, "1 of 1 segment"},
        {block("fault-id-summary", {{"includedSegmentIndexes", {0, 2}}}), 3, "2 of 3 segments"},
        {block("chart-snapshot"), 0, "Distance snapshot"},
        {block("table-of-contents"), 0, "Auto-generated contents"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getBlockSummary(c.block, c.segments), c.expected) << c.block.type;
}

TEST(ReportBlocks, LibraryItemsAndSearch) {
    EXPECT_EQ(resolveLibraryItem("snapshot:overcurrent")->source, "overcurrent");
    EXPECT_FALSE(resolveLibraryItem("snapshot:weather"));
    EXPECT_FALSE(resolveLibraryItem("chart-snapshot"));  // only through a source
    EXPECT_EQ(getLibraryItemMeta("snapshot:power-quality").label, "Power");
    EXPECT_EQ(getLibraryItemMeta("table-of-contents").label, "Contents");
    // Every item listed in every library group must resolve to a block.
    for (const auto& group : blockGroups())
        for (const auto& item : group.items)
            EXPECT_TRUE(resolveLibraryItem(item)) << item;

    // Matching ignores case and also looks at a block's type label and snapshot source, not only
    // its text fields.
    EXPECT_TRUE(blockMatchesSearch(block("cover", {{"subtitle", "Feeder 7"}}), "feeder"));
    EXPECT_TRUE(blockMatchesSearch(block("image"), "IMAGE"));
    EXPECT_TRUE(blockMatchesSearch(block("chart-snapshot"), "distance"));
    EXPECT_FALSE(blockMatchesSearch(block("heading", {{"text", "Scope"}}), "relay"));
}

TEST(ReportEditor, InsertDuplicateMoveAndRemoveWithUndo) {
    EditorState s;
    const auto a = block("heading"), b = block("narrative"), c = block("image");
    // The first insert sets createdAt; later inserts change only updatedAt.
    s = addBlockAt(s, a, libraryInsertIndex(s.report.blocks, s.selectedId), 100);
    EXPECT_EQ(s.report.createdAt, 100);
    // Two blocks inserted together land in order after a, and the last of them becomes selected.
    s = insertBlocksAt(s, {b, c}, libraryInsertIndex(s.report.blocks, s.selectedId), 200);
    EXPECT_EQ(ids(s.report.blocks), (std::vector<std::string>{a.id, b.id, c.id}));
    EXPECT_EQ(s.selectedId, c.id);
    EXPECT_EQ(s.report.createdAt, 100);
    EXPECT_EQ(s.report.updatedAt, 200);

    // The library inserts right after the selected block.
    s = selectBlock(s, a.id);
    EXPECT_EQ(libraryInsertIndex(s.report.blocks, s.selectedId), 1u);

    // Moving c by -1 swaps it with the block above it.
    s = moveBlockBy(s, c.id, -1, 300);
    EXPECT_EQ(ids(s.report.blocks), (std::vector<std::string>{a.id, c.id, b.id}));
    s = moveBlockBy(s, a.id, -1, 300);  // already first: unchanged
    // Index form of the move: the block at 0 (a) goes to index 2, giving c, b, a.
    s = moveBlock(s, 0, 2, 300);
    EXPECT_EQ(ids(s.report.blocks), (std::vector<std::string>{c.id, b.id, a.id}));

    // Removing the third block, then shrinking to one, then undoing: it goes back at the end.
    auto [removed, undo] = removeBlock(s, a.id, 400);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->toast, "Heading removed");
    auto [shrunk, undo2] = removeBlock(removed, b.id, 410);
    // a was removed from index 2, but only c is left after b is removed, so the undo gives c, a,
    // and selects the restored block.
    auto restored = undoRemoval(shrunk, *undo, 500);
    EXPECT_EQ(ids(restored.report.blocks), (std::vector<std::string>{c.id, a.id}));
    EXPECT_EQ(restored.selectedId, a.id);

    // Clearing also yields an undo record, and undoing it brings back every block in the old
    // order.
    auto [cleared, undoClear] = clearReport(restored, 600);
    EXPECT_TRUE(cleared.report.blocks.empty());
    EXPECT_EQ(undoClear->toast, "Report cleared");
    EXPECT_EQ(ids(undoRemoval(cleared, *undoClear, 700).report.blocks),
              ids(restored.report.blocks));
}

// The copy goes after the original with a new id and equal fields, and the selection moves to it.
TEST(ReportEditor, DuplicatingTheOnlyBlockSelectsTheCopy) {
    EditorState s = addBlockAt({}, block("custom-table"), 0, 1);
    const auto original = s.report.blocks[0];
    s = duplicateBlock(s, original.id, 2);
    ASSERT_EQ(s.report.blocks.size(), 2u);
    EXPECT_NE(s.report.blocks[1].id, original.id);
    EXPECT_EQ(s.report.blocks[1].fields, original.fields);
    EXPECT_EQ(s.selectedId, s.report.blocks[1].id);
}

// A template replaces every existing block and clears the selection; its blocks are filled from
// CONTEXT like single defaults.
TEST(ReportEditor, TemplatesReplaceTheDocument) {
    EditorState s = addBlockAt({}, block("image"), 0, 1);
    s = applyTemplate(s, "quick-summary", CONTEXT, 2);
    EXPECT_FALSE(s.selectedId);
    EXPECT_EQ(types(s.report.blocks),
              (std::vector<std::string>{"heading", "narrative", "waveform-chart",
                                        "measurement-table", "event-timeline"}));
    EXPECT_EQ(s.report.blocks[2].fields["chartSpec"]["timeRangeMs"], json::array({0, 2000.0}));
    EXPECT_EQ(s.report.blocks[4].fields["includeAnnotationMarkers"], false);

    // templateBlocks returns an optional, empty for an unknown template name as checked below.
    const auto investigation = *templateBlocks("fault-investigation", CONTEXT);
    EXPECT_EQ(investigation.size(), 17u);
    EXPECT_EQ(investigation[0].fields["title"], "Fault Investigation Report");
    EXPECT_EQ(investigation[0].fields["subtitle"], "North Substation");
    EXPECT_EQ(investigation[2].fields["text"], "1  Introduction");
    EXPECT_EQ(investigation[11].fields["caption"], "Pre-fault quantities");
    EXPECT_EQ(templateBlocks("protection-performance", CONTEXT)->size(), 12u);
    EXPECT_FALSE(templateBlocks("novel", CONTEXT));
    EXPECT_EQ(reportTemplates().size(), 3u);
}

// An empty recording name is replaced by "Recording" in the hyphen-joined title.
TEST(ReportEditor, PrintTitleAndStoredLayout) {
    EXPECT_EQ(printTitle("North", "2026-12-14"), "Report-North-2026-12-14");
    EXPECT_EQ(printTitle("", "2026-12-14"), "Report-Recording-2026-12-14");

    // Text that is not JSON gives the default layout.
    EXPECT_EQ(editorLayoutFromJson("not json"), EditorLayout{});
    // Given keys are read, the absent middle flag keeps its default of true, and a width of 9000
    // comes back as 720.
    EXPECT_EQ(editorLayoutFromJson(R"({"leftOpen":false,"rightWidth":9000})"),
              (EditorLayout{false, true, 720}));
    const EditorLayout layout{true, false, 400};
    EXPECT_EQ(editorLayoutFromJson(editorLayoutToJson(layout)), layout);
}
