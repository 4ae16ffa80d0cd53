/*
 * Finds the bytes of the first resource of a given numeric type in a PE image held in memory, and
 * reads whole files into memory for it. FindFirstResource checks the headers, collects the section
 * table, and uses RvaToOffset to map the resource directory's address to a file offset. From there
 * FindEntry descends the type, name and language levels, picking the given type and then the first
 * entry at each lower level. Every read goes through ImageReader. Any failure stores a reason in
 * error and returns false with bytes left empty.
 */
#include "tests/support_test_pe.h"

#include <cstdio>

namespace {

// Every read is checked against the image size; a failed read makes the
// whole lookup fail rather than read a neighbouring byte.
class ImageReader {
public:
    explicit ImageReader(const std::vector<uint8_t>& image) : m_image(image) {}

    bool Fits(size_t offset, size_t length) const
    {
        // Compares length against size minus offset only after checking offset, so offset plus
        // length cannot overflow. With a 10-byte image, offset 8 and length 2 fit, but length 3
        // does not.
        return offset <= m_image.size() && length <= m_image.size() - offset;
    }
    bool U16(size_t offset, uint16_t& value) const
    {
        if (!Fits(offset, 2)) return false;
        // Little-endian: the bytes 0x34, 0x12 give 0x1234.
        value = static_cast<uint16_t>(m_image[offset] | m_image[offset + 1] << 8);
        return true;
    }
    bool U32(size_t offset, uint32_t& value) const
    {
        uint16_t low;
        uint16_t high;
        if (!U16(offset, low) || !U16(offset + 2, high)) return false;
        value = static_cast<uint32_t>(high) << 16 | low;
        return true;
    }

private:
    const std::vector<uint8_t>& m_image;
};

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

bool Fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}

