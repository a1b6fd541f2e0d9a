/*
 * Builds the start screen and reacts to drops and controller changes. Chosen sets go to the drop
 * zone's setsChosen signal, then to onSetsChosen, which reads every file in the background. The
 * result comes back on this object and goes to the controller or to a toast. refreshBusy and
 * refreshRecent redraw from the controller's label, import progress and missing paths, and from
 * the recent-files list. Both run again whenever those signals fire. m_reading is shared state: it
 * keeps the drop zone busy from the moment files are chosen until the read finishes.
 */
#include "ui/app/open_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/commands.h"
#include "ui/app/dialogs.h"
#include "ui/app/open_controller.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_drop_zone.h"
#include "ui/app/theme.h"
#include "ui/app/toasts.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {
namespace {

// Either every set read from the drop or an error message, never both: any failure clears sets.
struct DropReadResult {
    QList<LoadedFileSet> sets;
    QString error;
};

// Reads the files of chosen sets with the host's size limit and messages.
DropReadResult readChosenSets(const QList<ChosenSet>& chosen) {
    DropReadResult result;
    for (const ChosenSet& set : chosen) {
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        using Slot = std::optional<comtrade::NamedBytes> comtrade::RecordingFileSet::*;
        // Pairs each optional chosen file with a member pointer to the RecordingFileSet slot it
        // fills, so one loop handles all five file kinds.
        const std::pair<const std::optional<ChosenFile>*, Slot> parts[] = {
            {&set.cff, &comtrade::RecordingFileSet::cff}, {&set.cfg, &comtrade::RecordingFileSet::cfg},
            {&set.dat, &comtrade::RecordingFileSet::dat}, {&set.hdr, &comtrade::RecordingFileSet::hdr},
            {&set.inf, &comtrade::RecordingFileSet::inf}};
        for (const auto& [file, slot] : parts) {
            // A file kind missing from the chosen set leaves its slot empty.
            if (!*file) continue;
            host::CommandResult<QByteArray> read = host::readFileBytesNow((*file)->path);
            if (!read.ok()) {
                // An empty host error falls back to a message that names the file.
                result.error = read.error().isEmpty()
                                   ? QStringLiteral("Could not read %1.").arg((*file)->name)
                                   : read.error();
                // One unreadable file discards every set read so far, so a drop opens all chosen
                // sets or none.
                result.sets.clear();
                return result;
            }
            QByteArray bytes = std::move(read.value());
            std::string copy(bytes.constData(), size_t(bytes.size()));
            // Releases the QByteArray as soon as the std::string copy exists, so both copies of a
            // file are held only briefly.
            bytes = QByteArray();
            (*files).*slot = comtrade::NamedBytes{(*file)->name.toStdString(), std::move(copy)};
        }
        result.sets << LoadedFileSet{std::move(files), set.displayName(), std::nullopt};
    }
    return result;
}

QString folderOf(const QString& path) {
    // lastIndexOf returns -1 when absent; taking the larger index handles both separators. For
    // example, "C:\data\a.cff" gives 7 and "C:\data".
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // No separator, or one only at index 0 (as in "/a.cff"), returns the whole path unchanged.
    return slash > 0 ? path.left(slash) : path;
}

}  // namespace

