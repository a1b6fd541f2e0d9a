/*
 * Runs a modal dialog that merges two library recordings into one new stored recording. The
 * constructor builds five stacked pages (loading, load failed, configure, processing, complete)
 * and starts loading at once: LibraryService loads both recordings, then the alignment
 * recommendation is computed off the UI thread. loaded() then builds the configure page. From
 * there, method, manual times and channel choices feed refreshAlignment() and refreshChannels(),
 * which recompute validation, messages, the footer and whether Merge is enabled. startMerge()
 * merges in the background and saves through LibraryService: success shows the complete page,
 * failure returns to configure with the message. Every asynchronous callback holds a QPointer, so
 * results that arrive after the dialog is destroyed are dropped.
 */
#include "ui/library/merge_dialog.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/charts/background_work.h"
#include "ui/library/library_service.h"

namespace velmor::ui {
namespace {

// Fixed colours for recording A and B, reused by the letter tiles, the channel dots and the prefix
// columns so each source keeps one colour throughout the dialog.
constexpr auto COLOR_A = "#6366f1";
constexpr auto COLOR_B = "#f59e0b";
// The merge icon of the header and the "Merge" button.
constexpr auto MERGE_GLYPH = "\u21c4";

// Converts via QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// `scale` multiplies the current point size, so 1.2 on a 10 pt font gives 12 pt. The accessible
// name starts as the text; decorative callers clear it afterwards.
QLabel* boldLabel(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

// The shared "mutedText" object name lets one style rule cover secondary text. Callers that need a
// findable name, such as m_subtitle or m_footer, overwrite it after creation.
QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mutedText"));
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

// Keeps the accessible name equal to the visible text, so assistive tools never announce a stale
// value after an update.
void setLabel(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

QFrame* cardFrame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// A 24×24 rounded square with the white letter on `color`. `color` is inserted directly into a
// style sheet, so it must be a CSS colour string such as COLOR_A.
QLabel* tile(const QString& letter, const char* color, QWidget* parent) {
    auto* label = new QLabel(letter, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(24, 24);
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;color:white;border-radius:6px;"
                                        "font-weight:bold}")
                             .arg(QLatin1String(color)));
    label->setAccessibleName(QStringLiteral("Recording ") + letter);
    return label;
}

// Paints a filled, antialiased circle with no outline on a transparent square pixmap, 10 px by
// default, for use as a checkbox icon.
QIcon dotIcon(const QColor& color, int size = 10) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(0, 0, size, size);
    return QIcon(pixmap);
}

// `startMs` is milliseconds since the Unix epoch. NaN or infinite values show a dash instead of a
// date. Otherwise the value is rounded to the nearest millisecond (1500.6 becomes 1501) and
// formatted in UTC with the current locale's month names.
QString recordingTime(double startMs) {
    if (!std::isfinite(startMs))
        return QStringLiteral("—");
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(startMs)), Qt::UTC);
    return QLocale().toString(t, QStringLiteral("MMM d, yyyy, HH:mm:ss"));
}

// The channel positions whose box is ticked.
std::vector<size_t> ticked(const std::vector<QCheckBox*>& boxes) {
    // Indices follow the order of `boxes`, which is the recording's channel order. Boxes ticked as
    // [on, off, on] give {0, 2}.
    std::vector<size_t> out;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked())
            out.push_back(i);
    return out;
}

}  // namespace

