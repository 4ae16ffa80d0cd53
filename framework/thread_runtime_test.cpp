// The stub's own thread functions for the compiler's runtime, under their
// own names (this program links the full threads library for std::thread).
#include "framework/thread_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Counts the runs of CountOnceRun across all threads; it must end at exactly one.
std::atomic<int> g_onceRuns{0};
void CountOnceRun()
{
    Sleep(20);  // widens the window in which the other threads arrive
    ++g_onceRuns;
}

// Eight threads race on one flag, and each one checks, after Once returns, that the function has
// already run.
TEST(ThreadRuntimeTest, OnceRunsItsFunctionOnceAndOthersWaitForIt)
{
    volatile LONG flag = 0;
    std::atomic<int> sawDone{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            ThreadRuntime::Once(&flag, CountOnceRun);
            if (g_onceRuns == 1) ++sawDone;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(g_onceRuns, 1);
    EXPECT_EQ(sawDone, 8);  // no caller returned before the function had run
}

// Covers each of the three initializer values and one word made by MutexInit; each must become a
// mutex that excludes.
TEST(ThreadRuntimeTest, MutexesFromEveryInitialiserExcludeEachOther)
{
    for (INT_PTR initial : {INT_PTR(-1), INT_PTR(-2), INT_PTR(-3), INT_PTR(0)}) {
        INT_PTR mutex = initial;
        // For the 0 case, MutexInit makes the section before any lock.
        if (initial == 0) ASSERT_EQ(ThreadRuntime::MutexInit(&mutex), 0);
        long counter = 0;  // not atomic: only the mutex protects it
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int n = 0; n < 20000; ++n) {
                    ASSERT_EQ(ThreadRuntime::MutexLock(&mutex), 0);
                    const long seen = counter;
                    // Yields inside the critical section now and then, so that a mutex that failed
                    // to exclude would lose increments.
                    if (n % 1000 == 0) SwitchToThread();
                    counter = seen + 1;
                    ASSERT_EQ(ThreadRuntime::MutexUnlock(&mutex), 0);
                }
            });
        for (std::thread& thread : threads) thread.join();
        // 4 threads times 20000 increments.
        EXPECT_EQ(counter, 80000) << initial;
        // The word now holds a made object, not its initializer.
        EXPECT_NE(mutex, initial);
        EXPECT_EQ(ThreadRuntime::MutexDestroy(&mutex), 0);
        // After destroy the word is back at -1.
        EXPECT_EQ(mutex, INT_PTR(-1));
    }
    // A word that was never used cannot be unlocked.
    INT_PTR unused = -1;
    EXPECT_EQ(ThreadRuntime::MutexUnlock(&unused), EPERM);
}

// Six threads wait under one mutex; a single broadcast after ready is set must let every one of
// them finish.
TEST(ThreadRuntimeTest, BroadcastWakesEveryWaiter)
{
    INT_PTR mutex = -1, condition = -1;
    bool ready = false;
    std::atomic<int> waiting{0}, woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            ThreadRuntime::MutexLock(&mutex);
            ++waiting;
            while (!ready) ThreadRuntime::CondWait(&condition, &mutex);
            ++woken;
            ThreadRuntime::MutexUnlock(&mutex);
        });
    while (waiting < 6) SwitchToThread();
    // Each thread counts itself while holding the mutex, so once this lock is held, all six are
    // inside CondWait.
    ThreadRuntime::MutexLock(&mutex);
    ready = true;
    ThreadRuntime::CondBroadcast(&condition);
    ThreadRuntime::MutexUnlock(&mutex);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(woken, 6);
}

