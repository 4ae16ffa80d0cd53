/*
 * Pure string and version rules of the setup exchange: the command and fallback package URLs, the
 * order of alternate hosts, the choice of what setup does, and the wording of the newer-version
 * question. None of them touches the network, so the tests call them directly.
 */
#include "service/exchange_rules.h"

#include "support/string_tokenizer.h"

std::wstring SetupCommandUrl(const std::wstring& host, const std::wstring& prefix)
{
    return L"http://" + host + L"/" + prefix + L"Setup";
}

std::vector<std::wstring> AlternateServiceHosts(const std::wstring& builtinAlternate, const std::wstring& altHome)
{
    std::vector<std::wstring> hosts;
    // Joining with ";" lets one tokenizer pass split both sources and keeps the built-in host
    // first. Repeated hosts are kept, as the "A;alt" test shows.
    CStringTokenizer pieces(builtinAlternate + L";" + altHome, L";");
    std::wstring piece;
    while (pieces.NextToken(piece))
        if (!piece.empty()) hosts.push_back(piece);
    return hosts;
}

std::wstring BuiltinPackageUrl(const std::wstring& host)
{
    return L"http://" + host + L"/binaries/kestrilon/auto_installer/RURad5.ore";
}

ESetupDecision DecideSetup(const CVersionNumber& localVersion, const CVersionNumber& offeredVersion,
                           const CVersionNumber& installedVersion, const std::wstring& savedProductUrl)
{
    if (!localVersion.IsZero() && localVersion.Compare(offeredVersion) < 0) return ESetupDecision::AskForNewerVersion;
    if (!installedVersion.IsZero() && !offeredVersion.IsZero() && installedVersion.Compare(offeredVersion) >= 0)
        return ESetupDecision::NoChange;
    if (!savedProductUrl.empty()) return ESetupDecision::KeepPackage;
    return ESetupDecision::Download;
}

std::wstring NewerVersionQuestion(const CVersionNumber& offeredVersion, const CVersionNumber& localVersion)
{
    const std::wstring offered = offeredVersion.ToString();
    return L"Kestrilon has detected that version " + offered +
           L" is now available on the Internet.\nWould you like to download and install this newer version?\n\n"
           L"Click Yes to download and install version " +
           offered + L".\nClick No to continue installing version " + localVersion.ToString() + L".\n";
}
