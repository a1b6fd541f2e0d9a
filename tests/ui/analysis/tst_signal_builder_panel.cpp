// The "compute" tab (Signal Builder) on generated recordings: batch and
// single adds reach the view state with analytic values, bad input shows
// its message, long work runs off the UI thread, the R-X box reads the
// cursor phasors, and on the real page a created signal is drawn in the
// waveform chart and survives reopening the recording.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <set>
#include <sstream>

#include "analysis_test_support.h"
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"
#include "core/viewer/readout.h"
#include "screenshot_support.h"
#include "ui/analysis/analysis_tabs.h"
#include "ui/analysis/computed_signal_list.h"
#include "ui/analysis/impedance_rx_box.h"
#include "ui/analysis/signal_builder_panel.h"
#include "ui/charts/waveform_chart.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/channel_panel.h"
#include "ui/viewer/recording_opener.h"
#include "ui/viewer/recording_view.h"

using namespace velmor;
using analysis_test::accessibleText;
using analysis_test::analog;
using analysis_test::wave;

namespace {

// IA, IB, IC balanced 10 A peak (B lagging A by 120°) and VA 100 V peak, at
// 1.5 kHz: a third of a cycle is a whole number of samples.
std::shared_ptr<comtrade::Recording> balanced(size_t n = 600) {
    return analysis_test::makeRecording(
        {analog("IA", "A"), analog("IB", "A"), analog("IC", "A"), analog("VA", "V")}, n, 1500,
        [](size_t c, double t) {
            return c == 3 ? wave(t, 100, 1, 0) : wave(t, 10, 1, -120.0 * double(c));
        });
}

void waitBuilt(ui::SignalBuilderPanel& panel, QSignalSpy& spy, int count = 1) {
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= count, 20000);
    QVERIFY(!panel.isBusy());
}

QAbstractButton* buttonNamed(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(root) && accessibleText(b) == name)
            return b;
    return nullptr;
}

}  // namespace

class TestSignalBuilderPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }

    // "Create All Sequences" on a balanced set: I₁ reproduces IA, I₂ and I₀
    // are zero (away from the ends, where the shifted samples are clamped);
    // the list, the badge and the chart follow the page's state.
    void createAllSequencesGivesAnalyticSignals() {
        analysis_test::Page page(balanced());
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        page.listen(&panel);
        panel.resize(1100, 900);
        panel.show();
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        QCOMPARE(panel.category(), QStringLiteral("sequence"));
        QVERIFY(panel.categoryButton("sequence")->isChecked());
        QVERIFY(panel.batchButton()->isVisible());
        QCOMPARE(accessibleText(panel.batchButton()), QStringLiteral("Create All Sequences"));
        QVERIFY(!panel.createdBadge()->isVisible());

        QSignalSpy built(&panel, &ui::SignalBuilderPanel::buildFinished);
        QTest::mouseClick(panel.batchButton(), Qt::LeftButton);
        waitBuilt(panel, built);
        page.applyEdits();
        const auto& list = page.state.computedSignals;
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[0].name, std::string("I₁"));
        QCOMPARE(list[1].name, std::string("I₂"));
        QCOMPARE(list[2].name, std::string("I₀"));
        QCOMPARE(list[0].unit, std::string("A"));
        const auto& ia = page.recording->samples.analog[0];
        for (size_t k = 30; k + 30 < ia.size(); ++k) {
            QVERIFY(std::abs(list[0].data[k] - ia[k]) < 1e-9);
            QVERIFY(std::abs(list[1].data[k]) < 1e-9);
            QVERIFY(std::abs(list[2].data[k]) < 1e-9);
        }

        QSignalSpy chartReady(panel.signalList(), &ui::ComputedSignalList::chartReady);
        panel.update(page.context(), viewer::COMPUTED_CHANGE | viewer::CHANNELS_CHANGE);
        QTRY_VERIFY(chartReady.count() > 0);
        QCOMPARE(accessibleText(panel.createdBadge()), QStringLiteral("3 created"));
        const QString id = QString::fromStdString(list[0].id);
        QVERIFY(panel.signalList()->rowTexts(id).contains(
            QStringLiteral("Positive Sequence (IA, IB, IC)")));
        QCOMPARE(panel.signalList()->chart()->series().size(), size_t(3));

        // Hide, then remove, through the row buttons.
        QWidget* row = panel.signalList()->row(id);
        QVERIFY(row);
        QTest::mouseClick(buttonNamed(row, QStringLiteral("Hide I₁")), Qt::LeftButton);
        QVERIFY(page.applyEdits() & viewer::CHANNELS_CHANGE);
        QVERIFY(!page.state.computedSignals[0].visible);
        panel.update(page.context(), viewer::CHANNELS_CHANGE);
        QTRY_COMPARE(panel.signalList()->chart()->series().size(), size_t(2));
        QTest::mouseClick(buttonNamed(panel.signalList()->row(id), QStringLiteral("Remove I₁")),
                          Qt::LeftButton);
        page.applyEdits();
        QCOMPARE(page.state.computedSignals.size(), size_t(2));
    }

    // The form: a missing slot, then a valid add with the default name, a
    // computed signal offered as a source of the next one, the harmonic
    // name, and the search.
    void addFromTheFormAndItsMessages() {
        analysis_test::Page page(balanced());
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        page.listen(&panel);
        panel.resize(1100, 900);
        panel.show();
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        QSignalSpy built(&panel, &ui::SignalBuilderPanel::buildFinished);

        QTest::mouseClick(panel.categoryButton("basic"), Qt::LeftButton);
        QVERIFY(!panel.batchButton()->isVisible());
        QTest::mouseClick(panel.card("subtraction"), Qt::LeftButton);
        QCOMPARE(panel.slotBox(0)->itemText(0), QStringLiteral("— Select channel —"));
        QCOMPARE(panel.slotBox(0)->itemText(1), QStringLiteral("IA (A)"));
        QCOMPARE(panel.unitField()->placeholderText(), QStringLiteral("auto"));
        panel.chooseSource(0, 0);
        QTest::mouseClick(panel.addButton(), Qt::LeftButton);
        waitBuilt(panel, built);
        QCOMPARE(panel.messageLabel()->text(),
                 QStringLiteral("Please select a channel for each slot."));
        QVERIFY(panel.messageLabel()->isVisible());
        QVERIFY(page.edits.empty());

        panel.slotBox(1)->setCurrentIndex(1);
        QTest::keyClick(panel.slotBox(1), Qt::Key_Down);  // IB, as a person picks it
        QCOMPARE(panel.form().slotSources, (std::vector<int>{0, 1}));
        panel.nameField()->clear();
        QTest::keyClicks(panel.nameField(), "   ");
        QTest::mouseClick(panel.addButton(), Qt::LeftButton);
        waitBuilt(panel, built, 2);
        QVERIFY(!panel.messageLabel()->isVisible());
        page.applyEdits();
        QCOMPARE(page.state.computedSignals.size(), size_t(1));
        QCOMPARE(page.state.computedSignals[0].name, std::string("Difference"));
        QCOMPARE(panel.form().slotSources, (std::vector<int>{-1, -1}));  // cleared after adding
        panel.update(page.context(), viewer::COMPUTED_CHANGE);

        // The new signal is a source of the next one: A + its position.
        QComboBox* box = panel.slotBox(0);
        const int at = box->findText(QStringLiteral("Difference (A)"));
        QVERIFY(at > 0);
        QCOMPARE(box->itemData(at).toInt(), 4);
        QCOMPARE(box->itemText(at - 1), QStringLiteral("Computed Signals"));

        // Harmonic 2.6 extracts H3 and names it so.
        QTest::mouseClick(panel.categoryButton("frequency"), Qt::LeftButton);
        QTest::mouseClick(panel.card("harmonic_extraction"), Qt::LeftButton);
        QLineEdit* harmonic = panel.paramField("harmonic");
        QVERIFY(harmonic);
        harmonic->selectAll();
        QTest::keyClicks(harmonic, "2.6");
        QCOMPARE(panel.nameField()->text(), QStringLiteral("H3"));

        // Frequency offers only the voltage channels.
        QTest::mouseClick(panel.card("frequency"), Qt::LeftButton);
        QCOMPARE(panel.slotBox(0)->count(), 2);  // "— Select channel —" and VA
        QCOMPARE(panel.slotBox(0)->itemText(1), QStringLiteral("VA (V)"));

        // Search hides the tabs; a card found switches to its category.
        panel.searchField()->clear();
        QTest::keyClicks(panel.searchField(), "nothing like this");
        QVERIFY(!panel.categoryButton("basic")->isVisible());
        QCOMPARE(panel.noMatchLabel()->text(),
                 QStringLiteral("No signals match “nothing like this”"));
        QVERIFY(panel.noMatchLabel()->isVisible());
        panel.searchField()->clear();
        QTest::keyClicks(panel.searchField(), "residual");
        QVERIFY(panel.card("residual_3i0"));
        QCOMPARE(panel.card("residual_3i0")->accessibleDescription(), QStringLiteral("3 ch"));
        QTest::mouseClick(panel.card("residual_3i0"), Qt::LeftButton);
        QCOMPARE(panel.category(), QStringLiteral("protection"));
        QVERIFY(panel.searchField()->text().isEmpty());
        QVERIFY(panel.categoryButton("protection")->isChecked());
        QCOMPARE(panel.unitField()->text(), QStringLiteral("A"));
    }

    // While a long channel is computed the panel says so and stays
    // responsive; the result then arrives like any other.
    void longChannelComputesOffTheUiThread() {
        analysis_test::Page page(
            analysis_test::makeRecording({analog("IA", "A")}, 2'000'000, 20000,
                                         [](size_t, double t) { return wave(t, 5, 1, 0); }));
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        page.listen(&panel);
        panel.show();
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        QSignalSpy built(&panel, &ui::SignalBuilderPanel::buildFinished);
        panel.chooseTemplate("absolute_value");
        panel.chooseSource(0, 0);
        QTest::mouseClick(panel.addButton(), Qt::LeftButton);
        QVERIFY(panel.isBusy());
        QCOMPARE(panel.addButton()->text(), QStringLiteral("Computing..."));
        QVERIFY(!panel.addButton()->isEnabled());
        QVERIFY(panel.findChild<QProgressBar*>()->isVisible());
        waitBuilt(panel, built);
        QCOMPARE(panel.addButton()->text(), QStringLiteral("Add Signal"));
        page.applyEdits();
        QCOMPARE(page.state.computedSignals.size(), size_t(1));
        QCOMPARE(page.state.computedSignals[0].data.size(), size_t(2'000'000));

        // Its chart is reduced off the UI thread too.
        QSignalSpy chartReady(panel.signalList(), &ui::ComputedSignalList::chartReady);
        panel.update(page.context(), viewer::COMPUTED_CHANGE);
        QTRY_VERIFY_WITH_TIMEOUT(chartReady.count() > 0, 20000);
        QVERIFY(panel.signalList()->chart()->series().front().x.size() <= 4000);
    }

    void noAnalogChannelsSaysSo() {
        auto rec = analysis_test::makeRecording({}, 10, 1000, [](size_t, double) { return 0.0; });
        analysis_test::Page page(rec);
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        panel.show();
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        auto* empty = panel.findChild<QLabel*>();
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(),
                 QStringLiteral("No analog channels available for computed signals."));
    }

    // The R-X box: Z = V / I of the phasors at the cursor.
    void impedanceBoxReadsTheCursorPhasors() {
        // V 100∠0 and I 10∠−30 (RMS): Z = 10∠30.
        auto rec = analysis_test::makeRecording(
            {analog("VA", "V"), analog("IA", "A")}, 400, 1000, [](size_t c, double t) {
                return c == 0 ? wave(t, 100 * std::sqrt(2.0), 1, 0)
                              : wave(t, 10 * std::sqrt(2.0), 1, -30);
            });
        analysis_test::Page page(rec);
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        panel.show();
        panel.selectCategory("impedance");
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        ui::ImpedanceRxBox* box = panel.impedanceBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->statusText(),
                 QStringLiteral("Select Voltage and Current channels to calculate Impedance."));
        QCOMPARE(box->voltageBox()->itemText(1), QStringLiteral("VA (V)"));
        box->choose(0, 1);
        QCOMPARE(box->statusText(),
                 QStringLiteral("Click on the waveform to select a time point."));

        page.state.cursorTime = 200;
        const auto measurements = viewer::measureAtMainCursor(*rec, {}, page.factors, 200, 50);
        auto context = page.context();
        context.measurements = &measurements;
        panel.update(context, viewer::CURSOR_CHANGE);
        QCOMPARE(box->readout(),
                 QStringList({"R: 8.66 Ω", "X: 5.00 Ω", "|Z|: 10.00 Ω", "Ang: 30.0°"}));
        bool calculating = false;
        for (auto* l : box->findChildren<QLabel*>())
            calculating |= l->isVisible() && l->text() == QStringLiteral("Calculating Z = VA / IA");
        QVERIFY(calculating);
    }

    // On the real page: a signal created on the compute tab is drawn in the
    // waveform chart, named in the channel panel, and rebuilt from the saved
    // view state when the same recording is opened again.
    void createdSignalSurvivesReopening() {
        const auto generated = balanced(800);
        auto files = std::make_shared<comtrade::RecordingFileSet>();
        files->cff =
            comtrade::NamedBytes{"generated.cff", comtrade::serializeComtradeAsCFF(*generated)};
        const auto recording =
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(*files));
        const size_t A = recording->analogChannels.size();

        std::map<std::string, nlohmann::json> store;
        const auto services = [&store] {
            ui::RecordingView::Services s;
            s.loadConfig = [&store](const std::string& id, auto done) {
                ui::StoredViewState stored;
                if (auto it = store.find(id); it != store.end())
                    stored.config = it->second;
                done(stored);
            };
            s.saveConfig = [&store](const std::string& id, const nlohmann::json& config) {
                store[id] = config;
            };
            s.tabs = ui::analysisTabDefinitions();
            return s;
        };
        const auto open = [&](ui::RecordingView& view) {
            bool finished = false;
            QSignalSpy analysed(&view, &ui::RecordingView::faultAnalysisFinished);
            view.open(recording, files, "generated.cff", [&](bool ok) { finished = ok; });
            QTRY_VERIFY(finished);
            QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, 20000);
            QTest::qWait(1);
        };

        std::vector<double> created;
        {
            ui::RecordingView view(services());
            view.resize(1280, 800);
            view.show();
            open(view);
            view.selectTab("compute");
            auto* panel = qobject_cast<ui::SignalBuilderPanel*>(view.tab("compute"));
            QVERIFY(panel);
            QSignalSpy built(panel, &ui::SignalBuilderPanel::buildFinished);
            QTest::mouseClick(panel->batchButton(), Qt::LeftButton);
            waitBuilt(*panel, built);
            QCOMPARE(view.state().computedSignals.size(), size_t(3));
            QCOMPARE(accessibleText(panel->createdBadge()), QStringLiteral("3 created"));
            created = view.state().computedSignals[0].data;
            // Measured at the cursor like a channel.
            QCOMPARE(view.channelPanel()->measurementCells(int(A)).size(), 5);
            QCOMPARE(accessibleText(view.channelPanel()->visibilityBox(int(A))),
                     QStringLiteral("Show I₁"));

            view.selectTab("waveforms");
            QTRY_VERIFY_WITH_TIMEOUT(view.chart()->drawnPointCount(int(A)) > 0, 10000);
            view.flush();
        }
        ui::RecordingView reopened(services());
        reopened.resize(1280, 800);
        reopened.show();
        open(reopened);
        const auto& list = reopened.state().computedSignals;
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[0].name, std::string("I₁"));
        QCOMPARE(list[0].data, created);
        QCOMPARE(accessibleText(reopened.channelPanel()->visibilityBox(int(A) + 1)),
                 QStringLiteral("Show I₂"));
        reopened.selectTab("waveforms");
        QTRY_VERIFY_WITH_TIMEOUT(reopened.chart()->drawnPointCount(int(A)) > 0, 10000);
    }

    // The tab on the feeder-fault sample after "Create All Sequences", with
    // the positive-sequence template chosen: drawn, not blank. With
    // VELMOR_SCREENSHOT_DIR set, compute.png is written there (run under
    // Xvfb to refresh docs/screenshots/).
    void rendersOnTheFeederSample() {
        std::ifstream in(VELMOR_SAMPLES_DIR "/sample-feeder-fault.cff", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        comtrade::RecordingFileSet files;
        files.cff = comtrade::NamedBytes{"sample-feeder-fault.cff", bytes.str()};
        analysis_test::Page page(
            std::make_shared<const comtrade::Recording>(comtrade::parseRecordingFiles(files)));
        page.state.cursorTime = viewer::timeBounds(*page.recording).second / 2;
        ui::SignalBuilderPanel panel{ui::TabServices{}};
        page.listen(&panel);
        panel.setContentsMargins(16, 16, 16, 16);  // as the page hosts it
        panel.resize(1280, 1000);
        panel.show();
        panel.update(page.context(), viewer::EVERYTHING_CHANGE);
        QSignalSpy built(&panel, &ui::SignalBuilderPanel::buildFinished);
        panel.runBatch();
        waitBuilt(panel, built);
        QVERIFY2(panel.messageLabel()->text().isEmpty(), qPrintable(panel.messageLabel()->text()));
        page.applyEdits();
        QCOMPARE(page.state.computedSignals.size(), size_t(3));
        QSignalSpy chartReady(panel.signalList(), &ui::ComputedSignalList::chartReady);
        panel.update(page.context(), viewer::COMPUTED_CHANGE);
        QTRY_VERIFY(chartReady.count() > 0);
        panel.chooseTemplate("positive_sequence_td");
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(200);

        ui_test::checkAndSaveScreenshot(panel, QStringLiteral("compute.png"));
    }
};

QTEST_MAIN(TestSignalBuilderPanel)
#include "tst_signal_builder_panel.moc"
