// Tracking commands and "KXWEBHOME" values: whatever the text, the URL stays
// inside its buffer, and a URL that may be requested names a web host that
// the text itself named.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include "service/tracking_rules.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

constexpr wchar_t kSite[] = L"http://site.example";

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

// A port written after the host is one the system would connect to as it
// stands: 1 to 65535, never one it would wrap or replace by the default.
void CheckPort(const std::wstring& url)
{
    const std::size_t hostStart = url.find(L"://") + 3;
    const std::wstring authority = url.substr(hostStart, url.find_first_of(L"/?#", hostStart) - hostStart);
    std::size_t colon = std::wstring::npos;
    if (authority.compare(0, 1, L"[") == 0) {
        const std::size_t close = authority.find(L']');
        if (close != std::wstring::npos && close + 1 < authority.size() && authority[close + 1] == L':') colon = close + 1;
    } else {
        colon = authority.find(L':');
    }
    if (colon == std::wstring::npos) return;
    const std::wstring digits = authority.substr(colon + 1);
    Check(!digits.empty() && digits.size() <= 5);
    unsigned long port = 0;
    for (wchar_t c : digits) {
        Check(c >= L'0' && c <= L'9');
        port = port * 10 + static_cast<unsigned long>(c - L'0');
    }
    Check(port >= 1 && port <= 65535);
}

void CheckCommand(const std::wstring& command)
{
    const wchar_t* url = ParseTrackingArgs(command, kSite);
    Check(url == GetTrackingUrl());
    const std::size_t length = std::wcslen(url);
    Check(length < kTrackingUrlCapacity);
    const std::wstring page = GetTrackingPage();
    const ETrackingUrlCheck check = CheckTrackingUrl();
    if (check == ETrackingUrlCheck::TooLong) Check(length == 0);
    if (check == ETrackingUrlCheck::Usable) {
        Check(IsWebAddress(url));
        // The page is the end of the URL; the rest is the built-in site or a
        // "kxsite:" value that the command holds.
        const std::wstring text(url);
        Check(text.size() >= page.size() && text.compare(text.size() - page.size(), page.size(), page) == 0);
        const std::wstring site = text.substr(0, text.size() - page.size());
        Check(site == kSite || command.find(site) != std::wstring::npos);
        CheckPort(text);
    }
    GetTrackingValueName();
    FreeTracking();
    Check(GetTrackingUrl() == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = FuzzText(data, size);
    CheckCommand(text);
    if (const auto command = AlternateTrackingCommand(text)) {
        Check(command->find_first_of(L" \t\n", 0) == command->find(L" kxtrackpoint:1"));
        CheckCommand(*command);
    }
    return 0;
}
