/*
 * Builds the viewer's status bar as one horizontal row of rich-text labels, a rate editor and a
 * fault badge button, and redraws the whole row from a StatusBarContent snapshot each time
 * setContent runs. Every label keeps a "plain" property holding its caption and value without
 * markup, which itemText reads back by object name. A click on the rate label, caught by the event
 * filter, swaps it for a line edit. Enter or leaving the field commits a parsed rate, and Escape
 * cancels; both then redraw from the stored snapshot. The fault badge opens a popup frame that
 * lists the classification rows of that same stored snapshot.
 */
#include "ui/viewer/status_bar.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/viewer/page_rules.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::ui {
namespace {

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Used both as the chip's accessible name and, after a warning sign, as its visible text, so the
// two always agree.
const QString TIME_BASE_CHIP = QStringLiteral("Time from sample rates");

// A caption in the muted colour followed by the value.
void setItem(QLabel* label, const QString& caption, const QString& value) {
    // The labels are set to rich text by addLabel, so both parts are HTML-escaped before going
    // into markup. The "plain" property keeps the unmarked form for itemText: caption "File:" and
    // value "rec.cfg" give plain "File: rec.cfg", shown with "File:" in the muted grey span.
    const QString plain = caption.isEmpty() ? value : caption + QLatin1Char(' ') + value;
    label->setProperty("plain", plain);
    label->setText(caption.isEmpty() ? value.toHtmlEscaped()
                                     : QStringLiteral("<span style=\"color:#64748b\">%1</span> %2")
                                           .arg(caption.toHtmlEscaped(), value.toHtmlEscaped()));
    label->show();
}

// Clearing "plain" as well as hiding keeps a hidden item from reporting a stale value.
void hideItem(QLabel* label) {
    label->setProperty("plain", QString());
    label->hide();
}

}  // namespace

