/*
 * Tests the recording library's pure helpers. These cover name cleaning and export names, ids,
 * natural collation, sorting and filtering recordings, and folder order, counts and date labels.
 * They also cover grouping by recording date and grouping loose files into sets, plus size and
 * rate formatting, ISO dates, row views, merge naming, import and export paths, and error
 * conversion. Most tests build recordings with rec and compare the resulting order of ids.
 */
#include "core/library/library_rules.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/library/collation.h"
#include "core/library/date_time.h"

using namespace velmor::library;
using velmor::comtrade::NamedBytes;

namespace {

// The name defaults to the id, and every recording shares the same date added unless one is given.
// Ties on that date then keep input order.
LibraryRecording rec(std::string id, std::string name = "", std::optional<std::string> trigger = {},
                     std::string added = "2024-01-01T00:00:00.000Z",
                     std::optional<std::string> opened = {}) {
    LibraryRecording r;
    r.id = std::move(id);
    r.name = name.empty() ? r.id : std::move(name);
    r.triggerTime = std::move(trigger);
    r.addedAt = std::move(added);
    r.lastOpenedAt = std::move(opened);
    return r;
}

std::vector<std::string> ids(const std::vector<LibraryRecording>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
}

}  // namespace

TEST(LibraryNames, CleanDisplayAndExportNames) {
    const std::pair<std::string, std::string> clean[] = {
        {"  C:\\x\\New name.cfg  ", "New name.cfg"},
        {"a/b/ c.cff ", "c.cff"},
        {"   ", ""},
        {"dir/", ""},
    };
    for (const auto& [in, out] : clean) EXPECT_EQ(cleanRecordingName(in), out) << in;

    const std::pair<std::string, std::string> base[] = {
        {"rec.CFF", "rec"}, {"rec.cfg.dat", "rec.cfg"}, {".cff", ".cff"}, {"rec.txt", "rec.txt"}};
    for (const auto& [in, out] : base) EXPECT_EQ(displayBase(in), out) << in;

    // Reserved characters and control bytes become underscores. A blank name falls back to
    // "recording". An existing extension and the spaces before it give way to the requested one,
    // while a bare ".cff" is kept as the stem.
    EXPECT_EQ(exportFileName("a<b>c:d\"e/f\\g|h?i*j.cfg", "cfg"), "a_b_c_d_e_f_g_h_i_j.cfg");
    EXPECT_EQ(exportFileName(std::string("t\x01\x1f.dat"), "dat"), "t__.dat");
    EXPECT_EQ(exportFileName("  .cff ", "cff"), ".cff.cff");
    EXPECT_EQ(exportFileName("   ", "cff"), "recording.cff");
    EXPECT_EQ(exportFileName(" name .CFG", "hdr"), "name.hdr");
}

TEST(LibraryNames, NewIdsAreDistinctUuids) {
    const std::string a = newLibraryId(), b = newLibraryId();
    EXPECT_NE(a, b);
    // The canonical text form is 36 characters, and a 4 at position 14 is the version digit of a
    // random UUID.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
}

TEST(LibrarySort, NaturalCollation) {
    // Digit runs compare by value, so leading zeros do not count, and case and accents are folded.
    // A string sorts before any longer string that starts with it.
    EXPECT_LT(compareNatural("rec2", "rec10"), 0);
    EXPECT_EQ(compareNatural("Étoile", "etoile"), 0);
    EXPECT_LT(compareNatural("apple", "Banana"), 0);
    EXPECT_EQ(compareNatural("rec007", "REC7"), 0);
    EXPECT_GT(compareNatural("abc", "ab"), 0);
}

