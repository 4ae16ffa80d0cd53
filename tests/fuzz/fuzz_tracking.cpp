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
