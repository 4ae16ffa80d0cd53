#pragma once

#include <cstdint>
#include <memory>

// A thread that runs one function, and an auto-reset signal to wake a waiting
// thread. Windows: the system's threads and events; native builds: std::thread
// and condition variables. A worker is started, waited for and released by one
// thread at a time (its owner serialises that); the function's own thread
// touches nothing of the CWorkerThread.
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
    // True when no thread runs: never started, or its function has returned
    // (the thread is then released). Waits up to timeoutMs for that.
    bool Wait(uint32_t timeoutMs);
    // Waits without limit.
    void Join();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
