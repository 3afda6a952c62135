/*
 * Turns the production dialog's selections into the bytes sent to a unit, and tells the dialog
 * what to show along the way. Control runs down a chain: FillFamilyList, FillDeviceList, then
 * FillDisplayTypeList with ApplyVariantRules and ApplyOptionRules, the item data of one choice
 * being the input of the next step. No selection is remembered between calls; the dialog passes
 * its state back in a ProductionChoices, from which BuildProvisioningRecord and
 * ReadDownloadOptions work. Ids and colour codes placed in list rows therefore end up in the
 * record, so a table change alters both what is shown and what is written.
 */
#include "flashwright/productionselections.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "corvalink/modeltables.h"
#include "corvalink/tarnholm.h"

namespace production {

namespace {

// Family ids of the selections.
enum : uint32_t {
    FAMILY_WYBK_ZILOG = 128,
    FAMILY_JYU = 2048,
    FAMILY_WYBK_KINETIS = 2049,
    FAMILY_PGVK_KINETIS = 2050,
    FAMILY_VA5_VOR = 2051,
    FAMILY_KQ600 = 2053,
    FAMILY_ZUJPGV = 2054,
    FAMILY_ZUJWYB = 2055,
    FAMILY_SVX100 = 2056,
    FAMILY_ZUHWYB = 2057,
    FAMILY_ZUHPGV = 2058,
    FAMILY_PGV200 = 2059,
    FAMILY_WYB200 = 2060,
    FAMILY_VZ_CLOCK = 2062,
    FAMILY_HVL5000 = 2063,
    FAMILY_HVL1000 = 2065,
    // Defined through the header's constant, so that the dialog's id for this family and the one
    // used here stay the same.
    FAMILY_QV_OJN = kFamilyQvOjn,
    FAMILY_KQ1000 = 2068,
    FAMILY_QV_IXA = 2069,
    FAMILY_QV_OJN_PLUS = 2070,
    FAMILY_QV_OJN_PLUS_IO = 2071,
    FAMILY_HVL6000 = 2072,
};

// The product a Kinetis or Zilog display family takes without display type.
constexpr uint32_t kProductOze26 = 0x8000002;

// Variant bits the first platform's product id carries.
constexpr uint32_t kProductDualFaceDisplay = 0x10000000;  // display families
// BuildProvisioningRecord ORs these bits into the product id. ZUJPGV15 (2) with Dual face and
// Illuminated checked becomes 0x1100002.
constexpr uint32_t kProductDualFaceClock = 0x100000;      // 2054, 2055
// Added as a variant for the two ZUJ families only. Elsewhere the same bit is part of a plain
// product id, such as 0x1000040 for the Kinetis WYBK "49", so the family decides what it means.
constexpr uint32_t kProductIlluminated = 0x1000000;
constexpr uint32_t kProduct24HrMovement = 0x10000;

// Bit 7 of the first platform's flags byte: the unit is mains powered (" AC/DC").
constexpr uint8_t kFlagsAcDcPower = 0x80;

// The newer platform's product flag for the HVL6000.
constexpr uint8_t kProductFlagHvl6000 = 2;

// Where the option bits go in the 12 option bytes.
struct OptionBit {
    int id;
    // Index into the option bytes. It must stay below DownloadOptions::kSize, because
    // ReadDownloadOptions indexes its array with it directly.
    size_t byte;
    // A mask, not a bit number: it is ORed into the byte, so boxes that share a byte need
    // different masks.
    uint8_t bit;
};
constexpr OptionBit kNewerOptionBits[] = {
    {IDC_TRH_ADD_PTP, 0, TARNHOLM_OPTION_PTP},
    {IDC_TRH_ADD_AV_SYNC_VIDEO, 0, TARNHOLM_OPTION_VIDEO},
    {IDC_TRH_ADD_PORT3_SFP, 0, TARNHOLM_OPTION_SFP},
    {IDC_TRH_ADD_SYNC_INPUT, 0, TARNHOLM_OPTION_SYNC_INPUT},
    {IDC_TRH_ADD_TIME_CODE_GENERATOR, 0, TARNHOLM_OPTION_TC_GENERATOR},
    {IDC_TRH_ADD_TIME_CODE_READER, 0, TARNHOLM_OPTION_TC_READER},
    {IDC_TRH_ADD_AV_SYNC_AUDIO, 0, TARNHOLM_OPTION_AUDIO},
    {IDC_TRH_ADD_FREQUENCY_GENERATOR, 1, TARNHOLM_OPTION2_FREQUENCY_OUTPUT},
    {IDC_TRH_ADD_PPO, 1, 0x02},
};
// These bits sit in byte 2 and those of the newer platform in bytes 0 and 1, so the two tables do
// not overlap. "add PPO" and "add Sync Input" together give 0x01 | 0x04 = 0x05.
constexpr OptionBit kFirstOptionBits[] = {
    {IDC_ADD_PPO, 2, 0x01},
    {IDC_ADD_PPS_OUT, 2, 0x02},
    {IDC_ADD_SYNC_INPUT, 2, 0x04},
    {IDC_ADD_PTP, 2, 0x08},
};

// The devices of the Kinetis WYBK; the PGVK lists three of them earlier and numbers its
// "49" differently.
std::vector<ListRow> KinetisDisplayDevices(bool pgvk)
{
    // Row order is what the user sees, since FillDeviceList copies the rows without sorting them.
    // "16-16" comes third for the PGVK but fifth for the WYBK.
    std::vector<ListRow> rows;
    if (pgvk)
        rows = {{"16-DT", 0x20001}, {"16-RM", 0x20000}, {"16-16", 0x180000},
                {"19-DT", 0x40001}, {"19-RM", 0x40000}, {"06-06", 0x280000}};
    else
        rows = {{"16-DT", 0x20001}, {"16-RM", 0x20000}, {"19-DT", 0x40001},
                {"19-RM", 0x40000}, {"16-16", 0x180000}, {"06-06", 0x280000}};
    // FillDisplayTypeList and ApplyVariantRules compare these product ids literally, so an id that
    // is added or changed here has to be matched against their lists too.
    const std::vector<ListRow> rest = {
        {"112-RM", 0x80000},
        {"24", 1},
        {"24-8al", 0x20002001},
        {"26", 2},
        {"OZE26", kProductOze26},
        {"26-8al", 0x20002002},
        {"29", 4},
        {"44", 0x10},
        {"46", 0x20},
        {"46-2", 0x20000020},
        {"46-26", 0x20000080},
        {"46-26-2", 0x80},
        {"46-26-3al", 0x20001080},
        {"46-12al", 0x20002080},
        {"49", pgvk ? 0x2000040u : 0x1000040u},
        {"84", 0x100},
        {"86", 0x200},
        {"86-46", 0x20000800},
        {"86-46-3al", 0x20001800},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// A family's only device, or nothing.
std::optional<ListRow> OnlyDevice(uint32_t familyId)
{
    // A family listed here skips the device prompt: FillDeviceList shows this row alone and asks
    // for the device handling at once. This table is consulted before SeveralDevices, so a family
    // entered in both would offer just the device given here.
    switch (familyId) {
    case FAMILY_VA5_VOR: return ListRow{"VA5-VOR", 1};
    case FAMILY_KQ600: return ListRow{"KQ600", 1};
    case FAMILY_SVX100: return ListRow{"-OSC/-GPS/-GNSS/-TC", 1};
    case FAMILY_ZUHWYB: return ListRow{"ZUHWYB12", 0x1000001};
    case FAMILY_ZUHPGV: return ListRow{"ZUHPGV12", 0x2000001};
    case FAMILY_PGV200: return ListRow{"PGV200", 1};
    case FAMILY_WYB200: return ListRow{"WYB200", 1};
    case FAMILY_VZ_CLOCK: return ListRow{"VZ-CLOCK/LTCVITC", 0x2020000};
    case FAMILY_KQ1000: return ListRow{"KQ1000", 1};
    case FAMILY_QV_OJN_PLUS_IO: return ListRow{"QV-OJN+ (I/O board)", 3};
    case FAMILY_HVL6000: return ListRow{"HVL6000", 1};
    default: return std::nullopt;
    }
}

// The devices of a family with several, or none.
std::vector<ListRow> SeveralDevices(uint32_t familyId)
{
    // Families with a single device fall to the default and give an empty list, which is why
    // callers ask OnlyDevice first.
    switch (familyId) {
    case FAMILY_WYBK_KINETIS: return KinetisDisplayDevices(false);
    case FAMILY_PGVK_KINETIS: return KinetisDisplayDevices(true);
    case FAMILY_WYBK_ZILOG:
        return {{"16-DT", 0x20001},      {"19-DT", 0x40001},     {"16-RM", 0x20000},
                {"19-RM", 0x40000},      {"112-RM", 0x80000},    {"24", 1},
                {"26", 2},               {"29", 4},              {"44", 0x10},
                {"46", 0x20},            {"46-2", 0x20000020},   {"46-26", 0x20000080},
                {"46-26-2", 0x80},       {"46-26-3al", 0x20001080}, {"46-12al", 0x20002080},
                {"84", 0x100},           {"86", 0x200},          {"86-4", 0x20000100},
                {"86-46", 0x20000800}};
    case FAMILY_JYU:
        return {{"19+Alpha", 3}, {"29+Alpha", 1}, {"49+Alpha", 2}, {"49+Alpha-POE", 5}, {"Pseudo_29", 4}};
    case FAMILY_ZUJPGV: return {{"ZUJPGV12", 1}, {"ZUJPGV15", 2}, {"ZUJPGV18", 4}};
    case FAMILY_ZUJWYB: return {{"ZUJWYB12", 1}, {"ZUJWYB15", 2}, {"ZUJWYB18", 4}};
    case FAMILY_HVL5000: return {{"HVL5000-NTP", 1}, {"HVL5000-PTP", 2}};
    case FAMILY_HVL1000:
        return {{"HVL1000-NTP", 1},
                {"HVL1000-PTP", 2},
                {"HVL1000-NIST", 3},
                {"HVL1000-ETS", 4},
                {"HVL1000-MRO", 5}};
    case FAMILY_QV_OJN: return {{"QV-OJN-1000", 1}, {"QV-UPH-1000", 8}};
    case FAMILY_QV_IXA: return {{"QV-IXA20 (HVL)", 1}, {"QV-IXA20 (K1)", 2}, {"QV-IXA20 (K2)", 3}};
    case FAMILY_QV_OJN_PLUS: return {{"QV-OJN+ (A Unit)", 1}, {"QV-OJN+ (B Unit)", 2}};
    default: return {};
    }
}

// The position in this array plus one is the colour's number in the record, so reordering the
// names would change the flags written to units. New colours belong at the end.
constexpr std::array<std::string_view, 5> kColourNames = {"Red", "Green", "Amber", "Blue", "White"};
constexpr std::string_view kDigitsSuffix = "[digits]";

// Red 1 ... White 5, or 0.
uint8_t ColourNumber(std::string_view name)
{
    // The match is exact and case-sensitive, so "red" or "Red[digits]" finds nothing;
    // DisplayTypeColourCode strips the suffix beforehand.
    for (size_t i = 0; i < kColourNames.size(); ++i)
        if (kColourNames[i] == name)
            return static_cast<uint8_t>(i + 1);
    // Zero is free to mean "no such colour" because the numbering starts at 1.
    return 0;
}

// Lists that keep their entries sorted compare without regard to case.
bool SortedBefore(const ListRow& a, const ListRow& b)
{
    // When one text is the start of another the shorter sorts first, so "Amber" comes before
    // "Amber/Blue", and that before "Blue".
    return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](char x, char y) {
                                            // The cast is needed because tolower is undefined for
                                            // negative values other than EOF, which a plain char
                                            // above 0x7F can be.
                                            return std::tolower(static_cast<unsigned char>(x)) <
                                                   std::tolower(static_cast<unsigned char>(y));
                                        });
}

// An argument given as nullopt leaves that property of the control alone, which differs from
// passing false.
ControlChange Set(int id, std::optional<bool> enabled, std::optional<bool> checked,
                  std::optional<bool> visible = std::nullopt)
{
    ControlChange change;
    change.id = id;
    change.enabled = enabled;
    change.checked = checked;
    change.visible = visible;
    return change;
}

// The power bit of the first platform's flags byte.
uint8_t PowerBit(const ProductionChoices& choices)
{
    // The checked state alone counts here, not whether the box is enabled, so an AC/DC preset that
    // the user cannot change still sets the bit.
    return choices.IsChecked(IDC_AC_DC) ? kFlagsAcDcPower : 0;
}

// Bits 0-6 of the flags byte for families with a fixed value.
std::optional<uint8_t> FixedDisplayFlags(uint32_t familyId)
{
    // Families without a case, such as QV-OJN and QV-OJN+ IO, give nothing, and
    // BuildProvisioningRecord then writes 0.
    switch (familyId) {
    case FAMILY_KQ600:
    case FAMILY_SVX100:
    case FAMILY_PGV200:
    case FAMILY_WYB200:
    case FAMILY_HVL1000:
    case FAMILY_KQ1000:
    case FAMILY_QV_OJN_PLUS:
        return 1;
    case FAMILY_HVL5000:
    case FAMILY_QV_IXA:
        return 2;
    case FAMILY_VA5_VOR:
        return 4;
    default:
        return std::nullopt;
    }
}

}  // namespace

const std::vector<ListRow>& FamilyTable()
{
    // Built once on the first call and never changed, so the returned reference stays valid until
    // the program ends.
    static const std::vector<ListRow> families = {
        {"WYBK (Kinetis)", FAMILY_WYBK_KINETIS},
        {"HVL1000", FAMILY_HVL1000},
        {"HVL5000", FAMILY_HVL5000},
        {"HVL6000", FAMILY_HVL6000},
        {"PGVK (Kinetis)", FAMILY_PGVK_KINETIS},
        {"PGV200", FAMILY_PGV200},
        {"WYB200", FAMILY_WYB200},
        {"SVX100 (Kinetis)", FAMILY_SVX100},
        {"KQ600", FAMILY_KQ600},
        {"KQ1000", FAMILY_KQ1000},
        {"QV-OJN", FAMILY_QV_OJN},
        {"QV-OJN+", FAMILY_QV_OJN_PLUS},
        {"QV-OJN+ IO", FAMILY_QV_OJN_PLUS_IO},
        {"QV-IXA", FAMILY_QV_IXA},
        {"WYBK (Zilog)", FAMILY_WYBK_ZILOG},
        {"JYU", FAMILY_JYU},
        {"VZ-CLOCK/LTCVITC", FAMILY_VZ_CLOCK},
        {"ZUJPGV (Kinetis)", FAMILY_ZUJPGV},
        {"ZUJWYB (Kinetis)", FAMILY_ZUJWYB},
        {"ZUHPGV", FAMILY_ZUHPGV},
        {"ZUHWYB", FAMILY_ZUHWYB},
        {"VA5-VOR", FAMILY_VA5_VOR},
    };
    return families;
}

std::vector<ListRow> DeviceTable(uint32_t familyId)
{
    // The same order of lookup as in FillDeviceList, so both give the same devices for a family.
    if (auto only = OnlyDevice(familyId))
        return {*only};
    return SeveralDevices(familyId);
}

std::optional<uint8_t> DisplayTypeColourCode(std::string_view text)
{
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        // The strict comparison leaves a bare "[digits]" unstripped; it then fails as an unknown
        // colour. "Green[digits]" becomes "Green" and gives 2.
        if (text.size() > kDigitsSuffix.size() && text.substr(text.size() - kDigitsSuffix.size()) == kDigitsSuffix)
            text.remove_suffix(kDigitsSuffix.size());
        const uint8_t colour = ColourNumber(text);
        return colour ? std::optional<uint8_t>(colour) : std::nullopt;
    }
    // Only the first slash splits the text, and the suffix is not removed from either half.
    // "Red/Blue/Green" is therefore rejected, its second half being "Blue/Green".
    const uint8_t first = ColourNumber(text.substr(0, slash));
    const uint8_t second = ColourNumber(text.substr(slash + 1));
    if (!first || !second)
        return std::nullopt;
    // The first colour takes the low four bits and the second the next ones: "White/Amber" gives 5
    // + 16 x 3 = 53 (0x35). With numbers up to 5 the result is at most 0x55, which keeps bit 7
    // clear for the AC/DC flag.
    return static_cast<uint8_t>(first + 16 * second);
}

