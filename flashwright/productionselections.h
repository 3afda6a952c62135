// The production dialog's selections, without widgets: the family, device and
// display-type lists, the rules that enable and preset the variant and option check
// boxes, and the provisioning record and download options that Start hands to the
// update machine.
//
// The dialog keeps the widgets; these functions tell it what to show. A list is
// returned as its rows (text and item data) and the index to select; a rule as the
// changes to make to its controls, by control id, in order. The dialog describes what
// it shows in a ProductionChoices, from which the record and the options are built.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "flashwright/downloadcommands.h"

namespace production {

// Control ids of the selections in the production dialog.
enum SelectionControl : int {
    IDC_SET_CONFIGURATION = 1005,  // " Set configuration parameters"
    IDC_FAMILY = 1009,             // drop-down list "Family Type:"
    IDC_DEVICE = 1002,             // drop-down list "Device Type:"
    IDC_DISPLAY_TYPE = 1008,       // drop-down list "Display Type:"

    // Variant check boxes.
    IDC_POE = 1011,
    IDC_AC_DC = 1025,
    IDC_DUAL_FACE = 1024,
    IDC_ILLUMINATED = 1028,
    IDC_24HR_MOVEMENT = 1029,

    // Option check boxes of the first platform.
    IDC_ADD_PPO = 1030,
    IDC_ADD_PPS_OUT = 1036,
    IDC_ADD_SYNC_INPUT = 1018,
    IDC_ADD_PTP = 1019,

    // Option check boxes of the newer platform.
    IDC_TRH_ADD_PTP = 1016,
    IDC_TRH_ADD_PORT3_SFP = 1021,
    IDC_TRH_ADD_SYNC_INPUT = 1017,
    IDC_TRH_ADD_TIME_CODE_READER = 1039,
    IDC_TRH_ADD_TIME_CODE_GENERATOR = 1040,
    IDC_TRH_ADD_AV_SYNC_VIDEO = 1041,
    IDC_TRH_ADD_AV_SYNC_AUDIO = 1042,
    IDC_TRH_ADD_FREQUENCY_GENERATOR = 1043,
    IDC_TRH_ADD_PPO = 1044,
};

inline constexpr std::string_view kSelectFamily = "-- select family --";
inline constexpr std::string_view kSelectDevice = "-- select device --";
inline constexpr std::string_view kSelectType = "-- select type --";

inline constexpr std::string_view kFirstPlatformOptionsLabel = "Freescale options:";
inline constexpr std::string_view kNewerPlatformOptionsLabel = "Tarnholm options:";

// A check box with its text.
struct CheckBoxText {
    int id;
    std::string_view text;
};

// In the order of the dialog.
inline constexpr CheckBoxText kVariantBoxes[] = {
    {IDC_POE, " PoE"},
    {IDC_AC_DC, " AC/DC"},
    {IDC_DUAL_FACE, " Dual face"},
    {IDC_ILLUMINATED, " Illuminated"},
    {IDC_24HR_MOVEMENT, " 24HR Movement"},
};
inline constexpr CheckBoxText kFirstPlatformOptionBoxes[] = {
    {IDC_ADD_PPO, "add PPO"},
    {IDC_ADD_PPS_OUT, "add PPS OUT"},
    {IDC_ADD_SYNC_INPUT, "add Sync Input"},
    {IDC_ADD_PTP, "add PTP"},
};
inline constexpr CheckBoxText kNewerPlatformOptionBoxes[] = {
    {IDC_TRH_ADD_PTP, "add PTP"},
    {IDC_TRH_ADD_PORT3_SFP, "add port 3 (SFP)"},
    {IDC_TRH_ADD_SYNC_INPUT, "add Sync Input"},
    {IDC_TRH_ADD_TIME_CODE_READER, "add Time Code Reader"},
    {IDC_TRH_ADD_TIME_CODE_GENERATOR, "add Time Code Generator"},
    {IDC_TRH_ADD_AV_SYNC_VIDEO, "add AV Sync Video (Genlock)"},
    {IDC_TRH_ADD_AV_SYNC_AUDIO, "add AV Sync Audio (WordClock)"},
    {IDC_TRH_ADD_FREQUENCY_GENERATOR, "add Frequency Generator (10Mhz, etc.)"},
    {IDC_TRH_ADD_PPO, "add PPO - Programmable Pulse Output"},
};

// Messages the dialog shows with the error icon.
inline constexpr std::string_view kUnhandledDisplayTypeText =
    "There is an unhandled display type in the provisioning dialog box.";
inline constexpr std::string_view kUnhandledDisplayTypeTitle = "Unexpected Error";
inline constexpr std::string_view kPtpFirmwareText =
    "Warning: QV-OJN requires firmware 4.21+ to enable PTP feature.  Please update firmware and restart "
    "provisioning.";
inline constexpr std::string_view kPtpFirmwareTitle = "Feature Unavailable";

// QV-OJN units enable PTP from this firmware on (IsFirmwareAtLeast(device, 4, 21, 0)).
inline constexpr uint32_t kFamilyQvOjn = 2067;

// One entry of a drop-down list: its text and its item data (family id, product id, or
// for a display type its colour code; 0 for the "-- select ... --" entries).
struct ListRow {
    std::string text;
    uint32_t data = 0;

