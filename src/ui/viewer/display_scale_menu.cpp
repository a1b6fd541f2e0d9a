/*
 * Provides a tool button that shows whether values are displayed as primary or secondary, and
 * opens a popup for editing the scaling configuration. The popup covers the display mode, the
 * global CT and VT ratios and per-channel ratio overrides for channels detected as current or
 * voltage. Edits never change the held config: each builds a modified copy and emits
 * scalingChanged, and the popup shows new values only after setScaling stores a config and
 * rebuilds it. The popup is created on first open, rebuilt in full by refreshPopup, and watched by
 * an event filter that keeps the button's chevron in step with its visibility.
 */
#include "ui/viewer/display_scale_menu.h"

#include <QButtonGroup>
#include <QDoubleValidator>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/analysis/channel_detection.h"
#include "core/viewer/viewer_texts.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {
namespace {

QString numberText(double v) {
    return QString::fromStdString(velmor::viewer::jsNumberText(v));
}

// A typed ratio field: the number, or 0 when empty or not a number.
double typedValue(const QString& text) {
    // Whitespace is trimmed first; a parse that yields infinity or NaN also gives 0.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

QString ratioText(double primary, double secondary) {
    // A zero or negative secondary gives a ratio of 0 and shows "= 0.0"; 600 : 5 shows "= 120.0",
    // and an infinite quotient shows "—".
    const double ratio = secondary > 0 ? primary / secondary : 0;
    return std::isfinite(ratio) ? QStringLiteral("= ") + QString::number(ratio, 'f', 1)
                                : QStringLiteral("—");
}

QLineEdit* ratioField(double value, QWidget* parent) {
    auto* field = new QLineEdit(numberText(value), parent);
    field->setFixedWidth(72);
    // Typing is limited to 0 through 1e12 with up to 12 decimals in standard notation;
    // editingFinished fires only for acceptable text.
    auto* validator = new QDoubleValidator(0, 1e12, 12, field);
    validator->setNotation(QDoubleValidator::StandardNotation);
    field->setValidator(validator);
    return field;
}

}  // namespace

// Starts from the default scaling and no channels, so the button has a label before any recording
// arrives.
DisplayScaleMenu::DisplayScaleMenu(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("displayScaleMenu"));
    setIcon(viewerIcon(QStringLiteral("bolt")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
    setScaling(comtrade::DEFAULT_SCALING_CONFIG, {});
}

void DisplayScaleMenu::setScaling(const comtrade::ScalingConfig& config,
                                  const std::vector<comtrade::AnalogChannel>& channels) {
    // Only a change from unmixed to mixed opens the per-channel section; other calls keep the
    // user's open or closed choice.
    const bool becameMixed = config.mixedRatios && !m_config.mixedRatios;
    m_config = config;
    m_channels = channels;
    if (becameMixed)
        m_perChannelOpen = true;
    updateText();
    // Rebuilt whenever the popup exists, visible or not, so the next open shows current values.
    if (m_popup)
        refreshPopup();
}

// The mode, and a chevron pointing up while the popover is open.
void DisplayScaleMenu::updateText() {
    // Any display mode other than "secondary" is shown as Primary.
    const QString mode = m_config.displayMode == "secondary" ? QStringLiteral("Secondary")
                                                             : QStringLiteral("Primary");
    const bool open = m_popup && m_popup->isVisible();
    setText(mode + (open ? QStringLiteral(" ▴") : QStringLiteral(" ▾")));
    setToolTip(QStringLiteral("Display values: ") + mode);
    setAccessibleName(toolTip());
}

bool DisplayScaleMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popup && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(this, &DisplayScaleMenu::updateText, Qt::QueuedConnection);
    return QToolButton::eventFilter(watched, event);
}

// Every change made in the popup leaves through here as a scalingChanged signal.
void DisplayScaleMenu::edit(const comtrade::ScalingConfig& config) {
    emit scalingChanged(config);
}

QFrame* DisplayScaleMenu::openMenu() {
    if (!m_popup) {
        // Created once and reused; as a Qt::Popup window it closes on a click outside, and the
        // event filter tracks that for the chevron.
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("displayScalePopover"));
        m_popup->setFrameShape(QFrame::StyledPanel);
        m_popup->setFixedWidth(280);
        m_popup->installEventFilter(this);
        new QVBoxLayout(m_popup);
    }
    refreshPopup();
    // Placed 4 px below the button's bottom-left corner, in global coordinates.
    m_popup->move(mapToGlobal(QPoint(0, height() + 4)));
    m_popup->show();
    return m_popup;
}

