/*
 * Turns chart clicks into annotation records for the viewer page and keeps the tool banner, tool
 * menu and side list in step with the view state. A chosen tool lives in m_tool; two-click tools
 * park their first click in m_pending until the second click arrives, and a finished click clears
 * both. New, edited, imported and automatic fault-marker records all reach the page through
 * RecordingView::applyEdit, while refresh() rebuilds the banner and list from the view state and
 * toolChanged tells the chart its inputs moved. Prompts and file choosing fall back to Qt dialogs;
 * saving and toasts are optional services checked before each use.
 */
#include "ui/viewer/annotation_controller.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>
#include <algorithm>
#include <set>

#include "core/viewer/annotation_marks.h"
#include "core/viewer/annotations.h"
#include "core/viewer/chart_time.h"
#include "core/viewer/page_rules.h"
#include "ui/charts/annotation_overlay.h"
#include "ui/viewer/annotation_list.h"
#include "ui/viewer/annotation_tool_menu.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/waveforms_tab.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// Annotation files are small; anything larger is not one.
constexpr qint64 MAX_IMPORT_BYTES = 32 * 1024 * 1024;

// The std::string overload goes through fromStdString, which Qt reads as UTF-8; the string_view
// overload below passes an explicit length because a view need not be null-terminated.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Qt fallback for Services::prompt, showing the prompt's placeholder as the dialog's label text.
// Cancel and all-whitespace input both yield nullopt, so handleClick treats them alike; accepted
// text comes back trimmed.
std::optional<QString> defaultPrompt(const vv::AnnotationPrompt& prompt) {
    bool ok = false;
    const QString text =
        prompt.multiLine ? QInputDialog::getMultiLineText(nullptr, q(prompt.title),
                                                          q(prompt.placeholder), QString(), &ok)
                         : QInputDialog::getText(nullptr, q(prompt.title), q(prompt.placeholder),
                                                 QLineEdit::Normal, QString(), &ok);
    if (!ok || text.trimmed().isEmpty())
        return std::nullopt;
    return text.trimmed();
}