TEST(LibrarySort, ByRecordingDateUndatedLastNewestAddedFirst) {
    const std::vector<LibraryRecording> list = {
        rec("none-old", "", {}, "2024-01-01T00:00:00.000Z"),
        rec("d2020", "", "2020-05-10T01:00:00.000Z"),
        rec("bad", "", "not a date", "2024-03-01T00:00:00.000Z"),
        rec("d2023", "", "2023-01-01T00:00:00.000Z"),
        rec("none-new", "", {}, "2024-02-01T00:00:00.000Z"),
    };
    // Sorted by recording date, dated recordings come first, newest first. An unparseable trigger
    // counts as undated, and undated ones follow ordered by date added, newest first. An unknown
    // key sorts everything by date added, newest first. Ties such as none-old, d2020 and d2023
    // keep their input order.
    EXPECT_EQ(ids(sortRecordings(list, "recording_timestamp")),
              (std::vector<std::string>{"d2023", "d2020", "bad", "none-new", "none-old"}));
    EXPECT_EQ(ids(sortRecordings(list, "unknown-key")),
              (std::vector<std::string>{"bad", "none-new", "none-old", "d2020", "d2023"}));
}

TEST(LibrarySort, ByNameStationAndLastOpened) {
    std::vector<LibraryRecording> list = {
        rec("1", "rec10.cff", {}, "2024-01-03T00:00:00Z", "2024-05-01T00:00:00Z"),
        rec("2", "Rec2.cff", {}, "2024-01-02T00:00:00Z"),
        rec("3", "rec2.cff", {}, "2024-01-04T00:00:00Z", "2024-06-01T00:00:00Z"),
    };
    list[0].stationName = "Beta";
    list[1].stationName = "alpha";
    list[2].stationName = "Álpha";
    // Equal names fall back to date added, newest first.
    EXPECT_EQ(ids(sortRecordings(list, "file_name")), (std::vector<std::string>{"3", "2", "1"}));
    // Álpha equals alpha after folding, so recording 3 wins on its newer date added. For
    // last_opened, the never-opened recording 2 goes last.
    EXPECT_EQ(ids(sortRecordings(list, "station_name")),
              (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(ids(sortRecordings(list, "last_opened")), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(normalizeSortKey("file_name"), "file_name");
    // An unsupported sort key falls back to created_at.
    EXPECT_EQ(normalizeSortKey("size"), "created_at");
}

TEST(LibraryFilter, QueryAndOpenedState) {
    std::vector<LibraryRecording> list = {rec("a", "Feeder.cff"), rec("b", "x.cff"),
                                          rec("c", "y.cff", {}, "", "2024-01-01T00:00:00Z")};
    list[1].notes = "Breaker FAILED to open";
    list[2].deviceId = "Relay F7";
    // The query is trimmed and matched without regard to case against the name, notes and device
    // id. "opened" keeps only recordings with a last-opened time and "new" only those without,
    // while a blank query keeps everything.
    EXPECT_EQ(ids(filterRecordings(list, "  feeder ", "all")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ids(filterRecordings(list, "failed", "all")), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ids(filterRecordings(list, "f7", "opened")), (std::vector<std::string>{"c"}));
    EXPECT_EQ(ids(filterRecordings(list, "", "new")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(filterRecordings(list, " ", "all")).size(), 3u);
    list[0].stationName = "ŁÓDŹ Główna";
    EXPECT_EQ(ids(filterRecordings(list, "łódź", "all")), (std::vector<std::string>{"a"}));
    // Latin, Greek and Cyrillic capitals are lowered, İ becomes a plain i, and an invalid byte
    // such as 0xff passes through unchanged.
    EXPECT_EQ(lowerText("ÀÉ Ω Ж İ x\xff"), "àé ω ж i x\xff");
}

TEST(LibraryFolders, SortCountsUngroupedAndLabels) {
    std::vector<LibraryFolder> folders(3);
    folders[0].id = "late";
    folders[0].sort_order = 1;
    folders[0].created_at = "2024-01-01T00:00:00Z";
    folders[1].id = "missing-order-newer";
    folders[1].created_at = "2024-02-01T00:00:00Z";
    folders[2].id = "zero-older";
    folders[2].sort_order = 0;
    folders[2].created_at = "2024-01-15T00:00:00Z";
    std::vector<std::string> order;
    for (const auto& f : sortFolders(folders)) order.push_back(f.id);
    // Here a missing sort_order sorts together with 0, and within that tie the older created_at
    // comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"zero-older", "missing-order-newer", "late"}));
    // The next order is one more than the highest present (1 + 1 = 2), and 0 for no folders.
    EXPECT_EQ(nextFolderSortOrder(folders), 2);
    EXPECT_EQ(nextFolderSortOrder({}), 0);

    const std::vector<LibraryFolderItem> items = {
        {"i1", "f1", "r1", "2024-01-02", ""}, {"i2", "f1", "r2", "2024-03-01", ""},
        {"i3", "f1", "r3", "2024-01-02", ""}, {"i4", "f2", "r1", std::nullopt, ""}};
    EXPECT_EQ(folderCounts(items), (std::map<std::string, int>{{"f1", 3}, {"f2", 1}}));
    const auto labels = existingDateLabels(items);
    // Labels are distinct dates, newest first, so the repeated 2024-01-02 appears once. A folder
    // whose only item has no date gets no entry.
    EXPECT_EQ(labels.at("f1"), (std::vector<std::string>{"2024-03-01", "2024-01-02"}));
    EXPECT_FALSE(labels.count("f2"));
    // r1 sits in a folder, so only r4 and r5 remain, in input order.
    EXPECT_EQ(ids(ungroupedRecordings({rec("r4"), rec("r1"), rec("r5")}, items)),
              (std::vector<std::string>{"r4", "r5"}));
}

TEST(LibraryGrouping, ByRecordingDate) {
    const std::vector<LibraryRecording> list = {
        rec("a", "", "2024-01-02T23:59:59.999Z"), rec("b"),
        rec("c", "", "2024-03-01T00:00:00.000Z"), rec("d", "", "2024-01-02T00:00:00.000Z"),
        rec("e", "", "2024-01-02T23:30:00-02:00")};
    // Keys are UTC dates, so e at 23:30 −02:00 is 01:30 UTC on 2024-01-03. Groups run from newest
    // to oldest and the undated group comes last with no key. Within a group, input order is kept.
    const auto groups = groupByRecordingDate(list);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].key, "2024-03-01");
    EXPECT_EQ(groups[1].key, "2024-01-03");
    EXPECT_EQ(ids(groups[1].recordings), (std::vector<std::string>{"e"}));
    EXPECT_EQ(groups[2].key, "2024-01-02");
    EXPECT_EQ(ids(groups[2].recordings), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(groups[3].key, std::nullopt);
}

TEST(LibraryGrouping, LooseFilesIntoRecordings) {
    const std::vector<NamedBytes> files = {
        {"A.CFF", "1"}, {"a.cfg", "2"}, {"A.dat", "3"}, {"notes.txt", ""}, {"b.cfg", "4"},
        {"c.dat", "5"}, {"a.cfg", "dup"}, {"a.HDR", "6"}, {"noext", ""}};
    // A.dat and a.HDR join the set named after a.cfg, so stems and extensions match without regard
    // to case. A.CFF stands as a set of its own. A cfg without a dat, or a dat without a cfg, is
    // reported as incomplete with the missing kind. Other extensions and names without one are
    // ignored, in input order.
    const auto g = groupRecordingFiles(files);
    ASSERT_EQ(g.sets.size(), 2u);
    EXPECT_EQ(g.sets[0].name, "A");
    EXPECT_TRUE(g.sets[0].files.cff && !g.sets[0].files.cfg);
    EXPECT_EQ(g.sets[1].name, "a");
    ASSERT_TRUE(g.sets[1].files.cfg && g.sets[1].files.dat && g.sets[1].files.hdr);
    EXPECT_EQ(g.sets[1].files.cfg->bytes, "2");  // the first of a kind wins
    EXPECT_FALSE(g.sets[1].files.cff);
    ASSERT_EQ(g.incomplete.size(), 2u);
    EXPECT_EQ(g.incomplete[0].name, "b");
    EXPECT_EQ(g.incomplete[0].missing, "dat");
    EXPECT_EQ(g.incomplete[1].name, "c");
    EXPECT_EQ(g.incomplete[1].missing, "cfg");
    EXPECT_EQ(g.ignored, (std::vector<std::string>{"notes.txt", "noext"}));
}

TEST(LibraryFormats, BytesAndSampleRates) {
    const std::pair<double, const char*> bytes[] = {
        {0, "0 KB"},          {-5, "0 KB"},           {NAN, "0 KB"},
        {500, "1 KB"},        {1536, "2 KB"},         {1048576, "1.0 MB"},
        {5.5 * 1048576, "5.5 MB"}, {1073741824, "1.00 GB"}, {2.5 * 1073741824, "2.50 GB"}};
    // Zero, negative and NaN sizes all show 0 KB, and 500 bytes still shows 1 KB. Sizes use 1024
    // steps, with MB shown to one decimal and GB to two.
    for (const auto& [n, s] : bytes) EXPECT_EQ(formatBytes(n), s) << n;

    const std::pair<std::optional<double>, const char*> rates[] = {
        {std::nullopt, ""}, {0.0, ""},         {INFINITY, ""},       {1000.0, "1 kHz"},
        {1200.0, "1.2 kHz"}, {9600.0, "9.6 kHz"}, {999.6, "1000 Hz"}, {50.4, "50 Hz"}};
    // A missing, zero or infinite rate gives an empty string. From 1000 Hz up, the rate is shown
    // in kHz without a trailing .0. Below that it is rounded to whole Hz, so 999.6 stays in Hz as
    // "1000 Hz".
    for (const auto& [hz, s] : rates) EXPECT_EQ(formatSampleRate(hz), s);
}

TEST(LibraryFormats, TimesAndDateKeys) {
    EXPECT_EQ(formatRecordingTime("2020-05-10T01:24:58.620Z"), "May 10, 2020 01:24:58");
    EXPECT_EQ(formatRecordingTime("2020-05-10T01:24:58.620Z", true), "May 10, 2020 01:24:58.620");
    // Offsets are converted to UTC, so 00:30 +01:00 falls on the previous day. The second argument
    // adds milliseconds, and unparseable or missing input gives an empty string.
    EXPECT_EQ(formatRecordingTime("2021-01-01T00:30:00+01:00"), "Dec 31, 2020 23:30:00");
    EXPECT_EQ(formatRecordingTime("yesterday"), "");
    EXPECT_EQ(formatRecordingTime(std::nullopt), "");
    // Only a complete year-month-day key is turned into a date; anything else is returned
    // unchanged.
    EXPECT_EQ(formatDateKey("2024-03-05"), "Mar 5, 2024");
    EXPECT_EQ(formatDateKey("2024-03"), "2024-03");
    EXPECT_EQ(formatDateKey("2024--05"), "2024--05");
    EXPECT_EQ(formatDateKey("none"), "none");
}

TEST(LibraryDates, IsoRoundTripAndRejects) {
    EXPECT_EQ(formatIsoDateTime(*parseIsoDateTime("1999-12-31T23:59:59.123Z")),
              "1999-12-31T23:59:59.123Z");
    // A date alone means midnight UTC, which is 0 ms for the epoch date.
    EXPECT_EQ(parseIsoDateTime("1970-01-01"), 0.0);
    // Rejected in turn: a day past the month's end, month 13, hour 25, an unknown zone suffix, an
    // empty string and a month without its leading zero.
    for (const char* bad : {"2024-02-30", "2024-13-01", "2024-01-01T25:00", "2024-01-01T10:00Q",
                            "", "2024-1-01"})
        EXPECT_EQ(parseIsoDateTime(bad), std::nullopt) << bad;
}

TEST(LibraryViews, RowViewAndMergeNaming) {
    LibraryRecording r = rec("local:1", "Feeder.cff", {}, "2024-01-01T00:00:00.000Z");
    r.updatedAt = "2024-01-02T00:00:00.000Z";
    r.merged = true;
    r.sizeBytes = 42;
    RecordingView v = toRecordingView(r);
    // Without a trigger time, the row's recording timestamp falls back to the date added. The
    // merged flag appears as a "merged" tag.
    EXPECT_EQ(v.recording_timestamp, r.addedAt);
    EXPECT_EQ(v.tags, (std::vector<std::string>{"merged"}));
    EXPECT_EQ(v.file_size_bytes, 42);
    EXPECT_EQ(v.updated_at, r.updatedAt);
    r.triggerTime = "2020-01-01T00:00:00.000Z";
    r.merged = false;
    v = toRecordingView(r);
    EXPECT_EQ(v.recording_timestamp, *r.triggerTime);
    EXPECT_TRUE(v.tags.empty());

    RecordingView a, b;
    a.station_name = "Sub/Station 1 (Ω)";
    a.file_name = "a.cff";
    b.file_name = "line b.CFG";
    // Each byte that is not a letter or digit becomes an underscore, and the two-byte Ω gives two,
    // hence five underscores in a row. B has no station, so its file name without extension is
    // used, and ".cff" is appended.
    EXPECT_EQ(mergedRecordingFileName(a, b), "Merged_Sub_Station_1_____line_b.cff");
    a.station_name = std::string(40, 'x');
    // A station longer than 30 characters is cut to 30.
    EXPECT_EQ(mergedRecordingFileName(a, b), "Merged_" + std::string(30, 'x') + "_line_b.cff");
    EXPECT_EQ(mergedRecordingNotes(a, b, "Aligned by trigger"),
              "Merged from: a.cff + line b.CFG\nAligned by trigger");
}

TEST(LibraryImport, DisplayNamesAndExportPaths) {
    LoadedFileSet set;
    set.name = "stem";
    // The CFF name is preferred, then the CFG name, then the set's stem.
    EXPECT_EQ(importDisplayName(set), "stem");
    set.files.cfg = NamedBytes{"r.cfg", ""};
    EXPECT_EQ(importDisplayName(set), "r.cfg");
    set.files.cff = NamedBytes{"r.cff", ""};
    EXPECT_EQ(importDisplayName(set), "r.cff");

    // A companion path replaces the extension regardless of case, or appends one when there is
    // none.
    EXPECT_EQ(companionExportPath("/tmp/out.CFG", "dat"), "/tmp/out.dat");
    EXPECT_EQ(companionExportPath("/tmp/out", "hdr"), "/tmp/out.hdr");
    EXPECT_EQ(exportDialogTitle("Feeder.cfg"),
              "Export Feeder (the .dat file is saved next to the .cfg file)");
    EXPECT_EQ(filesMissingMessage("x.cff"),
              "The files of x.cff are missing from the library. Delete it from the library and "
              "import it again.");
}

TEST(LibraryErrors, Conversion) {
    // A detail mentioning quota in any case, or the QuotaExceededError name, maps to the quota
    // code and message. Other errors keep the given message, add the detail in parentheses when
    // there is one, and use the unavailable code.
    auto q = toLibraryError("Error", "disk QUOTA reached", messages::WRITE);
    EXPECT_EQ(q.codeName(), "quota");
    EXPECT_EQ(q.what(), std::string(messages::QUOTA));
    EXPECT_EQ(toLibraryError("QuotaExceededError", "", messages::WRITE).codeName(), "quota");
    auto u = toLibraryError("Error", "disk I/O error", messages::WRITE);
    EXPECT_EQ(u.codeName(), "unavailable");
    EXPECT_STREQ(u.what(), "The recordings library could not be saved. (disk I/O error)");
    EXPECT_STREQ(toLibraryError("Error", "", messages::READ_ALL).what(),
                 "The recordings library could not be read.");
}
