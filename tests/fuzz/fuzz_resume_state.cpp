// State files a broken download left behind, as a later run reads them:
// whatever the bytes, a state that parses names ranges inside its file, and
// writes back to the very same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/resume_state.h"

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CResumeState state;
    if (!ParseResumeState(text, state)) return 0;
    Check(state.size != 0 && !state.url.empty() && !state.validator.empty());
    Check(state.validatorKind != EValidatorKind::kNone);
    uint64_t previousEnd = 0;
    for (const CByteRange& range : state.written.Ranges()) {
        Check(range.start < range.end && range.end <= state.size);
        Check(previousEnd == 0 || range.start > previousEnd);
        previousEnd = range.end;
    }
    Check(FormatResumeState(state) == text);
    // What a resumed run plans covers exactly the missing bytes.
    const std::vector<CByteRange> missing = state.written.Missing(state.size);
    uint64_t missingBytes = 0;
    for (const CByteRange& gap : missing) missingBytes += gap.end - gap.start;
    Check(missingBytes + state.written.Bytes() == state.size);
    uint64_t planned = 0;
    for (const CByteRange& range : PlanMissingRanges(missing, 1024000, 5)) {
        Check(range.start < range.end);
        planned += range.end - range.start;
    }
    Check(planned == missingBytes);
    return 0;
}
