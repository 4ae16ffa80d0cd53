// The POSIX thread functions the compiler's runtime calls, defined by the
// setup stub itself over framework/thread_runtime.h so that the threads
// library is not linked. Only the stub links this file: the test programs
// use std::thread and with it the whole library.
#include <pthread.h>

#include "framework/thread_runtime.h"

static_assert(sizeof(pthread_mutex_t) == sizeof(INT_PTR) && sizeof(pthread_cond_t) == sizeof(INT_PTR) &&
              sizeof(pthread_once_t) == sizeof(LONG) && sizeof(pthread_key_t) == sizeof(DWORD));

extern "C" {

int pthread_once(pthread_once_t* flag, void (*function)())
{
    return ThreadRuntime::Once(reinterpret_cast<volatile LONG*>(flag), function);
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*)
{
    return ThreadRuntime::MutexInit(reinterpret_cast<INT_PTR*>(mutex));
}

int pthread_mutex_destroy(pthread_mutex_t* mutex)
{
    return ThreadRuntime::MutexDestroy(reinterpret_cast<INT_PTR*>(mutex));
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    return ThreadRuntime::MutexLock(reinterpret_cast<INT_PTR*>(mutex));
}

int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    return ThreadRuntime::MutexUnlock(reinterpret_cast<INT_PTR*>(mutex));
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    return ThreadRuntime::CondWait(reinterpret_cast<INT_PTR*>(condition), reinterpret_cast<INT_PTR*>(mutex));
}

int pthread_cond_broadcast(pthread_cond_t* condition)
{
    return ThreadRuntime::CondBroadcast(reinterpret_cast<INT_PTR*>(condition));
}

int pthread_cond_signal(pthread_cond_t* condition)
{
    return ThreadRuntime::CondSignal(reinterpret_cast<INT_PTR*>(condition));
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    return ThreadRuntime::KeyCreate(reinterpret_cast<DWORD*>(key), destructor);
}

void* pthread_getspecific(pthread_key_t key)
{
    return ThreadRuntime::GetSpecific(key);
}

int pthread_setspecific(pthread_key_t key, const void* value)
{
    return ThreadRuntime::SetSpecific(key, value);
}

int clock_gettime(clockid_t clock, struct timespec* time)
{
    LONGLONG seconds = 0;
    long nanoseconds = 0;
    const int result = ThreadRuntime::ClockGetTime(clock, &seconds, &nanoseconds);
    if (result != 0) {
        errno = result;
        return -1;
    }
    time->tv_sec = static_cast<time_t>(seconds);
    time->tv_nsec = nanoseconds;
    return 0;
}

}  // extern "C"
