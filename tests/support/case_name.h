// The name of a parameterised test from its case's `name`, every character that may not
// stand in a test name turned into '_'.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace testcases {

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param)
{
    std::string n = param.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

}  // namespace testcases
