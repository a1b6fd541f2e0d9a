/*
 * Builds a row of checkable tool buttons, one per entry of vv::PROTECTION_TAB_IDS, kept in
 * m_buttons by id, and reports a click as itemChosen with that id. The setters walk the same map:
 * setOffered shows only the listed ids, setActive checks only the matching one, and
 * setAvailability dims each button for which vv::dimmedTabReason gives a reason. The dimming is
 * also recorded in the "dimmed" property, which isDimmed reads back.
 */
#include "ui/viewer/protection_sub_tabs.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace velmor::ui {

namespace vv = velmor::viewer;

ProtectionSubTabs::ProtectionSubTabs(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("protectionSubTabs"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Protection"), this);
    caption->setObjectName(QStringLiteral("protectionCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    row->addWidget(caption);
    row->addSpacing(8);
    for (size_t i = 0; i < vv::PROTECTION_TAB_IDS.size(); ++i) {
        // PROTECTION_TAB_LABELS is read at the same index i, so it must hold at least as many
        // entries as PROTECTION_TAB_IDS.
        const QString id = QString::fromUtf8(vv::PROTECTION_TAB_IDS[i].data(),
                                             qsizetype(vv::PROTECTION_TAB_IDS[i].size()));
        const QString label = QString::fromUtf8(vv::PROTECTION_TAB_LABELS[i].data(),
                                                qsizetype(vv::PROTECTION_TAB_LABELS[i].size()));
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("subtab-") + id);
        button->setText(label);
        button->setAccessibleName(label);
        button->setToolTip(label);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // The id is captured by value so each button reports its own id; a click also toggles the
        // button's own check mark, and only setActive unchecks the others.
        connect(button, &QToolButton::clicked, this, [this, id] { emit itemChosen(id); });
        row->addWidget(button);
        m_buttons.insert(id, button);
    }
    row->addStretch(1);
}

void ProtectionSubTabs::setOffered(const QSet<QString>& ids) {
    // Ids with no button are ignored, and an empty set hides every button.
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
        it.value()->setVisible(ids.contains(it.key()));
}

void ProtectionSubTabs::setActive(const QString& tab) {
    // An id that no button has leaves all of them unchecked.
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
        it.value()->setChecked(it.key() == tab);
}

// With no availability every button gets its label back as tooltip, an empty accessible
// description and no effect.
void ProtectionSubTabs::setAvailability(const std::optional<vv::TabAvailability>& availability) {
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        QToolButton* button = it.value();
        const auto reason = availability
                                ? vv::dimmedTabReason(it.key().toStdString(), *availability)
                                : std::nullopt;
        // The text is the label set in the constructor, so the tooltip falls back to it.
        const QString label = button->text();
        button->setToolTip(reason ? QString::fromStdString(*reason) : label);
        button->setAccessibleDescription(reason ? QString::fromStdString(*reason) : QString());
        // isDimmed reads this property; the opacity effect below only changes the drawing.
        button->setProperty("dimmed", reason.has_value());
        if (reason) {
            auto* effect = new QGraphicsOpacityEffect(button);
            effect->setOpacity(0.45);
            // The widget deletes any effect it already had when a new one or nullptr is set, so
            // repeated calls replace the effect rather than stack effects.
            button->setGraphicsEffect(effect);
        } else {
            button->setGraphicsEffect(nullptr);
        }
    }
}

bool ProtectionSubTabs::isDimmed(const QString& id) const {
    // An unknown id gives a null button, which reads as not dimmed.
    const QToolButton* button = m_buttons.value(id);
    return button && button->property("dimmed").toBool();
}

}  // namespace velmor::ui
