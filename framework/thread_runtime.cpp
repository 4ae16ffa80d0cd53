/*
 * Implements the header's POSIX-style thread calls over Windows critical sections, semaphores,
 * interlocked operations and TLS indexes. A mutex or condition word starts at -1, -2 or -3, and
 * Materialise swaps in a heap-made object on first lock, wait or signal, so a word set statically
 * needs no init call. A condition is a waiter count plus a semaphore: waiters raise the count and
 * sleep on the semaphore, while signal and broadcast take from the count and release that many.
 * Keys with a destructor go into a fixed table that the thread-detach callback walks when a thread
 * ends.
 */
#include "framework/thread_runtime.h"

#include <cerrno>

namespace ThreadRuntime {
namespace {

// The value MutexDestroy leaves in a word; it matches the default initializer, so a later lock
// materialises a new section.
const INT_PTR kUnset = -1;

// The object behind a mutex or condition word, made on first use. Two
// threads may race to make it: the loser frees its own.
template <typename Object>
Object* Materialise(INT_PTR* word, Object* (*make)(), void (*destroy)(Object*))
{
    // Read through volatile so each call sees the word as it is now.
    INT_PTR current = *reinterpret_cast<volatile INT_PTR*>(word);
    // Only -1, -2 and -3 mean no object yet; any other value, 0 included, is returned as an object
    // already made.
    if (current >= 0 || current < -3) return reinterpret_cast<Object*>(current);
    Object* made = make();
    if (!made) return nullptr;
    // The new object is published only if the word still holds the initializer read above;
    // previous is what the word held at the swap.
    const INT_PTR previous = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(word),
                                                        static_cast<LONG>(reinterpret_cast<INT_PTR>(made)),
                                                        static_cast<LONG>(current));
    if (previous == current) return made;
    // Another thread won the race, so its object is already in the word: ours is destroyed and
    // theirs is returned.
    destroy(made);
    return reinterpret_cast<Object*>(previous);
}

CRITICAL_SECTION* MakeSection()
{
    // Returns null when HeapAlloc fails, which the callers report as ENOMEM.
    auto* section = static_cast<CRITICAL_SECTION*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CRITICAL_SECTION)));
    if (section) InitializeCriticalSection(section);
    return section;
}

void DestroySection(CRITICAL_SECTION* section)
{
    DeleteCriticalSection(section);
    HeapFree(GetProcessHeap(), 0, section);
}

// Object behind a condition word: waiters counts threads that have announced a wait and not yet
// been given a release, and semaphore holds one count per release.
struct Condition {
    volatile LONG waiters;
    HANDLE semaphore;
};

Condition* MakeCondition()
{
    auto* condition = static_cast<Condition*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Condition)));
    if (!condition) return nullptr;
    condition->waiters = 0;
    // Starts at zero, so a wait blocks until a signal, a broadcast or its own timeout ends it.
    condition->semaphore = CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
    if (!condition->semaphore) {
        HeapFree(GetProcessHeap(), 0, condition);
        return nullptr;
    }
    return condition;
}

void DestroyCondition(Condition* condition)
{
    CloseHandle(condition->semaphore);
    HeapFree(GetProcessHeap(), 0, condition);
}

// Keys with a destructor, run by the thread-exit callback below.
struct KeySlot {
    DWORD index;
    void (*destructor)(void*);
};
// At most this many keys with a destructor can be created; later ones fail with EAGAIN.
const int kMaxKeys = 16;
KeySlot g_keys[kMaxKeys];
// Slots claimed so far; failed creates still raise it past kMaxKeys, so readers clamp it.
volatile LONG g_keyCount = 0;

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID)
{
    // Destructors run only on thread exit; every other loader notification is ignored.
    if (reason != DLL_THREAD_DETACH) return;
    const LONG count = g_keyCount < kMaxKeys ? g_keyCount : kMaxKeys;
    // A destructor may set values again: a few rounds, as POSIX does.
    for (int round = 0; round < 4; ++round) {
        bool ran = false;
        for (LONG i = 0; i < count; ++i) {
            const KeySlot slot = g_keys[i];
            if (!slot.destructor) continue;
            void* value = TlsGetValue(slot.index);
            if (!value) continue;
            // The value is cleared before its destructor runs, so a value the destructor sets
            // again is picked up in the next round.
            TlsSetValue(slot.index, nullptr);
            slot.destructor(value);
            ran = true;
        }
        // Stops at the first round that finds no value set; at most four rounds run.
        if (!ran) break;
    }
}

}  // namespace

// The caller that moves the flag from 0 to 1 runs the function, and later callers spin with
// Sleep(0) until it reaches 2; the result is always 0.
int Once(volatile LONG* flag, void (*function)())
{
    // 0: not run, 1: running, 2: done.
    if (*flag == 2) return 0;
    if (InterlockedCompareExchange(flag, 1, 0) == 0) {
        function();
        InterlockedExchange(flag, 2);
        return 0;
    }
    while (*flag != 2) Sleep(0);
    return 0;
}

// Makes the section at once instead of on first lock, and reports ENOMEM if the heap has no room.
int MutexInit(INT_PTR* mutex)
{
    CRITICAL_SECTION* section = MakeSection();
    if (!section) return ENOMEM;
    *mutex = reinterpret_cast<INT_PTR>(section);
    return 0;
}