// File offset of an address relative to the image base.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, size_t& offset)
{
    for (const Section& s : sections) {
        // A virtual size of zero falls back to the raw size. The second bound keeps the result
        // inside bytes the file actually stores. For example, a section at 0x2000 with raw offset
        // 0x600 maps the address 0x2010 to 0x610.
        const uint32_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent && rva - s.virtualAddress < s.rawSize) {
            offset = size_t{s.rawOffset} + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

// Resource directory entries hold offsets from the start of the resource
// data; the high bit marks a subdirectory (or a named entry).
constexpr uint32_t kHighBit = 0x80000000u;

// Offset (from the resource root) of what the matching entry of the
// directory at dirOffset points to; matchId < 0 takes the first entry.
bool FindEntry(const ImageReader& reader, size_t root, size_t dirOffset, long matchId, uint32_t& target)
{
    uint16_t named;
    uint16_t ids;
    // The directory header is 16 bytes, with the count of named entries at 12 and the count of id
    // entries at 14. The entries follow at 8 bytes each: a name or id, then the target.
    if (!reader.U16(root + dirOffset + 12, named) || !reader.U16(root + dirOffset + 14, ids)) return false;
    for (size_t i = 0; i < size_t{named} + ids; ++i) {
        const size_t entry = root + dirOffset + 16 + 8 * i;
        uint32_t name;
        if (!reader.U32(entry, name) || !reader.U32(entry + 4, target)) return false;
        // A named entry has its high bit set, so it never equals a non-negative id. With matchId
        // below zero, the first entry is taken even if it is named.
        if (matchId < 0 || (!(name & kHighBit) && name == static_cast<uint32_t>(matchId))) return true;
    }
    return false;
}

}  // namespace

// Returns an empty vector when the file cannot be opened, the same as for an empty file.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

bool FindFirstResource(const std::vector<uint8_t>& image, uint16_t type, std::vector<uint8_t>& bytes,
                       std::string& error)
{
    // Cleared first so that every failing return leaves bytes empty.
    bytes.clear();
    const ImageReader reader(image);
    uint16_t mz;
    uint32_t peOffset;
    uint32_t signature;
    if (!reader.U16(0, mz) || mz != 0x5A4D) return Fail(error, "no MZ header");
    if (!reader.U32(0x3C, peOffset) || !reader.U32(peOffset, signature) || signature != 0x00004550)
        return Fail(error, "no PE signature");

    // The file header begins after the 4-byte signature and is 20 bytes long; the optional header
    // follows it.
    const size_t coff = size_t{peOffset} + 4;
    uint16_t sectionCount;
    uint16_t optionalSize;
    if (!reader.U16(coff + 2, sectionCount) || !reader.U16(coff + 16, optionalSize))
        return Fail(error, "truncated file header");
    const size_t optional = coff + 20;
    uint16_t magic;
    if (!reader.U16(optional, magic)) return Fail(error, "truncated optional header");
    // PE32 and PE32+ differ in where the data directories start.
    size_t directoriesAt;
    if (magic == 0x10B) directoriesAt = 96;
    else if (magic == 0x20B) directoriesAt = 112;
    else return Fail(error, "unknown optional header");
    uint32_t directoryCount;
    // The count of data directories is the 4 bytes just before the first directory.
    if (!reader.U32(optional + directoriesAt - 4, directoryCount)) return Fail(error, "truncated optional header");
    constexpr uint32_t kResourceDirectory = 2;
    // The count must reach index 2, and the optional header must be large enough to hold that
    // entry. For PE32 this means 96 + 8 × 3 = 120 bytes or more.
    if (directoryCount <= kResourceDirectory || directoriesAt + 8 * (kResourceDirectory + 1) > optionalSize)
        return Fail(error, "no resource directory entry");
    uint32_t resourceRva;
    uint32_t resourceSize;
    if (!reader.U32(optional + directoriesAt + 8 * kResourceDirectory, resourceRva) ||
        !reader.U32(optional + directoriesAt + 8 * kResourceDirectory + 4, resourceSize))
        return Fail(error, "truncated data directories");
    if (resourceRva == 0 || resourceSize == 0) return Fail(error, "image has no resources");

    std::vector<Section> sections;
    // Section headers are 40 bytes each and follow the optional header, whatever its declared
    // size.
    const size_t sectionTable = optional + optionalSize;
    for (size_t i = 0; i < sectionCount; ++i) {
        const size_t at = sectionTable + 40 * i;
        Section s;
        if (!reader.U32(at + 8, s.virtualSize) || !reader.U32(at + 12, s.virtualAddress) ||
            !reader.U32(at + 16, s.rawSize) || !reader.U32(at + 20, s.rawOffset))
            return Fail(error, "truncated section table");
        sections.push_back(s);
    }
    size_t root;
    if (!RvaToOffset(sections, resourceRva, root)) return Fail(error, "resource directory outside every section");

    // Three levels: type, name, language; then the data entry.
    uint32_t names;
    uint32_t languages;
    uint32_t dataEntry;
    // The type level and the name level must each point to a subdirectory, which is marked by the
    // high bit.
    if (!FindEntry(reader, root, 0, type, names) || !(names & kHighBit)) return Fail(error, "no resource of that type");
    if (!FindEntry(reader, root, names & ~kHighBit, -1, languages) || !(languages & kHighBit))
        return Fail(error, "resource type without names");
    // The language level must point to a data entry rather than another directory.
    if (!FindEntry(reader, root, languages & ~kHighBit, -1, dataEntry) || (dataEntry & kHighBit))
        return Fail(error, "resource name without languages");
    uint32_t dataRva;
    uint32_t dataSize;
    // The data entry holds an address relative to the image base, not to the resource root, so it
    // is mapped through the sections again.
    if (!reader.U32(root + dataEntry, dataRva) || !reader.U32(root + dataEntry + 4, dataSize))
        return Fail(error, "truncated resource data entry");
    size_t dataOffset;
    if (!RvaToOffset(sections, dataRva, dataOffset) || !reader.Fits(dataOffset, dataSize))
        return Fail(error, "resource data outside the file");
    bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(dataOffset),
                 image.begin() + static_cast<std::ptrdiff_t>(dataOffset + dataSize));
    return true;
}
