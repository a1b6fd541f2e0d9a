/*
 * Applies the rules the library list and its dialogs use on in-memory records: name cleaning and
 * export names, new ids, sorting, searching, folder order, date grouping, grouping of dropped
 * files into recording sets, and display texts. The list functions work on RecordingRefs, pointers
 * into a caller's recordings, so sorting or filtering moves pointers instead of records; the
 * vector variants build refs, run the ref version and copy the pointees out at the end. Dates pass
 * through parseIsoDateTime and formatIsoDateTime, so everything shown or grouped is UTC.
 */
#include "core/library/library_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>

#include "core/comtrade/text.h"
#include "core/library/collation.h"
#include "core/library/date_time.h"

namespace velmor::library {

namespace {

// The extensions are distinct and all four characters long, so at most one matches, and stripping
// removes only the last: "a.cfg.dat" becomes "a.cfg".
constexpr std::string_view RECORDING_EXTENSIONS[] = {".cff", ".cfg", ".dat", ".hdr", ".inf"};
// Indexed by month − 1; both callers check the month is 1..12 first.
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ASCII whitespace only; non-ASCII spaces are kept by trimView.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimView(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    return comtrade::toLowerAscii(s);
}

// Only s is lowered, so suffix must already be lower-case.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// The name without a trailing recording extension (any case), or unchanged.
std::string_view stripRecordingExtension(std::string_view name) {
    for (auto ext : RECORDING_EXTENSIONS)
        if (endsWithNoCase(name, ext))
            return name.substr(0, name.size() - ext.size());
    return name;
}

// A missing or unparsable time counts as minus infinity, so it sorts after every real time in
// descending order and ties with other missing ones.
double timeOf(const std::optional<std::string>& text) {
    if (!text)
        return -std::numeric_limits<double>::infinity();
    auto ms = parseIsoDateTime(*text);
    return ms ? *ms : -std::numeric_limits<double>::infinity();
}

// Descending by time; equal when both are absent.
int compareTimeDesc(double a, double b) {
    // Two missing times are both minus infinity, so they compare equal and the caller falls back
    // to its next key.
    if (a == b)
        return 0;  // includes both minus infinity
    return a > b ? -1 : 1;
}

// Starts from the station name, or the file name without its extension when the station name is
// empty. Each character, stepped by its UTF-8 lead byte, becomes one '_' unless it is an ASCII
// letter, digit, '_' or '-'; the result is cut to 30 bytes. "Zürich" becomes "Z_rich".
std::string safeMergeName(const RecordingView& v) {
    const std::string base = v.station_name.empty() ? displayBase(v.file_name) : v.station_name;
    std::string out;
    for (size_t i = 0; i < base.size();) {
        const auto c = static_cast<unsigned char>(base[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        if (len == 1 && (std::isalnum(c) || c == '_' || c == '-'))
            out += static_cast<char>(c);
        else
            out += '_';
        i += len;
    }
    return out.substr(0, 30);
}

}  // namespace

// Exact, case-sensitive match against FOLDER_COLORS.
bool isFolderColor(std::string_view color) {
    return std::find(FOLDER_COLORS.begin(), FOLDER_COLORS.end(), color) != FOLDER_COLORS.end();
}

std::string cleanRecordingName(std::string_view name) {
    std::string_view s = trimView(name);
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string_view::npos)
        s = s.substr(slash + 1);
    return std::string(trimView(s));
}

// A name that is only an extension, such as ".cfg", is kept whole so the label is not empty.
std::string displayBase(std::string_view name) {
    const std::string_view base = stripRecordingExtension(name);
    return base.empty() ? std::string(name) : std::string(base);
}

// Control bytes and the characters <>:"/\|?* become '_', while bytes of 0x80 and above are kept so
// UTF-8 letters survive. An empty result falls back to "recording". "a/b.cfg" with "cfg" gives
// "a_b.cfg".
std::string exportFileName(std::string_view name, std::string_view extension) {
    std::string base = displayBase(name);
    for (char& c : base) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    }
    std::string out(trimView(base));
    if (out.empty())
        out = "recording";
    return out + "." + std::string(extension);
}

// Random version-4 UUID text. Each thread seeds its own engine once from random_device. The masks
// set the version nibble to 4 and the top two variant bits to 10, and the 36 characters plus the
// terminator fill buf.
std::string newLibraryId() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    uint64_t hi = engine(), lo = engine();
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 10
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return buf;
}