OpenRecordingScreen::OpenRecordingScreen(OpenController& controller, RecentFiles& recent,
                                         DesktopBridge& bridge, ToastService& toasts, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_recent(recent), m_toasts(toasts),
      m_dropZone(new RecordingDropZone(bridge, this)), m_error(new QLabel(this)),
      m_recentCard(new QWidget(this)), m_recentList(new QVBoxLayout) {
    setObjectName(QStringLiteral("openScreen"));
    auto* outer = new QHBoxLayout(this);
    auto* column = new QWidget(this);
    // Caps the content column at 36 times remPixels of this widget.
    column->setMaximumWidth(36 * remPixels(*this));
    outer->addStretch(1);
    // Stretch factors of 1 : 100 : 1 let the column take nearly all the width until its maximum.
    // After that the side stretches centre it.
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    // Top stretch 1 against bottom stretch 2 places the content above the vertical centre.
    layout->addStretch(1);

    auto* icon = new QLabel(column);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = new QLabel(QStringLiteral("Open a COMTRADE recording"), column);
    heading->setObjectName(QStringLiteral("openHeading"));
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* shortcutLine = new QHBoxLayout;
    shortcutLine->addStretch(1);
    auto* hint = new QLabel(
        QStringLiteral("Drop a .cff file or a .cfg and .dat pair, or click below. Shortcut: "), column);
    hint->setObjectName(QStringLiteral("mutedText"));
    shortcutLine->addWidget(hint);
    shortcutLine->addWidget(makeKbd(QStringLiteral("Ctrl"), column));
    shortcutLine->addWidget(makeKbd(QStringLiteral("O"), column));
    shortcutLine->addStretch(1);
    layout->addLayout(shortcutLine);
    auto* libraryLine = new QLabel(
        QStringLiteral("Recordings you open are kept in the <a href=\"/recordings\">recordings library</a>."),
        column);
    libraryLine->setObjectName(QStringLiteral("mutedText"));
    libraryLine->setAlignment(Qt::AlignCenter);
    libraryLine->setTextFormat(Qt::RichText);
    connect(libraryLine, &QLabel::linkActivated, this, &OpenRecordingScreen::linkActivated);
    layout->addWidget(libraryLine);

    // Browsing from the drop zone uses the controller's open dialog, so it follows the same path
    // as the Ctrl+O shortcut.
    m_dropZone->setBrowseAction([this] { m_controller.openDialog(); });
    connect(m_dropZone, &RecordingDropZone::setsChosen, this, &OpenRecordingScreen::onSetsChosen);
    layout->addWidget(m_dropZone);
    // The drop zone's own alert box sits directly below it, separate from m_error, which shows the
    // controller's last error.
    layout->addWidget(m_dropZone->alertBox());

    m_error->setObjectName(QStringLiteral("alertBox"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    layout->addWidget(m_error);

    auto* cardLayout = new QVBoxLayout(m_recentCard);
    auto* cardHeader = new QHBoxLayout;
    auto* cardTitle = new QLabel(QStringLiteral("Recent recordings"), m_recentCard);
    QFont bold = cardTitle->font();
    bold.setBold(true);
    cardTitle->setFont(bold);
    cardHeader->addWidget(cardTitle, 1);
    auto* clearList = new QPushButton(QStringLiteral("Clear list"), m_recentCard);
    clearList->setFlat(true);
    connect(clearList, &QPushButton::clicked, &m_recent, &RecentFiles::clear);
    cardHeader->addWidget(clearList);
    cardLayout->addLayout(cardHeader);
    cardLayout->addLayout(m_recentList);
    layout->addWidget(m_recentCard);
    layout->addStretch(2);

    connect(&m_controller, &OpenController::labelChanged, this, &OpenRecordingScreen::refreshBusy);
    // labelChanged also redraws the recent list because its buttons are disabled while an open is
    // in progress.
    connect(&m_controller, &OpenController::labelChanged, this, &OpenRecordingScreen::refreshRecent);
    connect(&m_controller, &OpenController::missingChanged, this, &OpenRecordingScreen::refreshRecent);
    // An empty message hides the alert box, and it also clears m_lastError.
    connect(&m_controller, &OpenController::lastErrorChanged, this, [this](const QString& message) {
        m_lastError = message;
        m_error->setText(QStringLiteral("\u26A0 ") + message);
        m_error->setVisible(!message.isEmpty());
    });
    connect(&m_recent, &RecentFiles::changed, this, &OpenRecordingScreen::refreshRecent);
    // The first draw happens here, because the signals only report later changes.
    refreshBusy();
    refreshRecent();
}

QString OpenRecordingScreen::lastError() const { return m_lastError; }

void OpenRecordingScreen::refreshBusy() {
    const std::optional<QString>& label = m_controller.label();
    // The screen counts as busy while a drop is being read or while the controller has a label.
    // Only the label produces text, so a drop read alone shows loading without words.
    const bool busy = m_reading || label.has_value();
    std::optional<QString> text;
    if (label) text = QStringLiteral("Opening %1\u2026").arg(*label);
    // For example, a label "a.cff" with progress "2 of 5" gives "Opening a.cff…" followed by a new
    // line and "2 of 5". The dereference is sound because text is set whenever label is.
    if (label && !m_controller.importProgress().isEmpty()) {
        *text += QLatin1Char('\n') + m_controller.importProgress();
    }
    m_dropZone->setLoading(busy, text);
}

void OpenRecordingScreen::onSetsChosen(const QList<ChosenSet>& sets) {
    // Set before the read starts, so the drop zone shows busy for the whole read.
    m_reading = true;
    refreshBusy();
    // Runs for both success and failure, so m_reading is always reset and the drop zone cleared.
    auto finished = [this](const DropReadResult& result) {
        m_reading = false;
        m_dropZone->clear();
        refreshBusy();
        if (!result.error.isEmpty()) {
            m_toasts.error(QStringLiteral("Could not open the recording"), result.error);
            return;
        }
        // One set opens directly, several are imported, and an empty result does nothing.
        if (result.sets.size() == 1) {
            m_controller.openDropped(result.sets.front());
        } else if (result.sets.size() > 1) {
            m_controller.importDropped(result.sets);
        }
    };
    // sets is captured by value, so the background read works on its own copy.
    runInBackground(
        this, [sets] { return readChosenSets(sets); }, finished,
        [finished](const QString& message) {
            DropReadResult failed;
            failed.error = message;
            finished(failed);
        });
}

void OpenRecordingScreen::refreshRecent() {
    // Removes every row before rebuilding.
    while (QLayoutItem* item = m_recentList->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deletion is deferred because this runs from a row's own remove click. That click
            // calls m_recent.remove, which emits changed and brings control back here while the
            // button's clicked handler is still running. Hiding makes the row disappear at once.
            widget->deleteLater();
        }
        delete item;
    }
    const QList<RecentFile>& entries = m_recent.entries();
    m_recentCard->setVisible(!entries.isEmpty());
    const bool opening = m_controller.label().has_value();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const RecentFile& entry : entries) {
        // missingPaths is looked up by the lowercased path.
        const bool missing = m_controller.missingPaths().contains(entry.path.toLower());
        auto* row = new QWidget(m_recentCard);
        row->setObjectName(QStringLiteral("recentEntry"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* open = new QPushButton(row);
        open->setObjectName(QStringLiteral("recentOpen"));
        open->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
        open->setFlat(true);
        open->setStyleSheet(QStringLiteral("text-align: left; padding: 4px;"));
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        open->setToolTip(entry.path);
        // Recent entries cannot be opened while another open is in progress.
        open->setEnabled(!opening);
        const QString second = missing
                                   ? QStringLiteral("Not found. It may have been moved, renamed or deleted.")
                                   : folderOf(entry.path);
        open->setText(QStringLiteral("%1\n%2").arg(entry.name, second));
        QFont font = open->font();
        font.setStrikeOut(missing);
        open->setFont(font);
        open->setProperty("missing", missing);
        // The path is copied so the click lambdas hold their own value rather than a reference
        // into entries, which later edits of the list replace.
        const QString path = entry.path;
        connect(open, &QPushButton::clicked, this, [this, path] { m_controller.openRecent(path); });
        rowLayout->addWidget(open, 1);
        auto* when = new QLabel(
            relativeOpenedTime(QDateTime::fromString(entry.openedAt, Qt::ISODateWithMs), now), row);
        when->setObjectName(QStringLiteral("mutedText"));
        rowLayout->addWidget(when);
        auto* remove = new QToolButton(row);
        remove->setText(QStringLiteral("\u2715"));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove from list"));
        remove->setAccessibleName(QStringLiteral("Remove %1 from recent recordings").arg(entry.name));
        connect(remove, &QToolButton::clicked, this, [this, path] { m_recent.remove(path); });
        rowLayout->addWidget(remove);
        m_recentList->addWidget(row);
    }
}

}  // namespace velmor::ui