FamilyListFill FillFamilyList(bool setConfiguration)
{
    FamilyListFill fill;
    // The prompt row has item data 0, which is no family id; BuildProvisioningRecord recognises it
    // by its text and refuses to build.
    fill.family.rows.push_back({std::string(kSelectFamily), 0});
    fill.family.selected = 0;
    if (setConfiguration) {
        const auto& families = FamilyTable();
        fill.family.rows.insert(fill.family.rows.end(), families.begin(), families.end());
        fill.family.enabled = true;
        fill.focus = IDC_FAMILY;
        return fill;
    }
    fill.family.enabled = false;
    // The option boxes are cleared and disabled but remain visible, while the three variant boxes
    // are hidden as well. For the two lists only the enabled state is touched.
    fill.changes = {
        Set(IDC_DEVICE, false, std::nullopt),
        Set(IDC_DISPLAY_TYPE, false, std::nullopt),
        Set(IDC_ADD_PPO, false, false),
        Set(IDC_ADD_PPS_OUT, false, false),
        Set(IDC_ADD_SYNC_INPUT, false, false),
        Set(IDC_POE, std::nullopt, false, false),
        Set(IDC_AC_DC, std::nullopt, false, false),
        Set(IDC_DUAL_FACE, std::nullopt, false, false),
    };
    return fill;
}

