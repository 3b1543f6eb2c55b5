// Work that may wait, run on a thread of its own while the calling thread goes on: a worker
// that runs jobs one at a time, the link through which a job reports back to the thread that
// waits for it, and the seam through which that thread waits. A window program installs a
// presenter that keeps its windows painting meanwhile (serverwait.h); without one, the work
// runs on the calling thread as a plain call.
#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

// A thread that runs jobs one at a time, in the order they were posted.
class CCallWorker {
public:
    CCallWorker();
    // Runs the jobs already posted, then ends the thread and joins it.
    ~CCallWorker();
    CCallWorker(const CCallWorker&) = delete;
    CCallWorker& operator=(const CCallWorker&) = delete;

    // Queues job to run on the worker's thread after every job posted before it. The job
    // must own what it uses.
    void Post(std::function<void()> job);

    // Lets the thread of a worker that may still be blocked in a job nobody waits for any
    // more end by itself once the jobs already posted have run, and returns at once (the
    // thread is detached). Null accepted.
    static void Release(std::unique_ptr<CCallWorker> worker);

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

// What a job on a worker and the thread waiting for it share. The job delivers functions to
// the waiting thread and says when it has ended; the waiting thread attaches an object of its
// own that receives them, and may give up on the job.
class CCallLink {
public:
    CCallLink() = default;
    CCallLink(const CCallLink&) = delete;
    CCallLink& operator=(const CCallLink&) = delete;

    // --- The worker's side.
    // Queues fn in the waiting thread's event loop (delivered in order, before the end) while
    // that thread listens; dropped (false) once it stopped listening or gave up.
    bool Deliver(std::function<void()> fn);
    // The job has ended; the waiting thread's onFinished is queued. false when the waiting
    // thread had given up before.
    bool Finish();
    // True once the waiting thread gave up: a job not yet started skips its work.
    bool abandoned() const;

    // --- The waiting side (the thread of receiver).
    // From now on deliveries and the end are queued to receiver, an object of the waiting
    // thread; onFinished runs there once the job has ended (queued at once when it already has).
    void Attach(QObject* receiver, std::function<void()> onFinished);
    // Nothing is queued any more once this returns.
    void Detach();
    bool finished() const;
    // Blocks the waiting thread until the job has ended or ms have passed; true when it ended.
    bool WaitFinished(int ms) const;
    // Gives up on the job (and detaches). Returns false when the job had already ended: its
    // result is then there to be taken after all.
    bool Abandon();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    QObject* m_receiver = nullptr;
    std::function<void()> m_onFinished;
    bool m_finished = false;
    bool m_abandoned = false;
};

// How a thread waits for a job on a worker.
class IServerWaitPresenter {
public:
    virtual ~IServerWaitPresenter() = default;
    // Whether the calling thread can wait here (the window thread of a running application).
    virtual bool CanWait() const = 0;
    // Waits until link's job has ended (true) or the user cancelled the wait (false). server
    // names the licence server waited for, for display. Called on the waiting thread.
    virtual bool Wait(CCallLink& link, const QString& server) = 0;
};

// Installs the presenter (borrowed; it must outlive its installation); null removes it.
// Returns the one installed before.
IServerWaitPresenter* SetServerWaitPresenter(IServerWaitPresenter* presenter);
IServerWaitPresenter* ServerWaitPresenter();
// True when the installed presenter can wait on the calling thread: work then runs off it.
bool ServerWaitsOffThread();
// True while a wait of RunOffThread is in progress on the calling thread (the thread runs
// other events meanwhile: a timer that talks to the server must not start another exchange).
bool WaitingForServer();
// Queues fn to context's thread once no wait is in progress there: when the wait in progress
// ends, at once when none is. Dropped with context. Called on the waiting thread.
void RunAfterServerWait(QObject* context, std::function<void()> fn);

namespace offthread_detail {
// The wait of RunOffThread: the presenter's Wait, counted for WaitingForServer.
bool Wait(IServerWaitPresenter& presenter, CCallLink& link, const QString& server);
} // namespace offthread_detail

// Runs call on worker while the calling thread waits through the installed presenter, and
// returns call's result. Returns nullopt when the user cancelled the wait: call then still
// ends on the worker (a call not yet started is skipped) and onAbandoned (may be empty)
// receives its result there. Without a presenter that can wait, call runs on the calling
// thread. call and onAbandoned must own what they use: they may outlive the caller's frame.
template <typename R>
std::optional<R> RunOffThread(CCallWorker& worker, const QString& server, std::function<R()> call,
                              std::function<void(R&)> onAbandoned = {}) {
    IServerWaitPresenter* presenter = ServerWaitPresenter();
    if (!presenter || !presenter->CanWait())
        return call();
    struct State {
        CCallLink link;
        std::optional<R> result;
    };
    auto state = std::make_shared<State>();
    worker.Post([state, call = std::move(call), onAbandoned = std::move(onAbandoned)] {
        if (state->link.abandoned())
            return;
        // Written before Finish, read by the waiting thread only after it saw the end.
        state->result.emplace(call());
        if (!state->link.Finish() && onAbandoned)
            onAbandoned(*state->result);
    });
    if (!offthread_detail::Wait(*presenter, state->link, server) && state->link.Abandon())
        return std::nullopt;
    return std::move(*state->result);
}
