#include "support/version_resource.h"

#include <gtest/gtest.h>

#include "tests/dictionary_contents.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/version_number.h"
#include "tests/support_test_pe.h"

namespace {

using Bytes = std::vector<uint8_t>;
// ---------------------------------------------------------------------------
// A builder for version resources: each node is laid out as the format has it
// (length, value length, type, key, fill to 4 bytes, value, fill, children on
// 4-byte boundaries), and remembers where it was written so that tests can
// damage particular blocks afterwards.

struct Node {
    std::u16string key;
    uint16_t type = 1;
    uint16_t valueLength = 0;
    Bytes value;
    std::vector<Node> children;
    size_t offset = 0;  // set by Build
};

void Pad4(Bytes& out)
{
    while (out.size() % 4) out.push_back(0);
}

void PutU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v)
{
    PutU16(out, static_cast<uint16_t>(v));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

uint16_t GetU16(const Bytes& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

uint32_t GetU32(const Bytes& bytes, size_t at)
{
    return GetU16(bytes, at) | static_cast<uint32_t>(GetU16(bytes, at + 2)) << 16;
}

void SetLength(Bytes& bytes, const Node& node, size_t length)
{
    ASSERT_LT(length, 0x10000u);
    bytes.at(node.offset) = static_cast<uint8_t>(length);
    bytes.at(node.offset + 1) = static_cast<uint8_t>(length >> 8);
}

Bytes Utf16(const std::u16string& text)
{
    Bytes out;
    for (char16_t unit : text) PutU16(out, unit);
    PutU16(out, 0);
    return out;
}

void BuildInto(Node& node, Bytes& out)
{
    Pad4(out);
    node.offset = out.size();
    PutU16(out, 0);
    PutU16(out, node.valueLength);
    PutU16(out, node.type);
    const Bytes key = Utf16(node.key);
    out.insert(out.end(), key.begin(), key.end());
    Pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (Node& child : node.children) BuildInto(child, out);
    SetLength(out, node, out.size() - node.offset);
}

Bytes Build(Node& root)
{
    Bytes out;
    BuildInto(root, out);
    return out;
}

Node Named(const std::u16string& key)
{
    Node node;
    node.key = key;
    return node;
}

// A string block; valueLength counts UTF-16 units with the terminator.
Node String(const std::u16string& key, const std::u16string& text)
{
    Node node = Named(key);
    node.value = Utf16(text);
    node.valueLength = static_cast<uint16_t>(text.size() + 1);
    return node;
}

Node Table(const std::u16string& name, std::vector<Node> strings)
{
    Node node = Named(name);
    node.children = std::move(strings);
    return node;
}

Node StringFileInfo(std::vector<Node> tables)
{
    Node node = Named(u"StringFileInfo");
    node.children = std::move(tables);
    return node;
}

Node VarFileInfo()
{
    Node translation = Named(u"Translation");
    translation.type = 0;
    translation.valueLength = 4;
    translation.value = {0x09, 0x04, 0xb0, 0x04};
    Node node = Named(u"VarFileInfo");
    node.children.push_back(translation);
    return node;
}

// The root with a fixed-information value of 52 bytes (signature first).
Node Root(std::vector<Node> children)
{
    Node node = Named(u"VS_VERSION_INFO");
    node.type = 0;
    node.valueLength = 52;
    PutU32(node.value, 0xFEEF04BD);
    PutU32(node.value, 0x00010000);
    for (int i = 0; i < 11; ++i) PutU32(node.value, 0);
    node.children = std::move(children);
    return node;
}

// Parses bytes from a heap buffer of exactly their size (operator new[]
// aligns it for any object, so 4 bytes at least): the parser must not read
// past it, which the address sanitizer checks in native builds.
void ParseExact(const Bytes& bytes, size_t size, CVersionInfo& info)
{
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (size) std::memcpy(buffer.get(), bytes.data(), size);
    EXPECT_TRUE(info.ParseBlock(buffer.get(), size));
}

// What the module version reader makes of a resource.
Pairs Mapped(const CVersionInfo& info)
{
    CDictionary values;
    MapVersionStrings(info, values);
    RemoveVersionBlanks(values);
    return Contents(values);
}

std::vector<std::wstring> Keys(const CStringTable& table)
{
    std::vector<std::wstring> keys;
    for (const auto& string : table.strings) keys.push_back(string->key);
    return keys;
}

// ---------------------------------------------------------------------------
// Real resources from the 32-bit Wine DLLs installed on the build machine.

#ifdef _WIN32
const char kWineDllFolder[] = "Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows\\";
#else
const char kWineDllFolder[] = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
#endif

struct RealCase {
    const char* module;
    const wchar_t* productName;  // as the file carries it
};

// The fixed file information sits right after the root key "VS_VERSION_INFO"
// (6 header bytes + 32 key bytes, aligned to 40); read it straight from the
// bytes as a check that does not go through the parser.
CVersionNumber FixedVersion(const Bytes& resource, size_t at)
{
    const uint32_t high = GetU32(resource, at);
    const uint32_t low = GetU32(resource, at + 4);
    return CVersionNumber(high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

// Finds key + NUL as UTF-16LE in the raw bytes and reads the NUL-terminated
// text that starts at the next 4-byte boundary: a second, naive reading of a
// string block to compare the tree walk with.
bool RawStringValue(const Bytes& resource, const std::wstring& key, std::wstring& value)
{
    Bytes pattern;
    for (wchar_t c : key) PutU16(pattern, static_cast<uint16_t>(c));
    PutU16(pattern, 0);
    for (auto it = std::search(resource.begin(), resource.end(), pattern.begin(), pattern.end());
         it != resource.end(); it = std::search(it + 1, resource.end(), pattern.begin(), pattern.end())) {
        const size_t keyAt = static_cast<size_t>(it - resource.begin());
        // A string block's key follows its 6-byte header at a 4-byte boundary.
        if (keyAt % 4 != 2) continue;
        size_t at = (keyAt + pattern.size() + 3) & ~size_t{3};
        value.clear();
        for (; at + 2 <= resource.size() && GetU16(resource, at) != 0; at += 2)
            value += static_cast<wchar_t>(GetU16(resource, at));
        return true;
    }
    return false;
}

TEST(VersionResource, ReadsTheResourcesOfRealDlls)
{
    const RealCase cases[] = {
        {"msi", L"Wine"},
        {"kernel32", L"\u0648\u0627\u064a\u0646"},  // "Wine" in the Arabic table 040104b0
        {"version", L"Wine"},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string path = std::string(kWineDllFolder) + c.module + ".dll";
        const Bytes image = ReadWholeFile(path);
        ASSERT_FALSE(image.empty()) << "cannot read " << path << " (wine32 is installed by scripts/install-deps.sh)";
        Bytes resource;
        std::string error;
        ASSERT_TRUE(FindFirstResource(image, 16, resource, error)) << error;
        ASSERT_GE(resource.size(), 92u);
        ASSERT_EQ(GetU16(resource, 0), resource.size());
        ASSERT_EQ(GetU32(resource, 40), 0xFEEF04BDu);

        CVersionInfo info;
        ParseExact(resource, resource.size(), info);
        ASSERT_FALSE(info.stringFileInfo.tables.empty());
        const CStringTable& table = *info.stringFileInfo.tables.front();
        EXPECT_EQ(table.name.size(), 8u) << "language and code page";
        EXPECT_EQ(info.stringFileInfo.tablesByName.at(table.name), &table);

        const Pairs values = Mapped(info);
        const std::wstring moduleName(c.module, c.module + std::strlen(c.module));
        EXPECT_EQ(values.at(L"original_filename"), moduleName + L".dll");
        EXPECT_EQ(values.at(L"company_name"), L"Microsoft Corporation");
        EXPECT_EQ(values.at(L"product_name"), c.productName);
        const CVersionNumber fileVersion(values.at(L"file_version"));
        EXPECT_FALSE(fileVersion.IsZero()) << values.at(L"file_version");
        EXPECT_EQ(fileVersion.Compare(FixedVersion(resource, 48)), 0) << values.at(L"file_version");
        EXPECT_EQ(CVersionNumber(values.at(L"product_version")).Compare(FixedVersion(resource, 56)), 0)
            << values.at(L"product_version");

        ASSERT_FALSE(table.strings.empty());
        for (const auto& string : table.strings) {
            SCOPED_TRACE(string->key);
            std::wstring raw;
            ASSERT_TRUE(RawStringValue(resource, string->key, raw));
            EXPECT_EQ(string->value, raw);
            EXPECT_EQ(table.stringsByKey.at(string->key), string.get());
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-built resources.

TEST(VersionResource, UsesOnlyTheFirstStringTable)
{
    Node root = Root({StringFileInfo({Table(u"040904b0", {String(u"FileVersion", u"1.0"), String(u"CompanyName", u"English Co")}),
                                      Table(u"040704b0", {String(u"FileVersion", u"2.0"), String(u"Comments", u"Deutsch")})}),
                      VarFileInfo()});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);

    ASSERT_EQ(info.stringFileInfo.tables.size(), 2u);
    EXPECT_EQ(info.stringFileInfo.tables[0]->name, L"040904b0");
    EXPECT_EQ(info.stringFileInfo.tables[1]->name, L"040704b0");
    EXPECT_EQ(info.stringFileInfo.tablesByName.at(L"040704b0"), info.stringFileInfo.tables[1].get());
    EXPECT_EQ(info.stringFileInfo.tables[1]->stringsByKey.at(L"Comments")->value, L"Deutsch");
    EXPECT_EQ(Mapped(info), (Pairs{{L"file_version", L"1.0"},
                                   {L"company_name", L"English Co"},
                                   {L"product_version", L""}}));
}

TEST(VersionResource, MissingFileVersionReadsAsEmptyAndZero)
{
    Node root = Root({StringFileInfo({Table(u"040904b0", {String(u"ProductName", u"Kestrilon")})})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    const Pairs values = Mapped(info);
    EXPECT_EQ(values, (Pairs{{L"product_name", L"Kestrilon"}, {L"file_version", L""}, {L"product_version", L""}}));
    EXPECT_TRUE(CVersionNumber(values.at(L"file_version")).IsZero());
}

TEST(VersionResource, BlanksAreRemovedFromTheTwoVersionsOnly)
{
    Node root = Root({VarFileInfo(),
                      StringFileInfo({Table(u"040904b0", {String(u"FileVersion", u"5, 0, 2195, 6690"),
                                                          String(u"ProductVersion", u" 6, 0 "),
                                                          String(u"CompanyName", u"Kestrilon Software Ltd")})})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    const Pairs values = Mapped(info);
    EXPECT_EQ(values.at(L"file_version"), L"5,0,2195,6690");
    EXPECT_EQ(CVersionNumber(values.at(L"file_version")).ToString(), L"5.0.2195.6690");
    EXPECT_EQ(values.at(L"product_version"), L"6,0");
    EXPECT_EQ(values.at(L"company_name"), L"Kestrilon Software Ltd");
}

TEST(VersionResource, MapsEveryKnownKeyAndIgnoresOthers)
{
    const struct {
        const char16_t* resourceKey;
        const wchar_t* key;
    } mapping[] = {
        {u"Comments", L"comments"},
        {u"ProductName", L"product_name"},
        {u"CompanyName", L"company_name"},
        {u"InternalName", L"internal_name"},
        {u"OriginalFilename", L"original_filename"},
        {u"LegalCopyright", L"legal_copyright"},
        {u"ProductVersion", L"product_version"},
        {u"FileVersion", L"file_version"},
        {u"FileDescription", L"file_description"},
        {u"LegalTrademarks", L"legal_trademarks"},
        {u"PrivateBuild", L"private_build"},
        {u"SpecialBuild", L"special_build"},
    };
    std::vector<Node> strings;
    Pairs expected;
    int n = 0;
    for (const auto& entry : mapping) {
        const std::u16string text = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
        strings.push_back(String(entry.resourceKey, text));
        expected[entry.key] = std::wstring(text.begin(), text.end());
    }
    strings.push_back(String(u"fileversion", u"ignored"));
    strings.push_back(String(u"OLESelfRegister", u""));
    strings.push_back(String(u"Comments", u"the later one"));  // a later duplicate wins
    expected[L"comments"] = L"the later one";

    Node root = Root({StringFileInfo({Table(u"040904b0", strings)})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    ASSERT_EQ(info.stringFileInfo.tables.size(), 1u);
    const CStringTable& table = *info.stringFileInfo.tables[0];
    EXPECT_EQ(table.strings.size(), strings.size());
    EXPECT_EQ(table.stringsByKey.at(L"Comments")->value, L"the later one");
    EXPECT_EQ(Mapped(info), expected);
}

TEST(VersionResource, ValueLengthZeroMeansAnEmptyValue)
{
    Node silent = String(u"FileDescription", u"not a value");
    silent.valueLength = 0;
    Node root = Root({StringFileInfo({Table(u"040904b0", {silent, String(u"FileVersion", u"1.2")})})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    ASSERT_EQ(info.stringFileInfo.tables.size(), 1u);
    EXPECT_EQ(Keys(*info.stringFileInfo.tables[0]), (std::vector<std::wstring>{L"FileDescription", L"FileVersion"}));
    EXPECT_EQ(info.stringFileInfo.tables[0]->strings[0]->value, L"");
    EXPECT_EQ(info.stringFileInfo.tables[0]->strings[1]->value, L"1.2");
}

TEST(VersionResource, AnUnterminatedValueEndsWithItsBlock)
{
    // Four bytes of text and no terminator: the next block follows at once.
    Node unterminated = String(u"FileVersion", u"");
    unterminated.value = {u'1', 0, u'2', 0};
    unterminated.valueLength = 2;
    Node root = Root({StringFileInfo({Table(u"040904b0", {unterminated, String(u"ProductName", u"P")})})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    ASSERT_EQ(info.stringFileInfo.tables.size(), 1u);
    EXPECT_EQ(Keys(*info.stringFileInfo.tables[0]), (std::vector<std::wstring>{L"FileVersion", L"ProductName"}));
    EXPECT_EQ(info.stringFileInfo.tables[0]->strings[0]->value, L"12");
}

TEST(VersionResource, OnlyAChildNamedExactlyStringFileInfoIsRead)
{
    Node lowerCase = StringFileInfo({Table(u"040904b0", {String(u"FileVersion", u"9.9")})});
    lowerCase.key = u"stringfileinfo";
    Node root = Root({lowerCase, StringFileInfo({Table(u"040904b0", {String(u"FileVersion", u"1.0")})})});
    const Bytes bytes = Build(root);
    CVersionInfo info;
    ParseExact(bytes, bytes.size(), info);
    ASSERT_EQ(info.stringFileInfo.tables.size(), 1u);
    EXPECT_EQ(Mapped(info).at(L"file_version"), L"1.0");
}

// A damaged string block ends the walk of its own table only.
TEST(VersionResource, ABadStringLengthEndsItsTableKeepingEarlierStrings)
{
    const struct {
        const char* what;
        int extra;  // length written = what remains of the table + extra; < 0 writes 0
    } damages[] = {{"one byte beyond the table", 1}, {"far beyond the table", 4000}, {"zero", -1}};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        Node root = Root({StringFileInfo({Table(u"040904b0", {String(u"CompanyName", u"Kestrilon"),
                                                              String(u"FileVersion", u"1.0"),
                                                              String(u"ProductName", u"Setup")}),
                                          Table(u"040704b0", {String(u"FileVersion", u"2.0")})})});
        Bytes bytes = Build(root);
        const Node& table = root.children[0].children[0];
        const Node& bad = table.children[1];
        const size_t remaining = table.offset + GetU16(bytes, table.offset) - bad.offset;
        SetLength(bytes, bad, damage.extra < 0 ? 0 : remaining + damage.extra);

        CVersionInfo info;
        ParseExact(bytes, bytes.size(), info);
        ASSERT_EQ(info.stringFileInfo.tables.size(), 2u);
        EXPECT_EQ(Keys(*info.stringFileInfo.tables[0]), std::vector<std::wstring>{L"CompanyName"});
        EXPECT_EQ(Keys(*info.stringFileInfo.tables[1]), std::vector<std::wstring>{L"FileVersion"});
        EXPECT_EQ(Mapped(info), (Pairs{{L"company_name", L"Kestrilon"}, {L"file_version", L""}, {L"product_version", L""}}));
    }
}

// Every string of every table of part, in order, must be the same string of
// full, except that the very last string (or table name) may be cut short.
void ExpectPrefixOf(const CStringFileInfo& part, const CStringFileInfo& full)
{
    ASSERT_LE(part.tables.size(), full.tables.size());
    for (size_t t = 0; t < part.tables.size(); ++t) {
        const CStringTable& p = *part.tables[t];
        const CStringTable& f = *full.tables[t];
        const bool lastTable = t + 1 == part.tables.size();
        EXPECT_EQ(f.name.compare(0, p.name.size(), p.name), 0);
        if (!lastTable) {
            EXPECT_EQ(p.name, f.name);
        }
        ASSERT_LE(p.strings.size(), f.strings.size());
        for (size_t s = 0; s < p.strings.size(); ++s) {
            const CVersionInfoString& ps = *p.strings[s];
            const CVersionInfoString& fs = *f.strings[s];
            EXPECT_EQ(fs.key.compare(0, ps.key.size(), ps.key), 0) << ps.key;
            EXPECT_EQ(fs.value.compare(0, ps.value.size(), ps.value), 0) << ps.value;
            if (!lastTable || s + 1 < p.strings.size()) {
                EXPECT_EQ(ps.key, fs.key);
                EXPECT_EQ(ps.value, fs.value);
            }
        }
    }
}

void ForEachNode(const Node& node, const std::function<void(const Node&)>& visit)
{
    visit(node);
    for (const Node& child : node.children) ForEachNode(child, visit);
}

TEST(VersionResource, EveryTruncationParsesWithinItsBuffer)
{
    Node root = Root({StringFileInfo({Table(u"040904b0", {String(u"CompanyName", u"Kestrilon Software"),
                                                          String(u"FileVersion", u"5, 0, 2195, 6690"),
                                                          String(u"InternalName", u""),
                                                          String(u"ProductVersion", u"5.0")}),
                                      Table(u"040704b0", {String(u"FileVersion", u"2.0")})}),
                      VarFileInfo()});
    const Bytes full = Build(root);
    CVersionInfo whole;
    ParseExact(full, full.size(), whole);
    ASSERT_EQ(whole.stringFileInfo.tables.size(), 2u);
    ASSERT_EQ(whole.stringFileInfo.tables[0]->strings.size(), 4u);

    for (size_t size = 0; size <= full.size(); ++size) {
        SCOPED_TRACE(size);
        // As cut: the root claims more than the buffer holds.
        CVersionInfo cut;
        ParseExact(full, size, cut);
        ExpectPrefixOf(cut.stringFileInfo, whole.stringFileInfo);
        Mapped(cut);

        // As if the resource had been written that short: every block that
        // crosses the cut ends at it, so the walks reach into partial blocks.
        Bytes shortened = full;
        ForEachNode(root, [&](const Node& node) {
            if (node.offset + 2 <= size)
                SetLength(shortened, node, std::min<size_t>(GetU16(full, node.offset), size - node.offset));
        });
        CVersionInfo clamped;
        ParseExact(shortened, size, clamped);
        ExpectPrefixOf(clamped.stringFileInfo, whole.stringFileInfo);
        Mapped(clamped);
    }
}

TEST(VersionResource, EmptyOrNullBlockGivesNothing)
{
    CVersionInfo info;
    EXPECT_TRUE(info.ParseBlock(nullptr, 0));
    EXPECT_TRUE(info.stringFileInfo.tables.empty());
    EXPECT_EQ(Mapped(info), (Pairs{{L"file_version", L""}, {L"product_version", L""}}));
}

}  // namespace
