// The device context menu: which items a device gets by platform, family, production mode
// and remembered password, how missing commands leave the separators, and the QMenu the
// items become.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "gui_app.h"
#include "trawlmark/devicelist/devicecommands.h"

namespace {

using namespace trawlmark;

// Checks the device menu in its two stages: BuildDeviceMenu turns a context and a list of
// available command ids into a flat list of items and separators, and CreateDeviceMenu turns such
// a list into a QMenu. The contexts in kCases serve twice, first against this full id list, so
// that the context alone decides the outcome, and later with the second argument left out, to see
// what the program itself offers. The expected lists are put together from the item constants
// below, and their order counts.
const std::vector<int> kEveryCommand = {
    ID_NETWORK_CONFIGURATION, ID_DEVICE_SETTINGS, ID_SET_PASSWORD,    ID_STATUS,
    ID_SET_TIME_DATE,         ID_SET_TO_DEFAULT_CONFIGURATION,      ID_REBOOT_DEVICE,
    ID_DEVICE_PROPERTIES,     ID_FORGET_PASSWORD, ID_DEVICE_NAME,     ID_PRODUCTION_TEST,
    ID_SHOW_MAC_ADDRESS,
};

const DeviceMenuItem kSep{kMenuSeparator, ""};
const DeviceMenuItem kProperties{ID_DEVICE_PROPERTIES, "Properties"};
const DeviceMenuItem kNetwork{ID_NETWORK_CONFIGURATION, "Network Configuration"};
const DeviceMenuItem kSettings{ID_DEVICE_SETTINGS, "Device Settings"};
const DeviceMenuItem kSetPassword{ID_SET_PASSWORD, "Set Password"};
const DeviceMenuItem kSetTime{ID_SET_TIME_DATE, "Set Time/Date"};
const DeviceMenuItem kStatus{ID_STATUS, "Status"};
const DeviceMenuItem kReboot{ID_REBOOT_DEVICE, "Reboot Device"};
const DeviceMenuItem kDefaults{ID_SET_TO_DEFAULT_CONFIGURATION, "Set To Default Configuration"};
const DeviceMenuItem kProduction{ID_PRODUCTION_TEST, "Production Test"};
const DeviceMenuItem kShowMac{ID_SHOW_MAC_ADDRESS, "Show MAC Address On Device"};
const DeviceMenuItem kForget{ID_FORGET_PASSWORD, "Forget memorized password"};

// The run of nine entries that each first-platform case starts with. It holds only when all its
// commands are available; cases add their extra items behind it with Join.
std::vector<DeviceMenuItem> FirstPlatformItems()
{
    return {kProperties, kSep, kNetwork, kSettings, kSetPassword, kSetTime, kStatus, kReboot, kDefaults};
}

// Takes the first list by value, so the append works on a copy. It adds no separator of its own: a
// case that expects one has to put kSep at the head of the second list.
std::vector<DeviceMenuItem> Join(std::vector<DeviceMenuItem> a, const std::vector<DeviceMenuItem>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The name also becomes the suffix of the generated test name, so it must be unique and made of
// letters and digits. The context is filled by position, so reordering its fields would silently
// change what the rows mean.
struct MenuCase {
    const char* name;
    DeviceMenuContext context;
    std::vector<DeviceMenuItem> expected;
};

// newerPlatform, familyId, productionMode, rememberedPassword
const std::vector<MenuCase> kCases = {
    {"NtpClock", {false, 1, false, false}, FirstPlatformItems()},
    {"MasterClock", {false, 2048, false, false}, FirstPlatformItems()},
    {"NewerPlatform", {true, 2072, false, false}, {kProperties, kSep, kStatus}},
    {"MasterClockProductionK60", {false, 2048, true, false}, Join(FirstPlatformItems(), {kSep, kProduction, kShowMac})},
    {"NtpClockProductionWithoutK60", {false, 1, true, false}, Join(FirstPlatformItems(), {kShowMac})},
    {"NtpServerRemembered", {false, 4, false, true}, Join(FirstPlatformItems(), {kSep, kForget})},
    {"NewerPlatformEverything",
     {true, 2072, true, true},
     {kProperties, kSep, kStatus, kSep, kProduction, kShowMac, kSep, kForget}},
    {"MasterClockProductionRemembered",
     {false, 2048, true, true},
     Join(FirstPlatformItems(), {kSep, kProduction, kShowMac, kSep, kForget})},
};

// Failure text only: {kProperties, kSep} becomes "Properties | ---- | ".
std::string Describe(const std::vector<DeviceMenuItem>& items)
{
    std::string text;
    for (const DeviceMenuItem& item : items)
        text += (item.id == kMenuSeparator ? std::string("----") : item.text) + " | ";
    return text;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenuCase; without it a failing case is printed as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(DeviceMenuTable, OffersTheItemsOfItsPlatformAndFamily)
{
    const MenuCase& c = GetParam();
    const std::vector<DeviceMenuItem> menu = BuildDeviceMenu(c.context, kEveryCommand);
    EXPECT_EQ(menu, c.expected) << Describe(menu);
}

INSTANTIATE_TEST_SUITE_P(Menu131, DeviceMenuTable, ::testing::ValuesIn(kCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(DeviceMenu, CommandsWithoutTargetLeaveNoStraySeparators)
{
    // Properties missing: no leading separator; production test missing: the separator
    // before it goes; Forget after Show MAC keeps its own.
    const std::vector<int> some = {ID_REBOOT_DEVICE, ID_SHOW_MAC_ADDRESS, ID_FORGET_PASSWORD};
    // Of the full menu only Reboot Device, Show MAC and Forget survive. One separator still stands
    // between the first two, although Production Test, which normally follows it, is absent.
    EXPECT_EQ(BuildDeviceMenu({false, 2048, true, true}, some),
              (std::vector<DeviceMenuItem>{kReboot, kSep, kShowMac, kSep, kForget}));
    // Nothing left after the separator: the menu ends with the last command.
    EXPECT_EQ(BuildDeviceMenu({false, 2048, false, false}, {ID_DEVICE_PROPERTIES}),
              (std::vector<DeviceMenuItem>{kProperties}));
    // This context yields Properties, a separator and Status at most. Neither command is available
    // here, so the separator must go as well and the list ends up empty.
    EXPECT_TRUE(BuildDeviceMenu({true, 2072, false, false}, {ID_REBOOT_DEVICE}).empty())
        << "a first-platform command never reaches a newer-platform menu";
}

TEST(DeviceMenu, TheProgramOffersOnlyCommandsItCarriesOut)
{
    // "Device Name" is never offered; the production test only in production mode on a
    // family with bit 0x800.
    for (const MenuCase& c : kCases) {
        const std::vector<DeviceMenuItem> menu = BuildDeviceMenu(c.context);
        const bool production = std::find(menu.begin(), menu.end(), kProduction) != menu.end();
        // 2048 is 0x800 and 2072 is 0x818, so both carry the bit, while 1 and 4 do not.
        // NtpClockProductionWithoutK60 therefore expects false although production mode is on.
        EXPECT_EQ(production, c.context.productionMode && (c.context.familyId & kFamilyBitK60) != 0) << c.name;
    }
    for (int missing : {ID_DEVICE_NAME})
        for (const MenuCase& c : kCases)
            for (const DeviceMenuItem& item : BuildDeviceMenu(c.context))
                EXPECT_NE(item.id, missing) << c.name;
    // The time setting is offered for the first platform only.
    for (const MenuCase& c : kCases) {
        const std::vector<DeviceMenuItem> menu = BuildDeviceMenu(c.context);
        EXPECT_EQ(std::find(menu.begin(), menu.end(), kSetTime) != menu.end(), !c.context.newerPlatform) << c.name;
    }
    // These are the ids of kEveryCommand without ID_DEVICE_NAME. Comparing iterators from separate
    // calls is valid only while AvailableDeviceCommands hands out the same container each time.
    for (int offered : {ID_DEVICE_PROPERTIES, ID_NETWORK_CONFIGURATION, ID_DEVICE_SETTINGS, ID_SET_PASSWORD,
                        ID_REBOOT_DEVICE, ID_SET_TO_DEFAULT_CONFIGURATION, ID_FORGET_PASSWORD, ID_SHOW_MAC_ADDRESS,
                        ID_SET_TIME_DATE, ID_STATUS, ID_PRODUCTION_TEST})
        EXPECT_NE(std::find(AvailableDeviceCommands().begin(), AvailableDeviceCommands().end(), offered),
                  AvailableDeviceCommands().end())
            << offered;
}

TEST(DeviceMenu, ActionsCarryTheirCommandIds)
{
    // The longest first-platform menu: 14 entries with separators at indexes 1, 9 and 12, so both
    // branches of the loop are exercised.
    const std::vector<DeviceMenuItem> items = BuildDeviceMenu({false, 2048, true, true}, kEveryCommand);
    std::unique_ptr<QMenu> menu = CreateDeviceMenu(items, nullptr);
    const QList<QAction*> actions = menu->actions();
    // An assertion that stops the test, because the loop uses each action's index to read items
    // and would run past the end if there were more actions than items.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const DeviceMenuItem& item = items[static_cast<size_t>(i)];
        EXPECT_EQ(actions[i]->isSeparator(), item.id == kMenuSeparator);
        if (item.id != kMenuSeparator) {
            EXPECT_EQ(actions[i]->text(), QString::fromLatin1(item.text.c_str()));
            EXPECT_EQ(actions[i]->data().toInt(), item.id);
        }
    }
}

}  // namespace
