/*
 * Expands a format string into text by walking it once, taking the next argument for each number
 * or text directive and writing digits itself rather than through the C library.
 */
#include "download/log_format.h"

namespace {

void AppendUnsigned(std::wstring& out, uint64_t value)
{
    // 24 places cover the 20 digits of the largest 64-bit value; digits are written from the end
    // backwards.
    wchar_t digits[24];
    wchar_t* at = digits + 24;
    do {
        *--at = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    out.append(at, digits + 24);
}

void AppendSigned(std::wstring& out, int64_t value)
{
    if (value < 0) {
        out.push_back(L'-');
        // Negating in unsigned arithmetic also covers the most negative value:
        // -9223372036854775808 becomes 9223372036854775808 with no signed overflow.
        AppendUnsigned(out, 0 - static_cast<uint64_t>(value));
    } else {
        AppendUnsigned(out, static_cast<uint64_t>(value));
    }
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix)
{
    while (*prefix)
        if (*text++ != *prefix++) return false;
    return true;
}

}  // namespace

std::wstring FormatLogText(const wchar_t* format, std::initializer_list<CLogArg> args, size_t maxLength)
{
    std::wstring out;
    const CLogArg* next = args.begin();
    auto take = [&]() -> const CLogArg* { return next != args.end() ? next++ : nullptr; };
    // Output stops growing once maxLength is reached; a long %s can still overshoot, which the
    // final resize trims.
    for (const wchar_t* at = format; *at && out.size() < maxLength;) {
        if (*at != L'%') {
            out.push_back(*at++);
            continue;
        }
        const wchar_t* directive = at + 1;
        bool wide = false;
        if (StartsWith(directive, L"I64")) {
            wide = true;
            directive += 3;
        }
        const wchar_t kind = *directive;
        if (kind == L'%' && !wide) {
            out.push_back(L'%');
        } else if (kind == L'd' || kind == L'i' || kind == L'u') {
            if (const CLogArg* arg = take(); arg && !arg->IsText()) {
                const uint64_t bits = arg->Number();
                // Without I64 only the low 32 bits count, so a -1 stored as all ones prints as
                // 4294967295 under %u.
                if (kind == L'u')
                    AppendUnsigned(out, wide ? bits : static_cast<uint32_t>(bits));
                else
                    AppendSigned(out, wide ? static_cast<int64_t>(bits) : static_cast<int32_t>(bits));
            }
        } else if (kind == L's' && !wide) {
            if (const CLogArg* arg = take(); arg && arg->IsText()) out += arg->Text();
        } else {
            // Not a directive of ours: the text stands as written.
            out.push_back(L'%');
            // Skipping only the percent sign lets what follows, such as I64 in a bare "%I64", be
            // copied as plain text.
            at += 1;
            continue;
        }
        at = directive + 1;
    }
    if (out.size() > maxLength) out.resize(maxLength);
    return out;
}
