/*
 * Turns the current viewer state into report blocks. capture picks the view to render and builds a
 * block for it. finish flashes an overlay, renders the view after a delay and stores the PNG in
 * the block as a data URL. insert then adds the block through the open report tab or by editing
 * the view's stored user report. m_busy stays set from finish until the overlay's last timer
 * fires, and capture ignores calls during that time.
 */
#include "ui/report/report_capture.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/viewer/view_change.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/waveform_chart.h"
#include "ui/report/report_print.h"
#include "ui/report/report_tab.h"
#include "ui/viewer/recording_view.h"

namespace velmor::ui::report {

namespace rp = velmor::report;
namespace vv = velmor::viewer;

namespace {

QString nothingTitle() {
    return QStringLiteral("Nothing was captured");
}
QString nothingText() {
    return QStringLiteral("That view has nothing to show for this recording.");
}

// The tab whose panel a source captures.
QString tabOf(const QString& what) {
    // Capture sources hosted by a tab with another id are mapped to that tab's id; every other
    // name is used as the tab id unchanged.
    if (what == QLatin1String("power-quality"))
        return QStringLiteral("power");
    if (what == QLatin1String("impedance"))
        return QStringLiteral("compute");
    return what;
}

// The white flash over the captured view, then "Added to report".
class CaptureOverlay : public QWidget {
public:
    // The overlay is a child covering the target's rect as it is at construction, so it is deleted
    // with the target. Mouse events pass through it, and it is kept out of chart captures.
    // WA_StyledBackground lets its style-sheet background paint on a plain QWidget.
    explicit CaptureOverlay(QWidget* target) : QWidget(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_StyledBackground);
        setObjectName(QStringLiteral("captureOverlay"));
        charts::setNotExported(this);
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(this);
        m_label->setStyleSheet(
            QStringLiteral("background:#16a34a; color:white; font-weight:600; padding:8px 14px; "
                           "border-radius:6px;"));
        layout->addWidget(m_label, 0, Qt::AlignCenter);
        m_label->hide();
        setGeometry(target->rect());
    }
    void flash() {
        // The selector names the overlay's object name so the translucent background does not
        // cascade to the label.
        setStyleSheet(
            QStringLiteral("QWidget#captureOverlay { background: rgba(255,255,255,170); }"));
        show();
        raise();
    }
    // The overlay turns transparent and only the label shows; raise keeps it above siblings added
    // since the flash.
    void done() {
        setStyleSheet(QStringLiteral("QWidget#captureOverlay { background: transparent; }"));
        m_label->setText(QStringLiteral("Added to report"));
        m_label->show();
        show();
        raise();
    }

private:
    QLabel* m_label;
};

}  // namespace

// Only a click on one of the two accept buttons gives a value. Escape, which is wired to the
// cancel button, and any other outcome give nullopt.
std::optional<int> askIncludeDigital(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Capture waveform"));
    box.setText(QStringLiteral("Include digital signals in the capture?"));
    auto* analog = box.addButton(QStringLiteral("Analog Only"), QMessageBox::AcceptRole);
    auto* digital = box.addButton(QStringLiteral("Include Digital"), QMessageBox::AcceptRole);
    auto* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    box.setDefaultButton(qobject_cast<QPushButton*>(digital));
    box.exec();
    if (box.clickedButton() == analog)
        return 0;
    if (box.clickedButton() == digital)
        return 1;
    return std::nullopt;
}

// m_view is a QPointer, so once the view is destroyed, every later capture and insert returns
// without doing anything.
ReportCapturer::ReportCapturer(RecordingView* view, Toast errorToast, Toast successToast,
                               QObject* parent)
    : QObject(parent),
      m_view(view),
      m_error(std::move(errorToast)),
      m_success(std::move(successToast)),
      m_ask(askIncludeDigital) {}

void ReportCapturer::setTimings(int flashMs, int holdMs, int doneMs) {
    m_flashMs = flashMs;
    m_holdMs = holdMs;
    m_doneMs = doneMs;
}

