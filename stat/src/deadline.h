// A watch over one blocking step at a time: when a step outlasts its limit, the watch's own
// thread calls the expiry function, which ends the process. It bounds what the library can
// only bound in ten-second rounds (and a connect not at all).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tesk::stat {

class CDeadlineWatch {
public:
    // Called on the watch's thread with the step's name and limit; must not return.
    using Expiry = std::function<void(const char* step, int seconds)>;

    explicit CDeadlineWatch(Expiry expiry);
    ~CDeadlineWatch();
    CDeadlineWatch(const CDeadlineWatch&) = delete;
    CDeadlineWatch& operator=(const CDeadlineWatch&) = delete;

    // Runs step with the watch armed for seconds; returns its result.
    int Run(const char* step, int seconds, const std::function<int()>& call);

private:
    void Arm(const char* step, int seconds);
    void Disarm();
    void Watch();

    Expiry m_expiry;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_stop = false;
    const char* m_step = nullptr;
    int m_seconds = 0;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

} // namespace tesk::stat
