// The shown-recording page on the feeder-fault sample: what opening shows,
// how the view state is saved and restored, and how interactions change it.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <deque>
#include <fstream>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "core/viewer/annotations.h"
#include "core/viewer/chart_rows.h"
#include "core/viewer/fault_window.h"
#include "ui/charts/time_range_navigator.h"
#include "ui/charts/waveform_chart.h"
#include "ui/charts/y_scale_control.h"
#include "ui/viewer/channel_panel.h"
#include "ui/viewer/comtrade_export_popover.h"
#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/display_scale_menu.h"
#include "ui/viewer/error_boundary.h"
#include "ui/viewer/heavy_tab_gate.h"
#include "ui/viewer/nav_rail.h"
#include "ui/viewer/protection_sub_tabs.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/status_bar.h"
#include "ui/viewer/view_persistence.h"
#include "ui/viewer/waveform_strip.h"
#include "ui/viewer/waveforms_toolbar.h"

using namespace velmor;
using namespace velmor::ui;

namespace {

std::string readBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Opened {
    std::shared_ptr<const comtrade::Recording> recording;
    std::shared_ptr<const comtrade::RecordingFileSet> files;
};

Opened parseCff(const std::string& bytes) {
    auto files = std::make_shared<comtrade::RecordingFileSet>();
    files->cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes};
    return {std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files)),
            files};
}

// A tab that records what the page hands it and asks for a cursor move.
class ProbeTab : public ViewerTab {
public:
    using ViewerTab::ViewerTab;
    void update(const TabContext& context, viewer::ViewChanges changes) override {
        calls << changes;
        cursor = context.state->cursorTime;
    }
    void moveCursor(double t) {
        emit editRequested([t](viewer::ViewState& s) { return viewer::setCursorTime(s, t); });
    }
    QList<viewer::ViewChanges> calls;
    std::optional<double> cursor;
};

TabDefinition probeDefinition(const QString& id) {
    return {id, [id](const TabServices& services, QWidget* parent) -> ViewerTab* {
                auto* tab = new ProbeTab(services, parent);
                tab->setObjectName(QStringLiteral("probe-") + id);
                return tab;
            }};
}

