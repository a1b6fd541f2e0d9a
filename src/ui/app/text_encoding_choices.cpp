/*
 * Keeps the per-workspace code page choices as one JSON object stored as text in the text store.
 * Every call parses the stored text again. ordered_json keeps insertion order, so the first key is
 * always the oldest choice and the last is the newest.
 */
#include "ui/app/text_encoding_choices.h"

#include <nlohmann/json.hpp>

#include "ui/app/text_store.h"

namespace velmor::ui {

namespace {

// The stored object in its stored order (oldest choice first); an unreadable
// value reads as no choices.
nlohmann::ordered_json load(const TextStore& store) {
    const auto text = store.value(QString::fromLatin1(TextEncodingChoices::KEY));
    if (!text)
        return nlohmann::ordered_json::object();
    // Parsing with no callback and exceptions off gives a discarded value for bad text. That value
    // is not an object, so broken storage reads as no choices.
    auto parsed = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (!parsed.is_object())
        return nlohmann::ordered_json::object();
    return parsed;
}

}  // namespace

std::map<std::string, std::string> TextEncodingChoices::all() const {
    std::map<std::string, std::string> out;
    const auto choices = load(m_store);
    // Entries whose value is not a string are left out rather than failing the whole read.
    for (const auto& [id, name] : choices.items())
        if (name.is_string())
            out[id] = name.get<std::string>();
    return out;
}

std::optional<std::string> TextEncodingChoices::choiceFor(const std::string& workspaceId) const {
    const auto choices = load(m_store);
    const auto it = choices.find(workspaceId);
    if (it == choices.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool TextEncodingChoices::setChoice(const std::string& workspaceId,
                                    const std::optional<std::string>& encoding) {
    auto choices = load(m_store);
    // Erasing before inserting moves a re-chosen id to the end. With 500 kept, a 501st distinct
    // choice removes the first key. A nullopt encoding only erases, which brings back detection.
    choices.erase(workspaceId);
    if (encoding) {
        choices[workspaceId] = *encoding;  // the newest last
        while (choices.size() > MAX_CHOICES)
            choices.erase(choices.begin());
    }
    return m_store.setValue(QString::fromLatin1(KEY), QString::fromStdString(choices.dump()));
}

}  // namespace velmor::ui
