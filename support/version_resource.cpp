#include "support/version_resource.h"

#include <algorithm>

namespace {

struct Block {
    size_t begin = 0;        // offset of the header
    size_t end = 0;          // offset just past the block
    uint16_t valueLength = 0;
    std::wstring key;
    size_t valueBegin = 0;   // aligned offset after the key
    size_t childrenBegin = 0;
};

size_t Align4(size_t offset)
{
    return (offset + 3) & ~size_t{3};
}

uint16_t ReadWord(const uint8_t* data, size_t offset)
{
    return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

// UTF-16LE text from offset up to a NUL or limit; next receives the offset
// after the NUL (or limit).
std::wstring ReadText(const uint8_t* data, size_t offset, size_t limit, size_t& next)
{
    std::wstring text;
    while (offset + 2 <= limit) {
        uint16_t unit = ReadWord(data, offset);
        offset += 2;
        if (unit == 0) break;
        text += static_cast<wchar_t>(unit);
    }
    next = offset;
    return text;
}

// Reads the block header at offset inside [offset, parentEnd). False when no
// block fits there: a length of 0, or one larger than what remains.
bool ReadBlock(const uint8_t* data, size_t offset, size_t parentEnd, size_t valueBytesPerUnit, Block& block)
{
    if (offset + 6 > parentEnd) return false;
    const uint16_t length = ReadWord(data, offset);
    if (length == 0 || length > parentEnd - offset) return false;
    block.begin = offset;
    block.end = offset + length;
    block.valueLength = ReadWord(data, offset + 2);
    size_t afterKey;
    block.key = ReadText(data, offset + 6, block.end, afterKey);
    block.valueBegin = std::min(Align4(afterKey), block.end);
    block.childrenBegin = std::min(Align4(block.valueBegin + size_t{block.valueLength} * valueBytesPerUnit), block.end);
    return true;
}

// Calls visit for each child block of parent, in order.
template <typename Visit>
void ForEachChild(const uint8_t* data, const Block& parent, size_t valueBytesPerUnit, Visit visit)
{
    Block child;
    for (size_t at = parent.childrenBegin; ReadBlock(data, at, parent.end, valueBytesPerUnit, child);
         at = Align4(child.end)) {
        visit(child);
    }
}

}  // namespace

bool CVersionInfo::ParseBlock(const uint8_t* block, size_t size)
{
    Block root;
    // The root's value is the fixed file information, measured in bytes.
    if (!block || !ReadBlock(block, 0, size, 1, root)) return true;

    ForEachChild(block, root, 1, [&](const Block& fileInfo) {
        if (fileInfo.key != L"StringFileInfo") return;
        ForEachChild(block, fileInfo, 1, [&](const Block& tableBlock) {
            auto table = std::make_unique<CStringTable>();
            table->name = tableBlock.key;
            // A string's value length counts UTF-16 units.
            ForEachChild(block, tableBlock, 2, [&](const Block& stringBlock) {
                auto string = std::make_unique<CVersionInfoString>();
                string->key = stringBlock.key;
                if (stringBlock.valueLength != 0) {
                    size_t unused;
                    string->value = ReadText(block, stringBlock.valueBegin, stringBlock.end, unused);
                }
                table->stringsByKey[string->key] = string.get();
                table->strings.push_back(std::move(string));
            });
            stringFileInfo.tablesByName[table->name] = table.get();
            stringFileInfo.tables.push_back(std::move(table));
        });
    });
    return true;
}

void MapVersionStrings(const CVersionInfo& info, CValueAccessor& values)
{
    static const struct {
        const wchar_t* resourceKey;
        const wchar_t* key;
    } kMapping[] = {
        {L"Comments", L"comments"},
        {L"ProductName", L"product_name"},
        {L"CompanyName", L"company_name"},
        {L"InternalName", L"internal_name"},
        {L"OriginalFilename", L"original_filename"},
        {L"LegalCopyright", L"legal_copyright"},
        {L"ProductVersion", L"product_version"},
        {L"FileVersion", L"file_version"},
        {L"FileDescription", L"file_description"},
        {L"LegalTrademarks", L"legal_trademarks"},
        {L"PrivateBuild", L"private_build"},
        {L"SpecialBuild", L"special_build"},
    };
    if (info.stringFileInfo.tables.empty()) return;
    for (const auto& string : info.stringFileInfo.tables.front()->strings) {
        for (const auto& entry : kMapping) {
            if (string->key == entry.resourceKey) {
                values.Get(entry.key) = string->value;
                break;
            }
        }
    }
}

void RemoveVersionBlanks(CValueAccessor& values)
{
    for (const wchar_t* key : {L"product_version", L"file_version"}) {
        std::wstring& value = values.Get(key);
        value.erase(std::remove(value.begin(), value.end(), L' '), value.end());
    }
}