// Everything is built up front except the configure page's contents, which need the loaded
// recordings and are filled in by buildConfigure().
MergeDialog::MergeDialog(LibraryService& library, MergeDialogSources sources, QWidget* parent)
    : QDialog(parent), m_library(library), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("mergeDialog"));
    setWindowTitle(QStringLiteral("Merge Recordings"));
    setAccessibleName(QStringLiteral("Merge Recordings"));
    setModal(true);
    // The width floor scales with the font: a 16 px font gives max(560, 672) = 672 px, while small
    // fonts keep 560.
    setMinimumWidth(std::max(560, fontInfo().pixelSize() * 42));
    // Height is capped at 90% of the parent window, but never below 400 px. A 1000 px window gives
    // 900, a 300 px window gives 400.
    if (parent && parent->window())
        setMaximumHeight(std::max(400, int(parent->window()->height() * 0.9)));

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* icon = boldLabel(QString::fromUtf8(MERGE_GLYPH), this, 1.4);
    // The glyph is decorative, so its accessible name is cleared and screen readers skip it.
    icon->setAccessibleName(QString());
    auto* titles = new QVBoxLayout;
    titles->addWidget(boldLabel(QStringLiteral("Merge Recordings"), this, 1.2));
    m_subtitle = mutedLabel(QString(), this);
    m_subtitle->setObjectName(QStringLiteral("mergeSubtitle"));
    titles->addWidget(m_subtitle);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("mergeClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addLayout(titles, 1);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The order of the addWidget calls below fixes the page indices that setState() uses: 0
    // loading, 1 load failed, 2 configure, 3 processing, 4 complete. Reordering these blocks would
    // show the wrong pages.
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    // loading
    {
        auto* page = new QWidget(m_pages);
        auto* l = new QVBoxLayout(page);
        l->addStretch(1);
        l->addWidget(boldLabel(QStringLiteral("Loading recordings"), page), 0, Qt::AlignHCenter);
        m_stepLabel = mutedLabel(QString(), page);
        m_stepLabel->setObjectName(QStringLiteral("mergeLoadingStep"));
        m_stepLabel->setAlignment(Qt::AlignHCenter);
        l->addWidget(m_stepLabel);
        m_stepBar = new QProgressBar(page);
        m_stepBar->setObjectName(QStringLiteral("mergeLoadingBar"));
        // setStep(n) sets the value to n + 1, so steps 0, 1 and 2 fill one, two and three thirds
        // of this 0–3 range.
        m_stepBar->setRange(0, 3);
        m_stepBar->setTextVisible(false);
        m_stepBar->setAccessibleName(QStringLiteral("Loading recordings"));
        l->addWidget(m_stepBar);
        l->addStretch(1);
        m_pages->addWidget(page);
    }
    // load failed
    {
        auto* page = new QWidget(m_pages);
        auto* l = new QVBoxLayout(page);
        l->addStretch(1);
        auto* warn = new QLabel(page);
        warn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        l->addWidget(warn, 0, Qt::AlignHCenter);
        l->addWidget(boldLabel(QStringLiteral("Failed to load recordings"), page), 0,
                     Qt::AlignHCenter);
        m_failure = mutedLabel(QString(), page);
        m_failure->setObjectName(QStringLiteral("mergeLoadError"));
        m_failure->setAlignment(Qt::AlignHCenter);
        l->addWidget(m_failure);
        auto* closeButton = new QPushButton(QStringLiteral("Close"), page);
        closeButton->setObjectName(QStringLiteral("mergeFailedClose"));
        connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
        l->addWidget(closeButton, 0, Qt::AlignHCenter);
        l->addStretch(1);
        m_pages->addWidget(page);
    }
    // configure: built once the recordings are loaded
    {
        // The configure page sits in a scroll area so long channel lists stay usable under the
        // maximum height. Its layout stays empty until buildConfigure().
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        m_configure = new QWidget(scroll);
        m_configure->setObjectName(QStringLiteral("mergeConfigure"));
        m_configureLayout = new QVBoxLayout(m_configure);
        scroll->setWidget(m_configure);
        m_pages->addWidget(scroll);
    }
    // processing
    {
        auto* page = new QWidget(m_pages);
        auto* l = new QVBoxLayout(page);
        l->addStretch(1);
        l->addWidget(boldLabel(QStringLiteral("Merging recordings"), page), 0, Qt::AlignHCenter);
        auto* text =
            mutedLabel(QStringLiteral("Resampling channels and saving merged file..."), page);
        text->setAlignment(Qt::AlignHCenter);
        l->addWidget(text);
        auto* busy = new QProgressBar(page);
        busy->setObjectName(QStringLiteral("mergeBusy"));
        // A 0–0 range makes Qt draw an indeterminate busy bar, since merge progress is not
        // reported.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(QStringLiteral("Merging recordings"));
        l->addWidget(busy);
        l->addStretch(1);
        m_pages->addWidget(page);
    }
    // complete
    {
        auto* page = new QWidget(m_pages);
        auto* l = new QVBoxLayout(page);
        l->addStretch(1);
        auto* check = boldLabel(QStringLiteral("\u2714"), page, 2.0);
        check->setStyleSheet(QStringLiteral("QLabel{color:#16a34a}"));
        check->setAccessibleName(QString());
        l->addWidget(check, 0, Qt::AlignHCenter);
        l->addWidget(boldLabel(QStringLiteral("Merge complete"), page, 1.1), 0, Qt::AlignHCenter);
        m_completeText = mutedLabel(QString(), page);
        m_completeText->setObjectName(QStringLiteral("mergeCompleteText"));
        m_completeText->setAlignment(Qt::AlignHCenter);
        l->addWidget(m_completeText);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* done = new QPushButton(QStringLiteral("Done"), page);
        done->setObjectName(QStringLiteral("mergeDone"));
        auto* view = new QPushButton(QStringLiteral("View in Viewer"), page);
        view->setObjectName(QStringLiteral("mergeViewInViewer"));
        view->setDefault(true);
        buttons->addWidget(done);
        buttons->addWidget(view);
        buttons->addStretch(1);
        l->addLayout(buttons);
        l->addStretch(1);
        // Both buttons report m_mergedId, which the save callback in startMerge() sets before
        // switching to this page.
        connect(done, &QPushButton::clicked, this, [this] { emit completed(m_mergedId); });
        connect(view, &QPushButton::clicked, this, [this] { emit viewRequested(m_mergedId); });
        m_pages->addWidget(page);
    }

    // Shows the loading page before the request is made, so the step labels set by startLoading()
    // are visible.
    setState(State::Loading);
    startLoading();
}

