// The display part of a master clock's CFG_0 that the "Display Properties" dialogs edit on
// a copy of their own (bytes 66-119 and 414-425), the model rules that decide which of
// their controls a device has, and the gates of the brightness and colour schedule
// buttons. Plain C++: the dialogs call it, the unit tests check it as tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trawlmark/displays/customcolors.h"

class CTzk1000NetAppliance;

namespace displays {

// CFG_0 byte numbers of the display part.
enum : size_t {
    kRawSmpte = 66,
    kBrightness = 69,
    kFormatCode = 71,
    kTimeFormat = 72,
    kDateFormat = 73,
    kDayOfYear = 74,
    kUtcOrLocal = 75,
    kFormatRules = 76,
    kLeadingZeros = 77,
    kDashSeconds = 78,  // 32-bit, little-endian
    kDashes = 82,
    kAlternate = 83,
    kAlternateRate = 84,
    kSpeaker = 85,
    kLanguage = 86,
    kCountEndFlash = 87,
    kInputSource = 88,
    kHoldSymbol = 89,
    kCodeSignalMode = 90,
    kAutoDefault = 91,
    kSubSecond = 92,
    kColorCode = 93,  // then red, green, blue: 16-bit each, little-endian
};

// Brightness byte: bits 0-3 the level, bit 7 the device has automatic brightness, bit 6
// automatic brightness on.
constexpr uint8_t kBrightnessLevelMask = 0x0F;
constexpr uint8_t kAutoAvailable = 0x80;
constexpr uint8_t kAutoOn = 0x40;
// Byte 92.
constexpr uint8_t kSmpteFrames = 0x01;
constexpr uint8_t kTenths = 0x02;
constexpr uint8_t kHundredths = 0x04;
constexpr uint8_t kZoneIndicator = 0x10;

constexpr uint32_t kDashSecondsMax = 31536000;  // one year
constexpr uint32_t kDashSecondsShown = 600;     // shown for a stored value out of range

// A field of the display part as one control (or one group of controls) sets it: `size`
// bytes from the CFG_0 byte `first`, the bits of `mask` in each.
struct DisplayField {
    size_t first;
    size_t size;
    uint8_t mask;
};
constexpr DisplayField ByteField(size_t cfg0Byte) { return {cfg0Byte, 1, 0xFF}; }
constexpr DisplayField kLevelField{kBrightness, 1, kBrightnessLevelMask};
constexpr DisplayField kAutoField{kBrightness, 1, kAutoOn};
constexpr DisplayField kDashSecondsField{kDashSeconds, 4, 0xFF};
constexpr DisplayField kFramesField{kSubSecond, 1, kSmpteFrames};
constexpr DisplayField kFractionField{kSubSecond, 1, kTenths | kHundredths};
constexpr DisplayField kZoneIndicatorField{kSubSecond, 1, kZoneIndicator};
constexpr DisplayField kColorCodeField{kColorCode, 1, 0xFF};
constexpr DisplayField kColorValuesField{kColorCode + 1, 6, 0xFF};

// The dialog's copy of CFG_0 bytes 66-119 and 414-425.
class DisplaySettings {
public:
    static constexpr size_t kFirst = 66;
    static constexpr size_t kLast = 119;
    static constexpr size_t kTailFirst = 414;
    static constexpr size_t kTailLast = 425;
    using Cfg0 = std::array<uint8_t, 438>;

    DisplaySettings() = default;
    explicit DisplaySettings(const Cfg0& cfg0);

    // A byte by its CFG_0 number (66-119).
    uint8_t& operator[](size_t cfg0Byte) { return m_main.at(cfg0Byte - kFirst); }
    uint8_t operator[](size_t cfg0Byte) const { return m_main.at(cfg0Byte - kFirst); }

    uint32_t DashSeconds() const;
    void SetDashSeconds(uint32_t seconds);
    LedColorSetting Color() const;
    void SetColor(const LedColorSetting& color);

