#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace velmor::ui {

// A key cap ("Ctrl", "O").
QLabel* makeKbd(const QString& key, QWidget* parent);

// A modal card with a header (optional icon, title, a "Close" button), a
// scrolling body and an optional footer of right-aligned buttons. Escape
// closes it; the close button takes focus 30 ms after opening. At most the
// window height minus 4 rem high; 28 rem wide unless told otherwise.
class DesktopDialog : public QDialog {
    Q_OBJECT
public:
    DesktopDialog(const QString& title, const QString& icon, QWidget* parent, double widthRem = 28);

    QVBoxLayout* body() const { return m_body; }
    QHBoxLayout* footer();
    QPushButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* m_body;
    QWidget* m_content;
    QHBoxLayout* m_footer = nullptr;
    QVBoxLayout* m_outer;
    QPushButton* m_close;
};

struct ConfirmRequest {
    QString title;
    std::optional<QString> description;
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;
};

// The confirmation card: Escape answers false, Enter answers true unless
// focus is on a button or text field or the request is destructive. Focus
// goes to cancel when destructive, else to confirm, 50 ms after opening.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(const ConfirmRequest& request, QWidget* parent);
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_destructive;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

struct PromptRequest {
    QString title;
    QString description;
    QString placeholder;
    QString defaultValue;
    QString confirmLabel = QStringLiteral("Save");
    QString cancelLabel = QStringLiteral("Cancel");
    bool multiline = false;
    bool required = true;
};

// The text prompt: confirm is disabled while a required answer is blank; the
// answer is trimmed when required.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    PromptDialog(const PromptRequest& request, QWidget* parent);
    QString answer() const;
    QPushButton* confirmButton() const { return m_confirm; }
    void setText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    PromptRequest m_request;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_area = nullptr;
    QPushButton* m_confirm;
};

bool askConfirm(QWidget* parent, const ConfirmRequest& request);
std::optional<QString> askText(QWidget* parent, const PromptRequest& request);

struct ShortcutEntry {
    QList<QStringList> alternatives;  // each alternative: its key caps in order
    QString label;
};

struct ShortcutSection {
    QString title;
    QList<ShortcutEntry> entries;
};

// The keyboard shortcuts reference shown by the shortcuts dialog.
extern const QList<ShortcutSection> KEYBOARD_SHORTCUTS;

// "Keyboard shortcuts", 36 rem wide.
DesktopDialog* createShortcutsDialog(QWidget* parent);
// "About Velmor Zuvadir" with the version and a link to the web site.
DesktopDialog* createAboutDialog(QWidget* parent, const std::function<void()>& openWebsite);

}  // namespace velmor::ui
