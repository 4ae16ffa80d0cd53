// What the worker threads of both platforms share: the blocking-call marks.
#include "download/worker_thread.h"

namespace {
// The state of the worker running on this thread; none on other threads.
thread_local worker_thread_detail::CBlockingCallState* t_worker = nullptr;
}

namespace worker_thread_detail {

void CBlockingCallState::AttachToThisThread() { t_worker = this; }

bool CBlockingCallState::TryRelease()
{
    EPhase expected = EPhase::kInCall;
    return phase.compare_exchange_strong(expected, EPhase::kReleased);
}

bool EnterBlockingCall(std::shared_ptr<void> keepAlive)
{
    if (!t_worker) return false;
    // Stored before the mark: once marked, the thread may be let go at any time.
    t_worker->keep = std::move(keepAlive);
    t_worker->phase = CBlockingCallState::EPhase::kInCall;
    return true;
}

bool LeaveBlockingCall()
{
    auto expected = CBlockingCallState::EPhase::kInCall;
    if (!t_worker->phase.compare_exchange_strong(expected, CBlockingCallState::EPhase::kRunning)) return false;
    t_worker->keep.reset();
    return true;
}

}  // namespace worker_thread_detail
