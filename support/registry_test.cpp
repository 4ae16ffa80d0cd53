/*
 * Exercises CRegistry against the live current-user hive. Fixture tests create a scratch key named
 * after the process, write through one object and read back through another or through raw Win32
 * calls, so both the wrapper's results and what actually lands in the registry are checked. The
 * plain tests at the end need no key: they cover the table of root names and the removal of view
 * flags from access masks.
 */
#include "support/registry.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// Each test works under its own scratch key of the current user and removes it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing a key.
        path = L"Software\\KestrilonTest\\Registry" + std::to_wstring(GetCurrentProcessId());
        // Clearing first removes leftovers from an aborted run; without it the REG_CREATED_NEW_KEY
        // check would see an existing key opened instead.
        SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    }
    void TearDown() override
    {
        SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
        // RegDeleteKeyW removes only a key without subkeys, so the shared parent goes only when no
        // other process still has its scratch key under it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\KestrilonTest");
    }

    std::wstring path;
};

TEST_F(RegistryTest, CreatedKeyKeepsStringsAndNumbers)
{
    CRegistry key;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F, nullptr, &disposition));
    // Proves the key did not exist before, so the values read back were written by this test.
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    ASSERT_EQ(ERROR_SUCCESS, key.SetString(L"Home", L"update.example"));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDword(L"last", 0x12345678));

    // A second, read-only object shows the values reached the registry and are not just state held
    // by the writer.
    CRegistry reader;
    ASSERT_EQ(ERROR_SUCCESS, reader.Open(HKEY_CURRENT_USER, path, KEY_READ));
    std::wstring text;
    DWORD number = 0;
    EXPECT_EQ(ERROR_SUCCESS, reader.GetString(L"Home", text));
    EXPECT_EQ(L"update.example", text);
    EXPECT_EQ(ERROR_SUCCESS, reader.GetDword(L"last", number));
    EXPECT_EQ(0x12345678u, number);
}

TEST_F(RegistryTest, EmptyStringIsStoredAsItsTerminatorAlone)
{
    CRegistry key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F));
    ASSERT_EQ(ERROR_SUCCESS, key.SetString(L"empty", L""));
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer the call reports only type and byte size; 2 bytes is a single wide
    // terminator.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key.hKey, L"empty", nullptr, &type, nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(2u, size);
    // Pre-filled so the check shows GetString replaces the output instead of appending to it or
    // leaving it.
    std::wstring text = L"stale";
    EXPECT_EQ(ERROR_SUCCESS, key.GetString(L"empty", text));
    EXPECT_EQ(L"", text);
}

TEST_F(RegistryTest, MissingValueGivesNotFoundAndEmptyText)
{
    CRegistry key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F));
    std::wstring text = L"stale";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.GetString(L"absent", text));
    EXPECT_EQ(L"", text);
}

TEST_F(RegistryTest, StringsEndAtTheirFirstTerminatorWhateverTheirType)
{
    CRegistry key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F));
    // sizeof includes the terminator, as a normal writer would store it.
    const wchar_t expand[] = L"%TEMP%\\x";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.hKey, L"expand", 0, REG_EXPAND_SZ,
                                            reinterpret_cast<const BYTE*>(expand), sizeof(expand)));
    // Stored without a terminator and with an odd byte count: nothing is read past the data.
    const BYTE odd[] = {'a', 0, 'b', 0, 'c'};
    // Five bytes hold two whole wide characters and one stray byte.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.hKey, L"odd", 0, REG_SZ, odd, sizeof(odd)));

    std::wstring text;
    EXPECT_EQ(ERROR_SUCCESS, key.GetString(L"expand", text));
    EXPECT_EQ(L"%TEMP%\\x", text);  // not expanded
    EXPECT_EQ(ERROR_SUCCESS, key.GetString(L"odd", text));
    EXPECT_EQ(L"ab", text.substr(0, 2));
    // The stray half-character may or may not show up, but never more than one character past
    // "ab".
    EXPECT_LE(text.size(), 3u);
}

TEST_F(RegistryTest, OpenPathResolvesRootNamesCaseInsensitively)
{
    {
        CRegistry key;
        ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F));
        ASSERT_EQ(ERROR_SUCCESS, key.SetDword(L"marker", 7));
    }
    // The names differ only in case and in short versus long form; each must reach the same key.
    for (const wchar_t* root : {L"hkcu\\", L"HKCU\\", L"HKEY_CURRENT_USER\\", L"Hkey_Current_User\\"}) {
        CRegistry key;
        ASSERT_EQ(ERROR_SUCCESS, key.OpenPath(root + path, KEY_READ)) << root;
        DWORD marker = 0;
        EXPECT_EQ(ERROR_SUCCESS, key.GetDword(L"marker", marker));
        EXPECT_EQ(7u, marker);
    }
}

TEST_F(RegistryTest, OpenPathOfARootAloneOpensTheRoot)
{
    CRegistry key;
    // Without a backslash the whole path is a root name.
    ASSERT_EQ(ERROR_SUCCESS, key.OpenPath(L"HKLM", KEY_READ));
    CRegistry software;
    EXPECT_EQ(ERROR_SUCCESS, software.Open(key.hKey, L"Software", KEY_READ));
}

TEST_F(RegistryTest, UnknownRootFailsWithInvalidHandleAndLeavesNothingOpen)
{
    CRegistry key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path, 0, 0xF001F));
    EXPECT_EQ(ERROR_INVALID_HANDLE, key.OpenPath(L"HKXX\\Software", KEY_READ));
    // The key opened by Create is no longer held after the failed call.
    EXPECT_EQ(nullptr, key.hKey);
}

TEST(RegistryRootKeyLookup, KnowsTheFourteenNames)
{
    const CRegistryRootKeyLookup& lookup = CRegistryRootKeyLookup::Instance();
    const struct {
        const wchar_t* name;
        HKEY root;
    } cases[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"hklm", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKCU", HKEY_CURRENT_USER},
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKCR", HKEY_CLASSES_ROOT},
        {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {L"HKCC", HKEY_CURRENT_CONFIG},
        {L"HKEY_USERS", HKEY_USERS},                 {L"HKUS", HKEY_USERS},
        {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA}, {L"HKPD", HKEY_PERFORMANCE_DATA},
        {L"HKEY_DYN_DATA", HKEY_DYN_DATA},           {L"hkdd", HKEY_DYN_DATA},
    };
    for (const auto& c : cases) EXPECT_EQ(c.root, lookup.LookupRoot(c.name)) << c.name;
    // HKUS is the short form accepted for HKEY_USERS; HKU is not.
    EXPECT_EQ(nullptr, lookup.LookupRoot(L"HKU"));
    EXPECT_EQ(nullptr, lookup.LookupRoot(L""));
}

TEST(RegistryViewFilter, RemovesViewFlagsOnlyWhereTheSystemRejectsThem)
{
    // Windows 2000 rejects both view flags; later systems take them.
    EXPECT_EQ(0xF001Fu, ApplyRegistryViewMask(0xF001F | KEY_WOW64_64KEY, 0x300));
    EXPECT_EQ(0xF001Fu, ApplyRegistryViewMask(0xF001F | KEY_WOW64_32KEY, 0x300));
    EXPECT_EQ(0xF001Fu | KEY_WOW64_64KEY, ApplyRegistryViewMask(0xF001F | KEY_WOW64_64KEY, 0));
    // This system is not Windows 2000.
    EXPECT_EQ(0u, RegistryViewMask());
    EXPECT_EQ(static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY), FilterRegistryAccess(KEY_READ | KEY_WOW64_32KEY));
}

}  // namespace
