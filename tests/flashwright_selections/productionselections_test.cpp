// The production selections: every expected list, rule and byte below is written out by
// hand from the product tables, not computed with the code under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "flashwright/productionselections.h"
#include "case_name.h"

using namespace production;

namespace {

// "text=id|text=id|..." -> rows.
std::vector<ListRow> Rows(const std::string& text)
{
    // Rows come out in text order, which is the order the lists are compared in. An empty text
    // gives no rows, and a trailing '|' adds none.
    std::vector<ListRow> rows;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, '|')) {
        // The last '=' separates text from id, so a text may itself contain '='.
        const size_t eq = item.rfind('=');
        // Base 0 lets one table mix notations: "24=1" gives 1 and "44=0x10" gives 16. An id
        // written with a leading 0 would be read as octal. An item with neither '=' nor a leading
        // number makes stoul throw, which fails the test at once.
        rows.push_back({item.substr(0, eq), static_cast<uint32_t>(std::stoul(item.substr(eq + 1), nullptr, 0))});
    }
    return rows;
}

// Drops the ids, for the display type lists, whose expected entries are written as texts only.
std::vector<std::string> Texts(const std::vector<ListRow>& rows)
{
    std::vector<std::string> texts;
    for (const ListRow& row : rows)
        texts.push_back(row.text);
    return texts;
}

// The same '|' format as Rows but without ids. Items are kept as they stand, so blanks around a
// '|' would become part of the text.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, '|'))
        out.push_back(item);
    return out;
}

// The check boxes and lists as a dialog holds them, so that rules can be applied in order.
struct Control {
    // The defaults are the state of an untouched box: usable, unchecked and shown. A control that
    // a change list names for the first time starts from them too.
    bool enabled = true;
    bool checked = false;
    bool visible = true;
};
using Controls = std::map<int, Control>;

// Plays a change list onto the controls front to back, so a later change to the same id wins. An
// id not yet in the map is created with the default state, so a change to an unexpected control
// does not fail here; a test has to look at that control itself.
void Apply(Controls& controls, const ControlChanges& changes)
{
    for (const ControlChange& change : changes) {
        Control& c = controls[change.id];
        // Each attribute is optional: only one that is present is written, and a present false
        // counts as a change. This lets the tests tell "disable this box" from "leave this box
        // alone".
        if (change.enabled) c.enabled = *change.enabled;
        if (change.checked) c.checked = *change.checked;
        if (change.visible) c.visible = *change.visible;
    }
}

// The order matters: the variant rule test builds its result string in this order, so the five
// columns of VariantCase::boxes follow it.
const int kVariantIds[] = {1011, 1025, 1024, 1028, 1029};  // PoE, AC/DC, Dual face, Illuminated, 24HR
// In order: PPO, PPS OUT, Sync Input and PTP, the option boxes of the first platform.
const int kFirstOptionIds[] = {1030, 1036, 1018, 1019};
// The newer platform has its own boxes even where the wording is the same: "add PTP" is 1016 here
// but 1019 on the first platform, and "add Sync Input" is 1017 here but 1018 there. Mixing the two
// up would set bits in the wrong option byte.
const int kNewerOptionIds[] = {1016, 1021, 1017, 1039, 1040, 1041, 1042, 1043, 1044};

// Every box enabled, checked and shown: a rule must set what it is responsible for.
Controls Dirty()
{
    // With a clean start, a rule that forgot to disable or uncheck a box could still pass; here
    // the leftover true shows up. The three values are enabled, checked and visible, in the order
    // of Control's members.
    Controls controls;
    for (int id : kVariantIds) controls[id] = {true, true, true};
    for (int id : kFirstOptionIds) controls[id] = {true, true, true};
    for (int id : kNewerOptionIds) controls[id] = {true, true, true};
    return controls;
}

// A zeroed record of `size` bytes with hex runs written at offsets.
struct Patch {
    // Offset of the first byte of the run; the following bytes go to the offsets after it.
    size_t at;
    // Two-digit hex bytes separated by blanks, in the order they lie in the record.
    const char* hex;
};
// Builds the expected image of a record. For example, {4, "00 08 00 20"} fills bytes 4 to 7, which
// read as a little-endian number are 0x20000800.
std::vector<uint8_t> Bytes(size_t size, const std::vector<Patch>& patches)
{
    // Bytes that no patch names are expected to be 0, so a comparison with the result also catches
    // stray writes outside the listed fields.
    std::vector<uint8_t> bytes(size, 0);
    for (const Patch& patch : patches) {
        std::stringstream in(patch.hex);
        std::string byte;
        size_t at = patch.at;
        // Stream extraction splits at blanks. The bounds-checked at() below throws if a run in a
        // table is longer than the record, so a slip in the table ends in a failed test and not in
        // a write past the vector.
        while (in >> byte)
            bytes.at(at++) = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
    }
    return bytes;
}

// Copies the span into a vector, because gtest can compare vectors by value and print both sides
// when they differ.
std::vector<uint8_t> Vec(corva::ConstByteSpan span) { return {span.begin(), span.end()}; }

}  // namespace

// ---------------------------------------------------------------------------------
// Lists

TEST(ProductionFamilyList, CheckedGivesTheTwentyTwoFamiliesInOrder)
{
    // The argument is the state of the check box that turns the production selections on.
    const FamilyListFill fill = FillFamilyList(true);
    const std::vector<ListRow> expected = Rows(
        "-- select family --=0|WYBK (Kinetis)=2049|HVL1000=2065|HVL5000=2063|HVL6000=2072|PGVK (Kinetis)=2050|"
        "PGV200=2059|WYB200=2060|SVX100 (Kinetis)=2056|KQ600=2053|KQ1000=2068|QV-OJN=2067|QV-OJN+=2070|"
        "QV-OJN+ IO=2071|QV-IXA=2069|WYBK (Zilog)=128|JYU=2048|VZ-CLOCK/LTCVITC=2062|ZUJPGV (Kinetis)=2054|"
        "ZUJWYB (Kinetis)=2055|ZUHPGV=2058|ZUHWYB=2057|VA5-VOR=2051");
    // 22 families plus the placeholder row. The size is asserted first so that a missing or extra
    // family is reported as such before the long row comparison.
    ASSERT_EQ(fill.family.rows.size(), 23u);
    EXPECT_EQ(fill.family.rows, expected);
    EXPECT_EQ(fill.family.selected, 0);
    // Compared with an engaged optional: an empty one would mean that the list's enabled state is
    // left as it is.
    EXPECT_EQ(fill.family.enabled, std::optional<bool>(true));
    EXPECT_EQ(fill.focus, 1009);
    EXPECT_TRUE(fill.emptyDeviceList);
    // Checking the box again brings no control changes, so whatever unchecking disabled or hid is
    // not restored by this call. The QV-IXA test below depends on that.
    EXPECT_TRUE(fill.changes.empty());
}