MergeDialog::~MergeDialog() = default;

QString MergeDialog::subtitle() const {
    return m_subtitle->text();
}

// Switches the subtitle and stacked page together, then emits stateChanged. The load-failed state
// keeps the loading subtitle; its page carries the error text instead.
void MergeDialog::setState(State state) {
    m_state = state;
    switch (state) {
        case State::Loading:
            setLabel(m_subtitle, QStringLiteral("Loading recordings..."));
            m_pages->setCurrentIndex(0);
            break;
        case State::LoadFailed:
            setLabel(m_subtitle, QStringLiteral("Loading recordings..."));
            m_pages->setCurrentIndex(1);
            break;
        case State::Configure:
            setLabel(m_subtitle, QStringLiteral("Review alignment and merge"));
            m_pages->setCurrentIndex(2);
            break;
        case State::Processing:
            setLabel(m_subtitle, QStringLiteral("Creating merged recording..."));
            m_pages->setCurrentIndex(3);
            break;
        case State::Complete:
            setLabel(m_subtitle, QStringLiteral("Merge complete"));
            m_pages->setCurrentIndex(4);
            break;
    }
    emit stateChanged(state);
}

// `step` is 0, 1 or 2 as passed by startLoading(), indexing both the step text and the progress
// value.
void MergeDialog::setStep(int step) {
    static const char* const steps[] = {"Preparing...", "Downloading and parsing files...",
                                        "Computing alignment..."};
    setLabel(m_stepLabel, QString::fromLatin1(steps[step]));
    m_stepBar->setValue(step + 1);
}

// Loading is a chain of two asynchronous jobs: the recording pair from the library queue, then the
// alignment computation via runInBackground. A failure in either shows the failure page. Each
// callback checks the QPointer first, so closing the dialog mid-load leaves nothing to run.
void MergeDialog::startLoading() {
    setStep(0);
    const QPointer<MergeDialog> self(this);
    setStep(1);
    // Step 0 is replaced by step 1 straight away, so in practice the first label seen is the
    // file-parsing step.
    m_library.loadRecordingPair(
        m_sources.a.id, m_sources.b.id,
        [self](LibraryService::RecordingPair pair) {
            if (!self)
                return;
            // The pair is captured by value in both lambdas, so the shared recordings stay alive
            // until the alignment result is delivered to loaded().
            self->setStep(2);
            runInBackground(
                self.data(),
                [pair] { return library::computeMergeAlignment(*pair.first, *pair.second); },
                [self, pair](library::AlignmentRecommendation recommendation) {
                    if (self)
                        self->loaded(pair.first, pair.second, std::move(recommendation));
                },
                [self](const QString& message) {
                    if (self)
                        self->showLoadFailure(message);
                });
        },
        [self](const QString& message) {
            if (self)
                self->showLoadFailure(message);
        });
}

// An empty message falls back to the generic heading so the failure page never shows a blank line.
void MergeDialog::showLoadFailure(const QString& message) {
    setLabel(m_failure, message.isEmpty() ? QStringLiteral("Failed to load recordings") : message);
    setState(State::LoadFailed);
}

