#pragma once

// Test double of the downloader's HTTP seam: serves byte buffers by URL and
// injects faults into chosen requests, deterministically. Test-only.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/http_transport.h"
#include "download/url_info.h"

class CFakeHttpTransport : public CHttpTransport {
public:
    // WinINet's error numbers, so that the logged texts look as they will.
    static constexpr uint32_t kCannotConnect = 12029;
    static constexpr uint32_t kConnectionAborted = 12030;
    static constexpr uint32_t kOperationCancelled = 12017;
    static constexpr uint32_t kHeaderNotFound = 12150;
    static constexpr uint32_t kInvalidHandle = 6;
    static constexpr uint32_t kTimeout = 12002;

    struct Resource {
        std::string body;
        uint32_t status = 200;                // any other: sent with an empty body
        bool acceptRanges = true;             // serves "Range: bytes=A-B" and "bytes=A-"
        std::optional<std::wstring> acceptRangesHeader = std::wstring(L"bytes");  // none: no header
        bool sendContentLength = true;
        std::optional<std::wstring> contentLengthText;  // instead of the true length
        bool wholeForRanges = false;          // answers every range with 200 and the whole body
        bool rangesToEnd = false;             // answers a range with 206 and everything from its start
        uint64_t rangeShift = 0;              // answers a range from this many bytes after its start
        std::optional<uint64_t> rangeTotal;   // resource size Content-Range names instead of the true one
        std::optional<std::wstring> etag;     // sent as ETag; If-Range with another value gets the whole body
        bool ignoreIfRange = false;           // serves ranges whatever If-Range says
    };

    // Applies to the next request(s) that match; faults are tried in the order added.
    struct Fault {
        std::optional<uint64_t> rangeStart;   // start of the Range asked for (0: none); unset: any
        bool probeOnly = false;               // only the probe's request
        int times = 1;
        uint32_t status = 0;                  // reply status instead of the real one (body empty)
        bool refuse = false;                  // the connection is refused
        bool stallSend = false;               // SendRequest blocks until the request is closed
        std::optional<uint64_t> failReadAt;   // a read fails once this many body bytes were read
        std::optional<uint64_t> endAt;        // the body ends (cleanly) after this many bytes
        std::optional<uint64_t> stallAt;      // a read blocks at this many bytes until the request is closed
        bool deaf = false;                    // the stall ignores closes (as Wine's WinINet does) and
                                              // lasts until ReleaseDeafStalls
        std::optional<uint32_t> silenceLimitMs;  // the stall fails the read (a time-out) after this long
        std::optional<Resource> changeTo;     // the file changes on the server to this just before the request
    };

    struct RequestRecord {
        std::wstring key;      // "host:port/object"
        bool probe;            // the probe's request (else a segment's)
        std::wstring headers;
        uint64_t rangeStart;
        uint32_t status;       // 0: refused
        std::chrono::steady_clock::time_point time;
    };

