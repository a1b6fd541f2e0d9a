#pragma once

// The Fault Location settings rows of the "Two-ended" algorithm: which merge
// source is the local end, each end's CT polarity, and a channel mapping
// that overrides the detection by merge prefixes.

#include <functional>

#include "core/comtrade/recording.h"
#include "core/protection/two_ended_settings.h"

class QFormLayout;
class QWidget;

namespace velmor::ui {

// Adds the rows to `form`; every change hands the new settings to `edit`.
void addTwoEndedSettingsRows(QFormLayout* form, QWidget* parent,
                             const protection::TwoEndedSettings& settings,
                             const comtrade::Recording* recording,
                             std::function<void(const protection::TwoEndedSettings&)> edit);

}  // namespace velmor::ui
