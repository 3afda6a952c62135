// The time-code generator's settings of one generator (A or B) inside TC_GEN, free of
// widgets: the type table and the devices it is offered on, the conversion between the
// form the device stores and the form the dialog edits, what the dialog's lists show for
// an entry, and how the operator's choices are stored back.
//
// Generator g's fields are bytes 13-63 of the record shifted by 64 g (g = 0 for A, 1 for
// B); bytes 0-11 are the password field of the write, every other byte is carried.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/entrychecks.h"

namespace clockconfig {

using TcGenBytes = std::array<uint8_t, CTzk1000NetAppliance::kTcGenSize>;

// Generator g's byte for generator A's offset `byte` (13-63).
constexpr size_t TcgAt(int g, size_t byte) { return byte + 64 * static_cast<size_t>(g); }

constexpr size_t kTcgClass = 13;
constexpr size_t kTcgFormat = 14;
constexpr size_t kTcgModulation = 15;
constexpr size_t kTcgRate = 16;        // SMPTE frame rate, else the carrier code
constexpr size_t kTcgEncoding = 17;    // SMPTE date encoding, else the coded expression
constexpr size_t kTcgTimeRef = 18;     // 0 UTC, 1 local time, 2 custom offset
constexpr size_t kTcgCustomOffset = 19;  // the 41-byte custom offset record, 19-59
constexpr size_t kTcgSmpteBits = 60;
constexpr size_t kTcgCfBits = 61;
constexpr size_t kTcgJamHour = 62;
constexpr size_t kTcgJamMinute = 63;

enum TcgClass : uint8_t {
    TCG_SMPTE = 1,
    TCG_NASA_DCLS = 2,
    TCG_NASA_AM = 4,
    TCG_IRIG_DCLS = 0x10,  // as the device stores it
    TCG_IRIG_AM = 0x20,    // as the device stores it
    TCG_IRIG = 0x40,       // while the dialog is open
    TCG_HAVE_QUICK = 0x80,
};

constexpr uint16_t kBasicGeneratorModule = 257;
constexpr uint16_t kAdvancedGeneratorModule = 258;

// What the generator's rules ask of the device, read once when the dialog opens.
struct TcgDevice {
    uint32_t familyId = 0;
    uint32_t deviceId = 0;
    bool currentIds = false;    // family id with bit 0x800
    bool oldFirmware = false;   // first id scheme, first platform, firmware below 2.4.0
    bool fw422 = false;
    bool fw500 = false;
    bool fw553 = false;
    bool fw51150 = false;
    bool fw51511 = false;
};
TcgDevice TcgDeviceOf(const CTzk1000NetAppliance& working);

// IRIG-A, IRIG-E and IRIG-H may be offered.
bool TcgExtendedFormats(const TcgDevice& device);
// The jam controls (hour, minute, "Jam Sync Drop Frame") work: current ids and 4.2.2.
bool TcgJamAvailable(const TcgDevice& device);
// The code-signal generators (2067, 2070): no coded expression, jam or time reference.
bool TcgIsCodeSignalGenerator(const TcgDevice& device);

// One row of the type list.
struct TcgType {
    const char* text;
    uint8_t cls, format, modulation, rate;
};
// The rows offered on `device`, in the order they are added (the list sorts them).
std::vector<TcgType> OfferedTcgTypes(const TcgDevice& device);
// The row whose text is `text`, among every row.
std::optional<TcgType> FindTcgType(std::string_view text);

// The conversion the dialog runs when it opens (modules 257 and 258 store the IRIG family
// as 0x10 / 0x20) and the one it runs on OK, back to the stored form.
void TcgToEditForm(TcGenBytes& record, int g, uint16_t moduleCode);
void TcgToStoredForm(TcGenBytes& record, int g, bool basicModule);

// The coded-expression texts.
extern const char kTcgNoControlBits[];  // " No Control Bit Encoding (control bits zero filled)"
extern const char kTcgYearOnly[];       // " Year encoding only (BCDyear,control bit 1-9)"
extern const char kTcgIeee1344[];       // "4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)"

// The SMPTE encoding list, in the order added, and the list's text for a byte 17.
std::vector<std::string> TcgSmpteEncodings(const TcgDevice& device);
std::string TcgSmpteEncodingText(uint8_t code);
// The coded-expression list, in the order added, and its text for a byte 17.
std::vector<std::string> TcgCodedExpressions(bool basicModule, uint8_t format);
std::string TcgCodedExpressionText(uint8_t code);
// Byte 17 of a coded-expression text (16-23, 8 no control bits, 10 year only).
uint8_t TcgCodedExpressionCode(std::string_view text);
// The five IEEE 1344 control-function boxes are offered for this byte 17 and format.
bool TcgControlFunctionsOffered(uint8_t code, uint8_t format);

// What the dialog shows for the entry as it stands.
struct TcgView {
    std::string typeText;       // the selected type; empty: none
    std::string designation;    // text 1485
    std::string encodingText;   // SMPTE: the selected encoding
    bool irigControls = false;  // coded expression list, its label and text 1485 shown
    bool smpteControls = false; // encoding list shown
    std::string errorText;      // "Invalid Frequency!" / "Invalid Type!" (title "Error IRIG")
};
TcgView ViewTcgEntry(const TcGenBytes& record, int g);
// Check box 1478 (the maker's SMPTE control bits) is offered for this entry.
bool TcgSmpteBitsOffered(const TcGenBytes& record, int g, const TcgDevice& device);

// The operator's choices, as the controls hold them, with which of them the person acted
// on: a field nobody touched keeps the bytes the entry holds, even ones its control cannot
// show (a frame rate of 10, a coded expression of 30).
struct TcgChoices {
    int timeRef = 0;                      // 0 UTC, 1 local time, 2 custom
    bool timeRefActed = false;            // the person chose a time radio button
    std::string typeText;                 // empty: none selected
    bool typeActed = false;
    std::string encodingText;             // SMPTE encoding list; empty: none
    bool encodingActed = false;
    bool smpteBits = false;
    bool smpteBitsActed = false;
    std::optional<std::string> coded;     // coded-expression text; nullopt: none current
    bool codedActed = false;
    uint8_t cfBits = 0;                   // 0x80 leap, 0x40 DST, 0x20 offset, 0x10 quality, 0x08 parity
    uint8_t cfActedBits = 0;              // the bits of the boxes the person acted on
    bool jamEnabled = false;
    std::string jamHour;
    bool jamHourActed = false;
    std::string jamMinute;
    bool jamMinuteActed = false;
};

// The bytes of the record the dialog has written while it was open (from a field acted
// on, or by a choice made in answer to an act); every other byte goes back as stored.
using TcgWritten = std::bitset<CTzk1000NetAppliance::kTcGenSize>;

// Stores `choices` into generator g's entry (edit form), field by field: a field is
// written when the person acted on its control, and the fields whose meaning follows the
// type (byte 17, bytes 60 and 61) also when the chosen type changes what they mean (SMPTE
// encoding against coded expression). The bytes written are added to `written`. A type
// text that matches no row keeps the entry's type bytes as they are (an unknown stored
// type survives). A jam hour (0-23) or minute (0-59) the person typed is checked: with
// `refuseJam` (OK) a refusal stores nothing and the box is returned; without it (the
// clicks that store as the operator goes) the rest is stored and the jam bytes keep what
// they held, so a half-typed hour does not interrupt.
std::optional<Refusal> StoreTcgEntry(TcGenBytes& record, int g, const TcgChoices& choices, TcgWritten& written,
                                     bool refuseJam = true);

// The record OK hands back: `edited` (edit form) turned into the stored form, taken only
// for the bytes written; every other byte as `stored` holds it, so that the conversion
// between the two forms touches no field nobody edited.
TcGenBytes TcgResult(const TcGenBytes& stored, TcGenBytes edited, int g, bool basicModule, const TcgWritten& written);

}  // namespace clockconfig