DeviceListFill FillDeviceList(uint32_t familyId)
{
    DeviceListFill fill;
    fill.device.rows.push_back({std::string(kSelectDevice), 0});
    fill.device.selected = 0;
    // The single device replaces the prompt row, so the selected index 0 now points at a real
    // product. No selection by the user will follow, hence the flag for immediate device handling.
    if (auto only = OnlyDevice(familyId)) {
        fill.device.rows = {*only};
        fill.chooseDeviceNow = true;
        return fill;
    }
    const std::vector<ListRow> devices = SeveralDevices(familyId);
    fill.device.rows.insert(fill.device.rows.end(), devices.begin(), devices.end());
    // The power boxes are shown before a device is chosen, already in the state that
    // ApplyVariantRules later gives this family: PoE off, AC/DC on, neither changeable.
    if (familyId == FAMILY_QV_IXA)
        fill.changes = {
            Set(IDC_POE, false, false, true),
            Set(IDC_AC_DC, false, true, true),
            Set(IDC_DUAL_FACE, std::nullopt, false, false),
            Set(IDC_ADD_PPO, false, false),
            Set(IDC_ADD_PPS_OUT, false, false),
            Set(IDC_ADD_SYNC_INPUT, false, false),
        };
    return fill;
}

ListFill FillDisplayTypeList(uint32_t familyId, uint32_t productId)
{
    ListFill fill;
    std::vector<std::string_view> names;
    const bool kinetis = familyId == FAMILY_WYBK_KINETIS || familyId == FAMILY_PGVK_KINETIS;
    // With no rows the dialog's display type text is "" and not the prompt, so
    // BuildProvisioningRecord does not take it for a missing selection.
    if (kinetis && productId == kProductOze26) {
        // No display type: the list stays empty.
    } else if (kinetis || familyId == FAMILY_WYBK_ZILOG || familyId == FAMILY_VZ_CLOCK) {
        names = {"Amber", "Blue", "Green", "Red", "White"};
        // Only these products add the 16 colour pairs. White occurs in them as the first colour
        // only. VZ-CLOCK's product 0x2020000 is not listed, so that family offers the five single
        // colours.
        if (OneOf(productId,
                  {0x80, 0x80000, 0x20000080, 0x20000800, 0x20001080, 0x20002001, 0x20002002, 0x20002080}))
            names.insert(names.end(), {"Red/Amber", "Red/Blue", "Red/Green", "White/Amber", "White/Blue",
                                       "White/Green", "White/Red", "Amber/Blue", "Amber/Green", "Amber/Red",
                                       "Blue/Amber", "Blue/Green", "Blue/Red", "Green/Amber", "Green/Blue",
                                       "Green/Red"});
    } else if (familyId == FAMILY_JYU) {
        names = {"Amber", "Blue", "Green", "Red"};
    } else if (familyId == FAMILY_ZUHWYB || familyId == FAMILY_ZUHPGV) {
        names = {"Amber[digits]", "Blue[digits]", "Green[digits]", "Red[digits]", "White[digits]"};
    }
    // Families that matched no branch end here too; the selected index keeps its default of -1.
    if (names.empty()) {
        fill.enabled = false;
        return fill;
    }
    // The item data comes from the same parser that BuildProvisioningRecord applies to the text,
    // so a name added above must also be one it understands.
    for (std::string_view name : names)
        fill.rows.push_back({std::string(name), DisplayTypeColourCode(name).value_or(0)});
    std::sort(fill.rows.begin(), fill.rows.end(), SortedBefore);
    // Inserted after the sort, so the prompt is sure to be row 0, the one selected below.
    fill.rows.insert(fill.rows.begin(), ListRow{std::string(kSelectType), 0});
    fill.selected = 0;
    fill.enabled = true;
    return fill;
}

