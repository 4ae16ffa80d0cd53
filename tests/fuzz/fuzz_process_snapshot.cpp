// The process-list answer and the process parameters as any bytes: the first
// four bytes are the address the answer lies at. Every name read lies within
// the answer and the walk ends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleanup/process_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint32_t address = 0;
    std::memcpy(&address, data, 4);
    const uint8_t* answer = data + 4;
    const size_t answerSize = size - 4;

    const std::vector<ProcessRecord> records = ReadProcessRecords(answer, answerSize, address);
    // Each record starts at its own offset with 72 bytes after it, and no
    // name is longer than the answer.
    if (records.size() > (answerSize < 72 ? 0 : answerSize - 71)) __builtin_trap();
    for (const ProcessRecord& record : records)
        if (record.imageName.empty() || record.imageName.size() > answerSize / 2) __builtin_trap();

    if (answerSize >= kProcessParametersSize) {
        uint8_t parameters[kProcessParametersSize];
        std::memcpy(parameters, answer, sizeof parameters);
        if (ImagePathBytes(ImagePathOf(parameters)) >= kTextBufferChars * 2) __builtin_trap();
        const CountedString command = CommandLineOf(parameters);
        if (CommandLineFits(command) && command.length >= kTextBufferChars * 2) __builtin_trap();
    }
    if (answerSize >= kEnvironmentBlockSize) {
        uint8_t block[kEnvironmentBlockSize];
        std::memcpy(block, answer, sizeof block);
        ProcessParametersAddress(block);
    }
    return 0;
}
