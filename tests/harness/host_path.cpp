/*
 * Turns a host path into its Windows form under Wine.
 */
#include "tests/harness/host_path.h"

std::wstring HostPathToWindows(const std::string& path)
{
    std::wstring windowsPath = path.rfind('/', 0) == 0 ? L"Z:" : L"";
    // Each byte widens unchanged.
    for (char c : path) windowsPath += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return windowsPath;
}
