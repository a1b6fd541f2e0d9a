#pragma once

// A horizontal legend row for the kit's charts: one entry per line (or group
// of lines), each a line swatch and the entry's name. A click on an entry
// toggles it; a double-click isolates it, and a double-click on the only
// shown entry shows every entry again. Hidden entries are drawn faded.
//
// The legend holds no chart: it reports clicks through `clicked` and
// `doubleClicked` (the owning chart applies `legendToggle` /
// `legendIsolate` and feeds the result back with `setVisibleEntries`).
// Entries are checkable buttons, so the accessibility tree shows each
// entry's name and whether it is shown, and the keyboard toggles them
// (Space) or isolates them (Enter).

#include <QString>
#include <QWidget>
#include <vector>

#include "ui/charts/plot_style.h"

class QAbstractButton;
class QHBoxLayout;

namespace velmor::ui::charts {

struct LegendEntry {
    QString name;
    LineStyle line;
    MarkerShape marker = MarkerShape::None;
    QColor fill;  // a filled swatch (zones) when valid
};

class ChartLegend : public QWidget {
    Q_OBJECT

public:
    explicit ChartLegend(QWidget* parent = nullptr);

    void setEntries(const std::vector<LegendEntry>& entries);
    void setVisibleEntries(const std::vector<bool>& visible);
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);  // Qt::AlignLeft (default) or Qt::AlignRight

    int count() const;
    // The entry's button (tests and keyboard focus); null out of range.
    QAbstractButton* entryButton(int i) const;

signals:
    void clicked(int index);
    void doubleClicked(int index);

private:
    QHBoxLayout* m_row = nullptr;
    std::vector<QAbstractButton*> m_buttons;
    QColor m_text;
    bool m_alignRight = false;
};

}  // namespace velmor::ui::charts
