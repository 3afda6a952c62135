// The time-code generator's rules without a window: which types each device is offered,
// the conversion between the stored form of modules 257 and 258 and the edit form, what
// an entry shows, and what the operator's choices store (jam checks, an unknown type).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "trawlmark/timecode/tcgen.h"

namespace {

using namespace clockconfig;

// Builds the device description directly, without an appliance. The id scheme follows from bit
// 0x800 of the family: 2050 is 0x802 and has it, 0x40 does not. The firmware flags are set or
// cleared together, so a test shows that firmware matters, not which version does.
TcgDevice Device(uint32_t family, bool fwAll = true, uint32_t deviceId = 1)
{
    TcgDevice d;
    d.familyId = family;
    d.deviceId = deviceId;
    d.currentIds = (family & 0x800) != 0;
    d.fw422 = d.fw500 = d.fw553 = d.fw51150 = d.fw51511 = fwAll;
    return d;
}

// Compares the whole entry text by content, so a test has to repeat an entry exactly, double
// spaces included.
bool Offers(const TcgDevice& d, const std::string& text)
{
    const auto types = OfferedTcgTypes(d);
    return std::any_of(types.begin(), types.end(), [&](const TcgType& t) { return text == t.text; });
}

bool AnyIrig(const TcgDevice& d)
{
    const auto types = OfferedTcgTypes(d);
    return std::any_of(types.begin(), types.end(), [](const TcgType& t) { return t.cls == TCG_IRIG; });
}

TEST(TcgTypes, Kq1000GetsNoIrigAndNo309M)
{
    const TcgDevice d = Device(2068);
    EXPECT_FALSE(AnyIrig(d));
    EXPECT_TRUE(Offers(d, "SMPTE 25 frames per second"));
    EXPECT_TRUE(Offers(d, "SMPTE Drop Frame"));
    // The same call for family 2050 gives six encodings, so the shorter list of two depends on the
    // device.
    EXPECT_EQ(TcgSmpteEncodings(d).size(), 2u);
    EXPECT_EQ(TcgSmpteEncodings(Device(2050)).size(), 6u);
}

TEST(TcgTypes, CodeSignalGeneratorsGetOnlyTheirTwoTypes)
{
    const auto types = OfferedTcgTypes(Device(2067));
    // Fatal, because the next lines index the list. They also fix the order in which the two types
    // are offered.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[0].text, "IRIG-DY-3  Sine wave carrier (amplitude modulated)");
    EXPECT_STREQ(types[1].text, "Pseudo-IRIG  Sine wave carrier (amplitude modulated)");
}

TEST(TcgTypes, FirmwareAndFamilyGates)
{
    EXPECT_FALSE(Offers(Device(2050, false), "SMPTE Drop Frame"));
    EXPECT_FALSE(Offers(Device(2053), "SMPTE Drop Frame"));
    EXPECT_FALSE(Offers(Device(0x40), "SMPTE Drop Frame"));  // first id scheme
    // This line and the next ask for the same type on the same family and differ only in the
    // firmware flags, which shows that firmware decides here.
    EXPECT_FALSE(Offers(Device(2050, false), "IRIG-H00  (DCLS) Direct Current Level Shift (pulse width coded)"));
    EXPECT_TRUE(Offers(Device(2050), "IRIG-H00  (DCLS) Direct Current Level Shift (pulse width coded)"));
    EXPECT_FALSE(Offers(Device(2050), "HAVE QUICK"));
    EXPECT_TRUE(Offers(Device(2063), "HAVE QUICK"));
    EXPECT_TRUE(Offers(Device(2065), "Navy BCD (DCLS) Direct Current Level Shift (pulse width coded)"));
    // HVL1000 with device id 5: no SMPTE, no extended formats, but IRIG-B00.
    const TcgDevice hvl5 = Device(2065, true, 5);
    EXPECT_FALSE(Offers(hvl5, "SMPTE 30 frames per second"));
    EXPECT_FALSE(Offers(hvl5, "IRIG-A00  (DCLS) Direct Current Level Shift (pulse width coded)"));
    EXPECT_TRUE(Offers(hvl5, "IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)"));
    EXPECT_FALSE(Offers(hvl5, "IRIG-B12  Sine wave carrier (amplitude modulated)"));
}

TEST(TcgForms, BasicModuleDclsYearOnlyRoundTrips)
{
    // Both generators are run because TcgAt shifts each offset by the generator's place in the
    // record: offset 13 is byte 13 for generator 0 and byte 77 for generator 1.
    for (int g : {0, 1}) {
        TcGenBytes r{};
        r[TcgAt(g, 13)] = 0x10;
        r[TcgAt(g, 17)] = 1;
        r[TcgAt(g, 61)] = 0xF8;
        // For the basic module the conversion sets format 1, IRIG-B, whatever was stored, turns
        // code 1 into 10 for year only, and clears the control function bits in byte 61.
        TcgToEditForm(r, g, kBasicGeneratorModule);
        EXPECT_EQ(r[TcgAt(g, 13)], TCG_IRIG);
        EXPECT_EQ(r[TcgAt(g, 14)], 1);
        EXPECT_EQ(r[TcgAt(g, 17)], 10);
        EXPECT_EQ(r[TcgAt(g, 61)], 0);
        const TcgView v = ViewTcgEntry(r, g);
        EXPECT_EQ(v.typeText, "IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)");
        EXPECT_EQ(TcgCodedExpressionText(r[TcgAt(g, 17)]), kTcgYearOnly);

        TcgChoices c;
        c.typeText = v.typeText;
        // An Acted flag marks its value as chosen by the operator, so that the store can tell an
        // edit from a value that was merely shown.
        c.typeActed = true;
        c.coded = kTcgYearOnly;
        c.codedActed = true;
        TcgWritten written;
        ASSERT_FALSE(StoreTcgEntry(r, g, c, written));
        // The last argument is true for the basic module and false for the advanced one. Class
        // 0x10 and code 1 come back, so the store and the two conversions cancel out.
        TcgToStoredForm(r, g, true);
        EXPECT_EQ(r[TcgAt(g, 13)], 0x10);
        EXPECT_EQ(r[TcgAt(g, 17)], 1);
    }
}

TEST(TcgForms, BasicModuleAmOpensAsB12)
{
    TcGenBytes r{};
    r[13] = 0x20;
    TcgToEditForm(r, 0, kBasicGeneratorModule);
    EXPECT_EQ(ViewTcgEntry(r, 0).typeText, "IRIG-B12  Sine wave carrier (amplitude modulated)");
    // Code 0 of the stored form becomes 8 in the edit form, as 1 becomes 10, and the way back has
    // to give 0 again.
    EXPECT_EQ(r[17], 8);
    TcgToStoredForm(r, 0, true);
    EXPECT_EQ(r[13], 0x20);
    EXPECT_EQ(r[17], 0);
}

TEST(TcgForms, AdvancedModuleE12Ieee1344KeepsItsCode)
{
    TcGenBytes r{};
    r[13] = 0x20;
    r[14] = 3;
    r[16] = 1;
    r[17] = 20;
    r[61] = 0xF8;
    TcgToEditForm(r, 0, kAdvancedGeneratorModule);
    const TcgView v = ViewTcgEntry(r, 0);
    EXPECT_EQ(v.typeText, "IRIG-E12  Sine wave carrier (amplitude modulated)");
    EXPECT_EQ(v.designation, "IRIG-E format: E124 (IEEE 1344)");
    EXPECT_TRUE(TcgControlFunctionsOffered(r[17], r[14]));
    TcgChoices c;
    c.typeText = v.typeText;
    c.typeActed = true;
    c.coded = TcgCodedExpressionText(r[17]);
    c.codedActed = true;
    // The store takes the control function bits from the choices, not from the record, so they
    // have to be supplied here for byte 61 to keep 0xF8.
    c.cfBits = 0xF8;
    TcgWritten written;
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    TcgToStoredForm(r, 0, false);
    EXPECT_EQ(r[13], 0x20);
    EXPECT_EQ(r[17], 20);
    EXPECT_EQ(r[61], 0xF8);
}

TEST(TcgForms, AdvancedModuleNoControlBitsStaysSo)
{
    TcGenBytes r{};
    r[13] = 0x10;
    r[14] = 1;
    r[17] = 0;
    TcgToEditForm(r, 0, kAdvancedGeneratorModule);
    // Code 0 means no control bits and must not end up as year only, which is code 1 of the same
    // stored form.
    EXPECT_EQ(TcgCodedExpressionText(r[17]), kTcgNoControlBits);
    TcgToStoredForm(r, 0, false);
    EXPECT_EQ(r[13], 0x10);
    EXPECT_EQ(r[17], 0);
}

TEST(TcgView, IrigErrorsAndOtherClasses)
{
    TcGenBytes r{};
    // The class is written in edit form straight away, because ViewTcgEntry reads that form and
    // does no conversion of its own.
    r[13] = TCG_IRIG;
    r[14] = 1;
    r[16] = 3;
    EXPECT_EQ(ViewTcgEntry(r, 0).errorText, "Invalid Frequency!");
    r[14] = 2;
    EXPECT_EQ(ViewTcgEntry(r, 0).errorText, "Invalid Type!");
    r[13] = 0x33;
    EXPECT_EQ(ViewTcgEntry(r, 0).designation, "unk");
    r[13] = TCG_HAVE_QUICK;
    EXPECT_EQ(ViewTcgEntry(r, 0).designation, "Undefined");
    r[13] = TCG_NASA_AM;
    EXPECT_EQ(ViewTcgEntry(r, 0).designation, "NASA 36 AM");
}

TEST(TcgStore, SmpteChoiceWritesOnlyItsGenerator)
{
    // Each byte starts as its own index, so a write that strays into generator 0 or the bytes
    // before it changes a value that the last loop compares.
    TcGenBytes r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(i);
    const TcGenBytes before = r;
    TcgChoices c;
    c.typeText = "SMPTE 25 frames per second";
    c.typeActed = true;
    c.timeRef = 2;
    c.timeRefActed = true;
    c.encodingText = TcgSmpteEncodingText(0);
    c.encodingActed = true;
    c.smpteBits = true;
    c.smpteBitsActed = true;
    c.jamEnabled = true;
    c.jamHour = "23";
    c.jamHourActed = true;
    c.jamMinute = "50";
    c.jamMinuteActed = true;
    TcgWritten written;
    ASSERT_FALSE(StoreTcgEntry(r, 1, c, written));
    // Generator 1's fields lie 64 bytes after those of generator 0: class 13 + 64 = 77, rate 16 +
    // 64 = 80, jam hour 62 + 64 = 126.
    EXPECT_EQ(r[77], 1);
    EXPECT_EQ(r[80], 25);
    EXPECT_EQ(r[81], 0);
    EXPECT_EQ(r[82], 2);
    EXPECT_EQ(r[124], 1);
    EXPECT_EQ(r[126], 23);
    EXPECT_EQ(r[127], 50);
    for (size_t i = 0; i < 77; ++i)
        EXPECT_EQ(r[i], before[i]) << i;
}

struct JamCase {
    std::string name;
    std::string hour, minute;
    bool refused;
};

class TcgJam : public ::testing::TestWithParam<JamCase> {};

TEST_P(TcgJam, HourAndMinuteChecked)
{
    TcGenBytes r{};
    r[13] = TCG_SMPTE;
    r[16] = 30;
    // The jam starts at 7:10, which no accepted case uses, so a case that stored nothing could not
    // pass as accepted.
    r[62] = 7;
    r[63] = 10;
    TcgChoices c;
    c.typeText = "SMPTE 30 frames per second";
    c.typeActed = true;
    c.encodingText = TcgSmpteEncodingText(1);
    c.jamEnabled = true;
    c.jamHour = GetParam().hour;
    c.jamHourActed = true;
    c.jamMinute = GetParam().minute;
    c.jamMinuteActed = true;
    const TcGenBytes before = r;
    TcgWritten written;
    const auto refusal = StoreTcgEntry(r, 0, c, written);
    EXPECT_EQ(refusal.has_value(), GetParam().refused);
    if (refusal) {
        EXPECT_EQ(refusal->title, "Invalid Entry");
        // A refusal must leave the entire record unchanged, not only the jam: no type, rate or
        // encoding may be written on the way to it.
        EXPECT_EQ(r, before);
    } else {
        EXPECT_EQ(r[62], std::stoi(GetParam().hour));
        EXPECT_EQ(r[63], std::stoi(GetParam().minute));
    }
}

// 23 and 24 sit on either side of the hour limit. "1a" begins with a digit and must still be
// refused, and 256 would turn into hour 0 if it were cut to a byte before the check.
INSTANTIATE_TEST_SUITE_P(Cases, TcgJam,
                         ::testing::Values(JamCase{"Hour25", "25", "00", true}, JamCase{"Hour24", "24", "00", true},
                                           JamCase{"Hour23", "23", "59", false}, JamCase{"Hour0", "0", "0", false},
                                           JamCase{"Minute60", "1", "60", true},
                                           JamCase{"HourNotDigits", "1a", "10", true},
                                           JamCase{"Hour256", "256", "10", true}),
                         testcases::CaseName<JamCase>);

TEST(TcgStore, AClickStoresTheRestAndLeavesAnOutOfRangeJamAlone)
{
    TcGenBytes r{};
    r[62] = 7;
    TcgChoices c;
    c.typeText = "SMPTE 24 frames per second";
    c.typeActed = true;
    c.jamEnabled = true;
    c.jamHour = "25";
    c.jamHourActed = true;
    c.jamMinute = "10";
    c.jamMinuteActed = true;
    TcgWritten written;
    // The final false makes the store skip a bad jam instead of refusing the entry. The rate is
    // written as 24, but hour and minute stand or fall together: the valid minute 10 is not stored
    // either, and byte 63 stays 0.
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written, false));
    EXPECT_EQ(r[16], 24);
    EXPECT_EQ(r[62], 7);
    EXPECT_EQ(r[63], 0);
}