// Qt fallback for Services::chooseImportFile, limited to .json files; the dialog returns an empty
// path when cancelled, which maps to nullopt.
std::optional<QString> defaultImportFile() {
    const QString path =
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import annotations"), QString(),
                                     QStringLiteral("JSON file (*.json)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}  // namespace

// Parented to the view, so Qt deletes the controller with it. Empty prompt and import-file
// services are filled with the Qt dialogs above; saveBytes and the two toasts may stay empty.
AnnotationController::AnnotationController(RecordingView& view, Services services)
    : QObject(&view), m_view(view), m_services(std::move(services)) {
    if (!m_services.prompt)
        m_services.prompt = defaultPrompt;
    if (!m_services.chooseImportFile)
        m_services.chooseImportFile = defaultImportFile;
}

AnnotationController::~AnnotationController() = default;

AnnotationToolMenu* AnnotationController::toolMenu() const {
    return m_menu;
}

QLabel* AnnotationController::banner() const {
    return m_banner;
}

AnnotationList* AnnotationController::list() const {
    return m_list;
}

// Time of the waiting first click of a two-click tool, or nullopt when none is waiting.
std::optional<double> AnnotationController::pendingFirstClickMs() const {
    if (!m_pending)
        return std::nullopt;
    return m_pending->click.timeMs;
}

// Unknown tool ids and calls without a recording are ignored. Choosing a tool, even the one
// already active, drops any pending first click.
void AnnotationController::chooseTool(const std::string& id) {
    if (!vv::findAnnotationTool(id) || !m_view.recording())
        return;
    m_tool = id;
    m_pending.reset();
    refresh();
    emit toolChanged();
}

// Returns early when nothing is active, so an Escape with no tool emits no toolChanged.
void AnnotationController::cancelTool() {
    if (!m_tool && !m_pending)
        return;
    m_tool.reset();
    m_pending.reset();
    refresh();
    emit toolChanged();
}

// The menu is made on first use and parented to the view; because m_menu is a QPointer, a
// destroyed menu is simply made again. The current tool id is passed so the menu can mark it.
void AnnotationController::openToolMenu(QWidget* anchor) {
    if (!m_view.recording())
        return;
    if (!m_menu) {
        m_menu = new AnnotationToolMenu(&m_view);
        connect(m_menu, &AnnotationToolMenu::toolChosen, this,
                [this](const QString& id) { chooseTool(id.toStdString()); });
    }
    m_menu->showUnder(anchor, m_tool ? q(*m_tool) : QString());
}

// Gathers what the record builders need at creation time: nominal frequency (50 without a
// recording), the chart's visible span converted by toSample with the view's time reference,
// whether grouping is on (any groupBy other than "none"), the wall-clock time, and a fresh
// brace-less UUID as the new record's id. The chart must not be null.
vv::AnnotationContext AnnotationController::context(charts::WaveformChart* chart) const {
    vv::AnnotationContext c;
    const auto& recording = m_view.recording();
    c.nominalFrequency = recording ? vv::viewerNominalFrequency(*recording) : 50;
    const auto [first, last] = chart->visibleSpan();
    const auto reference = m_view.state().timeReferenceMs;
    c.visibleStartMs = vv::toSample(first, reference);
    c.visibleEndMs = vv::toSample(last, reference);
    c.grouped = m_view.state().groupBy != "none";
    c.nowMs = double(QDateTime::currentMSecsSinceEpoch());
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    return c;
}

// Acts only with an active tool, a chart and a recording. Two-click tools store the first click
// and build on the second; other tools may first ask for text and then build at once. A finished
// click leaves no tool active even when the builder returned nothing.
void AnnotationController::handleClick(charts::WaveformChart* chart,
                                       const charts::ChartClick& click) {
    if (!m_tool || !chart || !m_view.recording())
        return;
    const std::string tool = *m_tool;
    // Every tool but the full-width event marker needs the row's channel.
    std::shared_ptr<const charts::AnnotationChannelData> channel;
    // A negative channelIndex means the click fell outside every channel row.
    if (click.channelIndex >= 0)
        channel = chart->annotationChannel(click.channelIndex);
    if (!channel && tool != "event-marker")
        return;
    vv::ToolClick toolClick;
    toolClick.timeMs = click.timeMs;
    toolClick.yFrac = click.yFrac;
    // Pending keeps the channel's shared pointer too, so its samples stay alive until the second
    // click.
    if (channel)
        toolClick.channel = channel->clicked();

    if (vv::isTwoClickTool(tool)) {
        // First click: remembered, and refresh() switches the banner to its pending-click text.
        if (!m_pending) {
            m_pending = Pending{toolClick, channel};
            refresh();
            emit toolChanged();
            return;
        }
        // Second click: the record spans both clicks, with the context taken from the chart of the
        // second one.
        const auto record =
            vv::createTwoClickAnnotation(tool, m_pending->click, toolClick, context(chart));
        m_tool.reset();
        m_pending.reset();
        if (record)
            add(*record);
        refresh();
        emit toolChanged();
        return;
    }

    // Tools without a prompt build with empty text.
    std::string text;
    if (const auto prompt = vv::annotationPrompt(tool)) {
        const auto answer = m_services.prompt(*prompt);
        if (!answer) {
            // A cancelled prompt creates nothing; the tool stays for another click.
            return;
        }
        text = answer->toStdString();
    }
    const auto record = vv::createAnnotation(tool, toolClick, context(chart), text);
    m_tool.reset();
    m_pending.reset();
    if (record)
        add(*record);
    refresh();
    emit toolChanged();
}

// The record must be in the state before selectAnnotation can find it, hence applyEdit first.
void AnnotationController::add(vv::Annotation annotation) {
    const std::string id = annotation.id;
    m_view.applyEdit(
        [annotation](vv::ViewState& s) { return vv::addAnnotations(s, {annotation}); });
    m_view.selectAnnotation(id);
}

// --- banner ----------------------------------------------------------------------------------

bool AnnotationController::eventFilter(QObject* watched, QEvent* event) {
    // Resizes of the banner's host re-centre the banner; the event is always passed on to the base
    // filter and never consumed here.
    if (watched == m_bannerHost && event->type() == QEvent::Resize)
        placeBanner();
    return QObject::eventFilter(watched, event);
}

// Centres the banner 8 px below the host's top; e.g. a host 800 px wide and a banner 200 px wide
// give x = 300. raise() keeps it above the chart's other children.
void AnnotationController::placeBanner() {
    if (!m_banner || !m_bannerHost)
        return;
    m_banner->adjustSize();
    m_banner->move((m_bannerHost->width() - m_banner->width()) / 2, 8);
    m_banner->raise();
}

void AnnotationController::refresh() {
    // The banner over the waveform chart while a tool is active.
    charts::WaveformChart* chart = m_view.chart();
    // On first use or when the page's chart changes, the old banner is deleted later and a new
    // hidden one is made on the new chart, which also gets this controller as its event filter for
    // resize tracking.
    if (chart && m_bannerHost != chart) {
        if (m_banner)
            m_banner->deleteLater();
        m_bannerHost = chart;
        chart->installEventFilter(this);
        m_banner = new QLabel(chart);
        m_banner->setObjectName(QStringLiteral("annotationBanner"));
        m_banner->setStyleSheet(QStringLiteral(
            "QLabel#annotationBanner { background: rgba(30,64,175,0.92); color: white;"
            " border-radius: 12px; padding: 4px 12px; font-size: 12px; }"));
        m_banner->hide();
    }
    if (m_banner) {
        // With no active tool the text is empty and the banner is hidden.
        const QString text =
            m_tool ? q(vv::toolBannerText(*m_tool, m_pending.has_value())) : QString();
        m_banner->setText(text);
        m_banner->setAccessibleName(text);
        m_banner->setVisible(m_tool.has_value());
        placeBanner();
    }
    // The list itself decides whether its rows must be rebuilt or only re-marked.
    if (m_list)
        m_list->setAnnotations(m_view.state().annotations, m_view.selectedAnnotation());
}

// --- list ------------------------------------------------------------------------------------

bool AnnotationController::isListOpen() const {
    // The list may have been destroyed behind the QPointer, so both must hold.
    return m_list && m_listOpen;
}

void AnnotationController::setListOpen(bool open) {
    // The list is made on first open as the waveforms tab's side panel; without that tab nothing
    // happens and no signal is emitted. Closing only hides the widget, which is reused next time.
    if (open && !m_list) {
        auto* tab = dynamic_cast<WaveformsTab*>(m_view.tab(QStringLiteral("waveforms")));
        if (!tab)
            return;
        AnnotationList::Callbacks callbacks;
        // Selecting from the list also moves the chart when the mark is out of view.
        callbacks.select = [this](const std::string& id) {
            m_view.selectAnnotation(id);
            jumpTo(id);
        };
        callbacks.update = [this](const vv::Annotation& updated) {
            m_view.applyEdit(
                [updated](vv::ViewState& s) { return vv::replaceAnnotation(s, updated); });
        };
        // Deletion goes through the page's selected-annotation delete, so the id is selected
        // first.
        callbacks.remove = [this](const std::string& id) {
            m_view.selectAnnotation(id);
            m_view.deleteSelectedAnnotation();
        };
        callbacks.removeAll = [this] { m_view.clearAllAnnotations(); };
        callbacks.exportAll = [this] { exportAnnotations(); };
        callbacks.import = [this] { importAnnotations(); };
        callbacks.close = [this] { setListOpen(false); };
        m_list = new AnnotationList(std::move(callbacks), tab);
        tab->setSidePanel(m_list);
    }
    m_listOpen = open;
    if (m_list) {
        m_list->setVisible(open);
        refresh();
    }
    emit toolChanged();
}

// Unknown ids or no chart leave the view as it is.
void AnnotationController::jumpTo(const std::string& id) {
    const auto& list = m_view.state().annotations;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const vv::Annotation& a) { return a.id == id; });
    charts::WaveformChart* chart = m_view.chart();
    if (it == list.end() || !chart)
        return;
    // The time comes from annotationTimeMs, otherwise from the first numeric field among startMs,
    // peakPosTimeMs and startTimeMs; a record with none of these is not jumped to.
    std::optional<double> t = vv::annotationTimeMs(*it);
    for (const char* key : {"startMs", "peakPosTimeMs", "startTimeMs"}) {
        if (!t && it->fields.contains(key) && it->fields[key].is_number())
            t = it->fields[key].get<double>();
    }
    if (!t)
        return;
    // Shown as it is when in view; else the window moves to centre it.
    const auto reference = m_view.state().timeReferenceMs;
    const double displayed = vv::toDisplayed(*t, reference);
    const auto [first, last] = chart->visibleSpan();
    if (displayed >= first && displayed <= last)
        return;
    // Keeps the window width; e.g. a visible 100..300 and a mark shown at 1000 gives 900..1100.
    const double half = (last - first) / 2;
    m_view.setXRange(std::pair{displayed - half, displayed + half});
}

