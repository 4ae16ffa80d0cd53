#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/url_info.h"
#include "framework/sync.h"

// The few HTTP calls the downloader makes, so that its supervision and segment
// logic can run against a scripted fake as well as against WinINet. Handles
// are opaque; nullptr is "no handle". Every call may be made from any thread;
// a call blocked on a request should return (failing) when another thread
// closes that request. Wine's WinINet does not; the downloader makes such
// calls through BlockingCall (worker_thread.h) so that a stop need not wait.
using HttpHandle = void*;

enum class HttpTextHeader { kContentLength, kAcceptRanges, kContentRange, kETag, kLastModified };

class CHttpTransport {
public:
    virtual ~CHttpTransport() = default;

    // A connection to hostName:port, with the URL's credentials (empty: none).
    virtual HttpHandle Connect(HttpHandle session, const std::wstring& hostName, uint16_t port,
                               const std::wstring& userName, const std::wstring& password, uintptr_t context) = 0;
    // A GET request for object accepting "*/*", not cached, not sent yet. A
    // reply that stays silent for long fails the call that waits for it.
    virtual HttpHandle OpenRequest(HttpHandle connection, const std::wstring& object, uintptr_t context) = 0;
    // Sends the request with headers (none when empty) and receives the reply's headers.
    virtual bool SendRequest(HttpHandle request, const std::wstring& headers) = 0;
    virtual bool QueryStatusCode(HttpHandle request, uint32_t& status) = 0;
    // The header's text, when it fits in capacity characters with the terminator.
    virtual bool QueryHeaderText(HttpHandle request, HttpTextHeader header, size_t capacity, std::wstring& text) = 0;
    virtual bool QueryLastModified(HttpHandle request, CHttpDate& date) = 0;
    // Reads up to size bytes; true with received 0 at the end of the data.
    virtual bool Read(HttpHandle request, void* buffer, uint32_t size, uint32_t& received) = 0;
    virtual void Close(HttpHandle handle) = 0;
    // The calling thread's last error of a failed call, and its system text
    // (empty when the system has none).
    virtual uint32_t LastError() = 0;
    virtual std::wstring LastErrorText() = 0;
    // Process-wide connection limit per server (HTTP/1.1, or HTTP/1.0 servers).
    virtual bool SetMaxConnections(uint32_t count, bool http10Servers) = 0;
};

// Owns one handle of a transport; used by one thread at a time.
class CHttpHandle {
public:
    explicit CHttpHandle(CHttpTransport& transport) : m_transport(transport) {}
    ~CHttpHandle() { Reset(); }
    CHttpHandle(const CHttpHandle&) = delete;
    CHttpHandle& operator=(const CHttpHandle&) = delete;

    HttpHandle Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    HttpHandle Release();
    void Reset(HttpHandle handle = nullptr);

private:
    CHttpTransport& m_transport;
    HttpHandle m_handle = nullptr;
};

// Owns one handle that another thread may close to cancel a call blocked on
// it (the stop path). The value is read and swapped under `lock`, which only
// guards handle values; the handle is closed outside it, because closing can
// wait on the network. A thread that took the value for a call may still use
// it after it was closed: the call then fails, and whoever closed it set the
// stop flag first, so nothing such a call returns is used.
class CSharedHttpHandle {
public:
    CSharedHttpHandle(CHttpTransport& transport, CCriticalSection& lock) : m_transport(transport), m_lock(lock) {}
    ~CSharedHttpHandle() { Close(); }
    CSharedHttpHandle(const CSharedHttpHandle&) = delete;
    CSharedHttpHandle& operator=(const CSharedHttpHandle&) = delete;

    HttpHandle Get() const;
    explicit operator bool() const { return Get() != nullptr; }
    // Closes what is held and holds handle instead.
    void Reset(HttpHandle handle = nullptr);
    // Holds handle unless stopFlag is set; then closes handle and returns
    // false (also for no handle). A stopper sets the flag before it closes, so no handle escapes it.
    bool Publish(HttpHandle handle, const std::atomic<uint32_t>& stopFlag);
    HttpHandle Release();
    // Release for a caller that already holds the lock.
    HttpHandle ReleaseLocked();
    // Closes the handle once, whichever thread gets here first.
    void Close() { Reset(); }

private:
    CHttpTransport& m_transport;
    CCriticalSection& m_lock;
    HttpHandle m_handle = nullptr;
};
