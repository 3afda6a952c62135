// Where the bytes of a value a dialog edits on its own copy land in its opener's records:
// one for one where a stretch keeps its size, the whole field where the record keeps the
// value in another unit, nothing outside the stretches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uikit/writtenbytes.h"

namespace {

using uikit::Placement;
using uikit::RecordBytes;

std::string Shown(const std::vector<RecordBytes>& bytes)
{
    std::string out;
    for (const RecordBytes& b : bytes)
        out += b.record + "[" + std::to_string(b.at) + "+" + std::to_string(b.size) + "] ";
    return out;
}

struct PlacementCase {
    const char* name;
    size_t from, size;
    const char* expected;
};

TEST(Placement, ValueBytesLandWhereTheOpenerKeepsThem)
{
    // Value bytes 0-3 at SEQ_3 7.., bytes 4-5 (seconds) in a four-byte milliseconds field
    // at CFG_0 40, bytes 8-11 at CFG_0 100..; bytes 6-7 are kept nowhere.
    const Placement placed{{{0, 4, {"SEQ_3", 7, 4}}, {4, 2, {"CFG_0", 40, 4}}, {8, 4, {"CFG_0", 100, 4}}}};
    const PlacementCase cases[] = {
        {"one byte inside a stretch", 2, 1, "SEQ_3[9+1] "},
        {"across two stretches", 3, 2, "SEQ_3[10+1] CFG_0[40+4] "},
        {"half of a field kept in another unit", 5, 1, "CFG_0[40+4] "},
        {"a gap between stretches", 6, 2, ""},
        {"over the gap into the next stretch", 6, 4, "CFG_0[100+2] "},
        {"beyond every stretch", 12, 5, ""},
        {"the whole value", 0, 12, "SEQ_3[7+4] CFG_0[40+4] CFG_0[100+4] "},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(Shown(placed.Of(c.from, c.size)), c.expected) << c.name;
    EXPECT_EQ(Shown(Placement::Linear("TC_GEN", 19, 41).Of(11, 30)), "TC_GEN[30+30] ");
}

}  // namespace
