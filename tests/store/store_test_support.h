#pragma once

#include <filesystem>
#include <string>

#include "core/library/library_record.h"

namespace velmor::store::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path db() const { return m_path / "velmor.db"; }

private:
    std::filesystem::path m_path;
};

std::string fixtureBytes();

// A valid combined recording: the small fixture with its station renamed to
// `station`, and, when padding > 0, a header section of that many bytes.
library::LoadedFileSet combinedSet(const std::string& station, size_t padding = 0);

}  // namespace velmor::store::test
