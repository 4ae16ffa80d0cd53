/*
 * Test support for the downloader: it reads the servers' request logs into CLoggedRequest values,
 * hashes files with CryptoAPI SHA-256, and records what a downloader's callbacks report. Each
 * CTestDownloader puts a shared CDownloadRecord into a global table keyed by its own address. The
 * static Progress and Log callbacks look the record up there, append under its mutex, and signal
 * its events. WaitDone and WaitForProgress sleep on those events against a GetTickCount deadline.
 */
#include "tests/download/download_test_env.h"
#include "tests/read_file.h"

#include <wincrypt.h>

// SHA-256 of the AES provider (Windows XP SP3 on), hidden by the headers for
// the XP target the product builds for.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>

namespace {

std::string ReadWholeFile(const std::wstring& path)
{
    // A missing or unreadable log reads as empty text, so the parsers below return no requests
    // instead of failing.
    return ReadSharedFile(path).value_or(std::string());
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The part after the last newline is dropped: "a\nb" gives {"a"} until "b" gets its
        // newline.
        if (end == std::string::npos) break;  // a line still being written
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// Value of " key=" in a fault-server line, up to the next space.
std::string Field(const std::string& line, const std::string& key)
{
    const std::string marker = " " + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    // With no space after the value, find returns npos and substr takes the rest of the line.
    const std::string value = line.substr(start, line.find(' ', start) - start);
    // A logged "-" stands for an absent value and becomes empty.
    return value == "-" ? std::string() : value;
}

// Value of key="..." in an nginx line.
std::string QuotedField(const std::string& line, const std::string& key)
{
    const std::string marker = key + "=\"";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    const std::string value = line.substr(start, line.find('"', start) - start);
    return value == "-" ? std::string() : value;
}

}  // namespace

std::wstring TestEnv(const wchar_t* name)
{
    // An empty value counts as unset.
    const std::wstring value = EnvironmentVariable(name).value_or(L"");
    if (value.empty()) {
        ADD_FAILURE() << "environment variable " << Utf8(name)
                      << " is not set: run the tests through run_download_tests.sh";
    }
    return value;
}

std::wstring Widen(const std::string& text)
{
    // Each byte becomes one wide character, so only ASCII text comes through unchanged.
    return std::wstring(text.begin(), text.end());
}

std::string UniqueTag()
{
    // The counter is shared by all tests and threads, so two tags from one test still differ.
    static std::atomic<int> counter{0};
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

std::string FileSha256(const std::wstring& path)
{
    struct ProviderTraits {
        using Handle = HCRYPTPROV;
        // The traits let UniqueHandle release CryptoAPI handles, for which 0 means none.
        static Handle Invalid() { return 0; }
        static void Close(Handle h) { CryptReleaseContext(h, 0); }
    };
    struct HashTraits {
        using Handle = HCRYPTHASH;
        static Handle Invalid() { return 0; }
        static void Close(Handle h) { CryptDestroyHash(h); }
    };
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    UniqueHandle<ProviderTraits> provider;
    // The AES provider type supplies SHA-256. CRYPT_VERIFYCONTEXT needs no key container.
    if (!CryptAcquireContextW(provider.Put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return {};
    UniqueHandle<HashTraits> hash;
    if (!CryptCreateHash(provider.Get(), CALG_SHA_256, 0, 0, hash.Put())) return {};
    std::vector<BYTE> block(1 << 20);
    DWORD got = 0;
    // At end of file ReadFile succeeds with got == 0, which ends the loop.
    while (ReadFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got > 0) {
        if (!CryptHashData(hash.Get(), block.data(), got, 0)) return {};
    }
    BYTE digest[32];
    DWORD size = sizeof digest;
    if (!CryptGetHashParam(hash.Get(), HP_HASHVAL, digest, &size, 0)) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        // High nibble first: byte 0xA5 gives "a5", so 32 bytes give 64 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool FileExistsW(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<CLoggedRequest> FaultRequests(const std::string& tag, const wchar_t* logVariable)
{
    std::vector<CLoggedRequest> requests;
    for (const std::string& line : LinesOf(ReadWholeFile(TestEnv(logVariable)))) {
        // The tag is matched anywhere in the line, not only in the query.
        if (line.find(tag) == std::string::npos) continue;
        CLoggedRequest request;
        request.line = line;
        // The leading space lets a t= field at the very start of the line match " t=".
        request.time = atof(Field(" " + line, "t").c_str());
        // With no query field this yields "path?".
        request.target = Field(line, "path") + "?" + Field(line, "query");
        request.range = Field(line, "range");
        request.status = atoi(Field(line, "status").c_str());
        request.proxy = Field(line, "proxy");
        requests.push_back(request);
    }
    return requests;
}

std::vector<CLoggedRequest> NginxRequests(const std::string& tag)
{
    std::vector<CLoggedRequest> requests;
    for (const std::string& line : LinesOf(ReadWholeFile(TestEnv(L"KX_NGINX_LOG")))) {
        if (line.find(tag) == std::string::npos) continue;
        CLoggedRequest request;
        request.line = line;
        const size_t quote = line.find('"');
        // The target is the text between the line's first two quotes. With no quote it is empty.
        request.target = quote == std::string::npos ? "" : line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
        request.range = QuotedField(line, "range");
        // Status and port are unquoted " key=" fields even in nginx lines.
        request.status = atoi(Field(line, "status").c_str());
        request.port = Field(line, "port");
        request.proxy = QuotedField(line, "proxy");
        requests.push_back(request);
    }
    return requests;
}

size_t CountFileLines(const std::wstring& path, const std::string& needle)
{
    size_t count = 0;
    for (const std::string& line : LinesOf(ReadWholeFile(path)))
        if (line.find(needle) != std::string::npos) ++count;
    return count;
}

namespace {

// The records of the living test downloaders, for their callbacks.
std::mutex g_recordsMutex;
// Callbacks receive only the base-class pointer, so the record is found here. Returning a
// shared_ptr copy keeps it alive for the callback even if the destructor erases the entry
// meanwhile.
std::map<const CDownloader*, std::shared_ptr<CDownloadRecord>> g_records;

std::shared_ptr<CDownloadRecord> RecordOf(const CDownloader* downloader)
{
    std::lock_guard<std::mutex> guard(g_recordsMutex);
    auto found = g_records.find(downloader);
    return found == g_records.end() ? nullptr : found->second;
}

}  // namespace

CTestDownloader::CTestDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy)
    : CDownloader(url, targetPath, ignoreProxy), m_record(std::make_shared<CDownloadRecord>())
{
    {
        std::lock_guard<std::mutex> guard(g_recordsMutex);
        // Registered before the callbacks are installed, so the first callback already finds the
        // record.
        g_records[this] = m_record;
    }
    SetLogSink(&CTestDownloader::Log);
    SetProgressCallback(&CTestDownloader::Progress);
}

CTestDownloader::~CTestDownloader()
{
    // A test that failed half-way leaves a download running: end it here,
    // so the failure does not wait for a server.
    if (IsBusy()) Stop();
    std::lock_guard<std::mutex> guard(g_recordsMutex);
    // Runs after Stop, so a late callback finds no entry and returns 0 without touching the
    // record.
    g_records.erase(this);
}

int CTestDownloader::Progress(CDownloader* downloader, int32_t stage, uint64_t bytes)
{
    const std::shared_ptr<CDownloadRecord> record = RecordOf(downloader);
    if (!record) return 0;
    {
        std::lock_guard<std::mutex> guard(record->mutex);
        // Only changes are kept: calls with stages 1, 1, 2 record {1, 2}.
        if (record->stages.empty() || record->stages.back() != stage) record->stages.push_back(stage);
        record->bytes = bytes;
    }
    // progressed is auto-reset and wakes one waiter per call. done is manual-reset and stays set
    // once a final stage arrives.
    SetEvent(record->progressed.Get());
    if (stage == kStageComplete || stage == kStageFailed) SetEvent(record->done.Get());
    return 0;
}

int CTestDownloader::Log(CDownloader* downloader, int32_t, const wchar_t* text)
{
    const std::shared_ptr<CDownloadRecord> record = RecordOf(downloader);
    if (!record) return 0;
    {
        std::lock_guard<std::mutex> guard(record->mutex);
        record->lines.emplace_back(text);
    }
    SetEvent(record->logged.Get());
    return 0;
}

bool CTestDownloader::WaitDone(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    if (WaitForSingleObject(m_record->done.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
    // "Download complete successfully" or "... with errors, last ERROR: %d".
    while (CountLines(L"Download complete ") == 0) {
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound.
        const DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs) return false;
        WaitForSingleObject(m_record->logged.Get(), timeoutMs - waited);
    }
    return true;
}

int32_t CTestDownloader::RunToEnd(DWORD timeoutMs)
{
    const EDownloadError started = Run();
    // A refused Run is returned as is, with no wait.
    if (started != kDownloadSuccess) return started;
    if (!WaitDone(timeoutMs)) {
        ADD_FAILURE() << "the download did not end; its log:\n" << Utf8(AllLines());
        Stop();
        // The sentinel is returned after Stop so the test reports the stuck download instead of
        // hanging.
        return 12345;
    }
    return GetLastResult();
}

std::vector<std::wstring> CTestDownloader::Lines() const
{
    std::lock_guard<std::mutex> guard(m_record->mutex);
    // A copy is returned so callers can scan the lines without holding the mutex while callbacks
    // append.
    return m_record->lines;
}

size_t CTestDownloader::CountLines(const std::wstring& needle) const
{
    size_t count = 0;
    for (const std::wstring& line : Lines())
        if (line.find(needle) != std::wstring::npos) ++count;
    return count;
}

bool CTestDownloader::HasLine(const std::wstring& text) const
{
    for (const std::wstring& line : Lines())
        if (line == text) return true;
    return false;
}

std::wstring CTestDownloader::AllLines() const
{
    std::wstring all;
    for (const std::wstring& line : Lines()) all += line + L"\n";
    return all;
}

std::vector<int32_t> CTestDownloader::Stages() const
{
    std::lock_guard<std::mutex> guard(m_record->mutex);
    return m_record->stages;
}

uint64_t CTestDownloader::LastProgressBytes() const
{
    std::lock_guard<std::mutex> guard(m_record->mutex);
    return m_record->bytes;
}

bool CTestDownloader::WaitForProgress(uint64_t bytes, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // Each wake rechecks the byte count, and the remaining time shrinks with every pass.
    while (LastProgressBytes() < bytes) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs) return false;
        WaitForSingleObject(m_record->progressed.Get(), timeoutMs - waited);
    }
    return true;
}