    void AddResource(const std::wstring& url, Resource resource)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resources[KeyOf(url)] = std::make_shared<Resource>(std::move(resource));
    }

    void AddFault(const std::wstring& url, Fault fault)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.push_back({KeyOf(url), fault});
    }

    // A session whose requests opened with probeContext as their context are
    // the probe's: the downloader opens the probe's request with itself as
    // the context, a segment's with the segment.
    HttpHandle OpenSession(uintptr_t probeContext)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto session = MakeObject(Kind::kSession);
        session->probeContext = probeContext;
        return NewHandle(session);
    }

    void FailConnectionLimits() { m_failLimits = true; }

    std::vector<RequestRecord> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::vector<std::pair<uint32_t, bool>> ConnectionLimits()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_limits;
    }
    std::vector<uint16_t> ConnectPorts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connectPorts;
    }
    size_t OpenHandles()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.size();
    }
    size_t BadCloses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_badCloses;
    }
    // Stalls that were never released by a close (a stop that did not cancel).
    size_t ExpiredStalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_expiredStalls;
    }
    // Ends the deaf stalls, and waits until no call is stalled any more.
    void ReleaseDeafStalls()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_deafReleased = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_stalled == 0; });
    }
    // Handles closed so far (by whichever thread), and a wait for a count of them.
    size_t Closes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closes;
    }
    bool WaitForCloses(size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_closes >= count; });
    }
    size_t Stalled()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stalled;
    }
    // Waits until count calls are blocked in stalls at the same time.
    bool WaitForStalls(size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_stalled >= count; });
    }

    // ---- CHttpTransport ----

    HttpHandle Connect(HttpHandle session, const std::wstring& hostName, uint16_t port, const std::wstring&,
                       const std::wstring&, uintptr_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Find(session, Kind::kSession)) return Fail(kInvalidHandle);
        m_connectPorts.push_back(port);
        auto connection = MakeObject(Kind::kConnection);
        connection->key = hostName + L":" + std::to_wstring(port);
        connection->probeContext = Find(session, Kind::kSession)->probeContext;
        return NewHandle(connection);
    }

    HttpHandle OpenRequest(HttpHandle connection, const std::wstring& object, uintptr_t context) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<Object> parent = Find(connection, Kind::kConnection);
        if (!parent) return Fail(kInvalidHandle);
        auto request = MakeObject(Kind::kRequest);
        request->key = parent->key + object;
        request->probe = parent->probeContext != 0 && context == parent->probeContext;
        return NewHandle(request);
    }

    bool SendRequest(HttpHandle handle, const std::wstring& headers) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::shared_ptr<Object> request = Find(handle, Kind::kRequest);
        if (!request) return Failed(kInvalidHandle);
        std::optional<Fault> fault = TakeFault(request->key, request->probe, RangeStartOf(headers));
        if (fault && fault->changeTo) m_resources[request->key] = std::make_shared<Resource>(*fault->changeTo);
        if (fault && fault->stallSend) {
            // A server that accepts and never answers the request.
            Stall(lock, [&] { return fault->deaf ? m_deafReleased : !Find(handle, Kind::kRequest); });
            return Failed(kOperationCancelled);
        }
        if (!Answer(*request, headers, fault, request->probe)) return Failed(kCannotConnect);
        return true;
    }

    bool QueryStatusCode(HttpHandle handle, uint32_t& status) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<Object> request = Find(handle, Kind::kRequest);
        if (!request || !request->answered) return Failed(kInvalidHandle);
        status = request->status;
        return true;
    }

    bool QueryHeaderText(HttpHandle handle, HttpTextHeader header, size_t capacity, std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<Object> request = Find(handle, Kind::kRequest);
        if (!request || !request->answered) return Failed(kInvalidHandle);
        // The scripted replies carry an ETag at most.
        if (header == HttpTextHeader::kLastModified) return Failed(kHeaderNotFound);
        const std::optional<std::wstring>& value = header == HttpTextHeader::kContentLength  ? request->contentLength
                                                   : header == HttpTextHeader::kAcceptRanges ? request->acceptRanges
                                                   : header == HttpTextHeader::kETag         ? request->etag
                                                                                             : request->contentRange;
        if (!value) return Failed(kHeaderNotFound);
        if (value->size() + 1 > capacity) return Failed(122 /* ERROR_INSUFFICIENT_BUFFER */);
        text = *value;
        return true;
    }

    bool QueryLastModified(HttpHandle handle, CHttpDate& date) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Find(handle, Kind::kRequest)) return Failed(kInvalidHandle);
        date = CHttpDate{2024, 5, 3, 17, 12, 30, 45, 0};
        return true;
    }

    bool Read(HttpHandle handle, void* buffer, uint32_t size, uint32_t& received) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::shared_ptr<Object> request = Find(handle, Kind::kRequest);
        if (!request || !request->answered) return Failed(kInvalidHandle);
        if (request->stallAt && request->position >= *request->stallAt && request->silenceLimitMs) {
            // The transport's own limit on a silent reply ends the wait.
            m_changed.wait_for(lock, std::chrono::milliseconds(*request->silenceLimitMs),
                               [&] { return !Find(handle, Kind::kRequest); });
            return Failed(kTimeout);
        }
        if (request->stallAt && request->position >= *request->stallAt) {
            const bool deaf = request->stallDeaf;
            Stall(lock, [&] { return deaf ? m_deafReleased : !Find(handle, Kind::kRequest); });
            return Failed(kOperationCancelled);
        }
        if (request->failReadAt && request->position >= *request->failReadAt) return Failed(kConnectionAborted);
        uint64_t limit = request->body.size();
        for (const auto& stop : {request->failReadAt, request->endAt, request->stallAt})
            if (stop && *stop < limit) limit = *stop;
        const uint64_t count = std::min<uint64_t>(size, limit > request->position ? limit - request->position : 0);
        std::memcpy(buffer, request->body.data() + request->position, static_cast<size_t>(count));
        request->position += count;
        received = static_cast<uint32_t>(count);
        return true;
    }

    void Close(HttpHandle handle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_objects.erase(reinterpret_cast<uintptr_t>(handle)) == 0) ++m_badCloses;
        ++m_closes;
        m_changed.notify_all();
    }

    uint32_t LastError() override { return t_lastError; }
    std::wstring LastErrorText() override { return L"fake error " + std::to_wstring(t_lastError); }

    bool SetMaxConnections(uint32_t count, bool http10Servers) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failLimits) return Failed(87);
        m_limits.push_back({count, http10Servers});
        return true;
    }

    // "host:port/object" of an http URL, as the segments' connections name it.
    static std::wstring KeyOf(const std::wstring& url)
    {
        CUrlInfo info(url);
        return info.HostName() + L":" + std::to_wstring(info.Port()) + info.object;
    }

