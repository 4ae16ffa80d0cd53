// The update service client's input: any text as a URL must split within the
// part limits or fail, and any reply bytes must parse into at most as many
// pairs as the used bytes hold "=" signs. The merged reply is then followed
// to its downloads: exactly the file parameters with a value are planned,
// and every file not refused has a safe name, an http URL and a target
// inside the download folder that the downloader takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictionary.h"
#include "download/target_path.h"
#include "service/http_request_rules.h"
#include "service/package_file_rules.h"
#include "tests/fuzz/fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = FuzzText(data, size);
    CSplitUrl url;
    if (SplitUrl(text, url)) {
        if (url.schemeName.empty() || url.schemeName.size() > kUrlSchemeLimit) __builtin_trap();
        if (url.hostName.size() > kUrlHostLimit || url.userName.size() > kUrlUserLimit ||
            url.password.size() > kUrlPasswordLimit || url.path.size() > kUrlPathLimit ||
            url.extra.size() > kUrlExtraLimit)
            __builtin_trap();
        if (!url.extra.empty() && url.extra[0] != L'?' && url.extra[0] != L'#') __builtin_trap();
        const std::wstring object = RequestObjectName(url);
        if (object.empty()) __builtin_trap();
        const uint16_t port = RequestPort(url.schemeName);
        if (port != 80 && port != 443) __builtin_trap();
    }

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CDictionary params;
    const bool parsed = ParseReplyBytes(bytes, [](std::string_view b) { return FuzzText(
        reinterpret_cast<const uint8_t*>(b.data()), b.size()); }, params);
    if (parsed != (size != 0)) __builtin_trap();
    const std::string_view used = bytes.substr(0, kReplyLimit).substr(0, bytes.substr(0, kReplyLimit).find('\0'));
    size_t equals = 0;
    for (char c : used) equals += c == '=';
    if (params.GetCount() > equals) __builtin_trap();

    const std::wstring folder = L"C:\\Documents and Settings\\user\\Local Settings\\Temp\\Kestrilon!\\";
    const std::vector<CPackageDownload> plan = PlanPackageDownloads(params, folder);
    size_t files = 0;
    std::wstring key;
    std::wstring value;
    for (POSITION position = params.GetStartPosition(); position;) {
        params.GetNextAssoc(position, key, value);
        files += IsFileParameter(key) && !value.empty();
    }
    if (plan.size() != files) __builtin_trap();
    for (const CPackageDownload& file : plan) {
        if (!params.Has(file.key) || params.Get(file.key) != file.url || !IsFileParameter(file.key)) __builtin_trap();
        const std::wstring message = DownloadFailureText(file.fileName, file.url, file.refusal);
        if (message.size() > 700 + file.refusal.size()) __builtin_trap();
        if (!file.refusal.empty()) continue;
        if (!CheckDownloadFileName(file.fileName).empty() || !DownloadUrlRefusal(file.url).empty()) __builtin_trap();
        if (file.targetPath != folder + file.fileName || file.targetPath.size() > 260) __builtin_trap();
        if (file.fileName.find_first_of(L"\\/:") != std::wstring::npos) __builtin_trap();
        for (const std::wstring& alternate : file.alternates)
            if (!DownloadUrlRefusal(alternate).empty()) __builtin_trap();
    }
    return 0;
}
