// Proxy discovery under Wine: the default browser in Wine's registry, the
// browser's own files under the user's profile, the system's proxy settings,
// and two real proxies on loopback (tinyproxy, each adding a header naming
// itself, which the origin server logs). Everything the tests change is put
// back.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/download/download_test_env.h"

namespace {

// One registry value as it was, put back on destruction (removed when it did
// not exist).
class CSavedRegistryValue {
public:
    // Reads the value in two calls: the first passes no buffer and only learns the type and byte
    // size, and the second fills m_data. If the key cannot be opened, or either read fails,
    // m_existed stays false, so the destructor deletes the value instead of restoring it.
    CSavedRegistryValue(HKEY root, const std::wstring& subKey, const std::wstring& name)
        : m_root(root), m_subKey(subKey), m_name(name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_data.resize(size);
            m_existed = RegQueryValueExW(key, name.c_str(), nullptr, &m_type, m_data.data(), &size) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
    }
    // RegCreateKeyExW opens the key or creates it, so the value can be put back even when the test
    // removed the key. If the key cannot be opened at all, nothing is restored.
    ~CSavedRegistryValue()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(m_root, m_subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        // Writes back the exact original type and bytes, so a REG_DWORD or REG_EXPAND_SZ returns
        // unchanged.
        if (m_existed)
            RegSetValueExW(key, m_name.c_str(), 0, m_type, m_data.data(), static_cast<DWORD>(m_data.size()));
        else
            RegDeleteValueW(key, m_name.c_str());
        RegCloseKey(key);
    }
    // Copying is disabled: two copies would each restore on destruction, and the later one would
    // overwrite whatever happened in between.
    CSavedRegistryValue(const CSavedRegistryValue&) = delete;
    CSavedRegistryValue& operator=(const CSavedRegistryValue&) = delete;

private:
    HKEY m_root;
    std::wstring m_subKey;
    std::wstring m_name;
    bool m_existed = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

void SetRegistryString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The byte count includes the terminating null: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    // ASSERT_EQ on the create only returns from this helper; it does not stop the calling test.
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void SetRegistryDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // A DWORD is stored as its 4 raw bytes.
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Files the test writes under the user's profile; the folders it had to
// create are removed again, files that existed get their content back.
class CScratchFiles {
public:
    // Files are handled first, so the folders can be empty when they are removed. Folders go in
    // reverse order of creation, deepest first. RemoveDirectoryW fails on a folder that is not
    // empty, so a folder that gained other content stays.
    ~CScratchFiles()
    {
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
            if (it->existed) WriteAll(it->path, it->content);
            else DeleteFileW(it->path.c_str());
        }
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) RemoveDirectoryW(it->c_str());
    }

    // The original is saved before anything changes; the parent folder is the path up to its last
    // backslash.
    void Write(const std::wstring& path, const std::string& content)
    {
        Save(path);
        MakeFolders(path.substr(0, path.rfind(L'\\')));
        WriteAll(path, content);
    }
    // The file is saved first, so a file that existed gets its content back even though the test
    // deletes it.
    void Remove(const std::wstring& path)
    {
        Save(path);
        DeleteFileW(path.c_str());
    }

private:
    struct Saved {
        std::wstring path;
        bool existed;
        std::string content;
    };

