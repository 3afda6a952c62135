/*
 * Translates between the bytes of one Quillgate port and what its page shows, without touching any
 * control. ViewOfQgatePort reads the signal byte and lets one fill function per signal add the
 * lists, selections and boxes; the Choose and Set functions take what the user picked and write
 * the bytes. Both directions use the same tables, in which the displayed text is the key. The
 * meaning of bytes 2 to 7 depends on the signal in byte 1, so a choice of signal, format or detail
 * also resets bytes that depend on it. The functions keep no state of their own; the port record
 * holds it all.
 */
#include "trawlmark/trhmntp/trhmqgatelogic.h"

#include <algorithm>
#include <cctype>

#include "corvalink/builders.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/trhmntp/trhmntplogic.h"

namespace reference {

namespace {

using corva::setU8;
using corva::u8;

// The text is both what the list shows and the key by which a choice is found again, so it must be
// unique within its table. The value is the byte stored in the record.
struct Entry {
    const char* text;
    uint8_t value;
};

// IRIG formats: the letter (byte 2) and the modulation (byte 3) select; a choice writes
// bytes 2, 3 and 4 (the carrier code).
struct IrigFormat {
    const char* text;
    uint8_t letter;
    uint8_t modulation;
    // Written with a choice but not compared on reading: letter 1 with modulation 1 is shown as
    // IRIG-B12x whatever the carrier byte holds.
    uint8_t carrier;
};
constexpr IrigFormat kIrigFormats[] = {
    {"IRIG-A00x (DCLS) Direct Current Level Shift (pulse width coded)", 0, 0, 0},
    {"IRIG-A12x Sine Wave Carrier (amplitude modulated)", 0, 1, 3},
    {"IRIG-B00x (DCLS) Direct Current Level Shift (pulse width coded)", 1, 0, 0},
    {"IRIG-B12x Sine Wave Carrier (amplitude modulated)", 1, 1, 2},
};
// Stored expressions are this base plus the digit at the start of the text, so "4 - ..." is stored
// as 20. The base itself, expression 0, is the default after a new signal or format.
constexpr uint8_t kExpressionBase = 16;
constexpr Entry kIrigExpressions[] = {
    {"0 - BCDtoy, CF, SBS", 16},
    {"1 - BCDtoy, CF", 17},
    {"2 - BCDtoy", 18},
    {"3 - BCDtoy, SBS", 19},
    {"4 - BCDtoy, BCDyear, CF, SBS (IEEE 1344)", 20},
    {"5 - BCDtoy, BCDyear, CF", 21},
    {"6 - BCDtoy, BCDyear (Quorvane Devices)", 22},
    {"7 - BCDtoy, BCDyear, SBS", 23},
};
constexpr uint8_t kIeee1344Expression = 20;
// The five bits of kControlBits together: 0x80 + 0x40 + 0x20 + 0x10 + 0x08 = 0xF8. It must follow
// any change to that table.
constexpr uint8_t kAllControlBits = 0xF8;
// SMPTE frame rates: byte 3 selects; a choice writes bytes 2 (drop frame) and 3.
struct SmpteRate {
    const char* text;
    uint8_t dropFrame;
    uint8_t rate;
};
// The rate 29 stands for 29.97 frames per second and is the one entry that sets the drop-frame
// byte. On reading, the rate alone selects the entry.
constexpr SmpteRate kSmpteRates[] = {
    {"24 Frames per Second", 0, 24},
    {"25 Frames per Second", 0, 25},
    {"29.97 Frames per Second with Drop Frame", 1, 29},
    {"30 Frames per Second", 0, 30},
};
constexpr uint8_t kDropFrameRate = 29;
constexpr Entry kSmpteEncodings[] = {
    {"No Date Encoding, Zero Filled", 0},
    {"Leitch Date Encoding", 1},
    {"309M Date Encoding MM/DD/YY, Time Zone Included", 2},
    {"309M Date Encoding Modifed Julian Date (MJD), Time Zone Included", 3},
    {"309M Date Encoding MM/DD/YY, Time Zone set to UTC", 4},
    {"309M Date Encoding Modifed Julian Date (MJD), Time Zone set to UTC", 5},
};
// Video/audio sync types: byte 2 ranges select; a choice writes the first code of its kind.
constexpr char kPal[] = "(PAL) Phase Alternating Line";
constexpr char kNtsc[] = "(NTSC) National Television System Committee";
constexpr char kTls[] = "(TLS) Tri-Level Sync";
constexpr char kWordclock[] = "Wordclock";
// All sync kinds share byte 2 without overlapping: 1 is PAL, 2 NTSC, 3 to 11 tri-level sync and 12
// to 20 word clock. The value here is what a newly chosen type starts with: 4 shows as 720p at 60
// Hz, 12 as 48 KHz.
constexpr Entry kSyncTypes[] = {{kPal, 1}, {kNtsc, 2}, {kTls, 4}, {kWordclock, 12}};
constexpr Entry kTlsFormats[] = {
    {"720p at 50 Hz", 3},     {"720p at 60 Hz", 4},     {"720p at 59.94 Hz", 5},
    {"1080p at 50 Hz", 6},    {"1080p at 60 Hz", 7},    {"1080p at 59.94 Hz", 8},
    {"1080i at 60 Hz", 9},    {"1080i at 59.94 Hz", 10}, {"1080i at 50 Hz", 11},
};
constexpr Entry kWordclockRates[] = {
    {"48 KHz", 12},   {"96 KHz", 13}, {"192 KHz", 14}, {"44.1 KHz", 15}, {"88.2 KHz", 16},
    {"176.4 KHz", 17}, {"32 KHz", 18}, {"64 KHz", 19},  {"128 KHz", 20},
};
constexpr char kSquareWave[] = "Square Wave";
constexpr Entry kWaveformRates[] = {{"10 MHz", 0}, {"5 MHz", 1}, {"1 MHz", 2}};

constexpr char kSmpteBitsTitle[] = "Include Quorvane Locked, LSP, and DST Control Bits";
// The bit of byte 7 each IRIG control box stands for.
constexpr uint8_t kControlBits[kQgateControlBoxCount] = {0x80, 0x40, 0x20, 0x10, 0x08};

// The casts are needed because std::tolower is undefined for negative values, which a plain char
// can hold.
bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// The list shown with `label` and the entries, sorted as the drop-down sorts them.
QgateList ShownList(const char* label, std::vector<std::string> entries)
{
    // Sorting separates list positions from table positions: the waveform rates stand in the table
    // as 10, 5 and 1 MHz but are listed as 1, 10 and 5 MHz. Choices are therefore looked up by
    // text.
    std::sort(entries.begin(), entries.end(), LessNoCase);
    QgateList list;
    list.shown = true;
    list.label = label;
    list.entries = std::move(entries);
    return list;
}

template <size_t N>
std::vector<std::string> Texts(const Entry (&table)[N])
{
    std::vector<std::string> texts;
    for (const Entry& e : table)
        texts.push_back(e.text);
    return texts;
}

// A value outside the table matches no entry, and Select then leaves the list without a selection,
// so an unknown byte is not shown as a known one.
template <size_t N>
const char* TextOf(const Entry (&table)[N], uint8_t value)
{
    for (const Entry& e : table)
        if (e.value == value)
            return e.text;
    return "";
}

// The comparison is exact, including case and the spelling in the table. The empty result lets
// callers leave the record untouched for a text they do not know.
template <size_t N>
std::optional<uint8_t> ValueOf(const Entry (&table)[N], std::string_view text)
{
    for (const Entry& e : table)
        if (text == e.text)
            return e.value;
    return std::nullopt;
}

// Selects `text` when the list holds it (an entry the options did not offer selects nothing).
void Select(QgateList& list, const std::string& text)
{
    if (std::find(list.entries.begin(), list.entries.end(), text) != list.entries.end())
        list.selected = text;
}

// Byte 5 holds the expression and byte 7 the control bits. The boxes are offered for expressions
// 0, 1, 4 and 5 only; with expression 2 (value 18), for instance, the heading and the boxes stay
// hidden even if byte 7 has bits set.
void FillIrig(corva::ConstByteSpan port, QgatePortView& view)
{
    std::vector<std::string> formats;
    for (const IrigFormat& f : kIrigFormats)
        formats.push_back(f.text);
    view.format = ShownList("IRIG Timecode Type", formats);
    // Letter and modulation must both match, so a pair that is not in the table leaves the format
    // unselected.
    for (const IrigFormat& f : kIrigFormats)
        if (u8(port, 2) == f.letter && u8(port, 3) == f.modulation)
            Select(view.format, f.text);
    view.detail = ShownList("IRIG Coded Expression", Texts(kIrigExpressions));
    const uint8_t expression = u8(port, 5);
    Select(view.detail, TextOf(kIrigExpressions, expression));
    // The expressions that carry control functions.
    if (expression == 16 || expression == 17 || expression == 20 || expression == 21) {
        view.controlHeading = true;
        view.controlShown.fill(true);
        view.firstBoxTitle = kQgateControlBoxTitles[0];
        // Each box reflects its own bit: 0xA0 in byte 7 checks boxes 0 and 2 and leaves the other
        // three unchecked.
        for (size_t b = 0; b < kQgateControlBoxCount; ++b)
            view.controlChecked[b] = (u8(port, 7) & kControlBits[b]) != 0;
    }
}

void FillSmpte(corva::ConstByteSpan port, QgatePortView& view)
{
    std::vector<std::string> rates;
    for (const SmpteRate& r : kSmpteRates)
        rates.push_back(r.text);
    view.format = ShownList("SMPTE Timecode Framerate", rates);
    for (const SmpteRate& r : kSmpteRates)
        if (u8(port, 3) == r.rate)
            Select(view.format, r.text);
    // The jam time applies to the drop-frame rate alone; at the other rates the view gets no hour
    // or minute and the fields stay disabled.
    if (u8(port, 3) == kDropFrameRate) {
        view.jamEnabled = true;
        // The stored byte is shown as it is, even beyond 23, so that the operator sees what the
        // device really holds.
        view.jamHour = std::to_string(u8(port, kQgateJamHourAt));
        view.jamMinute = std::to_string(u8(port, kQgateJamMinuteAt));
    }
    view.detail = ShownList("SMPTE Extra Encoding", Texts(kSmpteEncodings));
    const uint8_t encoding = u8(port, 4);
    Select(view.detail, TextOf(kSmpteEncodings, encoding));
    // Only encodings 0 and 1 offer the control bits box. It stands for bit 0 of byte 5, not for a
    // bit of byte 7 as under IRIG.
    if (encoding == 0 || encoding == 1) {
        view.controlShown[0] = true;
        view.firstBoxTitle = kSmpteBitsTitle;
        view.controlChecked[0] = (u8(port, 5) & 0x01) != 0;
    }
}

// The installed options limit the types offered, but the stored code alone decides the detail
// list. Code 7 without the video option leaves the type blank and still shows 1080p at 60 Hz. A
// code of 0 or above 20 gives the type list with no selection and no detail list.
void FillSync(corva::ConstByteSpan port, QgatePortView& view, uint8_t options)
{
    std::vector<std::string> types;
    if (options & TARNHOLM_OPTION_VIDEO)
        types.insert(types.end(), {kPal, kNtsc, kTls});
    if (options & TARNHOLM_OPTION_AUDIO)
        types.push_back(kWordclock);
    view.format = ShownList("Video/Audio Sync Type", types);
    const uint8_t code = u8(port, 2);
    if (code == 1) {
        Select(view.format, kPal);
    } else if (code == 2) {
        Select(view.format, kNtsc);
    } else if (code >= 3 && code <= 11) {
        Select(view.format, kTls);
        view.detail = ShownList("TLS Resolution and Frame Rate", Texts(kTlsFormats));
        Select(view.detail, TextOf(kTlsFormats, code));
    } else if (code >= 12 && code <= 20) {
        Select(view.format, kWordclock);
        view.detail = ShownList("Wordclock Rate", Texts(kWordclockRates));
        Select(view.detail, TextOf(kWordclockRates, code));
    }
}

void FillWaveform(corva::ConstByteSpan port, QgatePortView& view)
{
    view.format = ShownList("Waveform Type", {kSquareWave});
    const uint8_t rate = u8(port, 2);
    // A rate outside the table leaves the waveform type unselected and the rate list hidden;
    // choosing the type again writes rate 0.
    if (rate <= 2) {
        Select(view.format, kSquareWave);
        view.detail = ShownList("Wavefrom Rate", Texts(kWaveformRates));
        Select(view.detail, TextOf(kWaveformRates, rate));
    }
}

}  // namespace

// Builds the view afresh from the record and the two option bytes, changing neither. A stored
// signal that the options do not offer is left unselected, yet its format and detail are still
// worked out.
QgatePortView ViewOfQgatePort(corva::ConstByteSpan port, uint8_t options, uint8_t options2)
{
    QgatePortView view;
    // "None" is offered whatever is installed, so a port can be switched off on any device.
    std::vector<std::string> signalNames = {kQgateSignalNone};
    if (options & TARNHOLM_OPTION_TC_GENERATOR)
        signalNames.insert(signalNames.end(), {kQgateSignalIrig, kQgateSignalSmpte});
    if (options & (TARNHOLM_OPTION_VIDEO | TARNHOLM_OPTION_AUDIO))
        signalNames.push_back(kQgateSignalSync);
    if (options2 & TARNHOLM_OPTION2_FREQUENCY_OUTPUT)
        signalNames.push_back(kQgateSignalWaveform);
    view.signalList = ShownList("", signalNames);

    switch (u8(port, kQgateSignalAt)) {
    case QGATE_SIGNAL_INVALID:
        // Returns at once, with the signals listed but none selected; the rest of the record is
        // not interpreted for an invalid signal.
        view.error = true;
        return view;
    case QGATE_SIGNAL_NONE:
        Select(view.signalList, kQgateSignalNone);
        break;
    case QGATE_SIGNAL_IRIG:
        Select(view.signalList, kQgateSignalIrig);
        FillIrig(port, view);
        break;
    case QGATE_SIGNAL_SMPTE:
        Select(view.signalList, kQgateSignalSmpte);
        FillSmpte(port, view);
        break;
    case QGATE_SIGNAL_SYNC:
        Select(view.signalList, kQgateSignalSync);
        FillSync(port, view, options);
        break;
    case QGATE_SIGNAL_WAVEFORM:
        Select(view.signalList, kQgateSignalWaveform);
        FillWaveform(port, view);
        break;
    // An unknown signal value is not reported as an error: the signal list has no selection and
    // the time to generate is still read.
    default:
        break;
    }
    const uint8_t when = u8(port, kQgateTimeToGenerateAt);
    // A stored value above 2 has no radio button, so the view's own default stays.
    if (when <= 2)
        view.timeToGenerate = when;
    view.customSettings = when == 2;
    return view;
}

// Writes the signal together with a start configuration whose length differs by signal: bytes 1 to
// 5 for IRIG and SMPTE, bytes 1 and 2 for sync and waveform, byte 1 alone for none. A text that is
// no signal name returns before anything is written, the jam time included.
void ChooseQgateSignal(corva::ByteSpan port, std::string_view entry)
{
    if (entry == kQgateSignalNone) {
        setU8(port, kQgateSignalAt, QGATE_SIGNAL_NONE);
    } else if (entry == kQgateSignalIrig) {
        // IRIG-B00x, expression 0.
        const uint8_t bytes[] = {QGATE_SIGNAL_IRIG, 1, 0, 0, kExpressionBase};
        corva::setBytes(port, kQgateSignalAt, bytes, sizeof bytes);
    } else if (entry == kQgateSignalSmpte) {
        // Starts SMPTE at 30 frames per second without drop frame, without date encoding and with
        // the control bits box off.
        const uint8_t bytes[] = {QGATE_SIGNAL_SMPTE, 0, 30, 0, 0};
        corva::setBytes(port, kQgateSignalAt, bytes, sizeof bytes);
    } else if (entry == kQgateSignalSync) {
        // Sync code 1 is PAL.
        const uint8_t bytes[] = {QGATE_SIGNAL_SYNC, 1};
        corva::setBytes(port, kQgateSignalAt, bytes, sizeof bytes);
    } else if (entry == kQgateSignalWaveform) {
        // Rate 0 is 10 MHz.
        const uint8_t bytes[] = {QGATE_SIGNAL_WAVEFORM, 0};
        corva::setBytes(port, kQgateSignalAt, bytes, sizeof bytes);
    } else {
        return;
    }
    // The time to generate (byte 8) stays.
    setU8(port, kQgateJamHourAt, 0);
    setU8(port, kQgateJamMinuteAt, 0);
}

// The signal byte decides which table the text is looked up in, so it must be set before a format
// is chosen. A text not in that table changes nothing.
void ChooseQgateFormat(corva::ByteSpan port, std::string_view entry)
{
    bool chosen = false;
    switch (u8(port, kQgateSignalAt)) {
    case QGATE_SIGNAL_IRIG:
        for (const IrigFormat& f : kIrigFormats) {
            if (entry != f.text)
                continue;
            // Bytes 2 to 5: the expression goes back to 0 with every new format. Byte 6 is left
            // alone and the control bits in byte 7 are cleared separately.
            const uint8_t bytes[] = {f.letter, f.modulation, f.carrier, kExpressionBase};
            corva::setBytes(port, 2, bytes, sizeof bytes);
            setU8(port, 7, 0);
            chosen = true;
        }
        break;
    case QGATE_SIGNAL_SMPTE:
        for (const SmpteRate& r : kSmpteRates) {
            if (entry != r.text)
                continue;
            // Bytes 2 to 7: besides the rate, this resets the date encoding in byte 4 and the
            // control bit in byte 5 to 0.
            const uint8_t bytes[] = {r.dropFrame, r.rate, 0, 0, 0, 0};
            corva::setBytes(port, 2, bytes, sizeof bytes);
            chosen = true;
        }
        break;
    case QGATE_SIGNAL_SYNC:
        if (const auto code = ValueOf(kSyncTypes, entry)) {
            setU8(port, 2, *code);
            chosen = true;
        }
        break;
    case QGATE_SIGNAL_WAVEFORM:
        if (entry == kSquareWave) {
            setU8(port, 2, 0);
            chosen = true;
        }
        break;
    default:
        break;
    }
    // A recognised format puts the time to generate back to UTC; the flag keeps an unknown text
    // from doing so.
    if (chosen)
        setU8(port, kQgateTimeToGenerateAt, 0);
}

// Like a format, a detail is looked up by the stored signal. For IRIG and SMPTE it also sets the
// control bits and the time to generate, replacing what the user set before; for sync and waveform
// it changes byte 2 only.
void ChooseQgateDetail(corva::ByteSpan port, std::string_view entry)
{
    switch (u8(port, kQgateSignalAt)) {
    case QGATE_SIGNAL_IRIG:
        if (const auto expression = ValueOf(kIrigExpressions, entry)) {
            setU8(port, 5, *expression);
            // Expression 4 (value 20) switches on all five control bits and local time. Any other
            // expression clears the bits and returns to UTC.
            const bool ieee1344 = *expression == kIeee1344Expression;
            setU8(port, 7, ieee1344 ? kAllControlBits : 0);
            setU8(port, kQgateTimeToGenerateAt, ieee1344 ? 1 : 0);
        }
        break;
    case QGATE_SIGNAL_SMPTE:
        if (const auto encoding = ValueOf(kSmpteEncodings, entry)) {
            setU8(port, 4, *encoding);
            setU8(port, 5, 0);
            // The two MM/DD/YY encodings carry the local date.
            setU8(port, kQgateTimeToGenerateAt, (*encoding == 2 || *encoding == 4) ? 1 : 0);
        }
        break;
    case QGATE_SIGNAL_SYNC:
        // The two tables can be tried in turn because no text stands in both and their codes do
        // not overlap. The code found also settles whether the port is tri-level sync or word
        // clock.
        if (const auto code = ValueOf(kTlsFormats, entry))
            setU8(port, 2, *code);
        else if (const auto rate = ValueOf(kWordclockRates, entry))
            setU8(port, 2, *rate);
        break;
    case QGATE_SIGNAL_WAVEFORM:
        if (const auto rate = ValueOf(kWaveformRates, entry))
            setU8(port, 2, *rate);
        break;
    default:
        break;
    }
}

// Boxes 1 to 4 change byte 7 without a check of the signal and rely on the view offering them
// under IRIG only. Box 0 is shared, so the signal decides its place, and under signals other than
// IRIG and SMPTE it changes nothing.
void SetQgateControlBit(corva::ByteSpan port, size_t box, bool checked)
{
    if (box >= kQgateControlBoxCount)
        return;
    size_t at = 7;
    uint8_t bit = kControlBits[box];
    if (box == 0) {
        const uint8_t signal = u8(port, kQgateSignalAt);
        if (signal == QGATE_SIGNAL_SMPTE) {
            at = 5;
            bit = 0x01;
        } else if (signal != QGATE_SIGNAL_IRIG) {
            return;
        }
    }
    // Only the one bit changes and its neighbours are kept: unchecking box 2 (0x20) turns 0xF8
    // into 0xD8.
    const uint8_t value = u8(port, at);
    setU8(port, at, checked ? static_cast<uint8_t>(value | bit) : static_cast<uint8_t>(value & ~bit));
}

// Values above 2 are ignored, so the record keeps its earlier choice.
void SetQgateTimeToGenerate(corva::ByteSpan port, uint8_t value)
{
    if (value <= 2)
        setU8(port, kQgateTimeToGenerateAt, value);
}

// Takes only a text from the fixed list of minutes; anything else leaves the stored minute as it
// was.
void SetQgateJamMinute(corva::ByteSpan port, std::string_view entry)
{
    for (const char* minute : kQgateJamMinutes)
        if (entry == minute)
            setU8(port, kQgateJamMinuteAt, static_cast<uint8_t>(ReadTypedNumber(entry).value));
}

// Returns false and leaves the stored hour alone when the text is not an hour from 0 to 23: 23 is
// stored, 24 is refused. The page remembers the result, and the dialog blocks OK and Apply on it.
bool SetQgateJamHour(corva::ByteSpan port, std::string_view text)
{
    // Checked on the text itself, so a sign, a letter or a decimal point is refused whatever
    // number is read from it; spaces are allowed.
    const bool digitsOnly = text.find_first_not_of("0123456789 ") == std::string_view::npos;
    const int64_t hour = ReadTypedNumber(text).value;
    if (!digitsOnly || hour < 0 || hour > 23)
        return false;
    return setU8(port, kQgateJamHourAt, static_cast<uint8_t>(hour));
}

std::string QgateFailureText(std::string_view deviceName)
{
    // The copy is needed because %s expects a terminated string, which a string_view does not
    // promise.
    const std::string name(deviceName);
    std::string text = StringPrintf("Device %s failed to accept Quillgate configuration", name.c_str());
    // A long device name is cut off at the end of the finished sentence, so the text never exceeds
    // the limit.
    if (text.size() > kQgateFailureMaxLength)
        text.resize(kQgateFailureMaxLength);
    return text;
}

}  // namespace reference
