#include "cleanup/process_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kAddress = 0x00A40000;  // where the "system" put the answer
constexpr size_t kRecordSize = 184;        // a record with room for its thread entries

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// A process-list answer as the system writes it: the records one after the
// other, each name's text after all records. An empty name has no text and
// a null address, as the idle process has.
std::vector<uint8_t> Answer(const std::vector<std::pair<uint32_t, std::u16string>>& processes)
{
    std::vector<uint8_t> bytes(processes.size() * kRecordSize, 0);
    for (size_t i = 0; i < processes.size(); ++i) {
        const size_t record = i * kRecordSize;
        const std::u16string& name = processes[i].second;
        Put32(bytes, record, i + 1 < processes.size() ? kRecordSize : 0);
        Put32(bytes, record + 68, processes[i].first);
        if (name.empty()) continue;
        const size_t text = bytes.size();
        for (char16_t c : name) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        Put16(bytes, record + 56, static_cast<uint16_t>(name.size() * 2));
        Put16(bytes, record + 58, static_cast<uint16_t>(name.size() * 2 + 2));
        Put32(bytes, record + 60, kAddress + static_cast<uint32_t>(text));
    }
    return bytes;
}

std::vector<ProcessRecord> Read(const std::vector<uint8_t>& bytes, size_t size)
{
    return ReadProcessRecords(bytes.data(), size, kAddress);
}

std::vector<ProcessRecord> Read(const std::vector<uint8_t>& bytes)
{
    return Read(bytes, bytes.size());
}

std::vector<std::wstring> Names(const std::vector<ProcessRecord>& records)
{
    std::vector<std::wstring> names;
    for (const ProcessRecord& record : records) names.push_back(record.imageName);
    return names;
}

using StringList = std::vector<std::wstring>;

TEST(ProcessRecords, WalksFromFirstToLastWithoutTheIdleProcess)
{
    const std::vector<ProcessRecord> records =
        Read(Answer({{0, u""}, {4, u"System"}, {8, u"svchost.exe"}, {0x1234, u"caf\u00e9.exe"}}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].processId, 4u);
    EXPECT_EQ(records[0].imageName, L"System");
    EXPECT_EQ(records[1].processId, 8u);
    EXPECT_EQ(records[1].imageName, L"svchost.exe");
    EXPECT_EQ(records[2].processId, 0x1234u);
    EXPECT_EQ(records[2].imageName, L"caf\u00e9.exe");
}

TEST(ProcessRecords, SkipsBadNamesAndGoesOn)
{
    std::vector<uint8_t> bytes = Answer({{1, u"abcd"}, {2, u"before"}, {3, u"after"}, {4, u"across"}, {5, u"ok"}});
    Put16(bytes, 0 * kRecordSize + 56, 7);                                         // odd: the last byte goes
    Put32(bytes, 1 * kRecordSize + 60, kAddress - 2);                              // before the answer
    Put32(bytes, 2 * kRecordSize + 60, kAddress + static_cast<uint32_t>(bytes.size()));  // after it
    Put32(bytes, 3 * kRecordSize + 60, kAddress + static_cast<uint32_t>(bytes.size()) - 4);  // past its end
    EXPECT_EQ(Names(Read(bytes)), (StringList{L"abc", L"ok"}));

    Put16(bytes, 4 * kRecordSize + 56, 1);  // less than a character
    EXPECT_EQ(Names(Read(bytes)), (StringList{L"abc"}));
}

TEST(ProcessRecords, NameEndsAtItsFirstNul)
{
    std::vector<uint8_t> bytes = Answer({{1, u"ab\0cd"}, {2, std::u16string(3, u'\0')}, {3, u"x"}});
    EXPECT_EQ(Names(Read(bytes)), (StringList{L"ab", L"x"}));
}

TEST(ProcessRecords, StopsAtANextRecordOutsideTheAnswer)
{
    const std::vector<uint8_t> good = Answer({{1, u"a"}, {2, u"b"}, {3, u"c"}});
    struct Case {
        uint32_t next;
        StringList names;
    };
    for (const Case& c : {Case{0, {L"a"}}, Case{static_cast<uint32_t>(good.size()), {L"a"}},
                          Case{0xFFFFFFF0u, {L"a"}}, Case{2 * kRecordSize, {L"a", L"c"}},
                          Case{static_cast<uint32_t>(good.size()) - 71, {L"a"}}}) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, 0, c.next);
        EXPECT_EQ(Names(Read(bytes)), c.names) << "next offset " << c.next;
    }
}

