#pragma once

#include <string>
#include <vector>

#include "support/version_number.h"

// The decisions of the setup information exchange, apart from the network.

// "http://" host "/" prefix "Setup": the service's command.
std::wstring SetupCommandUrl(const std::wstring& host, const std::wstring& prefix);

// The hosts asked after the first one failed, in order: the built-in
// alternate, then each ";"-separated piece of "alt_home". Empty pieces are
// left out (there is nothing to ask).
std::vector<std::wstring> AlternateServiceHosts(const std::wstring& builtinAlternate, const std::wstring& altHome);

// The package that setup falls back to on a host: "http://" host
// "/binaries/kestrilon/auto_installer/RURad5.ore".
std::wstring BuiltinPackageUrl(const std::wstring& host);

// What to do once the service has answered (or could not be asked), first
// match wins: a package that came with setup but is older than the offered
// version makes setup ask the user; an installed version at least as new as
// the offered one means no change; a package already named is kept;
// otherwise the package is downloaded.
enum class ESetupDecision { AskForNewerVersion, NoChange, KeepPackage, Download };
ESetupDecision DecideSetup(const CVersionNumber& localVersion, const CVersionNumber& offeredVersion,
                           const CVersionNumber& installedVersion, const std::wstring& savedProductUrl);

// The "New Download" question for a newer offered version than the package
// that came with setup.
std::wstring NewerVersionQuestion(const CVersionNumber& offeredVersion, const CVersionNumber& localVersion);
