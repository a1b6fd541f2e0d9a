#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "ui/charts/background_pool.h"

namespace velmor::ui {

// The message a failed piece of background work hands the interface.
inline QString backgroundErrorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory to finish this work.");
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? QStringLiteral("The work failed.") : what;
    } catch (...) {
        return QStringLiteral("The work failed.");
    }
}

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

// Runs `work` on the background pool and hands the UI thread either its
// value (`done`) or the message of what it threw (`failed`; logged when
// absent). Nothing `work` or `done` throws reaches the event loop. Nothing is
// delivered once `context` is gone or the event loop has ended.
template <typename Work, typename Done>
void runInBackground(QObject* context, Work work, Done done,
                     std::function<void(const QString&)> failed = {}) {
    using T = std::invoke_result_t<Work>;
    QPointer<QObject> guard(context);
    auto deliver = [guard](std::function<void()> answer) {
        deliverOnUiThread(guard, std::move(answer));
    };
    auto report = [failed](const QString& message) {
        if (failed)
            failed(message);
        else
            qWarning().noquote() << "Background work failed:" << message;
    };
    charts::backgroundPool().start(
        [work = std::move(work), done = std::move(done), deliver, report]() mutable {
            std::exception_ptr error;
            std::shared_ptr<std::optional<T>> value;
            try {
                value = std::make_shared<std::optional<T>>(work());
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                const QString message = backgroundErrorMessage(error);
                deliver([report, message] { report(message); });
                return;
            }
            deliver([done = std::move(done), value, report]() mutable {
                try {
                    done(std::move(**value));
                } catch (...) {
                    report(backgroundErrorMessage(std::current_exception()));
                }
            });
        });
}

// Keeps only the newest of a series of background results: each run()
// supersedes the ones before it, whose results are dropped when they arrive.
// For work that follows a changing input (a cursor, a setting).
class LatestWork {
public:
    template <typename Work, typename Done>
    void run(QObject* context, Work work, Done done,
             std::function<void(const QString&)> failed = {}) {
        auto state = m_state;
        const unsigned long generation = ++state->generation;
        runInBackground(
            context, std::move(work),
            [state, generation, done = std::move(done)](auto value) mutable {
                if (state->generation != generation)
                    return;
                state->delivered = generation;
                done(std::move(value));
            },
            [state, generation, failed](const QString& message) {
                if (state->generation != generation)
                    return;
                state->delivered = generation;
                if (failed)
                    failed(message);
                else
                    qWarning().noquote() << "Background work failed:" << message;
            });
    }
    // Drops every result still to come.
    void cancel() { m_state->delivered = ++m_state->generation; }
    // Whether the newest run's result is still to come.
    bool isRunning() const { return m_state->delivered != m_state->generation; }

private:
    struct State {
        unsigned long generation = 0;
        unsigned long delivered = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace velmor::ui
