// Embedded XML configuration scanner: any bytes must scan, and only the five
// recognised parameters may be set, to single tokens.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/embedded_config.h"

namespace {

std::wstring Latin1ToWide(std::string_view text)
{
    std::wstring wide;
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

bool IsRecognised(const std::wstring& key)
{
    for (const wchar_t* known : {L"skip_64check", L"alt_home", L"product_alturls", L"do_tracking", L"rk"})
        if (key == known) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fuzzer's buffer is exactly size bytes: a read past it is reported.
    CDictionary parameters;
    ScanEmbeddedConfig(reinterpret_cast<const char*>(data), size, parameters, Latin1ToWide);

    std::wstring key;
    std::wstring value;
    for (POSITION pos = parameters.GetStartPosition(); pos;) {
        parameters.GetNextAssoc(pos, key, value);
        if (!IsRecognised(key) || value.empty() || value == L"value") __builtin_trap();
        if (value.find_first_of(std::wstring(L" =\t\n\"\0", 6)) != std::wstring::npos) __builtin_trap();
    }
    return 0;
}