// --- export and import -------------------------------------------------------------------------

void AnnotationController::exportAnnotations() {
    // Nothing happens without a recording or with an empty list. Without saveBytes the user gets
    // an error toast when that service exists.
    const auto& recording = m_view.recording();
    if (!recording || m_view.state().annotations.empty())
        return;
    if (!m_services.saveBytes) {
        if (m_services.errorToast)
            m_services.errorToast(QStringLiteral("Export failed"),
                                  QStringLiteral("Saving files is not available here."));
        return;
    }
    const std::string text = vv::annotationExportText(m_view.state().annotations);
    // The suggested file name is derived from the recording's station name.
    m_services.saveBytes(q(vv::annotationExportFileName(recording->metadata.stationName)),
                         QByteArray(text.data(), qsizetype(text.size())),
                         QStringLiteral("JSON file"));
}

// The size check runs before the file is opened, so oversized files are refused without being
// read; open failures report Qt's error string.
void AnnotationController::importAnnotations() {
    if (!m_view.recording())
        return;
    const auto path = m_services.chooseImportFile();
    if (!path)
        return;
    auto fail = [this](const QString& message) {
        if (m_services.errorToast)
            m_services.errorToast(QStringLiteral("Import failed"), message);
    };
    QFile file(*path);
    if (QFileInfo(*path).size() > MAX_IMPORT_BYTES) {
        fail(QStringLiteral("This file is too large to be an annotation file."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("The file could not be read: ") + file.errorString());
        return;
    }
    // The bytes are decoded as UTF-8 and handed to importText, which does all validation.
    importText(QString::fromUtf8(file.readAll()));
}

// Channel keys are accepted in 0..channels-1, counting analog channels and computed signals; e.g.
// 8 analog and 2 computed accept keys 0 to 9. A failed import shows its error and leaves the state
// untouched.
void AnnotationController::importText(const QString& text) {
    const auto& recording = m_view.recording();
    if (!recording)
        return;
    const int channels =
        int(recording->analogChannels.size() + m_view.state().computedSignals.size());
    const std::string bytes = text.toStdString();
    const auto result =
        vv::importAnnotations(bytes, [channels](int key) { return key >= 0 && key < channels; });
    if (!result.import) {
        if (m_services.errorToast)
            m_services.errorToast(QStringLiteral("Import failed"), q(result.error));
        return;
    }
    // An id already in the list (the same file imported twice) gets a new
    // one, so selecting, editing and deleting never mix two marks up.
    auto added = result.import->added;
    // ids holds every id in use, including ones given out earlier in this loop, so duplicates
    // inside the file itself also get fresh ids.
    std::set<std::string> ids;
    for (const auto& a : m_view.state().annotations)
        ids.insert(a.id);
    for (auto& a : added) {
        if (!ids.insert(a.id).second) {
            a.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            ids.insert(a.id);
        }
    }
    // An import that added nothing still reports its message below.
    if (!added.empty()) {
        m_view.applyEdit([added](vv::ViewState& s) { return vv::addAnnotations(s, added); });
    }
    const QString message = q(vv::annotationImportMessage(*result.import));
    // Skipped channels turn the report into an error toast with the same message; otherwise a
    // success toast is shown when that service exists.
    if (result.import->skippedChannels > 0 && m_services.errorToast)
        m_services.errorToast(QStringLiteral("Some annotations were skipped"), message);
    else if (m_services.successToast)
        m_services.successToast(QStringLiteral("Annotations imported"), message);
}

// --- recording lifecycle -------------------------------------------------------------------------

void AnnotationController::recordingShown() {
    // A new recording drops the active tool and pending click. Its info text, when present, is
    // checked for an annotation block that could not be read, but only when an error toast can
    // show the problem.
    m_tool.reset();
    m_pending.reset();
    const auto& recording = m_view.recording();
    if (recording && recording->metadata.infoText && m_services.errorToast) {
        if (const auto problem = vv::infAnnotationProblem(*recording->metadata.infoText))
            m_services.errorToast(QStringLiteral("Annotations not fully read"), q(*problem));
    }
    refresh();
    emit toolChanged();
}

// Runs only with a recording, a known timing and auto-annotate on. A negative inception or
// clearance time means that moment is absent and gets no marker.
void AnnotationController::faultTimingKnown() {
    const auto& timing = m_view.automaticFaultTiming();
    if (!m_view.recording() || !timing || !m_view.viewerSettings().autoAnnotateFaults)
        return;
    const auto& existing = m_view.state().annotations;
    std::vector<vv::Annotation> markers;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    for (const auto& [label, time] : {std::pair{"Fault inception", timing->inceptionMs},
                                      std::pair{"Fault clearance", timing->clearanceMs}}) {
        if (time < 0)
            continue;
        // A computed event marker with the same label already present skips this one, so repeated
        // calls add no duplicates.
        const bool present =
            std::any_of(existing.begin(), existing.end(), [&](const vv::Annotation& a) {
                return vv::isEventMarker(a) && a.source == std::optional<std::string>("computed") &&
                       a.label == label;
            });
        if (present)
            continue;
        // Both markers share one creation time, a fixed red color, and their label as text.
        vv::EventMarkerFields marker;
        marker.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        marker.createdAt = now;
        marker.label = label;
        marker.color = "#ef4444";
        marker.timeMs = time;
        marker.text = label;
        marker.source = "computed";
        markers.push_back(vv::makeEventMarker(marker));
    }
    if (!markers.empty())
        m_view.applyEdit([markers](vv::ViewState& s) { return vv::addAnnotations(s, markers); });
}

}  // namespace velmor::ui
