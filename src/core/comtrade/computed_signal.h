#pragma once

// A channel derived sample by sample from recording channels (or from other
// computed signals). It lives beside a Recording, never inside it; in every
// index that covers both, computed signals follow the analog channels
// (analog count + position in the signal list).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmor::comtrade {

struct ComputedSignal {
    std::string id;            // "cs_<ms since 1970>_<six base-36 characters>"
    std::string templateType;  // the template's `type`
    std::string name;
    std::vector<int> sourceChannelIndices;  // < A: analog position; A + k: computed signal k
    std::string unit;
    std::vector<double> data;  // one value per recording time stamp, unscaled sources
    std::string color;
    bool visible = true;
    std::optional<std::map<std::string, double>> params;
};

}  // namespace velmor::comtrade