// Unchecking has two effects: the family list shrinks to its placeholder and is disabled, and a
// change list puts the dependent controls away.
TEST(ProductionFamilyList, UncheckedPutsTheSelectionsAway)
{
    const FamilyListFill fill = FillFamilyList(false);
    EXPECT_EQ(fill.family.rows, Rows("-- select family --=0"));
    EXPECT_EQ(fill.family.enabled, std::optional<bool>(false));
    EXPECT_TRUE(fill.emptyDeviceList);

    // 1002 and 1008 are not among the boxes Dirty fills in, so they are added here, enabled, for
    // the changes to have something to disable.
    Controls controls = Dirty();
    controls[1002] = {};
    controls[1008] = {};
    Apply(controls, fill.changes);
    EXPECT_FALSE(controls[1002].enabled);
    EXPECT_FALSE(controls[1008].enabled);
    // Option boxes are disabled and unchecked but stay on screen; 1019 is left out because the
    // changes do not touch it.
    for (int id : {1030, 1036, 1018}) {
        EXPECT_FALSE(controls[id].enabled) << id;
        EXPECT_FALSE(controls[id].checked) << id;
    }
    // These three variant boxes are hidden as well as unchecked. Unchecking matters because a
    // hidden box that stayed checked would still count as a choice.
    for (int id : {1011, 1025, 1024}) {
        EXPECT_FALSE(controls[id].visible) << id;
        EXPECT_FALSE(controls[id].checked) << id;
    }
    // "add PTP" and the other variants are not the unchecking's business.
    EXPECT_TRUE(controls[1019].checked);
    // Checked and visible are still as Dirty set them, which shows that the change list has no
    // entry altering them.
    EXPECT_TRUE(controls[1028].checked);
    EXPECT_TRUE(controls[1028].visible);
}

// Only the QV-IXA brings PoE and AC/DC back after the selections were put away; Dual face
// stays hidden.
TEST(ProductionFamilyList, QvIxaShowsPoEAndAcDcAgain)
{
    // The change lists are applied one after another to the same controls, because the result for
    // the QV-IXA depends on what the earlier steps left behind.
    Controls controls = Dirty();
    Apply(controls, FillFamilyList(false).changes);
    // An ordinary family comes first: its device list carries no changes, so PoE must still be
    // hidden afterwards.
    Apply(controls, FillDeviceList(2049).changes);
    EXPECT_FALSE(controls[1011].visible);

    const DeviceListFill ixa = FillDeviceList(2069);
    Apply(controls, ixa.changes);
    EXPECT_TRUE(controls[1011].visible);
    // PoE is shown but stays disabled and unchecked, while AC/DC below is shown disabled and
    // checked: the user sees a fixed preset and cannot alter it.
    EXPECT_FALSE(controls[1011].enabled);
    EXPECT_FALSE(controls[1011].checked);
    EXPECT_TRUE(controls[1025].visible);
    EXPECT_FALSE(controls[1025].enabled);
    EXPECT_TRUE(controls[1025].checked);
    EXPECT_FALSE(controls[1024].visible);
    EXPECT_FALSE(controls[1024].checked);
    // The options were already put away by the unchecking; choosing the QV-IXA must not bring them
    // back.
    for (int id : {1030, 1036, 1018}) {
        EXPECT_FALSE(controls[id].enabled) << id;
        EXPECT_FALSE(controls[id].checked) << id;
    }
}

// One family with the device rows it must give, in list order and without the placeholder, which
// the test adds itself where it belongs.
struct DeviceCase {
    uint32_t family;
    const char* devices;  // text=id|...
    // Such a family gets no placeholder row, and the fill asks for its device to be chosen at
    // once.
    bool one;             // a family of one device
};

class ProductionDeviceList : public ::testing::TestWithParam<DeviceCase> {};

// Checks the rows, the preselection and the side effects of choosing a family. Rows are compared
// in order, so two families with the same devices in another order need their own tables, as 2049
// and 128 do.
TEST_P(ProductionDeviceList, GivesTheFamilysDevices)
{
    const DeviceCase& c = GetParam();
    const DeviceListFill fill = FillDeviceList(c.family);
    std::vector<ListRow> expected = Rows(c.devices);
    if (!c.one)
        expected.insert(expected.begin(), ListRow{"-- select device --", 0});
    EXPECT_EQ(fill.device.rows, expected);
    // Row 0 is the placeholder where there is a choice, and the device itself where there is only
    // one.
    EXPECT_EQ(fill.device.selected, 0);
    EXPECT_EQ(fill.chooseDeviceNow, c.one);
    EXPECT_TRUE(fill.emptyDisplayTypeList);
    // Both sides are booleans: of the families in the table, only 2069 may carry control changes,
    // and it must carry some.
    EXPECT_EQ(fill.changes.empty(), c.family != 2069);
}

