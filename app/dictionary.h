#pragma once

#include <string>
#include <unordered_map>

#include "framework/object.h"

// Opaque iteration position; null after the last pair.
using POSITION = const void*;

// Key/value interface over the setup parameters. Keys compare exactly
// (case-sensitive); the empty key is valid. Used by one thread at a time.
class CValueAccessor {
public:
    virtual ~CValueAccessor() = default;

    virtual bool Has(const std::wstring& key) const = 0;
    virtual size_t GetCount() const = 0;
    // The key's value; a missing key is inserted with an empty value first.
    virtual std::wstring& Get(const std::wstring& key) = 0;
    virtual bool Remove(const std::wstring& key) = 0;
    virtual void RemoveAll() = 0;
    virtual POSITION GetStartPosition() const = 0;
    virtual void GetNextAssoc(POSITION& position, std::wstring& key, std::wstring& value) const = 0;
    virtual bool Rename(const std::wstring& oldKey, const std::wstring& newKey) = 0;
    virtual void Assign(const CValueAccessor& other) = 0;
    virtual void Merge(const CValueAccessor& other) = 0;
    // Writes ToText(true, " ") and a line feed to the debugger channel.
    virtual void Dump() const = 0;

    // Copies the value out when the key is present; never inserts.
    bool TryGet(const std::wstring& key, std::wstring& value) const;

    // key=value, or key="value" with double quotes escaped when quoteAll is
    // set or the value holds a space.
    static std::wstring FormatPair(const std::wstring& key, const std::wstring& value, bool quoteAll);
    std::wstring ToText(bool quoteAll, const std::wstring& separator) const;
    // Reads key=value text (values optionally quoted with " or '; backslash
    // escapes the opening quote character). Never fails.
    void Parse(const std::wstring& text);
};

// The setup parameter dictionary: owns its values.
class CDictionary : public CObject, public CValueAccessor {
public:
    CDictionary() = default;
    CDictionary(const CDictionary& other) : CObject(other), CValueAccessor(other), m_map(other.m_map) {}
    CDictionary& operator=(const CDictionary& other)
    {
        m_map = other.m_map;
        return *this;
    }

    // Overwrites or inserts; returns the stored value.
    virtual std::wstring& Set(const std::wstring& key, const std::wstring& value);

    bool Has(const std::wstring& key) const override;
    size_t GetCount() const override;
    std::wstring& Get(const std::wstring& key) override;
    bool Remove(const std::wstring& key) override;
    void RemoveAll() override;
    POSITION GetStartPosition() const override;
    void GetNextAssoc(POSITION& position, std::wstring& key, std::wstring& value) const override;
    bool Rename(const std::wstring& oldKey, const std::wstring& newKey) override;
    void Assign(const CValueAccessor& other) override;
    void Merge(const CValueAccessor& other) override;
    void Dump() const override;

private:
    // Node-based: references to values stay valid until their key is removed.
    using Map = std::unordered_map<std::wstring, std::wstring>;
    Map m_map;
};