// The order of steps matters. buildConfigure() reads the recordings, prefixes and titles set just
// above. setState() must come before refreshAlignment(), because method choice and refresh logic
// depend on being in Configure.
void MergeDialog::loaded(std::shared_ptr<const comtrade::Recording> a,
                         std::shared_ptr<const comtrade::Recording> b,
                         library::AlignmentRecommendation recommendation) {
    m_a = std::move(a);
    m_b = std::move(b);
    m_recommendation = std::move(recommendation);
    // The initial method follows the recommendation; the user can change it later through the
    // method buttons.
    m_choice = library::choiceOfMethod(m_recommendation.recommended);
    // Each prefix is generated from its own metadata compared with the other recording's, with
    // "File1" and "File2" as the fallbacks.
    m_prefixA = library::generatePrefix(m_a->metadata, m_b->metadata, "File1");
    m_prefixB = library::generatePrefix(m_b->metadata, m_a->metadata, "File2");
    m_titleA = q(library::mergeSourceTitle(m_sources.a, m_a.get()));
    m_titleB = q(library::mergeSourceTitle(m_sources.b, m_b.get()));
    buildConfigure();
    setState(State::Configure);
    refreshAlignment();
}

// Builds the info card for A or B. Parsed metadata wins; the library row fills in when the rate or
// duration is not positive or the device id is empty. For example, an effective rate of 0 with a
// row rate of 4800 shows 4800.
QFrame* MergeDialog::sourceCard(bool isA) {
    const library::RecordingView& row = isA ? m_sources.a : m_sources.b;
    const comtrade::Recording& r = isA ? *m_a : *m_b;
    auto* card = cardFrame(m_configure, isA ? "mergeSourceA" : "mergeSourceB");
    auto* l = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    top->addWidget(
        tile(isA ? QStringLiteral("A") : QStringLiteral("B"), isA ? COLOR_A : COLOR_B, card));
    auto* title = boldLabel(isA ? m_titleA : m_titleB, card);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    l->addLayout(top);
    const double rate =
        r.metadata.effectiveSampleRate > 0 ? r.metadata.effectiveSampleRate : row.sample_rate_hz;
    const double duration = r.metadata.durationMs > 0 ? r.metadata.durationMs : row.duration_ms;
    const QString device = q(r.metadata.deviceId.empty() ? row.device_id : r.metadata.deviceId);
    // The Channels row reads like "6A + 2D": analog count first, then digital count.
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("Device"), device.isEmpty() ? QStringLiteral("—") : device},
        {QStringLiteral("Rate"), q(library::formatRateHz(rate))},
        {QStringLiteral("Duration"), q(library::formatDurationMs(duration))},
        {QStringLiteral("Channels"),
         QStringLiteral("%1A + %2D").arg(r.analogChannels.size()).arg(r.digitalChannels.size())},
        {QStringLiteral("Timestamp"), recordingTime(r.metadata.startTime)},
    };
    auto* grid = new QGridLayout;
    int i = 0;
    for (const auto& [name, value] : rows) {
        grid->addWidget(mutedLabel(name, card), i, 0);
        auto* v = new QLabel(value, card);
        // Object names combine side and row name, for example "sourceADevice" or "sourceBRate".
        v->setObjectName((isA ? QStringLiteral("sourceA") : QStringLiteral("sourceB")) + name);
        v->setAccessibleName(name + QStringLiteral(": ") + value);
        grid->addWidget(v, i, 1);
        ++i;
    }
    grid->setColumnStretch(1, 1);
    l->addLayout(grid);
    return card;
}

// Adds one checkbox per channel, all ticked, appended in the recording's channel order so ticked()
// indices can be used directly as channel indices in MergeOptions. Analog boxes get the side's
// colour dot; digital boxes are marked with a "[D]" prefix instead. m_channels must already exist
// because it is the parent.
QWidget* MergeDialog::channelColumn(bool isA) {
    const comtrade::Recording& r = isA ? *m_a : *m_b;
    auto* column = new QWidget(m_channels);
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(
        tile(isA ? QStringLiteral("A") : QStringLiteral("B"), isA ? COLOR_A : COLOR_B, column));
    auto* prefix = boldLabel(q(isA ? m_prefixA : m_prefixB), column);
    prefix->setObjectName(isA ? QStringLiteral("mergePrefixA") : QStringLiteral("mergePrefixB"));
    head->addWidget(prefix, 1);
    l->addLayout(head);
    auto& analog = isA ? m_analogA : m_analogB;
    auto& digital = isA ? m_digitalA : m_digitalB;
    const QIcon dot = dotIcon(QColor(QLatin1String(isA ? COLOR_A : COLOR_B)));
    for (const auto& channel : r.analogChannels) {
        auto* box = new QCheckBox(q(channel.name), column);
        box->setIcon(dot);
        box->setChecked(true);
        // Connected after setChecked(true), so building the boxes fires no refresh. Each later
        // toggle recounts the selection and re-evaluates Merge.
        connect(box, &QCheckBox::toggled, this, [this] { refreshChannels(); });
        analog.push_back(box);
        l->addWidget(box);
    }
    for (const auto& channel : r.digitalChannels) {
        auto* box = new QCheckBox(QStringLiteral("[D] ") + q(channel.name), column);
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this] { refreshChannels(); });
        digital.push_back(box);
        l->addWidget(box);
    }
    l->addStretch(1);
    return column;
}

