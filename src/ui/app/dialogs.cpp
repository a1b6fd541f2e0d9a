/*
 * Builds the application's modal cards on QDialog: a general card (header, scrolling body,
 * optional footer), a confirmation card, a one-field text prompt, and two ready-made cards
 * (shortcuts and about) assembled from the general one. Widths and heights come from remPixels, so
 * they scale with the dialog font. Each card moves focus to one control through a single-shot
 * timer started in showEvent, so the move happens after showing has finished. askConfirm and
 * askText run a card with exec on the stack and turn its result into a bool or an optional answer.
 */
#include "ui/app/dialogs.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "host/app_identity.h"
#include "ui/app/theme.h"

namespace velmor::ui {

// Only the object name sets a key cap apart from a plain label, so anything that styles key caps
// has to match that name.
QLabel* makeKbd(const QString& key, QWidget* parent) {
    auto* label = new QLabel(key, parent);
    label->setObjectName(QStringLiteral("kbd"));
    return label;
}

// --- DesktopDialog

DesktopDialog::DesktopDialog(const QString& title, const QString& icon, QWidget* parent,
                             double widthRem)
    : QDialog(parent), m_body(new QVBoxLayout), m_outer(new QVBoxLayout(this)),
      m_close(new QPushButton(QStringLiteral("\u2715"), this)) {
    // m_outer is the dialog's own layout, so the header, the scroll area and any footer added
    // later stack in that order; m_body has no parent until it becomes m_content's layout below.
    setWindowTitle(title);
    setModal(true);
    setObjectName(QStringLiteral("desktopDialog"));
    auto* header = new QHBoxLayout;
    // An empty icon string leaves out the tile, and the title then starts at the left edge.
    if (!icon.isEmpty()) {
        auto* tile = new QLabel(icon, this);
        tile->setObjectName(QStringLiteral("dialogIcon"));
        header->addWidget(tile);
    }
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setBold(true);
    // 15% above the inherited size: a 10 pt font becomes 11.5 pt.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    heading->setFont(font);
    // The stretch factor lets the heading take the free width, which pushes the close button to
    // the right end.
    header->addWidget(heading, 1);
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setFlat(true);
    // Clicking close rejects the dialog, the same result that Escape gives through QDialog.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    m_outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    // The content widget is resized to fill the scroll area, so it follows the dialog's fixed
    // width and only extra height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_content->setLayout(m_body);
    scroll->setWidget(m_content);
    // Stretch 1 gives the scroll area all the height left over from the header and footer.
    m_outer->addWidget(scroll, 1);

    const int rem = remPixels(*this);
    setFixedWidth(int(widthRem * rem));
    // With rem = 16 px, an 800 px window gives 736 px; a 150 px window gives max(86, 160) = 160
    // px, so the card never falls below 10 rem. Without a parent no maximum is set here.
    if (parent) setMaximumHeight(std::max(parent->window()->height() - 4 * rem, 10 * rem));
}

QHBoxLayout* DesktopDialog::footer() {
    // The footer row is created on first request and appended after the scroll area, with a
    // leading stretch so buttons added later sit at the right; cards that never ask get no footer
    // row.
    if (!m_footer) {
        m_footer = new QHBoxLayout;
        m_footer->addStretch(1);
        m_outer->addLayout(m_footer);
    }
    return m_footer;
}

void DesktopDialog::showEvent(QShowEvent* event) {
    // As tall as the content needs, up to the maximum height; the body
    // scrolls beyond that.
    const int chrome = sizeHint().height() - m_content->parentWidget()->sizeHint().height();
    // The chrome is the dialog's hint minus the hint of the widget holding the content. With a
    // dialog hint of 300, a holder hint of 100 and a content hint of 400, the height is 200 + 400
    // + 8 = 608, cut down to maximumHeight() if that is smaller.
    resize(width(), std::min(maximumHeight(), chrome + m_content->sizeHint().height() + 8));
    QDialog::showEvent(event);
    // Because m_close is the timer's context, the call is dropped if the button is destroyed
    // before the 30 ms pass.
    QTimer::singleShot(30, m_close, [button = m_close] { button->setFocus(); });
}

// --- ConfirmDialog

ConfirmDialog::ConfirmDialog(const ConfirmRequest& request, QWidget* parent)
    : QDialog(parent), m_destructive(request.destructive),
      m_confirm(new QPushButton(request.confirmLabel, this)),
      m_cancel(new QPushButton(request.cancelLabel, this)) {
    setWindowTitle(request.title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // Destructive requests get a warning sign named destructiveIcon; others get a question mark
    // named dialogIcon, the same name DesktopDialog gives its icon tile.
    auto* icon = new QLabel(request.destructive ? QStringLiteral("\u26A0") : QStringLiteral("?"), this);
    icon->setObjectName(request.destructive ? QStringLiteral("destructiveIcon") : QStringLiteral("dialogIcon"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(request.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    texts->addWidget(title);
    if (request.description) {
        auto* description = new QLabel(*request.description, this);
        description->setObjectName(QStringLiteral("mutedText"));
        description->setWordWrap(true);
        texts->addWidget(description);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    // Neither button becomes the default when focused, so QDialog never presses one on Enter;
    // keyPressEvent alone decides what Enter does.
    m_confirm->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    if (request.destructive) {
        // A red confirm button marks the destructive case, which is also the case where Enter does
        // not confirm.
        m_confirm->setStyleSheet(QStringLiteral("background: #dc2626; color: white;"));
    }
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(24 * remPixels(*this));
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = QApplication::focusWidget();
        // Enter on a button clicks that button. In a line or text edit it is consumed and does
        // nothing.
        const bool onControl = qobject_cast<QPushButton*>(focus) || qobject_cast<QLineEdit*>(focus) ||
                               qobject_cast<QPlainTextEdit*>(focus);
        if (onControl) {
            if (auto* button = qobject_cast<QPushButton*>(focus)) button->click();
            return;
        }
        // Enter with focus anywhere else confirms, except on destructive requests, where only a
        // click on confirm accepts.
        if (!m_destructive) accept();
        return;
    }
    // All other keys, Escape included, get QDialog's handling, and Escape rejects.
    QDialog::keyPressEvent(event);
}

void ConfirmDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Destructive requests start on cancel, so an early Enter or Space press does not confirm.
    QPushButton* target = m_destructive ? m_cancel : m_confirm;
    QTimer::singleShot(50, target, [target] { target->setFocus(); });
}

// --- PromptDialog

PromptDialog::PromptDialog(const PromptRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request), m_confirm(new QPushButton(request.confirmLabel, this)) {
    setWindowTitle(request.title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("\u270E"), this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(request.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    if (!request.description.isEmpty()) {
        auto* description = new QLabel(request.description, this);
        description->setObjectName(QStringLiteral("mutedText"));
        description->setWordWrap(true);
        texts->addWidget(description);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    // Exactly one of m_area and m_line is created, and answer, setText and the focus timer branch
    // on m_area to find it.
    if (request.multiline) {
        m_area = new QPlainTextEdit(request.defaultValue, this);
        m_area->setPlaceholderText(request.placeholder);
        // Three lines of the current font plus 12 px of padding; longer text scrolls inside the
        // box.
        m_area->setFixedHeight(m_area->fontMetrics().lineSpacing() * 3 + 12);
        connect(m_area, &QPlainTextEdit::textChanged, this, &PromptDialog::update);
        layout->addWidget(m_area);
    } else {
        m_line = new QLineEdit(request.defaultValue, this);
        m_line->setPlaceholderText(request.placeholder);
        connect(m_line, &QLineEdit::textChanged, this, &PromptDialog::update);
        // Enter submits only while confirm is enabled, so a blank required answer cannot be sent
        // from the keyboard either.
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (m_confirm->isEnabled()) accept();
        });
        layout->addWidget(m_line);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(request.cancelLabel, this);
    cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    setFixedWidth(24 * remPixels(*this));
    // Sets the first state from the default value: when an answer is required and the default is
    // empty, confirm starts disabled.
    update();
}

QString PromptDialog::answer() const {
    const QString text = m_area ? m_area->toPlainText() : m_line->text();
    // When required, "  abc " gives "abc" and an all-space entry gives "", which is what keeps
    // confirm disabled in update.
    return m_request.required ? text.trimmed() : text;
}

void PromptDialog::setText(const QString& text) {
    if (m_area) {
        m_area->setPlainText(text);
    } else {
        m_line->setText(text);
    }
}

void PromptDialog::update() {
    // Runs on every text change: enabled when no answer is required, or when the trimmed text is
    // not empty.
    m_confirm->setEnabled(!m_request.required || !answer().isEmpty());
}

void PromptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Selecting everything means typing replaces the default value instead of adding to it.
    QTimer::singleShot(50, this, [this] {
        if (m_area) {
            m_area->setFocus();
            m_area->selectAll();
        } else {
            m_line->setFocus();
            m_line->selectAll();
        }
    });
}

bool askConfirm(QWidget* parent, const ConfirmRequest& request) {
    ConfirmDialog dialog(request, parent);
    // Rejecting, Escape and the close box all count as false.
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> askText(QWidget* parent, const PromptRequest& request) {
    PromptDialog dialog(request, parent);
    // Cancelling gives no answer at all; an accepted prompt whose answer is not required may still
    // return an empty string.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answer();
}

// --- shortcuts and about

namespace {

// Turns the nested brace lists into a QList of alternatives, so {{"Ctrl", "="}, {"Ctrl", "-"}} is
// two alternatives of two key caps each.
QList<QStringList> keys(std::initializer_list<QStringList> alternatives) { return alternatives; }

}  // namespace

// Each entry lists its alternatives, and each alternative lists its key caps in the order they are
// shown.
const QList<ShortcutSection> KEYBOARD_SHORTCUTS = {
    {QStringLiteral("General"),
     {{keys({{"Ctrl", "O"}}), QStringLiteral("Open a recording")},
      {keys({{"Ctrl", "L"}}), QStringLiteral("Recordings library")},
      {keys({{"Ctrl", ","}}), QStringLiteral("Settings")},
      {keys({{"Ctrl", "="}, {"Ctrl", "-"}}), QStringLiteral("Zoom in / zoom out")},
      {keys({{"Ctrl", "0"}}), QStringLiteral("Actual size")},
      {keys({{"F11"}}), QStringLiteral("Full screen")}}},
    {QStringLiteral("Recordings library"),
     {{keys({{"Ctrl", "I"}}), QStringLiteral("Import recordings")},
      {keys({{"Ctrl", "F"}}), QStringLiteral("Search")},
      {keys({{"Ctrl", "Shift", "N"}}), QStringLiteral("New folder")},
      {keys({{"Ctrl", "A"}}), QStringLiteral("Select all shown recordings")},
      {keys({{"Ctrl", "Click"}}), QStringLiteral("Add a recording to the selection")},
      {keys({{"Shift", "Click"}}), QStringLiteral("Select a range of recordings")},
      {keys({{"Enter"}}), QStringLiteral("Open the selected recording")},
      {keys({{"F2"}}), QStringLiteral("Rename the selected recording")},
      {keys({{"Delete"}}), QStringLiteral("Delete the selected recordings from the library")},
      {keys({{"Esc"}}), QStringLiteral("Clear the selection")}}},
    {QStringLiteral("Waveforms"),
     {{keys({{"Esc"}}), QStringLiteral("Clear cursors and the active annotation tool")},
      {keys({{"Delete"}}), QStringLiteral("Delete the selected annotation")},
      {keys({{"\u2190"}, {"\u2192"}}), QStringLiteral("Move the selected marker by one sample")},
      {keys({{"Shift", "\u2190"}, {"Shift", "\u2192"}}),
       QStringLiteral("Move the selected marker by ten samples")}}},
    {QStringLiteral("Report editor"),
     {{keys({{"Ctrl", "Z"}}), QStringLiteral("Undo")},
      {keys({{"Ctrl", "Y"}, {"Ctrl", "Shift", "Z"}}), QStringLiteral("Redo")},
      {keys({{"\u2191"}, {"\u2193"}}), QStringLiteral("Select the previous or next block")},
      {keys({{"Ctrl", "D"}}), QStringLiteral("Duplicate the selected block")},
      {keys({{"Delete"}}), QStringLiteral("Delete the selected block")},
      {keys({{"Esc"}}), QStringLiteral("Deselect")}}},
};

DesktopDialog* createShortcutsDialog(QWidget* parent) {
    // Built on DesktopDialog at 36 rem so that long labels fit beside their key caps; the dialog
    // is returned unshown.
    auto* dialog = new DesktopDialog(QStringLiteral("Keyboard shortcuts"), QStringLiteral("\u2328"),
                                     parent, 36);
    for (const ShortcutSection& section : KEYBOARD_SHORTCUTS) {
        auto* heading = new QLabel(section.title.toUpper(), dialog);
        heading->setObjectName(QStringLiteral("mutedText"));
        QFont small = heading->font();
        // Section headings are upper-cased and drawn at 85% of the font size in bold, e.g. 10 pt
        // becomes 8.5 pt.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        small.setBold(true);
        heading->setFont(small);
        dialog->body()->addWidget(heading);
        auto* list = new QFrame(dialog);
        list->setFrameShape(QFrame::StyledPanel);
        auto* rows = new QVBoxLayout(list);
        for (const ShortcutEntry& entry : section.entries) {
            auto* row = new QHBoxLayout;
            // The label takes the row's free width, so the key caps line up at the right edge.
            row->addWidget(new QLabel(entry.label, list), 1);
            for (int i = 0; i < entry.alternatives.size(); ++i) {
                // Alternatives after the first are preceded by a muted "or", e.g. Ctrl = or Ctrl
                // -.
                if (i > 0) {
                    auto* orLabel = new QLabel(QStringLiteral("or"), list);
                    orLabel->setObjectName(QStringLiteral("mutedText"));
                    row->addWidget(orLabel);
                }
                for (const QString& key : entry.alternatives[i]) row->addWidget(makeKbd(key, list));
            }
            rows->addLayout(row);
        }
        dialog->body()->addWidget(list);
    }
    return dialog;
}

DesktopDialog* createAboutDialog(QWidget* parent, const std::function<void()>& openWebsite) {
    auto* dialog = new DesktopDialog(QStringLiteral("About Velmor Zuvadir"), QStringLiteral("\u24D8"),
                                     parent);
    auto* logo = new QHBoxLayout;
    // The application icon, the one every window of the program shows.
    const QIcon appIcon = QGuiApplication::windowIcon();
    // Without an application icon the row starts with the name.
    if (!appIcon.isNull()) {
        auto* icon = new QLabel(dialog);
        icon->setObjectName(QStringLiteral("aboutIcon"));
        const int side = 3 * remPixels(*dialog);
        // Asking for the pixmap at the device pixel ratio keeps the 3 rem icon sharp on
        // high-density screens.
        icon->setPixmap(appIcon.pixmap(QSize(side, side), dialog->devicePixelRatioF()));
        logo->addWidget(icon);
    }
    auto* name = new QLabel(QString::fromLatin1(host::SHORT_NAME), dialog);
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    name->setFont(big);
    name->setAccessibleName(QStringLiteral("Velmor"));
    logo->addWidget(name);
    // Centred beside the taller icon rather than stretched to its height.
    logo->addWidget(makeKbd(QStringLiteral("Zuvadir"), dialog), 0, Qt::AlignVCenter);
    logo->addStretch(1);
    dialog->body()->addLayout(logo);
    auto* line = new QLabel(
        QStringLiteral("COMTRADE viewer and fault analysis for computers without internet access."), dialog);
    line->setWordWrap(true);
    dialog->body()->addWidget(line);
    const QString version = QCoreApplication::applicationVersion();
    auto* versionLabel = new QLabel(
        QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("1.0.0") : version), dialog);
    versionLabel->setObjectName(QStringLiteral("aboutVersion"));
    dialog->body()->addWidget(versionLabel);
    auto* site = new QPushButton(QString::fromLatin1(host::WEBSITE_URL), dialog);
    site->setFlat(true);
    site->setCursor(Qt::PointingHandCursor);
    site->setStyleSheet(QStringLiteral("color: palette(link); text-decoration: underline; text-align: left;"));
    // The lambda holds its own copy of openWebsite; when that function is empty, clicking the link
    // does nothing.
    QObject::connect(site, &QPushButton::clicked, dialog, [openWebsite] {
        if (openWebsite) openWebsite();
    });
    dialog->body()->addWidget(site, 0, Qt::AlignLeft);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // Close sits in the right-aligned footer and accepts, while the header button rejects.
    dialog->footer()->addWidget(close);
    return dialog;
}

}  // namespace velmor::ui