// Unknown keys become "created_at". sortRecordingRefs has no branch of its own for that key, so it
// sorts only by added time, newest first.
std::string normalizeSortKey(std::string_view key) {
    for (const auto& o : LIBRARY_SORT_OPTIONS)
        if (o.value == key)
            return std::string(key);
    return "created_at";
}

// The pointers stay valid only while recordings is neither resized nor destroyed.
RecordingRefs recordingRefs(const std::vector<LibraryRecording>& recordings) {
    RecordingRefs refs;
    refs.reserve(recordings.size());
    for (const auto& r : recordings)
        refs.push_back(&r);
    return refs;
}

namespace {

std::vector<LibraryRecording> copiesOf(const RecordingRefs& refs) {
    std::vector<LibraryRecording> out;
    out.reserve(refs.size());
    for (const LibraryRecording* r : refs)
        out.push_back(*r);
    return out;
}

// Whether `lowerNeedle` (lowered by lowerText) occurs in `text` lowered the
// same way. ASCII text is compared in place; other text is lowered first, so
// letters beyond ASCII (Cyrillic, Greek, ...) match in either case.
bool containsLowered(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.empty())
        return true;
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return lowerText(text).find(lowerNeedle) != std::string::npos;
    if (text.size() < lowerNeedle.size())
        return false;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lowerNeedle.size() && lower(text[i + k]) == lowerNeedle[k])
            ++k;
        if (k == lowerNeedle.size())
            return true;
    }
    return false;
}

}  // namespace

void sortRecordingRefs(RecordingRefs& refs, std::string_view sortKey) {
    const std::string key = normalizeSortKey(sortKey);
    // Each recording's times are read once: parsing them inside the
    // comparison would cost n log n parses on every sort of the list.
    struct Keyed {
        const LibraryRecording* r;
        double primaryTime;
        double added;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(refs.size());
    for (const LibraryRecording* r : refs) {
        // Stays 0 for keys other than the two time keys, and is then not read.
        double primary = 0;
        if (key == "recording_timestamp")
            primary = timeOf(r->triggerTime);
        if (key == "last_opened")
            primary = timeOf(r->lastOpenedAt);
        keyed.push_back({r, primary, timeOf(r->addedAt)});
    }
    const bool byTime = key == "recording_timestamp" || key == "last_opened";
    const bool byName = key == "file_name", byStation = key == "station_name";
    // stable_sort keeps the input order for full ties. Names use compareNatural, so "rec2" comes
    // before "rec10". Any tie falls back to added time, newest first.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        int p = 0;
        if (byTime)
            p = compareTimeDesc(a.primaryTime, b.primaryTime);
        else if (byName)
            p = compareNatural(a.r->name, b.r->name);
        else if (byStation)
            p = compareNatural(a.r->stationName, b.r->stationName);
        if (p != 0)
            return p < 0;
        return compareTimeDesc(a.added, b.added) < 0;
    });
    // Writes the sorted pointers back into refs in place.
    for (size_t i = 0; i < keyed.size(); ++i)
        refs[i] = keyed[i].r;
}

RecordingRefs filterRecordingRefs(const RecordingRefs& refs, std::string_view query,
                                  std::string_view filter) {
    // The query is trimmed and lowered once, and each field is lowered the same way inside
    // containsLowered.
    const std::string q = lowerText(trimView(query));
    RecordingRefs out;
    out.reserve(refs.size());
    for (const LibraryRecording* r : refs) {
        if (!q.empty()) {
            const bool hit = containsLowered(r->name, q) || containsLowered(r->stationName, q) ||
                             containsLowered(r->deviceId, q) || containsLowered(r->notes, q);
            if (!hit)
                continue;
        }
        // Only "opened" and "new" filter; any other filter value keeps every recording that
        // matches the query, in input order.
        if (filter == "opened" && !r->lastOpenedAt)
            continue;
        if (filter == "new" && r->lastOpenedAt)
            continue;
        out.push_back(r);
    }
    return out;
}

