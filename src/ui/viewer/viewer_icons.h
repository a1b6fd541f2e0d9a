#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace velmor::ui {

// Small line icons of the viewer page, drawn in code so the page needs no
// image files: "waveforms", "phasors", "readout", "compute", "power",
// "harmonics", "fault-id", "fault-location", "protection", "report", "zoom",
// "pan", "reset", "ab", "rms", "minus", "plus", "heights", "capture",
// "export", "fault-window", "list", "annotate", "clear", "panel-left",
// "panel-bottom", "channels", "chevron", "bolt". An unknown name gives a dot.
QIcon viewerIcon(const QString& name, const QColor& color = QColor(0x47, 0x55, 0x69));

}  // namespace velmor::ui
