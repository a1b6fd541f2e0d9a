/*
 * Routes each open request to the one registered handler, or queues it in arrival order while
 * there is none. Registering a handler drains the queue into it. The handler is held by a
 * shared_ptr, so the unregister function can tell whether it still points at the current handler.
 */
#include "ui/app/open_requests.h"

#include <algorithm>

namespace velmor::ui {

void OpenRequests::requestOpen(const OpenRequest& request) {
    if (m_handler) {
        (*m_handler)(request);
    } else {
        m_queue.push_back(request);
    }
}

std::function<void()> OpenRequests::registerOpenHandler(Handler handler) {
    auto registered = std::make_shared<Handler>(std::move(handler));
    m_handler = registered;
    // The identity check stops the drain if a delivered request registers another handler or
    // unregisters this one; the remaining requests then stay queued for whoever is current.
    while (!m_queue.empty() && m_handler == registered) {
        OpenRequest next = std::move(m_queue.front());
        m_queue.pop_front();
        (*registered)(next);
    }
    std::weak_ptr<Handler> weak = registered;
    return [this, weak] {
        // The weak pointer fails to lock or differs from m_handler once a newer handler has
        // replaced this one, so a stale unregister leaves the newer handler in place.
        if (auto handler = weak.lock(); handler && handler == m_handler) m_handler.reset();
    };
}

bool OpenRequests::hasPendingOpenRequests() const {
    return std::any_of(m_queue.begin(), m_queue.end(), [](const OpenRequest& request) {
        return request.kind != OpenRequest::Kind::Close;
    });
}

void OpenRequests::setCurrentRecording(std::optional<LoadedFileSet> recording) {
    m_current = std::move(recording);
}

}  // namespace velmor::ui
