#pragma once

// One worker thread that runs jobs strictly in the order they were posted,
// each after the previous one has finished. A job that throws hands its
// exception to its future and the queue carries on with the next job.
// Destruction finishes the jobs already posted, then joins the worker.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velmor::store {

class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    template <class F>
    auto post(F&& job) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
        auto future = task->get_future();
        push([task] { (*task)(); });
        return future;
    }

private:
    void push(std::function<void()> job);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace velmor::store
