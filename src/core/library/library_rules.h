#pragma once

// The library's pure rules: names, sorting, filtering, grouping, formats, and
// the parts of import, export and merge that do not touch storage.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/file_set.h"
#include "core/library/library_record.h"

namespace velmor::library {

struct Option {
    std::string_view value;
    std::string_view label;
};

constexpr std::array<Option, 5> LIBRARY_SORT_OPTIONS = {{
    {"created_at", "Date added"},
    {"recording_timestamp", "Recording date"},
    {"last_opened", "Last opened"},
    {"file_name", "Name"},
    {"station_name", "Station name"},
}};

constexpr std::array<Option, 3> LIBRARY_FILTER_OPTIONS = {{
    {"all", "All recordings"},
    {"new", "Not opened yet"},
    {"opened", "Opened"},
}};

// Folder colours in swatch order; a new folder starts with the first.
constexpr std::array<std::string_view, 8> FOLDER_COLORS = {
    "#3b82f6", "#8b5cf6", "#ec4899", "#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4"};

bool isFolderColor(std::string_view color);

// --- names

// Trimmed, the text after the last "/" or "\", trimmed again.
std::string cleanRecordingName(std::string_view name);

// One trailing .cff/.cfg/.dat/.hdr/.inf (any case) removed; the name unchanged
// when that would leave nothing.
std::string displayBase(std::string_view name);

// A file name safe on every file system: displayBase with < > : " / \ | ? *
// and control characters replaced by "_", trimmed, "recording" when empty,
// then "." and the extension.
std::string exportFileName(std::string_view name, std::string_view extension);

// A random identifier for folders and folder items (UUID version 4).
std::string newLibraryId();

// --- sorting and filtering

std::string normalizeSortKey(std::string_view key);

// The list views sort, filter and group references into the library's
// snapshot: 5,000 records are re-filtered on every keystroke, and copying the
// records each time would cost more than the filtering.
using RecordingRefs = std::vector<const LibraryRecording*>;
RecordingRefs recordingRefs(const std::vector<LibraryRecording>& recordings);
void sortRecordingRefs(RecordingRefs& refs, std::string_view sortKey);
RecordingRefs filterRecordingRefs(const RecordingRefs& refs, std::string_view query,
                                  std::string_view filter);
RecordingRefs ungroupedRecordingRefs(const std::vector<LibraryRecording>& recordings,
                                     const std::vector<LibraryFolderItem>& items);

std::vector<LibraryRecording> sortRecordings(std::vector<LibraryRecording> recordings,
                                             std::string_view sortKey);

// filter: "all", "new" (never opened) or "opened".
std::vector<LibraryRecording> filterRecordings(const std::vector<LibraryRecording>& recordings,
                                               std::string_view query, std::string_view filter);

std::vector<LibraryFolder> sortFolders(std::vector<LibraryFolder> folders);
long long nextFolderSortOrder(const std::vector<LibraryFolder>& folders);
std::map<std::string, int> folderCounts(const std::vector<LibraryFolderItem>& items);
std::vector<LibraryRecording> ungroupedRecordings(const std::vector<LibraryRecording>& recordings,
                                                  const std::vector<LibraryFolderItem>& items);
// folder id → distinct non-null labels, newest first.
std::map<std::string, std::vector<std::string>> existingDateLabels(
    const std::vector<LibraryFolderItem>& items);

// --- grouping

// triggerTime as a UTC "YYYY-MM-DD", or nothing when absent or unparsable.
std::optional<std::string> recordingDateKey(const LibraryRecording& recording);

struct RecordingDateGroup {
    std::optional<std::string> key;
    std::vector<LibraryRecording> recordings;
};
struct RecordingDateRefGroup {
    std::optional<std::string> key;
    RecordingRefs recordings;
};
// Newest date first, recordings without a date last; list order kept inside.
std::vector<RecordingDateRefGroup> groupRecordingRefsByDate(const RecordingRefs& list);
std::vector<RecordingDateGroup> groupByRecordingDate(const std::vector<LibraryRecording>& list);

struct IncompleteSet {
    std::string name;
    std::string missing;  // "cfg" or "dat"
};

struct RecordingFileGroups {
    std::vector<LoadedFileSet> sets;
    std::vector<IncompleteSet> incomplete;
    std::vector<std::string> ignored;
};
// Loose files (from a drop or a chooser) grouped into recordings.
RecordingFileGroups groupRecordingFiles(const std::vector<comtrade::NamedBytes>& files);

// --- formats

std::string formatBytes(double bytes);
std::string formatSampleRate(std::optional<double> hz);
std::string formatRecordingTime(const std::optional<std::string>& dateTime,
                                bool withMilliseconds = false);
std::string formatDateKey(std::string_view key);

// The row form used by the shared folder view and the merge dialog.
struct RecordingView {
    std::string id;
    std::string user_id;
    std::string file_name;
    std::string station_name;
    std::string device_id;
    std::optional<std::string> device_id_fk;
    std::string recording_timestamp;
    double duration_ms = 0;
    double sample_rate_hz = 0;
    int analog_channel_count = 0;
    int digital_channel_count = 0;
    std::vector<std::string> channel_names;
    long long file_size_bytes = 0;
    std::string storage_path;
    std::string notes;
    std::vector<std::string> tags;
    std::optional<std::string> algorithm_cause;
    std::optional<std::string> human_cause;
    std::string created_at;
    std::string updated_at;
};
RecordingView toRecordingView(const LibraryRecording& recording);

// --- import, export and merge

// The cff file's name, else the cfg file's name, else the set's name.
std::string importDisplayName(const LoadedFileSet& set);
std::string importDisplayName(const comtrade::RecordingFileSet& files, const std::string& setName);

struct ImportFailure {
    std::string name;
    std::string message;
    bool operator==(const ImportFailure&) const = default;
};

struct ImportResult {
    std::vector<LibraryRecording> added;
    std::vector<LibraryRecording> existing;
    std::vector<ImportFailure> failed;
};

// "Export {displayBase} (the .dat file is saved next to the .cfg file)"
std::string exportDialogTitle(std::string_view recordingName);

// Where a companion file goes when a .cfg is exported to `cfgPath`: the path
// with a trailing ".cfg" (any case) removed, then "." and the kind.
std::string companionExportPath(std::string_view cfgPath, std::string_view kind);

// "Merged_{a}_{b}.cff" from each source's station name, else the displayBase
// of its file name, with characters other than A-Z a-z 0-9 _ - replaced by "_"
// and cut to 30 characters.
std::string mergedRecordingFileName(const RecordingView& a, const RecordingView& b);

// "Merged from: {a file} + {b file}\n{alignment}"
std::string mergedRecordingNotes(const RecordingView& a, const RecordingView& b,
                                 std::string_view alignmentText);

// The three sample recordings shipped with the program, in order.
constexpr std::array<std::string_view, 3> SAMPLE_RECORDING_FILES = {
    "sample-feeder-fault.cff", "sample-transformer-fault.cff", "sample-distance-fault.cff"};

}  // namespace velmor::library
