#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "ui/app/recording_loader.h"
#include "ui/app/toasts.h"

namespace velmor::ui {

struct ImportOutcome {
    int added = 0;
    int existing = 0;
    QList<LoadFailure> failed;
};

// The toast shown after recordings were added to the library; nothing when
// there is nothing to say.
std::optional<Toast> importMessage(const ImportOutcome& outcome);

}  // namespace velmor::ui
