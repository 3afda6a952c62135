/*
 * Copies two byte ranges out of CFG_0, edits them through typed accessors and merges them back
 * field by field, and derives from a device's family, id and firmware which controls apply to it.
 * DisplayDeviceOf takes a plain snapshot of the appliance, and the layout and format rules work on
 * that snapshot alone, so they can be checked without a device. The schedule gates read the live
 * appliance directly instead. The rules lean on the id predicates, so a changed bit mask there
 * shifts several groups of controls at once.
 */
#include "trawlmark/displays/displaysettings.h"

#include <algorithm>
#include <initializer_list>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/modeltables.h"
#include "corvalink/tzk1000.h"

namespace displays {

namespace {

constexpr size_t kTcReadReaderOn = 12;
constexpr size_t kCfg1EventSchedules = 192;

bool Between(uint32_t value, uint32_t low, uint32_t high)
{
    return value >= low && value <= high;
}

// The first-platform models that keep one format at a time although their id has a
// dual-format bit.
bool IsSingleFormatException(uint32_t deviceId)
{
    return OneOf(deviceId, {0x20002080, 0x20002001, 0x20002002});
}

bool SchedulesKept(const CTzk1000NetAppliance& live)
{
    return live.Cfg1[kCfg1EventSchedules] != 0;
}

}  // namespace

// Starts from the stored bytes and replaces just the masked bits of the acted fields. With a
// stored brightness byte of 0xC5, an edited 0x09 and the level field's mask 0x0F, the result is
// 0xC9: the level changes and the two automatic bits stay. Bytes 414-425 come from `stored`, since
// the index operator reaches 66-119 only.
DisplaySettings DisplaySettings::KeptUnlessActed(const DisplaySettings& edited, const DisplaySettings& stored,
                                                 const std::vector<DisplayField>& acted)
{
    DisplaySettings out = stored;
    for (const DisplayField& f : acted)
        for (size_t i = f.first; i < f.first + f.size; ++i)
            out[i] = static_cast<uint8_t>((out[i] & ~f.mask) | (edited[i] & f.mask));
    return out;
}

DisplaySettings::DisplaySettings(const Cfg0& cfg0)
{
    // The last byte numbers are inclusive, hence the + 1: 54 bytes here and 12 in the tail.
    std::copy(cfg0.begin() + kFirst, cfg0.begin() + kLast + 1, m_main.begin());
    std::copy(cfg0.begin() + kTailFirst, cfg0.begin() + kTailLast + 1, m_tail.begin());
}

uint32_t DisplaySettings::DashSeconds() const
{
    return corva::le32(m_main, kDashSeconds - kFirst);
}

void DisplaySettings::SetDashSeconds(uint32_t seconds)
{
    corva::setLe32(m_main, kDashSeconds - kFirst, seconds);
}

LedColorSetting DisplaySettings::Color() const
{
    // Array offsets are CFG_0 numbers less 66, so the code sits at 27 and red, green and blue
    // start at 28, 30 and 32.
    const size_t at = kColorCode - kFirst;
    return {m_main[at], corva::le16(m_main, at + 1), corva::le16(m_main, at + 3), corva::le16(m_main, at + 5)};
}

void DisplaySettings::SetColor(const LedColorSetting& color)
{
    const size_t at = kColorCode - kFirst;
    m_main[at] = color.code;
    corva::setLe16(m_main, at + 1, color.red);
    corva::setLe16(m_main, at + 3, color.green);
    corva::setLe16(m_main, at + 5, color.blue);
}

void DisplaySettings::WriteTo(Cfg0& cfg0, bool withTail) const
{
    std::copy(m_main.begin(), m_main.end(), cfg0.begin() + kFirst);
    // Without the tail, bytes 414-425 of `cfg0` keep their values, so DiffersFrom can still report
    // a difference after this call.
    if (withTail)
        std::copy(m_tail.begin(), m_tail.end(), cfg0.begin() + kTailFirst);
}

bool DisplaySettings::DiffersFrom(const Cfg0& cfg0) const
{
    return !std::equal(m_main.begin(), m_main.end(), cfg0.begin() + kFirst) ||
           !std::equal(m_tail.begin(), m_tail.end(), cfg0.begin() + kTailFirst);
}

uint32_t ShownDashSeconds(uint32_t stored)
{
    // 0 and 31536001 both show as 600, while 31536000 shows as itself.
    return stored >= 1 && stored <= kDashSecondsMax ? stored : kDashSecondsShown;
}

DisplayDevice DisplayDeviceOf(const CTzk1000NetAppliance& working)
{
    DisplayDevice d;
    d.family = working.FamilyId;
    d.deviceId = working.DeviceId;
    d.fw1_6_3 = IsFirmwareAtLeast(working, 1, 6, 3);
    d.fw3_1 = IsFirmwareAtLeast(working, 3, 1, 0);
    d.fw3_2 = IsFirmwareAtLeast(working, 3, 2, 0);
    d.anyAnnounceFlag = working.HasAnyAnnounceFlag();
    d.timeCodeReader = working.TcRead[kTcReadReaderOn] != 0;
    d.formatRules = working.Cfg0[kFormatRules];
    return d;
}

bool IsDualFormatModel(uint32_t deviceId)
{
    return (deviceId & 0x81888u) != 0 && !IsSingleFormatException(deviceId);
}

// Not the opposite of IsDualFormatModel: 0x20001080 satisfies both and 0x20000000 neither, so test
// the predicate that is meant instead of negating the other. The listed ids also match with bit
// 0x10000000 set.
bool IsSingleFormatModel(uint32_t deviceId)
{
    for (uint32_t id : {0x20002080u, 0x20002001u, 0x20002002u, 0x20001080u, 0x20000010u, 0x20000020u})
        if (deviceId == id || deviceId == (id | 0x10000000u))
            return true;
    return (deviceId & 0x20081888u) == 0;
}

bool IsColorModel(uint32_t family, uint32_t deviceId)
{
    return (family == 2049 && deviceId == 0x8000002u) || family == 2050;
}

DisplayLayout DisplayLayoutOf(const DisplayDevice& d)
{
    const uint32_t f = d.family;
    const uint32_t id = d.deviceId;
    const bool dual = IsDualFormatModel(id);
    DisplayLayout l;
    l.speakerAndFlash = f == 512 || f == 1024 || (f == 2053 && id == 1);
    l.hideTimeControls = f == 2053 && id == 2;
    // Shown after the hiding above, so family 2053 keeps its leading zeros.
    l.leadingZeros = OneOf(f, {128, 256, 512, 1024, 2065, 2066, 2068, 2072}) || Between(f, 2048, 2063) ||
                     (f == 64 && (id == 6 || id == 7) && d.fw1_6_3);
    // Families 128, 2049, 2050, 2054, 2055, 2066 and 2059-2062 get either "Dual" or the alternate
    // group, depending on the model. Families 2057 and 2058 get "Dual" on dual-format models and
    // neither group otherwise.
    l.dual = dual && (OneOf(f, {128, 2049, 2050, 2054, 2055, 2066}) || Between(f, 2057, 2062));
    l.alternate = OneOf(f, {256, 2051, 2052, 2056, 2065}) || (f == 64 && id == 6 && d.fw1_6_3) ||
                  (!dual && (OneOf(f, {128, 2049, 2050, 2054, 2055, 2066}) || Between(f, 2059, 2062)));
    // Collects the cases without the group, so a family not named here shows it. Family 128 shows
    // it only on a dual-format model whose id lacks bit 0x1000.
    const bool noDayOfYear =
        OneOf(f, {64, 256, 512, 1024, 2053, 2054, 2055, 2066, 2068}) || Between(f, 2057, 2062) ||
        (f == 128 && !(dual && (id & 0x1000u) == 0)) ||
        ((f == 2049 || f == 2050) && (id & 0xC1CCCu) == 0 &&
         ((id & 0x111u) != 0 || (id & 0x20222u) != 0 || IsSingleFormatException(id))) ||
        (OneOf(f, {2051, 2052, 2056, 2065}) && d.formatRules == 0);
    l.dayOfYear = !noDayOfYear;
    // Families 2049 and 2057 also need the time code reader switched on; the other four need the
    // firmware level alone.
    l.smpte = d.fw3_1 && (OneOf(f, {2050, 2058, 2059, 2062}) || ((f == 2049 || f == 2057) && d.timeCodeReader));
    l.color = IsColorModel(f, id);
    l.fraction = (d.anyAnnounceFlag || d.fw3_2) && OneOf(f, {2049, 2050, 2057, 2058, 2059, 2060, 2069}) &&
                 ((id & 0x111u) == 0 || id == 1 || id == 0x20001);
    l.language = (id & 0x1000u) != 0 && (OneOf(f, {128, 2049, 2050, 2054, 2055, 2066}) || Between(f, 2057, 2062));
    l.dashes = !OneOf(f, {512, 1024, 2068});
    l.dateFormat = !OneOf(f, {512, 2051, 2053, 2057, 2058, 2068});
    l.order = dual && OneOf(f, {128, 2049, 2050, 2059, 2060, 2062});
    l.brightnessMax = (f == 512 || f == 1024) ? 4 : 15;
    return l;
}

// Family 64 device 7 depends on CFG_0 byte 76 as well: time and date exclude each other there only
// while it is 0.
bool TimeAndDateExclusive(const DisplayDevice& d)
{
    const uint32_t f = d.family;
    return (IsSingleFormatModel(d.deviceId) && (OneOf(f, {128, 2049, 2050}) || Between(f, 2059, 2062))) ||
           OneOf(f, {256, 2051, 2052, 2056, 2065}) ||
           (f == 64 && (d.deviceId == 6 || (d.deviceId == 7 && d.formatRules == 0)));
}

// On a dual-format model of family 2049, date first gives 5, or 8 with dual; time first gives 4,
// or 7 with dual. The layout also offers the order radios on families 2059, 2060 and 2062, where
// the result is 255, so callers must handle that value.
uint8_t OrderFormatCode(const DisplayDevice& d, bool dateFirst, bool dual)
{
    uint8_t code = 255;
    if (d.family == 2063 || d.family == 2072 || (d.family == 64 && d.deviceId == 7))
        code = 4;
    if (OneOf(d.family, {128, 2049, 2050}) && IsDualFormatModel(d.deviceId))
        code = dateFirst ? (dual ? 8 : 5) : (dual ? 7 : 4);
    return code;
}

// Firmware 5.5 passes without a look at the CFG_1 byte, whereas the colour gate below refuses it.
bool BrightnessScheduleEnabled(const CTzk1000NetAppliance& live)
{
    return !IsFirmwareAtLeast(live, 5, 6, 0) || SchedulesKept(live);
}

bool ColorScheduleEnabled(const CTzk1000NetAppliance& live)
{
    return IsColorModel(live.FamilyId, live.DeviceId) && IsFirmwareAtLeast(live, 5, 6, 0) && SchedulesKept(live);
}

}  // namespace displays