private:
    enum class Kind { kSession, kConnection, kRequest };
    struct Object {
        Kind kind = Kind::kRequest;
        std::wstring key;
        uintptr_t probeContext = 0;  // sessions and connections: see OpenSession
        bool probe = false;          // requests: the probe's
        bool answered = false;
        uint32_t status = 0;
        std::string body;
        std::optional<std::wstring> contentLength;
        std::optional<std::wstring> acceptRanges;
        std::optional<std::wstring> contentRange;
        std::optional<std::wstring> etag;
        uint64_t position = 0;
        std::optional<uint64_t> failReadAt;
        std::optional<uint64_t> endAt;
        std::optional<uint64_t> stallAt;
        bool stallDeaf = false;
        std::optional<uint32_t> silenceLimitMs;
    };

    static std::shared_ptr<Object> MakeObject(Kind kind)
    {
        auto object = std::make_shared<Object>();
        object->kind = kind;
        return object;
    }

    static uint64_t RangeStartOf(const std::wstring& headers)
    {
        const std::wstring prefix = L"Range: bytes=";
        if (headers.compare(0, prefix.size(), prefix) != 0) return 0;
        return std::stoull(headers.substr(prefix.size()));
    }

    // The value of "NAME: value" among CRLF-separated header lines.
    static std::optional<std::wstring> HeaderValue(const std::wstring& headers, const std::wstring& name)
    {
        for (size_t at = 0; at < headers.size();) {
            size_t end = headers.find(L"\r\n", at);
            if (end == std::wstring::npos) end = headers.size();
            const std::wstring line = headers.substr(at, end - at);
            if (line.compare(0, name.size() + 2, name + L": ") == 0) return line.substr(name.size() + 2);
            at = end + 2;
        }
        return std::nullopt;
    }

    // Parses "Range: bytes=A-B" / "bytes=A-"; false for anything else (which
    // a server ignores).
    static bool ParseRange(const std::wstring& headers, uint64_t& first, std::optional<uint64_t>& last)
    {
        const std::wstring prefix = L"Range: bytes=";
        if (headers.compare(0, prefix.size(), prefix) != 0) return false;
        const std::wstring spec = headers.substr(prefix.size());
        const size_t dash = spec.find(L'-');
        if (dash == std::wstring::npos || dash == 0) return false;
        first = std::stoull(spec.substr(0, dash));
        if (dash + 1 < spec.size()) last = std::stoull(spec.substr(dash + 1));
        return true;
    }

    bool Answer(Object& request, const std::wstring& headers, const std::optional<Fault>& fault, bool probe)
    {
        auto found = m_resources.find(request.key);
        const bool refused = found == m_resources.end() || (fault && fault->refuse);
        const uint64_t rangeStart = RangeStartOf(headers);
        m_requests.push_back({request.key, probe, headers, rangeStart, 0, std::chrono::steady_clock::now()});
        if (refused) return false;
        const Resource& resource = *found->second;
        uint64_t first = 0;
        std::optional<uint64_t> last;
        request.status = resource.status;
        // Without a length the size is unknown in Content-Range too.
        const std::wstring total = !resource.sendContentLength ? std::wstring(L"*")
                                   : std::to_wstring(resource.rangeTotal ? *resource.rangeTotal : resource.body.size());
        if (resource.status == 200) {
            request.body = resource.body;
            // If-Range with another validator than the file's: the whole file.
            const std::optional<std::wstring> ifRange = HeaderValue(headers, L"If-Range");
            const bool current = !ifRange || resource.ignoreIfRange || (resource.etag && *ifRange == *resource.etag);
            if (resource.acceptRanges && current && ParseRange(headers, first, last) && !resource.wholeForRanges) {
                if (first >= resource.body.size()) {
                    request.status = 416;
                    request.contentRange = L"bytes */" + std::to_wstring(resource.body.size());
                    request.body.clear();
                } else {
                    uint64_t end = resource.body.size();
                    if (last && *last + 1 < end && !resource.rangesToEnd) end = *last + 1;
                    first = std::min(first + resource.rangeShift, end - 1);
                    request.status = 206;
                    request.contentRange =
                        L"bytes " + std::to_wstring(first) + L"-" + std::to_wstring(end - 1) + L"/" + total;
                    request.body = resource.body.substr(static_cast<size_t>(first), static_cast<size_t>(end - first));
                }
            }
        }
        if (fault && fault->status) {
            request.status = fault->status;
            request.body.clear();
        }
        if (resource.sendContentLength)
            request.contentLength =
                resource.contentLengthText ? *resource.contentLengthText : std::to_wstring(request.body.size());
        request.acceptRanges = resource.acceptRangesHeader;
        request.etag = resource.etag;
        if (fault) {
            request.failReadAt = fault->failReadAt;
            request.endAt = fault->endAt;
            request.stallAt = fault->stallAt;
            request.stallDeaf = fault->deaf;
            request.silenceLimitMs = fault->silenceLimitMs;
        }
        request.answered = true;
        m_requests.back().status = request.status;
        return true;
    }

    std::optional<Fault> TakeFault(const std::wstring& key, bool probe, uint64_t rangeStart)
    {
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            Fault& fault = it->second;
            if (it->first != key || (fault.probeOnly && !probe)) continue;
            if (fault.rangeStart && *fault.rangeStart != rangeStart) continue;
            Fault taken = fault;
            if (--fault.times <= 0) m_faults.erase(it);
            return taken;
        }
        return std::nullopt;
    }

    // Blocks (with the lock released) until released() holds; false (and
    // counted) when nothing released it within the limit.
    template <typename Released>
    bool Stall(std::unique_lock<std::mutex>& lock, Released released)
    {
        ++m_stalled;
        m_changed.notify_all();
        const bool freed = m_changed.wait_for(lock, std::chrono::seconds(20), released);
        --m_stalled;
        m_changed.notify_all();
        if (!freed) ++m_expiredStalls;
        return freed;
    }

    HttpHandle NewHandle(std::shared_ptr<Object> object)
    {
        const uintptr_t id = ++m_lastId;
        m_objects[id] = std::move(object);
        return reinterpret_cast<HttpHandle>(id);
    }

    std::shared_ptr<Object> Find(HttpHandle handle, Kind kind)
    {
        auto found = m_objects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == m_objects.end() || found->second->kind != kind) return nullptr;
        return found->second;
    }

    static HttpHandle Fail(uint32_t error)
    {
        t_lastError = error;
        return nullptr;
    }

    static bool Failed(uint32_t error)
    {
        t_lastError = error;
        return false;
    }

    static inline thread_local uint32_t t_lastError = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::wstring, std::shared_ptr<Resource>> m_resources;
    std::vector<std::pair<std::wstring, Fault>> m_faults;
    std::map<uintptr_t, std::shared_ptr<Object>> m_objects;
    uintptr_t m_lastId = 0;
    std::vector<RequestRecord> m_requests;
    std::vector<std::pair<uint32_t, bool>> m_limits;
    std::vector<uint16_t> m_connectPorts;
    size_t m_stalled = 0;
    bool m_deafReleased = false;
    size_t m_expiredStalls = 0;
    size_t m_badCloses = 0;
    size_t m_closes = 0;
    std::atomic<bool> m_failLimits{false};
};
