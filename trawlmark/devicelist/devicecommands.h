// The device commands of the main window: what a click on a device opens, the right-click
// menu, and the commands it offers.
//
// The menu is built in two steps: BuildDeviceMenu applies the menu's rules (which items a
// device of one platform and family gets, the production items, "Forget memorized
// password") to the commands whose targets exist in this program, as plain ids and texts;
// CreateDeviceMenu turns them into a QMenu whose actions carry their ids. Whichever item
// is chosen goes through one dispatcher, DeviceCommands::OnCommand.
//
// DeviceCommands acts on the main window's selected device, looked up anew for each
// command and held for the command's duration, so a device dropped by a discovery run
// while a menu or dialog is open leaves nothing dangling. Refusals: a device whose last
// write is still being verified, or that has not yet answered since the last Discover,
// is "not accessible"; a newer-platform device is logged in before anything is sent to it
// or opened for it; a cancelled password prompt or log-in ends a command silently.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvalink/netappliance.h"

class QMenu;
class QPoint;
class QWidget;

namespace trawlmark {

// Menu resource 131, popup "Device List Properties": the command ids.
enum DeviceCommandId : int {
    ID_NETWORK_CONFIGURATION = 32772,
    ID_DEVICE_SETTINGS = 32773,
    ID_SET_PASSWORD = 32774,
    ID_STATUS = 32775,
    ID_SET_TIME_DATE = 32776,
    ID_SET_TO_DEFAULT_CONFIGURATION = 32777,
    ID_REBOOT_DEVICE = 32778,
    ID_DEVICE_PROPERTIES = 32779,
    ID_FORGET_PASSWORD = 32780,
    ID_DEVICE_NAME = 32781,
    ID_PRODUCTION_TEST = 32782,
    ID_SHOW_MAC_ADDRESS = 32783,
};
constexpr int kDeviceMenuResource = 131;
constexpr int kMenuSeparator = 0;

// Family-id bit of the devices with the K60 platform's extras (production test, the long
// factory-defaults question).
constexpr uint32_t kFamilyBitK60 = 0x800;

// Requests the commands send that have no sender of their own.
constexpr uint16_t CMD_SHOW_MAC_ADDRESS = 70;     // first platform: password field, a zero byte
constexpr uint16_t CMD_PRODUCTION_TEST = 224;     // newer platform: guard word (MSB first), operation
constexpr size_t kShowMacPayloadLength = 13;
constexpr size_t kProductionTestPayloadLength = 114;
constexpr uint8_t kProductionShowMac = 2;
constexpr uint8_t kProductionBegin = 0;
// Request 224 to a newer-platform device (logged in): the guard word, most significant
// byte first, the operation byte, zeros; encrypted, on the route the device was last
// reached by. No answer is awaited. CV_SendSecureCommand's result.
int SendProductionCommand(CNetAppliance& device, uint8_t operation);
// CV_SendDeviceAction's actions.
constexpr uint32_t kDeviceActionRestart = 0;
constexpr uint32_t kDeviceActionFactoryDefaults = 2;
// How a reset is verified: the device's announcement, from 10 s after the command, asked
// for every 5 s, for 120 s.
constexpr uint16_t kResetVerifyDelay = 10;
constexpr uint16_t kResetVerifyInterval = 5;
constexpr uint16_t kResetVerifyTimeout = 120;

inline constexpr const char kNotAccessibleTitle[] = "Device Not Accessible";
inline constexpr const char kNotAccessibleVerifying[] =
    "This device is not accessible at the moment (1).  Please try again in one minute.";
inline constexpr const char kNotAccessibleMenu[] =
    "This device is not accessible at the moment.  Please try again in one minute.";
inline constexpr const char kNotAccessibleNotReady[] =
    "This device is not accessible at the moment (2).  Please try again in one minute.";
inline constexpr const char kFeatureUnavailableTitle[] = "Feature Unavailable";
inline constexpr const char kProductionTestUnavailable[] =
    "Production test feature is available only for K60 platform devices.";
inline constexpr const char kResetTitle[] = "Reset Device";
inline constexpr const char kRebootQuestion[] =
    "Are you sure you want to reset the device named %s?\n\n"
    "Note: a reset does not alter current device configuration.";
inline constexpr const char kDefaultsQuestionK60[] =
    "Are you sure you want to reset configuration to factory defaults on the device named %s?\n\n"
    "Note: a configuration reset does not alter current network configuration.  To also reset network "
    "configuration, use the physical reset button on the back of the device.";
inline constexpr const char kDefaultsQuestion[] =
    "Are you sure you want to reset configuration to factory defaults on the device named %s?";
inline constexpr const char kResetVerifyFailure[] = "Device %s failed to announce a return from reset condition.";
// The orders a password refusal names.
inline constexpr const char kRebootOrder[] = "Reboot Device";
inline constexpr const char kDefaultsOrder[] = "Set To Default Configuration";

// One menu entry; id kMenuSeparator is a separator.
struct DeviceMenuItem {
    int id = kMenuSeparator;
    std::string text;
    friend bool operator==(const DeviceMenuItem&, const DeviceMenuItem&) = default;
};

// What the menu depends on.
struct DeviceMenuContext {
    bool newerPlatform = false;        // CNetAppliance::IsTarnholm
    uint32_t familyId = 0;
    bool productionMode = false;       // -production
    bool rememberedPassword = false;   // CNetAppliance::GetPassword not empty
};

// The commands whose targets exist in this program. The configuration dialogs, the status
// windows, the time setting and the production test come with their own parts of the
// program, which add their commands here.
const std::vector<int>& AvailableDeviceCommands();

// The menu for a device: the resource's items, without "Device Name", without the six
// first-platform items for a newer-platform device, with the production items and
// "Forget memorized password" appended as they apply, keeping only the commands in
// `available`; separators left at either end or doubled by a missing item are dropped.
std::vector<DeviceMenuItem> BuildDeviceMenu(const DeviceMenuContext& context,
                                            const std::vector<int>& available = AvailableDeviceCommands());

// The menu's context for a device (read under its mutex).
DeviceMenuContext MenuContextOf(CNetAppliance& device, bool productionMode);

// A popup menu of the items, parented to `parent`; each action's data is its id.
std::unique_ptr<QMenu> CreateDeviceMenu(const std::vector<DeviceMenuItem>& items, QWidget* parent);

// The kinds of configuration dialog a device opens with.
enum class DeviceDialogKind {
    MasterClock,  // the newer platform and the other master-clock devices
    NtpClock,     // families 1 and 8
    NtpServer,    // family 4
    None,         // any other family: nothing opens
};
DeviceDialogKind DeviceDialogKindOf(const CNetAppliance& device);

// Runs a configuration dialog modally on a working copy of the live device; `password` is
// the window's password buffer (filled for the NTP kinds). The configuration dialogs
// install their runner; until one is installed for a kind, nothing opens for it.
using DeviceDialogRunner = std::function<void(QWidget* parent, CNetAppliance& workingCopy,
                                              const std::shared_ptr<CNetAppliance>& live, const char* password)>;
// Returns the previous runner of the kind.
DeviceDialogRunner SetDeviceDialogRunner(DeviceDialogKind kind, DeviceDialogRunner runner);

class DeviceCommands {
public:
    using PasswordBuffer = std::array<char, CV_PASSWORD_FIELD_SIZE>;
    struct Host {
        // Owner of every dialog and message box.
        QWidget* window = nullptr;
        // The selected device while it lives, else none.
        std::function<std::shared_ptr<CNetAppliance>()> selectedDevice;
        // The log-in of the selected newer-platform device; without one, AuthenticateDevice
        // is called on the device with `window` as owner.
        std::function<bool()> authenticate;
        // The window's password buffer (11 characters and a terminating zero).
        PasswordBuffer* password = nullptr;
        // -production
        std::function<bool()> productionMode;
    };

