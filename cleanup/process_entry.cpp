#include "cleanup/lower_case.h"
#include "cleanup/process_enum.h"

#include <utility>

CProcessEnum::CProcessEntry::CProcessEntry(std::wstring name, std::wstring commandLine, std::wstring imagePath,
                                           uint32_t processId)
    : name(std::move(name)), commandLine(std::move(commandLine)), imagePath(std::move(imagePath)), processId(processId)
{
    LowerCase(this->name);
    LowerCase(this->commandLine);
    LowerCase(this->imagePath);
}
