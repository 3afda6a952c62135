// The rules of the Quillgate port pages, without widgets: what a port record shows under
// which installed options, and what each choice writes into the record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/tarnholm.h"
#include "trawlmark/trhmntp/trhmqgatelogic.h"

namespace {

using namespace reference;
using Port = std::array<uint8_t, kQgatePortSize>;
using Strings = std::vector<std::string>;

// The frequency output has its option in a second byte, handed to ViewOfQgatePort separately, so a
// view with kAllOptions and 0 still offers no "Waveform Output".
constexpr uint8_t kAllOptions = TARNHOLM_OPTION_TC_GENERATOR | TARNHOLM_OPTION_VIDEO | TARNHOLM_OPTION_AUDIO;

// Builds a whole record around the few bytes a test cares about. The list goes in from index 1, so
// a position in it is the record byte the assertions name: PortOf({4, 1}) gives p[1] = 4 and p[2]
// = 1, while p[3] stays 0x93. The list must not be longer than the record minus its byte 0, as
// nothing checks it.
Port PortOf(std::initializer_list<uint8_t> bytes1to8)
{
    Port p{};
    // A distinct filler in each byte shows in the expected values which bytes a choice left alone:
    // 0x93 still in byte 3 means it was not written.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(0x90 + i);  // every byte its own
    // Byte 0 is skipped and keeps its filler 0x90.
    size_t at = 1;
    for (uint8_t b : bytes1to8)
        p[at++] = b;
    return p;
}

TEST(TrhmQgatePort, WithoutOptionsOnlyNoneIsOffered)
{
    // The codes 1 to 5 and the unlisted 9 give the same list, so the entries follow the options
    // and not the stored signal.
    for (uint8_t signal : {1, 2, 3, 4, 5, 9}) {
        const QgatePortView v = ViewOfQgatePort(PortOf({signal, 0, 0, 0, 16, 0, 0, 0}), 0, 0);
        EXPECT_EQ(v.signalList.entries, Strings{"None"}) << int(signal);
        // A stored signal whose entry is not offered selects nothing; it does not fall back to
        // "None".
        EXPECT_EQ(v.signalList.selected, signal == 1 ? "None" : "") << int(signal);
    }
}

TEST(TrhmQgatePort, EachOptionAddsItsSignals)
{
    // One option bit brings two entries, and the expected order is alphabetical, with "None"
    // sorted in among the others instead of leading.
    EXPECT_EQ(ViewOfQgatePort(PortOf({1}), TARNHOLM_OPTION_TC_GENERATOR, 0).signalList.entries,
              (Strings{"IRIG Timecode", "None", "SMPTE Timecode"}));
    EXPECT_EQ(ViewOfQgatePort(PortOf({1}), TARNHOLM_OPTION_AUDIO, 0).signalList.entries,
              (Strings{"None", "Video/Audio Sync"}));
    // This signal depends on the third argument, the second option byte; the first is 0 here.
    EXPECT_EQ(ViewOfQgatePort(PortOf({1}), 0, TARNHOLM_OPTION2_FREQUENCY_OUTPUT).signalList.entries,
              (Strings{"None", "Waveform Output"}));
}

TEST(TrhmQgatePort, ChoosingIrigWritesIrigB00xExpressionZeroAndKeepsTheTimeToGenerate)
{
    // A drop-frame SMPTE record with an encoding, a checked first box and a jam time of 12:40, so
    // leftovers in bytes 3 to 7 would show after the change to IRIG.
    Port p = PortOf({3, 1, 29, 5, 1, 12, 40, 2});
    const Port before = p;
    ChooseQgateSignal(p, "IRIG Timecode");
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[4], 0);
    // The coded expression is stored as 16 plus its number: expression 0 is 16, 4 is 20 and 6 is
    // 22.
    EXPECT_EQ(p[5], 16);
    EXPECT_EQ(p[6], 0);
    EXPECT_EQ(p[7], 0);
    EXPECT_EQ(p[8], 2) << "time to generate kept";
    // Everything behind byte 8 must come through a signal choice unchanged.
    EXPECT_TRUE(std::equal(p.begin() + 9, p.end(), before.begin() + 9));
    const QgatePortView v = ViewOfQgatePort(p, kAllOptions, 0);
    EXPECT_EQ(v.format.selected, "IRIG-B00x (DCLS) Direct Current Level Shift (pulse width coded)");
    EXPECT_EQ(v.detail.selected, "0 - BCDtoy, CF, SBS");
    EXPECT_EQ(v.timeToGenerate, 2);
}