// Device ids depend on the family: "49" is 0x1000040 in 2049 but 0x2000040 in 2050. Ids of related
// devices differ in single bits: 46-26 is 0x20000080 and 46-26-2 is 0x80, while 86-46 is
// 0x20000800 and 86-46-3al is 0x20001800, which adds 0x1000. The test name is made from the family
// alone, and gtest needs unique names, so a family can appear only once here.
INSTANTIATE_TEST_SUITE_P(
    Families, ProductionDeviceList,
    ::testing::Values(
        DeviceCase{2049,
                   "16-DT=0x20001|16-RM=0x20000|19-DT=0x40001|19-RM=0x40000|16-16=0x180000|06-06=0x280000|"
                   "112-RM=0x80000|24=1|24-8al=0x20002001|26=2|OZE26=0x8000002|26-8al=0x20002002|29=4|44=0x10|"
                   "46=0x20|46-2=0x20000020|46-26=0x20000080|46-26-2=0x80|46-26-3al=0x20001080|"
                   "46-12al=0x20002080|49=0x1000040|84=0x100|86=0x200|86-46=0x20000800|86-46-3al=0x20001800",
                   false},
        DeviceCase{2050,
                   "16-DT=0x20001|16-RM=0x20000|16-16=0x180000|19-DT=0x40001|19-RM=0x40000|06-06=0x280000|"
                   "112-RM=0x80000|24=1|24-8al=0x20002001|26=2|OZE26=0x8000002|26-8al=0x20002002|29=4|44=0x10|"
                   "46=0x20|46-2=0x20000020|46-26=0x20000080|46-26-2=0x80|46-26-3al=0x20001080|"
                   "46-12al=0x20002080|49=0x2000040|84=0x100|86=0x200|86-46=0x20000800|86-46-3al=0x20001800",
                   false},
        DeviceCase{128,
                   "16-DT=0x20001|19-DT=0x40001|16-RM=0x20000|19-RM=0x40000|112-RM=0x80000|24=1|26=2|29=4|"
                   "44=0x10|46=0x20|46-2=0x20000020|46-26=0x20000080|46-26-2=0x80|46-26-3al=0x20001080|"
                   "46-12al=0x20002080|84=0x100|86=0x200|86-4=0x20000100|86-46=0x20000800",
                   false},
        DeviceCase{2048, "19+Alpha=3|29+Alpha=1|49+Alpha=2|49+Alpha-POE=5|Pseudo_29=4", false},
        DeviceCase{2054, "ZUJPGV12=1|ZUJPGV15=2|ZUJPGV18=4", false},
        DeviceCase{2055, "ZUJWYB12=1|ZUJWYB15=2|ZUJWYB18=4", false},
        DeviceCase{2063, "HVL5000-NTP=1|HVL5000-PTP=2", false},
        DeviceCase{2065, "HVL1000-NTP=1|HVL1000-PTP=2|HVL1000-NIST=3|HVL1000-ETS=4|HVL1000-MRO=5", false},
        DeviceCase{2067, "QV-OJN-1000=1|QV-UPH-1000=8", false},
        DeviceCase{2069, "QV-IXA20 (HVL)=1|QV-IXA20 (K1)=2|QV-IXA20 (K2)=3", false},
        DeviceCase{2070, "QV-OJN+ (A Unit)=1|QV-OJN+ (B Unit)=2", false},
        DeviceCase{2051, "VA5-VOR=1", true}, DeviceCase{2053, "KQ600=1", true},
        DeviceCase{2056, "-OSC/-GPS/-GNSS/-TC=1", true}, DeviceCase{2057, "ZUHWYB12=0x1000001", true},
        DeviceCase{2058, "ZUHPGV12=0x2000001", true}, DeviceCase{2059, "PGV200=1", true},
        DeviceCase{2060, "WYB200=1", true}, DeviceCase{2062, "VZ-CLOCK/LTCVITC=0x2020000", true},
        DeviceCase{2068, "KQ1000=1", true}, DeviceCase{2071, "QV-OJN+ (I/O board)=3", true},
        DeviceCase{2072, "HVL6000=1", true}),
    [](const ::testing::TestParamInfo<DeviceCase>& p) { return "Family" + std::to_string(p.param.family); });

// Ties the two tables together: a family added to the family list without devices would leave the
// user with nothing to choose, and this test names it.
TEST(ProductionDeviceList, EveryListedFamilyHasDevices)
{
    for (const ListRow& family : FillFamilyList(true).family.rows) {
        // Id 0 marks the placeholder row, which is not a family.
        if (family.data == 0)
            continue;
        // Asks DeviceTable and not FillDeviceList, because the latter gives a placeholder row even
        // for an unknown family, as the check after the loop shows, and so would not reveal a
        // missing table.
        EXPECT_FALSE(DeviceTable(family.data).empty()) << family.text;
    }
    // An unknown family is no error: the list holds just the placeholder, and there is nothing to
    // choose.
    EXPECT_EQ(FillDeviceList(9999).device.rows, Rows("-- select device --=0"));
}

// One family and product with the colour entries that must be offered for it.
struct DisplayCase {
    uint32_t family;
    uint32_t product;
    const char* entries;  // after "-- select type --"; empty: list emptied and disabled
};

class ProductionDisplayTypeList : public ::testing::TestWithParam<DisplayCase> {};

// Two outcomes are possible: a list with a placeholder and entries, enabled, or a list emptied and
// disabled because the product has no display type to choose.
TEST_P(ProductionDisplayTypeList, GivesTheSortedEntries)
{
    const DisplayCase& c = GetParam();
    const ListFill fill = FillDisplayTypeList(c.family, c.product);
    // In this case not even the placeholder may remain, since BuildProvisioningRecord refuses a
    // selection whose display type still reads "-- select type --".
    if (std::string(c.entries).empty()) {
        EXPECT_TRUE(fill.rows.empty());
        EXPECT_EQ(fill.enabled, std::optional<bool>(false));
        return;
    }
    std::vector<std::string> expected = Split(c.entries);
    expected.insert(expected.begin(), "-- select type --");
    // Only texts and their order are compared; the row ids are not covered here.
    EXPECT_EQ(Texts(fill.rows), expected);
    EXPECT_EQ(fill.selected, 0);
    EXPECT_EQ(fill.enabled, std::optional<bool>(true));
}

// The five single colours in alphabetical order.
#define SINGLES "Amber|Blue|Green|Red|White"
// 21 entries: the five single colours and 16 pairs. Amber, Blue, Green and Red each pair with the
// three others of that group, which makes 12, and White adds four as the first colour. White does
// not occur as the second colour. The entries are in text order, so each single colour stands just
// before its own pairs.
#define WITH_PAIRS                                                                                           \
    "Amber|Amber/Blue|Amber/Green|Amber/Red|Blue|Blue/Amber|Blue/Green|Blue/Red|Green|Green/Amber|Green/Blue|" \
    "Green/Red|Red|Red/Amber|Red/Blue|Red/Green|White|White/Amber|White/Blue|White/Green|White/Red"

// Similar devices can differ: 86-46 (0x20000800) offers pairs, but 86-46-3al (0x20001800) only
// single colours, while 46-26-3al (0x20001080) offers pairs. OZE26 (0x8000002) has no list
// although its neighbours in the same families do. Product 5 of family 2048 lacks White, and 2057
// and 2058 use their own "[digits]" texts.
INSTANTIATE_TEST_SUITE_P(
    Products, ProductionDisplayTypeList,
    ::testing::Values(DisplayCase{2049, 0x8000002, ""}, DisplayCase{2050, 0x8000002, ""},
                      DisplayCase{2049, 0x20001, SINGLES}, DisplayCase{2049, 0x20001800, SINGLES},
                      DisplayCase{2050, 0x1000040, SINGLES}, DisplayCase{128, 0x20000100, SINGLES},
                      DisplayCase{2062, 0x2020000, SINGLES}, DisplayCase{2049, 0x20000800, WITH_PAIRS},
                      DisplayCase{2049, 0x80, WITH_PAIRS}, DisplayCase{2050, 0x80000, WITH_PAIRS},
                      DisplayCase{128, 0x20000080, WITH_PAIRS}, DisplayCase{128, 0x20001080, WITH_PAIRS},
                      DisplayCase{2049, 0x20002001, WITH_PAIRS}, DisplayCase{2049, 0x20002002, WITH_PAIRS},
                      DisplayCase{2050, 0x20002080, WITH_PAIRS}, DisplayCase{2048, 5, "Amber|Blue|Green|Red"},
                      DisplayCase{2057, 0x1000001, "Amber[digits]|Blue[digits]|Green[digits]|Red[digits]|White[digits]"},
                      DisplayCase{2058, 0x2000001, "Amber[digits]|Blue[digits]|Green[digits]|Red[digits]|White[digits]"},
                      DisplayCase{2051, 1, ""}, DisplayCase{2054, 2, ""}, DisplayCase{2072, 1, ""},
                      DisplayCase{2069, 1, ""}),
    testcases::FamilyProductName<DisplayCase>);

