/*
 * Builds and drives the Fault ID tab: a scroll area holding either an empty or waiting state or a
 * content column (timeline strip card, fault summary, warning boxes, current and voltage
 * comparison cards, collapsible advanced details), plus a settings panel that sits beside it or
 * floats over it when the window is narrow. update() takes the tab context, keeps the recording,
 * classification timeline, fault window and time bounds, resets the selected segment when the
 * recording or timeline changes, and passes the settings panel its input. refresh() then rebuilds
 * the shown widgets from the selected segment and its evidence. Panel edits go out as an
 * editRequested closure and mark the view as awaiting classification. Exports go through
 * services().saveBytes.
 */
#include "ui/protection/fault_id_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/viewer/export_text.h"
#include "core/viewer/page_rules.h"
#include "ui/protection/protection_widgets.h"
#include "ui/charts/plot_capture.h"
#include "ui/protection/fault_angle_diagram.h"
#include "ui/protection/fault_id_settings_panel.h"
#include "ui/protection/fault_timeline_strip.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// Width below which the settings panel leaves the row and floats over the view. It is compared
// with the top-level window's width when there is one, so a 700 px window floats the panel.
constexpr int NARROW_WIDTH = 768;
// Shared by the strip's busy label and the empty state's waiting title. Both pass it through tr().
constexpr const char* CLASSIFYING = "Classifying…";

// Two overloads, so callers can pass either owned strings or views from the view-model without
// converting first.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// fromUtf8 is given an explicit size because a string_view need not end in a null character.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Plain text format keeps model strings from being read as rich text. The style sheet and font are
// touched only when asked for: sizeFactor 1.5 on a 10 pt font gives 15 pt. The parent owns the
// label.
QLabel* label(const QString& text, QWidget* parent, const QString& color = {}, bool bold = false,
              double sizeFactor = 1.0) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    // Only the colour feeds the style sheet. An empty colour leaves no sheet, so the inherited
    // style stays.
    QString style;
    if (!color.isEmpty())
        style += QStringLiteral("color: %1;").arg(color);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    if (bold || sizeFactor != 1.0) {
        QFont f = l->font();
        f.setBold(bold);
        if (sizeFactor != 1.0)
            f.setPointSizeF(f.pointSizeF() * sizeFactor);
        l->setFont(f);
    }
    return l;
}

// The object name lets findChild and style-sheet selectors reach the frame.
QFrame* card(QWidget* parent, const QString& name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

QFrame* amberBox(QWidget* parent, const QString& name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    // The #name selector limits the border and background to this frame. The QLabel rule still
    // reaches every label inside it.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: #fffbeb; border: 1px solid #f59e0b; "
                                    "border-radius: 4px; } QLabel { color: #78350f; }")
                         .arg(name));
    return f;
}

// Deletes what the layout holds at once (none of it is a signal's sender
// while the view refreshes).
void clearLayout(QLayout* layout) {
    // takeAt(0) is repeated until it returns null, emptying the layout front to back.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // For a nested layout the item is the layout itself, so deleting child also frees the
        // item. The continue skips a second delete.
        if (QLayout* child = item->layout()) {
            // A nested layout is its own item.
            clearLayout(child);
            delete child;
            continue;
        }
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
}

