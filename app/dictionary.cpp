/*
 * Stores setup parameters as string pairs and converts them to and from one line of text.
 * CValueAccessor holds the text logic (Parse, ToText, FormatPair, TryGet), written only against
 * its virtual members, and CDictionary supplies those members over an unordered_map. Parse writes
 * through Get, so parsed pairs overwrite or add while other keys stay. A POSITION is the address
 * of a map node, and the next one is found by looking that node's key up again.
 */
#include "app/dictionary.h"

#include <cwctype>

#include "framework/debug_output.h"

namespace {

// Strips every character iswspace accepts (space, tab, CR, LF, vertical tab, form feed) from both
// ends; an empty or all-space text gives an empty string.
std::wstring Trim(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::iswspace(static_cast<wint_t>(text[first]))) ++first;
    while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // The next search starts after the inserted text, so a replacement that contains the searched
    // text, such as a quote turned into backslash and quote, is not found again.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

bool CValueAccessor::TryGet(const std::wstring& key, std::wstring& value) const
{
    if (!Has(key)) return false;
    // Has has already ruled out insertion, so casting away const to reach the non-const Get only
    // reads.
    value = const_cast<CValueAccessor*>(this)->Get(key);
    return true;
}

std::wstring CValueAccessor::FormatPair(const std::wstring& key, const std::wstring& value, bool quoteAll)
{
    // Only a space forces quoting: a value with a tab or a bare double quote is written unquoted
    // and unescaped.
    if (!quoteAll && value.find(L' ') == std::wstring::npos) return key + L"=" + value;
    std::wstring escaped = value;
    ReplaceAll(escaped, L"\"", L"\\\"");
    return key + L"=\"" + escaped + L"\"";
}

std::wstring CValueAccessor::ToText(bool quoteAll, const std::wstring& separator) const
{
    std::wstring text;
    std::wstring key;
    std::wstring value;
    bool first = true;
    for (POSITION pos = GetStartPosition(); pos;) {
        GetNextAssoc(pos, key, value);
        if (!first) text += separator;
        text += FormatPair(key, value, quoteAll);
        first = false;
    }
    return text;
}

void CValueAccessor::Parse(const std::wstring& text)
{
    const size_t length = text.size();
    size_t start = 0;
    size_t eq = text.find(L'=');
    // Every pass after the first has eq > start >= 1; the first pass also runs
    // for a text that begins with "=" (the empty key).
    while (eq != std::wstring::npos) {
        std::wstring key = text.substr(start, eq - start);
        std::wstring value;
        size_t valueEnd;
        const size_t p = eq + 1;
        // A "=" as the last character gives its key an empty value, as in x=1 a=.
        if (p >= length) {
            valueEnd = eq;
        } else if (text[p] == L'"' || text[p] == L'\'') {
            const wchar_t quote = text[p];
            size_t close = text.find(quote, p + 1);
            while (close != std::wstring::npos && text[close - 1] == L'\\') close = text.find(quote, close + 1);
            if (close == std::wstring::npos) {
                value = text.substr(p + 1);
                valueEnd = length;
            } else {
                value = text.substr(p + 1, close - p - 1);
                valueEnd = close;
            }
            // Only the opening quote character is unescaped, so inside double quotes a backslash
            // before ' stays.
            ReplaceAll(value, std::wstring{L'\\', quote}, std::wstring{quote});
        } else {
            size_t space = text.find(L' ', p);
            valueEnd = space == std::wstring::npos ? length : space;
            value = text.substr(p, valueEnd - p);
        }
        Get(Trim(key)) = Trim(value);
        if (valueEnd == 0) break;
        // The next key starts one past the value's end: after a closing quote it begins right away
        // (a="x"b=1 gives b), and stray words between pairs become part of the next key.
        start = valueEnd + 1;
        eq = start < length ? text.find(L'=', start) : std::wstring::npos;
    }
}

std::wstring& CDictionary::Set(const std::wstring& key, const std::wstring& value)
{
    std::wstring& stored = m_map[key];
    stored = value;
    return stored;
}

bool CDictionary::Has(const std::wstring& key) const
{
    return m_map.find(key) != m_map.end();
}

size_t CDictionary::GetCount() const
{
    return m_map.size();
}

std::wstring& CDictionary::Get(const std::wstring& key)
{
    auto it = m_map.find(key);
    if (it != m_map.end()) return it->second;
    return Set(key, std::wstring());
}

bool CDictionary::Remove(const std::wstring& key)
{
    return m_map.erase(key) != 0;
}

void CDictionary::RemoveAll()
{
    m_map.clear();
}

POSITION CDictionary::GetStartPosition() const
{
    return m_map.empty() ? nullptr : &*m_map.begin();
}

void CDictionary::GetNextAssoc(POSITION& position, std::wstring& key, std::wstring& value) const
{
    // The position is a node's address, so that node must still be in the map; finding its key
    // again yields the iterator to advance. The map should not change between calls, since an
    // insertion can rehash and reorder it.
    const auto* pair = static_cast<const Map::value_type*>(position);
    key = pair->first;
    value = pair->second;
    auto it = m_map.find(pair->first);
    ++it;
    position = it == m_map.end() ? nullptr : &*it;
}

bool CDictionary::Rename(const std::wstring& oldKey, const std::wstring& newKey)
{
    auto it = m_map.find(oldKey);
    if (it == m_map.end()) return false;
    // Erasing before Set lets oldKey equal newKey: the pair is put back with its value. An
    // existing newKey is overwritten.
    std::wstring value = it->second;
    m_map.erase(it);
    Set(newKey, value);
    return true;
}

void CDictionary::Assign(const CValueAccessor& other)
{
    // Without this check RemoveAll would empty the source before Merge copies from it.
    if (&other == this) return;
    RemoveAll();
    Merge(other);
}

void CDictionary::Merge(const CValueAccessor& other)
{
    if (&other == this) return;
    std::wstring key;
    std::wstring value;
    for (POSITION pos = other.GetStartPosition(); pos;) {
        other.GetNextAssoc(pos, key, value);
        Get(key) = value;
    }
}

void CDictionary::Dump() const
{
    DebugOutput(ToText(true, L" ") + L"\n");
}
