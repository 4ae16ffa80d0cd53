// What the worker threads of both platforms share: the blocking-call marks.
#include "download/worker_thread.h"

namespace {
// The state of the worker running on this thread; none on other threads.
thread_local worker_thread_detail::CBlockingCallState* t_worker = nullptr;
}

namespace worker_thread_detail {

void CBlockingCallState::AttachToThisThread() { t_worker = this; }

bool CBlockingCallState::TryRelease(std::shared_ptr<void> keepAlive)
{
    // Stored first: once released, the thread may end and drop its reference.
    keep = std::move(keepAlive);
    EPhase expected = EPhase::kInCall;
    if (phase.compare_exchange_strong(expected, EPhase::kReleased)) return true;
    keep.reset();
    return false;
}

bool EnterBlockingCall()
{
    if (!t_worker) return false;
    t_worker->phase = CBlockingCallState::EPhase::kInCall;
    return true;
}

bool LeaveBlockingCall()
{
    auto expected = CBlockingCallState::EPhase::kInCall;
    return t_worker->phase.compare_exchange_strong(expected, CBlockingCallState::EPhase::kRunning);
}

}  // namespace worker_thread_detail