// A card row's bars: the pre-fault value faint behind, the fault value in
// the phase colour (stronger when the phase is faulted).
class PhaseBar : public QWidget {
public:
    // The row's values are copied into members, so the bar keeps no reference to the model row
    // rebuilt on every refresh. The accessible name joins the label with the pre-fault and fault
    // texts around an arrow.
    PhaseBar(const vv::PhaseCardRow& row, QWidget* parent)
        : QWidget(parent),
          m_color(q(row.color)),
          m_pre(row.preFraction),
          m_fault(row.faultFraction),
          m_faulted(row.faulted) {
        setMinimumSize(60, 14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(q(row.label + " " + row.preText + " → " + row.faultText));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Insets the bar area by 2 px top and bottom.
        const QRectF r = QRectF(rect()).adjusted(0, 2, 0, -2);
        QColor pre = m_color;
        pre.setAlphaF(0.1);
        // The pre-fault bar's width is its fraction of the inset width: 200 px wide and
        // preFraction 0.5 fills 100 px.
        p.fillRect(QRectF(r.left(), r.top(), r.width() * m_pre, r.height()), pre);
        QColor fault = m_color;
        fault.setAlphaF(m_faulted ? 0.7 : 0.25);
        // The fault bar is inset 2 px more on each side, so the faint pre-fault bar frames it. Its
        // alpha is 0.7 when the phase is faulted and 0.25 otherwise.
        p.fillRect(QRectF(r.left(), r.top() + 2, r.width() * m_fault, r.height() - 4), fault);
    }

private:
    QColor m_color;
    double m_pre, m_fault;
    bool m_faulted;
};

// Creates the frame's layout on the first call, then clears and rebuilds it on every refresh. The
// static_cast relies on that layout being the QVBoxLayout made here, so a frame passed in must
// carry no other layout.
void fillCard(QFrame* frame, const vv::PhaseCard& model) {
    if (!frame->layout())
        new QVBoxLayout(frame);
    clearLayout(frame->layout());
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    layout->addWidget(label(q(model.title), frame, {}, true));
    // With no rows, the card shows only its title, emptyText and a stretch, and no grid.
    if (model.rows.empty()) {
        auto* empty = label(q(model.emptyText), frame, QStringLiteral("#6b7b79"));
        empty->setObjectName(QStringLiteral("cardEmpty"));
        layout->addWidget(empty);
        layout->addStretch(1);
        return;
    }
    auto* gridHost = new QWidget(frame);
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // Column 0 holds the row name and column 1 the stretched bar. Value columns start at 2.
    grid->setColumnStretch(1, 1);
    const QString muted = QStringLiteral("#6b7b79");
    // Header columns: with pre-fault shown, "Pre-fault" goes to 2, the arrow column 3 gets no
    // header, "Fault" goes to 4 and "Δ%" to 5. Without it, "Fault" goes to 2 and "Δ%" to 3.
    int column = 2;
    if (model.showPreFault)
        grid->addWidget(label(QStringLiteral("Pre-fault"), gridHost, muted), 0, column++);
    if (model.showPreFault)
        ++column;  // the arrow
    grid->addWidget(label(QStringLiteral("Fault"), gridHost, muted), 0, column++);
    grid->addWidget(label(QStringLiteral("Δ%"), gridHost, muted), 0, column);
    // Data rows start at 1, under the header row.
    int r = 1;
    for (const auto& row : model.rows) {
        auto* name =
            label(q(row.label), gridHost, row.faulted ? q(row.color) : QString(), row.faulted);
        name->setObjectName(QStringLiteral("rowLabel"));
        // A faulted row's name gets a faint fill of the phase colour. autoFillBackground is needed
        // for the palette's Window colour to be painted.
        if (row.faulted) {
            QColor tint(q(row.color));
            tint.setAlphaF(0.08);
            name->setAutoFillBackground(true);
            QPalette pal = name->palette();
            pal.setColor(QPalette::Window, tint);
            name->setPalette(pal);
        }
        grid->addWidget(name, r, 0);
        grid->addWidget(new PhaseBar(row, gridHost), r, 1);
        // The data columns repeat the header's indexing, so each value lines up under its heading.
        int c = 2;
        if (model.showPreFault) {
            grid->addWidget(label(q(row.preText), gridHost), r, c++);
            grid->addWidget(label(QStringLiteral("→"), gridHost, muted), r, c++);
        }
        auto* fault = label(q(row.faultText), gridHost);
        fault->setObjectName(QStringLiteral("faultValue"));
        grid->addWidget(fault, r, c++);
        // An emphasised change is drawn bold and coloured. Otherwise it uses the default label
        // style.
        auto* change = label(q(row.change.text), gridHost,
                             row.change.emphasised ? QStringLiteral("#dc2626") : QString(),
                             row.change.emphasised);
        change->setObjectName(QStringLiteral("change"));
        grid->addWidget(change, r, c);
        ++r;
    }
    layout->addWidget(gridHost);
    layout->addStretch(1);
}

}  // namespace

