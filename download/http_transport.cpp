/*
 * Implements the two owners of transport handles: CHttpHandle swaps its value without a lock,
 * CSharedHttpHandle swaps it under the shared lock, and both close the displaced handle through
 * the transport only after the swap, never while holding the lock.
 */
#include "download/http_transport.h"

#include <utility>

HttpHandle CHttpHandle::Release() { return std::exchange(m_handle, nullptr); }

void CHttpHandle::Reset(HttpHandle handle)
{
    HttpHandle old = std::exchange(m_handle, handle);
    if (old) m_transport.Close(old);
}

HttpHandle CSharedHttpHandle::Get() const
{
    CLockGuard guard(m_lock);
    return m_handle;
}

void CSharedHttpHandle::Reset(HttpHandle handle)
{
    HttpHandle old;
    {
        CLockGuard guard(m_lock);
        old = std::exchange(m_handle, handle);
    }
    if (old) m_transport.Close(old);
}

bool CSharedHttpHandle::Publish(HttpHandle handle, const std::atomic<uint32_t>& stopFlag)
{
    HttpHandle old;
    {
        CLockGuard guard(m_lock);
        if (stopFlag) {
            old = handle;
            handle = nullptr;
        } else {
            old = std::exchange(m_handle, handle);
        }
    }
    if (old) m_transport.Close(old);
    // A set stop flag nulled handle above, so the new handle was closed rather than held, and the
    // caller sees false.
    return handle != nullptr;
}

HttpHandle CSharedHttpHandle::Release()
{
    CLockGuard guard(m_lock);
    return std::exchange(m_handle, nullptr);
}

HttpHandle CSharedHttpHandle::ReleaseLocked() { return std::exchange(m_handle, nullptr); }
