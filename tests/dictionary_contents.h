#pragma once

// Test helper: the pairs of a parameter accessor as an ordered map.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/dictionary.h"

using Pairs = std::map<std::wstring, std::wstring>;

// Every pair of the accessor, visited through the position interface; fails
// the test when a key is visited twice or the walk disagrees with GetCount.
inline Pairs Contents(const CValueAccessor& values)
{
    Pairs pairs;
    size_t visits = 0;
    std::wstring key;
    std::wstring value;
    for (POSITION pos = values.GetStartPosition(); pos;) {
        values.GetNextAssoc(pos, key, value);
        ++visits;
        EXPECT_TRUE(pairs.emplace(key, value).second) << "visited twice";
    }
    EXPECT_EQ(visits, values.GetCount());
    return pairs;
}
