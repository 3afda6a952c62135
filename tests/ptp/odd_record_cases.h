// The runs of the root dialog's table (dialog_input/dialog_table.h, namespace `rooted`) over
// a family of its own whose records hold values no control shows: every entry untouched,
// or each of its edits.
#pragma once

#include <vector>

#include "dialog_table.h"

namespace dialogtable::rooted {

inline std::vector<Case> CasesOn(const std::vector<Entry>& entries, const Family& family, bool edits)
{
    std::vector<Case> cases;
    for (const Entry& e : entries) {
        if (!edits)
            cases.push_back({&e, &family, -1});
        else
            for (size_t i = 0; i < e.edits.size(); ++i)
                cases.push_back({&e, &family, static_cast<int>(i)});
    }
    return cases;
}

// Both lists, one after the other.
inline std::vector<Case> Joined(std::vector<Case> first, const std::vector<Case>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace dialogtable::rooted