// Runs once, from loaded(), after both recordings and the recommendation are set.
void MergeDialog::buildConfigure() {
    auto* l = m_configureLayout;
    auto* cards = new QHBoxLayout;
    cards->addWidget(sourceCard(true), 1);
    cards->addWidget(sourceCard(false), 1);
    l->addLayout(cards);

    // Alignment summary
    auto* summary = cardFrame(m_configure, "mergeSummary");
    {
        auto* s = new QVBoxLayout(summary);
        auto* top = new QHBoxLayout;
        m_summaryDot = new QLabel(summary);
        m_summaryDot->setFixedSize(10, 10);
        m_summaryTitle = boldLabel(QString(), summary);
        m_summaryTitle->setObjectName(QStringLiteral("mergeSummaryTitle"));
        m_summaryBadge = new QLabel(summary);
        m_summaryBadge->setObjectName(QStringLiteral("mergeSummaryBadge"));
        top->addWidget(m_summaryDot);
        top->addWidget(m_summaryTitle);
        top->addWidget(m_summaryBadge);
        top->addStretch(1);
        s->addLayout(top);
        m_summaryDetail = mutedLabel(QString(), summary);
        m_summaryDetail->setObjectName(QStringLiteral("mergeSummaryDetail"));
        s->addWidget(m_summaryDetail);
        m_usingLine = mutedLabel(QString(), summary);
        m_usingLine->setObjectName(QStringLiteral("mergeUsingLine"));
        s->addWidget(m_usingLine);
    }
    const library::AlignmentSummary texts = library::alignmentSummary(m_recommendation);
    setLabel(m_summaryTitle, q(texts.title));
    setLabel(m_summaryDetail, q(texts.detail));
    setLabel(m_summaryBadge, q(texts.badge));
    // The badge is hidden when the summary gives no badge text, so no empty bordered pill appears.
    m_summaryBadge->setVisible(!texts.badge.empty());
    // The dot, the badge border and the badge text all share one colour: green, amber or grey for
    // any other summary state.
    const char* dotColor = texts.dot == library::SummaryDot::Green   ? "#22c55e"
                           : texts.dot == library::SummaryDot::Amber ? "#f59e0b"
                                                                     : "#9ca3af";
    m_summaryDot->setStyleSheet(
        QStringLiteral("QLabel{background:%1;border-radius:5px}").arg(QLatin1String(dotColor)));
    m_summaryBadge->setStyleSheet(
        QStringLiteral("QLabel{border:1px solid %1;border-radius:8px;padding:0 6px;color:%1}")
            .arg(QLatin1String(dotColor)));
    l->addWidget(summary);

    // Folder choice when the two live apart.
    const auto idOf = [](const std::optional<MergeFolder>& f) {
        return f ? std::optional<std::string>(f->id) : std::nullopt;
    };
    if (idOf(m_sources.folderA) != idOf(m_sources.folderB)) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Save to folder"), m_configure);
        m_folder = new QComboBox(m_configure);
        m_folder->setObjectName(QStringLiteral("mergeFolder"));
        m_folder->setAccessibleName(QStringLiteral("Save to folder"));
        label->setBuddy(m_folder);
        if (m_sources.folderA)
            m_folder->addItem(m_sources.folderA->name.empty() ? QStringLiteral("Folder A")
                                                              : q(m_sources.folderA->name),
                              q(m_sources.folderA->id));
        if (m_sources.folderB)
            m_folder->addItem(m_sources.folderB->name.empty() ? QStringLiteral("Folder B")
                                                              : q(m_sources.folderB->name),
                              q(m_sources.folderB->id));
        // The "Ungrouped" entry carries empty data, which targetFolder() turns into no folder.
        // Index 0 preselects A's folder when A has one.
        m_folder->addItem(QStringLiteral("Ungrouped"), QString());
        m_folder->setCurrentIndex(0);
        row->addWidget(label);
        row->addWidget(m_folder, 1);
        l->addLayout(row);
    }

    // Advanced options
    m_advancedToggle = new QToolButton(m_configure);
    m_advancedToggle->setObjectName(QStringLiteral("mergeAdvancedToggle"));
    m_advancedToggle->setText(QStringLiteral("Advanced options"));
    m_advancedToggle->setAccessibleName(QStringLiteral("Advanced options"));
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    m_advancedToggle->setAutoRaise(true);
    l->addWidget(m_advancedToggle);
    m_advanced = new QWidget(m_configure);
    m_advanced->setObjectName(QStringLiteral("mergeAdvanced"));
    {
        auto* a = new QVBoxLayout(m_advanced);
        a->setContentsMargins(12, 0, 0, 0);
        a->addWidget(boldLabel(QStringLiteral("Alignment method"), m_advanced));
        auto* buttons = new QHBoxLayout;
        // Each button's group id is its AlignmentChoice value cast to int, which is how idClicked
        // converts back to a choice.
        m_methods = new QButtonGroup(this);
        m_methods->setExclusive(true);
        using library::AlignmentChoice;
        const std::pair<AlignmentChoice, const char*> methods[] = {
            {AlignmentChoice::FaultInception, "mergeMethodFault"},
            {AlignmentChoice::Timestamp, "mergeMethodTimestamp"},
            {AlignmentChoice::Manual, "mergeMethodManual"}};
        for (const auto& [choice, name] : methods) {
            // Button text starts empty; refreshAlignment() fills it with the label, state and
            // availability.
            auto* b = new QPushButton(m_advanced);
            b->setObjectName(QString::fromLatin1(name));
            b->setCheckable(true);
            m_methods->addButton(b, int(choice));
            buttons->addWidget(b, 1);
        }
        connect(m_methods, &QButtonGroup::idClicked, this,
                [this](int id) { chooseMethod(library::AlignmentChoice(id)); });
        a->addLayout(buttons);
        m_manualFields = new QWidget(m_advanced);
        auto* manual = new QGridLayout(m_manualFields);
        manual->setContentsMargins(0, 0, 0, 0);
        // Each field puts its label in row 0 and its edit in row 1 of the given column. Any text
        // change re-runs refreshAlignment(), so manual times are re-parsed on every keystroke.
        const auto field = [this, manual](const QString& label, const QString& placeholder,
                                          const char* name, int column) {
            auto* text = new QLabel(label, m_manualFields);
            auto* edit = new QLineEdit(m_manualFields);
            edit->setObjectName(QString::fromLatin1(name));
            edit->setAccessibleName(label);
            edit->setPlaceholderText(placeholder);
            text->setBuddy(edit);
            manual->addWidget(text, 0, column);
            manual->addWidget(edit, 1, column);
            connect(edit, &QLineEdit::textChanged, this, [this] { refreshAlignment(); });
            return edit;
        };
        m_manualA = field(QStringLiteral("File A time (ms)"), QStringLiteral("e.g. 45.2"),
                          "mergeManualA", 0);
        m_manualB = field(QStringLiteral("File B time (ms)"), QStringLiteral("e.g. 112.7"),
                          "mergeManualB", 1);
        a->addWidget(m_manualFields);

        m_channelsToggle = new QToolButton(m_advanced);
        m_channelsToggle->setObjectName(QStringLiteral("mergeChannelsToggle"));
        m_channelsToggle->setCheckable(true);
        m_channelsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_channelsToggle->setArrowType(Qt::RightArrow);
        m_channelsToggle->setAutoRaise(true);
        a->addWidget(m_channelsToggle);
        m_channels = new QWidget(m_advanced);
        m_channels->setObjectName(QStringLiteral("mergeChannels"));
        auto* columns = new QHBoxLayout(m_channels);
        columns->setContentsMargins(12, 0, 0, 0);
        columns->addWidget(channelColumn(true), 1);
        columns->addWidget(channelColumn(false), 1);
        // The channel list starts collapsed; the toggle below opens it and flips the arrow.
        m_channels->setVisible(false);
        a->addWidget(m_channels);
        connect(m_channelsToggle, &QToolButton::toggled, this, [this](bool open) {
            m_channelsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            m_channels->setVisible(open);
        });
    }
    m_advanced->setVisible(false);
    l->addWidget(m_advanced);
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(open);
    });

    // The container is rebuilt from scratch by refreshMessages() on every refresh.
    m_messages = new QWidget(m_configure);
    m_messages->setObjectName(QStringLiteral("mergeMessages"));
    m_messagesLayout = new QVBoxLayout(m_messages);
    m_messagesLayout->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_messages);
    l->addStretch(1);

    auto* footer = new QHBoxLayout;
    m_footer = mutedLabel(QString(), m_configure);
    m_footer->setObjectName(QStringLiteral("mergeFooter"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_configure);
    cancel->setObjectName(QStringLiteral("mergeCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_merge =
        new QPushButton(QString::fromUtf8(MERGE_GLYPH) + QStringLiteral(" Merge"), m_configure);
    m_merge->setObjectName(QStringLiteral("mergeRun"));
    m_merge->setAccessibleName(QStringLiteral("Merge"));
    m_merge->setDefault(true);
    connect(m_merge, &QPushButton::clicked, this, &MergeDialog::startMerge);
    footer->addWidget(m_footer, 1);
    footer->addWidget(cancel);
    footer->addWidget(m_merge);
    l->addLayout(footer);
    // Sets the initial "Channels (n selected)" text once the toggle and footer both exist. It also
    // runs a first refreshFooter() before any validation has been computed.
    refreshChannels();
}

// Returns the alignment the merge would use. Fault and timestamp results count only when their
// confidence is above zero. Manual alignment is re-parsed from both edit texts on every call. An
// empty result means the chosen method cannot currently be used.
std::optional<library::AlignmentResult> MergeDialog::currentAlignment() const {
    using library::AlignmentChoice;
    switch (m_choice) {
        case AlignmentChoice::FaultInception:
            if (m_recommendation.faultResult.confidence > 0)
                return m_recommendation.faultResult;
            return std::nullopt;
        case AlignmentChoice::Timestamp:
            if (m_recommendation.timestampResult.confidence > 0)
                return m_recommendation.timestampResult;
            return std::nullopt;
        case AlignmentChoice::Manual:
            // Before buildConfigure() there are no manual fields, so manual gives no alignment.
            if (!m_manualA)
                return std::nullopt;
            return library::computeManualAlignment(m_manualA->text().toStdString(),
                                                   m_manualB->text().toStdString());
    }
    return std::nullopt;
}

// Uses the picker's choice when one was shown. Otherwise both sources share a folder or both have
// none, so A's folder stands for both.
std::optional<std::string> MergeDialog::targetFolder() const {
    if (m_folder) {
        const QString id = m_folder->currentData().toString();
        return id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
    }
    return m_sources.folderA ? std::optional<std::string>(m_sources.folderA->id) : std::nullopt;
}

// Ignored outside the configure state. A method reported unavailable leaves the current choice
// untouched.
void MergeDialog::chooseMethod(library::AlignmentChoice choice) {
    if (m_state != State::Configure)
        return;
    const auto result = methodButtonText(choice, choice, m_recommendation, std::nullopt);
    if (!result.available)
        return;
    m_choice = choice;
    refreshAlignment();
}

// Does nothing until buildConfigure() has created the method group. The manual parse is computed
// separately from `alignment` so manual button text reflects the typed times even while another
// method is selected. Validation is recomputed whenever an alignment exists and cleared otherwise;
// messages and footer then follow.
void MergeDialog::refreshAlignment() {
    if (!m_methods)
        return;
    const auto alignment = currentAlignment();
    const auto manual = m_manualA ? library::computeManualAlignment(m_manualA->text().toStdString(),
                                                                    m_manualB->text().toStdString())
                                  : std::nullopt;
    for (QAbstractButton* b : m_methods->buttons()) {
        const auto choice = library::AlignmentChoice(m_methods->id(b));
        const auto t = library::methodButtonText(choice, m_choice, m_recommendation, manual);
        const QString text = q(t.text(library::choiceLabel(choice)));
        b->setText(text);
        // The accessible name joins a multi-line label with commas, so "X\nY" is read as "X, Y".
        b->setAccessibleName(QString(text).replace(QLatin1Char('\n'), QStringLiteral(", ")));
        b->setEnabled(t.available);
        b->setChecked(choice == m_choice);
    }
    m_manualFields->setVisible(m_choice == library::AlignmentChoice::Manual);
    if (alignment) {
        setLabel(m_usingLine, q(library::alignmentUsingLine(*alignment)));
        m_validation = library::validateMerge(*m_a, *m_b, *alignment);
    } else {
        setLabel(m_usingLine, QString());
        m_validation.reset();
    }
    m_usingLine->setVisible(alignment.has_value());
    refreshMessages();
    refreshFooter();
}

// Counts every ticked box on both sides. Three analog from A, two from B and one digital gives
// "Channels (6 selected)". Only the analog part of this count goes to canMerge().
void MergeDialog::refreshChannels() {
    const size_t n = ticked(m_analogA).size() + ticked(m_analogB).size() +
                     ticked(m_digitalA).size() + ticked(m_digitalB).size();
    const QString text = QStringLiteral("Channels (%1 selected)").arg(n);
    m_channelsToggle->setText(text);
    m_channelsToggle->setAccessibleName(text);
    refreshFooter();
}

// Reads the current message rows back in display order from their accessible names. Empty before
// the configure page is built.
QStringList MergeDialog::messages() const {
    QStringList out;
    if (!m_messagesLayout)
        return out;
    for (int i = 0; i < m_messagesLayout->count(); ++i)
        if (auto* w = m_messagesLayout->itemAt(i)->widget())
            out << w->accessibleName();
    return out;
}

// Deletes the previous rows and their widgets, then rebuilds in a fixed order: recommendation
// warnings, validation warnings, validation errors, and last any merge error. The container is
// hidden when there is nothing to show.
void MergeDialog::refreshMessages() {
    while (QLayoutItem* item = m_messagesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList texts;
    for (const auto& w : m_recommendation.warnings)
        texts << q(w);
    if (m_validation) {
        for (const auto& w : m_validation->warnings)
            texts << q(w);
        for (const auto& e : m_validation->errors)
            texts << q(e);
    }
    if (!m_mergeError.isEmpty())
        texts << m_mergeError;
    const QPixmap warn =
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(fontMetrics().height());
    for (const QString& text : texts) {
        auto* row = new QFrame(m_messages);
        row->setObjectName(QStringLiteral("mergeMessage"));
        row->setAccessibleName(text);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel(row);
        icon->setPixmap(warn);
        auto* label = new QLabel(text, row);
        label->setWordWrap(true);
        label->setAccessibleName(text);
        rl->addWidget(icon, 0, Qt::AlignTop);
        rl->addWidget(label, 1);
        m_messagesLayout->addWidget(row);
    }
    m_messages->setVisible(!texts.isEmpty());
}

// Guarded because it can run before the footer exists. Merge is enabled only when canMerge()
// accepts the current validation, alignment and analog channel count.
void MergeDialog::refreshFooter() {
    if (!m_footer)
        return;
    const auto text = m_validation ? library::mergeFooterText(*m_validation) : std::nullopt;
    setLabel(m_footer, text ? q(*text) : QString());
    const size_t analog = ticked(m_analogA).size() + ticked(m_analogB).size();
    m_merge->setEnabled(library::canMerge(m_validation, currentAlignment(), analog));
}

// Repeats the enable check so a stale click or the default-button key cannot merge from an invalid
// setup. The ticked indices and both prefixes are copied into the options before switching to the
// processing page.
void MergeDialog::startMerge() {
    const auto alignment = currentAlignment();
    const size_t analog = ticked(m_analogA).size() + ticked(m_analogB).size();
    if (m_state != State::Configure || !library::canMerge(m_validation, alignment, analog))
        return;
    library::MergeOptions options;
    options.alignment = *alignment;
    options.includeAnalogA = ticked(m_analogA);
    options.includeAnalogB = ticked(m_analogB);
    options.includeDigitalA = ticked(m_digitalA);
    options.includeDigitalB = ticked(m_digitalB);
    options.prefixA = m_prefixA;
    options.prefixB = m_prefixB;
    // Clears the previous failure so it no longer appears if this attempt also returns to
    // configure.
    m_mergeError.clear();
    setState(State::Processing);

    const QPointer<MergeDialog> self(this);
    const auto fail = [self](const QString& message) {
        if (self)
            self->mergeFailed(message);
    };
    runInBackground(
        this,
        [a = m_a, b = m_b, options] {
            return std::make_shared<const comtrade::Recording>(
                library::mergeComtradeFiles(*a, *b, options));
        },
        [self, fail, description = alignment->description,
         folder = targetFolder()](std::shared_ptr<const comtrade::Recording> merged) {
            if (!self)
                return;
            self->m_library.saveMerged(
                std::move(merged), self->m_sources.a, self->m_sources.b, description, folder,
                [self](std::string id) {
                    if (!self)
                        return;
                    // The id is stored before switching pages, because both complete-page buttons
                    // emit it.
                    self->m_mergedId = q(id);
                    setLabel(self->m_completeText,
                             q(library::mergeCompleteText(self->m_titleA.toStdString(),
                                                          self->m_titleB.toStdString())));
                    self->setState(State::Complete);
                },
                fail);
        },
        fail);
}

// Returns to configure with the message, or "Merge failed" if none, added to the message list. The
// configure widgets are left as they were, so the user keeps their selections and can retry once
// canMerge() allows it.
void MergeDialog::mergeFailed(const QString& message) {
    m_mergeError = message.isEmpty() ? QStringLiteral("Merge failed") : message;
    setState(State::Configure);
    refreshMessages();
    refreshFooter();
}

}  // namespace velmor::ui
