// Parameter text: any text must parse, serialise and parse again; and the
// quoted serialisation must give back exactly the pairs it was made from
// whenever no value ends in a backslash (which would escape its closing quote).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/dictionary.h"
#include "framework/debug_capture.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

bool SamePairs(const CValueAccessor& a, const CValueAccessor& b)
{
    if (a.GetCount() != b.GetCount()) return false;
    std::wstring key;
    std::wstring value;
    std::wstring other;
    for (POSITION pos = a.GetStartPosition(); pos;) {
        a.GetNextAssoc(pos, key, value);
        if (!b.TryGet(key, other) || other != value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = FuzzText(data, size);
    CDictionary parsed;
    parsed.Parse(text);

    // Each pair consumes one "=" of the text.
    size_t equals = 0;
    for (wchar_t c : text) equals += c == L'=';
    if (parsed.GetCount() > equals) __builtin_trap();

    const std::wstring quoted = parsed.ToText(true, L" ");
    const std::wstring plain = parsed.ToText(false, L" ");
    CDictionary again;
    again.Parse(quoted);
    CDictionary plainAgain;
    plainAgain.Parse(plain);
    parsed.Dump();
    TakeCapturedDebugOutput();

    bool backslashAtEnd = false;
    std::wstring key;
    std::wstring value;
    for (POSITION pos = parsed.GetStartPosition(); pos;) {
        parsed.GetNextAssoc(pos, key, value);
        if (!value.empty() && value.back() == L'\\') backslashAtEnd = true;
    }
    if (!backslashAtEnd && !SamePairs(parsed, again)) __builtin_trap();
    return 0;
}
