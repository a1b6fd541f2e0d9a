#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>

namespace velmor::ui {

// Carries a result from a worker thread back to the UI thread. `context` is
// taken on the UI thread when the work is asked for; the answer runs on the
// next turn of the UI event loop, and not at all once the context is gone or
// the event loop has ended.
inline void deliverOnUiThread(const QPointer<QObject>& context, std::function<void()> answer) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [context, answer = std::move(answer)] {
            if (context)
                answer();
        },
        Qt::QueuedConnection);
}

}  // namespace velmor::ui
