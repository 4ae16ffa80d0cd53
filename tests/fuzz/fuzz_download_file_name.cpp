// File names a server hands the downloader: the last component of a URL,
// which becomes a file inside the target folder. Whatever the text, a name
// that is accepted stays a plain name inside that folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/target_path.h"
#include "download/url_info.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

void CheckAccepted(const std::wstring& name)
{
    if (!CheckDownloadFileName(name).empty()) return;
    Check(!name.empty() && name.size() <= 255);
    Check(name != L"." && name != L"..");
    Check(name.back() != L'.' && name.back() != L' ');
    for (const wchar_t c : name) Check(c >= 0x20 && c != 0x7F && std::wstring(L"\\/:<>\"|?*").find(c) == std::wstring::npos);
    // Joined to a folder, it names an entry of that very folder.
    for (const std::wstring folder : {L"C:\\Downloads", L"/downloads"}) Check(ParentFolder(JoinPath(folder, name)) == folder);
    // No device, whatever the case, with or without an extension.
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = static_cast<wchar_t>(c >= L'a' && c <= L'z' ? c - 32 : c);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM9", L"LPT1", L"LPT9", L"CONIN$"})
        Check(base != device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = FuzzText(data, size);
    CheckAccepted(text);
    // As the downloader meets it: the part of a URL after its last "/".
    const CUrlInfo url(L"http://127.0.0.1/files/" + text);
    CheckAccepted(url.fileName);
    return 0;
}
