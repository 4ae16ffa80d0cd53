/*
 * Decides which parameters name package files, derives each file's local name, target path and
 * alternates parameter, and vets every file before download. PlanPackageDownloads ties the helpers
 * together in the parameters' enumeration order. DownloadFailureText formats the message for a
 * refused or failed file.
 */
#include "service/package_file_rules.h"

#include "app/dictionary.h"
#include "download/target_path.h"
#include "support/string_tokenizer.h"

namespace {

// Only the first occurrence is looked at, so a part found at index 0 gives false even if it
// appears again later.
bool HoldsAfterFirst(const std::wstring& text, const wchar_t* part)
{
    const size_t at = text.find(part);
    return at != std::wstring::npos && at > 0;
}

constexpr size_t kShownTextLimit = 300;

std::wstring Shown(const std::wstring& text)
{
    if (text.size() <= kShownTextLimit) return text;
    return text.substr(0, kShownTextLimit) + L"...";
}

}  // namespace

bool IsFileParameter(const std::wstring& key)
{
    return HoldsAfterFirst(key, L"_install") || HoldsAfterFirst(key, L"_config");
}

std::wstring AlternatesParameter(const std::wstring& key)
{
    // Searching from index 1 keeps a leading "_" in the prefix ("_x_install" gives "_x_alturls").
    // Keys of one character or none give "alturls".
    const size_t underscore = key.size() > 1 ? key.find(L'_', 1) : std::wstring::npos;
    if (underscore == std::wstring::npos) return L"alturls";
    return key.substr(0, underscore + 1) + L"alturls";
}

std::wstring FileNameFromUrl(const std::wstring& url)
{
    const size_t slash = url.rfind(L'/');
    // A "/" at index 0 returns the whole URL, so "/a.msi" stays as is; a trailing "/" gives an
    // empty name.
    if (slash == std::wstring::npos || slash == 0) return url;
    return url.substr(slash + 1);
}

std::vector<CPackageDownload> PlanPackageDownloads(const CValueAccessor& params, const std::wstring& folder)
{
    std::vector<CPackageDownload> plan;
    std::wstring key;
    std::wstring value;
    for (POSITION position = params.GetStartPosition(); position;) {
        params.GetNextAssoc(position, key, value);
        if (!IsFileParameter(key) || value.empty()) continue;
        CPackageDownload file;
        file.key = key;
        file.url = value;
        file.fileName = FileNameFromUrl(value);
        file.targetPath = folder + file.fileName;
        // The checks run in the order name, URL, path, and the first non-empty reason is kept.
        file.refusal = CheckDownloadFileName(file.fileName);
        if (file.refusal.empty()) file.refusal = DownloadUrlRefusal(file.url);
        if (file.refusal.empty()) file.refusal = DownloadPathRefusal(file.targetPath);

        std::wstring alternates;
        params.TryGet(AlternatesParameter(key), alternates);
        // Alternates are split at ";". Empty pieces and URLs DownloadUrlRefusal rejects are
        // dropped, and the rest keep their order.
        CStringTokenizer pieces(alternates, L";");
        std::wstring alternate;
        while (pieces.NextToken(alternate)) {
            if (alternate.empty() || !DownloadUrlRefusal(alternate).empty()) continue;
            file.alternates.push_back(alternate);
        }
        plan.push_back(std::move(file));
    }
    return plan;
}

std::wstring DownloadFailureText(const std::wstring& fileName, const std::wstring& url, const std::wstring& reason)
{
    std::wstring text = L"Setup could not download " + Shown(fileName) + L" from " + Shown(url);
    if (!reason.empty()) text += L": " + reason;
    return text + L".";
}
