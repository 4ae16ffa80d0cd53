/*
 * Loads setup input embedded in the program's own module: an argument string resource and any
 * resources of type XML, all looked up in US English. Resource bytes come from LockResource and
 * are used in place. ReadEmbeddedConfig scans the XML resources in enumeration order, so when two
 * set the same name the later one wins.
 */
#include "app/embedded_resources.h"

#include <windows.h>

#include "app/embedded_config.h"
#include "support/ansi_text.h"
#include "support/decimal_text.h"

namespace {

const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const wchar_t kXmlType[] = L"XML";

bool LoadResourceBytes(const wchar_t* type, const wchar_t* name, const char*& data, size_t& size)
{
    HRSRC found = FindResourceExW(nullptr, type, name, kEnglishUs);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (!loaded) return false;
    data = static_cast<const char*>(LockResource(loaded));
    size = SizeofResource(nullptr, found);
    return data != nullptr;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context)
{
    // Numbered resources are recorded as "#<id>", the string form FindResourceExW accepts for an
    // integer id, so every collected name can be passed back through c_str.
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(context);
    if (IS_INTRESOURCE(name))
        names->push_back(L"#" + DecimalText(static_cast<int64_t>(reinterpret_cast<ULONG_PTR>(name))));
    else
        names->push_back(name);
    return TRUE;
}

std::wstring AnsiToWideView(std::string_view text)
{
    return ToWide(text);
}

}  // namespace

bool GetEmbeddedArguments(std::wstring& text)
{
    const char* data = nullptr;
    size_t size = 0;
    if (!LoadResourceBytes(RT_STRING, L"SETUPARGS", data, size)) return false;
    // The bytes are read as UTF-16; an odd trailing byte is dropped by the division.
    text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    if (size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return true;
}

void LoadEmbeddedArguments(CValueAccessor& parameters, const std::wstring& commandLine)
{
    std::wstring text;
    // An embedded text replaces the command line entirely; the two are never combined.
    parameters.Parse(GetEmbeddedArguments(text) ? text : commandLine);
}

std::vector<XmlResource> EnumXmlResources()
{
    std::vector<std::wstring> names;
    EnumResourceNamesW(nullptr, kXmlType, &CollectName, reinterpret_cast<LONG_PTR>(&names));
    std::vector<XmlResource> resources;
    for (const std::wstring& name : names) {
        XmlResource resource;
        resource.name = name;
        if (LoadResourceBytes(kXmlType, name.c_str(), resource.data, resource.size)) resources.push_back(resource);
    }
    return resources;
}

void ReadEmbeddedConfig(CValueAccessor& parameters)
{
    for (const XmlResource& resource : EnumXmlResources())
        ScanEmbeddedConfig(resource.data, resource.size, parameters, &AnsiToWideView);
}