ControlChanges ResetVariants()
{
    ControlChanges changes;
    // Visibility is left unset, so boxes hidden or shown by an earlier step stay that way.
    for (const CheckBoxText& box : kVariantBoxes)
        changes.push_back(Set(box.id, false, false));
    return changes;
}

ControlChanges ApplyVariantRules(uint32_t familyId, uint32_t productId)
{
    // Starting from the reset list gives one change per box, which clears whatever the previous
    // device had preset. The helper below edits these entries in place and adds none.
    ControlChanges changes = ResetVariants();
    auto apply = [&](int id, bool enabled, bool checked) {
        for (ControlChange& change : changes)
            if (change.id == id) {
                change.enabled = enabled;
                change.checked = checked;
            }
    };
    switch (familyId) {
    case FAMILY_WYBK_KINETIS:
    case FAMILY_PGVK_KINETIS:
        // PoE is preset but can be changed for the other products. The two excluded here are not
        // in the Dual face list either, so all their boxes stay off and disabled.
        if (!OneOf(productId, {0x20000800, 0x20001800}))
            apply(IDC_POE, true, true);
        if (OneOf(productId, {1, 2, 4, 0x10, 0x20, 0x100, 0x200, 0x180000, kProductOze26, 0x20000020}))
            apply(IDC_DUAL_FACE, true, false);
        break;
    case FAMILY_WYBK_ZILOG:
        if (!OneOf(productId, {0x20000080, 0x20000800}))
            apply(IDC_POE, true, true);
        // Dual face is offered but not preset. The comparison uses the id from the device list,
        // before BuildProvisioningRecord adds any variant bit.
        if (OneOf(productId, {1, 2, 4, 0x10, 0x20, 0x100, 0x200, 0x20000020, 0x20000100}))
            apply(IDC_DUAL_FACE, true, false);
        break;
    case FAMILY_JYU:
        // Power follows from the product here, so the box shows it and cannot be changed.
        // "19+Alpha" (3) gets AC/DC, and with Green its flags become 0x80 | 2 = 0x82;
        // "49+Alpha-POE" (5) with Green gives 0x02.
        if (productId == 5 || productId == 6)
            apply(IDC_POE, false, true);
        else
            apply(IDC_AC_DC, false, true);
        break;
    case FAMILY_KQ600:
    case FAMILY_KQ1000:
        // Both supplies are shown as present, but neither reaches the record: the flags of these
        // families are fixed at 1 on the first platform.
        apply(IDC_POE, false, true);
        apply(IDC_AC_DC, false, true);
        break;
    case FAMILY_ZUJPGV:
    case FAMILY_ZUJWYB:
        // PoE is a given for these clocks, while the other four boxes are free choices that start
        // unchecked.
        apply(IDC_POE, false, true);
        apply(IDC_AC_DC, true, false);
        apply(IDC_DUAL_FACE, true, false);
        apply(IDC_ILLUMINATED, true, false);
        apply(IDC_24HR_MOVEMENT, true, false);
        break;
    case FAMILY_ZUHWYB:
    case FAMILY_ZUHPGV:
        apply(IDC_POE, false, true);
        apply(IDC_AC_DC, true, false);
        apply(IDC_DUAL_FACE, true, false);
        break;
    case FAMILY_SVX100:
    case FAMILY_PGV200:
    case FAMILY_WYB200:
    case FAMILY_VZ_CLOCK:
    case FAMILY_HVL5000:
    case FAMILY_HVL1000:
    case FAMILY_QV_OJN:
    case FAMILY_QV_IXA:
    case FAMILY_QV_OJN_PLUS:
    case FAMILY_HVL6000:
        // AC/DC is preset and locked. Of these families only VZ-CLOCK carries it into the flags,
        // so Blue gives 0x84 there.
        apply(IDC_AC_DC, false, true);
        break;
    default:  // 2051, 2071 and anything else: none
        break;
    }
    return changes;
}