// A single colour is its number; a pair holds the first colour in the low four bits and the second
// in the high four. Green/Amber is 2 and 3, hence 0x32, and Amber/Green is 0x23. The "[digits]"
// suffix changes nothing after a single colour but is refused within a pair or alone. Half pairs,
// three colours, other letter case and the placeholder give no code, written here as -1.
TEST(ProductionDisplayType, ColourCodes)
{
    const std::map<std::string, int> cases = {
        {"Red", 1},           {"Green", 2},         {"Amber", 3},         {"Blue", 4},
        {"White", 5},         {"Green/Amber", 0x32}, {"White/Red", 0x15}, {"Red/Blue", 0x41},
        {"Amber/Green", 0x23}, {"Blue[digits]", 4},  {"White[digits]", 5}, {"", -1},
        {"Purple", -1},       {"red", -1},          {"Red/", -1},         {"/Red", -1},
        {"Red/Green/Blue", -1}, {"[digits]", -1},   {"Red[digits]/Blue", -1}, {"Red/Blue[digits]", -1},
        {"-- select type --", -1},
    };
    for (const auto& [text, code] : cases) {
        const std::optional<uint8_t> got = DisplayTypeColourCode(text);
        // The cast to int makes gtest print a number and not a character, and keeps -1 distinct
        // from every value a uint8_t can hold.
        EXPECT_EQ(got ? int(*got) : -1, code) << text;
    }
}

// ---------------------------------------------------------------------------------
// Variant and option rules

struct VariantCase {
    // The rules depend on the pair of family and product, since product ids repeat between
    // families: product 1 is a different device in 2049 and in 2072.
    uint32_t family;
    uint32_t product;
    // PoE, AC/DC, Dual face, Illuminated, 24HR Movement: E enabled, C checked, - neither.
    const char* boxes;
};

class ProductionVariantRules : public ::testing::TestWithParam<VariantCase> {};

// Starts from all boxes enabled and checked, so each '-' in the result proves that the rules
// cleared that attribute, and not merely that nobody set it.
TEST_P(ProductionVariantRules, SetEveryVariantBox)
{
    const VariantCase& c = GetParam();
    Controls controls = Dirty();
    Apply(controls, ApplyVariantRules(c.family, c.product));
    std::string got;
    // Builds two characters per box, enabled then checked, with a blank between boxes. "EC -- E-
    // -- --" reads: PoE usable and preset, Dual face usable but unchecked, the other three off.
    for (int id : kVariantIds) {
        if (!got.empty()) got += ' ';
        got += controls[id].enabled ? 'E' : '-';
        got += controls[id].checked ? 'C' : '-';
    }
    // The family is streamed before std::hex, so it prints in decimal and only the product in hex,
    // matching the notation of the tables.
    EXPECT_EQ(got, c.boxes) << c.family << " / 0x" << std::hex << c.product;
}

// "-C" is a fixed property: checked, but not for the user to change. In family 2048, products 5
// and 6 have PoE fixed and 1 and 3 AC/DC; product 6 is not in that family's device list, yet the
// rule covers it. In family 128, 86-46 (0x20000800) gets nothing, while 86-4 (0x20000100) gets PoE
// preset and Dual face on offer.
INSTANTIATE_TEST_SUITE_P(
    Products, ProductionVariantRules,
    ::testing::Values(
        VariantCase{2049, 0x20001, "EC -- -- -- --"}, VariantCase{2049, 1, "EC -- E- -- --"},
        VariantCase{2049, 0x8000002, "EC -- E- -- --"}, VariantCase{2049, 0x180000, "EC -- E- -- --"},
        VariantCase{2049, 0x20000020, "EC -- E- -- --"}, VariantCase{2049, 0x200, "EC -- E- -- --"},
        VariantCase{2049, 0x20000800, "-- -- -- -- --"}, VariantCase{2049, 0x20001800, "-- -- -- -- --"},
        VariantCase{2050, 0x20001800, "-- -- -- -- --"}, VariantCase{2050, 0x2000040, "EC -- -- -- --"},
        VariantCase{2050, 0x10, "EC -- E- -- --"}, VariantCase{128, 0x20000080, "-- -- -- -- --"},
        VariantCase{128, 0x20000800, "-- -- -- -- --"}, VariantCase{128, 0x20000100, "EC -- E- -- --"},
        VariantCase{128, 0x20001080, "EC -- -- -- --"}, VariantCase{128, 4, "EC -- E- -- --"},
        VariantCase{2048, 5, "-C -- -- -- --"}, VariantCase{2048, 6, "-C -- -- -- --"},
        VariantCase{2048, 1, "-- -C -- -- --"}, VariantCase{2048, 3, "-- -C -- -- --"},
        VariantCase{2053, 1, "-C -C -- -- --"}, VariantCase{2068, 1, "-C -C -- -- --"},
        VariantCase{2054, 2, "-C E- E- E- E-"}, VariantCase{2055, 4, "-C E- E- E- E-"},
        VariantCase{2057, 0x1000001, "-C E- E- -- --"}, VariantCase{2058, 0x2000001, "-C E- E- -- --"},
        VariantCase{2056, 1, "-- -C -- -- --"}, VariantCase{2059, 1, "-- -C -- -- --"},
        VariantCase{2060, 1, "-- -C -- -- --"}, VariantCase{2062, 0x2020000, "-- -C -- -- --"},
        VariantCase{2063, 2, "-- -C -- -- --"}, VariantCase{2065, 5, "-- -C -- -- --"},
        VariantCase{2067, 8, "-- -C -- -- --"}, VariantCase{2069, 3, "-- -C -- -- --"},
        VariantCase{2070, 1, "-- -C -- -- --"}, VariantCase{2072, 1, "-- -C -- -- --"},
        VariantCase{2051, 1, "-- -- -- -- --"}, VariantCase{2071, 3, "-- -- -- -- --"}),
    testcases::FamilyProductName<VariantCase>);