// Builds the whole widget tree once. Later refreshes only set texts and visibility and rebuild the
// child layouts of particular containers. The panel is added to m_root after the scroll area, so
// it sits at the right.
FaultIdView::FaultIdView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    setObjectName(QStringLiteral("faultIdView"));
    m_root = new QHBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto* main = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_scroll->setWidget(main);
    m_root->addWidget(m_scroll, 1);

    // Empty (or waiting) state.
    m_empty = new QWidget(main);
    m_empty->setObjectName(QStringLiteral("faultIdEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    m_emptyTitle = label(q(vv::NO_FAULT_TITLE), m_empty, {}, true, 1.2);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyHint = label(q(vv::NO_FAULT_HINT), m_empty, QStringLiteral("#6b7b79"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptySettings = new QPushButton(tr("Classification settings"), m_empty);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addWidget(m_emptySettings, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    column->addWidget(m_empty, 1);

    m_content = new QWidget(main);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    column->addWidget(m_content);
    column->addStretch(0);

    // Timeline strip.
    m_stripCard = card(m_content, QStringLiteral("timelineCard"));
    auto* stripLayout = new QVBoxLayout(m_stripCard);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(label(tr("Timeline"), m_stripCard, {}, true));
    m_previous = new QToolButton(m_stripCard);
    m_previous->setText(QStringLiteral("◀"));
    m_previous->setToolTip(tr("Previous segment"));
    m_previous->setAccessibleName(tr("Previous segment"));
    charts::setNotExported(m_previous);
    m_code = label(QString(), m_stripCard, {}, true);
    m_code->setObjectName(QStringLiteral("segmentCode"));
    m_next = new QToolButton(m_stripCard);
    m_next->setText(QStringLiteral("▶"));
    m_next->setToolTip(tr("Next segment"));
    m_next->setAccessibleName(tr("Next segment"));
    charts::setNotExported(m_next);
    header->addWidget(m_previous);
    header->addWidget(m_code);
    header->addWidget(m_next);
    // Shown or hidden by refresh() according to classifying().
    m_busy = label(tr(CLASSIFYING), m_stripCard, QStringLiteral("#1976D2"));
    m_busy->setObjectName(QStringLiteral("classifying"));
    header->addWidget(m_busy);
    header->addStretch(1);
    m_span = label(QString(), m_stripCard, QStringLiteral("#6b7b79"));
    m_span->setObjectName(QStringLiteral("recordingSpan"));
    header->addWidget(m_span);
    m_legend = new QWidget(m_stripCard);
    m_legend->setObjectName(QStringLiteral("legend"));
    // The legend's layout is created bare here. fillStrip() clears and refills it through
    // m_legend->layout().
    new QHBoxLayout(m_legend);
    m_legend->layout()->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_legend);
    auto* stripPng = exportButton(tr("PNG"), tr("Export timeline as PNG"), m_stripCard);
    auto* segmentsCsv = exportButton(tr("CSV"), tr("Export segments as CSV"), m_stripCard);
    header->addWidget(stripPng);
    header->addWidget(segmentsCsv);
    m_settingsToggle = new QToolButton(m_stripCard);
    m_settingsToggle->setText(QStringLiteral("⚙"));
    // The checkable button mirrors panel visibility. setSettingsOpen() keeps the two in step.
    m_settingsToggle->setCheckable(true);
    m_settingsToggle->setToolTip(tr("Classification settings"));
    m_settingsToggle->setAccessibleName(tr("Classification settings"));
    charts::setNotExported(m_settingsToggle);
    header->addWidget(m_settingsToggle);
    stripLayout->addLayout(header);
    m_strip = new FaultTimelineStrip(m_stripCard);
    stripLayout->addWidget(m_strip);
    content->addWidget(m_stripCard);

    // Summary.
    auto* summary = card(m_content, QStringLiteral("summaryCard"));
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->addWidget(label(tr("Fault Type"), summary, QStringLiteral("#6b7b79"), true));
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(10);
    m_type = label(QString(), summary, {}, true, 1.5);
    m_type->setObjectName(QStringLiteral("faultType"));
    summaryRow->addWidget(m_type);
    m_chips = new QWidget(summary);
    m_chips->setObjectName(QStringLiteral("phaseChips"));
    auto* chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    summaryRow->addWidget(m_chips);
    m_method = label(QString(), summary);
    m_method->setObjectName(QStringLiteral("method"));
    summaryRow->addWidget(m_method);
    summaryRow->addWidget(label(QStringLiteral("|"), summary, QStringLiteral("#6b7b79")));
    m_duration = label(QString(), summary);
    m_duration->setObjectName(QStringLiteral("duration"));
    summaryRow->addWidget(m_duration);
    summaryRow->addStretch(1);
    summaryLayout->addLayout(summaryRow);
    content->addWidget(summary);

    // Warnings.
    m_llWarning = amberBox(m_content, QStringLiteral("llWarning"));
    auto* llLayout = new QVBoxLayout(m_llWarning);
    auto* llTitle = label(q(vv::LL_RECONSTRUCTED_TITLE), m_llWarning, {}, true);
    auto* llText = label(q(vv::LL_RECONSTRUCTED_TEXT), m_llWarning);
    llText->setWordWrap(true);
    llLayout->addWidget(llTitle);
    llLayout->addWidget(llText);
    content->addWidget(m_llWarning);
    m_distortion = amberBox(m_content, QStringLiteral("distortionWarning"));
    // Kept so fillWarnings() can clear and refill the distortion lines on each refresh.
    m_distortionLines = new QVBoxLayout(m_distortion);
    content->addWidget(m_distortion);

    // Comparison cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    m_currentsCard = card(m_content, QStringLiteral("currentsCard"));
    m_voltagesCard = card(m_content, QStringLiteral("voltagesCard"));
    cards->addWidget(m_currentsCard, 1);
    cards->addWidget(m_voltagesCard, 1);
    content->addLayout(cards);

    // Advanced details.
    m_advancedToggle = new QToolButton(m_content);
    m_advancedToggle->setText(tr("Advanced details"));
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow starts pointing right to match the hidden m_advanced. setAdvancedShown() flips it.
    m_advancedToggle->setArrowType(Qt::RightArrow);
    m_advancedToggle->setAutoRaise(true);
    content->addWidget(m_advancedToggle, 0, Qt::AlignLeft);
    m_advanced = new QWidget(m_content);
    auto* advanced = new QVBoxLayout(m_advanced);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(10);
    m_ratios = new QWidget(m_advanced);
    m_ratios->setObjectName(QStringLiteral("ratioStrip"));
    new QHBoxLayout(m_ratios);
    m_ratios->layout()->setContentsMargins(0, 0, 0, 0);
    advanced->addWidget(m_ratios);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(12);
    auto* leftColumn = new QVBoxLayout;
    m_system = card(m_advanced, QStringLiteral("systemBox"));
    // A bare layout, cleared and refilled by fillAdvanced().
    new QVBoxLayout(m_system);
    leftColumn->addWidget(m_system);
    m_trail = card(m_advanced, QStringLiteral("trailBox"));
    auto* trailLayout = new QVBoxLayout(m_trail);
    auto* trailHeader = new QHBoxLayout;
    trailHeader->addWidget(label(tr("Decision Trail"), m_trail, {}, true), 1);
    auto* trailCsv = exportButton(tr("CSV"), tr("Export decision trail as CSV"), m_trail);
    trailHeader->addWidget(trailCsv);
    trailLayout->addLayout(trailHeader);
    // The trail lines get their own nested layout, so clearing them leaves the trail header and
    // its CSV button in place.
    m_trailLines = new QVBoxLayout;
    m_trailLines->setSpacing(3);
    trailLayout->addLayout(m_trailLines);
    leftColumn->addWidget(m_trail);
    leftColumn->addStretch(1);
    lower->addLayout(leftColumn, 3);
    auto* diagramCard = card(m_advanced, QStringLiteral("diagramCard"));
    auto* diagramLayout = new QVBoxLayout(diagramCard);
    auto* diagramHeader = new QHBoxLayout;
    m_diagramTitle = label(QString(), diagramCard, {}, true);
    diagramHeader->addWidget(m_diagramTitle, 1);
    auto* diagramPng = exportButton(tr("PNG"), tr("Export angle diagram as PNG"), diagramCard);
    diagramHeader->addWidget(diagramPng);
    diagramLayout->addLayout(diagramHeader);
    m_diagram = new FaultAngleDiagram(diagramCard);
    diagramLayout->addWidget(m_diagram, 1);
    m_diagramCaption = label(QString(), diagramCard);
    m_diagramCaption->setObjectName(QStringLiteral("diagramCaption"));
    m_diagramCaption->setAlignment(Qt::AlignCenter);
    m_diagramCaption->setWordWrap(true);
    diagramLayout->addWidget(m_diagramCaption);
    lower->addWidget(diagramCard, 2);
    advanced->addLayout(lower);
    content->addWidget(m_advanced);
    m_advanced->hide();

    // Settings panel (open initially).
    m_panel = new FaultIdSettingsPanel(this);
    m_root->addWidget(m_panel);
    // Checked before the toggled connection below is made, so this only sets the button state. The
    // panel is already a visible child of the row.
    m_settingsToggle->setChecked(true);

    connect(m_strip, &FaultTimelineStrip::segmentChosen, this, &FaultIdView::selectSegment);
    // Stepping past either end is rejected by selectSegment(), which leaves the selection as it
    // was.
    connect(m_previous, &QToolButton::clicked, this, [this] { selectSegment(m_selected - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { selectSegment(m_selected + 1); });
    connect(m_settingsToggle, &QToolButton::toggled, this, &FaultIdView::setSettingsOpen);
    connect(m_emptySettings, &QPushButton::clicked, this,
            [this] { setSettingsOpen(!settingsOpen()); });
    connect(m_panel, &FaultIdSettingsPanel::closeRequested, this,
            [this] { setSettingsOpen(false); });
    connect(m_advancedToggle, &QToolButton::toggled, this, &FaultIdView::setAdvancedShown);
    connect(stripPng, &QToolButton::clicked, this, &FaultIdView::exportStripPng);
    connect(segmentsCsv, &QToolButton::clicked, this, &FaultIdView::exportSegmentsCsv);
    connect(trailCsv, &QToolButton::clicked, this, &FaultIdView::exportTrailCsv);
    connect(diagramPng, &QToolButton::clicked, this, &FaultIdView::exportDiagramPng);
    connect(m_panel, &FaultIdSettingsPanel::settingsEdited, this,
            [this](const protection::FaultIdSettings& settings) {
                // Set before emitting so the refresh right after shows the busy label at once. The
                // closure captures the settings by value, since the edit may run after this lambda
                // returns.
                m_awaitingClassification = true;
                emit editRequested(
                    [settings](vv::ViewState& s) { return vv::setFaultIdSettings(s, settings); });
                refresh();
            });
    // With no recording yet, this shows the "No recording" state.
    refresh();
}

void FaultIdView::update(const TabContext& context, vv::ViewChanges changes) {
    // Cursor moves, zoom and annotations do not touch what this tab shows.
    constexpr vv::ViewChanges INPUTS = vv::RECORDING_CHANGE | vv::FAULT_WINDOW_CHANGE |
                                       vv::PROTECTION_CHANGE | vv::CHANNELS_CHANGE |
                                       vv::SCALING_CHANGE | vv::SETTINGS_CHANGE;
    // Returns early only when no input flag is set and the recording pointer, timeline pointer and
    // running flag are all unchanged. Identity, not content, is compared.
    if (!(changes & INPUTS) && context.recording == m_recording &&
        context.classification == m_timeline && context.faultAnalysisRunning == m_running) {
        return;
    }
    // Either the change flag or a new recording pointer counts as a new recording. The awaiting
    // flag, selection and units are reset, and the units fall back to defaults when there is no
    // recording.
    const bool newRecording = changes & vv::RECORDING_CHANGE || context.recording != m_recording;
    if (newRecording) {
        m_recording = context.recording;
        m_awaitingClassification = false;
        m_selected = -1;
        m_units = m_recording ? vv::faultIdUnits(m_recording->analogChannels) : vv::FaultIdUnits{};
    }
    // A fault window change also ends the wait started by a settings edit.
    if (changes & vv::FAULT_WINDOW_CHANGE)
        m_awaitingClassification = false;
    // A new timeline, or the same one on a new recording, reselects its default segment. With no
    // timeline the selection is -1, which refresh() treats as empty.
    if (context.classification != m_timeline || newRecording) {
        m_timeline = context.classification;
        m_selected = m_timeline ? vv::defaultFaultSegment(*m_timeline) : -1;
    }
    m_window = context.faultWindow;
    m_bounds = context.timeBounds;
    m_running = context.faultAnalysisRunning;
    m_dark = context.dark();
    m_strip->setDark(m_dark);
    m_diagram->setDark(m_dark);
    // The panel gets new input only when both a view state and a recording exist. Otherwise it
    // keeps its last input.
    if (context.state && m_recording) {
        FaultIdSettingsPanel::Input input;
        input.settings = context.state->faultIdSettings;
        input.channels = m_recording->analogChannels;
        input.renames = context.state->channelRenames;
        // False when there is no timeline or the flag is unset.
        input.llReconstructed = m_timeline && m_timeline->llReconstructed.value_or(false);
        input.lineImpedanceAvailable =
            vv::classificationLineImpedance(context.state->faultLocationSettings).has_value();
        m_panel->setInput(std::move(input));
    }
    refresh();
}

bool FaultIdView::classifying() const {
    // Never busy without a recording, even while analysis runs.
    return m_recording && (m_running || m_awaitingClassification);
}

void FaultIdView::selectSegment(int index) {
    // Ignores calls with no timeline, a negative index or an index at or past the segment count.
    // With 3 segments, "next" from index 2 asks for 3 and does nothing.
    if (!m_timeline || index < 0 || static_cast<size_t>(index) >= m_timeline->segments.size())
        return;
    m_selected = index;
    refresh();
}

bool FaultIdView::settingsOpen() const {
    // isHidden() rather than isVisible(), so the answer does not depend on whether the view itself
    // is on screen.
    return !m_panel->isHidden();
}

void FaultIdView::setSettingsOpen(bool open) {
    m_panel->setVisible(open);
    // The button is updated only when it differs. When the call came from its own toggled signal
    // the states already match, so the signal does not loop back.
    if (m_settingsToggle->isChecked() != open)
        m_settingsToggle->setChecked(open);
    // Opening or closing can need the panel placed over the view again.
    applyPanelPlacement();
}

bool FaultIdView::advancedShown() const {
    return !m_advanced->isHidden();
}

void FaultIdView::setAdvancedShown(bool shown) {
    m_advanced->setVisible(shown);
    m_advancedToggle->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    // Same guard as setSettingsOpen() against re-entering through toggled.
    if (m_advancedToggle->isChecked() != shown)
        m_advancedToggle->setChecked(shown);
}

void FaultIdView::resizeEvent(QResizeEvent* event) {
    ViewerTab::resizeEvent(event);
    // Resizing can cross NARROW_WIDTH, so the placement is checked again.
    applyPanelPlacement();
}

void FaultIdView::applyPanelPlacement() {
    const QWidget* w = window();
    // Uses the top-level window's width when there is one, else the view's own width.
    const bool narrow = (w ? w->width() : width()) < NARROW_WIDTH;
    // Moves the panel only when the mode changes. removeWidget() takes it out of the row but keeps
    // it as the view's child, so it can be placed by hand.
    if (narrow != m_panelOverlay) {
        m_panelOverlay = narrow;
        if (narrow) {
            m_root->removeWidget(m_panel);
            m_panel->setFixedWidth(FaultIdSettingsPanel::OVERLAY_WIDTH);
        } else {
            m_panel->setFixedWidth(FaultIdSettingsPanel::PANEL_WIDTH);
            m_root->addWidget(m_panel);
        }
    }
    if (m_panelOverlay) {
        // Pins the panel to the right edge at full height. A 600 px view gives x 320 and width
        // 280. A 200 px view gives x 0 and width 200.
        m_panel->setGeometry(std::max(0, width() - FaultIdSettingsPanel::OVERLAY_WIDTH), 0,
                             std::min(width(), FaultIdSettingsPanel::OVERLAY_WIDTH), height());
        // raise() keeps the panel above the scroll area, which is also a child of the view.
        m_panel->raise();
    }
}

// --- drawing the state ------------------------------------------------------------------

void FaultIdView::refresh() {
    // Set first so the busy label is right even when an empty state follows.
    m_busy->setVisible(classifying());
    // Evidence is recomputed from scratch each time and stays empty when there are no segments.
    m_evidence.reset();
    if (m_timeline && !m_timeline->segments.empty())
        m_evidence = vv::shownFaultEvidence(*m_timeline, m_selected);
    // A fault window outside the recording takes precedence over every other state.
    // showEmpty(false) is called first, then its title and hint are replaced.
    if (m_recording && vv::faultWindowOutsideRecording(m_window.inceptionMs, m_window.clearanceMs,
                                                       m_bounds.first, m_bounds.second)) {
        showEmpty(false);
        m_emptyTitle->setText(q(vv::WINDOW_OUTSIDE_TITLE));
        m_emptyHint->setText(q(vv::WINDOW_OUTSIDE_HINT));
        return;
    }
    // Any missing piece gives an empty state. It is the waiting state only while classifying with
    // no timeline yet.
    if (!m_recording || !m_timeline || !m_evidence || m_selected < 0) {
        showEmpty(classifying() && !m_timeline);
        return;
    }
    m_empty->hide();
    m_content->show();
    // m_selected is known to be non-negative here. The fill steps use the same segment and
    // evidence.
    const auto& segment = m_timeline->segments[static_cast<size_t>(m_selected)];
    fillStrip();
    fillSummary(segment, *m_evidence);
    fillWarnings(*m_evidence);
    fillCards(segment, *m_evidence);
    fillAdvanced(segment, *m_evidence);
}

void FaultIdView::showEmpty(bool waiting) {
    m_content->hide();
    m_empty->show();
    // The three cases are checked in order: no recording, waiting, then no fault found.
    if (!m_recording) {
        m_emptyTitle->setText(tr("No recording"));
        m_emptyHint->setText(QString());
    } else if (waiting) {
        m_emptyTitle->setText(tr(CLASSIFYING));
        m_emptyHint->setText(tr("The fault classification is being computed."));
    } else {
        m_emptyTitle->setText(q(vv::NO_FAULT_TITLE));
        m_emptyHint->setText(q(vv::NO_FAULT_HINT));
    }
    // The settings button is hidden without a recording, since the panel only gets input once one
    // exists.
    m_emptySettings->setVisible(m_recording != nullptr);
}

void FaultIdView::fillStrip() {
    const auto layout = vv::faultStripLayout(*m_timeline, m_window.inceptionMs,
                                             m_window.clearanceMs, m_bounds.first, m_bounds.second);
    const auto& segments = m_timeline->segments;
    const auto& selected = segments[static_cast<size_t>(m_selected)];
    const auto family = vv::faultCodeFamily(selected.classification);
    m_code->setText(q(selected.classification));
    m_code->setStyleSheet(QStringLiteral("color: %1;").arg(q(family.color)));
    // The arrows are shown only with more than one segment and disabled at the ends. With 3
    // segments and index 2 selected, previous is enabled and next is disabled, because 3 < 3
    // fails.
    const bool several = segments.size() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_previous->setEnabled(m_selected > 0);
    m_next->setEnabled(static_cast<size_t>(m_selected) + 1 < segments.size());
    m_span->setText(q(layout.spanText));

    clearLayout(m_legend->layout());
    // The legend is hidden when empty. Each entry with an empty label reads "Other".
    m_legend->setVisible(!layout.legend.empty());
    if (!layout.legend.empty()) {
        m_legend->layout()->addWidget(label(tr("Legend"), m_legend, QStringLiteral("#6b7b79")));
        for (const auto& f : layout.legend) {
            auto* item = label(QStringLiteral("■ ") + q(f.label.empty() ? "Other" : f.label),
                               m_legend, q(f.color));
            m_legend->layout()->addWidget(item);
        }
    }
    // The strip gets the same layout and selection the header text was built from.
    m_strip->setStrip(layout, m_selected);
}

void FaultIdView::fillSummary(const protection::FaultSegment& segment,
                              const protection::FaultEvidence& evidence) {
    m_type->setText(q(vv::faultTypeHeadline(segment.type)));
    clearLayout(m_chips->layout());
    // One coloured chip per phase of the segment, rebuilt each refresh.
    for (const auto& phase : segment.phases) {
        auto* chip = label(QStringLiteral("Phase ") + q(phase), m_chips);
        chip->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 3px; padding: 1px 6px;")
                .arg(q(vv::faultPhaseColor(phase))));
        m_chips->layout()->addWidget(chip);
    }
    m_method->setText(q(vv::faultMethodName(evidence.method)));
    const bool last = static_cast<size_t>(m_selected) + 1 == m_timeline->segments.size();
    const bool first = m_selected == 0;
    // The shown span of the segment: as the strip draws it.
    const double start =
        first && m_window.inceptionMs >= 0 ? m_window.inceptionMs : segment.startMs;
    const double end = last && m_window.clearanceMs >= 0 ? m_window.clearanceMs : segment.endMs;
    m_duration->setText(q(vv::faultIdDurationText(std::max(0.0, end - start))));
}

void FaultIdView::fillWarnings(const protection::FaultEvidence& evidence) {
    m_llWarning->setVisible(m_timeline->llReconstructed.value_or(false));
    std::vector<protection::CtSaturationMetric> metrics;
    // The segment's own saturation metrics are used first. The timeline-level metrics are a
    // fallback for the first segment only.
    if (evidence.ctSaturation)
        metrics = *evidence.ctSaturation;
    else if (m_selected == 0 && m_timeline->ctSaturationMetrics)
        metrics = *m_timeline->ctSaturationMetrics;
    const auto lines = vv::faultDistortionLines(metrics);
    clearLayout(m_distortionLines);
    // With no lines the box is hidden and nothing is added to it.
    m_distortion->setVisible(!lines.empty());
    if (lines.empty())
        return;
    m_distortionLines->addWidget(label(q(vv::DISTORTION_TITLE), m_distortion, {}, true));
    for (const auto& line : lines) {
        auto* l = label(q(line.text), m_distortion, q(line.color), true);
        l->setToolTip(q(line.tooltip));
        m_distortionLines->addWidget(l);
    }
    auto* advice = label(q(vv::DISTORTION_ADVICE), m_distortion);
    advice->setWordWrap(true);
    m_distortionLines->addWidget(advice);
}

void FaultIdView::fillCards(const protection::FaultSegment& segment,
                            const protection::FaultEvidence& evidence) {
    const protection::PhaseComparison none;
    // A default PhaseComparison stands in when the evidence has none, so both cards are still
    // rebuilt.
    const auto& comparison = evidence.phaseComparison ? *evidence.phaseComparison : none;
    fillCard(m_currentsCard,
             vv::faultPhaseCard(comparison.currents, segment.phases, true, m_units.current));
    fillCard(m_voltagesCard,
             vv::faultPhaseCard(comparison.voltages, segment.phases, false, m_units.voltage));
}

void FaultIdView::fillAdvanced(const protection::FaultSegment& segment,
                               const protection::FaultEvidence& evidence) {
    clearLayout(m_ratios->layout());
    // One framed cell per ratio. Its value and meaning share the cell's colour.
    for (const auto& cell : vv::faultRatioCells(evidence, segment.type)) {
        auto* box = new QFrame(m_ratios);
        box->setFrameShape(QFrame::StyledPanel);
        auto* v = new QVBoxLayout(box);
        v->setSpacing(1);
        v->addWidget(label(q(cell.label), box, QStringLiteral("#6b7b79")));
        auto* value = label(q(cell.value), box, q(cell.color), true, 1.15);
        value->setObjectName(QStringLiteral("ratioValue"));
        v->addWidget(value);
        auto* meaning = label(q(cell.interpretation), box, q(cell.color));
        meaning->setObjectName(QStringLiteral("ratioMeaning"));
        v->addWidget(meaning);
        m_ratios->layout()->addWidget(box);
    }

    clearLayout(m_system->layout());
    const auto facts = vv::faultSystemFacts(evidence);
    m_system->layout()->addWidget(label(tr("System"), m_system, {}, true));
    auto* grounding = label(q(facts.grounding), m_system);
    grounding->setObjectName(QStringLiteral("grounding"));
    grounding->setToolTip(q(evidence.groundingType.basis));
    m_system->layout()->addWidget(grounding);
    auto* z =
        label(q(facts.z0z1 + (facts.z0z1Label.empty() ? "" : "  " + facts.z0z1Label)), m_system);
    z->setObjectName(QStringLiteral("z0z1"));
    m_system->layout()->addWidget(z);
    auto* unbalance = label(q(facts.unbalance), m_system, q(facts.unbalanceColor));
    unbalance->setObjectName(QStringLiteral("unbalance"));
    m_system->layout()->addWidget(unbalance);

    clearLayout(m_trailLines);
    for (const auto& line : vv::faultTrailLines(evidence)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(label(q(line.marker), m_trail, q(line.color), true), 0, Qt::AlignTop);
        // The test text is optional. The marker and conclusion are always added.
        if (!line.test.empty()) {
            auto* test = label(q(line.test), m_trail);
            test->setObjectName(QStringLiteral("trailTest"));
            test->setWordWrap(true);
            row->addWidget(test, 1);
        }
        auto* conclusion = label(q(line.conclusion), m_trail, q(line.color));
        conclusion->setObjectName(QStringLiteral("trailConclusion"));
        conclusion->setWordWrap(true);
        row->addWidget(conclusion, 1);
        m_trailLines->addLayout(row);
    }
    // Transformer coupling text is appended below the trail only when non-empty.
    if (const auto coupling = vv::transformerCouplingText(evidence); !coupling.empty()) {
        auto* l = label(q(coupling), m_trail, QStringLiteral("#f97316"));
        l->setWordWrap(true);
        m_trailLines->addWidget(l);
    }

    const auto diagram = vv::faultAngleDiagram(evidence, segment.type);
    m_diagramTitle->setText(q(diagram.title));
    m_diagramCaption->setText(q(diagram.caption));
    m_diagram->setDiagram(diagram);
}

// --- exports ------------------------------------------------------------------------------

void FaultIdView::saveExport(const QByteArray& bytes, const char* what, const char* extension,
                             const QString& filter) {
    // Returns silently when there is no save service or no recording. An empty capture raises an
    // error toast when that service exists.
    if (!services().saveBytes || !m_recording)
        return;
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    // The file name is built from the recording's station name, the export kind and the extension.
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, what, extension)), bytes,
        filter);
}

void FaultIdView::exportStripPng() {
    // Strip and segment exports need a timeline. Trail and diagram exports need evidence.
    if (m_timeline)
        saveExport(charts::capturePng(m_stripCard), "fault_timeline", "png", tr("PNG image"));
}

void FaultIdView::exportSegmentsCsv() {
    if (m_timeline) {
        saveExport(QByteArray::fromStdString(vv::faultSegmentsCsv(*m_timeline)), "fault_segments",
                   "csv", tr("CSV file"));
    }
}

void FaultIdView::exportTrailCsv() {
    if (m_evidence) {
        saveExport(QByteArray::fromStdString(vv::decisionTrailCsv(*m_evidence)),
                   "fault_decision_trail", "csv", tr("CSV file"));
    }
}

void FaultIdView::exportDiagramPng() {
    if (m_evidence)
        saveExport(charts::capturePng(m_diagram->parentWidget()), "fault_angle", "png",
                   tr("PNG image"));
}

}  // namespace velmor::ui
