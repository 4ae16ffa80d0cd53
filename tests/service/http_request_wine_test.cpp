// CHttpRequest under Wine against the project's update service on loopback
// (run_service_tests.sh starts it): what arrives at the service, the status
// and reply handling, the port and flags of https, and the proxy recovery
// with real Internet Settings in Wine's registry, a proxy that refuses and a
// working tinyproxy. Every registry value a test changes is put back.
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dictionary.h"
#include "framework/unique_handle.h"
#include "service/http_request.h"
#include "support/ansi_text.h"
#include "tests/read_file.h"
#include "tests/test_text.h"

namespace {

std::wstring TestEnv(const wchar_t* name)
{
    const std::wstring value = EnvironmentVariable(name).value_or(L"");
    EXPECT_FALSE(value.empty()) << "environment variable not set (run through run_service_tests.sh)";
    return value;
}

std::string ReadWholeFile(const std::wstring& path)
{
    return ReadSharedFile(path).value_or(std::string());
}

// A string field of a log line; the service writes `"name": "value"` with
// the value JSON-escaped (the fields read here hold no quotes).
std::string Field(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\": \"";
    const size_t start = line.find(key);
    if (start == std::string::npos) return std::string();
    const size_t from = start + key.size();
    return line.substr(from, line.find('"', from) - from);
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Complete lines of a service log that contain needle.
std::vector<std::string> LogLines(const wchar_t* logVariable, const std::string& needle)
{
    const std::string text = ReadWholeFile(TestEnv(logVariable));
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        const std::string line = text.substr(pos, end - pos);
        if (line.find(needle) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Requests the update service logged for the path /<kind>/<test name>/Setup.
std::string TestPath(const std::string& kind, const std::string& tag = std::string())
{
    return "/" + kind + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + tag + "/Setup";
}
std::vector<std::string> ServiceRequests(const std::string& path)
{
    return LogLines(L"KX_SERVICE_LOG", "\"path\": \"" + path + "\"");
}
std::wstring ServiceUrl(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    return TestEnv(L"KX_SERVICE_URL") + wide;
}

std::vector<std::string> SortedPieces(const std::string& body)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('&', start);
        pieces.push_back(body.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

TEST(HttpRequestWineTest, PostsTheFormAsItStandsAndReadsTheReply)
{
    const std::string path = TestPath("ok");
    CDictionary params;
    params.Set(L"version", L"4.0.0.0");
    params.Set(L"q", L"x&y=z");
    params.Set(L"name", L"K\u00e9strilon");
    CHttpRequest request(L"");
    ASSERT_TRUE(request.PostForm(params, ServiceUrl(path)));

    CDictionary reply;
    ASSERT_TRUE(request.ReadReply(reply));
    EXPECT_EQ(reply.Get(L"version"), L"5.0.0.1");
    EXPECT_EQ(reply.Get(L"product_install"), L"http://127.0.0.64/pkg/kx.msi");
    EXPECT_EQ(reply.GetCount(), 2u);
    std::wstring status;
    ASSERT_TRUE(request.QueryInfoText(kHttpStatusTextLevel, status));
    EXPECT_EQ(status, L"OK");

    const std::vector<std::string> requests = ServiceRequests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "method"), "POST");
    EXPECT_EQ(Field(requests[0], "content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Field(requests[0], "server"), "127.0.0.64:80");
    const std::string body = FromHex(Field(requests[0], "body_hex"));
    // One byte per character in the ANSI code page, no terminating zero,
    // nothing escaped: the "&" and "=" of the value make another pair.
    EXPECT_EQ(body.find('\0'), std::string::npos);
    const std::vector<std::string> expected{"name=" + ToAnsi(L"K\u00e9strilon"), "q=x", "version=4.0.0.0", "y=z"};
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(SortedPieces(body), sortedExpected);
}

TEST(HttpRequestWineTest, EmptyParametersPostAnEmptyBody)
{
    const std::string path = TestPath("ok");
    CDictionary params;
    CHttpRequest request(L"");
    ASSERT_TRUE(request.PostForm(params, ServiceUrl(path)));
    const std::vector<std::string> requests = ServiceRequests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "body_hex"), "");
    EXPECT_EQ(Field(requests[0], "content-length"), "0");
}

TEST(HttpRequestWineTest, OnlyStatus200Succeeds)
{
    struct {
        const char* kind;
        bool succeeds;
        DWORD code;
        const wchar_t* reason;
    } const cases[] = {
        {"ok", true, 200, L"OK"},
        {"notfound", false, 404, L"Nothing Here"},
        {"moved", false, 302, L"Found Elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = TestPath(c.kind);
        CDictionary params;
        params.Set(L"a", L"1");
        CHttpRequest request(L"");
        EXPECT_EQ(request.PostForm(params, ServiceUrl(path)), c.succeeds);
        DWORD code = 0;
        ASSERT_TRUE(request.QueryStatusCode(code));
        EXPECT_EQ(code, c.code);
        std::wstring reason = L"unchanged";
        ASSERT_TRUE(request.QueryInfoText(kHttpStatusTextLevel, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(ServiceRequests(path).size(), 1u);
    }
}

TEST(HttpRequestWineTest, LongReplyIsReadUpTo4096Bytes)
{
    CDictionary params;
    CHttpRequest request(L"");
    ASSERT_TRUE(request.PostForm(params, ServiceUrl(TestPath("big"))));
    CDictionary reply;
    ASSERT_TRUE(request.ReadReply(reply));
    EXPECT_EQ(reply.Get(L"big"), std::wstring(kReplyLimit - 4, L'x'));
}

TEST(HttpRequestWineTest, FailedRequestLeavesTheReplyAndStatusTextAlone)
{
    CDictionary params;
    CHttpRequest request(L"");
    EXPECT_FALSE(request.PostForm(params, ServiceUrl(TestPath("drop"))));
    CDictionary reply;
    reply.Set(L"keep", L"1");
    EXPECT_FALSE(request.ReadReply(reply));
    EXPECT_EQ(reply.GetCount(), 1u);
}

TEST(HttpRequestWineTest, HttpPortInTheUrlIsNotUsed)
{
    const std::string path = TestPath("ok");
    CDictionary params;
    CHttpRequest request(L"");
    const std::wstring url = L"http://127.0.0.64:8080" + std::wstring(path.begin(), path.end());
    ASSERT_TRUE(request.PostForm(params, url));
    const std::vector<std::string> requests = ServiceRequests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "server"), "127.0.0.64:80");
    EXPECT_EQ(request.url.port, 8080);  // split as written, only not used
}

TEST(HttpRequestWineTest, HttpsGoesToPort443OverTls)
{
    CHttpRequest request(L"");
    const std::wstring url = L"https://" + TestEnv(L"KX_SERVICE443_HOST") + L":8080/secure/Setup";
    ASSERT_TRUE(request.Connect(url, INTERNET_OPEN_TYPE_DIRECT));
    ASSERT_TRUE(request.OpenRequest(L"POST"));

    // The service on port 443 speaks plain HTTP: it sees a TLS handshake.
    CDictionary params;
    EXPECT_FALSE(request.PostForm(params, url));
    const std::vector<std::string> lines = LogLines(L"KX_SERVICE443_LOG", "\"event\": \"unparsed\"");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Field(lines.back(), "server"), Utf8(TestEnv(L"KX_SERVICE443_HOST")) + ":443");
    EXPECT_EQ(Field(lines.back(), "first_hex").substr(0, 2), "16");  // TLS handshake record
}

// ---- proxy recovery, with the Internet Settings of Wine's registry

const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// One registry value as it was, put back on destruction (removed when it did
// not exist).
class CSavedRegistryValue {
public:
    CSavedRegistryValue(HKEY root, const std::wstring& name) : m_root(root), m_name(name)
    {
        UniqueRegKey key;
        if (RegOpenKeyExW(root, kInternetSettings, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_data.resize(size);
            m_existed = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &m_type, m_data.data(), &size) ==
                        ERROR_SUCCESS;
        }
    }
    ~CSavedRegistryValue()
    {
        UniqueRegKey key;
        if (RegCreateKeyExW(m_root, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) !=
            ERROR_SUCCESS)
            return;
        if (m_existed)
            RegSetValueExW(key.Get(), m_name.c_str(), 0, m_type, m_data.data(), static_cast<DWORD>(m_data.size()));
        else
            RegDeleteValueW(key.Get(), m_name.c_str());
    }
    CSavedRegistryValue(const CSavedRegistryValue&) = delete;
    CSavedRegistryValue& operator=(const CSavedRegistryValue&) = delete;

private:
    HKEY m_root;
    std::wstring m_name;
    bool m_existed = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

void SetValue(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyExW(root, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

void SetProxy(HKEY root, DWORD enable, const std::wstring& server)
{
    SetValue(root, L"ProxyEnable", REG_DWORD, &enable, sizeof enable);
    SetValue(root, L"ProxyServer", REG_SZ, server.c_str(), static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    SetValue(root, L"ProxyOverride", REG_SZ, L"", sizeof(wchar_t));
}

// ProxyEnable, or -1 when it cannot be read.
int64_t ProxyEnable(HKEY root)
{
    UniqueRegKey key;
    if (RegOpenKeyExW(root, kInternetSettings, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return -1;
    return value;
}

// The key's last write time: unchanged when nothing was written into it.
uint64_t LastWrite(HKEY root)
{
    UniqueRegKey key;
    if (RegOpenKeyExW(root, kInternetSettings, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return 0;
    FILETIME time{};
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &time) != ERROR_SUCCESS)
        return 0;
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class ProxyRecoveryWineTest : public testing::Test {
protected:
    void SetUp() override { g_bProxyDisabled = 0; }
    void TearDown() override { g_bProxyDisabled = 0; }

    CSavedRegistryValue m_userEnable{HKEY_CURRENT_USER, L"ProxyEnable"};
    CSavedRegistryValue m_userServer{HKEY_CURRENT_USER, L"ProxyServer"};
    CSavedRegistryValue m_userOverride{HKEY_CURRENT_USER, L"ProxyOverride"};
    CSavedRegistryValue m_machineEnable{HKEY_LOCAL_MACHINE, L"ProxyEnable"};
    CSavedRegistryValue m_machineServer{HKEY_LOCAL_MACHINE, L"ProxyServer"};
    CSavedRegistryValue m_machineOverride{HKEY_LOCAL_MACHINE, L"ProxyOverride"};
};

// The first attempt fails: the configured proxy refuses, or no service
// listens (Wine's HttpSendRequest fails only when the connection cannot be
// made; a service that takes the request and then drops or resets the
// connection makes the send succeed and the status query fail). The
// ProxyEnable values afterwards, whether each key was written (switched off
// and set back leaves the value as it was and a new write time), how many
// requests reached the service, and the mark.
TEST_F(ProxyRecoveryWineTest, Table)
{
    struct {
        const char* name;
        DWORD user;
        DWORD machine;
        bool serviceUp;
        bool succeeds;
        int64_t userAfter;
        int64_t machineAfter;
        bool userWritten;
        bool machineWritten;
        size_t requestsAtService;
        int32_t proxyDisabled;
    } const cases[] = {
        {"both set, retry succeeds", 1, 1, true, true, 0, 0, true, true, 1, 1},
        {"user set, retry succeeds", 1, 0, true, true, 0, 0, true, false, 1, 1},
        {"user set, retry fails", 1, 0, false, false, 1, 0, true, false, 0, 0},
        {"both set, retry fails", 1, 1, false, false, 1, 1, true, true, 0, 0},
        // Wine's WinINet reads the user's settings only: with the machine's
        // set alone the first attempt already goes direct.
        {"machine set, retry fails", 0, 1, false, false, 0, 1, false, true, 0, 0},
        {"machine set, service answers", 0, 1, true, true, 0, 1, false, false, 1, 0},
        {"neither set, no service", 0, 0, false, false, 0, 0, false, false, 0, 0},
    };
    const std::wstring refusing = TestEnv(L"KX_REFUSING_PROXY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_bProxyDisabled = 0;
        SetProxy(HKEY_CURRENT_USER, c.user, refusing);
        SetProxy(HKEY_LOCAL_MACHINE, c.machine, refusing);
        const uint64_t userWritten = LastWrite(HKEY_CURRENT_USER);
        const uint64_t machineWritten = LastWrite(HKEY_LOCAL_MACHINE);
        ASSERT_NE(userWritten, 0u);
        ASSERT_NE(machineWritten, 0u);
        const std::string path = TestPath("ok", std::to_string(&c - cases));
        const std::wstring url = c.serviceUp ? ServiceUrl(path) : TestEnv(L"KX_NO_SERVICE_URL") + L"/Setup";
        CDictionary params;
        params.Set(L"case", std::wstring(c.name, c.name + strlen(c.name)));
        CHttpRequest request(L"");
        EXPECT_EQ(request.PostForm(params, url), c.succeeds);
        EXPECT_EQ(ProxyEnable(HKEY_CURRENT_USER), c.userAfter);
        EXPECT_EQ(ProxyEnable(HKEY_LOCAL_MACHINE), c.machineAfter);
        EXPECT_EQ(LastWrite(HKEY_CURRENT_USER) != userWritten, c.userWritten);
        EXPECT_EQ(LastWrite(HKEY_LOCAL_MACHINE) != machineWritten, c.machineWritten);
        EXPECT_EQ(ServiceRequests(path).size(), c.requestsAtService);
        EXPECT_EQ(g_bProxyDisabled.load(), c.proxyDisabled);
    }
}

TEST_F(ProxyRecoveryWineTest, WorkingProxyCarriesTheFirstAttempt)
{
    SetProxy(HKEY_CURRENT_USER, 1, TestEnv(L"KX_PROXY"));
    SetProxy(HKEY_LOCAL_MACHINE, 1, TestEnv(L"KX_PROXY"));
    const uint64_t userWritten = LastWrite(HKEY_CURRENT_USER);
    const uint64_t machineWritten = LastWrite(HKEY_LOCAL_MACHINE);
    const std::string path = TestPath("ok");
    CDictionary params;
    params.Set(L"via", L"proxy");
    CHttpRequest request(L"");
    ASSERT_TRUE(request.PostForm(params, ServiceUrl(path)));
    const std::vector<std::string> requests = ServiceRequests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "x-kx-proxy"), "system");  // tinyproxy's header
    EXPECT_EQ(FromHex(Field(requests[0], "body_hex")), "via=proxy");
    EXPECT_EQ(ProxyEnable(HKEY_CURRENT_USER), 1);
    EXPECT_EQ(ProxyEnable(HKEY_LOCAL_MACHINE), 1);
    EXPECT_EQ(LastWrite(HKEY_CURRENT_USER), userWritten);
    EXPECT_EQ(LastWrite(HKEY_LOCAL_MACHINE), machineWritten);
    EXPECT_EQ(g_bProxyDisabled.load(), 0);
}

// A stop from another thread while the service never answers: the exchange
// fails (on Wine only when the receive time-out ends the blocked call) and
// the system's proxy settings are left alone, though the first attempt
// failed with a proxy configured.
struct CStalledExchange {
    CHttpRequest* request;
    std::wstring url;
    bool result = true;
};

DWORD WINAPI RunStalledExchange(void* parameter)
{
    auto* exchange = static_cast<CStalledExchange*>(parameter);
    CDictionary params;
    exchange->result = exchange->request->PostForm(params, exchange->url);
    return 0;
}

TEST_F(ProxyRecoveryWineTest, CloseFromAnotherThreadEndsAStalledExchange)
{
    SetProxy(HKEY_CURRENT_USER, 1, TestEnv(L"KX_PROXY"));
    SetProxy(HKEY_LOCAL_MACHINE, 0, TestEnv(L"KX_PROXY"));
    const uint64_t userWritten = LastWrite(HKEY_CURRENT_USER);
    const std::string path = TestPath("stall");
    CHttpRequest request(L"");
    CStalledExchange exchange{&request, ServiceUrl(path)};
    UniqueKernelHandle thread(CreateThread(nullptr, 0, RunStalledExchange, &exchange, 0, nullptr));
    ASSERT_TRUE(thread);
    // Close once the request has reached the service.
    const DWORD start = GetTickCount();
    while (ServiceRequests(path).empty() && GetTickCount() - start < 30000) Sleep(20);
    ASSERT_EQ(ServiceRequests(path).size(), 1u);
    request.Close();
    ASSERT_EQ(WaitForSingleObject(thread.Get(), 2 * kHttpReceiveTimeoutMs + 30000), WAIT_OBJECT_0);
    EXPECT_FALSE(exchange.result);
    EXPECT_EQ(request.RequestHandle(), nullptr);
    EXPECT_EQ(ProxyEnable(HKEY_CURRENT_USER), 1);
    EXPECT_EQ(LastWrite(HKEY_CURRENT_USER), userWritten);
    EXPECT_EQ(ServiceRequests(path).size(), 1u);  // no direct retry
    EXPECT_EQ(g_bProxyDisabled.load(), 0);
}

// A stop that comes before the exchange has begun is seen all the same: no
// request leaves, and the proxy settings are not touched.
TEST_F(ProxyRecoveryWineTest, CloseBeforeTheExchangeEndsItUnsent)
{
    SetProxy(HKEY_CURRENT_USER, 1, TestEnv(L"KX_PROXY"));
    SetProxy(HKEY_LOCAL_MACHINE, 0, TestEnv(L"KX_PROXY"));
    const uint64_t userWritten = LastWrite(HKEY_CURRENT_USER);
    const std::string path = TestPath("ok");
    CHttpRequest request(L"");
    request.Close();
    CDictionary params;
    EXPECT_FALSE(request.PostForm(params, ServiceUrl(path)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_FALSE(request.Connect(ServiceUrl(path), INTERNET_OPEN_TYPE_DIRECT));
    EXPECT_FALSE(request.OpenRequest(L"POST"));
    EXPECT_EQ(request.RequestHandle(), nullptr);
    EXPECT_TRUE(ServiceRequests(path).empty());
    EXPECT_EQ(ProxyEnable(HKEY_CURRENT_USER), 1);
    EXPECT_EQ(LastWrite(HKEY_CURRENT_USER), userWritten);
    EXPECT_EQ(g_bProxyDisabled.load(), 0);
}

}  // namespace
