#pragma once

#include <QFrame>
#include <functional>

#include "core/viewer/comtrade_export.h"

class QAbstractButton;
class QPushButton;

namespace velmor::ui {

// The "Export COMTRADE" popover under the toolbar's download button: which
// channels ("Visible only" / "All channels"), the time range when the chart
// is zoomed ("Current view" / "Full recording"), the format ("CFF" /
// "CFG + DAT"), "Include annotations" when there are any, and the export
// button named after the format. Exporting hands the choice over and closes
// the popover; a click outside closes it without exporting.
class ComtradeExportPopover : public QFrame {
public:
    static constexpr int WIDTH = 256;

    ComtradeExportPopover(bool zoomed, bool hasAnnotations,
                          std::function<void(const velmor::viewer::ComtradeExportChoice&)> onExport,
                          QWidget* parent = nullptr);

    // Centred under `anchor`, 8 px below it.
    void showUnder(const QWidget* anchor);
    QPushButton* exportButton() const { return m_export; }
    // The option button or checkbox with this text, or null.
    QAbstractButton* option(const QString& text) const;
    velmor::viewer::ComtradeExportChoice choice() const;

private:
    std::function<void(const velmor::viewer::ComtradeExportChoice&)> m_onExport;
    QAbstractButton* m_visibleOnly;
    QAbstractButton* m_currentView = nullptr;
    QAbstractButton* m_cff;
    QAbstractButton* m_annotations = nullptr;
    QPushButton* m_export;
};

}  // namespace velmor::ui