// A call while a capture sequence is still running is dropped, not queued.
void ReportCapturer::capture(const QString& what) {
    if (!m_view || m_busy)
        return;
    const auto& recording = m_view->recording();
    const vv::ViewState& state = m_view->state();
    // Every "nothing to show" path reports the same way: the error toast if one was given, then
    // the signal.
    auto nothing = [this] {
        if (m_error)
            m_error(nothingTitle(), nothingText());
        emit nothingCaptured();
    };
    if (!recording) {
        nothing();
        return;
    }
    // The block defaults are filled from the recording's duration and station name and from
    // today's date.
    rp::ReportContext context{recording->metadata.durationMs, recording->metadata.stationName,
                              todayText()};
    // Gives the display names of the visible analog channels, in view order. A non-empty rename
    // wins over the channel's own name, and out-of-range indexes are skipped. The printer matches
    // channels by either name.
    auto analogNames = [&] {
        nlohmann::json names = nlohmann::json::array();
        for (int index : state.visibleAnalog) {
            if (index < 0 || static_cast<size_t>(index) >= recording->analogChannels.size())
                continue;
            const auto it = state.channelRenames.find(index);
            names.push_back(it != state.channelRenames.end() && !it->second.empty()
                                ? it->second
                                : recording->analogChannels[static_cast<size_t>(index)].name);
        }
        return names;
    };

    if (what == QLatin1String("waveforms")) {
        charts::WaveformChart* chart = m_view->chart();
        // A chart with no size would render an empty image. A chart with no visible analog channel
        // is also treated as nothing to capture.
        if (!chart || chart->width() <= 0 || chart->height() <= 0 || state.visibleAnalog.empty()) {
            nothing();
            return;
        }
        bool includeDigital = false;
        // The question is asked only when the recording has digital channels. With no asker
        // installed, the capture is analog only. Cancelling ends the capture silently, with no
        // toast or signal.
        if (!recording->digitalChannels.empty()) {
            const auto choice = m_ask ? m_ask(m_view) : std::optional<int>(0);
            if (!choice)
                return;
            includeDigital = *choice == 1;
        }
        auto block = *rp::createDefaultBlock("waveform-chart", context);
        auto& spec = block.fields["chartSpec"];
        spec["channels"] = analogNames();
        nlohmann::json digital = nlohmann::json::array();
        if (includeDigital)
            for (int index : state.visibleDigital)
                if (index >= 0 && static_cast<size_t>(index) < recording->digitalChannels.size())
                    digital.push_back(recording->digitalChannels[static_cast<size_t>(index)].name);
        spec["digitalChannels"] = digital;
        // The stored range is shifted by the time reference. For example, a shown range of 10..50
        // with a reference of 100 is saved as 110..150.
        if (state.xRange) {
            const double shift = state.timeReferenceMs.value_or(0);
            spec["timeRangeMs"] = {state.xRange->first + shift, state.xRange->second + shift};
        }
        const bool showDigital = m_view->choices().showDigitalPanel;
        // Digital rows appear in the image only while the panel is shown, so the panel is switched
        // on here. Nothing in this code switches it back off.
        if (includeDigital && !showDigital)
            m_view->setShowDigitalPanel(true);
        // Analog-only captures are cut to the analog rows when the digital
        // panel is shown below them.
        const double analogShare = !includeDigital && showDigital && !state.visibleDigital.empty()
                                       ? state.splitRatio
                                       : 1.0;
        // finish resets analogShare to 1, so the share is set after finish, and only if finish
        // started (m_busy). The delayed render reads it back from the property.
        finish(chart, block, "Failed to capture waveform for report:");
        if (m_busy)
            setProperty("analogShare", analogShare);
        return;
    }

    // Every other source captures a tab widget. A tab that returns null or has no size counts as
    // nothing to capture.
    ViewerTab* tab = m_view->tab(tabOf(what));
    QWidget* target = tab;
    if (!target || target->width() <= 0 || target->height() <= 0) {
        nothing();
        return;
    }
    std::optional<rp::ReportBlock> block;
    if (what == QLatin1String("phasors")) {
        block = rp::createDefaultBlock("phasor-snapshot", context);
        // The phasor block is taken at the cursor, or at 0 ms when there is no cursor.
        block->fields["timeMs"] = state.cursorTime.value_or(0.0);
        block->fields["channels"] = analogNames();
    } else if (rp::chartSnapshotMeta(what.toStdString())) {
        block = rp::createDefaultBlock("chart-snapshot", context, what.toStdString());
    } else {
        nothing();
        return;
    }
    finish(target, block, "Failed to capture for report:");
}

