#pragma once

// Reading and writing JSON members the way the viewer's stored records need:
// numbers that are not finite are written as null; a member of the wrong
// kind (or absent) leaves the value as it is, and null clears an optional.
// Internal to the viewer core library.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/viewer/settings_json.h"

namespace velmor::viewer::json_members {

using OJ = nlohmann::ordered_json;
using J = nlohmann::json;

inline OJ num(double v) {
    return jsonNumberOrNull(v);
}

template <typename T>
OJ optNum(const std::optional<T>& v) {
    return v ? num(static_cast<double>(*v)) : OJ(nullptr);
}

inline const J* member(const J& j, const char* key) {
    return jsonMember(j, key);
}

inline void read(const J& j, const char* key, double& out) {
    if (auto m = member(j, key); m && m->is_number()) {
        const double v = m->get<double>();
        if (std::isfinite(v))
            out = v;
    }
}

inline void read(const J& j, const char* key, int& out) {
    if (auto m = member(j, key); m && m->is_number()) {
        const double v = m->get<double>();
        if (std::isfinite(v) && std::fabs(v) < 2e9)
            out = static_cast<int>(v);
    }
}

inline void read(const J& j, const char* key, bool& out) {
    if (auto m = member(j, key); m && m->is_boolean())
        out = m->get<bool>();
}

inline void read(const J& j, const char* key, std::string& out) {
    if (auto m = member(j, key); m && m->is_string())
        out = m->get<std::string>();
}

// Optional members: null clears, a value of the right type sets, anything
// else (or absence) keeps.
inline void read(const J& j, const char* key, std::optional<double>& out) {
    if (auto m = member(j, key)) {
        if (m->is_null()) {
            out.reset();
        } else if (m->is_number() && std::isfinite(m->get<double>())) {
            out = m->get<double>();
        }
    }
}

inline void read(const J& j, const char* key, std::optional<int>& out) {
    if (auto m = member(j, key)) {
        if (m->is_null()) {
            out.reset();
        } else if (m->is_number() && std::fabs(m->get<double>()) < 2e9) {
            out = static_cast<int>(m->get<double>());
        }
    }
}

inline void read(const J& j, const char* key, std::optional<std::string>& out) {
    if (auto m = member(j, key)) {
        if (m->is_null()) {
            out.reset();
        } else if (m->is_string()) {
            out = m->get<std::string>();
        }
    }
}

inline void read(const J& j, const char* key, std::optional<bool>& out) {
    if (auto m = member(j, key)) {
        if (m->is_null()) {
            out.reset();
        } else if (m->is_boolean()) {
            out = m->get<bool>();
        }
    }
}

// Reads an array member element by element with `readOne` (elements it
// rejects are left out).
template <typename T, typename F>
void readArray(const J& j, const char* key, std::vector<T>& out, F readOne) {
    auto m = member(j, key);
    if (!m || !m->is_array())
        return;
    std::vector<T> list;
    for (const auto& e : *m) {
        if (auto v = readOne(e))
            list.push_back(std::move(*v));
    }
    out = std::move(list);
}

}  // namespace velmor::viewer::json_members