QString samplePath() {
    return QStringLiteral(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff");
}

// A store, question answers and notes shared by the views of one test.
struct Harness {
    std::map<std::string, nlohmann::json> store;
    int saves = 0;
    std::deque<bool> answers;  // next answers to questions; empty: decline
    QList<PageQuestion> questions;
    std::optional<viewer::FaultDetectChoice> faultChoice;
    std::optional<std::string> notedId;
    QString rememberedTab;
    int groupEdits = 0;
    bool failLoads = false;
    QList<std::pair<QString, QByteArray>> saved;
    std::optional<std::vector<viewer::CustomGroup>> editedGroups;

    RecordingView::Services services() {
        RecordingView::Services s;
        s.loadConfig = [this](const std::string& id, auto done) {
            auto it = store.find(id);
            StoredViewState stored;
            if (it != store.end())
                stored.config = it->second;
            if (failLoads) {
                stored.config.reset();
                stored.readFailed = true;
                stored.error = "disk I/O error";
            }
            done(stored);
        };
        s.saveConfig = [this](const std::string& id, const nlohmann::json& config) {
            store[id] = config;
            ++saves;
        };
        s.ask = [this](const PageQuestion& question) {
            questions << question;
            if (answers.empty())
                return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        s.askFaultChannels = [this](const auto&) { return faultChoice; };
        s.editGroups = [this](const auto&) {
            ++groupEdits;
            return editedGroups;
        };
        s.noteOpened = [this](const comtrade::RecordingMetadata&,
                              const std::optional<std::string>& id) { notedId = id; };
        s.rememberTab = [this](const QString& tab) { rememberedTab = tab; };
        s.saveBytes = [this](const QString& name, const QByteArray& bytes, const QString&) {
            saved.append({name, bytes});
        };
        return s;
    }
};

void openAndWait(RecordingView& view, const Opened& opened,
                 const QString& name = "sample-feeder-fault.cff") {
    bool finished = false;
    QSignalSpy analysed(&view, &RecordingView::faultAnalysisFinished);
    view.open(opened.recording, opened.files, name, [&](bool ok) { finished = ok; });
    QTRY_VERIFY(finished);
    QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
    // Saving is armed on the turn after the recording is shown.
    QTest::qWait(1);
}

}  // namespace

class TestRecordingView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(samplePath()), qPrintable(samplePath()));
        m_bytes = readBytes(samplePath());
    }

    // Opening shows every channel with its phase colour, puts the cursor at
    // the automatic inception and fills the status bar.
    void openingShowsTheRecording() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        const Opened opened = parseCff(m_bytes);
        openAndWait(view, opened);

        const auto& rec = *view.recording();
        QCOMPARE(view.state().visibleAnalog.size(), rec.analogChannels.size());
        QVERIFY(h.notedId && h.notedId->rfind("local:", 0) == 0);
        QCOMPARE(view.workspaceId(), h.notedId);
        const QStringList rows = view.channelPanel()->analogRowNames();
        QCOMPARE(rows.size(), int(rec.analogChannels.size()));
        QCOMPARE(rows.front(), QStringLiteral("UL1"));
        QCOMPARE(view.channelPanel()->rowColor(0), QStringLiteral("#D32F2F"));  // phase A, IEC
        QCOMPARE(view.channelPanel()->rowColor(1), QStringLiteral("#1976D2"));  // phase B
        // Secondary recording shown in primary: 11000:110 and 400:1.
        QCOMPARE(view.scaleFactors().at(0), 100.0);
        QCOMPARE(view.scaleFactors().at(3), 400.0);

        QVERIFY(view.automaticFaultTiming());
        const double inception = view.automaticFaultTiming()->inceptionMs;
        QVERIFY(inception > 0);
        QCOMPARE(view.state().cursorTime, std::optional<double>(inception));

        ViewerStatusBar* bar = view.statusBar();
        QCOMPARE(bar->itemText("file"), QStringLiteral("File: sample-feeder-fault"));
        QCOMPARE(bar->itemText("station"), QStringLiteral("Station: HARBOUR ROAD 11kV"));
        QCOMPARE(bar->itemText("device"), QStringLiteral("Device: F07 FEEDER PROTECTION"));
        QCOMPARE(bar->itemText("rate"), QStringLiteral("Rate 2.4 kHz"));
        QCOMPARE(bar->itemText("channels"), QStringLiteral("Ch 7A + 3D"));
        QCOMPARE(bar->itemText("trigger"), QStringLiteral("Nov 3, 2025 14:07:21"));
        QVERIFY(bar->itemText("cursor").startsWith(QStringLiteral("Cursor 14:07:21.")));
        QVERIFY(!bar->itemText("fault").isEmpty());
        QVERIFY(bar->faultBadge()->accessibleName().startsWith(
            QStringLiteral("Fault classification: ")));
        QWidget* popover = bar->openFaultPopover();
        QVERIFY(popover->findChild<QLabel*>(QStringLiteral("method")));
        popover->close();

        // The measurement columns follow the cursor.
        QCOMPARE(view.channelPanel()->measurementHeaders(),
                 QStringList({"RMS", "Pk+", "Pk-", "Inst", "Phase"}));
        QCOMPARE(view.channelPanel()->measurementCells(0).size(), 5);
        QVERIFY(view.sidebarWidth() > 224);  // widened for the readouts
    }

    // The view state survives reopening the same bytes, restarts from the
    // initial state when one byte of the data differs, and is saved in two
    // debounced groups, never for the state the opening installed.
    void viewStateIsSavedAndRestored() {
        Harness h;
        const Opened opened = parseCff(m_bytes);
        {
            RecordingView view(h.services());
            openAndWait(view, opened);
            // The initial cursor placed after the analysis is the only change.
            auto* persistence = view.findChild<ViewPersistence*>();
            QVERIFY(persistence);
            QVERIFY(persistence->timer(ViewPersistence::Group::Slow)->isActive());
            QVERIFY(!persistence->timer(ViewPersistence::Group::Fast)->isActive());
            view.flush();
            QCOMPARE(h.saves, 1);

            view.setAnalogVisible(2, false);
            QVERIFY(persistence->timer(ViewPersistence::Group::Fast)->isActive());
            QVERIFY(!persistence->timer(ViewPersistence::Group::Slow)->isActive());
            view.setCursorTime(12.5);
            view.setXRange(std::pair{5.0, 60.0});
            QVERIFY(persistence->timer(ViewPersistence::Group::Slow)->isActive());
            view.rename(0, QStringLiteral("Bus VA"));
            QTRY_COMPARE_WITH_TIMEOUT(h.saves, 2, 1000);  // the 300 ms group saves everything
            QVERIFY(!persistence->isPending());
            view.setDualCursorMode(true);
            view.setCursorA(12.3456);
            view.setTimeReference(2.0);
            QCOMPARE(view.statusBar()->itemText("chipA"), QStringLiteral("A 10.346 ms"));
            // The held window is in displayed time and shifts with the reference.
            QCOMPARE(view.state().xRange, (std::optional<std::pair<double, double>>{{3.0, 58.0}}));
        }  // closing the view flushes the pending cursor changes
        QCOMPARE(h.saves, 3);

        RecordingView reopened(h.services());
        // A restored cursor widens the sidebar for the readouts at once, not
        // only when the automatic cursor would be placed.
        int widthWhenShown = 0;
        connect(&reopened, &RecordingView::recordingChanged, &reopened,
                [&] { widthWhenShown = reopened.sidebarWidth(); });
        openAndWait(reopened, opened);
        QVERIFY(widthWhenShown > 224);
        QVERIFY(!reopened.state().visibleAnalog.count(2));
        QCOMPARE(reopened.state().cursorTime, std::optional<double>(12.5));
        QCOMPARE(reopened.state().cursorA, std::optional<double>(12.3456));
        QCOMPARE(reopened.state().channelRenames.at(0), std::string("Bus VA"));
        QVERIFY(reopened.state().dualCursorMode);
        QCOMPARE(reopened.channelPanel()->analogRowNames().front(), QStringLiteral("Bus VA"));

        // One byte of the samples changed: another workspace, initial state.
        std::string changed = m_bytes;
        const auto at = changed.find("88.982247");
        QVERIFY(at != std::string::npos);
        changed[at] = '7';
        const std::string firstId = *reopened.workspaceId();
        openAndWait(reopened, parseCff(changed));
        QVERIFY(*reopened.workspaceId() != firstId);
        QCOMPARE(reopened.state().visibleAnalog.size(),
                 reopened.recording()->analogChannels.size());
        QVERIFY(reopened.state().channelRenames.empty());
        QVERIFY(!reopened.state().dualCursorMode);
    }

    // A saved view that cannot be read is not "nothing saved": the recording
    // opens with its initial state, says so once, and never saves over it.
    void unreadableSavedStateIsLeftAlone() {
        Harness h;
        const Opened opened = parseCff(m_bytes);
        {
            RecordingView view(h.services());
            openAndWait(view, opened);
            view.rename(0, QStringLiteral("Kept"));
        }
        const int savesBefore = h.saves;
        const nlohmann::json storedBefore = h.store.begin()->second;
        h.failLoads = true;
        QStringList toasts;
        auto services = h.services();
        services.errorToast = [&](const QString& title, const QString&) { toasts << title; };
        RecordingView view(services);
        openAndWait(view, opened);
        QVERIFY(view.state().channelRenames.empty());
        QCOMPARE(toasts, QStringList{QStringLiteral("Saved view not restored")});
        view.rename(1, QStringLiteral("Lost"));
        view.setCursorTime(3.0);
        view.flush();
        QCOMPARE(h.saves, savesBefore);
        QVERIFY(h.store.begin()->second == storedBefore);
    }

    // A change made on the shown recording while the next one is still being
    // prepared is saved under the shown recording's id, not dropped.
    void changesDuringTheNextOpeningAreKept() {
        Harness h;
        const Opened first = parseCff(m_bytes);
        std::string other = m_bytes;
        other[other.find("88.982247")] = '7';
        RecordingView view(h.services());
        openAndWait(view, first);
        const std::string firstId = *view.workspaceId();
        const Opened next = parseCff(other);
        bool finished = false;
        view.open(next.recording, next.files, "other.cff", [&](bool ok) { finished = ok; });
        view.setCursorTime(33.0);  // still on the first recording
        QTRY_VERIFY(finished);
        QVERIFY(*view.workspaceId() != firstId);
        QCOMPARE(h.store.at(firstId).value("cursorTime", 0.0), 33.0);
    }

    // Editing the sample rate replaces the rate, not the sample times, and
    // the status bar follows once the edited copy is ready.
    void sampleRateEditReachesTheRecording() {
        Harness h;
        RecordingView view(h.services());
        openAndWait(view, parseCff(m_bytes));
        const auto before = view.recording();
        QSignalSpy changed(&view, &RecordingView::recordingChanged);
        view.setSampleRate(-1);
        view.setSampleRate(1200);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(view.statusBar()->itemText("rate"), QStringLiteral("Rate 1.2 kHz"));
        QCOMPARE(view.recording()->metadata.sampleRates.front().rate, 1200.0);
        QVERIFY(view.recording()->samples.timestamps == before->samples.timestamps);
        QCOMPARE(before->metadata.effectiveSampleRate, 2400.0);  // the shared original stays
    }

    // In a window narrower than 768 px the channel panel starts closed.
    void narrowWindowStartsWithThePanelClosed() {
        Harness h;
        RecordingView view(h.services());
        view.resize(700, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        openAndWait(view, parseCff(m_bytes));
        QVERIFY(!view.isLeftPanelOpen());
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("drawerBackdrop"))->isVisible());
        view.toolbar()->button(QStringLiteral("Toggle Left Panel"))->click();
        QVERIFY(view.findChild<QWidget*>(QStringLiteral("drawerBackdrop"))->isVisible());
    }

    // Chart reports, toolbar commands and keys change the page state.
    void interactionsChangeTheState() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, parseCff(m_bytes));
        charts::WaveformChart* chart = view.chart();
        QVERIFY(chart);
        QVERIFY(chart->inputs().recording == view.recording());

        emit chart->cursorTimeChanged(40.0);
        QCOMPARE(view.state().cursorTime, std::optional<double>(40.0));
        QCOMPARE(chart->inputs().state.cursorTime, std::optional<double>(40.0));
        emit chart->xRangeChanged(std::pair{10.0, 80.0});
        QCOMPARE(view.state().xRange, (std::optional<std::pair<double, double>>{{10.0, 80.0}}));
        emit chart->channelHeightsChanged({{1, 1.5}});
        QCOMPARE(view.state().channelHeights.at(1), 1.5);

        auto* navigator = view.findChild<charts::TimeRangeNavigator*>();
        QVERIFY(navigator);
        emit navigator->xRangeChanged(std::pair{20.0, 30.0});
        QCOMPARE(view.state().xRange, (std::optional<std::pair<double, double>>{{20.0, 30.0}}));
        auto* yScale = view.findChild<charts::YScaleControl*>();
        QVERIFY(yScale);
        yScale->toggleButton()->click();
        QCOMPARE(view.choices().yScaleMode, std::string("fit"));
        QCOMPARE(chart->inputs().choices.yScaleMode, std::string("fit"));

        WaveformsToolbar* toolbar = view.toolbar();
        toolbar->button(QStringLiteral("Reset zoom"))->click();
        QVERIFY(!view.state().xRange);
        QCOMPARE(chart->inputs().zoomResetCounter, 1);
        toolbar->button(QStringLiteral("Pan (drag to scroll)"))->click();
        QCOMPARE(view.choices().dragMode, std::string("pan"));
        toolbar->button(QStringLiteral("Switch tooltip to RMS values"))->click();
        QCOMPARE(view.choices().hoverValueMode, std::string("rms"));
        QVERIFY(toolbar->button(QStringLiteral("Switch tooltip to instantaneous values")));
        view.setCursorA(3.0);
        toolbar->button(QStringLiteral("A/B Cursors"))->click();
        QVERIFY(view.state().dualCursorMode);
        QVERIFY(!view.state().cursorA);  // switching on clears A and B
        emit chart->cursorAChanged(10.0);
        emit chart->cursorBChanged(12.0);
        QCOMPARE(view.statusBar()->itemText("delta"), QStringLiteral("Δt = 2.000 ms"));
        QCOMPARE(view.channelPanel()->measurementHeaders().size(), 7);
        toolbar->button(QStringLiteral("Reset channel heights to default"))->click();
        QVERIFY(view.state().channelHeights.empty());

        // Escape clears every cursor.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.state().cursorTime && !view.state().cursorA && !view.state().cursorB);

        // Grouping clears heights; leaving a grouped view with grouped
        // annotations asks first and keeps the grouping when declined.
        view.changeHeights(0.5);
        view.setGroupBy(QStringLiteral("type"));
        QCOMPARE(view.state().groupBy, std::string("type"));
        QVERIFY(view.state().channelHeights.empty());
        viewer::Annotation note{"n1", "text-note", "Note", "#3b82f6", 1, std::nullopt, true};
        view.setAnnotations({note});
        view.setGroupBy(QStringLiteral("none"));
        QCOMPARE(h.questions.back().title, QStringLiteral("Remove grouped annotations?"));
        QCOMPARE(view.state().groupBy, std::string("type"));
        h.answers = {true};
        view.setGroupBy(QStringLiteral("none"));
        QCOMPARE(view.state().groupBy, std::string("none"));
        QVERIFY(view.state().annotations.empty());

        // Choosing custom groups opens the editor; "Edit groups" reopens it
        // and a cancelled edit keeps the groups.
        h.editedGroups = std::vector<viewer::CustomGroup>{{"Voltages", {0, 1, 2}, std::nullopt}};
        view.setGroupBy(QStringLiteral("custom"));
        QCOMPARE(h.groupEdits, 1);
        QCOMPARE(view.state().customGroups.size(), size_t(1));
        QCOMPARE(view.state().customGroups.front().label, std::string("Voltages"));
        h.editedGroups.reset();
        auto* edit = toolbar->button(QStringLiteral("Edit groups"));
        QVERIFY(edit && edit->isEnabled());
        edit->click();
        QCOMPARE(h.groupEdits, 2);
        QCOMPARE(view.state().customGroups.size(), size_t(1));
    }

    // The fault-window command adds the global markers and the override;
    // moving or deleting a global marker asks before the override follows.
    void globalFaultWindowFlow() {
        Harness h;
        RecordingView view(h.services());
        openAndWait(view, parseCff(m_bytes));
        const auto automatic = *view.automaticFaultTiming();
        h.faultChoice = viewer::FaultDetectChoice{true, {}};
        view.markFaultWindow();
        QVERIFY(view.state().globalFaultOverride);
        QCOMPARE(view.state().globalFaultOverride->inceptionMs, automatic.inceptionMs);
        QVERIFY(!view.state().annotations.empty());
        const viewer::Annotation inception = view.state().annotations.front();
        QVERIFY(viewer::isGlobalFaultMarker(inception));

        viewer::Annotation moved = inception;
        moved.fields["timeMs"] = automatic.inceptionMs + 5;
        view.moveAnnotation(moved);  // declined: the marker goes back
        QCOMPARE(h.questions.back().title, QStringLiteral("Apply to all protection tabs?"));
        QCOMPARE(viewer::annotationTimeMs(view.state().annotations.front()), automatic.inceptionMs);
        QCOMPARE(view.state().globalFaultOverride->inceptionMs, automatic.inceptionMs);
        h.answers = {true};
        view.moveAnnotation(moved);
        QCOMPARE(view.state().globalFaultOverride->inceptionMs, automatic.inceptionMs + 5);
        QCOMPARE(view.effectiveFaultWindow().inceptionMs, automatic.inceptionMs + 5);

        // Delete: "Revert to Auto" removes the override's inception.
        view.selectAnnotation(inception.id);
        h.answers = {true};
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(h.questions.back().title, QStringLiteral("Revert to auto-detection?"));
        QCOMPARE(h.questions.back().cancelLabel, QStringLiteral("Keep Override"));
        QVERIFY(!view.selectedAnnotation());
        for (const auto& a : view.state().annotations)
            QVERIFY(a.id != inception.id);
        if (view.state().globalFaultOverride)
            QCOMPARE(view.state().globalFaultOverride->inceptionMs, -1.0);
    }

    // "Export COMTRADE" offers the time range only while zoomed and writes
    // the visible channels of the current view by default.
    void exportComtradeFromTheToolbar() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, parseCff(m_bytes));
        view.setAnalogVisible(1, false);
        auto* button = view.toolbar()->button(QStringLiteral("Export COMTRADE file"));
        QVERIFY(button->isEnabled());
        button->click();
        ComtradeExportPopover* popover = view.exportPopover();
        QVERIFY(popover && popover->isVisible());
        QVERIFY(!popover->option(QStringLiteral("Current view")));
        QVERIFY(!popover->option(QStringLiteral("Include annotations")));
        popover->close();
        QTRY_VERIFY(!view.exportPopover());  // a closed popover is gone

        view.setXRange(std::pair{100.0, 200.0});
        button->click();
        popover = view.exportPopover();
        QVERIFY(popover);
        QVERIFY(popover->option(QStringLiteral("Current view"))->isChecked());
        popover->option(QStringLiteral("CFG + DAT"))->click();
        QCOMPARE(popover->exportButton()->text(), QStringLiteral("Export .zip"));
        popover->option(QStringLiteral("CFF"))->click();
        popover->exportButton()->click();
        QTRY_COMPARE(h.saved.size(), 1);
        QVERIFY(h.saved.front().first.endsWith(QStringLiteral(".cff")));
        comtrade::RecordingFileSet set;
        set.cff = comtrade::NamedBytes{"export.cff", h.saved.front().second.toStdString()};
        const auto back = comtrade::parseRecordingFiles(set);
        QCOMPARE(back.analogChannels.size(), view.recording()->analogChannels.size() - 1);
        QVERIFY(back.samples.timestamps.size() < view.recording()->samples.timestamps.size());
    }

    // The channel panel's actions reach the page state.
    void channelPanelActions() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, parseCff(m_bytes));
        ChannelPanel* panel = view.channelPanel();
        panel->visibilityBox(1)->click();
        QVERIFY(!view.state().visibleAnalog.count(1));
        emit panel->soloRequested(3);
        QCOMPARE(view.state().visibleAnalog, std::set<int>{3});
        emit panel->allAnalogShown(true);
        QCOMPARE(view.state().visibleAnalog.size(), size_t(7));
        emit panel->invertToggled(3);
        QCOMPARE(view.scaleFactors().at(3), -400.0);
        emit panel->colorChosen(0, QStringLiteral("#10b981"));
        QCOMPARE(panel->rowColor(0), QStringLiteral("#10b981"));
        emit panel->colorChosen(0, std::nullopt);
        QCOMPARE(panel->rowColor(0), QStringLiteral("#D32F2F"));
        emit panel->yOverrideChosen(2, viewer::YOverride{"manual-scale", 2});
        QCOMPARE(view.state().channelYOverrides.at(2).factor, 2.0);

        panel->beginRename(4);
        auto* editor = panel->findChild<QLineEdit*>(QStringLiteral("renameEditor"));
        QVERIFY(editor);
        editor->setText(QStringLiteral("Feeder IB"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(view.state().channelRenames.at(4), std::string("Feeder IB"));

        // Digital: none of the sample's lanes stays at 0, all start visible.
        emit panel->allDigitalShown(false);
        QCOMPARE(panel->digitalSelectionState(), QStringLiteral("none"));
        emit panel->changedDigitalShown();
        QCOMPARE(panel->digitalSelectionState(), QStringLiteral("all"));

        // Display values: secondary shows the stored values.
        auto config = view.state().scalingConfig;
        config.displayMode = "secondary";
        emit panel->scaleMenu()->scalingChanged(config);
        QCOMPARE(view.scaleFactors().at(0), 1.0);
        QCOMPARE(panel->scaleMenu()->toolTip(), QStringLiteral("Display values: Secondary"));

        // Collapsing the measurements narrows the sidebar to 224 px.
        panel->measurementsToggle()->click();
        QVERIFY(panel->measurementHeaders().isEmpty());
        QCOMPARE(view.sidebarWidth(), 224);
    }

    // Tabs: the rail offers the tabs of this edition, the choice is
    // remembered, and the layout follows the tab.
    void tabsAndLayout() {
        Harness h;
        RecordingView view(h.services());
        view.resize(1280, 800);
        view.show();
        openAndWait(view, parseCff(m_bytes));
        QVERIFY(view.navRail()->button("waveforms")->isVisible());
        QVERIFY(!view.navRail()->button("phasors")->isVisible());
        QVERIFY(view.toolbar()->isVisible());
        QVERIFY(!view.waveformStrip()->isVisible());
        view.navRail()->button("readout")->click();
        QCOMPARE(view.activeTab(), QStringLiteral("readout"));
        QCOMPARE(h.rememberedTab, QStringLiteral("readout"));
        QVERIFY(!view.toolbar()->isVisible());
        QVERIFY(view.waveformStrip()->isVisible());
        QVERIFY(view.statusBar()->isVisible());
        QVERIFY(view.cursorReadout());
        QCOMPARE(view.cursorReadout()->data().cursorTime, view.state().cursorTime);
        // The left panel starts collapsed to its strip on this tab.
        QVERIFY(!view.channelBoundary()->isVisible());
        view.selectTab(QStringLiteral("analysis"));
        QCOMPARE(view.activeTab(), QStringLiteral("waveforms"));
        QVERIFY(view.channelBoundary()->isVisible());
        view.resize(700, 600);
        QTRY_VERIFY(view.tabStrip()->isVisible());
        QVERIFY(!view.navRail()->isVisible());
        // Below 768 px the open channel panel is a drawer over the content.
        QVERIFY(view.findChild<QWidget*>(QStringLiteral("drawerBackdrop"))->isVisible());
    }

    // Tabs given to the page: offered in rail order, built when first shown,
    // updated only while shown (a hidden tab gets what it missed at once when
    // shown again), and their edits reach the view state.
    void givenTabsAreHostedAndUpdated() {
        Harness h;
        auto services = h.services();
        services.tabs = {probeDefinition(QStringLiteral("phasors")),
                         probeDefinition(QStringLiteral("distance"))};
        RecordingView view(services);
        view.resize(1280, 800);
        view.show();
        QCOMPARE(view.offeredTabs(), (QStringList{"waveforms", "phasors", "readout", "distance"}));
        openAndWait(view, parseCff(m_bytes));
        QVERIFY(view.navRail()->button("phasors")->isVisible());
        QVERIFY(view.navRail()->button("protection")->isVisible());

        view.selectTab(QStringLiteral("phasors"));
        auto* probe = static_cast<ProbeTab*>(view.tab(QStringLiteral("phasors")));
        QVERIFY(probe);
        QCOMPARE(probe->calls, QList<viewer::ViewChanges>{viewer::EVERYTHING_CHANGE});
        probe->moveCursor(21.0);
        QCOMPARE(view.state().cursorTime, std::optional<double>(21.0));
        QCOMPARE(probe->calls.last(), viewer::ViewChanges(viewer::CURSOR_CHANGE));
        QCOMPARE(probe->cursor, std::optional<double>(21.0));

        view.selectTab(QStringLiteral("waveforms"));
        const int callsBefore = int(probe->calls.size());
        view.setCursorTime(30.0);
        view.setAnalogVisible(0, false);
        QCOMPARE(int(probe->calls.size()), callsBefore);
        view.selectTab(QStringLiteral("phasors"));
        QCOMPARE(probe->calls.last() & (viewer::CURSOR_CHANGE | viewer::CHANNELS_CHANGE),
                 viewer::ViewChanges(viewer::CURSOR_CHANGE | viewer::CHANNELS_CHANGE));
        QCOMPARE(probe->cursor, std::optional<double>(30.0));

        // "Protection" opens the only protection tab offered, under its bar.
        view.navRail()->button("protection")->click();
        QCOMPARE(view.activeTab(), QStringLiteral("distance"));
        QVERIFY(view.protectionSubTabs()->isVisible());
        QVERIFY(view.protectionSubTabs()->button("distance")->isVisible());
        QVERIFY(!view.protectionSubTabs()->button("overcurrent")->isVisible());
        QVERIFY(view.protectionSubTabs()->button("distance")->isChecked());
        view.selectTab(QStringLiteral("readout"));
        QVERIFY(!view.protectionSubTabs()->isVisible());
    }

private:
    std::string m_bytes;
};

