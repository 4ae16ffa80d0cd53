/*
 * Wraps a Win32 thread around the virtual Run: Start creates the thread at Entry with this object,
 * RequestStop only sets m_bTerminate, and Stop and Join set it and then wait on the handle. Wait
 * treats a thread never started as ended, so Join on it returns true.
 */
#include "download/thread.h"

bool Thread::Start(bool suspended, int priority)
{
    // Cleared before the thread exists, so a started thread never reads a stop flag left by an
    // earlier run.
    m_bTerminate = false;
    m_hThread.Reset(CreateThread(nullptr, 0, &Thread::Entry, this, suspended ? CREATE_SUSPENDED : 0, &m_nThreadId));
    // A priority of 0 keeps the priority the new thread was created with.
    if (m_hThread && priority != 0) SetPriority(priority);
    return static_cast<bool>(m_hThread);
}

bool Thread::Join()
{
    return Stop(INFINITE) == WAIT_OBJECT_0;
}

void Thread::RequestStop()
{
    m_bTerminate = true;
}

DWORD Thread::Stop(DWORD timeout)
{
    RequestStop();
    return Wait(timeout);
}

void Thread::Suspend()
{
    if (m_hThread) SuspendThread(m_hThread.Get());
}

void Thread::Resume()
{
    if (m_hThread) ResumeThread(m_hThread.Get());
}

void Thread::Terminate(DWORD exitCode)
{
    if (m_hThread) TerminateThread(m_hThread.Get(), exitCode);
}

bool Thread::SetPriority(int priority)
{
    return m_hThread && SetThreadPriority(m_hThread.Get(), priority);
}

DWORD Thread::Wait(DWORD timeout)
{
    if (!m_hThread) return WAIT_OBJECT_0;
    return WaitForSingleObject(m_hThread.Get(), timeout);
}

DWORD WINAPI Thread::Entry(void* self)
{
    // No exception leaves a thread: Run reports its own failures, and one it
    // did not foresee ends the thread with a failure code.
    try {
        return static_cast<Thread*>(self)->Run();
    } catch (...) {
        return static_cast<DWORD>(-1);
    }
}