ControlChanges ApplyOptionRules(uint32_t familyId, uint32_t productId)
{
    ControlChanges changes;
    // One test drives both groups in opposite directions, so the boxes of one platform alone can
    // be used at a time.
    const bool newer = familyId == FAMILY_HVL6000;
    for (const CheckBoxText& box : kFirstPlatformOptionBoxes)
        changes.push_back(Set(box.id, !newer, false));
    for (const CheckBoxText& box : kNewerPlatformOptionBoxes)
        changes.push_back(Set(box.id, newer, false));

    // Product ids repeat between families, so the family has to be tested first: 2 is a PTP model
    // for HVL1000 and HVL5000, but QV-IXA presets PTP for product 1.
    bool ptp = false;
    switch (familyId) {
    case FAMILY_HVL1000: ptp = productId == 2 || productId == 5; break;
    case FAMILY_HVL5000: ptp = productId == 2; break;
    case FAMILY_QV_OJN: ptp = true; break;
    case FAMILY_QV_OJN_PLUS: ptp = productId == 1 || productId == 2; break;
    case FAMILY_QV_IXA: ptp = productId == 1; break;
    default: break;
    }
    // The presets overwrite entries made above. PTP stays enabled and can be cleared again; the
    // SVX100's sync input is locked on, and ReadDownloadOptions still counts it because it looks
    // at the checked state alone.
    for (ControlChange& change : changes) {
        if (change.id == IDC_ADD_PTP && ptp)
            change.checked = true;
        if (change.id == IDC_ADD_SYNC_INPUT && familyId == FAMILY_SVX100) {
            change.checked = true;
            change.enabled = false;
        }
    }
    return changes;
}

