// Which bytes of a window's copy are the person's, and which fields both the person and the
// device changed: a field a control declares is the person's whole when its control was
// acted on, or when the copy differs in it where no acted field explains the difference (a
// choice the recorder does not follow); a field that holds an acted one (a preset that
// rewrites a whole block around a number typed in it) is not the person's for that number's
// sake, so a change the device made elsewhere in it stays the device's and is not asked about.
#include <cstdint>
#include <ostream>
#include <span>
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

// The two values of a field both sides changed, as the window shows them: the person's as
// their control showed it, the device's read back the one way the person's text reads its
// bytes; nothing where the window cannot say.
struct ShownCase {
    const char* name;
    std::vector<ActedField> fields;  // each on bytes 0+size of "R" unless it says otherwise
    std::vector<uint8_t> yours, device;
    const char* yoursShown;
    const char* deviceShown;
};

ActedField Typed(size_t size, const char* shown, unsigned long take = 1, const char* where = "w: Port")
{
    ActedField f{{"R", 0, size}, where, true};
    f.shown = shown;
    f.typed = true;
    f.take = take;
    return f;
}

ActedField Choice(size_t size, const char* shown, const char* where, unsigned long take = 1)
{
    ActedField f{{"R", 0, size}, where, true};
    f.shown = shown;
    f.take = take;
    return f;
}

const ShownCase kShown[] = {
    // Numbers in the field's width and either byte order, with a unit around them.
    {"PortBigEndian", {Typed(2, "379")}, {0x01, 0x7B}, {0x00, 0x7C}, "379", "124"},
    {"CountLittleEndian", {Typed(2, "379")}, {0x7B, 0x01}, {0x7C, 0x00}, "379", "124"},
    {"NegativeBiasSigned32", {Typed(4, "-32400 s")}, {0x70, 0x81, 0xFF, 0xFF}, {0x90, 0x7E, 0x00, 0x00}, "-32400 s",
     "32400 s"},
    // 0 reads the same in either order; the device's 256 does not: not said.
    {"ZeroInTwoBytesIsNoExample", {Typed(2, "0")}, {0x00, 0x00}, {0x01, 0x00}, "0", ""},
    // One byte over 127: signed or not tells the device's 0x05 the same.
    {"ByteUnsigned", {Typed(1, "200")}, {0xC8}, {0x05}, "200", "5"},
    // A text up to its zero; a device's byte that is no printable character: not said.
    {"Name", {Typed(6, "Gong")}, {'G', 'o', 'n', 'g', 0, 0}, {'B', 'e', 'l', 'l', 0, 0}, "Gong", "Bell"},
    {"NameDeviceUnprintable", {Typed(6, "Gong")}, {'G', 'o', 'n', 'g', 0, 0}, {'B', 0x07, 'l', 0, 0, 0}, "Gong",
     ""},
    {"Address", {Typed(4, "10.1.2.3")}, {10, 1, 2, 3}, {192, 168, 0, 7}, "10.1.2.3", "192.168.0.7"},
    // A typed text its bytes do not read into (stored in another unit, or a part of a
    // larger value): nothing is said.
    {"OtherUnit", {Typed(2, "2 min")}, {0x00, 0x78}, {0x00, 0x3C}, "", ""},
    {"PartOfALargerValue", {Typed(3, "30")}, {0x01, 0x00, 0x1E}, {0x35, 0xD1, 0x15}, "", ""},
    // A choice's label over more than a code of two bytes (a box that clears a rule): none.
    {"BoxOverARule", {Choice(6, "not checked", "w: Disable")}, {10, 0, 3, 1, 0, 0}, {0x32, 0x69, 0xA9, 0xE1, 0x55, 0x2F},
     "", ""},
    // A choice: the checked one speaks; the device's value is none of the window's to name.
    {"RadioGroup", {Choice(1, "", "w: 4800"), Choice(1, "9600", "w: 9600"), Choice(1, "", "w: 19200")}, {0x02},
     {0x03}, "9600", ""},
    {"CheckBox", {Choice(1, "checked", "w: PTP Enabled")}, {0x01}, {0x02}, "checked", ""},
    // A box that turns the port on and sets its baud rate beside: the chosen rate speaks.
    {"BoxBesideTheChoice",
     {[] { ActedField f = Choice(1, "checked", "w: Enable"); f.alone = false; return f; }(), Choice(1, "", "w: 4800"),
      Choice(1, "9600", "w: 9600")},
     {0x02}, {0x03}, "9600", ""},
    // Three controls of one window each showing a part (hours, minutes, seconds): not said.
    {"PartsOfOneValue",
     {Typed(3, "14", 1, "w: HH"), Typed(3, "30", 1, "w: MM"), Typed(3, "00", 1, "w: SS")},
     {14, 30, 0}, {14, 45, 0}, "", ""},
    // The window opened again: its later take speaks.
    {"LaterWindowSpeaks", {Typed(2, "100", 1), Typed(2, "379", 2)}, {0x01, 0x7B}, {0x00, 0x7C}, "379", "124"},
    // A password: shown on neither side.
    {"Password", {[] { ActedField f = Typed(4, ""); f.typed = false; f.secret = true; return f; }()},
     {'a', 'b', 'c', 0}, {'x', 'y', 'z', 0}, uikit::kHiddenValue, uikit::kHiddenValue},
    // The window says how it shows the value (an offset the list and three fields show
    // together): both sides so, before what any one control showed.
    {"WindowsOwnFormat",
     {[] {
          ActedField f = Choice(2, "(list entry)", "w: Zone");
          f.format = [](std::span<const uint8_t> b) { return "offset " + std::to_string(b[0] - b[1]); };
          return f;
      }(),
      Typed(2, "5", 1, "w: Hours")},
     {9, 4}, {2, 3}, "offset 5", "offset -1"},
    // A question cut inside a password's bytes: hidden all the same.
    {"PartOfAPassword", {[] { ActedField f = Typed(8, ""); f.typed = false; f.secret = true; return f; }()},
     {'a', 'b'}, {'x', 'y'}, uikit::kHiddenValue, uikit::kHiddenValue},
    // Declared on other bytes only: nothing to say.
    {"NoControlOnTheseBytes", {[] { ActedField f = Typed(1, "7"); f.bytes.at = 1; return f; }()}, {0x07, 0},
     {0x08, 0}, "", ""},
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ValueTextsTable : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ValueTextsTable, ShowsTheValuesAsTheWindowDoesOrNothing)
{
    const ShownCase& c = GetParam();
    const auto [yours, device] = uikit::ValueTexts({"R", 0, c.yours.size()}, c.fields, c.yours, c.device);
    EXPECT_EQ(yours, c.yoursShown);
    EXPECT_EQ(device, c.deviceShown);
}

