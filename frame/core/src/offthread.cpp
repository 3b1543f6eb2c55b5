// The worker thread, the link of a job to the thread waiting for it, and the waiting seam.
#include "tesk/frame/offthread.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

struct CCallWorker::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool stop = false;

    // The thread's life: every job in order, then the end once asked to stop.
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stop || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

CCallWorker::CCallWorker() : m_queue(std::make_shared<Queue>()) {
    // The thread shares the queue, so a released worker's thread outlives this object.
    m_thread = std::thread([queue = m_queue] { queue->Run(); });
}

CCallWorker::~CCallWorker() {
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->stop = true;
    }
    m_queue->changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CCallWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->changed.notify_one();
}

void CCallWorker::Release(std::unique_ptr<CCallWorker> worker) {
    if (!worker)
        return;
    if (worker->m_thread.joinable())
        worker->m_thread.detach();
    // The destructor now only asks the thread to stop after its jobs.
    worker.reset();
}

bool CCallLink::Deliver(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_receiver || m_abandoned)
        return false;
    // Posted under the lock: the receiver stays alive until Detach, which takes it too.
    QMetaObject::invokeMethod(m_receiver, std::move(fn), Qt::QueuedConnection);
    return true;
}

bool CCallLink::Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_ended.notify_all();
    if (m_abandoned)
        return false;
    if (m_receiver && m_onFinished)
        QMetaObject::invokeMethod(m_receiver, m_onFinished, Qt::QueuedConnection);
    return true;
}

bool CCallLink::abandoned() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
}

void CCallLink::Attach(QObject* receiver, std::function<void()> onFinished) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = receiver;
    m_onFinished = std::move(onFinished);
    if (m_finished && !m_abandoned && m_receiver && m_onFinished)
        QMetaObject::invokeMethod(m_receiver, m_onFinished, Qt::QueuedConnection);
}

void CCallLink::Detach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = nullptr;
    m_onFinished = nullptr;
}

bool CCallLink::finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

bool CCallLink::WaitFinished(int ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; });
}

bool CCallLink::Abandon() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = nullptr;
    m_onFinished = nullptr;
    if (m_finished)
        return false;
    m_abandoned = true;
    return true;
}

namespace {

IServerWaitPresenter* g_presenter = nullptr;
// Waits in progress on this thread, and what runs once none is.
thread_local int t_waits = 0;
struct AfterWait {
    QPointer<QObject> context;
    std::function<void()> fn;
};
thread_local std::vector<AfterWait> t_afterWait;

void QueueAfterWait() {
    std::vector<AfterWait> due;
    due.swap(t_afterWait);
    for (AfterWait& a : due)
        if (a.context)
            QMetaObject::invokeMethod(a.context.data(), std::move(a.fn), Qt::QueuedConnection);
}

} // namespace

IServerWaitPresenter* SetServerWaitPresenter(IServerWaitPresenter* presenter) {
    return std::exchange(g_presenter, presenter);
}

IServerWaitPresenter* ServerWaitPresenter() {
    return g_presenter;
}

bool ServerWaitsOffThread() {
    return g_presenter && g_presenter->CanWait();
}

bool WaitingForServer() {
    return t_waits > 0;
}

void RunAfterServerWait(QObject* context, std::function<void()> fn) {
    if (!context)
        return;
    t_afterWait.push_back({context, std::move(fn)});
    if (t_waits == 0)
        QueueAfterWait();
}

bool offthread_detail::Wait(IServerWaitPresenter& presenter, CCallLink& link,
                            const QString& server) {
    ++t_waits;
    const bool finished = presenter.Wait(link, server);
    if (--t_waits == 0)
        QueueAfterWait();
    return finished;
}
