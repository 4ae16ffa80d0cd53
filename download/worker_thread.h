#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// A thread that runs one function, and an auto-reset signal to wake a waiting
// thread. Windows: the system's threads and events; native builds: std::thread
// and condition variables. A worker is started, waited for and let go by one
// thread at a time (its owner serialises that); the function's own thread
// touches nothing of the CWorkerThread.
//
// A call that cancelling may not end (a WinINet call blocked on a silent
// server: Wine's WinINet does not return when the handle is closed) is made
// through BlockingCall. While the thread is inside such a call, its owner may
// let it go (CWorkerThread::Release) instead of waiting: the thread is then
// no longer the owner's business, and when the call returns at last it
// leaves at once, touching nothing but what it handed to BlockingCall.
class CWakeSignal {
public:
    CWakeSignal();
    ~CWakeSignal();
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    // Wakes one waiter, or the next one to wait.
    void Set();
    // True when woken within timeoutMs; consumes the wake-up.
    bool Wait(uint32_t timeoutMs);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Thrown on a thread that was let go, when its blocking call returns; the
// worker's start routine catches it. Code between a BlockingCall and the
// start routine must let it pass and must not touch shared state on the way.
struct CThreadReleased {};

namespace worker_thread_detail {
// Where a worker stands, shared by its owner and its thread.
struct CBlockingCallState {
    enum class EPhase { kRunning, kInCall, kReleased };
    std::atomic<EPhase> phase{EPhase::kRunning};
    // What the call in progress may still write to; written only by the
    // worker's own thread, before it marks itself as inside the call, and
    // never read by the owner (it lives as long as the thread's state).
    std::shared_ptr<void> keep;

    // Called on the worker's own thread before its function runs.
    void AttachToThisThread();
    // The owner's side of Release: true when the thread was inside a call.
    bool TryRelease();
};
// False when the calling thread is no worker; otherwise keeps keepAlive for
// the call and marks the thread as inside a blocking call.
bool EnterBlockingCall(std::shared_ptr<void> keepAlive);
// Marks the end of the call; false when the thread was let go meanwhile.
bool LeaveBlockingCall();
}  // namespace worker_thread_detail

// Runs call() as a blocking call (see above). keepAlive is what the call
// writes to (a read buffer), handed over by the worker itself so that a thread
// let go keeps it alive; the owner never touches it. On a thread that was let
// go during the call, the result goes to discard (to close a handle, say) and
// CThreadReleased is thrown.
template <typename Call, typename Discard>
auto BlockingCall(Call call, Discard discard, std::shared_ptr<void> keepAlive = nullptr) -> decltype(call())
{
    if (!worker_thread_detail::EnterBlockingCall(std::move(keepAlive))) return call();
    auto result = call();
    if (!worker_thread_detail::LeaveBlockingCall()) {
        discard(result);
        throw CThreadReleased();
    }
    return result;
}

class CWorkerThread {
public:
    using Function = void (*)(void* argument);

    CWorkerThread() = default;
    ~CWorkerThread() { Join(); }
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Runs function(argument) on a new thread with the default stack size,
    // then sets ended (if any). A previous thread must have ended (Wait or
    // Join); false when the thread could not be started.
    bool Start(Function function, void* argument, CWakeSignal* ended = nullptr);
    // True when no thread runs: never started, let go, or its function has
    // returned (the thread is then joined). Waits up to timeoutMs for that.
    bool Wait(uint32_t timeoutMs);
    // Waits without limit.
    void Join();
    // Lets go of a thread that is inside a BlockingCall: true when it was
    // (the worker then holds no thread, and the thread keeps what it handed
    // to the call alive until it ends); false when it is not, and must be
    // waited for.
    bool Release();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