int MutexDestroy(INT_PTR* mutex)
{
    // Only a made section is destroyed; a word still holding an initializer is just reset.
    if (*mutex >= 0 || *mutex < -3) DestroySection(reinterpret_cast<CRITICAL_SECTION*>(*mutex));
    *mutex = kUnset;
    return 0;
}

// On first use the section is made, so words starting at -1, -2 or -3 all become the same plain
// critical section.
int MutexLock(INT_PTR* mutex)
{
    CRITICAL_SECTION* section = Materialise(mutex, MakeSection, DestroySection);
    if (!section) return ENOMEM;
    EnterCriticalSection(section);
    return 0;
}

int MutexUnlock(INT_PTR* mutex)
{
    // A word still holding an initializer was never locked, so unlocking it reports EPERM.
    if (*mutex < 0 && *mutex >= -3) return EPERM;
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(*mutex));
    return 0;
}

// The waiter count is raised before the mutex is released, so a signal sent right after the unlock
// already counts this thread.
int CondWait(INT_PTR* condition, INT_PTR* mutex)
{
    Condition* state = Materialise(condition, MakeCondition, DestroyCondition);
    if (!state) return ENOMEM;
    InterlockedIncrement(&state->waiters);
    MutexUnlock(mutex);
    // A release meant for an earlier waiter may be taken by a later one: the
    // bounded wait keeps the earlier one from sleeping on; it returns and
    // checks its condition again.
    WaitForSingleObject(state->semaphore, 50);
    // The mutex is taken again whether the wait ended by a release or by the 50 ms timeout, and
    // the result is MutexLock's.
    return MutexLock(mutex);
}

int CondBroadcast(INT_PTR* condition)
{
    Condition* state = Materialise(condition, MakeCondition, DestroyCondition);
    if (!state) return ENOMEM;
    // The whole count is taken in one step: each thread counted so far gets one release, and
    // waiters that arrive later are left for the next call.
    const LONG waiters = InterlockedExchange(&state->waiters, 0);
    if (waiters > 0) ReleaseSemaphore(state->semaphore, waiters, nullptr);
    return 0;
}

int CondSignal(INT_PTR* condition)
{
    Condition* state = Materialise(condition, MakeCondition, DestroyCondition);
    if (!state) return ENOMEM;
    // Decrements only if the count is still the value read; on a race it retries with the value
    // seen, and it does nothing once the count is zero.
    LONG waiters = state->waiters;
    while (waiters > 0) {
        const LONG seen = InterlockedCompareExchange(&state->waiters, waiters - 1, waiters);
        if (seen == waiters) {
            ReleaseSemaphore(state->semaphore, 1, nullptr);
            break;
        }
        waiters = seen;
    }
    return 0;
}

int KeyCreate(DWORD* key, void (*destructor)(void*))
{
    // Every key takes a TLS index, and only keys with a destructor also take a table slot.
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
    if (destructor) {
        const LONG slot = InterlockedIncrement(&g_keyCount) - 1;
        // When the table is full, the TLS index is handed back and the key fails with EAGAIN.
        if (slot >= kMaxKeys) {
            TlsFree(index);
            return EAGAIN;
        }
        g_keys[slot].index = index;
        g_keys[slot].destructor = destructor;
    }
    *key = index;
    return 0;
}

void* GetSpecific(DWORD key)
{
    // Thread-local variables are read through here, between a failing call
    // and its GetLastError: the error code stays.
    const DWORD error = GetLastError();
    void* value = TlsGetValue(key);
    SetLastError(error);
    return value;
}

int SetSpecific(DWORD key, const void* value)
{
    return TlsSetValue(key, const_cast<void*>(value)) ? 0 : EINVAL;
}

int ClockGetTime(int clock, LONGLONG* seconds, long* nanoseconds)
{
    // Wall clock: FILETIME ticks shifted to 1970, then split into seconds and nanoseconds; for
    // example, 15,000,000 ticks give 1 s and 500,000,000 ns.
    if (clock == 0) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                                116444736000000000ULL;  // 1601 to 1970, in 100 ns
        *seconds = static_cast<LONGLONG>(ticks / 10000000);
        *nanoseconds = static_cast<long>(ticks % 10000000 * 100);
        return 0;
    }
    if (clock == 1) {
        // Monotonic clock: whole seconds are counter divided by frequency, and the remainder is
        // scaled to nanoseconds; for example, 25,000,000 counts at 10,000,000 Hz give 2 s and
        // 500,000,000 ns.
        LARGE_INTEGER counter, frequency;
        if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&counter)) return EINVAL;
        *seconds = counter.QuadPart / frequency.QuadPart;
        *nanoseconds =
            static_cast<long>(counter.QuadPart % frequency.QuadPart * 1000000000 / frequency.QuadPart);
        return 0;
    }
    // Any other clock id is rejected.
    return EINVAL;
}

}  // namespace ThreadRuntime

// Thread-exit notifications for the destructors of keys: the loader calls
// the callbacks listed in the executable's TLS directory.
extern "C" __attribute__((section(".CRT$XLK"), used)) const PIMAGE_TLS_CALLBACK kxThreadRuntimeCallback =
    ThreadRuntime::OnThreadEvent;
