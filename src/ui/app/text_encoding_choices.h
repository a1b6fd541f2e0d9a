#pragma once

#include <map>
#include <optional>
#include <string>

namespace velmor::ui {

class TextStore;

// The code page the user chose for a recording's texts, kept per recording:
// one value "velmor_text_encodings" of the interface's key-value storage, a
// JSON object from workspace id (the digest of the recording's files, so the
// choice follows the files wherever they lie) to the code page's name. Only
// choices are kept; "Automatic" removes the recording's entry, so the value
// stays small. The oldest choices go beyond MAX_CHOICES.
class TextEncodingChoices {
public:
    static constexpr const char* KEY = "velmor_text_encodings";
    static constexpr size_t MAX_CHOICES = 500;

    explicit TextEncodingChoices(TextStore& store) : m_store(store) {}

    // Every stored choice, by workspace id (a copy for a worker thread).
    std::map<std::string, std::string> all() const;
    std::optional<std::string> choiceFor(const std::string& workspaceId) const;
    // Nothing: back to detection. False when the value could not be stored.
    bool setChoice(const std::string& workspaceId, const std::optional<std::string>& encoding);

private:
    TextStore& m_store;
};

}  // namespace velmor::ui