// One consumer takes 100 items one at a time while the producer signals after each one.
TEST(ThreadRuntimeTest, SignalHandsOverOneItemAtATime)
{
    INT_PTR mutex = -1, condition = -1;
    int items = 0, taken = 0;
    std::thread consumer([&] {
        ThreadRuntime::MutexLock(&mutex);
        // The inner wait loop checks items again because CondWait may return on its timeout with
        // nothing added.
        while (taken < 100) {
            while (items == 0) ThreadRuntime::CondWait(&condition, &mutex);
            --items;
            ++taken;
        }
        ThreadRuntime::MutexUnlock(&mutex);
    });
    for (int i = 0; i < 100; ++i) {
        ThreadRuntime::MutexLock(&mutex);
        ++items;
        ThreadRuntime::CondSignal(&condition);
        ThreadRuntime::MutexUnlock(&mutex);
    }
    consumer.join();
    EXPECT_EQ(taken, 100);
    EXPECT_EQ(items, 0);
}

// Set by the key destructor: how many times it ran and with which value.
std::atomic<int> g_destroyed{0};
std::atomic<void*> g_destroyedValue{nullptr};
void RecordDestruction(void* value)
{
    g_destroyedValue = value;
    ++g_destroyed;
}

TEST(ThreadRuntimeTest, KeysHoldOneValuePerThreadAndTheirDestructorRunsAtThreadExit)
{
    DWORD key = 0;
    // With a destructor, the key also takes a slot in the runtime's table.
    ASSERT_EQ(ThreadRuntime::KeyCreate(&key, RecordDestruction), 0);
    int mine = 0, theirs = 0;
    ASSERT_EQ(ThreadRuntime::SetSpecific(key, &mine), 0);
    std::thread other([&] {
        // A new thread starts with no value for the key.
        EXPECT_EQ(ThreadRuntime::GetSpecific(key), nullptr);
        ThreadRuntime::SetSpecific(key, &theirs);
        EXPECT_EQ(ThreadRuntime::GetSpecific(key), &theirs);
    });
    other.join();
    // Once the thread is joined, its exit callback has passed its own value to the destructor
    // exactly once.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_destroyedValue, &theirs);
    // The other thread's exit leaves the main thread's value untouched.
    EXPECT_EQ(ThreadRuntime::GetSpecific(key), &mine);
    // A thread that set nothing runs no destructor.
    std::thread idle([] {});
    idle.join();
    EXPECT_EQ(g_destroyed, 1);
    // Clears the main thread's value, so this thread's exit runs no destructor on a pointer to a
    // local that no longer exists.
    ThreadRuntime::SetSpecific(key, nullptr);
}

// GetSpecific must leave alone the error code set just before it.
TEST(ThreadRuntimeTest, ReadingAValueKeepsTheLastError)
{
    DWORD key = 0;
    ASSERT_EQ(ThreadRuntime::KeyCreate(&key, nullptr), 0);
    SetLastError(ERROR_FILE_NOT_FOUND);
    (void)ThreadRuntime::GetSpecific(key);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The wall clock is checked against std::time within 2 s, the monotonic clock across a 30 ms
// sleep, and an unknown clock id must fail.
TEST(ThreadRuntimeTest, Clocks)
{
    LONGLONG seconds = 0;
    long nanoseconds = -1;
    ASSERT_EQ(ThreadRuntime::ClockGetTime(0, &seconds, &nanoseconds), 0);
    EXPECT_LE(std::llabs(seconds - static_cast<LONGLONG>(std::time(nullptr))), 2);
    EXPECT_GE(nanoseconds, 0);
    EXPECT_LT(nanoseconds, 1000000000);

    LONGLONG before = 0, after = 0;
    long beforeNs = 0, afterNs = 0;
    ASSERT_EQ(ThreadRuntime::ClockGetTime(1, &before, &beforeNs), 0);
    Sleep(30);
    ASSERT_EQ(ThreadRuntime::ClockGetTime(1, &after, &afterNs), 0);
    // For example, going from 1 s 990,000,000 ns to 2 s 20,000,000 ns gives 1000 + (-970) = 30 ms.
    const LONGLONG elapsedMs = (after - before) * 1000 + (afterNs - beforeNs) / 1000000;
    EXPECT_GE(elapsedMs, 25);
    EXPECT_LT(elapsedMs, 5000);

    EXPECT_EQ(ThreadRuntime::ClockGetTime(7, &seconds, &nanoseconds), EINVAL);
}

}  // namespace