// list is a local copy, so refs point into it and copiesOf must run before it goes out of scope.
std::vector<LibraryRecording> sortRecordings(std::vector<LibraryRecording> list,
                                             std::string_view sortKey) {
    RecordingRefs refs = recordingRefs(list);
    sortRecordingRefs(refs, sortKey);
    return copiesOf(refs);
}

std::vector<LibraryRecording> filterRecordings(const std::vector<LibraryRecording>& list,
                                               std::string_view query, std::string_view filter) {
    return copiesOf(filterRecordingRefs(recordingRefs(list), query, filter));
}

std::vector<LibraryFolder> sortFolders(std::vector<LibraryFolder> folders) {
    // Ascending sort_order, with a missing one counted as 0, then oldest created_at first. An
    // unparsable created_at counts as minus infinity and sorts first.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        const long long sa = a.sort_order.value_or(0), sb = b.sort_order.value_or(0);
        if (sa != sb)
            return sa < sb;
        return timeOf(a.created_at) < timeOf(b.created_at);
    });
    return folders;
}

// One past the largest order, with missing ones counted as 0; no folders gives 0. Orders {missing,
// 3} give 4, and only missing orders give 1.
long long nextFolderSortOrder(const std::vector<LibraryFolder>& folders) {
    if (folders.empty())
        return 0;
    long long best = std::numeric_limits<long long>::min();
    for (const auto& f : folders)
        best = std::max(best, f.sort_order.value_or(0));
    return best + 1;
}

// Counts items per folder_id, so a recording listed twice in a folder counts twice. Folders
// without items are absent from the map.
std::map<std::string, int> folderCounts(const std::vector<LibraryFolderItem>& items) {
    std::map<std::string, int> counts;
    for (const auto& i : items)
        ++counts[i.folder_id];
    return counts;
}

RecordingRefs ungroupedRecordingRefs(const std::vector<LibraryRecording>& recordings,
                                     const std::vector<LibraryFolderItem>& items) {
    // The views point into items, which outlives the set within this call.
    std::set<std::string_view> grouped;
    for (const auto& i : items)
        grouped.insert(i.recording_id);
    RecordingRefs out;
    for (const auto& r : recordings)
        if (!grouped.count(r.id))
            out.push_back(&r);
    return out;
}

std::vector<LibraryRecording> ungroupedRecordings(const std::vector<LibraryRecording>& recordings,
                                                  const std::vector<LibraryFolderItem>& items) {
    return copiesOf(ungroupedRecordingRefs(recordings, items));
}

std::map<std::string, std::vector<std::string>> existingDateLabels(
    const std::vector<LibraryFolderItem>& items) {
    // std::greater keeps each folder's distinct labels newest first, because YYYY-MM-DD text
    // orders the same way as the dates. Folders without labels are absent.
    std::map<std::string, std::set<std::string, std::greater<>>> labels;
    for (const auto& i : items)
        if (i.date_label)
            labels[i.folder_id].insert(*i.date_label);
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [folder, set] : labels)
        out[folder].assign(set.begin(), set.end());
    return out;
}

// UTC date of the trigger time, so an offset can change the day: "2026-01-31T00:30+02:00" gives
// "2026-01-30". Returns nothing when the time is missing or unparsable.
std::optional<std::string> recordingDateKey(const LibraryRecording& r) {
    if (!r.triggerTime)
        return std::nullopt;
    auto ms = parseIsoDateTime(*r.triggerTime);
    if (!ms)
        return std::nullopt;
    return utcDateKey(*ms);
}

std::vector<RecordingDateRefGroup> groupRecordingRefsByDate(const RecordingRefs& list) {
    std::vector<RecordingDateRefGroup> groups;
    std::map<std::optional<std::string>, size_t> indexOf;
    // Groups are created in order of first appearance, and each keeps its recordings in list
    // order.
    for (const LibraryRecording* r : list) {
        auto key = recordingDateKey(*r);
        auto [it, added] = indexOf.try_emplace(key, groups.size());
        if (added)
            groups.push_back({std::move(key), {}});
        groups[it->second].recordings.push_back(r);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        // Dated groups come newest first, and the undated group, if any, comes last.
        if (!a.key || !b.key)
            return a.key.has_value() && !b.key.has_value();
        return *a.key > *b.key;
    });
    return groups;
}

