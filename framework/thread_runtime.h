#pragma once

#include <windows.h>

// The handful of POSIX thread functions the compiler's runtime calls (static
// local guards, exception storage, thread-local variables, std::chrono),
// over the system's own primitives, so that the setup stub links no threads
// library. Only what Windows XP has: critical sections, semaphores,
// interlocked operations and TlsAlloc; no slim locks, no condition
// variables. thread_runtime_exports.cpp gives them the POSIX names in the
// stub; the test programs keep the full library (std::thread) and test these
// under their own names.
//
// The values follow the threads library's layout: a mutex or a condition is
// one pointer-sized word, -1 (-2, -3: error-checking, recursive) until its
// first use; a once flag is a long starting at 0; a key is a TLS index.
namespace ThreadRuntime {

int Once(volatile LONG* flag, void (*function)());

int MutexInit(INT_PTR* mutex);
int MutexDestroy(INT_PTR* mutex);
int MutexLock(INT_PTR* mutex);
int MutexUnlock(INT_PTR* mutex);

// Waits may also end without a signal (as POSIX allows): callers wait in a
// loop on their condition.
int CondWait(INT_PTR* condition, INT_PTR* mutex);
int CondBroadcast(INT_PTR* condition);
int CondSignal(INT_PTR* condition);

// A key's destructor runs when a thread that set a value ends.
int KeyCreate(DWORD* key, void (*destructor)(void*));
void* GetSpecific(DWORD key);
int SetSpecific(DWORD key, const void* value);

// Clock 0 is the wall clock (since 1970), 1 a monotonic one.
int ClockGetTime(int clock, LONGLONG* seconds, long* nanoseconds);

}  // namespace ThreadRuntime
