#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comtrade/file_set.h"
#include "core/comtrade/recording.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/readout.h"
#include "core/viewer/view_state.h"

namespace velmor::ui {

// A recording's saved view state as the store answered: the stored record,
// nothing when none is saved, or a read failure (the stored record, if any,
// must then be left as it is).
struct StoredViewState {
    std::optional<nlohmann::json> config;
    bool readFailed = false;
    std::string error;
};

// Everything opening computes from the recording's samples before it is
// shown: the workspace id, the merged-header completion, the initial view
// state with the stored one applied (digital scan, computed-signal rebuild),
// the whole-channel peaks and the tabs' availability.
struct PreparedRecording {
    std::shared_ptr<const comtrade::Recording> recording;
    std::optional<std::string> workspaceId;
    velmor::viewer::ViewState state;
    std::vector<std::string> warnings;
    std::set<int> changingDigital;
    velmor::viewer::RawPeakTable peaks;
    std::optional<velmor::viewer::TabAvailability> availability;
    // The stored view state could not be read: this opening must not save
    // over it.
    bool storedStateUnreadable = false;
};

// The opening pipeline of the viewer page. open() runs the linear work on
// workers (the files' digest beside the initial state), asks `loadStored`
// for the saved view state by the id, applies it on a worker, and emits
// prepared() once. A newer open() supersedes an unfinished one, whose
// `done(false)` is called; failures of any step still open the recording
// with what could be prepared (an unreadable or unusable stored state gives
// way to the initial state, with a warning).
class RecordingOpener : public QObject {
    Q_OBJECT
public:
    using LoadStored =
        std::function<void(const std::string& id, std::function<void(StoredViewState)> done)>;

    explicit RecordingOpener(LoadStored loadStored, QObject* parent = nullptr);
    ~RecordingOpener() override;

    // `done(true)` after prepared() was emitted for this request and handled,
    // `done(false)` when it was superseded or cancelled.
    void open(std::shared_ptr<const comtrade::Recording> recording,
              std::shared_ptr<const comtrade::RecordingFileSet> files,
              velmor::viewer::ViewStateDefaults defaults, std::function<void(bool)> done = {});
    // Drops the request in progress (its done(false) is called).
    void cancel();
    bool isBusy() const { return bool(m_pending); }

signals:
    // The newest request is ready. The receiver installs it.
    void prepared(std::shared_ptr<velmor::ui::PreparedRecording> prepared);

private:
    void identified(int generation, PreparedRecording prepared,
                    velmor::viewer::ViewStateDefaults defaults);
    void finish(int generation, PreparedRecording prepared);
    void fail(int generation, const QString& message);

    LoadStored m_loadStored;
    int m_generation = 0;
    std::function<void(bool)> m_pending;
};

}  // namespace velmor::ui