std::vector<RecordingDateGroup> groupByRecordingDate(const std::vector<LibraryRecording>& list) {
    std::vector<RecordingDateGroup> out;
    for (auto& g : groupRecordingRefsByDate(recordingRefs(list)))
        out.push_back({std::move(g.key), copiesOf(g.recordings)});
    return out;
}

// kind is the lower-cased text after the last dot; a name with no dot or another extension goes to
// ignored. Files are grouped by their lower-cased name without the extension, so "A.CFG" and
// "a.dat" pair up, and groups keep their first-seen order.
RecordingFileGroups groupRecordingFiles(const std::vector<comtrade::NamedBytes>& files) {
    struct Group {
        std::string key;
        std::map<std::string, const comtrade::NamedBytes*> byKind;
    };
    std::vector<Group> groups;
    RecordingFileGroups out;
    for (const auto& f : files) {
        const size_t dot = f.name.rfind('.');
        const std::string kind = dot == std::string::npos ? "" : lower(f.name.substr(dot + 1));
        if (!isFileKind(kind)) {
            out.ignored.push_back(f.name);
            continue;
        }
        const std::string key = lower(stripRecordingExtension(f.name));
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.key == key; });
        if (it == groups.end()) {
            groups.push_back({key, {}});
            it = groups.end() - 1;
        }
        it->byKind.emplace(kind, &f);  // the first file of a kind wins
    }
    for (const auto& g : groups) {
        auto has = [&](const char* k) { return g.byKind.count(k) > 0; };
        auto file = [&](const char* k) { return *g.byKind.at(k); };
        // A group with a .cff and also a .cfg/.dat pair yields two sets.
        if (has("cff")) {
            LoadedFileSet set;
            set.name = std::string(stripRecordingExtension(file("cff").name));
            set.files.cff = file("cff");
            out.sets.push_back(std::move(set));
        }
        if (has("cfg") && has("dat")) {
            LoadedFileSet set;
            set.name = std::string(stripRecordingExtension(file("cfg").name));
            set.files.cfg = file("cfg");
            set.files.dat = file("dat");
            if (has("hdr"))
                set.files.hdr = file("hdr");
            if (has("inf"))
                set.files.inf = file("inf");
            out.sets.push_back(std::move(set));
        } else if (!has("cff")) {
            if (has("cfg"))
                out.incomplete.push_back(
                    {std::string(stripRecordingExtension(file("cfg").name)), "dat"});
            else if (has("dat"))
                out.incomplete.push_back(
                    {std::string(stripRecordingExtension(file("dat").name)), "cfg"});
        }
    }
    return out;
}

// Uses binary units. Below 1 MiB it shows whole KB, at least 1: 300 gives "1 KB" and 1536 gives "2
// KB". 1572864 gives "1.5 MB". A value that is zero, negative or not finite gives "0 KB".
std::string formatBytes(double n) {
    char buf[64];
    if (!std::isfinite(n) || n <= 0)
        return "0 KB";
    if (n < 1048576) {
        std::snprintf(buf, sizeof buf, "%.0f KB", std::max(1.0, std::round(n / 1024)));
    } else if (n < 1073741824) {
        std::snprintf(buf, sizeof buf, "%.1f MB", n / 1048576);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f GB", n / 1073741824);
    }
    return buf;
}

// 4800 gives "4.8 kHz", 2000 gives "2 kHz", and 50.4 gives "50 Hz". A missing, zero or non-finite
// rate gives an empty text.
std::string formatSampleRate(std::optional<double> hz) {
    if (!hz || *hz == 0 || !std::isfinite(*hz))
        return "";
    char buf[64];
    if (*hz >= 1000) {
        if (std::fmod(*hz, 1000) != 0)
            std::snprintf(buf, sizeof buf, "%.1f kHz", *hz / 1000);
        else
            std::snprintf(buf, sizeof buf, "%.0f kHz", *hz / 1000);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f Hz", std::round(*hz));
    }
    return buf;
}

