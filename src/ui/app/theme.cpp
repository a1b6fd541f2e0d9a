/*
 * Turns one of two fixed colour sets into an application palette and a style sheet for the frame's
 * widgets. The chosen theme is kept in a file-level variable for currentTheme. The application
 * font is scaled from the size it had when scaling first succeeded, and a rem is derived from a
 * widget's font.
 */
#include "ui/app/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>
#include <cmath>

namespace velmor::ui {
namespace {

// Stays Light until applyTheme runs with a QApplication instance.
Theme g_theme = Theme::Light;

// One colour set. Each field is a colour string that both the palette and the style sheet parse or
// substitute.
struct Colours {
    const char* background;
    const char* card;
    const char* text;
    const char* muted;
    const char* border;
    const char* primary;
    const char* destructive;
    const char* success;
    const char* warning;
    const char* warningTint;
};

constexpr Colours LIGHT = {"#ffffff", "#f8fafc", "#0f172a", "#64748b", "#e2e8f0",
                           "#2563eb", "#dc2626", "#16a34a", "#d97706", "#fffbeb"};
constexpr Colours DARK = {"#0b1120", "#111827", "#e5e7eb", "#94a3b8", "#334155",
                          "#3b82f6", "#ef4444", "#22c55e", "#f59e0b", "#2a2113"};

// Colours are named by @tokens in the sheet and replaced by plain text substitution afterwards;
// @tint stands for warningTint. The text colour has no token and reaches widgets through the
// palette.
QString styleSheet(const Colours& c) {
    QString sheet = QStringLiteral(R"(
#toast { background: @card; border: 1px solid @border; border-radius: 8px; }
#toastIcon[variant="success"] { color: white; background: @success; border-radius: 9px; padding: 0 4px; }
#toastIcon[variant="error"] { color: @destructive; }
#toastIcon[variant="info"] { color: @primary; font-weight: bold; }
#toastDescription, #mutedText { color: @muted; }
#dropZone { border: 2px dashed @border; border-radius: 12px; background: @background; }
#dropZone[dragging="true"] { border-color: @primary; }
#dropZone[waiting="true"] { border-color: @warning; background: @tint; }
#dropZone:disabled { color: @muted; }
#alertBox { border: 1px solid @destructive; border-radius: 8px; color: @destructive; padding: 8px; }
#appHeader { border-bottom: 1px solid @border; }
#navButton[current="true"] { background: @border; font-weight: bold; }
#loadingView { color: @muted; }
#kbd { border: 1px solid @border; border-bottom-width: 2px; border-radius: 4px; padding: 0 5px; background: @card; }
)");
    const std::pair<const char*, const char*> colours[] = {
        {"@background", c.background}, {"@card", c.card},     {"@muted", c.muted},
        {"@border", c.border},         {"@primary", c.primary}, {"@destructive", c.destructive},
        {"@success", c.success},       {"@warning", c.warning}, {"@tint", c.warningTint}};
    for (const auto& [token, colour] : colours) {
        sheet.replace(QLatin1String(token), QLatin1String(colour));
    }
    return sheet;
}

// Window and Base share the background. Buttons, alternate rows and tooltips take the card colour.
// Placeholder text and the disabled text roles take the muted colour, and highlight and link take
// the primary colour.
QPalette palette(const Colours& c) {
    QPalette p;
    const QColor background(QLatin1String(c.background));
    const QColor card(QLatin1String(c.card));
    const QColor text(QLatin1String(c.text));
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(QLatin1String(c.muted)));
    p.setColor(QPalette::Highlight, QColor(QLatin1String(c.primary)));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(QLatin1String(c.primary)));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(QLatin1String(c.muted)));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QLatin1String(c.muted)));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QLatin1String(c.muted)));
    return p;
}

}  // namespace

Theme themeFromText(const QString& text) {
    return text == QLatin1String("dark") ? Theme::Dark : Theme::Light;
}

QString themeText(Theme theme) {
    return theme == Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void applyTheme(Theme theme) {
    // When the instance is not a QApplication, nothing changes, not even the remembered theme.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    g_theme = theme;
    // When the Fusion style cannot be created, the current style stays and only the palette and
    // sheet change.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
    const Colours& colours = theme == Theme::Dark ? DARK : LIGHT;
    app->setPalette(palette(colours));
    app->setStyleSheet(styleSheet(colours));
}

Theme currentTheme() { return g_theme; }

bool setUiScale(double factor) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // !(factor > 0) also rejects NaN, which a plain factor <= 0 test would let through.
    if (!app || !(factor > 0)) return false;
    // The static is set on the first call that gets past the factor check, so factors never
    // compound. With a 9 pt base, factor 1.2 gives 10.8 pt, and a later 1.0 gives 9 pt again
    // rather than 10.8.
    static const double basePointSize = QApplication::font().pointSizeF();
    if (!(basePointSize > 0)) return false;
    QFont font = QApplication::font();
    font.setPointSizeF(basePointSize * factor);
    QApplication::setFont(font);
    return true;
}

// Worked values: a 13 px font gives 16, a 26 px font gives 32, and a 0 px reading still gives 1.
int remPixels(const QWidget& widget) {
    // The body text is 13 px where a rem is 16 px; keep that proportion so
    // widths given in rem follow the interface's scale.
    return std::max(1, int(std::lround(QFontInfo(widget.font()).pixelSize() * 16.0 / 13.0)));
}

}  // namespace velmor::ui