INSTANTIATE_TEST_SUITE_P(Fields, ValueTextsTable, ::testing::ValuesIn(kShown),
                         [](const ::testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.name); });

// ChangedOnBothSides carries the shown values with the bytes.
TEST(ChangedOnBothSides, CarriesTheValuesAsShown)
{
    const std::vector<ActedField> fields = {Typed(2, "379")};
    const std::vector<uint8_t> working{0x01, 0x7B}, held{0x00, 0x7B}, live{0x00, 0x7C};
    std::vector<bool> asked;
    uikit::PersonsBytes("R", working, held, fields, &asked);
    const std::vector<uikit::BothChangedField> both = uikit::ChangedOnBothSides("R", working, held, live, asked, fields);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].yoursShown, "379");
    EXPECT_EQ(both[0].deviceShown, "124");
}

// The question names a number by its own control, not by the preset that rewrites the rule
// around it, even where the preset's field comes first.
TEST(ChangedOnBothSides, NamesTheFieldByItsOwnControl)
{
    const std::vector<ActedField> fields = {{kBlock, "w: US/Canada Standard", false},
                                            {kNumber, "w: End hours", true},
                                            {kFlag, "w: Disable", false}};
    const std::vector<uint8_t> working{0, 0, 0, 0, 9, 9, 0, 0}, held(8, 0), live{0, 0, 0, 0, 7, 0, 0, 0};
    std::vector<bool> asked;
    uikit::PersonsBytes("R", working, held, fields, &asked);
    const std::vector<uikit::BothChangedField> both = uikit::ChangedOnBothSides("R", working, held, live, asked, fields);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].where, "w: End hours");
}

}  // namespace