// Goes through the UTC ISO form, so offsets are applied. The fixed slices pick month, day, year,
// HH:MM:SS and ms: "2026-01-31T08:15:00.000Z" becomes "Jan 31, 2026 08:15:00", with ".000" added
// when milliseconds are wanted.
std::string formatRecordingTime(const std::optional<std::string>& dateTime, bool withMilliseconds) {
    if (!dateTime)
        return "";
    auto ms = parseIsoDateTime(*dateTime);
    if (!ms)
        return "";
    const std::string iso = formatIsoDateTime(*ms);  // YYYY-MM-DDTHH:MM:SS.mmmZ
    const int month = std::stoi(iso.substr(5, 2));
    const int day = std::stoi(iso.substr(8, 2));
    std::string out = std::string(MONTHS[month - 1]) + " " + std::to_string(day) + ", " +
                      iso.substr(0, 4) + " " + iso.substr(11, 8);
    if (withMilliseconds)
        out += "." + iso.substr(20, 3);
    return out;
}

std::string formatDateKey(std::string_view key) {
    // "YYYY-MM-DD" → "Mon D, YYYY"; anything with a missing part unchanged.
    const size_t a = key.find('-');
    const size_t b = a == std::string_view::npos ? a : key.find('-', a + 1);
    if (b == std::string_view::npos)
        return std::string(key);
    const std::string_view y = key.substr(0, a), m = key.substr(a + 1, b - a - 1),
                           d = key.substr(b + 1);
    // Returns -1 for an empty part, a part longer than four characters, or a part with a
    // non-digit.
    auto number = [](std::string_view s) -> int {
        if (s.empty() || s.size() > 4)
            return -1;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const int month = number(m), day = number(d);
    // The day is checked only to be at least 1. "2026-01-05" becomes "Jan 5, 2026".
    if (y.empty() || number(y) < 0 || month < 1 || month > 12 || day < 1)
        return std::string(key);
    return std::string(MONTHS[month - 1]) + " " + std::to_string(day) + ", " + std::string(y);
}

RecordingView toRecordingView(const LibraryRecording& r) {
    RecordingView v;
    v.id = r.id;
    v.file_name = r.name;
    v.station_name = r.stationName;
    v.device_id = r.deviceId;
    // Falls back to the time the recording was added when it has no trigger time.
    v.recording_timestamp = r.triggerTime.value_or(r.addedAt);
    v.duration_ms = r.durationMs;
    v.sample_rate_hz = r.sampleRateHz;
    v.analog_channel_count = r.analogChannels;
    v.digital_channel_count = r.digitalChannels;
    v.file_size_bytes = r.sizeBytes;
    v.notes = r.notes;
    if (r.merged)
        v.tags.push_back("merged");
    v.created_at = r.addedAt;
    v.updated_at = r.updatedAt;
    return v;
}

std::string importDisplayName(const LoadedFileSet& set) {
    return importDisplayName(set.files, set.name);
}

// Prefers the .cff file's name, then the .cfg file's name, then the set name.
std::string importDisplayName(const comtrade::RecordingFileSet& files, const std::string& setName) {
    if (files.cff)
        return files.cff->name;
    if (files.cfg)
        return files.cfg->name;
    return setName;
}

std::string exportDialogTitle(std::string_view recordingName) {
    return "Export " + displayBase(recordingName) +
           " (the .dat file is saved next to the .cfg file)";
}

// Removes a trailing ".cfg" of any case before adding the kind: "D:/x/rec.CFG" with "dat" gives
// "D:/x/rec.dat". A path without ".cfg" just gets ".dat" appended.
std::string companionExportPath(std::string_view cfgPath, std::string_view kind) {
    std::string_view base = cfgPath;
    if (endsWithNoCase(base, ".cfg"))
        base.remove_suffix(4);
    return std::string(base) + "." + std::string(kind);
}

// Station "A B" and, with no station, file "x.cfg" give "Merged_A_B_x.cff".
std::string mergedRecordingFileName(const RecordingView& a, const RecordingView& b) {
    return "Merged_" + safeMergeName(a) + "_" + safeMergeName(b) + ".cff";
}

std::string mergedRecordingNotes(const RecordingView& a, const RecordingView& b,
                                 std::string_view alignmentText) {
    return "Merged from: " + a.file_name + " + " + b.file_name + "\n" + std::string(alignmentText);
}

}  // namespace velmor::library