    // Bytes 66-119 into `cfg0`, and 414-425 too when `withTail`.
    void WriteTo(Cfg0& cfg0, bool withTail) const;
    // Whether `cfg0` holds other bytes 66-119 or 414-425.
    bool DiffersFrom(const Cfg0& cfg0) const;

    bool operator==(const DisplaySettings&) const = default;

    // What the dialog writes back: `stored` (the working copy's bytes when the dialog
    // opened) with the fields the person acted on (`acted`) taken from `edited` (what the
    // controls give now), even where they give what they showed. Every other bit stays as
    // stored, also a value the controls cannot show (a level of 0, a code no radio names, a
    // blanking delay out of range) and the bits and bytes no control sets.
    static DisplaySettings KeptUnlessActed(const DisplaySettings& edited, const DisplaySettings& stored,
                                           const std::vector<DisplayField>& acted);

private:
    std::array<uint8_t, kLast - kFirst + 1> m_main{};
    std::array<uint8_t, kTailLast - kTailFirst + 1> m_tail{};
};

// The seconds of the dashes edit: the stored value when it is 1..31536000, else 600.
uint32_t ShownDashSeconds(uint32_t stored);

// What the digital display dialog knows of its device, from the working copy.
struct DisplayDevice {
    uint32_t family = 0;
    uint32_t deviceId = 0;
    // Newer platform or at least that firmware.
    bool fw1_6_3 = false;
    bool fw3_1 = false;
    bool fw3_2 = false;
    bool anyAnnounceFlag = false;
    bool timeCodeReader = false;  // TC_READ byte 12 non-zero
    uint8_t formatRules = 0;      // CFG_0 byte 76
};
DisplayDevice DisplayDeviceOf(const CTzk1000NetAppliance& working);

// Model predicates on the 32-bit device id.
bool IsDualFormatModel(uint32_t deviceId);
bool IsSingleFormatModel(uint32_t deviceId);
bool IsColorModel(uint32_t family, uint32_t deviceId);

// Which groups the digital display dialog shows for a device (the start's steps 2-14).
struct DisplayLayout {
    bool speakerAndFlash = false;    // "Speaker" and "Count-end Flash"
    bool hideTimeControls = false;   // family 2053, device 2: 12/24 hour, time display, leading zeros
    bool leadingZeros = false;
    bool dual = false;               // "Dual"
    bool alternate = false;          // alternate time and date with its rate
    bool dayOfYear = true;
    bool smpte = false;              // "Display SMPTE Frames" and "Display Raw SMPTE"
    bool color = false;
    bool fraction = false;           // "Display Fraction of Second"
    bool language = false;           // "Day of Week Language"
    bool dashes = true;
    bool dateFormat = true;
    bool order = false;              // "Date / Time" and "Time / Date"
    int brightnessMax = 15;
};
DisplayLayout DisplayLayoutOf(const DisplayDevice& device);

// The devices on which choosing a time radio clears the date radios and the reverse,
// while time and date do not alternate.
bool TimeAndDateExclusive(const DisplayDevice& device);
// The format code that "Date / Time", "Time / Date" and "Dual" give: 4, 5, 7 or 8 on a
// dual-format model of families 128, 2049 and 2050 (and 4 on families 2063, 2072 and
// family 64 device 7); 255 (none) elsewhere.
uint8_t OrderFormatCode(const DisplayDevice& device, bool dateFirst, bool dual);

// The schedule buttons' gates on the live device: brightness events on the newer platform
// or firmware 5.6 and later only while CFG_1 byte 192 is set (older firmware: always);
// colour events on colour models of the newer platform or firmware 5.6 and later while
// that byte is set. The caller reads the live object under its mutex.
bool BrightnessScheduleEnabled(const CTzk1000NetAppliance& live);
bool ColorScheduleEnabled(const CTzk1000NetAppliance& live);

}  // namespace displays
