#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a download that did not finish leaves beside its "<name>.part" file,
// so that a later run for the same URL fetches only what is missing: the
// URL, the file's size, the server's validator (sent back in If-Range, so a
// changed file comes whole instead of being stitched from two versions), and
// the byte ranges written and flushed to the disk. Portable: no I/O here.
//
// The text form, ASCII, one item a line:
//   KXRESUME 1
//   url http://host/path
//   size 10000000
//   etag "abc"            (or: last-modified Tue, 01 Jan 2030 00:00:00 GMT)
//   range 0 2000000       (start and end offsets, end excluded; ascending)
//   end
// Anything else (another order, a missing or unknown line, a range that
// overlaps, touches or lies beyond the size, text that is not printable
// ASCII) does not parse, and the download starts over.

// A range of bytes [start, end).
struct CByteRange {
    uint64_t start;
    uint64_t end;
    bool operator==(const CByteRange&) const = default;
};

// Ascending, disjoint ranges, none empty; touching ranges are merged.
class CByteRanges {
public:
    void Add(uint64_t start, uint64_t end);
    void Add(const CByteRanges& other);
    const std::vector<CByteRange>& Ranges() const { return m_ranges; }
    uint64_t Bytes() const;
    bool Empty() const { return m_ranges.empty(); }
    void Clear() { m_ranges.clear(); }
    // The ranges of [0, size) not held, ascending.
    std::vector<CByteRange> Missing(uint64_t size) const;

private:
    std::vector<CByteRange> m_ranges;
};

enum class EValidatorKind { kNone, kETag, kLastModified };

struct CResumeState {
    std::wstring url;
    uint64_t size = 0;
    EValidatorKind validatorKind = EValidatorKind::kNone;
    std::wstring validator;  // the header's text as the server sent it
    CByteRanges written;
};

// The validator a reply offers for If-Range: a strong ETag when there is
// one (a weak one, "W/...", may not be used), else Last-Modified; kNone when
// neither is usable (the download is then not resumable).
EValidatorKind ChooseValidator(const std::wstring& etag, const std::wstring& lastModified, std::wstring& validator);

// The state file's text; empty when the state cannot be written (no
// validator, no size, or text that is not printable ASCII).
std::string FormatResumeState(const CResumeState& state);
// False when text is not a state file as FormatResumeState writes it.
bool ParseResumeState(const std::string& text, CResumeState& state);

// The state file of a partial file: "<name>.part" + ".state".
std::wstring ResumeStatePath(const std::wstring& partialPath);
// "If-Range: <validator>".
std::wstring IfRangeHeader(const CResumeState& state);

// Plans the missing ranges of a resumed file: each gap is one range, and a
// gap longer than share (the missing bytes spread over maxSegments, at
// least minSegmentSize) is split in ranges of about that length. At most
// maxSegments ranges unless there are more gaps than that.
std::vector<CByteRange> PlanMissingRanges(const std::vector<CByteRange>& missing, uint64_t minSegmentSize,
                                          uint32_t maxSegments);
