// The Windows Installer packages that tests/packages/build_packages.sh builds
// (into KX_TEST_PACKAGES_DIR, see tests/packages/CMakeLists.txt).
//
// This header is the one place their identities are written down: the build
// script reads every value below from it (one "name[] = L\"value\";" a line,
// keep it that way). All packages own the component kComponentCode, which
// installs [ProgramFilesFolder]KestrilonTest\kestrilon.txt, share
// kUpgradeCode, declare a per-machine install (ALLUSERS=1 in their Property
// table; the product passes ALLUSERS=2) and have no Upgrade table, so
// installing one never removes another.
#pragma once

namespace kx_test_packages {

inline constexpr wchar_t kComponentCode[] = L"{C648330C-BC8E-4F4B-9674-D99F86556244}";
inline constexpr wchar_t kUpgradeCode[] = L"{E9175510-246A-45C9-892E-BEDC4AF1F5BE}";
// The file the component installs, relative to the Program Files folder.
inline constexpr wchar_t kInstalledFile[] = L"KestrilonTest\\kestrilon.txt";

// Product "Kestrilon", version 3.3.9.9.
inline constexpr wchar_t kKx3399File[] = L"kx-3.3.9.9.msi";
inline constexpr wchar_t kKx3399ProductCode[] = L"{029365EA-EB02-44FD-A97F-C180C5C4D628}";
inline constexpr wchar_t kKx3399Version[] = L"3.3.9.9";

// Product "Kestrilon", version 3.3.9.9, whose removal runs a custom action
// (a JScript function of removal_actions.js) unless the property KXFORCE is
// set: in kx-3.3.9.9-fail.msi it fails (the removal answers 1603), in
// kx-3.3.9.9-cancel.msi it answers as a user who cancelled (1602). Removing
// them for good takes "KXFORCE=1".
inline constexpr wchar_t kKx3399FailFile[] = L"kx-3.3.9.9-fail.msi";
inline constexpr wchar_t kKx3399FailProductCode[] = L"{44ED006C-F06A-4CD7-AB91-6A069FEF76EF}";
inline constexpr wchar_t kKx3399FailVersion[] = L"3.3.9.9";
inline constexpr wchar_t kKx3399CancelFile[] = L"kx-3.3.9.9-cancel.msi";
inline constexpr wchar_t kKx3399CancelProductCode[] = L"{CAD4A985-AB18-4F05-BAF7-A678C4324BA9}";
inline constexpr wchar_t kKx3399CancelVersion[] = L"3.3.9.9";
inline constexpr wchar_t kForcedRemoval[] = L"KXFORCE=1";

// Product "Kestrilon", version 3.4.0.0.
inline constexpr wchar_t kKx3400File[] = L"kx-3.4.0.0.msi";
inline constexpr wchar_t kKx3400ProductCode[] = L"{3BD97D20-2BB3-49B3-9182-E80CF50CC2B4}";
inline constexpr wchar_t kKx3400Version[] = L"3.4.0.0";

// Product "Kestrilon", version 5.0.0.1.
inline constexpr wchar_t kKx5001File[] = L"kx-5.0.0.1.msi";
inline constexpr wchar_t kKx5001ProductCode[] = L"{A831AFE1-49F6-42E0-8931-DFF934B5186E}";
inline constexpr wchar_t kKx5001Version[] = L"5.0.0.1";

// Product "Kestrilon", version 5.0.0.2. Writes the properties it was given,
// formatted ("[KXEDITION]" ...), as string values named after them under
// HKLM, key kPropsRegistryKey; a property that is not set gives an empty string.
// The values go away when the product is uninstalled.
inline constexpr wchar_t kPropsFile[] = L"kx-props.msi";
inline constexpr wchar_t kPropsProductCode[] = L"{515E9CE0-3442-48A0-8D8C-D809C067A521}";
inline constexpr wchar_t kPropsVersion[] = L"5.0.0.2";
inline constexpr wchar_t kPropsRegistryKey[] = L"Software\\KestrilonTest\\Properties";
inline constexpr wchar_t kPropsRegistryComponentCode[] = L"{A98B5AEA-8641-496D-9A15-3A8B7224E4BD}";

// Product "Kestrilon" whose Property table has no ProductVersion row.
inline constexpr wchar_t kNoVersionFile[] = L"kx-noversion.msi";
inline constexpr wchar_t kNoVersionProductCode[] = L"{7E990E07-74CD-486E-BF3C-EF6AB031214E}";

// Version 5.0.0.5, a product name of exactly 255 characters.
inline constexpr wchar_t kName255File[] = L"kx-name255.msi";
inline constexpr wchar_t kName255ProductCode[] = L"{7A36D7C7-B7C3-4D84-B0EC-4B282A09E314}";
inline constexpr wchar_t kName255Version[] = L"5.0.0.5";
inline constexpr wchar_t kName255ProductName[] = L"Kestrilon 01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901END";

// Version 5.0.0.6, a product name of exactly 300 characters.
inline constexpr wchar_t kName300File[] = L"kx-name300.msi";
inline constexpr wchar_t kName300ProductCode[] = L"{336CCF17-2D76-45F3-A6C7-FD703FB90B65}";
inline constexpr wchar_t kName300Version[] = L"5.0.0.6";
inline constexpr wchar_t kName300ProductName[] = L"Kestrilon 01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456END";

// Text, not a package.
inline constexpr wchar_t kNotAPackageFile[] = L"not-a-package.msi";

}  // namespace kx_test_packages
