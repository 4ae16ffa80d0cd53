#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/dictionary.h"

// One resource of the custom type "XML", looked up in language 1033.
struct XmlResource {
    std::wstring name;           // "#<id>" for a numbered resource
    const char* data = nullptr;  // mapped resource bytes; live for the process
    size_t size = 0;
};

// The embedded argument text (string resource "SETUPARGS", language 1033):
// its characters up to the first NUL. False when the resource is missing.
bool GetEmbeddedArguments(std::wstring& text);
// Parses the embedded argument text, or commandLine when there is none.
void LoadEmbeddedArguments(CValueAccessor& parameters, const std::wstring& commandLine);
std::vector<XmlResource> EnumXmlResources();
// Scans every XML resource into parameters (values found overwrite).
void ReadEmbeddedConfig(CValueAccessor& parameters);
