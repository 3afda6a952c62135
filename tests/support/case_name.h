// The name of a parameterised test from its case's `name`, every character that may not
// stand in a test name turned into '_'.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace testcases {

// `text` with every character that may not stand in a test name turned into '_'.
inline std::string TestName(std::string text)
{
    for (char& ch : text)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param)
{
    return TestName(param.param.name);
}

// "Family<family>_Product<hex product>", for cases that a family and a product pick out.
template <class Case>
std::string FamilyProductName(const ::testing::TestParamInfo<Case>& param)
{
    char text[48];
    snprintf(text, sizeof text, "Family%u_Product%X", static_cast<unsigned>(param.param.family),
             static_cast<unsigned>(param.param.product));
    return text;
}

}  // namespace testcases
