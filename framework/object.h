#pragma once

// Root of the framework's class tree: value objects and exceptions derive
// from it so that they can be owned and destroyed through a base pointer.
class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