// The reset clears enabled and checked only. Visibility stays as it was, so a reset does not
// reveal or hide a box that the family selection has dealt with.
TEST(ProductionVariantRules, ResetDisablesAndUnchecksAllFive)
{
    Controls controls = Dirty();
    Apply(controls, ResetVariants());
    for (int id : kVariantIds) {
        EXPECT_FALSE(controls[id].enabled) << id;
        EXPECT_FALSE(controls[id].checked) << id;
        EXPECT_TRUE(controls[id].visible) << id;
    }
}

struct OptionCase {
    uint32_t family;
    uint32_t product;
    // Ids expected to be preset. Only first-platform boxes can appear here, because the test
    // expects every newer-platform box to be unchecked.
    std::set<int> checked;
    std::set<int> disabledFirst;  // first-platform boxes disabled (all four for 2072)
};

class ProductionOptionRules : public ::testing::TestWithParam<OptionCase> {};

// Checks both groups of boxes for each product, so that a rule enabling one platform's options is
// also shown to disable the other's.
TEST_P(ProductionOptionRules, EnableAndPreset)
{
    const OptionCase& c = GetParam();
    Controls controls = Dirty();
    Apply(controls, ApplyOptionRules(c.family, c.product));
    // Among the cases here, 2072 is the one family that uses the newer platform's boxes.
    const bool newer = c.family == 2072;
    for (int id : kFirstOptionIds) {
        // A box is expected to be enabled unless the case lists it as disabled, so an empty set
        // means that all four are usable.
        EXPECT_EQ(controls[id].enabled, c.disabledFirst.count(id) == 0) << id;
        EXPECT_EQ(controls[id].checked, c.checked.count(id) != 0) << id;
    }
    for (int id : kNewerOptionIds) {
        EXPECT_EQ(controls[id].enabled, newer) << id;
        EXPECT_FALSE(controls[id].checked) << id;
    }
}

// PTP (1019) is preset by product and not just by family: in 2065 for products 2 and 5 but not 1
// and 3, in 2063 for 2 but not 1, in 2069 for 1 but not 2. Family 2056 has Sync Input (1018) both
// checked and disabled, so it is fixed. For 2072 all four first-platform boxes are off.
INSTANTIATE_TEST_SUITE_P(
    Products, ProductionOptionRules,
    ::testing::Values(OptionCase{2072, 1, {}, {1030, 1036, 1018, 1019}}, OptionCase{2049, 0x20001, {}, {}},
                      OptionCase{2065, 2, {1019}, {}}, OptionCase{2065, 5, {1019}, {}},
                      OptionCase{2065, 1, {}, {}}, OptionCase{2065, 3, {}, {}}, OptionCase{2063, 2, {1019}, {}},
                      OptionCase{2063, 1, {}, {}}, OptionCase{2067, 1, {1019}, {}},
                      OptionCase{2067, 8, {1019}, {}}, OptionCase{2070, 1, {1019}, {}},
                      OptionCase{2070, 2, {1019}, {}}, OptionCase{2069, 1, {1019}, {}},
                      OptionCase{2069, 2, {}, {}}, OptionCase{2056, 1, {1018}, {1018}},
                      OptionCase{2051, 1, {}, {}}, OptionCase{2071, 3, {}, {}}),
    testcases::FamilyProductName<OptionCase>);

// ---------------------------------------------------------------------------------
// Provisioning record

struct RecordCase {
    // Becomes the last part of the gtest name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    DownloadForm form;
    uint32_t family;
    const char* familyText;
    uint32_t product;
    const char* deviceText;
    const char* displayType;
    // Ids of the checked boxes, given directly and not derived from the rules, so a case may hold
    // a combination the dialog would not preset.
    std::set<int> checked;
    // In the first form, family and product are little-endian at 0 and 4, and the display flags
    // are byte 14. In the newer form they are big-endian at 4 and 8. Family 2072 is 0x818, thus
    // "18 08 00 00" in the first and "00 00 08 18" in the newer.
    std::vector<Patch> expected;
    // Set where a message is expected although the record is still built and the result is 0.
    bool unhandledDisplayType = false;
};

class ProductionRecordBytes : public ::testing::TestWithParam<RecordCase> {};

// Builds a record from one complete selection and compares every byte, the form and the message.
// Because the whole record is compared, a field written at the wrong offset fails twice: where it
// is missing and where it landed.
TEST_P(ProductionRecordBytes, EqualTheTable)
{
    const RecordCase& c = GetParam();
    ProductionChoices choices;
    choices.familyText = c.familyText;
    choices.familyId = c.family;
    choices.deviceText = c.deviceText;
    choices.productId = c.product;
    choices.displayTypeText = c.displayType;
    choices.checked = c.checked;

    // Starts from a record of the other form full of ones: nothing of it may remain.
    ProvisioningRecord record(c.form == DownloadForm::Newer ? DownloadForm::First : DownloadForm::Newer);
    // Sized from the record itself, since the two forms differ in length and the fill has to match
    // the form the record has at this point.
    std::vector<uint8_t> ones(record.Size(), 0xFF);
    ASSERT_TRUE(record.Assign(ones));

    const SelectionOutcome outcome = BuildProvisioningRecord(choices, c.form, record);
    EXPECT_EQ(outcome.result, 0);
    // Building switches the record to the requested form; the caller need not create it in that
    // form.
    EXPECT_EQ(record.Form(), c.form);
    const size_t size = c.form == DownloadForm::Newer ? 130 : 51;
    EXPECT_EQ(Vec(record.Bytes()), Bytes(size, c.expected));
    // An unhandled display type is reported but does not stop the build: the result stays 0, and
    // the expected bytes have 0 at offset 14.
    if (c.unhandledDisplayType) {
        EXPECT_EQ(outcome.messageText, "There is an unhandled display type in the provisioning dialog box.");
        EXPECT_EQ(outcome.messageTitle, "Unexpected Error");
    } else {
        EXPECT_EQ(outcome.messageText, "");
    }
    EXPECT_TRUE(outcome.changes.empty());
}

constexpr DownloadForm kFirst = DownloadForm::First;
constexpr DownloadForm kNewer = DownloadForm::Newer;

