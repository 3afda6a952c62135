/*
 * Translates between one generator's bytes in the record and the texts and choices a dialog works
 * with. The table kRows ties each signal type's text to its four type bytes and a device test, and
 * it drives the offered list, the lookup by text and the display of an entry. The calls follow an
 * order: TcgToEditForm on opening, ViewTcgEntry and StoreTcgEntry while editing, then TcgResult,
 * which converts back to the stored form. Successive StoreTcgEntry calls add to one TcgWritten
 * set, and TcgResult takes over just the bytes marked in it.
 */
#include "trawlmark/timecode/tcgen.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "corvalink/builders.h"
#include "uikit/acted.h"

namespace clockconfig {
namespace {

constexpr uint32_t kKq600 = 2053;
constexpr uint32_t kHvl5000 = 2063;
constexpr uint32_t kHvl1000 = 2065;
constexpr uint32_t kDy3Dy5 = 2067;
constexpr uint32_t kKq1000 = 2068;
constexpr uint32_t kCountGenerator = 2070;
constexpr uint32_t kNewerPlatform = 2072;

constexpr char kSmpteNoDate[] = "SMPTE - no date encoding, zero filled";
constexpr char kSmpteLeitch[] = "SMPTE - Leitch date encoding";
// The four SMPTE 309M encodings, bytes 17 = 2 to 5.
constexpr const char* kSmpte309M[] = {
    "SMPTE 309M - MM/DD/YY date, time zone included",
    "SMPTE 309M - MJD date, time zone included",
    "SMPTE 309M - MM/DD/YY date, time zone set to UTC",
    "SMPTE 309M - MJD date, time zone set to UTC",
};

// The IEEE 1344 coded expressions 0-7 (byte 17 = 16 + n).
constexpr const char* kIeeeExpressions[] = {
    "0 - BCDtoy, CF, SBS",
    "1 - BCDtoy, CF",
    "2 - BCDtoy",
    "3 - BCDtoy, SBS",
    "4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)",
    "5 - BCDtoy, BCDyear, CF",
    "6 - BCDtoy, BCDyear",
    "7 - BCDtoy, BCDyear, SBS",
};
// In the edit form, expressions occupy 16 to 23, so bit 0x10 is set for them and clear for 8 and
// 10. Both conversions rely on that bit to tell an expression from the two other codes.
constexpr uint8_t kCodedIeee = 16;
constexpr uint8_t kCodedNoControlBits = 8;
constexpr uint8_t kCodedYearOnly = 10;

constexpr uint8_t kFormatA = 0, kFormatB = 1, kFormatE = 3, kFormatH = 5, kFormatDy3 = 6, kFormatPseudo = 7,
                  kFormatNasa = 8, kFormatHaveQuick = 10, kFormatNavy = 11;

// The four bytes in `type` have to stay distinct between rows, and so do the texts, because both
// lookups stop at the first match.
struct Row {
    TcgType type;
    bool (*offered)(const TcgDevice&);
};

// False for the two code-signal families and for family 2065 with device id 5.
bool S(const TcgDevice& d)
{
    return d.familyId != kDy3Dy5 && d.familyId != kCountGenerator && !(d.familyId == kHvl1000 && d.deviceId == 5);
}
// Differs from S in both directions: a 2068 passes S but not R, so it gets SMPTE rows and no
// IRIG-B, while a 2065 with device id 5 passes R but not S, so it gets IRIG-B00 but not IRIG-B12,
// whose test needs both.
bool R(const TcgDevice& d)
{
    return d.familyId != kKq600 && d.familyId != kDy3Dy5 && d.familyId != kKq1000 && d.familyId != kCountGenerator;
}
bool X(const TcgDevice& d) { return TcgExtendedFormats(d) && R(d); }
bool Reference(const TcgDevice& d) { return d.familyId == kHvl5000 || d.familyId == kHvl1000; }

// The columns are text, class, format, modulation and rate, then the device test. For SMPTE the
// rate is the frame rate, with 29 marking drop frame. The test matters to OfferedTcgTypes alone:
// lookups by text or bytes search the whole table, so an entry of a type not offered on this
// device still shows its name.
const Row kRows[] = {
    {{"SMPTE 24 frames per second", TCG_SMPTE, 0, 0, 24}, S},
    {{"SMPTE 25 frames per second", TCG_SMPTE, 0, 0, 25}, S},
    {{"SMPTE 30 frames per second", TCG_SMPTE, 0, 0, 30}, S},
    {{"SMPTE Drop Frame", TCG_SMPTE, 0, 0, 29},
     [](const TcgDevice& d) { return S(d) && d.currentIds && d.fw422 && d.familyId != kKq600; }},
    {{"IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)", TCG_IRIG, kFormatB, 0, 0}, R},
    {{"IRIG-B12  Sine wave carrier (amplitude modulated)", TCG_IRIG, kFormatB, 1, 2},
     [](const TcgDevice& d) { return S(d) && R(d); }},
    {{"IRIG-A00  (DCLS) Direct Current Level Shift (pulse width coded)", TCG_IRIG, kFormatA, 0, 0}, X},
    {{"IRIG-A12  Sine wave carrier (amplitude modulated)", TCG_IRIG, kFormatA, 1, 3}, X},
    {{"IRIG-E00  (DCLS) Direct Current Level Shift (pulse width coded)", TCG_IRIG, kFormatE, 0, 0}, X},
    {{"IRIG-E12  Sine wave carrier (amplitude modulated)", TCG_IRIG, kFormatE, 1, 1}, X},
    {{"IRIG-H00  (DCLS) Direct Current Level Shift (pulse width coded)", TCG_IRIG, kFormatH, 0, 0},
     [](const TcgDevice& d) { return X(d) && d.fw500; }},
    {{"NASA 36 (DCLS) Direct Current Level Shift (pulse width coded)", TCG_NASA_DCLS, kFormatNasa, 0, 0},
     [](const TcgDevice& d) { return X(d) && d.fw553; }},
    {{"NASA 36 (AM) Sine wave carrier (amplitude modulated)", TCG_NASA_AM, kFormatNasa, 1, 2},
     [](const TcgDevice& d) { return X(d) && d.fw553; }},
    {{"HAVE QUICK", TCG_HAVE_QUICK, kFormatHaveQuick, 5, 0},
     [](const TcgDevice& d) { return Reference(d) && d.fw51150; }},
    {{"Navy BCD (DCLS) Direct Current Level Shift (pulse width coded)", TCG_IRIG, kFormatNavy, 0, 0},
     [](const TcgDevice& d) { return Reference(d) && d.fw51511; }},
    {{"IRIG-DY-3  Sine wave carrier (amplitude modulated)", TCG_IRIG, kFormatDy3, 1, 2}, TcgIsCodeSignalGenerator},
    {{"Pseudo-IRIG  Sine wave carrier (amplitude modulated)", TCG_IRIG, kFormatPseudo, 1, 2},
     TcgIsCodeSignalGenerator},
};

// All four bytes must match; otherwise the empty result means that no type is selected.
const char* RowText(uint8_t cls, uint8_t format, uint8_t modulation, uint8_t rate)
{
    for (const Row& row : kRows)
        if (row.type.cls == cls && row.type.format == format && row.type.modulation == modulation &&
            row.type.rate == rate)
            return row.type.text;
    return "";
}

// Knows the edit-form class 0x40 but not the stored 0x10 and 0x20, so entries have to pass through
// TcgToEditForm before Byte17Of can classify them as IRIG.
bool IsCodedClass(uint8_t cls)
{
    return cls == TCG_IRIG || cls == TCG_NASA_DCLS || cls == TCG_NASA_AM || cls == TCG_HAVE_QUICK;
}

constexpr char kInvalidEntry[] = "Invalid Entry";
enum { kJamHourText, kJamMinuteText };
// StoreTcgEntry cuts this array by position, so the hour must stay first and the minute second, in
// step with its `texts` array.
const NumberField kJamChecks[] = {
    {kJamHourText, Reader::Digits, 0, 23, 0, 1, kInvalidEntry,
     "Jam hour can contain only numeric digits.  Please enter a valid number.",
     "Jam hour must be in the range of 0 - 23.  Please enter a valid number."},
    {kJamMinuteText, Reader::Digits, 0, 59, 1, 1, kInvalidEntry,
     "Jam minute can contain only numeric digits.  Please enter a valid number.",
     "Jam minute must be in the range of 0 - 59.  Please enter a valid number."},
};

}  // namespace

const char kTcgNoControlBits[] = " No Control Bit Encoding (control bits zero filled)";
const char kTcgYearOnly[] = " Year encoding only (BCDyear,control bit 1-9)";
const char kTcgIeee1344[] = "4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)";

TcgDevice TcgDeviceOf(const CTzk1000NetAppliance& working)
{
    TcgDevice d;
    d.familyId = working.FamilyId;
    d.deviceId = working.DeviceId;
    d.currentIds = (working.FamilyId & kFamilyIdScheme) != 0;
    // Reads d.currentIds, so it must come after the line that sets it.
    d.oldFirmware = !d.currentIds && !working.IsTarnholm() && !IsFirmwareAtLeast(working, 2, 4, 0);
    d.fw422 = IsFirmwareAtLeast(working, 4, 2, 2);
    d.fw500 = IsFirmwareAtLeast(working, 5, 0, 0);
    d.fw553 = IsFirmwareAtLeast(working, 5, 5, 3);
    d.fw51150 = IsFirmwareAtLeast(working, 5, 11, 50);
    d.fw51511 = IsFirmwareAtLeast(working, 5, 15, 11);
    return d;
}

bool TcgExtendedFormats(const TcgDevice& d)
{
    return d.familyId != kKq600 && !(d.familyId == kHvl1000 && d.deviceId == 5);
}

bool TcgJamAvailable(const TcgDevice& d) { return d.currentIds && d.fw422; }

bool TcgIsCodeSignalGenerator(const TcgDevice& d)
{
    return d.familyId == kDy3Dy5 || d.familyId == kCountGenerator;
}

std::vector<TcgType> OfferedTcgTypes(const TcgDevice& device)
{
    std::vector<TcgType> offered;
    for (const Row& row : kRows)
        if (row.offered(device))
            offered.push_back(row.type);
    return offered;
}

std::optional<TcgType> FindTcgType(std::string_view text)
{
    for (const Row& row : kRows)
        if (text == row.type.text)
            return row.type;
    return std::nullopt;
}

// Changes the entry in place, and leaves it alone for any module code other than the two tested
// here. Run it once per entry: on the advanced module a second pass would turn a year-only 10 into
// 8, since 1 is the one value read as year only.
void TcgToEditForm(TcGenBytes& r, int g, uint16_t moduleCode)
{
    uint8_t& cls = r[TcgAt(g, kTcgClass)];
    uint8_t& coded = r[TcgAt(g, kTcgEncoding)];
    if (moduleCode == kBasicGeneratorModule) {
        if (cls != TCG_IRIG_DCLS && cls != TCG_IRIG_AM)
            return;
        // Taken before `cls` is overwritten below, as the stored class is what tells the two
        // signals apart here. For example, class 0x20 with byte 17 = 1 becomes class 0x40, format
        // 1, modulation 1, rate 2 and byte 17 = 10, which are the type bytes of the IRIG-B12 row.
        const bool am = cls == TCG_IRIG_AM;
        coded = coded == 1 ? kCodedYearOnly : kCodedNoControlBits;
        r[TcgAt(g, kTcgCfBits)] = 0;
        r[TcgAt(g, kTcgFormat)] = kFormatB;
        r[TcgAt(g, kTcgRate)] = am ? 2 : 0;
        r[TcgAt(g, kTcgModulation)] = am ? 1 : 0;
        cls = TCG_IRIG;
    } else if (moduleCode == kAdvancedGeneratorModule) {
        // Format, modulation and rate stay as stored for this module. Folding the class into 0x40
        // comes first so that the test on byte 17 below also covers entries converted just now.
        if (cls == TCG_IRIG_DCLS || cls == TCG_IRIG_AM)
            cls = TCG_IRIG;
        // The stored form's 0 (no control bits) is the edit form's 8, as for the basic
        // module: 0 names no entry of the list and would come back as "year only".
        if (cls == TCG_IRIG && (coded & 0x10) == 0)
            coded = coded == 1 ? kCodedYearOnly : kCodedNoControlBits;
    }
}

void TcgToStoredForm(TcGenBytes& r, int g, bool basicModule)
{
    uint8_t& cls = r[TcgAt(g, kTcgClass)];
    const uint8_t format = r[TcgAt(g, kTcgFormat)];
    constexpr uint8_t kStoredFormats[] = {kFormatA, kFormatB, kFormatE, kFormatH, kFormatDy3, kFormatPseudo, kFormatNavy};
    // SMPTE, NASA 36 and HAVE QUICK entries leave here unchanged, as does an IRIG entry whose
    // format is not in the list.
    if (cls != TCG_IRIG || std::find(std::begin(kStoredFormats), std::end(kStoredFormats), format) ==
                               std::end(kStoredFormats))
        return;
    // The carrier code picks the stored class: rate 0 gives 0x10, any other rate gives 0x20.
    cls = r[TcgAt(g, kTcgRate)] != 0 ? TCG_IRIG_AM : TCG_IRIG_DCLS;
    uint8_t& coded = r[TcgAt(g, kTcgEncoding)];
    // The basic module reduces each expression to 1 for year only or 0 for the rest. Elsewhere
    // codes with bit 0x10 pass through: 20 stays 20, while 10 becomes 1 and 8 becomes 0.
    if (basicModule || (coded & 0x10) == 0)
        coded = (coded == kCodedYearOnly || coded == 1) ? 1 : 0;
}

std::vector<std::string> TcgSmpteEncodings(const TcgDevice& device)
{
    std::vector<std::string> list = {kSmpteNoDate, kSmpteLeitch};
    if (device.familyId != kKq600 && device.familyId != kKq1000)
        list.insert(list.end(), std::begin(kSmpte309M), std::end(kSmpte309M));
    return list;
}

// A code outside 0 to 5 is shown with the Leitch text, so a stored 9 looks the same as 1. It
// survives as long as nobody picks an encoding or a type of another kind.
std::string TcgSmpteEncodingText(uint8_t code)
{
    if (code == 0)
        return kSmpteNoDate;
    if (code >= 2 && code <= 5)
        return kSmpte309M[code - 2];
    return kSmpteLeitch;
}

namespace {
// Inverse of TcgSmpteEncodingText for 0 to 5; text that matches nothing gives 1.
uint8_t SmpteEncodingCode(std::string_view text)
{
    if (text == kSmpteNoDate)
        return 0;
    for (uint8_t i = 0; i < 4; ++i)
        if (text == kSmpte309M[i])
            return static_cast<uint8_t>(2 + i);
    return 1;
}
}  // namespace

std::vector<std::string> TcgCodedExpressions(bool basicModule, uint8_t format)
{
    if (basicModule)
        return {kTcgNoControlBits, kTcgYearOnly};
    std::vector<std::string> list = {kIeeeExpressions[1], kIeeeExpressions[2]};
    // Format 5 stops at expressions 1 and 2. The other formats end up with ten entries: 1, 2, no
    // control bits, 0, 3 to 7 and year only.
    if (format != kFormatH) {
        list.push_back(kTcgNoControlBits);
        list.push_back(kIeeeExpressions[0]);
        for (int n = 3; n < 8; ++n)
            list.push_back(kIeeeExpressions[n]);
        list.push_back(kTcgYearOnly);
    }
    return list;
}

// Codes that name no list entry, such as 30, give an empty text.
std::string TcgCodedExpressionText(uint8_t code)
{
    if (code == kCodedNoControlBits)
        return kTcgNoControlBits;
    if (code == kCodedYearOnly)
        return kTcgYearOnly;
    if (code >= kCodedIeee && code < kCodedIeee + 8)
        return kIeeeExpressions[code - kCodedIeee];
    return {};
}

// Unmatched text gives 8, the same as the real "no control bits" entry, so the result cannot tell
// whether a text was recognised.
uint8_t TcgCodedExpressionCode(std::string_view text)
{
    for (uint8_t n = 0; n < 8; ++n)
        if (text == kIeeeExpressions[n])
            return static_cast<uint8_t>(kCodedIeee + n);
    return text == kTcgYearOnly ? kCodedYearOnly : kCodedNoControlBits;
}

// Codes 16, 17, 20 and 21 are expressions 0, 1, 4 and 5, the ones whose texts include CF. Format 5
// is the exception that withholds the boxes for 17.
bool TcgControlFunctionsOffered(uint8_t code, uint8_t format)
{
    return code == 16 || (code == 17 && format != kFormatH) || code == 20 || code == 21;
}

// Expects the edit form: a stored class of 0x10 or 0x20 would fall through to "unk". It reads the
// record without changing it, so substitutions made for display never reach the bytes.
TcgView ViewTcgEntry(const TcGenBytes& r, int g)
{
    TcgView v;
    const uint8_t cls = r[TcgAt(g, kTcgClass)];
    const uint8_t format = r[TcgAt(g, kTcgFormat)];
    const uint8_t rate = r[TcgAt(g, kTcgRate)];
    const uint8_t coded = r[TcgAt(g, kTcgEncoding)];
    switch (cls) {
    case TCG_SMPTE:
        v.smpteControls = true;
        // A rate without a row of its own, such as 10, is displayed as 30 frames per second.
        v.typeText = RowText(TCG_SMPTE, 0, 0, (rate == 24 || rate == 25 || rate == 29) ? rate : 30);
        v.encodingText = TcgSmpteEncodingText(coded);
        break;
    case TCG_IRIG: {
        v.irigControls = true;
        // Each format with the carriers it can be generated on.
        struct Carriers { uint8_t format; uint8_t am; const char* prefix; };
        constexpr Carriers kIrig[] = {{kFormatA, 3, "IRIG-A format: A"}, {kFormatB, 2, ""},
                                      {kFormatE, 1, "IRIG-E format: E"}, {kFormatH, 0, "IRIG-H format: H"}};
        const char* prefix = nullptr;
        // Rate 0 selects the DCLS row and the listed carrier code the AM row. Format 0 with rate 3
        // therefore shows IRIG-A12, while format 0 with rate 2 reports an invalid frequency. The
        // prefix is set in either case, so the designation is still built beside the error.
        for (const Carriers& c : kIrig)
            if (c.format == format) {
                prefix = c.prefix;
                if (rate == 0)
                    v.typeText = RowText(TCG_IRIG, format, 0, 0);
                else if (c.am != 0 && rate == c.am)
                    v.typeText = RowText(TCG_IRIG, format, 1, rate);
                else
                    v.errorText = "Invalid Frequency!";
            }
        // These formats have a single row each, so the row's modulation and rate are looked up
        // instead of the entry's own. Reaching the last branch with a null prefix means that
        // neither the loop nor these tests knew the format.
        if (format == kFormatDy3 || format == kFormatPseudo) {
            prefix = format == kFormatDy3 ? "IRIG-DY-3 format" : "Pseudo IRIG-B1 format";
            v.typeText = RowText(TCG_IRIG, format, 1, 2);
        } else if (format == kFormatNavy) {
            prefix = "Navy BCD";
            v.typeText = RowText(TCG_IRIG, format, 0, 0);
            v.irigControls = false;
        } else if (format == kFormatHaveQuick) {
            prefix = "HAVE QUICK";
            // The row sits under the HAVE QUICK class, so looking it up under the entry's IRIG
            // class would find nothing.
            v.typeText = RowText(TCG_HAVE_QUICK, format, 5, 0);
        } else if (prefix == nullptr) {
            v.errorText = "Invalid Type!";
        }
        if (prefix != nullptr) {
            // The parts are joined without separators: format 0 with rate 0 and byte 17 = 18 gives
            // "IRIG-A format: A002", made of the prefix, "00" and expression 2.
            const std::string expression = coded == kCodedIeee + 4 ? std::string("4 (IEEE 1344)")
                                           : (coded >= kCodedIeee && coded < kCodedIeee + 8)
                                               ? std::to_string(coded - kCodedIeee)
                                               : TcgCodedExpressionText(coded);
            v.designation = std::string(prefix) + (rate == 0 ? "00" : "12") + expression;
        }
        break;
    }
    case TCG_NASA_DCLS:
    case TCG_NASA_AM:
        // The class alone decides here; the entry's format, modulation and rate bytes are not
        // consulted.
        v.typeText = RowText(cls, kFormatNasa, cls == TCG_NASA_AM ? 1 : 0, cls == TCG_NASA_AM ? 2 : 0);
        v.designation = cls == TCG_NASA_AM ? "NASA 36 AM" : "NASA 36 DCLS";
        break;
    case TCG_HAVE_QUICK:
        if (format == kFormatHaveQuick) {
            v.typeText = RowText(TCG_HAVE_QUICK, kFormatHaveQuick, 5, 0);
            v.designation = "HAVE QUICK";
        } else {
            v.designation = "Undefined";
        }
        break;
    default:
        v.designation = "unk";
        break;
    }
    return v;
}

bool TcgSmpteBitsOffered(const TcGenBytes& r, int g, const TcgDevice& device)
{
    if (r[TcgAt(g, kTcgClass)] != TCG_SMPTE)
        return false;
    const uint8_t coded = r[TcgAt(g, kTcgEncoding)];
    if (coded >= 2 && coded <= 5)
        return false;
    // A frame rate of 10 rules the box out on families other than 2072.
    return device.familyId == kNewerPlatform || r[TcgAt(g, kTcgRate)] != 10;
}

namespace {

// What byte 17 (and with it bytes 60 and 61) means for a signal class.
enum class Byte17 { SmpteEncoding, CodedExpression, NavyKept, Unknown };

// The Navy test must precede IsCodedClass, which would otherwise claim the entry because its class
// is IRIG too.
Byte17 Byte17Of(uint8_t cls, uint8_t format)
{
    if (cls == TCG_SMPTE)
        return Byte17::SmpteEncoding;
    if (cls == TCG_IRIG && format == kFormatNavy)
        return Byte17::NavyKept;
    return IsCodedClass(cls) ? Byte17::CodedExpression : Byte17::Unknown;
}

}  // namespace

// Works on copies of the record and of the written set and assigns them at the very end, so a
// returned refusal leaves both as they were, including the time reference and type handled before
// the jam check.
std::optional<Refusal> StoreTcgEntry(TcGenBytes& record, int g, const TcgChoices& c, TcgWritten& written,
                                     bool refuseJam)
{
    TcGenBytes r = record;
    TcgWritten w = written;
    // Marks the byte even when the value does not change, so TcgResult takes it from the edited
    // record.
    const auto set = [&](size_t byte, uint8_t value) {
        r[TcgAt(g, byte)] = value;
        w.set(TcgAt(g, byte));
    };
    // A reference the radio buttons cannot show (shown as UTC) stays until the person
    // chooses one, even the UTC it showed.
    if (c.timeRefActed)
        set(kTcgTimeRef, static_cast<uint8_t>(c.timeRef >= 0 && c.timeRef <= 2 ? c.timeRef : 0));

    // A type that matches no row keeps what the entry holds: the device may know a type
    // this program does not, and the operator chose nothing else.
    const Byte17 before = Byte17Of(r[TcgAt(g, kTcgClass)], r[TcgAt(g, kTcgFormat)]);
    const std::optional<TcgType> type = c.typeActed ? FindTcgType(c.typeText) : std::nullopt;
    if (type) {
        set(kTcgClass, type->cls);
        set(kTcgFormat, type->format);
        set(kTcgModulation, type->modulation);
        set(kTcgRate, type->rate);
    }
    // Has to be computed after the type bytes are set, as `before` was computed ahead of them.
    // Going from SMPTE to IRIG-B changes the meaning and rebuilds the dependent bytes; going from
    // IRIG-B to IRIG-A does not, so byte 17 is kept unless the person acted on it.
    const Byte17 meaning = Byte17Of(r[TcgAt(g, kTcgClass)], r[TcgAt(g, kTcgFormat)]);
    // A type of another kind gives bytes 17, 60 and 61 another meaning: what they held
    // names nothing of the new type, so they are built as a fresh choice would be. So does
    // a type chosen whose coded expressions no list shows (NASA 36, HAVE QUICK): the hidden
    // list answers it with its first entry, no control bits, which the person cannot see
    // or change, so the expression, extra bits and control functions of the entry before
    // would stay hidden behind it.
    const bool hiddenList =
        type && (type->cls == TCG_NASA_DCLS || type->cls == TCG_NASA_AM || type->cls == TCG_HAVE_QUICK);
    const bool renamed = meaning != before || hiddenList;
    switch (meaning) {
    case Byte17::SmpteEncoding:
        if (renamed || c.encodingActed)
            set(kTcgEncoding, c.encodingText.empty() ? 1 : SmpteEncodingCode(c.encodingText));
        if (renamed || c.smpteBitsActed)
            set(kTcgSmpteBits, c.smpteBits ? 1 : 0);
        break;
    case Byte17::NavyKept:
        // Bytes 17 and 61 keep their old contents for this type; just byte 60 is cleared.
        if (renamed)
            set(kTcgSmpteBits, 0);
        break;
    case Byte17::CodedExpression: {
        if (renamed)
            set(kTcgSmpteBits, 0);
        if (renamed || c.codedActed) {
            // No current expression is stored as year only (10), whereas a text that matches
            // nothing becomes 8.
            const uint8_t code = c.coded ? TcgCodedExpressionCode(*c.coded) : kCodedYearOnly;
            set(kTcgEncoding, code);
            // Expressions without CF, and codes 8 and 10, get byte 61 cleared, so function bits
            // left over from an earlier expression do not stay behind.
            const bool functions = code == 16 || code == 17 || code == 20 || code == 21;
            set(kTcgCfBits, functions ? c.cfBits : 0);
        } else if (c.cfActedBits != 0) {
            set(kTcgCfBits, uikit::KeptBitsUnlessActed(r[TcgAt(g, kTcgCfBits)], c.cfBits, c.cfActedBits));
        }
        break;
    }
    case Byte17::Unknown:
        break;
    }

    if (c.jamEnabled && (c.jamHourActed || c.jamMinuteActed)) {
        // Both texts are supplied even when a single box is checked, because the checks name their
        // text by its index in this array.
        const std::string texts[] = {c.jamHour, c.jamMinute};
        // Only what the person typed is checked: a stored hour the list cannot hold goes
        // back as it came.
        const std::span<const NumberField> checks = std::span<const NumberField>(kJamChecks)
                                                        .subspan(c.jamHourActed ? 0 : 1,
                                                                 c.jamHourActed && c.jamMinuteActed ? 2 : 1);
        // The checks run on a further copy, so a refusal leaves the jam bytes in `r` as they were.
        // One refused box holds back both: hour 12 typed with minute 75 stores neither. With
        // refuseJam false, the other fields are still committed below.
        TcGenBytes checked = r;
        if (auto refusal = RunNumberChecks(checks, texts, corva::ByteSpan(checked.data() + TcgAt(g, kTcgJamHour), 2))) {
            if (refuseJam)
                return refusal;
        } else {
            r = checked;
            // Each byte is marked for its own box, so an hour typed alone leaves the stored minute
            // to be carried over.
            if (c.jamHourActed)
                w.set(TcgAt(g, kTcgJamHour));
            if (c.jamMinuteActed)
                w.set(TcgAt(g, kTcgJamMinute));
        }
    }
    record = r;
    written = w;
    return std::nullopt;
}

// `stored` must be the record as it was before TcgToEditForm, since the two conversions do not
// restore every value. On the advanced module an IRIG entry's byte 17 of 5 opens as 8 and converts
// back to 0; unless that byte was written, the 5 is returned.
TcGenBytes TcgResult(const TcGenBytes& stored, TcGenBytes edited, int g, bool basicModule, const TcgWritten& written)
{
    TcgToStoredForm(edited, g, basicModule);
    TcGenBytes out = stored;
    // Runs over the whole record, so marks set for the other generator would be honoured too, but
    // the conversion above covers generator g alone.
    for (size_t i = 0; i < out.size(); ++i)
        if (written.test(i))
            out[i] = edited[i];
    return out;
}

}  // namespace clockconfig
