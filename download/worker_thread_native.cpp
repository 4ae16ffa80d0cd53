#include "download/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct CWakeSignal::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
};

CWakeSignal::CWakeSignal() : m_state(std::make_unique<State>()) {}
CWakeSignal::~CWakeSignal() = default;

void CWakeSignal::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->set = true;
    }
    m_state->changed.notify_one();
}

bool CWakeSignal::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->set; }))
        return false;
    m_state->set = false;
    return true;
}

// Shared by the owner and the thread, so that a thread let go keeps it.
struct CWorkerThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    worker_thread_detail::CBlockingCallState calls;
    std::thread thread;
};

bool CWorkerThread::Start(Function function, void* argument, CWakeSignal* ended)
{
    Join();
    auto state = std::make_shared<State>();
    try {
        // The thread's own reference: a thread let go outlives its owner's.
        state->thread = std::thread([state, function, argument, ended] {
            state->calls.AttachToThisThread();
            try {
                function(argument);
            } catch (const CThreadReleased&) {
                return;
            } catch (...) {
                // No exception leaves a thread; the function has ended all the same.
            }
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->ended = true;
            }
            state->changed.notify_all();
            if (ended) ended->Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_state = std::move(state);
    return true;
}

bool CWorkerThread::Release()
{
    if (!m_state || !m_state->calls.TryRelease()) return false;
    // The thread may hold the last reference: it must not own a joinable thread.
    m_state->thread.detach();
    m_state.reset();
    return true;
}

bool CWorkerThread::Wait(uint32_t timeoutMs)
{
    if (!m_state) return true;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->ended; }))
            return false;
    }
    m_state->thread.join();
    m_state.reset();
    return true;
}

void CWorkerThread::Join()
{
    if (!m_state) return;
    m_state->thread.join();
    m_state.reset();
}
