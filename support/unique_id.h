#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "framework/object.h"
#include "support/stringable.h"

// A 128-bit identifier (such as a Windows Installer product code) in the
// standard in-memory layout: 32-bit, 16-bit, 16-bit, then 8 bytes.
struct UniqueIdValue {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    bool operator==(const UniqueIdValue&) const = default;
};

class CUniqueID : public CObject, public CStringable {
public:
    CUniqueID() = default;
    explicit CUniqueID(const std::wstring& text) { FromString(text); }

    // Accepts the 36-character hyphenated form, with any number of leading
    // "{" and trailing "}"; anything else gives the all-zero identifier.
    void FromString(const std::wstring& text) override;
    // Lower-case hyphenated text, without braces.
    std::wstring ToString() const override { return Format(false, false); }
    std::wstring Format(bool upperCase, bool braces) const;
    int Compare(const CUniqueID& other) const;

    UniqueIdValue id;
};

// Reads the 8-4-4-4-12 hexadecimal form; false (and id untouched) otherwise.
bool ParseUuidText(const std::wstring& text, UniqueIdValue& id);
std::wstring FormatUuidText(const UniqueIdValue& id);