    explicit DeviceCommands(Host host);

    // A left click on the selected device: refused with "Device Not Accessible" (1) while
    // a verification for it is queued and (2) while it is not ready; a newer-platform
    // device is logged in first, and its configuration records, which it sends again
    // after the log-in, are awaited (none opens without them); then its configuration
    // dialog (OpenDeviceDialog).
    void OpenSelectedDevice();
    // The selected device's configuration dialog on a working copy.
    void OpenDeviceDialog();

    // The context menu's checks and its items for the selected device: none (after the
    // "Device Not Accessible" box) while its verification is queued or it is not ready,
    // and none without a selected device.
    std::unique_ptr<QMenu> PrepareContextMenu();
    // PrepareContextMenu, then the menu at the screen position; the chosen item goes to
    // OnCommand.
    void ShowDeviceContextMenu(const QPoint& position);

    // Every menu command goes through here.
    void OnCommand(int id);

    void OnDeviceProperties();
    void OnNetworkConfiguration();
    void OnSetPassword();
    void OnRebootDevice();
    void OnSetToDefaultConfiguration();
    void OnForgetPassword();
    void OnShowMacAddress();
    // "Set Time/Date": a newer-platform device is logged in, the operator confirms that the
    // device is free-wheeling, the password is got into the window's buffer, then
    // SetDeviceTime asks for the time and sends it.
    void OnSetTimeDate();
    // "Production Test": only for families with bit 0x800 (else "Feature Unavailable");
    // a newer-platform device is logged in first; the LED test dialog, its block sent
    // after OK.
    void OnProductionTest();
    // The device's status window: an open one is shown and restored; a master-clock
    // family device gets its modal status window; other families have none yet.
    void OnStatus();

private:
    std::shared_ptr<CNetAppliance> Selected() const;
    bool Authenticate(const std::shared_ptr<CNetAppliance>& device);
    // "Network Configuration" on `edit` (null: the device's settings). When the device
    // refuses the password, the command comes again on the settings that did not go out.
    void ConfigureNetwork(const std::shared_ptr<CNetAppliance>& device, const CNetAppliance* edit);
    // After a newer-platform device's log-in: its configuration records, which it sends
    // again then, before the dialog copies it (AwaitRecordsAfterLogIn).
    bool AwaitConfiguration(CNetAppliance& device);
    bool GetPassword(CNetAppliance& device);
    char* PasswordField();
    // The question titled "Reset Device", then on Yes SendDeviceReset.
    void ResetDevice(const std::shared_ptr<CNetAppliance>& device, const char* questionFormat, uint32_t action,
                     const char* order, const std::function<void(CNetAppliance&)>& arm);

    Host host_;
    PasswordBuffer ownPassword_{};
};

// A reset order (`action`: kDeviceActionRestart or kDeviceActionFactoryDefaults, named
// `order` in a refusal) to `device`, named `name` in the check's failure, once the person
// said Yes and `password` holds the password: the check of its return is queued before
// the device counts as resetting, so that a refused order ends only itself (a section
// still verified goes on); then `arm` re-arms what the device is to send again before it
// counts as ready, and the action goes. The send's result.
int SendDeviceReset(const std::shared_ptr<CNetAppliance>& device, const std::string& name, uint32_t action,
                    const char* order, const char* password, const std::function<void(CNetAppliance&)>& arm);

}  // namespace trawlmark
