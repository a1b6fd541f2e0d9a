#pragma once

// How long input would wait on the UI thread: another thread writes the time
// into a pipe every 5 ms, and the UI thread reads it through a socket
// notifier, the way window-system input reaches it. The longest wait between
// a write and its reading is how long the UI thread kept a user waiting.

#include <unistd.h>
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>

namespace velmor::bench {

class InputProbe {
public:
    InputProbe() {
        if (pipe(m_fds) != 0)
            throw std::runtime_error("no pipe");
        m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            std::int64_t sent[64];
            const ssize_t got = read(m_fds[0], sent, sizeof sent);
            const std::int64_t now = nowNs();
            for (ssize_t i = 0; i < got / ssize_t(sizeof(std::int64_t)); ++i) {
                const double waited = (now - sent[i]) / 1e6;
                if (waited > longestMs) {
                    longestMs = waited;
                    longestAtNs = now;
                }
            }
        });
        m_writer = std::thread([this] {
            while (!m_stop) {
                const std::int64_t now = nowNs();
                if (write(m_fds[1], &now, sizeof now) != sizeof now)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    InputProbe(const InputProbe&) = delete;
    InputProbe& operator=(const InputProbe&) = delete;
    ~InputProbe() {
        m_stop = true;
        m_writer.join();
        m_notifier.reset();
        close(m_fds[0]);
        close(m_fds[1]);
    }
    static std::int64_t nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    double longestMs = 0;
    std::int64_t longestAtNs = 0;

private:
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

}  // namespace velmor::bench
