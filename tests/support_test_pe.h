#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test helper: reads resources out of a PE image (an .exe or .dll file)
// without the operating system, so that parsers of resource data can be
// checked against real files on any build machine.

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The bytes of the first resource of the given numeric type (first name,
// first language) in image. False, with a reason in error, when the image is
// not a PE file, has no such resource, or any offset points outside it.
bool FindFirstResource(const std::vector<uint8_t>& image, uint16_t type, std::vector<uint8_t>& bytes,
                       std::string& error);
