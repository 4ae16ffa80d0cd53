/*
 * Path helpers for the output file and checks on what a download is given. ParentFolder and
 * JoinPath work with either separator; CheckDownloadFileName refuses names taken from a URL that
 * are not a single valid name for Windows; DownloadUrlRefusal and DownloadPathRefusal check scheme
 * and length. Each returns an empty string when it has nothing to refuse, else the reason as text.
 */
#include "download/target_path.h"


namespace {
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
}  // namespace

std::wstring ParentFolder(const std::wstring& path)
{
    // The last separator of either kind, so mixed paths split at the final component.
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    // "C:\name" and "/name": the folder is the root itself, separator included.
    const bool root = last == 0 || (last == 2 && path[1] == L':');
    return path.substr(0, root ? last + 1 : last);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder yields the bare name, and a folder ending in a separator keeps that one.
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    // The separator the folder already uses: "/" only in a path written with it.
    const bool slashes = folder.find(L'/') != std::wstring::npos && folder.find(L'\\') == std::wstring::npos;
    return folder + (slashes ? L'/' : L'\\') + name;
}

namespace {

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The name's part before its first dot, without trailing spaces (Windows
// ignores them), names a device.
bool IsDeviceName(const std::wstring& name)
{
    // With no dot, npos takes the whole name.
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = Upper(c);
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    // COM and LPT names need exactly 4 characters, so "COM10" and "LPT0" pass.
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
    // Digits 1 to 9, and the superscripts one, two and three that Windows also takes.
    const wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

}  // namespace

std::wstring CheckDownloadFileName(const std::wstring& name)
{
    if (name.empty()) return L"the name is empty";
    // The length counts wchar_t units.
    if (name.size() > 255) return L"the name is longer than 255 characters";
    if (name == L"." || name == L"..") return L"the name is a folder reference";
    for (const wchar_t c : name) {
        // DEL (0x7F) is refused with the characters below space.
        if (c < 0x20 || c == 0x7F) return L"the name holds a control character";
        if (std::wstring(L"\\/:<>\"|?*").find(c) != std::wstring::npos)
            return std::wstring(L"the name holds the character '") + c + L"'";
    }
    // Checked after the character loop, so "..." is refused here.
    if (name.back() == L'.' || name.back() == L' ') return L"the name ends with a dot or a space";
    if (IsDeviceName(name)) return L"the name is a device name";
    return std::wstring();
}

namespace {

constexpr size_t kMaxUrlLength = 260;
constexpr size_t kMinPathLength = 3;
constexpr size_t kMaxPathLength = 260;

bool HasHttpScheme(const std::wstring& url)
{
    static const wchar_t kScheme[] = L"http://";
    // The first 7 characters are compared in any case; "http:/" is too short.
    if (url.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        if (Upper(url[i]) != Upper(kScheme[i])) return false;
    }
    return true;
}

}  // namespace

std::wstring DownloadUrlRefusal(const std::wstring& url)
{
    if (!HasHttpScheme(url)) return L"only http:// addresses are downloaded";
    // The scheme is checked first, so a long address of another scheme reports its scheme.
    if (url.size() > kMaxUrlLength) return L"the address is longer than 260 characters";
    return L"";
}

std::wstring DownloadPathRefusal(const std::wstring& path)
{
    if (path.size() < kMinPathLength) return L"the file's path is too short";
    if (path.size() > kMaxPathLength) return L"the file's path is longer than 260 characters";
    return L"";
}
