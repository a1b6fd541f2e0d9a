#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/viewer/page_rules.h"

class QToolButton;

namespace velmor::ui {

// The bar over the four protection tabs: the caption "Protection" and the
// buttons "Directional", "Differential", "Distance", "Overcurrent" (those
// offered). A tab that cannot work on the recording stays selectable but is
// drawn dimmed, with the reason as its tooltip and accessible description.
class ProtectionSubTabs : public QWidget {
    Q_OBJECT
public:
    explicit ProtectionSubTabs(QWidget* parent = nullptr);

    void setOffered(const QSet<QString>& ids);
    void setActive(const QString& tab);
    // The reasons come from the recording's channels; none without one.
    void setAvailability(const std::optional<velmor::viewer::TabAvailability>& availability);
    QToolButton* button(const QString& id) const { return m_buttons.value(id); }
    bool isDimmed(const QString& id) const;

signals:
    void itemChosen(const QString& id);

private:
    QMap<QString, QToolButton*> m_buttons;
};

}  // namespace velmor::ui
