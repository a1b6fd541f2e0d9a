#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "ui/app/recording_loader.h"

namespace velmor::ui {

// One intention to open, import or close a recording.
struct OpenRequest {
    enum class Kind { Dialog, Paths, Import, Recording, Close };
    Kind kind = Kind::Dialog;
    QStringList paths;                    // Paths
    QList<LoadedFileSet> recordings;      // Import
    QList<LoadFailure> failed;            // Import
    std::optional<LoadedFileSet> recording;  // Recording
    bool restore = false;                 // Recording: reopened, not newly opened

    static OpenRequest dialog() { return {}; }
    static OpenRequest close() {
        OpenRequest request;
        request.kind = Kind::Close;
        return request;
    }
    static OpenRequest forPaths(QStringList paths) {
        OpenRequest request;
        request.kind = Kind::Paths;
        request.paths = std::move(paths);
        return request;
    }
};

// Where open requests go. Requests made while no handler is registered wait
// in arrival order and are handed to the next handler as it registers. Also
// keeps the run-time state of the open flow (the current recording), which
// lives as long as the process.
class OpenRequests {
public:
    using Handler = std::function<void(const OpenRequest&)>;

    void requestOpen(const OpenRequest& request);
    // Makes `handler` the handler and delivers every queued request to it.
    // The returned function unregisters it, only if it is still the handler.
    std::function<void()> registerOpenHandler(Handler handler);
    // True when a queued request is not a "close".
    bool hasPendingOpenRequests() const;

    void setCurrentRecording(std::optional<LoadedFileSet> recording);
    const std::optional<LoadedFileSet>& currentRecording() const { return m_current; }

private:
    std::shared_ptr<Handler> m_handler;
    std::deque<OpenRequest> m_queue;
    std::optional<LoadedFileSet> m_current;
};

}  // namespace velmor::ui
