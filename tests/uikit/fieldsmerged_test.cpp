// Which bytes of a window's copy are the person's, and which fields both the person and the
// device changed: a field a control declares is the person's whole when its control was
// acted on, or when the copy differs in it where no acted field explains the difference (a
// choice the recorder does not follow); a field that holds an acted one (a preset that
// rewrites a whole block around a number typed in it) is not the person's for that number's
// sake, so a change the device made elsewhere in it stays the device's and is not asked about.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uikit/actedfields.h"

namespace {

using uikit::ActedField;
using uikit::RecordBytes;

std::string Marked(const std::vector<bool>& bytes)
{
    std::string out;
    for (bool b : bytes)
        out += b ? 'x' : '.';
    return out;
}

struct PersonsCase {
    const char* name;
    std::vector<ActedField> fields;
    std::vector<uint8_t> working, held, live;
    const char* persons;  // 'x' for each byte that is the person's
    const char* asked;    // the fields both sides changed, "at+size" each
};

// Eight bytes: a block (0-7) that a preset writes whole, a number (4-5) within it, and a
// flag (7) of its own.
const RecordBytes kBlock{"R", 0, 8};
const RecordBytes kNumber{"R", 4, 2};
const RecordBytes kFlag{"R", 7, 1};

const PersonsCase kCases[] = {
    // The number typed; the device changed byte 1 of the block: the block is not the
    // person's, nothing is asked, byte 1 stays the device's.
    {"NumberTypedDeviceChangedTheBlockElsewhere",
     {{kBlock, "block", false}, {kNumber, "number", true}},
     {0, 0, 0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 5, 0, 0, 0, 0, 0, 0},
     "....xx..", ""},
    // The preset chosen and then the number typed in the block, the device's change in the
    // number: one question about the whole block, whose answer keeps it whole.
    {"PresetAndNumberDeviceChangedTheNumber",
     {{kBlock, "block", true}, {kNumber, "number", true}},
     {1, 2, 3, 4, 9, 9, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 5, 0, 0},
     "xxxxxxxx", "0+8"},
    // The number typed, and the device changed it too: asked about the number alone.
    {"NumberTypedAndChangedOnTheDevice",
     {{kBlock, "block", false}, {kNumber, "number", true}},
     {0, 0, 0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 7, 0, 0, 0},
     "....xx..", "4+2"},
    // The preset chosen (acted): the whole block is the person's, and asked about whole
    // over the device's change of byte 1.
    {"PresetChosenDeviceChangedTheBlock",
     {{kBlock, "block", true}, {kNumber, "number", false}},
     {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 5, 0, 0, 0, 0, 0, 0},
     "xxxxxxxx", "0+8"},
    // A choice the recorder did not follow: the block differs outside the acted flag, so it
    // is the person's whole.
    {"UnfollowedChoiceInTheBlock",
     {{kBlock, "block", false}, {kFlag, "flag", true}},
     {3, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
     "xxxxxxxx", ""},
    // Only the acted flag differs: the block is not the person's.
    {"FlagTickedInTheBlock",
     {{kBlock, "block", false}, {kFlag, "flag", true}},
     {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 6, 0, 0, 0, 0, 0},
     ".......x", ""},
    // A choice (bytes 1-4) that also rewrote the next choice's bytes (2-5), both acted on;
    // the device changed bytes 2-3: one question about bytes 1-5, whose answer keeps both
    // choices whole (was: byte 1 apart, then 2-4, then 5, a No keeping the person's byte 1
    // with the device's 2-4).
    {"OverlappingChoicesAreOneQuestion",
     {{{"R", 1, 4}, "choice", true}, {{"R", 2, 4}, "next", true}},
     {0, 1, 0, 0, 0, 0, 0, 0}, {0, 2, 7, 7, 7, 7, 0, 0}, {0, 2, 8, 8, 7, 7, 0, 0},
     ".xxxxx..", "1+5"},
    // A rule's numbers typed one by one fill a stretch a preset's field covers (bytes 0-5,
    // nobody chose the preset); the device changed one number (bytes 1-2): the question is
    // about that number alone, so that No keeps the device's value there and the numbers it
    // never changed are still written (was: one question about bytes 0-5, and No kept the
    // device's bytes over every number typed).
    {"NumbersTypedAcrossAPresetsFieldAreAskedOneByOne",
     {{{"R", 0, 6}, "preset", false}, {{"R", 0, 1}, "day", true}, {{"R", 1, 2}, "flag", true},
      {{"R", 3, 3}, "time", true}},
     {1, 0, 0x10, 5, 0xBE, 9, 0, 0}, {0, 0, 0, 0xE1, 0xBE, 0x2F, 0, 0}, {0, 0x44, 0xB4, 0xE1, 0xBE, 0x2F, 0, 0},
     "xxxxxx..", "1+2"},
};

void PrintTo(const PersonsCase& c, std::ostream* out) { *out << c.name; }

class PersonsBytesTable : public ::testing::TestWithParam<PersonsCase> {};

TEST_P(PersonsBytesTable, FieldsAreThePersonsWholeOnlyForTheirOwnActs)
{
    const PersonsCase& c = GetParam();
    std::vector<bool> asked;
    const std::vector<bool> mine = uikit::PersonsBytes("R", c.working, c.held, c.fields, &asked);
    EXPECT_EQ(Marked(mine), c.persons);
    std::string both;
    for (const uikit::BothChangedField& f : uikit::ChangedOnBothSides("R", c.working, c.held, c.live, asked, c.fields))
        both += (both.empty() ? "" : " ") + std::to_string(f.field.at) + "+" + std::to_string(f.field.size);
    EXPECT_EQ(both, c.asked);
}

INSTANTIATE_TEST_SUITE_P(Fields, PersonsBytesTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PersonsCase>& row) { return std::string(row.param.name); });

}  // namespace
