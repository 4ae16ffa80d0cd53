#include "download/worker_thread.h"

#include <windows.h>
#include <process.h>

#include <atomic>

#include "framework/unique_handle.h"

struct CWakeSignal::State {
    UniqueKernelHandle event;
};

CWakeSignal::CWakeSignal() : m_state(std::make_unique<State>())
{
    // Auto-reset: one wake-up per Set.
    m_state->event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

CWakeSignal::~CWakeSignal() = default;

void CWakeSignal::Set()
{
    if (m_state->event) SetEvent(m_state->event.Get());
}

bool CWakeSignal::Wait(uint32_t timeoutMs)
{
    if (!m_state->event) {
        // No event (creation failed): waiting still paces the caller.
        Sleep(timeoutMs);
        return false;
    }
    return WaitForSingleObject(m_state->event.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// Shared by the owner and the thread, so that a thread let go keeps it.
struct CWorkerThread::State {
    UniqueKernelHandle thread;
    std::atomic<bool> ended{false};
    worker_thread_detail::CBlockingCallState calls;
    Function function = nullptr;
    void* argument = nullptr;
    CWakeSignal* endedSignal = nullptr;
};

namespace {

unsigned __stdcall RunWorker(void* parameter)
{
    std::shared_ptr<CWorkerThread::State> state;
    {
        auto* handed = static_cast<std::shared_ptr<CWorkerThread::State>*>(parameter);
        state = std::move(*handed);
        delete handed;
    }
    state->calls.AttachToThisThread();
    try {
        state->function(state->argument);
    } catch (const CThreadReleased&) {
        // Let go: the owner has moved on.
        return 0;
    } catch (...) {
        // No exception leaves a thread; the function has ended all the same.
    }
    // "Ended" means the function has returned; the thread itself exits right after.
    state->ended = true;
    if (state->endedSignal) state->endedSignal->Set();
    return 0;
}

}  // namespace

bool CWorkerThread::Start(Function function, void* argument, CWakeSignal* ended)
{
    Join();
    auto state = std::make_shared<State>();
    state->function = function;
    state->argument = argument;
    state->endedSignal = ended;
    // The thread's own reference: a thread let go outlives its owner's.
    auto* handed = new std::shared_ptr<State>(state);
    // The C runtime's thread start, so that its per-thread data is set up.
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunWorker, handed, 0, nullptr);
    if (!handle) {
        delete handed;
        return false;
    }
    state->thread.Reset(reinterpret_cast<HANDLE>(handle));
    m_state = std::move(state);
    return true;
}

bool CWorkerThread::Release()
{
    if (!m_state || !m_state->calls.TryRelease()) return false;
    m_state.reset();
    return true;
}

bool CWorkerThread::Wait(uint32_t timeoutMs)
{
    if (!m_state) return true;
    const DWORD wait = m_state->ended ? INFINITE : timeoutMs;
    if (WaitForSingleObject(m_state->thread.Get(), wait) != WAIT_OBJECT_0) return false;
    m_state.reset();
    return true;
}

void CWorkerThread::Join()
{
    if (!m_state) return;
    WaitForSingleObject(m_state->thread.Get(), INFINITE);
    m_state.reset();
}
