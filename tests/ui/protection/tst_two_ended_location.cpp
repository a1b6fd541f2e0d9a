// The "Two-ended" algorithm of the Fault Location tab on the two ends of one
// simulated fault merged into one recording (known distance), its reason on a
// single end, and the CT polarity setting, read through the accessibility
// interface.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

#include "analysis/analysis_test_support.h"
#include "core/library/merge.h"
#include "core/protection/two_ended_location.h"
#include "core/sim/simulator.h"
#include "ui/protection/fault_location_view.h"
#include "ui/viewer/fault_analysis_runner.h"

using namespace velmor;
using namespace velmor::ui;
using analysis_test::accessibleText;

namespace {

// Used twice: to scale the simulator's per-km impedances into whole-line settings and as the
// settings' line length, so a located distance in km can be compared directly with FAULT_KM.
constexpr double LINE_KM = 100;
// Distance of the simulated fault; every distance check accepts a result within 1 km of it.
constexpr double FAULT_KM = 37;

// Both ends of an ABG fault through 10 ohm under load, the remote recorder
// 14.6 ms later, merged with the recommended alignment.
std::shared_ptr<const comtrade::Recording> mergedEnds() {
    sim::Scenario s;
    s.fault.type = sim::FaultType::ABG;
    s.fault.distanceKm = FAULT_KM;
    s.fault.resistanceOhm = 10;
    s.fault.inceptionMs = 100;
    s.remote.angleDeg = -15;
    s.durationMs = 350;
    s.sampleRateHz = 4000;
    sim::RemoteRecorderSpec remote;
    remote.stationName = "REMOTE";
    // The remote recording starts 14.6 ms after the local one, so the merge alignment has to
    // remove that offset before the two ends can be compared.
    remote.startOffsetMs = 14.6;
    const auto pair = sim::simulateBothEnds(s, remote);
    // The fault-based alignment result from this call is what MergeOptions uses, and the prefixes
    // make the merged channel names start with LOCAL and REMOTE.
    const auto rec = library::computeMergeAlignment(pair.local.recording, pair.remote.recording);
    library::MergeOptions o;
    o.alignment = rec.faultResult;
    o.prefixA = "LOCAL";
    o.prefixB = "REMOTE";
    return std::make_shared<const comtrade::Recording>(
        library::mergeComtradeFiles(pair.local.recording, pair.remote.recording, o));
}

// Builds whole-line settings from a default LineSpec, converting complex values to magnitude and
// degrees; for example, a per-km z1 multiplied by 100 gives the impedance of the full line, and
// arg gives its angle in radians, which is then turned into degrees.
protection::FaultLocationSettings lineOfTheSimulator() {
    protection::FaultLocationSettings s;
    const std::complex<double> z1 = sim::LineSpec{}.z1PerKm * LINE_KM;
    const std::complex<double> z0 = sim::LineSpec{}.z0PerKm * LINE_KM;
    s.z1Mag = std::abs(z1);
    s.z1Angle = std::arg(z1) * 180 / M_PI;
    s.z0Mag = std::abs(z0);
    s.z0Angle = std::arg(z0) * 180 / M_PI;
    s.lineLength = LINE_KM;
    s.z1Reference = "primary";
    return s;
}

// Runs fault analysis once when it is built, and context() passes its timeline and timing to the
// tab as the classification, the fault window and the automatic timing.
struct AnalysedPage : analysis_test::Page {
    FaultAnalysisResult result;
    explicit AnalysedPage(std::shared_ptr<const comtrade::Recording> rec) : Page(std::move(rec)) {
        FaultAnalysisInput input;
        input.recording = recording;
        input.factors = factors;
        result = FaultAnalysisRunner::run(input);
    }
    TabContext context() const {
        TabContext c = Page::context();
        c.classification = result.timeline;
        c.faultWindow = result.timing;
        c.automaticTiming = result.timing;
        return c;
    }
};

// Sends the context and waits up to 20 s until location has finished and an analysis exists; a
// timeout returns false, so the caller's QVERIFY fails instead of reading stale results.
bool locate(FaultLocationView& view, const AnalysedPage& page, viewer::ViewChanges changes) {
    view.update(page.context(), changes);
    return QTest::qWaitFor([&] { return !view.locating() && view.analysis(); }, 20000);
}

// Takes the first number that has a decimal point, for example "Two-ended 36.8 km" gives 36.8;
// text with no such number gives NaN.
double number(const QString& text) {
    const auto m = QRegularExpression(QStringLiteral("(-?\\d+\\.\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
}

}  // namespace

class TestTwoEndedLocation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { analysis_test::activateAccessibility(); }
    void mergedEndsLocateTheFault();
    void singleEndSaysWhy();
};

void TestTwoEndedLocation::mergedEndsLocateTheFault() {
    AnalysedPage page(mergedEnds());
    page.state.faultLocationSettings = lineOfTheSimulator();
    FaultLocationView view{TabServices{}};
    page.listen(&view);
    view.resize(1400, 900);
    view.show();
    // The two-ended button already shows its own distance before it is selected.
    QVERIFY(locate(view, page, viewer::EVERYTHING_CHANGE));

    QPushButton* button = view.algorithmButton("twoEnded");
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    const QString text = accessibleText(button);
    QVERIFY2(text.contains(QStringLiteral("Two-ended")), qPrintable(text));
    QVERIFY2(std::fabs(number(text) - FAULT_KM) < 1.0, qPrintable(text));

    // Selected, its median is the band's.
    button->click();
    // The click reaches the page only as an edit, through listen(); it has to be applied to the
    // state before the next update, or location would run again with the old algorithm.
    QVERIFY(page.applyEdits() != 0);
    QVERIFY(locate(view, page, viewer::EVERYTHING_CHANGE));
    QCOMPARE(accessibleText(view.algorithmChip()), QStringLiteral("Two-ended"));
    QVERIFY2(std::fabs(accessibleText(view.medianLabel()).toDouble() - FAULT_KM) < 1.0,
             qPrintable(accessibleText(view.medianLabel())));

    // The settings offer each end's CT polarity; declaring the remote CT
    // reversed (it is not) moves the result away from the fault.
    view.setSettingsOpen(true);
    auto* remoteCt =
        view.settingsPanel()->findChild<QCheckBox*>(QStringLiteral("twoEndedRemoteCt"));
    QVERIFY(remoteCt);
    QCOMPARE(accessibleText(remoteCt), QStringLiteral("Remote CT points into the line"));
    // By default the remote CT is declared as pointing into the line, and the local voltage
    // selector picks a channel from the merged LOCAL_ prefix.
    QVERIFY(remoteCt->isChecked());
    auto* localVa = view.settingsPanel()->findChild<QComboBox*>(QStringLiteral("twoEndedLocalVA"));
    QVERIFY(localVa);
    QVERIFY2(localVa->currentText().contains(QStringLiteral("LOCAL_")),
             qPrintable(localVa->currentText()));
    // The cleared box is stored in the two-ended settings only after the edits are applied, and
    // the update that follows recomputes with it.
    remoteCt->setChecked(false);
    QVERIFY(page.applyEdits() != 0);
    QVERIFY(!page.state.faultLocationSettings.twoEnded.remoteCurrentIntoLine);
    QVERIFY(locate(view, page, viewer::EVERYTHING_CHANGE));
    const QString reversed = accessibleText(view.algorithmButton("twoEnded"));
    QVERIFY2(!(std::fabs(number(reversed) - FAULT_KM) < 1.0), qPrintable(reversed));
}

// A single simulated recording has no remote-end channels, so the button must be disabled and show
// the library's reason text; the view is never shown, and location still runs through update().
void TestTwoEndedLocation::singleEndSaysWhy() {
    sim::Scenario s;
    s.durationMs = 300;
    AnalysedPage page(std::make_shared<const comtrade::Recording>(sim::simulate(s)));
    page.state.faultLocationSettings = lineOfTheSimulator();
    FaultLocationView view{TabServices{}};
    view.resize(1400, 900);
    QVERIFY(locate(view, page, viewer::EVERYTHING_CHANGE));
    QPushButton* button = view.algorithmButton("twoEnded");
    QVERIFY(button);
    QVERIFY(!button->isEnabled());
    QVERIFY2(accessibleText(button).contains(
                 QString::fromLatin1(protection::TWO_ENDED_NO_CHANNELS_TEXT)),
             qPrintable(accessibleText(button)));
}

QTEST_MAIN(TestTwoEndedLocation)
#include "tst_two_ended_location.moc"
