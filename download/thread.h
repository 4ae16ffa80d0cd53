#pragma once

#include <windows.h>

#include <atomic>

#include "framework/unique_handle.h"

// A system thread that runs the virtual Run. The owner starts, stops and
// waits for it; only the flag m_bTerminate is shared with the thread, which
// polls it.
class Thread {
public:
    Thread() = default;
    // The thread must have ended (or never started): Join first.
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Clears the stop flag and creates the thread (suspended if asked; the
    // priority is set unless it is 0). True when the thread exists.
    virtual bool Start(bool suspended, int priority);
    // Asks the thread to stop and waits for it without a time limit; true
    // when it ended.
    virtual bool Join();
    virtual void RequestStop();
    // Asks the thread to stop and waits up to timeout ms; the wait's result.
    virtual DWORD Stop(DWORD timeout);
    virtual void Suspend();
    virtual void Resume();
    // Ends the thread by force. Only for a thread that holds nothing.
    virtual void Terminate(DWORD exitCode);
    virtual DWORD Run() = 0;

    bool SetPriority(int priority);
    DWORD Wait(DWORD timeout);
    HANDLE GetHandle() const { return m_hThread.Get(); }

    std::atomic<bool> m_bTerminate{false};

private:
    static DWORD WINAPI Entry(void* self);

    DWORD m_nThreadId = 0;
    UniqueKernelHandle m_hThread;
};