SelectionOutcome BuildProvisioningRecord(const ProductionChoices& choices, DownloadForm platform,
                                         ProvisioningRecord& record)
{
    SelectionOutcome outcome;
    // Nothing selected in the family or device list counts as not chosen: its item data
    // would name no product.
    if (choices.familyText.empty() || choices.familyText == kSelectFamily || choices.deviceText.empty() ||
        choices.deviceText == kSelectDevice || choices.displayTypeText == kSelectType) {
        // No message is set here, so the caller has only the result to go by.
        outcome.result = -1;
        return outcome;
    }

    ProvisioningRecord built(platform);
    const uint32_t family = choices.familyId;
    // The newer form takes the product id as listed, without colour, power or variant bits. Its
    // product flag is 2 for the HVL6000 and 0 for any other family.
    if (platform == DownloadForm::Newer) {
        built.SetFamilyId(family);
        built.SetProductId(choices.productId);
        built.SetProductFlag(family == FAMILY_HVL6000 ? kProductFlagHvl6000 : 0);
        record = built;
        return outcome;
    }

    uint32_t product = choices.productId;
    uint8_t flags = 0;
    const uint8_t power = PowerBit(choices);
    // An unknown text fills in the message but leaves the result at 0, and the record is still
    // completed. Callers must therefore look at the message as well as the result.
    auto colourFlags = [&]() -> uint8_t {
        if (auto colour = DisplayTypeColourCode(choices.displayTypeText))
            return static_cast<uint8_t>(power | *colour);
        outcome.messageText = std::string(kUnhandledDisplayTypeText);
        outcome.messageTitle = std::string(kUnhandledDisplayTypeTitle);
        return power;
    };
    switch (family) {
    case FAMILY_WYBK_ZILOG:
    case FAMILY_WYBK_KINETIS:
    case FAMILY_PGVK_KINETIS:
    case FAMILY_VZ_CLOCK:
        // Changes the product id and not the flags: "24" (1) with Dual face becomes 0x10000001.
        if (choices.IsChecked(IDC_DUAL_FACE))
            product |= kProductDualFaceDisplay;
        if (product == kProductOze26 && (family == FAMILY_WYBK_KINETIS || family == FAMILY_PGVK_KINETIS))
            flags = power;
        else
            flags = colourFlags();
        break;
    case FAMILY_JYU:
    case FAMILY_ZUHWYB:
    case FAMILY_ZUHPGV:
        flags = colourFlags();
        break;
    case FAMILY_ZUJPGV:
    case FAMILY_ZUJWYB:
        // These clocks have no display type, so the flags hold the power bit or nothing, and the
        // variants go into the product id.
        flags = power;
        if (choices.IsChecked(IDC_DUAL_FACE))
            product |= kProductDualFaceClock;
        if (choices.IsChecked(IDC_ILLUMINATED))
            product |= kProductIlluminated;
        if (choices.IsChecked(IDC_24HR_MOVEMENT))
            product |= kProduct24HrMovement;
        break;
    default:
        // The power bit is left out on purpose of the fixed value: an HVL5000 gets 2 although its
        // AC/DC box is checked.
        flags = FixedDisplayFlags(family).value_or(0);
        break;
    }
    built.SetFamilyId(family);
    built.SetProductId(product);
    built.SetDisplayFlags(flags);
    record = built;
    return outcome;
}

