/*
 * Pulls a few parameter values out of XML-like bytes by splitting them into tokens. Between tokens
 * it remembers whether the last one was a recognised name. The next token other than "value" is
 * widened through toWide and written with Get, so it overwrites. Every token then replaces the
 * pending name.
 */
#include "app/embedded_config.h"

#include <cstring>

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '=' || c == '\t' || c == '\n' || c == '"';
}

bool IsRecognisedKey(std::string_view token)
{
    for (const char* key : {"skip_64check", "alt_home", "product_alturls", "do_tracking", "rk"})
        if (token == key) return true;
    return false;
}

}  // namespace

void ScanEmbeddedConfig(const char* data, size_t size, CValueAccessor& parameters, AnsiToWide toWide)
{
    if (!data) return;
    // memchr stays within size, so a buffer without a NUL is read to its end and no further.
    const void* nul = std::memchr(data, '\0', size);
    const std::string_view text(data, nul ? static_cast<const char*>(nul) - data : size);

    std::string_view pendingKey;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsSeparator(text[at])) ++at;
        if (at == text.size()) break;
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view token = text.substr(at, end - at);
        at = end;

        if (token == "value") continue;
        if (!pendingKey.empty()) {
            const std::string_view key = pendingKey;
            parameters.Get(std::wstring(key.begin(), key.end())) = toWide(token);
        }
        pendingKey = IsRecognisedKey(token) ? token : std::string_view();
    }
}