TEST(ProcessRecords, ReadsNothingBeyondTheSizeGiven)
{
    const std::vector<uint8_t> bytes = Answer({{1, u"a"}, {2, u"b"}});
    EXPECT_TRUE(Read(bytes, 0).empty());
    EXPECT_TRUE(Read(bytes, 71).empty());
    // The names lie after both records: a cut answer loses them.
    EXPECT_TRUE(Read(bytes, 2 * kRecordSize).empty());
    EXPECT_EQ(Names(Read(bytes, bytes.size() - 3)), (StringList{L"a"}));
    // The last name ends exactly at the answer's last byte (its NUL is cut off).
    EXPECT_EQ(Names(Read(bytes, bytes.size() - 2)), (StringList{L"a", L"b"}));
    EXPECT_EQ(Names(Read(bytes)), (StringList{L"a", L"b"}));
}

TEST(ProcessMemory, FindsParametersAndTheirStrings)
{
    uint8_t environmentBlock[kEnvironmentBlockSize] = {};
    std::vector<uint8_t> block(kEnvironmentBlockSize, 0);
    Put32(block, 0x10, 0x00020000);
    std::copy(block.begin(), block.end(), environmentBlock);
    EXPECT_EQ(ProcessParametersAddress(environmentBlock), 0x00020000u);

    std::vector<uint8_t> bytes(kProcessParametersSize, 0xCC);
    Put16(bytes, 0x38, 60);
    Put16(bytes, 0x3A, 62);
    Put32(bytes, 0x3C, 0x00020500);
    Put16(bytes, 0x40, 9000);
    Put16(bytes, 0x42, 9002);
    Put32(bytes, 0x44, 0x00020600);
    uint8_t parameters[kProcessParametersSize];
    std::copy(bytes.begin(), bytes.end(), parameters);
    const CountedString path = ImagePathOf(parameters);
    EXPECT_EQ(path.length, 60);
    EXPECT_EQ(path.maximumLength, 62);
    EXPECT_EQ(path.address, 0x00020500u);
    const CountedString command = CommandLineOf(parameters);
    EXPECT_EQ(command.length, 9000);
    EXPECT_EQ(command.maximumLength, 9002);
    EXPECT_EQ(command.address, 0x00020600u);
}

TEST(ProcessMemory, TextsFitTheirBuffers)
{
    struct Case {
        uint16_t length;
        size_t imagePathBytes;
        bool commandLineFits;
    };
    for (const Case& c : {Case{0, 0, true}, Case{7, 7, true}, Case{8198, 8198, true}, Case{8199, 8199, true},
                          Case{8200, 8200, false}, Case{16398, 16398, false}, Case{16399, 16398, false},
                          Case{65535, 16398, false}}) {
        CountedString text;
        text.length = c.length;
        EXPECT_EQ(ImagePathBytes(text), c.imagePathBytes) << c.length;
        EXPECT_LT(ImagePathBytes(text), kTextBufferChars * 2) << c.length;
        EXPECT_EQ(CommandLineFits(text), c.commandLineFits) << c.length;
    }
    EXPECT_EQ(std::wstring(kCommandLineTooLong), L"ERROR in Command line");
}

TEST(ProcessMemory, Utf16TextStopsAtNulAndIgnoresAnOddByte)
{
    const uint8_t bytes[] = {'a', 0, 0xE9, 0, 'b', 0, 0, 0, 'c', 0, 'd'};
    EXPECT_EQ(Utf16Text(bytes, sizeof bytes), L"a\u00e9b");
    EXPECT_EQ(Utf16Text(bytes, 5), L"a\u00e9");
    EXPECT_EQ(Utf16Text(bytes + 8, 3), L"c");
    EXPECT_EQ(Utf16Text(bytes, 0), L"");
}

}  // namespace
