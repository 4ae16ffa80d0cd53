#pragma once

#include <string>

// Value objects that convert to and from text. FromString never fails:
// unparsable input gives the object's zero value.
class CStringable {
public:
    virtual ~CStringable() = default;
    virtual std::wstring ToString() const = 0;
    virtual void FromString(const std::wstring& text) = 0;
};
