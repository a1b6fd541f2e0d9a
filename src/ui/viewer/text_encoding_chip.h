#pragma once

#include <QToolButton>
#include <optional>
#include <string>

class QMenu;

namespace velmor::ui {

// The status bar's "Text encoding" chip: shows how the recording's texts
// were read ("Text: windows-1251") and whether the code page was detected or
// chosen; its menu offers "Automatic" (detection) and the common code pages.
// Choosing emits encodingChosen; the page re-reads the names and calls
// setState with the outcome.
class TextEncodingChip : public QToolButton {
    Q_OBJECT
public:
    explicit TextEncodingChip(QWidget* parent = nullptr);

    // `used`: the recording's textEncoding ("windows-1251", "UTF-8",
    // "ASCII"); `chosen`: the user's code page, nothing for detection.
    void setState(const std::string& used, const std::optional<std::string>& chosen);
    // While the names are read again the chip shows it and takes no choice.
    void setBusy(bool busy);
    QMenu* choices() const { return m_menu; }

signals:
    // The canonical name of the chosen code page; empty for "Automatic".
    void encodingChosen(const QString& encoding);

private:
    void rebuildMenu();

    QMenu* m_menu;
    std::string m_used;
    std::optional<std::string> m_chosen;
};

}  // namespace velmor::ui
