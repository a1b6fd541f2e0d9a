/*
 * Collects COMTRADE files from drops, clicks and key presses, groups them into recordings with
 * comtrade::groupFilesIntoSets, and emits setsChosen for each batch of complete sets. The state is
 * worked out from m_loading, m_waiting and m_files, in that order of priority. Every change ends
 * in refresh(), which rebuilds the labels, the button and the alert box from that state. A set
 * whose partner is missing stays in m_waiting and is passed back into the next grouping, so a
 * later drop or the companion chooser can complete it.
 */
#include "ui/app/recording_drop_zone.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/app/desktop_bridge.h"

namespace velmor::ui {
namespace {

// Cuts at the last dot, so "a.b.cfg" gives "a.b". A name with no dot, or with its only dot first
// (".cfg"), is returned whole.
QString stem(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace

// hdr and inf never name the set. With none of the three present the fixed fallback is used.
QString ChosenSet::displayName() const {
    if (cff) return stem(cff->name);
    if (cfg) return stem(cfg->name);
    if (dat) return stem(dat->name);
    return QStringLiteral("Recording");
}

QList<ChosenFile> chosenFilesFromPaths(const QStringList& paths) {
    QList<ChosenFile> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Folders are skipped rather than expanded, so dropping a folder adds none of its files.
        if (info.isDir()) continue;
        // A size below zero is clamped to 0 before the unsigned conversion.
        files << ChosenFile{path, info.fileName(), quint64(std::max<qint64>(info.size(), 0))};
    }
    return files;
}

// The labels and the button are children of the frame. m_alert is created with no parent so the
// owner can place it elsewhere in its layout.
RecordingDropZone::RecordingDropZone(DesktopBridge& bridge, QWidget* parent)
    : QFrame(parent), m_bridge(bridge), m_title(new QLabel(this)), m_lines(new QLabel(this)),
      m_hint(new QLabel(this)), m_clear(new QPushButton(this)), m_alert(new QLabel) {
    // The object name, and the "waiting" and "dragging" properties set later, are what style
    // sheets can match against.
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    setMinimumHeight(220);
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the frame take the keyboard, so keyPressEvent can react to Enter and
    // Space.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // Stretches above and below keep the labels and the button centred vertically.
    layout->addStretch(1);
    for (QLabel* label : {m_title, m_lines, m_hint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_hint->setObjectName(QStringLiteral("mutedText"));
    layout->addWidget(m_clear, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(m_clear, &QPushButton::clicked, this, &RecordingDropZone::clear);
    m_alert->setObjectName(QStringLiteral("alertBox"));
    m_alert->setWordWrap(true);
    m_alert->hide();
    // Shows the Idle texts before anything has been taken.
    refresh();
}

RecordingDropZone::~RecordingDropZone() {
    // m_alert is a QPointer, so it reads null once its new owner has deleted it. If it was
    // reparented, the parent deletes it, so only a label still without a parent is deleted here.
    if (m_alert && !m_alert->parent()) delete m_alert;
}

void RecordingDropZone::setBrowseAction(std::function<void()> browse) { m_browse = std::move(browse); }

void RecordingDropZone::setLoading(bool loading, const std::optional<QString>& label) {
    m_loading = loading;
    m_loadingLabel = label;
    refresh();
}

RecordingDropZone::State RecordingDropZone::state() const {
    // Loading hides every other state. Waiting sets take precedence over files that are merely
    // held.
    if (m_loading) return State::Loading;
    if (!m_waiting.empty()) return State::Waiting;
    if (!m_files.isEmpty()) return State::FilesTaken;
    return State::Idle;
}

void RecordingDropZone::clear() {
    m_files.clear();
    m_waiting.clear();
    m_message.clear();
    refresh();
}

// An empty list returns at once, so an earlier stop message stays visible.
void RecordingDropZone::addFiles(const QList<ChosenFile>& files) {
    if (files.isEmpty()) return;
    m_message.clear();
    // Ids index the files taken since the last clear.
    const int first = int(m_files.size());
    m_files += files;
    std::vector<comtrade::CandidateFile> candidates;
    for (int i = 0; i < files.size(); ++i) {
        candidates.push_back({files[i].name.toStdString(), files[i].size, first + i});
    }
    comtrade::GroupingResult grouping = comtrade::groupFilesIntoSets(candidates, m_waiting);
    // A message only stops the batch when no set came out complete. The new files are then removed
    // again, so the ids of later batches stay aligned with m_files. A message that comes with at
    // least one complete set is not shown.
    if (grouping.message && grouping.complete.empty()) {
        m_message = QString::fromStdString(*grouping.message);
        m_files.remove(first, files.size());
        m_waiting = std::move(grouping.waiting);
        refresh();
        return;
    }
    m_waiting = std::move(grouping.waiting);
    QList<ChosenSet> sets;
    // Turns a candidate id back into its ChosenFile. An id outside m_files gives an empty slot
    // instead of an out-of-range read.
    const auto take = [this](const std::optional<comtrade::CandidateFile>& candidate) {
        std::optional<ChosenFile> file;
        if (candidate && candidate->id >= 0 && candidate->id < m_files.size()) file = m_files[candidate->id];
        return file;
    };
    for (const comtrade::CandidateSet& set : grouping.complete) {
        sets << ChosenSet{take(set.cff), take(set.cfg), take(set.dat), take(set.hdr), take(set.inf)};
    }
    refresh();
    // Emitted after refresh(), so a handler that calls state() or shownTexts() sees the updated
    // area.
    if (!sets.isEmpty()) emit setsChosen(sets);
}

// Narrows the chooser to the missing half. One waiting set holding only "a.cfg" gives {"dat"}. A
// mix of sets that lack dat and sets that lack cfg gives both extensions.
QStringList RecordingDropZone::chooserExtensions() const {
    if (m_waiting.empty()) return {"cfg", "dat", "cff", "hdr", "inf"};
    const bool allNeedDat = std::all_of(m_waiting.begin(), m_waiting.end(),
                                        [](const comtrade::CandidateSet& set) { return !set.dat; });
    const bool allNeedCfg = std::all_of(m_waiting.begin(), m_waiting.end(),
                                        [](const comtrade::CandidateSet& set) { return !set.cfg; });
    if (allNeedDat) return {"dat"};
    if (allNeedCfg) return {"cfg"};
    return {"cfg", "dat"};
}

void RecordingDropZone::activate() {
    // Clicks and keys are ignored while loading, which matches the frame being disabled then.
    if (m_loading) return;
    // The browse action only replaces the built-in chooser when nothing waits. A waiting set
    // always gets the companion chooser with narrowed extensions.
    if (m_waiting.empty() && m_browse) {
        m_browse();
        return;
    }
    const QString title = m_waiting.empty() ? QStringLiteral("Choose COMTRADE files")
                                            : QStringLiteral("Choose the companion file");
    const std::optional<QStringList> chosen = m_bridge.showOpenDialog(
        {title, {FileFilter{QStringLiteral("COMTRADE files"), chooserExtensions()}}, true});
    // A cancelled dialog yields no value and changes nothing. Chosen paths take the same route as
    // dropped ones.
    if (chosen) addFiles(chosenFilesFromPaths(*chosen));
}

QStringList RecordingDropZone::shownTexts() const {
    QStringList texts;
    for (const QLabel* label : {m_title, m_lines, m_hint}) {
        // Multi-line labels are split into one entry per line. Empty labels add nothing.
        if (!label->text().isEmpty()) texts << label->text().split(QLatin1Char('\n'));
    }
    if (!m_clear->isHidden()) texts << m_clear->text();
    if (!m_message.isEmpty()) texts << m_message;
    return texts;
}

void RecordingDropZone::refresh() {
    const State now = state();
    setProperty("waiting", now == State::Waiting);
    style()->unpolish(this);
    style()->polish(this);
    // Clears the button, the lines and the hint on every pass, so each case below only sets what
    // it shows.
    m_clear->hide();
    m_lines->clear();
    m_hint->clear();
    switch (now) {
    case State::Loading:
        // Without a label the wording turns plural only above two files, so a cfg with its dat
        // still reads "file".
        m_title->setText(m_loadingLabel ? *m_loadingLabel
                         : m_files.size() > 2 ? QStringLiteral("Parsing COMTRADE files...")
                                              : QStringLiteral("Parsing COMTRADE file..."));
        break;
    case State::Waiting: {
        m_title->setText(QStringLiteral("Companion file needed"));
        QStringList lines;
        for (const comtrade::CandidateSet& set : m_waiting) {
            const bool hasCfg = bool(set.cfg);
            // Relies on each waiting set holding a cfg or a dat. It names the cfg when present and
            // asks for .dat, otherwise it names the dat and asks for .cfg.
            const std::string& name = hasCfg ? set.cfg->name : set.dat->name;
            lines << QStringLiteral("%1 needs its %2 file")
                         .arg(QString::fromStdString(name), hasCfg ? QStringLiteral(".dat") : QStringLiteral(".cfg"));
        }
        m_lines->setText(lines.join(QLatin1Char('\n')));
        m_hint->setText(QStringLiteral("Click or drop the missing file%1 to continue")
                            .arg(m_waiting.size() > 1 ? QStringLiteral("s") : QString()));
        m_clear->setText(QStringLiteral("Cancel"));
        m_clear->show();
        break;
    }
    case State::FilesTaken: {
        const int n = int(m_files.size());
        m_title->setText(QStringLiteral("%1 file%2 selected").arg(n).arg(n == 1 ? "" : "s"));
        QStringList lines;
        // Lists at most three files. 1536 bytes shows as "1.5 KB", and with 5 files the last line
        // is "+ 2 more".
        for (int i = 0; i < std::min(3, n); ++i) {
            lines << QStringLiteral("%1 (%2 KB)").arg(m_files[i].name).arg(double(m_files[i].size) / 1024.0, 0, 'f', 1);
        }
        if (n > 3) lines << QStringLiteral("+ %1 more").arg(n - 3);
        m_lines->setText(lines.join(QLatin1Char('\n')));
        m_clear->setText(QStringLiteral("Clear"));
        m_clear->show();
        break;
    }
    case State::Idle:
        m_title->setText(QStringLiteral("\u21EA\nDrop COMTRADE files here or click to browse"));
        m_hint->setText(QStringLiteral("Supports .cfg + .dat (with optional .hdr, .inf) or a single .cff file"));
        break;
    }
    // The frame is disabled only in Loading. The alert text is always refreshed but is shown only
    // while a message exists.
    setEnabled(now != State::Loading);
    m_alert->setText(QStringLiteral("\u26A0 ") + m_message);
    m_alert->setVisible(!m_message.isEmpty());
}

void RecordingDropZone::setDragging(bool dragging) {
    setProperty("dragging", dragging);
    style()->unpolish(this);
    style()->polish(this);
}

void RecordingDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Only URL drags are accepted, and none while loading. A drag that is not accepted never
    // reaches dropEvent.
    if (!m_loading && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setDragging(true);
    }
}

void RecordingDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragging(false);
    QFrame::dragLeaveEvent(event);
}

void RecordingDropZone::dropEvent(QDropEvent* event) {
    setDragging(false);
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs are dropped silently. If none remain, addFiles gets an empty list and
        // returns.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    addFiles(chosenFilesFromPaths(paths));
}

void RecordingDropZone::mouseReleaseEvent(QMouseEvent* event) {
    // Counts only a left-button release inside the frame, so a press dragged out and released
    // elsewhere does not activate.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    QFrame::mouseReleaseEvent(event);
}

void RecordingDropZone::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space act like a click. They are consumed here and not passed to QFrame.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace velmor::ui