// Parts that do not need a recording.
class TestViewerParts : public QObject {
    Q_OBJECT

private slots:
    // The placeholder is shown first; the content is built frames later, and
    // a throw while building is handed on instead of escaping.
    void heavyTabGateMountsLate() {
        HeavyTabGate gate([](QWidget* parent) { return new QLabel(QStringLiteral("tab"), parent); },
                          {}, nullptr);
        QVERIFY(!gate.isMounted());
        QSignalSpy mounted(&gate, &HeavyTabGate::mounted);
        QVERIFY(mounted.wait(1000));
        QVERIFY(gate.isMounted());

        QString failure;
        HeavyTabGate failing([](QWidget*) -> QWidget* { throw std::runtime_error("no memory"); },
                             [&](const QString& message) { failure = message; }, nullptr);
        QTRY_COMPARE(failure, QStringLiteral("no memory"));
        QVERIFY(!failing.isMounted());
    }

    // Tabs that cannot work on a recording stay selectable, dimmed, with the
    // reason in their tooltip.
    void protectionTabsDimmedWithTheirReason() {
        ProtectionSubTabs bar;
        bar.setAvailability(viewer::TabAvailability{false, 1});
        QVERIFY(bar.isDimmed("distance"));
        QCOMPARE(bar.button("distance")->toolTip(), QStringLiteral("Needs voltage channels"));
        QCOMPARE(bar.button("differential")->toolTip(),
                 QStringLiteral("Needs two sets of phase currents"));
        QVERIFY(!bar.isDimmed("overcurrent"));
        QCOMPARE(bar.button("overcurrent")->toolTip(), QStringLiteral("Overcurrent"));
        QVERIFY(bar.button("distance")->isEnabled());
        bar.setAvailability(viewer::TabAvailability{true, 2});
        QVERIFY(!bar.isDimmed("distance"));
    }