void ReportCapturer::finish(QWidget* target, std::optional<rp::ReportBlock> block,
                            const char* failureLog) {
    // busy is set and the share reset before any timer starts, so capture can adjust the share
    // right after this call returns.
    m_busy = true;
    setProperty("analogShare", 1.0);
    // The target can be deleted while the flash timer runs. The QPointer guards let the callbacks
    // skip the render and the overlay calls in that case.
    QPointer<QWidget> guard(target);
    auto* overlay = new CaptureOverlay(target);
    QPointer<QWidget> overlayGuard(overlay);
    overlay->flash();
    const std::string log = failureLog;
    // The flash shows first; the capture is taken without it.
    QTimer::singleShot(m_flashMs, this, [this, guard, overlayGuard, block, log]() mutable {
        if (overlayGuard)
            overlayGuard->hide();
        QImage image = guard ? charts::captureImage(guard) : QImage();
        const double share = property("analogShare").toDouble();
        // Only a share strictly between 0 and 1 crops, keeping the top rows; 1 keeps the whole
        // image.
        if (!image.isNull() && share > 0 && share < 1)
            image = image.copy(0, 0, image.width(), static_cast<int>(image.height() * share));
        QByteArray png;
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // An empty PNG, from a deleted target or a render that drew nothing, ends the sequence at
        // once. busy is cleared and the overlay removed, so no hold or done step runs.
        if (png.isEmpty()) {
            qWarning().noquote() << QString::fromStdString(log) << "the view rendered nothing";
            m_busy = false;
            if (overlayGuard)
                overlayGuard->deleteLater();
            if (m_error)
                m_error(nothingTitle(), nothingText());
            emit nothingCaptured();
            return;
        }
        // The block carries the image itself as a data URL, so the printer can show it without the
        // view.
        block->fields["imageDataUrl"] = pngDataUrl(png);
        insert(*block);
        emit captured(*block);
        // The overlay is shown again after the render, still in its flash style, until the hold
        // time passes.
        if (overlayGuard)
            overlayGuard->show();
        // Hold, then show "Added to report", then delete the overlay and clear busy. A new capture
        // is accepted only after this last step.
        QTimer::singleShot(m_holdMs, this, [this, overlayGuard] {
            if (overlayGuard)
                static_cast<CaptureOverlay*>(overlayGuard.data())->done();
            QTimer::singleShot(m_doneMs, this, [this, overlayGuard] {
                if (overlayGuard)
                    overlayGuard->deleteLater();
                m_busy = false;
            });
        });
    });
}

void ReportCapturer::insert(const rp::ReportBlock& block) {
    if (!m_view)
        return;
    // Through the report tab when it is open: its selection is the
    // insertion point and the insertion is undoable there.
    if (auto* tab = qobject_cast<ReportTab*>(m_view->tab(QStringLiteral("report")))) {
        tab->insertBlocks({block});
    } else {
        // The stored user report JSON is parsed; an absent or unparsable report starts from an
        // empty editor state. The block is appended after the last block with the current time,
        // and the result is written back through applyEdit.
        m_view->applyEdit([block](vv::ViewState& s) {
            rp::EditorState editor;
            if (s.userReport)
                if (auto loaded = rp::reportFromJson(*s.userReport))
                    editor.report = loaded->report;
            editor = rp::insertBlocksAt(editor, {block}, editor.report.blocks.size(),
                                        QDateTime::currentMSecsSinceEpoch());
            return vv::setUserReport(s, rp::reportToJson(editor.report));
        });
    }
    // The success toast names the block by its display label, e.g. "<label> captured into the User
    // Report tab.".
    if (m_success)
        m_success(QStringLiteral("Added to report"),
                  QString::fromStdString(rp::getBlockDisplayMeta(block).label) +
                      QStringLiteral(" captured into the User Report tab."));
}

}  // namespace velmor::ui::report
