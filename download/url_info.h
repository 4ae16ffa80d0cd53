#pragma once

#include <cstdint>
#include <string>

// A calendar time as the HTTP date headers carry it (the fields of the
// system's SYSTEMTIME, kept portable).
struct CHttpDate {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// One candidate URL of a download and what its probe found out. The URL is
// expected to start with "http://" (CDownloader::AddUrl checks that).
class CUrlInfo {
public:
    CUrlInfo() = default;
    explicit CUrlInfo(const std::wstring& url) { Parse(url); }

    // Resets the probe results and splits url into host, object and fileName.
    void Parse(const std::wstring& url);

    // host without its "user:password@" and ":port" (and without the
    // brackets of an IPv6 literal): the name to connect to.
    std::wstring HostName() const;
    // The port named in host; 80 when it names none; 0 when the text after
    // the ':' is not a port number (1 to 65535).
    uint16_t Port() const;
    // The credentials of a host written as "user:password@name", as they
    // stand (empty when host has none).
    std::wstring UserName() const;
    std::wstring Password() const;

    std::wstring url;
    std::wstring host;      // after "http://" up to the first "/", credentials and port included
    std::wstring object;    // from that "/" to the end; "/" when the URL has no path
    std::wstring fileName;  // after the last "/"
    uint64_t contentLength = 0;  // 0: the server sent none (or none that is a number)
    CHttpDate lastModified;
    int32_t statusCode = 0;
    bool acceptsRanges = false;
    // The probe's validators as the server sent them (empty: none), and the
    // If-Range header every range request of a resumable download carries
    // (empty: none), so that no range of another version of the file is
    // written.
    std::wstring etag;
    std::wstring lastModifiedText;
    std::wstring ifRange;
};