    void errorBoundaryReplacesAFailingPanel() {
        int attempts = 0;
        ErrorBoundary boundary(QStringLiteral("Readout"), [&](QWidget* parent) -> QWidget* {
            if (++attempts == 1)
                throw std::runtime_error("bad cursor");
            return new QLabel(QStringLiteral("fine"), parent);
        });
        QVERIFY(boundary.hasFailed());
        QCOMPARE(boundary.errorTitle(), QStringLiteral("Readout crashed"));
        QCOMPARE(boundary.errorMessage(), QStringLiteral("bad cursor"));
        boundary.retryButton()->click();
        QVERIFY(!boundary.hasFailed());
        QVERIFY(qobject_cast<QLabel*>(boundary.content()));
        ErrorBoundary unnamed(QString(),
                              [](QWidget*) -> QWidget* { throw std::runtime_error("x"); });
        QCOMPARE(unnamed.errorTitle(), QStringLiteral("Something went wrong"));
    }

    // A panel that throws on new data is replaced by the error card; the
    // page's call returns normally.
    void errorBoundaryContainsAThrowAfterBuilding() {
        ErrorBoundary boundary(QStringLiteral("Readout"),
                               [](QWidget* parent) { return new QLabel(parent); });
        QVERIFY(boundary.guard([] {}));
        QVERIFY(!boundary.guard([] { throw std::runtime_error("no samples"); }));
        QCOMPARE(boundary.errorTitle(), QStringLiteral("Readout crashed"));
        QCOMPARE(boundary.errorMessage(), QStringLiteral("no samples"));
        QVERIFY(!boundary.content());
        QVERIFY(!boundary.guard([] {}));  // nothing to hand state to
        boundary.retryButton()->click();
        QVERIFY(boundary.guard([] {}));
    }