SelectionOutcome ReadDownloadOptions(const ProductionChoices& choices, DownloadForm platform,
                                     bool firmwareAtLeast4_21_0, DownloadOptions& options)
{
    SelectionOutcome outcome;
    // Cleared before the firmware check, so a refusal cannot leave bits from an earlier call in
    // the caller's object.
    options = DownloadOptions();
    const bool ojn = choices.familyId == FAMILY_QV_OJN;
    if (ojn && platform == DownloadForm::First && choices.IsChecked(IDC_ADD_PTP) && !firmwareAtLeast4_21_0) {
        outcome.result = -1;
        outcome.messageText = std::string(kPtpFirmwareText);
        outcome.messageTitle = std::string(kPtpFirmwareTitle);
        // Clearing the box lets the next attempt pass this check without PTP; its enabled state is
        // not touched.
        outcome.changes.push_back(Set(IDC_ADD_PTP, std::nullopt, false));
        return outcome;
    }

    // Must start zeroed, since bits are only ever ORed in.
    std::array<uint8_t, DownloadOptions::kSize> bytes{};
    auto read = [&](const auto& table) {
        for (const OptionBit& option : table) {
            // A QV-OJN carries no PTP option bit; its box only asks for the firmware check.
            if (ojn && option.id == IDC_ADD_PTP)
                continue;
            if (choices.IsChecked(option.id))
                bytes[option.byte] |= option.bit;
        }
    };
    // Only the table of the platform in use is read, so a checked box of the other platform has no
    // effect.
    if (platform == DownloadForm::Newer)
        read(kNewerOptionBits);
    else
        read(kFirstOptionBits);
    options = DownloadOptions(bytes);
    return outcome;
}

}  // namespace production