// The order of the addLabel and addWidget calls fixes the left-to-right order of the items. The
// object names must match the selectors in the style sheet below and the names itemText accepts.
ViewerStatusBar::ViewerStatusBar(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("viewerStatusBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(32);
    setStyleSheet(QStringLiteral(
        "#viewerStatusBar { border-top: 1px solid palette(mid); }"
        "#viewerStatusBar QLabel { font-size: 11px; }"
        "QLabel#merged { background: #ede9fe; color: #5b21b6; border-radius: 8px; padding: 1px "
        "6px; }"
        "QLabel#chipA { background: #3b82f6; color: white; border-radius: 4px; padding: 1px 5px; }"
        "QLabel#chipB { background: #f97316; color: white; border-radius: 4px; padding: 1px 5px; }"
        "QLabel#timeBase { background: #fef3c7; color: #92400e; border: 1px solid #f59e0b;"
        " border-radius: 4px; padding: 0 5px; }"
        "QToolButton#faultBadge { background: #f97316; color: black; font-weight: bold;"
        " border-radius: 4px; padding: 1px 8px; font-size: 11px; }"));
    m_layout->setContentsMargins(10, 0, 10, 0);
    m_layout->setSpacing(14);
    m_merged = addLabel(QStringLiteral("merged"));
    m_merged->setToolTip(QStringLiteral("This recording was merged from two source files"));
    m_trigger = addLabel(QStringLiteral("trigger"));
    m_file = addLabel(QStringLiteral("file"));
    m_station = addLabel(QStringLiteral("station"));
    m_device = addLabel(QStringLiteral("device"));
    m_rate = addLabel(QStringLiteral("rate"));
    m_rate->setToolTip(q(std::string(velmor::viewer::SAMPLE_RATE_TOOLTIP)));
    m_rate->setCursor(Qt::PointingHandCursor);
    // The filter turns a mouse release on the label into beginRateEdit, since a QLabel has no
    // clicked signal.
    m_rate->installEventFilter(this);
    m_rateEdit = new QLineEdit(this);
    m_rateEdit->setObjectName(QStringLiteral("rateEditor"));
    m_rateEdit->setFixedWidth(80);
    m_rateEdit->hide();
    // Watching the editor lets Escape cancel the edit instead of reaching the line edit.
    m_rateEdit->installEventFilter(this);
    m_layout->addWidget(m_rateEdit);
    connect(m_rateEdit, &QLineEdit::returnPressed, this, &ViewerStatusBar::commitRate);
    // Enter emits both returnPressed and editingFinished. commitRate clears m_editing first, so
    // this guard stops the second signal, and the focus loss caused by hiding the editor, from
    // committing twice.
    connect(m_rateEdit, &QLineEdit::editingFinished, this, [this] {
        if (m_editing)
            commitRate();
    });
    m_channels = addLabel(QStringLiteral("channels"));
    m_duration = addLabel(QStringLiteral("duration"));
    m_timeBase = addLabel(QStringLiteral("timeBase"));
    m_timeBase->setAccessibleName(TIME_BASE_CHIP);
    m_timeBase->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_layout->setAlignment(m_timeBase, Qt::AlignVCenter);
    // The stretch pushes the fault and cursor items to the right end of the bar.
    m_layout->addStretch(1);
    m_faultCaption = addLabel(QStringLiteral("faultCaption"));
    setItem(m_faultCaption, QString(), QStringLiteral("Fault"));
    m_faultBusy = addLabel(QStringLiteral("faultBusy"));
    m_faultBusy->setToolTip(QStringLiteral("Detecting the fault window and type"));
    m_fault = new QToolButton(this);
    m_fault->setObjectName(QStringLiteral("faultBadge"));
    m_fault->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(m_fault);
    connect(m_fault, &QToolButton::clicked, this, [this] { openFaultPopover(); });
    m_cursor = addLabel(QStringLiteral("cursor"));
    m_chipA = addLabel(QStringLiteral("chipA"));
    m_chipB = addLabel(QStringLiteral("chipB"));
    m_delta = addLabel(QStringLiteral("delta"));
    // An empty content has no recording, so every item starts hidden.
    setContent({});
}

// Each new item goes directly after the file label, so an item added later sits before the ones
// added earlier.
void ViewerStatusBar::addFileItem(QWidget* item) {
    item->setParent(this);
    m_layout->insertWidget(m_layout->indexOf(m_file) + 1, item);
}

QLabel* ViewerStatusBar::addLabel(const QString& name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    m_layout->addWidget(label);
    return label;
}

// The fault badge is a QToolButton, not a QLabel, so it is looked up separately and reports its
// button text.
QString ViewerStatusBar::itemText(const QString& name) const {
    if (name == QLatin1String("fault"))
        return m_fault->isHidden() ? QString() : m_fault->text();
    if (auto* label = findChild<QLabel*>(name))
        return label->isHidden() ? QString() : label->property("plain").toString();
    return {};
}

// The copy in m_content is what commitRate, cancelRateEdit and openFaultPopover redraw or read
// from later. Without a recording, every child QLabel is hidden, the fault caption included.
void ViewerStatusBar::setContent(const StatusBarContent& content) {
    m_content = content;
    const comtrade::Recording* recording = content.recording;
    if (!recording) {
        for (QLabel* label : findChildren<QLabel*>())
            hideItem(label);
        m_fault->hide();
        return;
    }
    const auto& metadata = recording->metadata;
    if (metadata.isMerged.value_or(false))
        setItem(m_merged, QString(), QStringLiteral("Merged"));
    else
        hideItem(m_merged);
    setItem(m_trigger, QString(), q(velmor::viewer::formatTriggerTime(metadata.triggerTime)));
    m_trigger->setToolTip(q(velmor::viewer::isoText(metadata.triggerTime)));
    const auto items = velmor::viewer::statusFileItems(content.fileName, metadata);
    setItem(m_file, QStringLiteral("File:"), q(items.fileBase));
    m_file->setToolTip(q(content.fileName));
    if (items.station) {
        setItem(m_station, QStringLiteral("Station:"), q(*items.station));
        m_station->setToolTip(QStringLiteral("Station: ") + q(*items.station));
    } else {
        hideItem(m_station);
    }
    if (items.device) {
        setItem(m_device, QStringLiteral("Device:"), q(*items.device));
        m_device->setToolTip(QStringLiteral("Device: ") + q(*items.device));
    } else {
        hideItem(m_device);
    }
    // While the editor is open, the rate label stays hidden so the editor keeps its place in the
    // row.
    if (m_editing)
        hideItem(m_rate);
    else
        setItem(m_rate, QStringLiteral("Rate"),
                q(velmor::viewer::formatSampleRate(metadata.effectiveSampleRate)));
    setItem(m_channels, QStringLiteral("Ch"),
            q(velmor::viewer::channelCountText(recording->analogChannels.size(),
                                               recording->digitalChannels.size())));
    setItem(m_duration, QStringLiteral("Dur"),
            q(velmor::viewer::durationText(metadata.durationMs)));
    // The duration and every time shown rest on the declared rates: say so.
    if (metadata.timeBaseWarning) {
        setItem(m_timeBase, QString(), QStringLiteral("⚠ ") + TIME_BASE_CHIP);
        m_timeBase->setToolTip(q(*metadata.timeBaseWarning));
        m_timeBase->setAccessibleDescription(q(*metadata.timeBaseWarning));
    } else {
        hideItem(m_timeBase);
        m_timeBase->setToolTip(QString());
        m_timeBase->setAccessibleDescription(QString());
    }

    // The caption is shown again here because the no-recording path hides it along with every
    // other label.
    setItem(m_faultCaption, QString(), QStringLiteral("Fault"));
    // While the analysis runs, "Detecting…" replaces the badge.
    if (content.faultAnalysisRunning) {
        setItem(m_faultBusy, QString(), QStringLiteral("Detecting…"));
        m_fault->hide();
    } else {
        hideItem(m_faultBusy);
        // A missing timeline becomes nullopt; otherwise the label is computed from a copy of the
        // timeline.
        const std::string label = velmor::viewer::pageFaultTypeLabel(
            content.classification ? std::optional(*content.classification) : std::nullopt);
        const bool evolving = content.classification && content.classification->isEvolving;
        m_fault->setText(q(velmor::viewer::faultBadgeText(label, evolving)));
        m_fault->setAccessibleName(q(velmor::viewer::faultBadgeAccessibleLabel(label)));
        m_fault->setToolTip(m_fault->accessibleName());
        m_fault->show();
    }

    // The cursor items are all hidden first and then shown only where a value exists. In single
    // mode the clock appears only when cursorClockText yields text; in dual mode the delta needs
    // both A and B.
    hideItem(m_cursor);
    hideItem(m_chipA);
    hideItem(m_chipB);
    hideItem(m_delta);
    if (!content.dualCursorMode) {
        if (content.cursorTime) {
            if (auto clock =
                    velmor::viewer::cursorClockText(metadata.startTime, *content.cursorTime)) {
                setItem(m_cursor, QStringLiteral("Cursor"), q(*clock));
                m_cursor->setToolTip(
                    q(velmor::viewer::isoText(metadata.startTime + *content.cursorTime)));
            }
        }
    } else {
        if (content.cursorA) {
            setItem(m_chipA, QString(),
                    QStringLiteral("A ") + q(velmor::viewer::cursorChipText(
                                               *content.cursorA, content.timeReferenceMs)));
        }
        if (content.cursorB) {
            setItem(m_chipB, QString(),
                    QStringLiteral("B ") + q(velmor::viewer::cursorChipText(
                                               *content.cursorB, content.timeReferenceMs)));
        }
        if (content.cursorA && content.cursorB) {
            setItem(m_delta, QString(),
                    q(velmor::viewer::deltaTimeText(*content.cursorA, *content.cursorB)));
        }
    }
}

// Does nothing without a recording or while an edit is already open. The editor is prefilled with
// the effective rate and fully selected, so typing replaces it.
void ViewerStatusBar::beginRateEdit() {
    if (!m_content.recording || m_editing)
        return;
    m_editing = true;
    m_rateEdit->setText(
        q(velmor::viewer::jsNumberText(m_content.recording->metadata.effectiveSampleRate)));
    hideItem(m_rate);
    m_rateEdit->show();
    m_rateEdit->setFocus();
    m_rateEdit->selectAll();
}

// m_editing is cleared before the editor is hidden and setContent runs. That lets the rate label
// reappear, and the editingFinished raised by losing focus finds nothing to commit. Text that
// parseSampleRateEdit rejects is dropped without any signal.
void ViewerStatusBar::commitRate() {
    if (!m_editing)
        return;
    m_editing = false;
    const auto rate =
        velmor::viewer::parseSampleRateEdit(m_rateEdit->text().trimmed().toStdString());
    m_rateEdit->hide();
    setContent(m_content);
    if (rate)
        emit sampleRateCommitted(*rate);
}

// Unlike commitRate, this never emits, even if the typed text would parse.
void ViewerStatusBar::cancelRateEdit() {
    m_editing = false;
    m_rateEdit->hide();
    setContent(m_content);
}

// Returning true consumes the click and the Escape press, so the editor never handles that Escape
// itself.
bool ViewerStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_rate && event->type() == QEvent::MouseButtonRelease) {
        beginRateEdit();
        return true;
    }
    if (watched == m_rateEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelRateEdit();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Only one popover exists at a time; the old one is deleted later. The QPointer member becomes
// null once it is gone. With Qt::Popup and WA_DeleteOnClose, closing it by the button or by a
// click outside deletes it.
QWidget* ViewerStatusBar::openFaultPopover() {
    if (m_popover)
        m_popover->deleteLater();
    auto* popup = new QFrame(this, Qt::Popup);
    m_popover = popup;
    popup->setObjectName(QStringLiteral("faultPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("<b>Fault Classification</b>"), popup);
    title->setObjectName(QStringLiteral("popoverTitle"));
    head->addWidget(title);
    const auto& timeline = m_content.classification;
    if (timeline && timeline->isEvolving) {
        auto* tag = new QLabel(QStringLiteral("Evolving"), popup);
        tag->setObjectName(QStringLiteral("evolvingTag"));
        tag->setStyleSheet(
            QStringLiteral("background:#fef3c7;color:#92400e;border-radius:6px;padding:0 5px;"));
        head->addWidget(tag);
    }
    head->addStretch(1);
    auto* close = new QToolButton(popup);
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, popup, &QWidget::close);
    head->addWidget(close);
    layout->addLayout(head);
    // Row 0 holds the four bold headers; each classification row fills columns 0 to 3 in the same
    // order as the headers.
    if (timeline) {
        auto* grid = new QGridLayout;
        grid->setObjectName(QStringLiteral("segmentTable"));
        const QStringList headers{QStringLiteral("Time"), QStringLiteral("Duration"),
                                  QStringLiteral("Type"), QStringLiteral("Phases")};
        for (int c = 0; c < headers.size(); ++c) {
            grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(headers[c]), popup), 0, c);
        }
        int row = 1;
        for (const auto& r :
             velmor::viewer::classificationRows(*timeline, m_content.effectiveClearanceMs,
                                                m_content.effectiveInceptionMs)) {
            int c = 0;
            for (const std::string* cell : {&r.time, &r.duration, &r.type, &r.phases}) {
                auto* label = new QLabel(q(*cell), popup);
                // Plain text, so segment texts are never read as markup.
                label->setTextFormat(Qt::PlainText);
                grid->addWidget(label, row, c++);
            }
            ++row;
        }
        layout->addLayout(grid);
        auto* method = new QLabel(QStringLiteral("Method: ") +
                                      q(velmor::viewer::classificationMethodText(timeline->mode)),
                                  popup);
        method->setObjectName(QStringLiteral("method"));
        layout->addWidget(method);
        auto* step = new QLabel(
            QStringLiteral("Step:") + q(velmor::viewer::classificationStepText(timeline->stepMs)),
            popup);
        step->setObjectName(QStringLiteral("step"));
        layout->addWidget(step);
        // Each note gets its own wrapped plain-text label under the method and step lines.
        for (const std::string& note : timeline->notes) {
            auto* label = new QLabel(QStringLiteral("ⓘ ") + q(note), popup);
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
    } else {
        layout->addWidget(
            new QLabel(QStringLiteral("No fault was classified in this recording."), popup));
    }
    popup->adjustSize();
    // The anchor is the badge's top-right corner in screen coordinates. The popup's right edge is
    // lined up with it and its bottom sits 4 px above the badge. For example, a badge spanning x
    // 900 to 960 at y 700 with a 300×200 popup gives the position (660, 496).
    const QPoint anchor = m_fault->mapToGlobal(QPoint(m_fault->width(), 0));
    popup->move(anchor.x() - popup->width(), anchor.y() - popup->height() - 4);
    popup->show();
    return popup;
}

}  // namespace velmor::ui