// Checked variants are added to the product. For device 24, Dual face turns 1 into 0x10000001; for
// ZUJPGV15, Dual face, Illuminated and 24HR turn 2 into 0x01110002 (0x100000, 0x1000000 and
// 0x10000). On ZUHPGV12 Dual face leaves the product alone. The flags byte combines the colour
// code with 0x80 for AC/DC where the family uses it: Green with AC/DC gives 0x82. Families without
// a colour list may have a fixed value there, such as 1 for KQ600.
INSTANTIATE_TEST_SUITE_P(
    Selections, ProductionRecordBytes,
    ::testing::Values(
        RecordCase{"VaVorFlags4", kFirst, 2051, "VA5-VOR", 1, "VA5-VOR", "", {},
                   {{0, "03 08 00 00"}, {4, "01 00 00 00"}, {14, "04"}}},
        RecordCase{"WybkKinetis86_46GreenAmber", kFirst, 2049, "WYBK (Kinetis)", 0x20000800, "86-46", "Green/Amber",
                   {}, {{0, "01 08 00 00"}, {4, "00 08 00 20"}, {14, "32"}}},
        RecordCase{"WybkKinetis24DualFaceBlue", kFirst, 2049, "WYBK (Kinetis)", 1, "24", "Blue", {1011, 1024},
                   {{0, "01 08 00 00"}, {4, "01 00 00 10"}, {14, "04"}}},
        RecordCase{"PgvkOze26WithoutDisplayType", kFirst, 2050, "PGVK (Kinetis)", 0x8000002, "OZE26", "", {1011},
                   {{0, "02 08 00 00"}, {4, "02 00 00 08"}}},
        RecordCase{"PgvkOze26DualFaceUnhandled", kFirst, 2050, "PGVK (Kinetis)", 0x8000002, "OZE26", "",
                   {1011, 1024}, {{0, "02 08 00 00"}, {4, "02 00 00 18"}}, true},
        RecordCase{"WybkZilog46_26RedGreen", kFirst, 128, "WYBK (Zilog)", 0x20000080, "46-26", "Red/Green", {},
                   {{0, "80 00 00 00"}, {4, "80 00 00 20"}, {14, "21"}}},
        RecordCase{"WybkZilog86_4DualFaceWhite", kFirst, 128, "WYBK (Zilog)", 0x20000100, "86-4", "White", {1024},
                   {{0, "80 00 00 00"}, {4, "00 01 00 30"}, {14, "05"}}},
        RecordCase{"VzClockAmberAcDc", kFirst, 2062, "VZ-CLOCK/LTCVITC", 0x2020000, "VZ-CLOCK/LTCVITC", "Amber",
                   {1025}, {{0, "0E 08 00 00"}, {4, "00 00 02 02"}, {14, "83"}}},
        RecordCase{"Jyu49AlphaPoeRed", kFirst, 2048, "JYU", 5, "49+Alpha-POE", "Red", {1011},
                   {{0, "00 08 00 00"}, {4, "05 00 00 00"}, {14, "01"}}},
        RecordCase{"Jyu29AlphaWhiteAcDc", kFirst, 2048, "JYU", 1, "29+Alpha", "White", {1025},
                   {{0, "00 08 00 00"}, {4, "01 00 00 00"}, {14, "85"}}},
        RecordCase{"Zujpgv15AllVariants", kFirst, 2054, "ZUJPGV (Kinetis)", 2, "ZUJPGV15", "",
                   {1011, 1025, 1024, 1028, 1029}, {{0, "06 08 00 00"}, {4, "02 00 11 01"}, {14, "80"}}},
        RecordCase{"Zujwyb12Illuminated", kFirst, 2055, "ZUJWYB (Kinetis)", 1, "ZUJWYB12", "", {1011, 1028},
                   {{0, "07 08 00 00"}, {4, "01 00 00 01"}}},
        RecordCase{"Zujwyb18Movement", kFirst, 2055, "ZUJWYB (Kinetis)", 4, "ZUJWYB18", "", {1011, 1029},
                   {{0, "07 08 00 00"}, {4, "04 00 01 00"}}},
        RecordCase{"Zuhpgv12GreenDigitsAcDcDualFace", kFirst, 2058, "ZUHPGV", 0x2000001, "ZUHPGV12", "Green[digits]",
                   {1011, 1025, 1024}, {{0, "0A 08 00 00"}, {4, "01 00 00 02"}, {14, "82"}}},
        RecordCase{"Zuhwyb12Red", kFirst, 2057, "ZUHWYB", 0x1000001, "ZUHWYB12", "Red[digits]", {1011},
                   {{0, "09 08 00 00"}, {4, "01 00 00 01"}, {14, "01"}}},
        RecordCase{"Kq600", kFirst, 2053, "KQ600", 1, "KQ600", "", {1011, 1025},
                   {{0, "05 08 00 00"}, {4, "01 00 00 00"}, {14, "01"}}},
        RecordCase{"Kq1000", kFirst, 2068, "KQ1000", 1, "KQ1000", "", {1011, 1025},
                   {{0, "14 08 00 00"}, {4, "01 00 00 00"}, {14, "01"}}},
        RecordCase{"Svx100", kFirst, 2056, "SVX100 (Kinetis)", 1, "-OSC/-GPS/-GNSS/-TC", "", {1025},
                   {{0, "08 08 00 00"}, {4, "01 00 00 00"}, {14, "01"}}},
        RecordCase{"Pgv200", kFirst, 2059, "PGV200", 1, "PGV200", "", {1025},
                   {{0, "0B 08 00 00"}, {4, "01 00 00 00"}, {14, "01"}}},
        RecordCase{"Wyb200", kFirst, 2060, "WYB200", 1, "WYB200", "", {1025},
                   {{0, "0C 08 00 00"}, {4, "01 00 00 00"}, {14, "01"}}},
        RecordCase{"Hvl1000Mro", kFirst, 2065, "HVL1000", 5, "HVL1000-MRO", "", {1025},
                   {{0, "11 08 00 00"}, {4, "05 00 00 00"}, {14, "01"}}},
        RecordCase{"QvOjnPlusB", kFirst, 2070, "QV-OJN+", 2, "QV-OJN+ (B Unit)", "", {1025},
                   {{0, "16 08 00 00"}, {4, "02 00 00 00"}, {14, "01"}}},
        RecordCase{"Hvl5000Ptp", kFirst, 2063, "HVL5000", 2, "HVL5000-PTP", "", {1025},
                   {{0, "0F 08 00 00"}, {4, "02 00 00 00"}, {14, "02"}}},
        RecordCase{"QvIxaK1", kFirst, 2069, "QV-IXA", 2, "QV-IXA20 (K1)", "", {1025},
                   {{0, "15 08 00 00"}, {4, "02 00 00 00"}, {14, "02"}}},
        RecordCase{"QvOjn", kFirst, 2067, "QV-OJN", 1, "QV-OJN-1000", "", {1025},
                   {{0, "13 08 00 00"}, {4, "01 00 00 00"}}},
        RecordCase{"QvOjnPlusIo", kFirst, 2071, "QV-OJN+ IO", 3, "QV-OJN+ (I/O board)", "", {},
                   {{0, "17 08 00 00"}, {4, "03 00 00 00"}}},
        RecordCase{"Hvl6000OnFirstPlatform", kFirst, 2072, "HVL6000", 1, "HVL6000", "", {1025},
                   {{0, "18 08 00 00"}, {4, "01 00 00 00"}}},
        RecordCase{"Hvl6000", kNewer, 2072, "HVL6000", 1, "HVL6000", "", {1025},
                   {{4, "00 00 08 18"}, {8, "00 00 00 01"}, {16, "02"}}},
        RecordCase{"Hvl1000MroNewer", kNewer, 2065, "HVL1000", 5, "HVL1000-MRO", "", {1025},
                   {{4, "00 00 08 11"}, {8, "00 00 00 05"}}},
        RecordCase{"WybkKinetisNewerCarriesNoVariantOrFlags", kNewer, 2049, "WYBK (Kinetis)", 0x20001, "16-DT",
                   "Red", {1011, 1025, 1024}, {{4, "00 00 08 01"}, {8, "00 02 00 01"}}}),
    [](const ::testing::TestParamInfo<RecordCase>& param) { return std::string(param.param.name); });