void DisplayScaleMenu::refreshPopup() {
    auto* layout = static_cast<QVBoxLayout*>(m_popup->layout());
    // Rebuilding while a field has focus would drop the user's caret; fields
    // commit on editingFinished, after which a rebuild is harmless.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // deleteLater instead of delete, because a rebuild can start from a slot of a widget
        // inside this popup, such as the per-channel header click, which must outlive its own
        // signal.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto* body = new QWidget(m_popup);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    v->addWidget(new QLabel(QStringLiteral("<b>Display Mode</b>"), body));
    auto* modes = new QHBoxLayout;
    // Exactly one mode is checked (a press on the current one keeps it), and
    // the checked one is filled with the primary colour.
    auto* modeGroup = new QButtonGroup(body);
    modeGroup->setExclusive(true);
    // Anything other than "secondary" checks the Primary button.
    const std::string current = m_config.displayMode == "secondary" ? "secondary" : "primary";
    for (const auto& [key, label] :
         {std::pair{"primary", "Primary"}, std::pair{"secondary", "Secondary"}}) {
        auto* button = new QPushButton(QString::fromLatin1(label), body);
        button->setObjectName(QStringLiteral("displayMode_") + QString::fromLatin1(key));
        button->setCheckable(true);
        button->setChecked(current == key);
        button->setStyleSheet(QStringLiteral(
            "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:4px 8px;"
            "background:palette(button);}"
            "QPushButton:checked{background:palette(highlight);color:palette(highlighted-text);"
            "border-color:palette(highlight);}"));
        modeGroup->addButton(button);
        // The key is copied into a std::string; clicking the current mode still emits a config
        // with the same mode.
        connect(button, &QPushButton::clicked, this, [this, key = std::string(key)] {
            auto next = m_config;
            next.displayMode = key;
            edit(next);
        });
        modes->addWidget(button);
    }
    v->addLayout(modes);

    // Builds one titled "primary : secondary" row and its computed ratio label for a pair of
    // ScalingConfig members chosen by member pointers, so CT and VT share the code. The ratio
    // label is computed once and changes only on the next rebuild.
    auto addRatio = [&](const QString& title, const QString& unit,
                        double comtrade::ScalingConfig::*primary,
                        double comtrade::ScalingConfig::*secondary) {
        v->addWidget(new QLabel(
            QStringLiteral("<b>%1</b> <span style=\"color:#64748b\">%2</span>").arg(title, unit),
            body));
        auto* row = new QHBoxLayout;
        auto* p = ratioField(m_config.*primary, body);
        auto* s = ratioField(m_config.*secondary, body);
        p->setAccessibleName(title + QStringLiteral(" primary"));
        s->setAccessibleName(title + QStringLiteral(" secondary"));
        row->addWidget(p);
        row->addWidget(new QLabel(QStringLiteral(":"), body));
        row->addWidget(s);
        row->addStretch(1);
        v->addLayout(row);
        auto* result = new QLabel(ratioText(m_config.*primary, m_config.*secondary), body);
        v->addWidget(result);
        for (auto [field, member] : {std::pair{p, primary}, std::pair{s, secondary}}) {
            // An unchanged value emits nothing; a changed one is written to the same member of a
            // config copy and clears ratiosFromFile.
            connect(field, &QLineEdit::editingFinished, this, [this, field, member] {
                const double value = typedValue(field->text());
                if (value == m_config.*member)
                    return;
                auto next = m_config;
                next.*member = value;
                next.ratiosFromFile = false;
                edit(next);
            });
        }
    };
    addRatio(QStringLiteral("CT Ratio"), QStringLiteral("A"), &comtrade::ScalingConfig::ctPrimary,
             &comtrade::ScalingConfig::ctSecondary);
    addRatio(QStringLiteral("VT Ratio"), QStringLiteral("V"), &comtrade::ScalingConfig::vtPrimary,
             &comtrade::ScalingConfig::vtSecondary);

    // Positions of channels detected as current or voltage in the channel list; a position is also
    // the key into channelOverrides.
    std::vector<int> measured;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (analysis::isCurrentChannel(m_channels[i]) ||
            analysis::isVoltageChannel(m_channels[i])) {
            measured.push_back(int(i));
        }
    }
    if (!measured.empty()) {
        // The override count appears in parentheses in the header, and only when nonzero.
        const size_t overrides = m_config.channelOverrides ? m_config.channelOverrides->size() : 0;
        auto* header = new QPushButton(
            (m_perChannelOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                QStringLiteral("Per-Channel Ratios") +
                (overrides > 0 ? QStringLiteral(" (%1)").arg(overrides) : QString()),
            body);
        header->setFlat(true);
        header->setObjectName(QStringLiteral("perChannelHeader"));
        // Toggles the section and rebuilds the popup at once; setScaling does not change this
        // choice except on the switch to mixed ratios.
        connect(header, &QPushButton::clicked, this, [this] {
            m_perChannelOpen = !m_perChannelOpen;
            refreshPopup();
        });
        v->addWidget(header);
        if (m_perChannelOpen) {
            auto* scroll = new QScrollArea(body);
            scroll->setMaximumHeight(200);
            scroll->setWidgetResizable(true);
            auto* list = new QWidget(scroll);
            auto* grid = new QGridLayout(list);
            int row = 0;
            for (int position : measured) {
                const auto& channel = m_channels[size_t(position)];
                const bool current = analysis::isCurrentChannel(channel);
                std::optional<comtrade::ChannelRatio> own;
                if (m_config.channelOverrides) {
                    auto it = m_config.channelOverrides->find(position);
                    if (it != m_config.channelOverrides->end())
                        own = it->second;
                }
                const bool overridden = own.has_value();
                // The shown ratio is the first of: the override, the channel's own ratio from the
                // file, the global CT pair for current channels, or the global VT pair. A voltage
                // channel with neither override nor own ratio shows vtPrimary : vtSecondary.
                comtrade::ChannelRatio shown;
                if (own)
                    shown = *own;
                else if (comtrade::hasOwnRatio(channel))
                    shown = {channel.primary, channel.secondary};
                else if (current)
                    shown = {m_config.ctPrimary, m_config.ctSecondary};
                else
                    shown = {m_config.vtPrimary, m_config.vtSecondary};
                auto* icon = new QLabel(current ? QStringLiteral("⚡") : QStringLiteral("◉"), list);
                auto* name = new QLabel(QString::fromStdString(channel.name), list);
                name->setToolTip(name->text());
                name->setMaximumWidth(70);
                auto* p = ratioField(shown.primary, list);
                auto* s = ratioField(shown.secondary, list);
                p->setFixedWidth(56);
                s->setFixedWidth(56);
                // Overridden channels get tinted fields plus a reset button; the others get a
                // "file" or "global" tag naming the source of the shown ratio.
                if (overridden) {
                    p->setStyleSheet(QStringLiteral("background:#fef9c3;"));
                    s->setStyleSheet(QStringLiteral("background:#fef9c3;"));
                }
                grid->addWidget(icon, row, 0);
                grid->addWidget(name, row, 1);
                grid->addWidget(p, row, 2);
                grid->addWidget(new QLabel(QStringLiteral(":"), list), row, 3);
                grid->addWidget(s, row, 4);
                if (overridden) {
                    auto* reset = new QPushButton(QStringLiteral("↺"), list);
                    reset->setToolTip(QStringLiteral("Reset to default"));
                    reset->setFixedWidth(24);
                    // Removes this position's override; a map left empty becomes no map at all.
                    connect(reset, &QPushButton::clicked, this, [this, position] {
                        auto next = m_config;
                        if (next.channelOverrides) {
                            next.channelOverrides->erase(position);
                            if (next.channelOverrides->empty())
                                next.channelOverrides.reset();
                        }
                        edit(next);
                    });
                    grid->addWidget(reset, row, 5);
                } else {
                    const bool file = comtrade::hasOwnRatio(channel);
                    auto* tag =
                        new QLabel(file ? QStringLiteral("file") : QStringLiteral("global"), list);
                    tag->setStyleSheet(file ? QStringLiteral("color:#16a34a;font-size:9px;")
                                            : QStringLiteral("color:#64748b;font-size:9px;"));
                    grid->addWidget(tag, row, 5);
                }
                // Starts from the shown ratio and replaces only the edited side, so the first edit
                // of a channel stores an override holding the other side's shown value. With
                // global CT 600 : 5, typing 800 as primary stores 800 : 5. An unchanged ratio
                // emits nothing.
                auto commit = [this, position, p, s, shown](bool primaryEdited) {
                    comtrade::ChannelRatio ratio = shown;
                    if (primaryEdited)
                        ratio.primary = typedValue(p->text());
                    else
                        ratio.secondary = typedValue(s->text());
                    if (ratio == shown)
                        return;
                    auto next = m_config;
                    if (!next.channelOverrides)
                        next.channelOverrides.emplace();
                    (*next.channelOverrides)[position] = ratio;
                    edit(next);
                };
                connect(p, &QLineEdit::editingFinished, this, [commit] { commit(true); });
                connect(s, &QLineEdit::editingFinished, this, [commit] { commit(false); });
                ++row;
            }
            scroll->setWidget(list);
            v->addWidget(scroll);
        }
    }

    auto* footer = new QLabel(body);
    footer->setObjectName(QStringLiteral("scalingFooter"));
    // The footer reports whether the ratios came from the file and warns when channels carry mixed
    // ratios.
    QString text = m_config.ratiosFromFile
                       ? QStringLiteral("<span style=\"color:#16a34a\">ⓘ Ratios from file</span>")
                       : QStringLiteral("<span style=\"color:#d97706\">No ratios in file</span>");
    if (m_config.mixedRatios) {
        text += QStringLiteral(
            "<br><span style=\"color:#ea580c\">⚠ Mixed ratios across channels</span>");
    }
    footer->setText(text);
    v->addWidget(footer);
    // Width is fixed at 280, so this resizes the height to the rebuilt content, which grows or
    // shrinks with the per-channel section.
    m_popup->adjustSize();
}

}  // namespace velmor::ui
