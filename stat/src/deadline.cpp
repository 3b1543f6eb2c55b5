// The deadline watch of teskstat's exchanges.
#include "deadline.h"

namespace tesk::stat {

CDeadlineWatch::CDeadlineWatch(Expiry expiry)
    : m_expiry(std::move(expiry)), m_thread([this] { Watch(); }) {}

CDeadlineWatch::~CDeadlineWatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

int CDeadlineWatch::Run(const char* step, int seconds, const std::function<int()>& call) {
    Arm(step, seconds);
    const int result = call();
    Disarm();
    return result;
}

void CDeadlineWatch::Arm(const char* step, int seconds) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_step = step;
        m_seconds = seconds;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    m_changed.notify_all();
}

void CDeadlineWatch::Disarm() {
    // Once the expiry has begun this waits for ever: the process is ending, and the step's
    // caller must write nothing more.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
}

void CDeadlineWatch::Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_armed &&
            m_deadline == deadline) {
            m_expiry(m_step, m_seconds); // keeps the lock: Disarm cannot slip in
            return;
        }
    }
}

} // namespace tesk::stat