// The three texts as the lists would show them; the ids are filled in by the test and are the same
// for every case.
struct IncompleteCase {
    const char* familyText;
    const char* deviceText;
    const char* displayType;
};

// A refused selection must have no effect at all: neither the bytes nor the form of the caller's
// record may change.
TEST(ProductionRecord, IncompleteSelectionLeavesTheRecordUntouched)
{
    // The placeholder and an empty text are not the same for the display type: the placeholder
    // means that a choice is still open and is refused, whereas an empty text is accepted for
    // products without a list, as the record cases above show. For family and device both are
    // refused.
    const IncompleteCase cases[] = {
        {"-- select family --", "-- select device --", "-- select type --"},
        {"-- select family --", "", ""},
        {"WYBK (Kinetis)", "-- select device --", ""},
        {"WYBK (Kinetis)", "16-DT", "-- select type --"},
        {"JYU", "29+Alpha", "-- select type --"},
        {"", "", ""},
        {"WYBK (Kinetis)", "", ""},
    };
    for (DownloadForm form : {kFirst, kNewer}) {
        for (const IncompleteCase& c : cases) {
            ProductionChoices choices;
            choices.familyText = c.familyText;
            // The ids are those of a real device, 16-DT, so the refusal can only come from the
            // texts.
            choices.familyId = 2049;
            choices.deviceText = c.deviceText;
            choices.productId = 0x20001;
            choices.displayTypeText = c.displayType;
            // The record stays in the first form even when the newer one is requested, so a build
            // that converted the record before checking the texts would be caught.
            ProvisioningRecord record(kFirst);
            // A pattern other than zero, so that clearing the record would be noticed as well as
            // writing to it.
            std::vector<uint8_t> pattern(record.Size(), 0xA5);
            ASSERT_TRUE(record.Assign(pattern));
            const SelectionOutcome outcome = BuildProvisioningRecord(choices, form, record);
            EXPECT_EQ(outcome.result, -1) << c.familyText << " / " << c.deviceText << " / " << c.displayType;
            // An incomplete selection is signalled by the result alone; no text is supplied for
            // the user.
            EXPECT_EQ(outcome.messageText, "");
            EXPECT_EQ(record.Form(), kFirst);
            EXPECT_EQ(Vec(record.Bytes()), pattern);
        }
    }
}

// ---------------------------------------------------------------------------------
// Download options

struct OptionsCase {
    const char* name;
    DownloadForm form;
    uint32_t family;
    // Only matters for family 2067 on the first platform with PTP checked; the other cases pass
    // either value and expect the same outcome.
    bool firmwareAtLeast4_21_0;
    std::set<int> checked;
    // All 12 bytes are written out, so the unused ones are checked to be 0.
    const char* expected;  // the 12 bytes
    // 0 when the options were read, -1 when they are refused.
    int result = 0;
};

class ProductionOptionBytes : public ::testing::TestWithParam<OptionsCase> {};

// Reads the checked boxes into the option bytes for one platform and compares all 12, on refusal
// too.
TEST_P(ProductionOptionBytes, EqualTheTable)
{
    const OptionsCase& c = GetParam();
    ProductionChoices choices;
    // A meaningless text: the options must follow from the family id, the form and the boxes, not
    // from the family's name.
    choices.familyText = "x";
    choices.familyId = c.family;
    choices.checked = c.checked;
    // Starts from non-zero bytes so that any byte left unwritten shows up. This also covers the
    // refused case, which must end in zeros and not in the old contents.
    DownloadOptions options(std::array<uint8_t, 12>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                                    0xEE, 0xEE});
    const SelectionOutcome outcome = ReadDownloadOptions(choices, c.form, c.firmwareAtLeast4_21_0, options);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(Vec(options.Bytes()), Bytes(12, {{0, c.expected}}));
    // The text and control changes that come with a refusal are checked in the separate test
    // below.
    if (c.result == 0) {
        EXPECT_EQ(outcome.messageText, "");
        EXPECT_TRUE(outcome.changes.empty());
    }
}

// Newer options use bytes 0 and 1: the seven bits from 0x01 to 0x40 add up to 0x7F, and Frequency
// and PPO give 0x03 in byte 1. First-platform options use byte 2, where 1, 2, 4 and 8 add up to
// 0x0F. Boxes of the other platform are ignored. For family 2067 PTP sets no bit even with new
// firmware, so PTP with Sync Input gives 0x04; on old firmware the call is refused and even the
// Sync Input bit is absent.
INSTANTIATE_TEST_SUITE_P(
    Selections, ProductionOptionBytes,
    ::testing::Values(
        OptionsCase{"NewerNone", kNewer, 2072, true, {}, "00 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerPtp", kNewer, 2072, true, {1016}, "01 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerVideo", kNewer, 2072, true, {1041}, "02 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerSfp", kNewer, 2072, true, {1021}, "04 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerSyncInput", kNewer, 2072, true, {1017}, "08 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerTcGenerator", kNewer, 2072, true, {1040}, "10 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerTcReader", kNewer, 2072, true, {1039}, "20 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerAudio", kNewer, 2072, true, {1042}, "40 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerFrequency", kNewer, 2072, true, {1043}, "00 01 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerPpo", kNewer, 2072, true, {1044}, "00 02 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerAll", kNewer, 2072, true, {1016, 1021, 1017, 1039, 1040, 1041, 1042, 1043, 1044},
                    "7F 03 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"NewerIgnoresFirstPlatformBoxes", kNewer, 2072, true, {1030, 1036, 1018, 1019},
                    "00 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstPpo", kFirst, 2049, false, {1030}, "00 00 01 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstPpsOut", kFirst, 2049, false, {1036}, "00 00 02 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstSyncInput", kFirst, 2056, false, {1018}, "00 00 04 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstPtp", kFirst, 2065, false, {1019}, "00 00 08 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstAll", kFirst, 2070, false, {1030, 1036, 1018, 1019}, "00 00 0F 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"FirstIgnoresNewerPlatformBoxes", kFirst, 2049, true,
                    {1016, 1021, 1017, 1039, 1040, 1041, 1042, 1043, 1044}, "00 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"QvOjnPtpWithNewFirmwareSetsNoBit", kFirst, 2067, true, {1019, 1018},
                    "00 00 04 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"QvOjnWithoutPtpOnOldFirmware", kFirst, 2067, false, {1030},
                    "00 00 01 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"QvOjnNewerPlatformNeedsNoFirmwareCheck", kNewer, 2067, false, {1019},
                    "00 00 00 00 00 00 00 00 00 00 00 00"},
        OptionsCase{"QvOjnPtpOnOldFirmwareRefused", kFirst, 2067, false, {1019, 1018},
                    "00 00 00 00 00 00 00 00 00 00 00 00", -1}),
    [](const ::testing::TestParamInfo<OptionsCase>& param) { return std::string(param.param.name); });

