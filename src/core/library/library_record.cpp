/*
 * Small helpers behind the library records. They check a file kind against FILE_KINDS, copy a
 * parsed metadata summary into a LibraryRecording, name the error codes, and turn a storage
 * error's name and message into a LibraryError.
 */
#include "core/library/library_record.h"
#include "core/comtrade/text.h"

#include <algorithm>
#include <cctype>

namespace velmor::library {

// Exact, case-sensitive match, so callers pass a kind that is already lower-case.
bool isFileKind(std::string_view kind) {
    return std::find(std::begin(FILE_KINDS), std::end(FILE_KINDS), kind) != std::end(FILE_KINDS);
}

// Copies only the metadata summary. id, name, files, notes and the timestamps keep their values.
void LibraryRecording::setMetadata(const comtrade::LibraryMetadata& m) {
    stationName = m.stationName;
    deviceId = m.deviceId;
    triggerTime = m.triggerTime;
    durationMs = m.durationMs;
    sampleRateHz = m.sampleRateHz;
    nominalFrequency = m.nominalFrequency;
    analogChannels = m.analogChannels;
    digitalChannels = m.digitalChannels;
    revisionYear = m.revisionYear;
}

std::string_view libraryErrorCodeName(LibraryErrorCode code) {
    switch (code) {
        case LibraryErrorCode::Quota: return "quota";
        case LibraryErrorCode::Unavailable: return "unavailable";
        case LibraryErrorCode::Invalid: return "invalid";
        case LibraryErrorCode::NotFound: return "not_found";
    }
    // Reached only for a value outside the four enumerators.
    return "unavailable";
}

std::string filesMissingMessage(std::string_view name) {
    return "The files of " + std::string(name) +
           " are missing from the library. Delete it from the library and import it again.";
}

LibraryError toLibraryError(std::string_view errorName, std::string_view errorMessage,
                            std::string_view context) {
    // Only ASCII letters are lowered, which is enough to find "quota" in any case.
    const std::string lower = comtrade::toLowerAscii(errorMessage);
    // The quota case returns the fixed QUOTA text and drops both the context and the original
    // message.
    if (errorName == "QuotaExceededError" || lower.find("quota") != std::string::npos)
        return LibraryError(LibraryErrorCode::Quota, std::string(messages::QUOTA));
    std::string message(context);
    // E.g. context WRITE with message "disk error" gives "The recordings library could not be
    // saved. (disk error)".
    if (!errorMessage.empty()) message += " (" + std::string(errorMessage) + ")";
    return LibraryError(LibraryErrorCode::Unavailable, message);
}

}  // namespace velmor::library
