#pragma once

// Critical section and its scoped guard. Windows builds use the system's
// critical section; native builds (tests, sanitizers) use std::mutex with the
// same recursive-free contract.
#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock();
    void Unlock();

private:
#ifdef _WIN32
    CRITICAL_SECTION m_section;
#else
    std::mutex m_mutex;
#endif
};

// Holds a critical section for the lifetime of the guard.
class CLockGuard {
public:
    explicit CLockGuard(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~CLockGuard() { m_section.Unlock(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CCriticalSection& m_section;
};

#ifdef _WIN32
inline CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_section); }
inline CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_section); }
inline void CCriticalSection::Lock() { EnterCriticalSection(&m_section); }
inline void CCriticalSection::Unlock() { LeaveCriticalSection(&m_section); }
#else
inline CCriticalSection::CCriticalSection() = default;
inline CCriticalSection::~CCriticalSection() = default;
inline void CCriticalSection::Lock() { m_mutex.lock(); }
inline void CCriticalSection::Unlock() { m_mutex.unlock(); }
#endif