// Covers what a refusal hands back to the dialog, and that following it leads to a successful
// second attempt.
TEST(ProductionOptions, QvOjnPtpOnOldFirmwareWarnsAndUnchecksPtp)
{
    ProductionChoices choices;
    choices.familyText = "QV-OJN";
    choices.familyId = 2067;
    choices.checked = {1019, 1030};
    DownloadOptions options;
    const SelectionOutcome outcome = ReadDownloadOptions(choices, kFirst, false, options);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.messageText,
              "Warning: QV-OJN requires firmware 4.21+ to enable PTP feature.  Please update firmware and restart "
              "provisioning.");
    EXPECT_EQ(outcome.messageTitle, "Feature Unavailable");
    Controls controls = Dirty();
    // The function only describes the change; unchecking the box is up to the caller, who has to
    // apply the returned list.
    Apply(controls, outcome.changes);
    EXPECT_FALSE(controls[1019].checked);
    // PTP is unchecked but stays enabled, so the user can select it again.
    EXPECT_TRUE(controls[1019].enabled);
    EXPECT_TRUE(controls[1030].checked);  // only "add PTP" is unchecked

    // Once unchecked, the next Start goes through.
    choices.checked.erase(1019);
    // Reuses the options object from the refused call; the result must not depend on that earlier
    // attempt.
    EXPECT_EQ(ReadDownloadOptions(choices, kFirst, false, options).result, 0);
    // Only PPO (1030) is left, which is bit 0x01 of byte 2.
    EXPECT_EQ(options.At(2), 0x01);
}

// ---------------------------------------------------------------------------------
// A dialog's way through the selections

TEST(ProductionSelections, ChoosingVaVorSelectsItsDeviceAndBuildsFlags4)
{
    const FamilyListFill families = FillFamilyList(true);
    // VA5-VOR is the last row; the assertion on its text stops the test if the list order changes,
    // before a different family is followed by mistake.
    const ListRow family = families.family.rows.back();
    ASSERT_EQ(family.text, "VA5-VOR");

    Controls controls = Dirty();
    // Variants are cleared when the family is chosen, and the rules for the product are applied
    // once the device is known.
    Apply(controls, ResetVariants());
    const DeviceListFill devices = FillDeviceList(family.data);
    ASSERT_TRUE(devices.chooseDeviceNow);
    // A family of one device has no placeholder, so the selected row 0 is already the device.
    const ListRow device = devices.device.rows.at(devices.device.selected);
    const ListFill display = FillDisplayTypeList(family.data, device.data);
    // With no display types to choose from, the display type text is not set on the choices
    // further down.
    EXPECT_TRUE(display.rows.empty());
    EXPECT_EQ(display.enabled, std::optional<bool>(false));
    Apply(controls, ApplyVariantRules(family.data, device.data));
    Apply(controls, ApplyOptionRules(family.data, device.data));
    for (int id : kVariantIds)
        EXPECT_FALSE(controls[id].enabled) << id;

    ProductionChoices choices;
    choices.familyText = family.text;
    choices.familyId = family.data;
    choices.deviceText = device.text;
    choices.productId = device.data;
    // Gathers the checked ids as a dialog would. The boxes started out checked, so one that the
    // rules failed to clear would end up in the choices.
    for (const auto& [id, control] : controls)
        if (control.checked)
            choices.checked.insert(id);
    ProvisioningRecord record(kFirst);
    ASSERT_EQ(BuildProvisioningRecord(choices, kFirst, record).result, 0);
    // The same value that the table test expects at offset 14 of this record, read here through
    // the accessor.
    EXPECT_EQ(record.DisplayFlags(), 4);
    EXPECT_EQ(record.FamilyId(), 2051u);
    EXPECT_EQ(record.ProductId(), 1u);
}

// Pins the wording, ids and order of the three box tables.
TEST(ProductionSelections, BoxTextsAreTheDialogs)
{
    std::vector<std::string> variants, first, newer;
    // Id and text are joined without a separator. The expected "1011 PoE" therefore means that the
    // variant texts themselves begin with a blank, unlike the option texts, as in "1030add PPO".
    for (const CheckBoxText& box : kVariantBoxes) variants.push_back(std::to_string(box.id) + std::string(box.text));
    for (const CheckBoxText& box : kFirstPlatformOptionBoxes) first.push_back(std::to_string(box.id) + std::string(box.text));
    for (const CheckBoxText& box : kNewerPlatformOptionBoxes) newer.push_back(std::to_string(box.id) + std::string(box.text));
    EXPECT_EQ(variants, (std::vector<std::string>{"1011 PoE", "1025 AC/DC", "1024 Dual face", "1028 Illuminated",
                                                  "1029 24HR Movement"}));
    EXPECT_EQ(first, (std::vector<std::string>{"1030add PPO", "1036add PPS OUT", "1018add Sync Input", "1019add PTP"}));
    EXPECT_EQ(newer, (std::vector<std::string>{"1016add PTP", "1021add port 3 (SFP)", "1017add Sync Input",
                                               "1039add Time Code Reader", "1040add Time Code Generator",
                                               "1041add AV Sync Video (Genlock)", "1042add AV Sync Audio (WordClock)",
                                               "1043add Frequency Generator (10Mhz, etc.)",
                                               "1044add PPO - Programmable Pulse Output"}));
}