    // Keeps what a file held before the test first touched it.
    void Save(const std::wstring& path)
    {
        // Only the first touch is recorded: a second Write of the same path must not replace the
        // snapshot of the original with the test's own content.
        for (const Saved& saved : m_files)
            if (saved.path == path) return;
        Saved saved{path, FileExistsW(path), {}};
        if (saved.existed) saved.content = ReadAll(path);
        m_files.push_back(saved);
    }
    void MakeFolders(const std::wstring& folder)
    {
        if (folder.size() <= 3 || FileExistsW(folder)) return;
        MakeFolders(folder.substr(0, folder.rfind(L'\\')));
        if (CreateDirectoryW(folder.c_str(), nullptr)) m_folders.push_back(folder);
    }
    // Reads 4096-byte blocks until ReadFile fails or returns 0 bytes at end of file. A file that
    // cannot be opened gives an empty string.
    static std::string ReadAll(const std::wstring& path)
    {
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        std::string text;
        char block[4096];
        DWORD got = 0;
        while (file && ReadFile(file.Get(), block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
        return text;
    }
    // CREATE_ALWAYS truncates an existing file. The ASSERTs here only return from this helper,
    // including when the helper is called from the destructor.
    static void WriteAll(const std::wstring& path, const std::string& content)
    {
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file) << Utf8(path);
        ASSERT_TRUE(WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    }

    std::vector<Saved> m_files;
    std::vector<std::wstring> m_folders;
};

// The default value of this HKEY_CLASSES_ROOT key is the command that opens http links; each case
// writes a browser's command line into it.
const wchar_t kBrowserKey[] = L"http\\shell\\open\\command";
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The route every request must take. The test checks it against the header each proxy adds, as
// logged by the origin, and against the two proxies' own logs.
enum class EVia { kDirect, kBrowserProxy, kSystemProxy };

struct ProxyCase {
    const char* name;
    const wchar_t* browserCommand;
    // Firefox: profiles.ini and prefs.js (a null prefs.js is not written).
    const char* profilesIni;
    const char* prefs;
    // Opera: opera6.ini (null: not written).
    const char* operaIni;
    bool ignoreProxy;
    EVia via;
    std::vector<std::wstring> lines;  // log lines that must appear ("$P" is the browser's proxy)
};

class ProxyWine : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t profile[MAX_PATH];
        // ExpandEnvironmentStringsW returns 0 on failure.
        ASSERT_NE(ExpandEnvironmentStringsW(L"%USERPROFILE%", profile, MAX_PATH), 0u);
        appData = std::wstring(profile) + L"\\Application Data";
        browserProxy = TestEnv(L"KX_BROWSER_PROXY");
        // The system's settings name the other proxy, so that the
        // preconfigured session is told apart from a direct one.
        SetRegistryDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 1);
        // ProxyOverride is set empty so that no host bypasses the system proxy.
        SetRegistryString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", TestEnv(L"KX_SYSTEM_PROXY"));
        SetRegistryString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride", L"");
    }

    // Each loop searches again from the start after every replacement, so every occurrence is
    // replaced. "$P" is replaced before "$A". Example: "'$P'" becomes "'host:port'".
    std::wstring Expand(std::wstring text) const
    {
        for (size_t at; (at = text.find(L"$P")) != std::wstring::npos;) text.replace(at, 2, browserProxy);
        for (size_t at; (at = text.find(L"$A")) != std::wstring::npos;) text.replace(at, 2, appData);
        return text;
    }
    // The narrow text goes to wide, is expanded, and comes back as UTF-8, which is the form the
    // file writes take.
    std::string Expand(const char* text) const { return Utf8(Expand(Widen(text))); }

    // These members are built when the fixture is constructed, before SetUp changes the same
    // values. They are destroyed after the test in reverse order of declaration, so the files are
    // restored first and then these four values.
    CSavedRegistryValue savedBrowser{HKEY_CLASSES_ROOT, kBrowserKey, L""};
    CSavedRegistryValue savedEnable{HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable"};
    CSavedRegistryValue savedServer{HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer"};
    CSavedRegistryValue savedOverride{HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride"};
    CScratchFiles files;
    std::wstring appData;
    std::wstring browserProxy;
};

const wchar_t kFirefox[] = L"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"";
const wchar_t kOpera[] = L"\"C:\\Program Files\\Opera\\opera.exe\" \"%1\"";
const wchar_t kExplorer[] = L"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome";
const char kRelativeProfile[] = "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\n"
                                "IsRelative=1\r\nPath=Profiles/kx.default\r\n";
const char kManualPrefs[] = "# Mozilla User Preferences\r\n"
                            "user_pref(\"browser.startup.homepage\", \"about:blank\");\r\n"
                            "user_pref(\"network.proxy.http\", \"$HOST\");\r\n"
                            "user_pref(\"network.proxy.http_port\", $PORT);\r\n"
                            "user_pref(\"network.proxy.type\", 1);\r\n";

TEST_F(ProxyWine, SessionFollowsTheDefaultBrowser)
{
    // The proxy is split at its first ':'. Without a ':', find returns npos, npos + 1 wraps to 0,
    // and both host and port become the whole string.
    const std::wstring port = browserProxy.substr(browserProxy.find(L':') + 1);
    const std::string host = Utf8(browserProxy.substr(0, browserProxy.find(L':')));
    std::string manual = kManualPrefs;
    // "$HOST" and "$PORT" are each 5 characters long, and only the first occurrence of each is
    // replaced.
    manual.replace(manual.find("$HOST"), 5, host);
    manual.replace(manual.find("$PORT"), 5, Utf8(port));
    // The same server with type 0: the expected log line reports an empty proxy, so this type
    // discards the server.
    const std::string direct = "user_pref(\"network.proxy.http\", \"" + host + "\");\n"
                               "user_pref(\"network.proxy.http_port\", " + Utf8(port) + ");\n"
                               "user_pref(\"network.proxy.type\", 0);\n";
    const std::string noType = "user_pref(\"network.proxy.http\", \"" + host + "\");\n";
    const std::string autoDetect = "user_pref(\"network.proxy.type\", 4);\n";
    const std::string absoluteIni = "[Profile0]\r\nIsRelative=0\r\nPath=$A\\KxProfile\r\n";
    // The prefs texts are written as they are, not expanded, because manual already carries the
    // host and port. The ini texts are expanded for $P and $A.
    const ProxyCase cases[] = {
        {"firefox, manual proxy", kFirefox, kRelativeProfile, manual.c_str(), nullptr, false, EVia::kBrowserProxy,
         {L"The web browser: firefox, detected as system default", L"Quering FireFox configuration settings...",
          L"Completed. The following: '$P' proxy server has been detected.", L"Creating session with proxy connection.",
          L"Completed."}},
        {"firefox, manual proxy, proxies ignored", kFirefox, kRelativeProfile, manual.c_str(), nullptr, true,
         EVia::kDirect,
         {L"Completed. The following: '$P' proxy server has been detected.",
          L"Creating session with dirrect connection.", L"Completed."}},
        {"firefox, type 0", kFirefox, kRelativeProfile, direct.c_str(), nullptr, false, EVia::kDirect,
         {L"Completed. The following: '' proxy server has been detected.", L"Creating session with dirrect connection."}},
        {"firefox, no type line", kFirefox, kRelativeProfile, noType.c_str(), nullptr, false, EVia::kDirect,
         {L"Creating session with dirrect connection."}},
        {"firefox, type 4", kFirefox, kRelativeProfile, autoDetect.c_str(), nullptr, false, EVia::kSystemProxy,
         {L"Quering FireFox configuration settings...", L"Creating default session with preconfig from registery."}},
        {"firefox, absolute profile folder", kFirefox, absoluteIni.c_str(), manual.c_str(), nullptr, false,
         EVia::kBrowserProxy, {L"Creating session with proxy connection."}},
        {"firefox, no prefs.js", kFirefox, kRelativeProfile, nullptr, nullptr, false, EVia::kSystemProxy,
         {L"-503: CDownloader::GetDefaultWebBrowser, failed to open FireFox configuration settings "
          L"\"$A\\Mozilla\\Firefox\\Profiles\\kx.default\\prefs.js\" file",
          L"Creating default session with preconfig from registery."}},
        {"opera, proxy", kOpera, nullptr, nullptr, "[PROXY]\r\nUse HTTP=1\r\nHTTP Server=$P\r\n", false,
         EVia::kBrowserProxy,
         {L"The web browser: opera, detected as system default", L"Quering Opera configuration settings...",
          L"Completed. The following: '$P' proxy server detected.", L"Creating session with proxy connection."}},
        {"opera, proxy without server", kOpera, nullptr, nullptr, "[PROXY]\r\nUse HTTP=1\r\nHTTP Server=\r\n", false,
         EVia::kSystemProxy,
         {L"-503: CDownloader::GetOperaProxySettings, failed on reading Opera configuration settings "
          L"\"$A\\Opera\\Opera\\profile\\opera6.ini\" file",
          L"Creating default session with preconfig from registery."}},
        {"opera, proxy off", kOpera, nullptr, nullptr, "[PROXY]\r\nUse HTTP=0\r\nHTTP Server=$P\r\n", false,
         EVia::kSystemProxy, {L"Creating default session with preconfig from registery."}},
        {"other browser", kExplorer, nullptr, nullptr, nullptr, false, EVia::kSystemProxy,
         {L"The web browser: iexplore, detected as system default",
          L"Creating default session with preconfig from registery."}},
        {"other browser, proxies ignored", kExplorer, nullptr, nullptr, nullptr, true, EVia::kDirect,
         {L"Creating default session with ignoring proxy from registery."}},
    };
    const std::wstring firefoxFolder = appData + L"\\Mozilla\\Firefox";
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = UniqueTag();
        SetRegistryString(HKEY_CLASSES_ROOT, kBrowserKey, L"", c.browserCommand);
        // All four browser files are removed at the start of each case so that no file from an
        // earlier case is read. Write then recreates only the ones this case names.
        files.Remove(firefoxFolder + L"\\profiles.ini");
        files.Remove(firefoxFolder + L"\\Profiles\\kx.default\\prefs.js");
        files.Remove(appData + L"\\KxProfile\\prefs.js");
        files.Remove(appData + L"\\Opera\\Opera\\profile\\opera6.ini");
        if (c.profilesIni) files.Write(firefoxFolder + L"\\profiles.ini", Expand(c.profilesIni));
        if (c.prefs) {
            // Only a profiles.ini containing "IsRelative=0" moves prefs.js to the absolute folder.
            // Every case that sets prefs also sets profilesIni, which this line needs.
            const bool absolute = std::string(c.profilesIni).find("IsRelative=0") != std::string::npos;
            files.Write(absolute ? appData + L"\\KxProfile\\prefs.js" : firefoxFolder + L"\\Profiles\\kx.default\\prefs.js",
                        c.prefs);
        }
        if (c.operaIni) files.Write(appData + L"\\Opera\\Opera\\profile\\opera6.ini", Expand(c.operaIni));

        const std::wstring out = TestEnv(L"KX_SCRATCH") + L"\\proxy.bin";
        // Large enough for five segments: every one of them goes the same way.
        CTestDownloader downloader(TestEnv(L"KX_ORIGIN_URL") + L"/f10000000.bin?tag=" + Widen(tag), out, c.ignoreProxy);
        downloader.SetMaxSegments(5);
        // On failure, ASSERT_EQ ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        EXPECT_EQ(FileSha256(out), FileSha256(TestEnv(L"KX_FILES") + L"\\f10000000.bin"));
        for (const std::wstring& line : c.lines) EXPECT_TRUE(downloader.HasLine(Expand(line))) << Utf8(Expand(line));

        // Five requests are expected, one per segment. Each must carry the header of the expected
        // proxy: "browser", "system", or nothing for a direct connection.
        const std::vector<CLoggedRequest> requests = FaultRequests(tag, L"KX_ORIGIN_LOG");
        EXPECT_EQ(requests.size(), 5u);
        const char* expected = c.via == EVia::kBrowserProxy ? "browser" : c.via == EVia::kSystemProxy ? "system" : "";
        for (const CLoggedRequest& request : requests) EXPECT_EQ(request.proxy, expected) << request.line;
        // The tag must appear in the log of the one proxy the route used, and in no other.
        EXPECT_EQ(CountFileLines(TestEnv(L"KX_BROWSER_PROXY_LOG"), tag) > 0, c.via == EVia::kBrowserProxy);
        EXPECT_EQ(CountFileLines(TestEnv(L"KX_SYSTEM_PROXY_LOG"), tag) > 0, c.via == EVia::kSystemProxy);
        // HasFailure counts the whole test, so once one case fails, the log is printed for every
        // later case too.
        if (HasFailure()) std::cout << "downloader log:\n" << Utf8(downloader.AllLines());
    }
}

}  // namespace
