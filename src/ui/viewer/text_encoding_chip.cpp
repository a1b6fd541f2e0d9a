/*
 * A tool button that shows which text encoding a recording was read with, plus an instant-popup
 * menu of encodings to pick from. setState stores the used and chosen encodings, rewrites the
 * label, tooltip and accessible description, and rebuilds the menu so its check mark matches.
 * setBusy disables the chip while a re-read runs, then restores it from the stored state.
 */
#include "ui/viewer/text_encoding_chip.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "core/comtrade/text_encoding.h"

namespace velmor::ui {

namespace {

// Uses the explicit size, so the view needs no terminating null.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

TextEncodingChip::TextEncodingChip(QWidget* parent) : QToolButton(parent), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("textEncoding"));
    m_menu->setObjectName(QStringLiteral("textEncodingMenu"));
    m_menu->setTitle(QStringLiteral("Text encoding"));
    m_menu->setAccessibleName(QStringLiteral("Text encoding"));
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A chip in the status bar's text size, outlined so it reads as a control.
    setStyleSheet(QStringLiteral(
        "QToolButton#textEncoding { font-size: 11px; padding: 1px 6px; border-radius: 4px;"
        " border: 1px solid palette(mid); }"
        "QToolButton#textEncoding:hover { background: palette(midlight); }"
        "QToolButton#textEncoding::menu-indicator { image: none; width: 0; }"));
    setState({}, std::nullopt);
}

void TextEncodingChip::setState(const std::string& used, const std::optional<std::string>& chosen) {
    m_used = used;
    m_chosen = chosen;
    const QString name = used.empty() ? QStringLiteral("unknown") : q(used);
    setText(QStringLiteral("Text: %1").arg(name));
    QString how;
    // ASCII is tested first, so an ASCII recording is explained that way even when a code page was
    // chosen.
    if (used == comtrade::ASCII_ENCODING)
        how = QStringLiteral("The texts are plain ASCII: every code page reads them alike.");
    else if (chosen)
        how = QStringLiteral("Chosen for this recording (%1).").arg(q(*chosen));
    else if (used == comtrade::UTF8_ENCODING)
        how = QStringLiteral("The texts are valid UTF-8.");
    else
        how = QStringLiteral("Detected from the texts.");
    const QString tip = QStringLiteral(
                            "Text encoding: %1. %2 Choose another code page if the "
                            "station or channel names read wrongly.")
                            .arg(name, how);
    setToolTip(tip);
    setAccessibleDescription(tip);
    rebuildMenu();
}

// Ending the busy state replays setState with the stored values, which replaces the "reading"
// text.
void TextEncodingChip::setBusy(bool busy) {
    setEnabled(!busy);
    if (busy)
        setText(QStringLiteral("Text: reading\u2026"));
    else
        setState(m_used, m_chosen);
}

// The menu is rebuilt from scratch each time. Exactly one action is checked: the one whose name
// equals the chosen encoding or, with no choice, "Automatic", whose name is empty. For example,
// used "windows-1251" with nothing chosen gives a checked "Automatic (windows-1251)".
void TextEncodingChip::rebuildMenu() {
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    group->setExclusive(true);
    auto add = [&](const QString& label, const QString& name) {
        QAction* action = m_menu->addAction(label);
        action->setCheckable(true);
        action->setData(name);
        action->setChecked(m_chosen ? q(*m_chosen) == name : name.isEmpty());
        group->addAction(action);
        // "Automatic" emits an empty name.
        connect(action, &QAction::triggered, this, [this, name] { emit encodingChosen(name); });
    };
    const bool detected = !m_chosen && !m_used.empty();
    add(detected ? QStringLiteral("Automatic (%1)").arg(q(m_used)) : QStringLiteral("Automatic"),
        QString());
    m_menu->addSeparator();
    for (const auto& offer : comtrade::offeredTextEncodings())
        add(QStringLiteral("%1 \u2014 %2").arg(q(offer.name), q(offer.description)), q(offer.name));
}

}  // namespace velmor::ui
