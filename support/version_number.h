#pragma once

#include <cstdint>
#include <string>

#include "framework/object.h"
#include "support/stringable.h"

// A four-part version (major.minor.build.revision), parsed leniently from
// dotted or comma-separated text. 0.0.0.0 means "no version known".
class CVersionNumber : public CObject, public CStringable {
public:
    CVersionNumber() = default;
    explicit CVersionNumber(const std::wstring& text) { FromString(text); }
    CVersionNumber(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision)
        : major(major), minor(minor), build(build), revision(revision) {}
    CVersionNumber(const CVersionNumber&) = default;
    CVersionNumber& operator=(const CVersionNumber&) = default;

    // Four parts, each printed as a signed 32-bit number (4294967295 is -1).
    std::wstring ToString() const override;
    void FromString(const std::wstring& text) override;

    // -1, 0 or +1, comparing the parts in order as unsigned numbers.
    int Compare(const CVersionNumber& other) const;
    bool IsZero() const { return major == 0 && minor == 0 && build == 0 && revision == 0; }

    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t revision = 0;
};