TEST(TcgStore, UnknownTypeKeptWhenNothingChosen)
{
    TcGenBytes r{};
    r[13] = 0x08;
    r[14] = 9;
    r[15] = 7;
    r[16] = 42;
    r[17] = 33;
    r[60] = 5;
    r[61] = 0x18;
    const TcGenBytes before = r;
    TcgChoices c;  // no type, UTC, jam off
    TcgWritten written;
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    EXPECT_EQ(r, before);
    // Marking the type as edited is not enough: text that matches no known type must also leave
    // the record as it was.
    c.typeText = "typed text";
    c.typeActed = true;
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    EXPECT_EQ(r, before);
}

TEST(TcgStore, NoCodedExpressionCurrentStoresYearOnly)
{
    TcGenBytes r{};
    TcgChoices c;
    c.typeText = "IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)";
    c.typeActed = true;
    TcgWritten written;
    // The store is given a type but no coded expression and falls back on 10, the edit form's code
    // for year only.
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    EXPECT_EQ(r[13], TCG_IRIG);
    EXPECT_EQ(r[17], 10);
}

TEST(TcgStore, ControlFunctionBitsOnlyForTheirExpressions)
{
    TcGenBytes r{};
    TcgChoices c;
    c.typeText = "IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)";
    c.typeActed = true;
    c.cfBits = 0xF8;
    c.coded = "2 - BCDtoy";
    c.codedActed = true;
    TcgWritten written;
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    EXPECT_EQ(r[17], 18);
    // The control function bits were supplied but are dropped, because code 18 does not carry
    // them. Below, the same choices with only the expression changed to IEEE 1344 store code 20
    // and keep 0xF8.
    EXPECT_EQ(r[61], 0);
    c.coded = kTcgIeee1344;
    ASSERT_FALSE(StoreTcgEntry(r, 0, c, written));
    EXPECT_EQ(r[17], 20);
    EXPECT_EQ(r[61], 0xF8);
}

TEST(TcgLists, CodedExpressionsByModuleAndFormat)
{
    // The first argument selects the basic module, which has two expressions. The advanced module
    // offers ten for format 1, but again only two for format 5.
    EXPECT_EQ(TcgCodedExpressions(true, 1).size(), 2u);
    EXPECT_EQ(TcgCodedExpressions(false, 5).size(), 2u);
    EXPECT_EQ(TcgCodedExpressions(false, 1).size(), 10u);
}

}  // namespace
