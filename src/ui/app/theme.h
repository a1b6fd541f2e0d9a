#pragma once

#include <QString>

class QWidget;

namespace velmor::ui {

enum class Theme { Light, Dark };

inline constexpr const char* THEME_KEY = "theme";

// "dark" gives Dark; anything else Light (the default).
Theme themeFromText(const QString& text);
QString themeText(Theme theme);

// Applies the colour scheme to the whole application: palette and the style
// sheet of the frame's own widgets (toasts, drop zone, alerts, navigation).
void applyTheme(Theme theme);
Theme currentTheme();

// The interface's scale factor (the menu's zoom): scales the application
// font from the size it had when the first factor was applied. Returns
// whether the factor was applied.
bool setUiScale(double factor);

// One "rem" in pixels: 16/13 of the widget font's pixel size (the body text
// is 13 px where a rem is 16 px).
int remPixels(const QWidget& widget);

}  // namespace velmor::ui
