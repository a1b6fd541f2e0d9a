/*
 * Opens a recording in two background stages guarded by a generation counter. identify completes
 * merged-header metadata, computes the files' digest on a thread of its own and builds the initial
 * view state, peaks and tab availability. identified then asks m_loadStored for the saved state
 * under that digest, applyStored overlays it on a worker, and finish emits prepared. Every stage
 * compares its captured generation with m_generation, so after a newer open, cancel or destruction
 * the older callbacks return without effect. m_pending holds the caller's done callback until
 * finish or fail takes it, or cancel calls it with false.
 */
#include "ui/viewer/recording_opener.h"

#include <QDebug>
#include <future>

#include "core/library/workspace_id.h"
#include "core/viewer/display_config.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// The initial view state and what is derived from it. The tab availability
// is set last: while it is missing, this is not complete.
void prepareInitialState(PreparedRecording& prepared, const vv::ViewStateDefaults& defaults) {
    // This reads prepared.recording, which may already be the completed copy made in identify, not
    // the caller's recording.
    const auto& rec = *prepared.recording;
    prepared.state = vv::initialViewState(rec, defaults);
    prepared.changingDigital = prepared.state.visibleDigital;
    vv::syncProtectionRatios(prepared.state);
    prepared.peaks = vv::rawPeakTable(rec, prepared.state.computedSignals);
    // Availability is assigned last, so a throw in any step above leaves it empty, and applyStored
    // takes that as the sign to run this again.
    prepared.availability = vv::tabAvailability(rec.analogChannels);
}

PreparedRecording identify(std::shared_ptr<const comtrade::Recording> recording,
                           std::shared_ptr<const comtrade::RecordingFileSet> files,
                           const vv::ViewStateDefaults& defaults) {
    PreparedRecording prepared;
    prepared.recording = recording;
    try {
        // Only a merged header whose metadata does not yet say merged is completed; the shared
        // recording is const, so a copy is changed and swapped in.
        if (comtrade::isVelmorMergedHeader(recording->metadata.headerText) &&
            !recording->metadata.isMerged.value_or(false)) {
            auto completed = std::make_shared<comtrade::Recording>(*recording);
            completed->metadata = comtrade::backfillMergedMetadata(completed->metadata, true);
            prepared.recording = std::move(completed);
        }
    } catch (const std::exception& error) {
        // On this failure prepared.recording stays the caller's recording.
        qWarning().noquote() << "Preparing the recording failed:" << error.what();
    }
    // The files' digest (the workspace id) on a thread of its own while the
    // initial state, the peaks and the tab availability are computed here.
    std::future<std::optional<std::string>> digest;
    if (files) {
        try {
            // std::async with launch::async throws std::system_error when no thread can be
            // started, leaving digest invalid.
            digest = std::async(std::launch::async,
                                [files] { return library::computeWorkspaceId(*files); });
        } catch (const std::system_error&) {
            // No thread to be had: the digest is made below, here.
        }
    }
    try {
        prepareInitialState(prepared, defaults);
    } catch (const std::exception& error) {
        // Tried again, with the stored state, once that is known.
        qWarning().noquote() << "Preparing the recording failed:" << error.what();
    }
    // Without an id the recording still opens; its state is then not kept.
    try {
        // get() waits for the digest thread and rethrows what computeWorkspaceId threw, which the
        // handler below logs.
        if (digest.valid())
            prepared.workspaceId = digest.get();
        else if (files)
            prepared.workspaceId = library::computeWorkspaceId(*files);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Identifying the recording failed:" << error.what();
    }
    return prepared;
}