    // The chart is built 500 ms after the strip opens, under a placeholder
    // that covers it until it has drawn or 3 s have passed; a click signals
    // the new height 220 ms later, a drag at once.
    void stripMountsLateUnderAPlaceholder() {
        QWidget host;
        QVBoxLayout layout(&host);
        QWidget* built = nullptr;
        auto* strip = new WaveformStrip([] { return 1000; },
                                        [&](QWidget* parent) {
                                            built = new QWidget(parent);
                                            return built;
                                        });
        layout.addWidget(strip);
        host.resize(800, 600);
        host.show();
        QSignalSpy resized(strip, &WaveformStrip::heightChanged);
        strip->toggle();
        QCOMPARE(resized.count(), 0);
        QTest::qWait(100);
        QVERIFY(!built);
        QCOMPARE(resized.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(resized.count(), 1, 400);
        QTRY_VERIFY_WITH_TIMEOUT(built, 1000);
        QTRY_COMPARE(built->height(), 300);
        QVERIFY(strip->placeholderShown());
        QCOMPARE(strip->placeholder()->geometry(), built->geometry());
        strip->chartReady();
        QVERIFY(!strip->placeholderShown());

        strip->beginDrag();
        strip->dragTo(400);
        QCOMPARE(resized.count(), 2);
        strip->endDrag();

        WaveformStrip slow([] { return 1000; },
                           [](QWidget* parent) { return new QWidget(parent); });
        slow.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(slow.chart(), 1000);
        QVERIFY(slow.placeholderShown());
        QTRY_VERIFY_WITH_TIMEOUT(!slow.placeholderShown(), 4000);  // the 3 s limit
    }

    void stripHeightsSnapAndCollapse() {
        WaveformStrip strip([] { return 1000; }, nullptr);
        strip.toggle();
        QCOMPARE(strip.chartHeight(), 300.0);  // 30 % the first time
        QCOMPARE(strip.toggleButton()->accessibleName(), QStringLiteral("Hide waveforms"));
        strip.beginDrag();
        strip.dragTo(100);
        strip.endDrag();
        QCOMPARE(strip.chartHeight(), 150.0);  // 10 % snaps to 15 %
        strip.beginDrag();
        strip.dragTo(50);
        strip.endDrag();
        QVERIFY(!strip.isOpen());  // 5 % collapses
        QCOMPARE(strip.toggleButton()->accessibleName(), QStringLiteral("Show waveforms"));
        strip.toggle();
        QCOMPARE(strip.chartHeight(), 150.0);  // the height from before the drag
    }

    void sampleRateEdit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("committed");
        QTest::newRow("number") << "1200" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("text") << "fast" << false;
    }

    void sampleRateEdit() {
        QFETCH(QString, typed);
        QFETCH(bool, committed);
        comtrade::Recording recording;
        recording.metadata.effectiveSampleRate = 2400;
        ViewerStatusBar bar;
        StatusBarContent content;
        content.recording = &recording;
        bar.setContent(content);
        QSignalSpy spy(&bar, &ViewerStatusBar::sampleRateCommitted);
        bar.beginRateEdit();
        bar.rateEditor()->setText(typed);
        QTest::keyClick(bar.rateEditor(), Qt::Key_Return);
        QCOMPARE(spy.count(), committed ? 1 : 0);
        QCOMPARE(bar.itemText("rate"), QStringLiteral("Rate 2.4 kHz"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestViewerParts parts;
        status |= QTest::qExec(&parts, argc, argv);
    }
    {
        TestRecordingView view;
        status |= QTest::qExec(&view, argc, argv);
    }
    return status;
}

#include "tst_recording_view.moc"
