#pragma once

// The records of the recording library and its one error type.
//
// A LibraryRecording is the summary kept in memory for listing; the file bytes
// live in LibraryFiles and are read only to open, export or merge. Date-times
// are ISO 8601 UTC texts with milliseconds ("2026-01-31T08:15:00.000Z").

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/file_set.h"

namespace velmor::library {

// The file kinds a library recording may hold, in storage order.
constexpr std::string_view FILE_KINDS[] = {"cff", "cfg", "dat", "hdr", "inf"};

bool isFileKind(std::string_view kind);

struct FileSummary {
    std::string name;
    long long size = 0;
    bool operator==(const FileSummary&) const = default;
};

struct LibraryRecording {
    // LibraryMetadata members
    std::string stationName;
    std::string deviceId;
    std::optional<std::string> triggerTime;
    double durationMs = 0;
    double sampleRateHz = 0;
    double nominalFrequency = 0;
    int analogChannels = 0;
    int digitalChannels = 0;
    int revisionYear = 0;

    std::string id;
    std::string name;
    std::map<std::string, FileSummary> files;  // kind → summary
    long long sizeBytes = 0;
    std::optional<std::string> sourcePath;
    bool merged = false;
    std::string notes;
    std::string addedAt;
    std::string updatedAt;
    std::optional<std::string> lastOpenedAt;

    void setMetadata(const comtrade::LibraryMetadata& m);
    bool operator==(const LibraryRecording&) const = default;
};

// A recording's stored files: kind → {file name, bytes}.
struct LibraryFiles {
    std::string id;
    std::map<std::string, comtrade::NamedBytes> files;
};

constexpr std::string_view DEFAULT_FOLDER_COLOR = "#3b82f6";

struct LibraryFolder {
    std::string id;
    std::string user_id;
    std::string name;
    std::string description;
    std::string color{DEFAULT_FOLDER_COLOR};
    std::optional<long long> sort_order;  // missing counts as 0
    std::string created_at;
    std::string updated_at;
    bool operator==(const LibraryFolder&) const = default;
};

struct LibraryFolderItem {
    std::string id;
    std::string folder_id;
    std::string recording_id;
    std::optional<std::string> date_label;  // YYYY-MM-DD
    std::string added_at;
    bool operator==(const LibraryFolderItem&) const = default;
};

// A recording's files as loaded from disk, a drop or the library.
struct LoadedFileSet {
    comtrade::RecordingFileSet files;
    std::string name;
    std::optional<std::string> path;
};

enum class LibraryErrorCode { Quota, Unavailable, Invalid, NotFound };

// "quota", "unavailable", "invalid" or "not_found".
std::string_view libraryErrorCodeName(LibraryErrorCode code);

class LibraryError : public std::runtime_error {
public:
    LibraryError(LibraryErrorCode code, const std::string& message)
        : std::runtime_error(message), m_code(code) {}
    LibraryErrorCode code() const { return m_code; }
    std::string_view codeName() const { return libraryErrorCodeName(m_code); }
    static constexpr std::string_view NAME = "LibraryError";

private:
    LibraryErrorCode m_code;
};

// User-facing texts of the library.
namespace messages {
inline constexpr std::string_view QUOTA =
    "There is not enough free disk space for Velmor's recordings library. Free some space on "
    "this computer, or delete recordings you no longer need from the library, then try again.";
inline constexpr std::string_view NO_STORAGE =
    "Velmor's recordings library storage on this computer is not available.";
inline constexpr std::string_view IN_USE = "The recordings library is in use by another window.";
inline constexpr std::string_view OPEN_FAILED = "The recordings library could not be opened.";
inline constexpr std::string_view READ_ALL = "The recordings library could not be read.";
inline constexpr std::string_view READ_FILES =
    "The recording's files could not be read from the library.";
inline constexpr std::string_view WRITE = "The recordings library could not be saved.";
inline constexpr std::string_view NEEDS_FILES =
    "A recording needs a .cff file, or a .cfg file with its .dat file.";
inline constexpr std::string_view FOLDER_NEEDS_NAME = "A folder needs a name.";
inline constexpr std::string_view NOT_IN_LIBRARY = "This recording is no longer in the library.";
inline constexpr std::string_view CONTENTS_UNREADABLE = "Its contents could not be read.";
inline constexpr std::string_view NOT_COMTRADE = "It is not a readable COMTRADE recording.";
inline constexpr std::string_view DISK_FULL_REST = "Not imported: the disk is full.";
inline constexpr std::string_view MERGED_NOT_SAVED = "The merged recording could not be saved.";
}  // namespace messages

// "The files of {name} are missing from the library. Delete it from the
// library and import it again."
std::string filesMissingMessage(std::string_view name);

// Error conversion: a LibraryError passes through; an error whose name is
// "QuotaExceededError" or whose message mentions "quota" (any case) becomes
// "quota"; anything else "unavailable" with the context message, followed by
// " (message)" when there is one.
LibraryError toLibraryError(std::string_view errorName, std::string_view errorMessage,
                            std::string_view context);

}  // namespace velmor::library