PreparedRecording applyStored(PreparedRecording prepared, const vv::ViewStateDefaults& defaults,
                              const StoredViewState& stored) {
    try {
        // Preparing failed part-way on the first try.
        if (!prepared.availability)
            prepareInitialState(prepared, defaults);
        // A stored config that isAcceptedDisplayConfig rejects is skipped without a warning,
        // keeping the initial state.
        if (stored.config && vv::isAcceptedDisplayConfig(*stored.config)) {
            auto restored =
                vv::restoreDisplayConfig(*stored.config, prepared.state, *prepared.recording);
            vv::syncProtectionRatios(restored.state);
            // Restored computed signals have peaks of their own.
            for (const auto& signal : restored.state.computedSignals)
                prepared.peaks.computed[signal.id] = vv::rawPeaks(signal.data);
            // State and warnings are replaced only after restoring succeeded, so a throw above
            // leaves the initial state in place.
            prepared.state = std::move(restored.state);
            prepared.warnings = std::move(restored.warnings);
        }
    } catch (const std::exception& error) {
        // A stored state that cannot be applied gives way to the initial one,
        // still in place; the recording still opens.
        prepared.warnings.push_back(std::string("Could not restore the view state: ") +
                                    error.what());
        // The computed entries are dropped, including any just added for restored signals.
        prepared.peaks.computed.clear();
        if (!prepared.availability)
            prepareInitialState(prepared, defaults);
    }
    return prepared;
}

}  // namespace

RecordingOpener::RecordingOpener(LoadStored loadStored, QObject* parent)
    : QObject(parent), m_loadStored(std::move(loadStored)) {}

RecordingOpener::~RecordingOpener() {
    // Queued callbacks now see a stale generation and return; done is dropped without being
    // called.
    ++m_generation;
    m_pending = nullptr;
}

void RecordingOpener::cancel() {
    ++m_generation;
    // m_pending is cleared before done runs, so a done that calls open or cancel again finds no
    // request pending.
    if (auto done = std::exchange(m_pending, nullptr))
        done(false);
}

void RecordingOpener::open(std::shared_ptr<const comtrade::Recording> recording,
                           std::shared_ptr<const comtrade::RecordingFileSet> files,
                           vv::ViewStateDefaults defaults, std::function<void(bool)> done) {
    // An earlier request gets done(false) before this one takes the generation.
    cancel();
    const int generation = m_generation;
    // With no callback an empty lambda is stored, so isBusy still reports the request.
    m_pending = done ? std::move(done) : [](bool) {};
    runInBackground(
        this, [recording, files, defaults] { return identify(recording, files, defaults); },
        [this, generation, defaults](PreparedRecording prepared) {
            identified(generation, std::move(prepared), defaults);
        },
        [this, generation](const QString& message) { fail(generation, message); });
}

void RecordingOpener::identified(int generation, PreparedRecording prepared,
                                 vv::ViewStateDefaults defaults) {
    if (generation != m_generation)
        return;
    // The id is copied before prepared moves into a shared_ptr, which keeps the mutable lambda
    // copyable for std::function.
    const std::optional<std::string> id = prepared.workspaceId;
    auto apply = [this, generation, defaults,
                  prepared = std::make_shared<PreparedRecording>(std::move(prepared))](
                     StoredViewState stored) mutable {
        // Checked again because the store may answer after a newer open.
        if (generation != m_generation)
            return;
        // The read failure is only recorded; stored.config is still passed on.
        if (stored.readFailed) {
            prepared->storedStateUnreadable = true;
            prepared->warnings.push_back("Could not read the saved view state: " + stored.error);
        }
        runInBackground(
            this,
            [prepared, defaults, stored = std::move(stored)] {
                // The record is moved out of the shared pointer, so the store must call done at
                // most once.
                return applyStored(std::move(*prepared), defaults, stored);
            },
            [this, generation](PreparedRecording ready) { finish(generation, std::move(ready)); },
            [this, generation](const QString& message) { fail(generation, message); });
    };
    // Without an id or a store, the stored state counts as absent and applyStored still runs on
    // the initial state.
    if (id && m_loadStored)
        m_loadStored(*id, std::move(apply));
    else
        apply(StoredViewState{});
}

void RecordingOpener::fail(int generation, const QString& message) {
    if (generation != m_generation)
        return;
    qWarning().noquote() << "Opening the recording failed:" << message;
    if (auto done = std::exchange(m_pending, nullptr))
        done(false);
}

void RecordingOpener::finish(int generation, PreparedRecording prepared) {
    if (generation != m_generation)
        return;
    // done is taken before the emit, so a receiver that calls open again keeps its new callback
    // and the old request gets no done(false).
    auto done = std::exchange(m_pending, nullptr);
    emit this->prepared(std::make_shared<PreparedRecording>(std::move(prepared)));
    // done(true) comes after the emit, so it runs once prepared has reached its receivers.
    if (done)
        done(true);
}

}  // namespace velmor::ui
