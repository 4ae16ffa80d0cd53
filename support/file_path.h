#pragma once

#include <string>

#include "support/stringable.h"

// A path split into its four classic parts: drive ("C:"), directory (with its
// trailing separator), file name (without extension) and extension (with its
// dot). ToString joins them back.
class CFilePath : public CStringable {
public:
    CFilePath() = default;
    explicit CFilePath(const std::wstring& path) { FromString(path); }

    // Appends the parts of path to the fields (which start empty).
    void FromString(const std::wstring& path) override;
    std::wstring ToString() const override { return drive + directory + fileName + extension; }

    std::wstring drive;
    std::wstring directory;
    std::wstring fileName;
    std::wstring extension;
};

// Prefixes a path of 260 or more characters with "\\?\" (unless it already
// has it) so that the system accepts it; true when the prefix was added.
bool AddLongPathPrefix(std::wstring& path);
