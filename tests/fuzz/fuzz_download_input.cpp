// What servers and local browser files hand the downloader: reply header
// texts, URLs, a default-browser command and a Firefox prefs.js. Any input
// must be read without a fault, and what is accepted must say what the text
// says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/browser_proxy.h"
#include "download/segment_plan.h"
#include "download/url_info.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = FuzzText(data, size);

    uint64_t length = 0;
    if (ParseContentLength(text, length)) {
        // Digits only, naming this number (leading zeros allowed).
        const size_t digits = text.find_first_not_of(L'0');
        Check(digits == std::wstring::npos ? length == 0 : text.substr(digits) == std::to_wstring(length));
    }

    CContentRange range;
    if (ParseContentRange(text, range)) {
        const uint64_t first = range.first;
        Check(range.first <= range.last && (range.size == 0 || range.last < range.size));
        Check(IsBytesRangeUnit(text.substr(0, 5)));
        const size_t number = text.find_first_not_of(L' ', 5);
        Check(number != std::wstring::npos);
        const size_t dash = text.find(L'-', number);
        Check(dash != std::wstring::npos);
        uint64_t again = 0;
        Check(ParseContentLength(text.substr(number, dash - number), again) && again == first);
    }

    const CUrlInfo url(L"http://" + text);
    Check(url.host.find(L'/') == std::wstring::npos);
    Check(!url.object.empty() && url.object[0] == L'/');
    const std::wstring name = url.HostName();
    Check(name.size() <= url.host.size());
    Check(url.UserName().size() + url.Password().size() <= url.host.size());
    const uint16_t port = url.Port();
    if (port != 0 && port != 80) Check(url.host.find(std::to_wstring(port)) != std::wstring::npos);

    const std::wstring browser = BrowserNameFromCommand(text);
    Check(browser.size() <= text.size());

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const CFirefoxProxyPrefs prefs = ScanFirefoxPrefs(bytes);
    Check(prefs.matchedLines <= 3);
    std::string proxy;
    if (FirefoxProxyText(prefs, proxy)) Check(proxy.size() <= prefs.host.size() + 1 + prefs.port.size());
    return 0;
}