    bool operator==(const ListRow&) const = default;
};

// A drop-down list's new contents: the list is emptied and gets `rows`; `selected` is the
// index to select (-1: none); `enabled`, when set, whether the list can be used from now
// on (unset: as it was).
struct ListFill {
    std::vector<ListRow> rows;
    int selected = -1;
    std::optional<bool> enabled;
};

// What to do to one control; parts left unset stay as they are.
struct ControlChange {
    int id = 0;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<bool> visible;

    bool operator==(const ControlChange&) const = default;
};
using ControlChanges = std::vector<ControlChange>;

// FillFamilyList's work.
struct FamilyListFill {
    ListFill family;           // for 1009
    bool emptyDeviceList = true;  // 1002 is emptied every time
    ControlChanges changes;    // applied after the lists
    int focus = 0;             // control to give the keyboard focus (0: none)
};

// FillDeviceList's work.
struct DeviceListFill {
    ListFill device;              // for 1002
    bool emptyDisplayTypeList = true;  // 1008 is emptied every time
    ControlChanges changes;       // applied after the lists
    // The family has one device, which is selected: run the device-choice handling
    // (FillDisplayTypeList, ApplyVariantRules, ApplyOptionRules) at once, with the
    // dialog's filling flag cleared for that call.
    bool chooseDeviceNow = false;
};

// What the dialog shows when Start builds the record and the options.
struct ProductionChoices {
    std::string familyText;       // the text 1009 shows ("" when nothing is selected)
    uint32_t familyId = 0;        // its item data
    std::string deviceText;       // the text 1002 shows
    uint32_t productId = 0;       // its item data
    std::string displayTypeText;  // the text 1008 shows ("" when the list is empty)
    std::set<int> checked;        // ids of the checked variant and option boxes

    bool IsChecked(int id) const { return checked.count(id) != 0; }
};

// The result of building the record or the options. When `messageText` is not empty the
// dialog shows it, titled `messageTitle`, with the error icon, then applies `changes`.
struct SelectionOutcome {
    int result = 0;  // 0 or -1
    std::string messageText;
    std::string messageTitle;
    ControlChanges changes;
};

// The 22 families of the family list in their order (without "-- select family --").
const std::vector<ListRow>& FamilyTable();
// The devices of a family in their order (without "-- select device --"); empty for an
// unknown id.
std::vector<ListRow> DeviceTable(uint32_t familyId);

// Colour code of a display-type text: Red 1, Green 2, Amber 3, Blue 4, White 5; a single
// colour, with or without "[digits]", gives its number; "First/Second" gives first + 16 x
// second. Nothing for any other text.
std::optional<uint8_t> DisplayTypeColourCode(std::string_view text);

// " Set configuration parameters" (1005) changed to `setConfiguration`: the family list
// starts again with "-- select family --" (and the 22 families when checked), the device
// list is emptied; when unchecked the selections and PoE, AC/DC, Dual face, "add PPO",
// "add PPS OUT" and "add Sync Input" are put away (see the changes).
FamilyListFill FillFamilyList(bool setConfiguration);

// A family was chosen: its devices ("-- select device --" first when there are several;
// the one device alone, selected, when there is one). The display-type list is emptied.
DeviceListFill FillDeviceList(uint32_t familyId);

// A device was chosen: the display types of family and product, "-- select type --"
// first and selected, in the order of a sorted list; or an empty, disabled list where the
// family or product takes none.
ListFill FillDisplayTypeList(uint32_t familyId, uint32_t productId);

// PoE, AC/DC, Dual face, Illuminated and 24HR Movement disabled and unchecked.
ControlChanges ResetVariants();

// ResetVariants, then the variant boxes the family and product use, enabled or checked.
// Sets the enabled and checked state of all five boxes.
ControlChanges ApplyVariantRules(uint32_t familyId, uint32_t productId);

// The four first-platform option boxes enabled for every family but 2072, the nine
// newer-platform ones only for 2072, all thirteen unchecked, then the family's presets.
ControlChanges ApplyOptionRules(uint32_t familyId, uint32_t productId);

// Builds the provisioning record of the platform from the choices: -1, and `record`
// untouched, when family, device or display type still shows its "-- select ... --"
// entry (or nothing is selected in the family or device list); else `record` is
// replaced by a zeroed record of the platform's form with family id, product id and
// product or display flags written, and the result is 0. On the first platform the
// power bit (" AC/DC") goes with a colour code or stands alone; a family with a fixed
// flags value has that value only. The ZUH clocks (2057, 2058) carry no Dual face bit. An
// unhandled display type gives 0 with a message (the flags then hold the power bit
// alone).
SelectionOutcome BuildProvisioningRecord(const ProductionChoices& choices, DownloadForm platform,
                                         ProvisioningRecord& record);

// Builds the download options from the checked option boxes of the platform: 0 and the
// bits, or -1 for a QV-OJN (2067) with "add PTP" (1019) checked on a first-platform
// device whose firmware is older than 4.21.0 (`firmwareAtLeast4_21_0` false): then the
// message is shown, 1019 unchecked (see the changes) and `options` left all zero.
SelectionOutcome ReadDownloadOptions(const ProductionChoices& choices, DownloadForm platform,
                                     bool firmwareAtLeast4_21_0, DownloadOptions& options);

}  // namespace production