TEST(TrhmQgatePort, SignalChoicesWriteTheirDefaults)
{
    struct Case {
        const char* entry;
        std::vector<uint8_t> bytes1to7;
    };
    // A filler value in the expected bytes means "not written". "None" writes only bytes 1, 6 and
    // 7, the video and waveform signals write byte 2 as well, and SMPTE sets all seven, with 30 in
    // byte 3 as its frame rate.
    for (const Case& c : {Case{"None", {1, 0x92, 0x93, 0x94, 0x95, 0, 0}}, Case{"SMPTE Timecode", {3, 0, 30, 0, 0, 0, 0}},
                          Case{"Video/Audio Sync", {4, 1, 0x93, 0x94, 0x95, 0, 0}},
                          Case{"Waveform Output", {5, 0, 0x93, 0x94, 0x95, 0, 0}}}) {
        Port p = PortOf({2, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 1});
        ChooseQgateSignal(p, c.entry);
        EXPECT_EQ(std::vector<uint8_t>(p.begin() + 1, p.begin() + 8), c.bytes1to7) << c.entry;
        // The time to generate starts at 1 and no signal choice may touch it, unlike a format
        // choice, which resets it.
        EXPECT_EQ(p[8], 1) << c.entry;
    }
}

TEST(TrhmQgatePort, ExpressionFourTicksAllFiveBoxesAndSelectsLocalTime)
{
    // Starts at expression 0 with no control bits and time 0, so bytes 5, 7 and 8 all have to
    // change.
    Port p = PortOf({2, 1, 0, 0, 16, 0, 0, 0});
    ChooseQgateDetail(p, "4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)");
    EXPECT_EQ(p[5], 20);
    // The five boxes are the top five bits of byte 7, box 0 at 0x80 down to box 4 at 0x08, which
    // together make 0xF8.
    EXPECT_EQ(p[7], 0xF8);
    EXPECT_EQ(p[8], 1);
    const QgatePortView v = ViewOfQgatePort(p, kAllOptions, 0);
    EXPECT_TRUE(v.controlHeading);
    EXPECT_EQ(v.controlShown, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(v.controlChecked, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(v.firstBoxTitle, "Leap Second (LSP, LS), Control bit 10-11");
    EXPECT_EQ(v.timeToGenerate, 1);
    // Another expression clears the bits and goes back to UTC; expressions 2, 3, 6 and 7
    // carry no control functions.
    ChooseQgateDetail(p, "6 - BCDtoy, BCDyear (Quorvane Devices)");
    EXPECT_EQ(p[5], 22);
    EXPECT_EQ(p[7], 0);
    EXPECT_EQ(p[8], 0);
    const QgatePortView six = ViewOfQgatePort(p, kAllOptions, 0);
    EXPECT_FALSE(six.controlHeading);
    EXPECT_FALSE(six.controlShown[0]);
}

TEST(TrhmQgatePort, FormatChoiceResetsTheTimeToGenerateToUtc)
{
    struct Case {
        uint8_t signal;
        const char* entry;
        std::vector<uint8_t> bytes2to7;
    };
    // IRIG formats write bytes 2 to 5 and 7 but leave byte 6 at 0x96. SMPTE formats put the
    // drop-frame flag in byte 2 and the whole rate in byte 3, so 29.97 is stored as 29, and clear
    // bytes 4 to 7. Video, audio and waveform formats write byte 2 alone.
    for (const Case& c :
         {Case{2, "IRIG-A12x Sine Wave Carrier (amplitude modulated)", {0, 1, 3, 16, 0x96, 0}},
          Case{2, "IRIG-B12x Sine Wave Carrier (amplitude modulated)", {1, 1, 2, 16, 0x96, 0}},
          Case{3, "29.97 Frames per Second with Drop Frame", {1, 29, 0, 0, 0, 0}},
          Case{3, "25 Frames per Second", {0, 25, 0, 0, 0, 0}},
          Case{4, "(TLS) Tri-Level Sync", {4, 0x93, 0x94, 0x95, 0x96, 0x97}},
          Case{4, "Wordclock", {12, 0x93, 0x94, 0x95, 0x96, 0x97}},
          Case{5, "Square Wave", {0, 0x93, 0x94, 0x95, 0x96, 0x97}}}) {
        Port p = PortOf({c.signal, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 1});
        ChooseQgateFormat(p, c.entry);
        EXPECT_EQ(std::vector<uint8_t>(p.begin() + 2, p.begin() + 8), c.bytes2to7) << c.entry;
        EXPECT_EQ(p[8], 0) << c.entry;
    }
    // An entry of another signal type's list writes nothing.
    Port p = PortOf({2, 1, 0, 0, 16, 0, 0, 1});
    const Port before = p;
    ChooseQgateFormat(p, "25 Frames per Second");
    // Comparing the whole record also proves that a refused entry does not reset the time to
    // generate, which stays 1.
    EXPECT_EQ(p, before);
}

TEST(TrhmQgatePort, SignalTypeZeroShowsTheErrorAndOnlyTheSignalList)
{
    // The other bytes form a valid IRIG record, so the error comes from signal type 0 alone; the
    // stored time of 1 is reported as -1 as well.
    const QgatePortView v = ViewOfQgatePort(PortOf({0, 1, 0, 0, 16, 0, 0, 1}), kAllOptions, 0);
    EXPECT_TRUE(v.error);
    EXPECT_FALSE(v.signalList.entries.empty());
    EXPECT_EQ(v.signalList.selected, "");
    EXPECT_FALSE(v.format.shown);
    EXPECT_FALSE(v.detail.shown);
    EXPECT_EQ(v.timeToGenerate, -1);
    // Choosing a signal there writes a valid record.
    Port p = PortOf({0});
    ChooseQgateSignal(p, "None");
    EXPECT_FALSE(ViewOfQgatePort(p, kAllOptions, 0).error);
}

TEST(TrhmQgatePort, DropFramePortShowsTheJamTimeAsPlainNumbers)
{
    const QgatePortView jam = ViewOfQgatePort(PortOf({3, 1, 29, 0, 0, 0, 0, 0}), kAllOptions, 0);
    EXPECT_TRUE(jam.jamEnabled);
    EXPECT_EQ(jam.jamHour, "0");
    EXPECT_EQ(jam.jamMinute, "0");
    EXPECT_EQ(jam.format.selected, "29.97 Frames per Second with Drop Frame");
    EXPECT_EQ(ViewOfQgatePort(PortOf({3, 1, 29, 0, 0, 7, 30, 0}), kAllOptions, 0).jamHour, "7");
    // A jam time of 7:30 is stored here too, but without drop frame it does not enable the jam
    // fields.
    for (uint8_t rate : {24, 25, 30})
        EXPECT_FALSE(ViewOfQgatePort(PortOf({3, 0, rate, 0, 0, 7, 30, 0}), kAllOptions, 0).jamEnabled) << int(rate);
}

TEST(TrhmQgatePort, JamHourAboveTwentyThreeIsRefusedAndTheByteKept)
{
    Port p = PortOf({3, 1, 29, 0, 0, 5, 0, 0});
    EXPECT_TRUE(SetQgateJamHour(p, "23"));
    EXPECT_EQ(p[6], 23);
    // 256 would turn into 0 if it were cut to a byte before the range check, and "1a" into 1 if
    // parsing stopped at the first letter.
    for (const char* text : {"24", "99", "256", "-1", "1a"}) {
        EXPECT_FALSE(SetQgateJamHour(p, text)) << text;
        EXPECT_EQ(p[6], 23) << text;
    }
    // Empty text is accepted and means hour 0.
    EXPECT_TRUE(SetQgateJamHour(p, ""));
    EXPECT_EQ(p[6], 0);
    SetQgateJamMinute(p, "40");
    EXPECT_EQ(p[7], 40);
    SetQgateJamMinute(p, "45");
    EXPECT_EQ(p[7], 40) << "not an entry of the list";
}

TEST(TrhmQgatePort, SmpteEncodingsSetTheTimeToGenerateAndTheFirstBox)
{
    // For SMPTE the first box is byte 5 and the encoding is byte 4; IRIG keeps its boxes in byte
    // 7.
    Port p = PortOf({3, 0, 30, 0, 1, 0, 0, 0});
    QgatePortView v = ViewOfQgatePort(p, kAllOptions, 0);
    EXPECT_TRUE(v.controlShown[0]);
    EXPECT_TRUE(v.controlChecked[0]);
    EXPECT_FALSE(v.controlHeading);
    EXPECT_EQ(v.firstBoxTitle, "Include Quorvane Locked, LSP, and DST Control Bits");
    ChooseQgateDetail(p, "309M Date Encoding MM/DD/YY, Time Zone set to UTC");
    EXPECT_EQ(p[4], 4);
    // This encoding has no first box, so choosing it clears the stored tick along with hiding the
    // box.
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(p[8], 1);
    EXPECT_FALSE(ViewOfQgatePort(p, kAllOptions, 0).controlShown[0]);
    ChooseQgateDetail(p, "309M Date Encoding Modifed Julian Date (MJD), Time Zone Included");
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(p[8], 0);
}

TEST(TrhmQgatePort, FirstBoxWritesByTheSignalType)
{
    Port smpte = PortOf({3, 0, 30, 0, 0, 0, 0, 0});
    SetQgateControlBit(smpte, 0, true);
    EXPECT_EQ(smpte[5], 1);
    // Bit 0 of byte 7 belongs to no box and must survive: 0x01 with boxes 0 and 4 gives 0x89, and
    // clearing box 0 leaves 0x09.
    Port irig = PortOf({2, 1, 0, 0, 16, 0, 0x01, 0});
    SetQgateControlBit(irig, 0, true);
    SetQgateControlBit(irig, 4, true);
    EXPECT_EQ(irig[7], 0x89);
    SetQgateControlBit(irig, 0, false);
    EXPECT_EQ(irig[7], 0x09);
    Port none = PortOf({1, 0, 0, 0, 0, 0, 0, 0});
    const Port before = none;
    SetQgateControlBit(none, 0, true);
    EXPECT_EQ(none, before);
}

TEST(TrhmQgatePort, VideoAndAudioListsFollowTheOptions)
{
    // Audio only: the PAL code selects nothing, since PAL is not offered.
    QgatePortView v = ViewOfQgatePort(PortOf({4, 1}), TARNHOLM_OPTION_AUDIO, 0);
    EXPECT_EQ(v.format.entries, Strings{"Wordclock"});
    EXPECT_EQ(v.format.selected, "");
    // Byte 2 feeds both lists: code 7 selects the tri-level entry as the format and its resolution
    // as the detail.
    v = ViewOfQgatePort(PortOf({4, 7}), TARNHOLM_OPTION_VIDEO, 0);
    EXPECT_EQ(v.format.selected, "(TLS) Tri-Level Sync");
    EXPECT_EQ(v.detail.label, "TLS Resolution and Frame Rate");
    EXPECT_EQ(v.detail.selected, "1080p at 60 Hz");
    EXPECT_EQ(v.detail.entries.front(), "1080i at 50 Hz") << "sorted";
    Port p = PortOf({4, 12});
    // The detail choice takes no options; it picks its table from the record, here wordclock by
    // code 12, and replaces that same byte with 17.
    ChooseQgateDetail(p, "176.4 KHz");
    EXPECT_EQ(p[2], 17);
    v = ViewOfQgatePort(p, kAllOptions, 0);
    EXPECT_EQ(v.detail.label, "Wordclock Rate");
    EXPECT_EQ(v.detail.selected, "176.4 KHz");
}

TEST(TrhmQgatePort, ValuesOutsideTheTablesSelectNothing)
{
    // Format 7, coded expression 40 and time 9 each lie outside their tables; the view reports an
    // empty selection or -1 and raises no fallback value.
    QgatePortView v = ViewOfQgatePort(PortOf({2, 7, 0, 0, 40, 0, 0, 9}), kAllOptions, 0);
    EXPECT_EQ(v.format.selected, "");
    EXPECT_EQ(v.detail.selected, "");
    EXPECT_EQ(v.timeToGenerate, -1);
    // An unknown waveform code still shows the format list, so a valid one can be chosen, but
    // hides the detail list.
    v = ViewOfQgatePort(PortOf({5, 3}), kAllOptions, TARNHOLM_OPTION2_FREQUENCY_OUTPUT);
    EXPECT_TRUE(v.format.shown);
    EXPECT_EQ(v.format.selected, "");
    EXPECT_FALSE(v.detail.shown);
    v = ViewOfQgatePort(PortOf({5, 1}), kAllOptions, TARNHOLM_OPTION2_FREQUENCY_OUTPUT);
    EXPECT_EQ(v.detail.label, "Wavefrom Rate");
    EXPECT_EQ(v.detail.selected, "5 MHz");
    EXPECT_EQ(ViewOfQgatePort(PortOf({9}), kAllOptions, 0).signalList.selected, "");
}

TEST(TrhmQgatePort, CustomSettingsOnlyAtCustomTime)
{
    EXPECT_TRUE(ViewOfQgatePort(PortOf({1, 0, 0, 0, 0, 0, 0, 2}), 0, 0).customSettings);
    EXPECT_FALSE(ViewOfQgatePort(PortOf({1, 0, 0, 0, 0, 0, 0, 1}), 0, 0).customSettings);
    Port p = PortOf({1, 0, 0, 0, 0, 0, 0, 1});
    // Only a listed time is written: 3 is ignored and the byte keeps 1, while 2 is stored.
    SetQgateTimeToGenerate(p, 3);
    EXPECT_EQ(p[8], 1);
    SetQgateTimeToGenerate(p, 2);
    EXPECT_EQ(p[8], 2);
}

TEST(TrhmQgatePort, FailureTextNamesTheDeviceWithinItsLength)
{
    EXPECT_EQ(QgateFailureText("ref"), "Device ref failed to accept Quillgate configuration");
    // A name that is too long is cut so that the whole text has exactly the maximum length.
    EXPECT_EQ(QgateFailureText(std::string(600, 'x')).size(), kQgateFailureMaxLength);
}

}  // namespace
