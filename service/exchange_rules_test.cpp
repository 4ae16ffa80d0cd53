/*
 * Checks the exchange rules on fixed inputs: URL building, the order of alternate hosts, the
 * built-in package URL, the setup decision table and the question text. The decision rows run in
 * one loop, and SCOPED_TRACE labels each row so that a failure names it.
 */
#include "service/exchange_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(ExchangeRules, CommandUrl)
{
    EXPECT_EQ(SetupCommandUrl(L"h", L"cgi/"), L"http://h/cgi/Setup");
    // With an empty prefix, "Setup" follows the host's slash directly.
    EXPECT_EQ(SetupCommandUrl(L"update.example", L""), L"http://update.example/Setup");
}

TEST(ExchangeRules, AlternatesComeAfterTheBuiltInOneInOrder)
{
    using Hosts = std::vector<std::wstring>;
    EXPECT_EQ(AlternateServiceHosts(L"10.0.0.1", L""), Hosts{L"10.0.0.1"});
    EXPECT_EQ(AlternateServiceHosts(L"alt", L"A;B"), (Hosts{L"alt", L"A", L"B"}));
    // Pieces left empty by doubled or trailing separators are dropped. The repeated "alt" in the
    // next case stays, so hosts are never de-duplicated.
    EXPECT_EQ(AlternateServiceHosts(L"alt", L"A;;B;"), (Hosts{L"alt", L"A", L"B"}));
    EXPECT_EQ(AlternateServiceHosts(L"alt", L"A;alt"), (Hosts{L"alt", L"A", L"alt"}));
}

TEST(ExchangeRules, BuiltinPackage)
{
    EXPECT_EQ(BuiltinPackageUrl(L"dl.example"), L"http://dl.example/binaries/kestrilon/auto_installer/RURad5.ore");
}

TEST(ExchangeRules, DecisionFirstMatchWins)
{
    // Several rows pass none as offered or installed and rely on it counting as zero, which makes
    // DecideSetup skip that comparison.
    const CVersionNumber none;
    const CVersionNumber v5000(5, 0, 0, 0);
    const CVersionNumber v5001(5, 0, 0, 1);
    // In the third row local equals offered, so Compare is not below 0 and no question is asked.
    // Installed is zero, so the named package is kept.
    const struct {
        const char* name;
        CVersionNumber local, offered, installed;
        const wchar_t* saved;
        ESetupDecision decision;
    } cases[] = {
        {"older package with setup", v5000, v5001, none, L"kx.msi", ESetupDecision::AskForNewerVersion},
        {"older package, installed current", v5000, v5001, v5001, L"kx.msi", ESetupDecision::AskForNewerVersion},
        {"package as new as offered", v5001, v5001, none, L"kx.msi", ESetupDecision::KeepPackage},
        {"installed current", none, v5001, v5001, L"", ESetupDecision::NoChange},
        {"installed newer", none, v5000, v5001, L"", ESetupDecision::NoChange},
        {"installed older", none, v5001, v5000, L"", ESetupDecision::Download},
        {"nothing offered", none, none, v5001, L"", ESetupDecision::Download},
        {"nothing offered, package named", none, none, v5001, L"http://h/a.msi", ESetupDecision::KeepPackage},
        {"clean machine", none, v5001, none, L"", ESetupDecision::Download},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideSetup(c.local, c.offered, c.installed, c.saved), c.decision);
    }
}

TEST(ExchangeRules, NewerVersionQuestion)
{
    EXPECT_EQ(NewerVersionQuestion(CVersionNumber(5, 0, 0, 1), CVersionNumber(5, 0, 0, 0)),
              L"Kestrilon has detected that version 5.0.0.1 is now available on the Internet.\n"
              L"Would you like to download and install this newer version?\n\n"
              L"Click Yes to download and install version 5.0.0.1.\n"
              L"Click No to continue installing version 5.0.0.0.\n");
}

}  // namespace
