/*
 * Runs what the user can do with the selected device: builds its context menu, opens its
 * configuration, status and properties windows, and sends orders such as reboot or factory
 * defaults. A chosen menu id travels as the action's data to OnCommand, which calls the handler.
 * Handlers ask the host for the selected device and end quietly when there is none. They share one
 * password field, which GetPassword must fill before a sender reads it. The live device's name and
 * family are read under its mutex. A reset queues its verification and arms the awaited replies
 * before it sends.
 */
#include "trawlmark/devicelist/devicecommands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QPointer>

#include <openssl/crypto.h>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/location.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/displays/ntpstatuswindows.h"
#include "trawlmark/production/productiontestdlg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/devicelist/netdevpropertiesdlg.h"
#include "trawlmark/netconfig/networkconfiguration.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/timedate/settime.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace trawlmark {

namespace {

// The longest text of a question or failure (the rest is cut).
constexpr size_t kMessageCapacity = 512;

// One row of the menu table. A separator carries kMenuSeparator as its id and an empty text.
struct ResourceItem {
    int id;
    const char* text;
};

// Menu 131's popup, in resource order.
constexpr ResourceItem kDeviceMenu[] = {
    {ID_DEVICE_PROPERTIES, "Properties"},
    {kMenuSeparator, ""},
    {ID_NETWORK_CONFIGURATION, "Network Configuration"},
    {ID_DEVICE_NAME, "Device Name"},
    {ID_DEVICE_SETTINGS, "Device Settings"},
    {ID_SET_PASSWORD, "Set Password"},
    {ID_SET_TIME_DATE, "Set Time/Date"},
    {ID_STATUS, "Status"},
    {ID_REBOOT_DEVICE, "Reboot Device"},
    {ID_SET_TO_DEFAULT_CONFIGURATION, "Set To Default Configuration"},
};
// Shown only for the first platform.
constexpr int kFirstPlatformOnly[] = {ID_NETWORK_CONFIGURATION, ID_SET_PASSWORD,  ID_SET_TIME_DATE,
                                      ID_REBOOT_DEVICE,         ID_SET_TO_DEFAULT_CONFIGURATION, ID_DEVICE_SETTINGS};

// std::begin and std::end let the same search serve the constexpr array of first-platform ids and
// the vector of available ids.
template <class Range>
bool Contains(const Range& range, int id)
{
    return std::find(std::begin(range), std::end(range), id) != std::end(range);
}

// `format` with one %s, cut to the message capacity.
std::string Format(const char* format, const std::string& name)
{
    char text[kMessageCapacity];
    // snprintf ends the text with a zero within the buffer, so at most 511 characters of a long
    // device name and its sentence remain.
    std::snprintf(text, sizeof text, format, name.c_str());
    return text;
}

// Returns a copy made while the lock is held, so the caller can keep using the name after the
// device's own has changed.
std::string DeviceName(const CNetAppliance& device)
{
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    return device.DeviceName;
}

// OnStatus shows this title and text when neither the master clock window nor an NTP status window
// applies to the device.
constexpr const char* kNoStatusWindowTitle = "Status";
constexpr const char* kNoStatusWindowText =
    "This version of Trawlmark has no status window for this kind of device yet.";

// Returns the button pressed, which callers compare with IDYES. Text and title are decoded as
// Latin-1, so each byte becomes one character.
int Box(QWidget* parent, const std::string& text, const char* title, unsigned flags)
{
    return uikit::MessageBox(parent, QString::fromLatin1(text.c_str()), QString::fromLatin1(title), flags);
}

std::map<DeviceDialogKind, DeviceDialogRunner>& DialogRunners()
{
    // Created at the first call, so a runner can be registered during static initialisation
    // whatever the order of the source files. Registration and lookup share this one map.
    static std::map<DeviceDialogKind, DeviceDialogRunner> runners;
    return runners;
}

}  // namespace

// ---- the menu ----

const std::vector<int>& AvailableDeviceCommands()
{
    // The ids that OnCommand has a case for. BuildDeviceMenu drops a command missing from the list
    // it is given, so a new command needs its entry here, a case there and a row in the menu.
    static const std::vector<int> available = {
        ID_DEVICE_PROPERTIES, ID_NETWORK_CONFIGURATION, ID_DEVICE_SETTINGS, ID_SET_PASSWORD, ID_REBOOT_DEVICE,
        ID_SET_TO_DEFAULT_CONFIGURATION, ID_FORGET_PASSWORD, ID_SHOW_MAC_ADDRESS,
        ID_SET_TIME_DATE, ID_STATUS, ID_PRODUCTION_TEST,
    };
    return available;
}

// Works in two passes: the first collects the candidates for this device and mode, the second
// keeps those in `available` and tidies the separators. A block can therefore add its separator
// without knowing what survives around it.
std::vector<DeviceMenuItem> BuildDeviceMenu(const DeviceMenuContext& context, const std::vector<int>& available)
{
    std::vector<DeviceMenuItem> all;
    for (const ResourceItem& item : kDeviceMenu) {
        if (item.id == ID_DEVICE_NAME)
            continue;  // never offered
        // For the newer platform this leaves Properties, a separator and Status from the resource
        // table.
        if (context.newerPlatform && Contains(kFirstPlatformOnly, item.id))
            continue;
        all.push_back({item.id, item.text});
    }
    if (context.productionMode) {
        // The production test depends on the family bit, while the MAC address entry below is
        // added for any family in production mode. Without the bit that entry gets no separator of
        // its own and follows the last command directly.
        if (context.familyId & kFamilyBitK60) {
            all.push_back({kMenuSeparator, ""});
            all.push_back({ID_PRODUCTION_TEST, "Production Test"});
        }
        all.push_back({ID_SHOW_MAC_ADDRESS, "Show MAC Address On Device"});
    }
    if (context.rememberedPassword) {
        all.push_back({kMenuSeparator, ""});
        all.push_back({ID_FORGET_PASSWORD, "Forget memorized password"});
    }

    std::vector<DeviceMenuItem> menu;
    for (const DeviceMenuItem& item : all) {
        if (item.id == kMenuSeparator) {
            // A separator is taken only after a command, so none can lead the menu and two never
            // stand together, even when all commands between them were dropped.
            if (!menu.empty() && menu.back().id != kMenuSeparator)
                menu.push_back(item);
        } else if (Contains(available, item.id)) {
            menu.push_back(item);
        }
    }
    // A separator at the end has lost the commands that followed it. With Status unavailable on
    // the newer platform, for example, Properties and a separator remain, and the separator is
    // removed here.
    if (!menu.empty() && menu.back().id == kMenuSeparator)
        menu.pop_back();
    return menu;
}

// Takes a snapshot of what the menu depends on, so BuildDeviceMenu needs neither the device nor
// its lock.
DeviceMenuContext MenuContextOf(CNetAppliance& device, bool productionMode)
{
    DeviceMenuContext context;
    context.newerPlatform = device.IsTarnholm();
    context.productionMode = productionMode;
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    context.familyId = device.FamilyId;
    // The menu needs only the fact that a password is remembered. The local copy of the text is
    // wiped before the function returns.
    std::string remembered = device.GetPassword();
    context.rememberedPassword = !remembered.empty();
    WipeText(remembered);
    return context;
}

// Turns the items into Qt actions. The caller owns the menu, and destroying it early also takes it
// out of its parent's children.
std::unique_ptr<QMenu> CreateDeviceMenu(const std::vector<DeviceMenuItem>& items, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Device List Properties"), parent);
    for (const DeviceMenuItem& item : items) {
        if (item.id == kMenuSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.text.c_str()));
        // ShowDeviceContextMenu reads the id back from here. The text plays no part in choosing
        // the command.
        action->setData(item.id);
    }
    return menu;
}

// ---- configuration dialogs ----

namespace {

// The reply thread rewrites the family from each announcement: read it under the lock.
uint32_t FamilyOf(const CNetAppliance& device)
{
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    return device.FamilyId;
}

}  // namespace

// The platform and type tests come first, so a master clock gets its dialog whatever its family
// number. The family decides only for the remaining devices.
DeviceDialogKind DeviceDialogKindOf(const CNetAppliance& device)
{
    if (device.IsTarnholm() || device.IsTzk1000())
        return DeviceDialogKind::MasterClock;
    switch (FamilyOf(device)) {
    // Families 1 and 8 share one kind and therefore one registered runner.
    case 1:
    case 8:
        return DeviceDialogKind::NtpClock;
    case 4:
        return DeviceDialogKind::NtpServer;
    default:
        // OpenDeviceDialog answers this kind with a log line and opens nothing.
        return DeviceDialogKind::None;
    }
}

// Hands back the runner it replaces, so a caller can restore it later; the result is empty when
// none was set. Registering an empty runner turns the dialog off, because OpenDeviceDialog tests
// for that.
DeviceDialogRunner SetDeviceDialogRunner(DeviceDialogKind kind, DeviceDialogRunner runner)
{
    DeviceDialogRunner previous = DialogRunners()[kind];
    DialogRunners()[kind] = std::move(runner);
    return previous;
}

// ---- the commands ----

DeviceCommands::DeviceCommands(Host host) : host_(std::move(host)) {}

std::shared_ptr<CNetAppliance> DeviceCommands::Selected() const
{
    // A host without the callback counts as having no selection. The shared pointer keeps the
    // device alive while a handler waits in a box or dialog, even if the list drops it meanwhile.
    return host_.selectedDevice ? host_.selectedDevice() : nullptr;
}

bool DeviceCommands::Authenticate(const std::shared_ptr<CNetAppliance>& device)
{
    // The host's own log-in takes precedence. It is called without the device, so it has to find
    // the selected one itself.
    if (host_.authenticate)
        return host_.authenticate();
    return AuthenticateDevice(host_.window, device);
}

char* DeviceCommands::PasswordField()
{
    // The host's buffer, when given, replaces the member for reading and writing alike. It must
    // hold CV_PASSWORD_FIELD_SIZE bytes, since GetPassword passes that capacity and
    // OnShowMacAddress copies that many.
    return host_.password ? host_.password->data() : ownPassword_.data();
}

// Leaves the password in PasswordField for the sender that follows. On false the callers stop
// before they send anything.
bool DeviceCommands::GetPassword(CNetAppliance& device)
{
    return GetDevicePassword(host_.window, &device, PasswordField(), CV_PASSWORD_FIELD_SIZE);
}

void DeviceCommands::OpenSelectedDevice()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    // Tested before readiness because a device being reset is both under verification and not
    // ready. The user then reads the message about the verification.
    if (CheckForValidation(device.get())) {
        Box(host_.window, kNotAccessibleVerifying, kNotAccessibleTitle, uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    if (!device->IsReady()) {
        Box(host_.window, kNotAccessibleNotReady, kNotAccessibleTitle, uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    // The log-in must succeed before the records are awaited; when either step fails, no dialog
    // opens. A first-platform device skips both.
    if (device->IsTarnholm() && !(Authenticate(device) && AwaitConfiguration(*device)))
        return;
    OpenDeviceDialog();
}

bool DeviceCommands::AwaitConfiguration(CNetAppliance& device)
{
    // The dialog compares and writes the records of its change table; without CFG_0 and
    // CFG_1 a master clock is not even ready.
    std::vector<uint16_t> watched;
    // The ids come from the change table itself, so a row added there is awaited here without
    // another edit.
    for (const clockconfig::ChangeRow& row : clockconfig::ChangeRows())
        watched.push_back(row.waiterId);
    return AwaitRecordsAfterLogIn(host_.window, device, {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1}, watched,
                                  kConfigurationMissingText);
}

// Also reached straight from the Device Settings command. PrepareContextMenu has then made the
// verification and readiness checks, and BuildDeviceMenu does not offer that command for the newer
// platform, so the log-in in OpenSelectedDevice is not bypassed.
void DeviceCommands::OpenDeviceDialog()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    const DeviceDialogKind kind = DeviceDialogKindOf(*device);
    const uint32_t family = FamilyOf(*device);
    // find, unlike the index operator, adds no empty entry for a kind nobody registered.
    const auto found = DialogRunners().find(kind);
    if (kind == DeviceDialogKind::None || found == DialogRunners().end() || !found->second) {
        Debug_Printf("%s - no configuration dialog for family %u", "OpenDeviceDialog", family);
        return;
    }
    // A copy, so the call below stays valid if SetDeviceDialogRunner replaces the entry while the
    // password box or the dialog is open.
    const DeviceDialogRunner runner = found->second;
    // The first platform's dialogs send with the password; the master clocks' dialogs ask
    // for it themselves when they write, the newer platform is logged in already. Nobody
    // is asked for a password of a dialog that cannot open.
    if (kind != DeviceDialogKind::MasterClock && !GetPassword(*device))
        return;
    // The dialog edits this copy while the live object goes on taking replies. The last argument
    // is 1 for the newer platform and 0 for the first.
    std::unique_ptr<CNetAppliance> copy =
        CV_AllocateDeviceObject(family, 0, device.get(), device->IsTarnholm() ? 1 : 0);
    if (!copy)
        return;
    // The copy is destroyed when this call returns, so a runner must finish with it before then.
    // The live device is passed as a shared pointer and may be kept longer.
    runner(host_.window, *copy, device, PasswordField());
}

// Returns null when there is nothing to show. Unless no device is selected, the user has then
// already been told why.
std::unique_ptr<QMenu> DeviceCommands::PrepareContextMenu()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return nullptr;
    if (CheckForValidation(device.get())) {
        Box(host_.window, kNotAccessibleMenu, kNotAccessibleTitle, uikit::MB_OK | uikit::MB_ICONERROR);
        return nullptr;
    }
    if (!device->IsReady()) {
        Box(host_.window, kNotAccessibleNotReady, kNotAccessibleTitle, uikit::MB_OK | uikit::MB_ICONERROR);
        return nullptr;
    }
    // A host that sets no productionMode callback gets the ordinary menu.
    const bool production = host_.productionMode && host_.productionMode();
    return CreateDeviceMenu(BuildDeviceMenu(MenuContextOf(*device, production)), host_.window);
}

void DeviceCommands::ShowDeviceContextMenu(const QPoint& position)
{
    std::unique_ptr<QMenu> menu = PrepareContextMenu();
    if (!menu)
        return;
    // The command runs once the menu has closed.
    QAction* chosen = menu->exec(position);
    // A dismissed menu gives no action and so id 0, which runs nothing. The id has to be read
    // before the menu is destroyed, because the menu owns the action.
    const int id = chosen ? chosen->data().toInt() : 0;
    menu.reset();
    if (id)
        OnCommand(id);
}

void DeviceCommands::OnCommand(int id)
{
    switch (id) {
    case ID_DEVICE_PROPERTIES:
        OnDeviceProperties();
        break;
    case ID_NETWORK_CONFIGURATION:
        OnNetworkConfiguration();
        break;
    case ID_DEVICE_SETTINGS:
        OpenDeviceDialog();
        break;
    case ID_SET_PASSWORD:
        OnSetPassword();
        break;
    case ID_REBOOT_DEVICE:
        OnRebootDevice();
        break;
    case ID_SET_TO_DEFAULT_CONFIGURATION:
        OnSetToDefaultConfiguration();
        break;
    case ID_FORGET_PASSWORD:
        OnForgetPassword();
        break;
    case ID_STATUS:
        OnStatus();
        break;
    case ID_SHOW_MAC_ADDRESS:
        OnShowMacAddress();
        break;
    case ID_SET_TIME_DATE:
        OnSetTimeDate();
        break;
    case ID_PRODUCTION_TEST:
        OnProductionTest();
        break;
    // Reached only when an id was offered or passed in without a case here. It leaves a trace in
    // the debug log and nothing else happens.
    default:
        Debug_Printf("%s - command %d is not handled", "OnCommand", id);
        break;
    }
}

void DeviceCommands::OnStatus()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    // A status window that is open already comes back instead of a second one.
    if (QObject* open = StatusWindowMap::Program().OpenWindow(device->ShortId)) {
        // The map holds plain QObjects, so the cast decides whether there is a window to raise.
        // Either way the handler returns, and no second window is opened for this ShortId.
        if (auto* window = qobject_cast<QWidget*>(open)) {
            // Brings a minimised window back to its normal size before it is raised and given the
            // focus.
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    // The master clock window needs the concrete type. The cast shares ownership with the list's
    // pointer and gives null for other devices, which go on to the NTP windows.
    if (auto masterClock = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device)) {
        RunStatusWindow(host_.window, masterClock);
        return;
    }
    if (displays::OpenNtpStatusWindow(host_.window, device))
        return;
    // The command is offered for every family; the user is told rather than left waiting
    // for a window this version does not have.
    Debug_Printf("%s - no status window for family %u", "OnStatus", FamilyOf(*device));
    Box(host_.window, kNoStatusWindowText, kNoStatusWindowTitle, uikit::MB_OK | uikit::MB_ICONINFORMATION);
}

void DeviceCommands::OnDeviceProperties()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    CNetDevPropertiesDlg properties(host_.window, device);
    uikit::RunModal(properties);
}

void DeviceCommands::OnNetworkConfiguration()
{
    // Null means that there are no earlier edits to start from; a refused change comes back with
    // them through ConfigureNetwork.
    if (const std::shared_ptr<CNetAppliance> device = Selected())
        ConfigureNetwork(device, nullptr);
}

// Opens the network dialog and arranges its own repetition: when the device refuses the change,
// the refused values are copied and this method runs again with them as `edit`. The user can
// correct them instead of typing everything anew, and a further refusal goes the same way.
void DeviceCommands::ConfigureNetwork(const std::shared_ptr<CNetAppliance>& device, const CNetAppliance* edit)
{
    // The dialog's runner takes the list by reference, so without an active one the command ends
    // here with a log line.
    ValidationList* validations = ActiveValidationList();
    if (!validations) {
        Debug_Printf("%s - no verification list", "OnNetworkConfiguration");
        return;
    }
    NetworkConfigurationRetry retry;
    retry.edit = edit;
    retry.refused = [this, device](const CNetAppliance& refused) {
        // The window opens again only after this callback has returned, so it needs a copy of its
        // own. The deferred call holds that copy by shared pointer until ConfigureNetwork is done
        // with it.
        std::shared_ptr<CNetAppliance> kept =
            CV_AllocateDeviceObject(refused.FamilyId, 0, &refused, refused.IsTarnholm() ? 1 : 0);
        if (!kept)
            return;
        // From the window's own loop, never inside a wait that holds the input: the
        // verification pass that told the refusal (and its box) ends first.
        uikit::ShowOutsideWait([this, window = QPointer<QWidget>(host_.window), owned = host_.window != nullptr,
                                device, kept] {
            // QPointer turns null when the window is destroyed. `owned` tells that case, where the
            // retry is dropped, from a host that never had a window, where it still runs.
            if (!owned || window)
                ConfigureNetwork(device, kept.get());
        });
    };
    RunNetworkConfiguration(host_.window, device, *validations, PasswordField(), CV_PASSWORD_FIELD_SIZE,
                            [this, device] { return Authenticate(device); }, NetworkConfigurationSenders::Library(),
                            retry);
}

void DeviceCommands::OnSetPassword()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    // The first platform has its own password routine and no log-in step here. On the newer
    // platform the change dialog opens only after a successful log-in.
    if (!device->IsTarnholm()) {
        RunFirstPlatformSetPassword(host_.window, device);
        return;
    }
    if (!Authenticate(device))
        return;
    CTrhmPasswordChange change(host_.window, device, nullptr, nullptr);
    uikit::RunModal(change);
}

// The common road of reboot and factory defaults: password, log-in where needed, question, then
// the order. `arm` marks which replies the device must send again before it counts as ready.
void DeviceCommands::ResetDevice(const std::shared_ptr<CNetAppliance>& device, const char* questionFormat,
                                 uint32_t action, const char* order, const std::function<void(CNetAppliance&)>& arm)
{
    if (!GetPassword(*device))
        return;
    // A newer-platform device takes the action only encrypted under its log-in key.
    if (device->IsTarnholm() && !Authenticate(device))
        return;
    // Read once, so the question, the verification's failure text and the log line all name the
    // device alike even if it is renamed meanwhile.
    const std::string name = DeviceName(*device);
    const int answer = Box(host_.window, Format(questionFormat, name), kResetTitle,
                           uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    // No, Cancel and a closed box all end here, before a verification is queued or the device is
    // marked as not ready.
    if (answer != uikit::IDYES)
        return;
    const int rc = SendDeviceReset(device, name, action, order, PasswordField(), arm);
    if (rc != CV_SEND_OK)
        Debug_Printf("%s - action %u was not sent to %s (%d)", "ResetDevice", action, name.c_str(), rc);
}

// Takes name and password as arguments and shows no question of its own, so the caller must have
// settled both and the user's consent. Returns the send code of the action.
int SendDeviceReset(const std::shared_ptr<CNetAppliance>& device, const std::string& name, uint32_t action,
                    const char* order, const char* password, const std::function<void(CNetAppliance&)>& arm)
{
    // Queued before the device is counted as resetting, so that the check keeps the
    // announcement the device had sent: a reset the device refuses leaves it ready, and
    // ends only itself.
    auto entry = AddValidation(nullptr, device, VALIDATE_ANNOUNCE, kResetVerifyDelay, kResetVerifyInterval,
                               kResetVerifyTimeout, Format(kResetVerifyFailure, name));
    // The entry can be null, and then there is nothing to label with the order's name.
    if (entry)
        entry->order = order;
    // Then the device counts as not ready until it has sent what `arm` awaits again.
    arm(*device);
    // Only an announcement answering a request sent after this order confirms the reset:
    // a late answer to a discovery sent before it says nothing of the device being back.
    TieToOrder(entry);
    // Sent last, because the device may answer at once. Were the replies armed after sending, an
    // early announcement could be counted first and then cleared, leaving the device waiting for
    // one that had already come.
    return CV_SendDeviceAction(device.get(), password, action);
}

void DeviceCommands::OnRebootDevice()
{
    // Only the announcement is awaited again. The configuration records already received keep
    // their state, unlike after a return to factory defaults.
    if (const std::shared_ptr<CNetAppliance> device = Selected())
        ResetDevice(device, kRebootQuestion, kDeviceActionRestart, kRebootOrder,
                    [](CNetAppliance& d) { d.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT); });
}

void DeviceCommands::OnSetToDefaultConfiguration()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    // Here the family only selects the wording of the question; the action and its verification
    // are the same for both.
    const uint32_t family = FamilyOf(*device);
    // Every discovery reply is awaited again: the device is not ready until it has sent
    // its announcement and its configuration anew.
    ResetDevice(device, (family & kFamilyBitK60) ? kDefaultsQuestionK60 : kDefaultsQuestion,
                kDeviceActionFactoryDefaults, kDefaultsOrder, [](CNetAppliance& d) { d.ResetReplyEvents(); });
}

void DeviceCommands::OnForgetPassword()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    // An empty password is what MenuContextOf takes as none remembered, so the Forget entry is
    // gone from the next menu.
    device->SetPassword("");
}

// Builds the payload as the guard word in bytes 0 to 3, high byte first, and the operation in byte
// 4. Any further bytes stay zero from the initialisation. It goes out as a secure command, so
// callers log in first.
int SendProductionCommand(CNetAppliance& device, uint8_t operation)
{
    const CV_DeviceRoute route = CV_RouteOf(device);
    std::array<uint8_t, kProductionTestPayloadLength> payload{};
    corva::setBe32(payload, 0, corva::CmdGuardWord());
    payload[4] = operation;
    return CV_SendSecureCommand(route.intf, route.transport, &device, CMD_PRODUCTION_TEST, payload.data(),
                                payload.size());
}

void DeviceCommands::OnShowMacAddress()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    // Asked on both platforms, though only the first platform's request below carries the password
    // in its payload.
    if (!GetPassword(*device))
        return;
    const bool newer = device->IsTarnholm();
    // SendProductionCommand goes out as a secure command, so without a log-in the request is given
    // up here.
    if (newer && !Authenticate(device))
        return;
    int rc = CV_SEND_OK;
    if (newer) {
        rc = SendProductionCommand(*device, kProductionShowMac);
    } else {
        const CV_DeviceRoute route = CV_RouteOf(*device);
        std::array<uint8_t, kShowMacPayloadLength> payload{};
        std::memcpy(payload.data(), PasswordField(), CV_PASSWORD_FIELD_SIZE);
        // The whole fixed-size field was copied, whatever the password's length. Setting the last
        // byte to zero guarantees a terminated text, so at most CV_PASSWORD_FIELD_SIZE - 1
        // characters count.
        payload[CV_PASSWORD_FIELD_SIZE - 1] = 0;
        rc = CV_SendRequest(route.intf, route.transport, device.get(), CV_StandardMagic.word1, CV_StandardMagic.word2,
                            CMD_SHOW_MAC_ADDRESS, 0, 0, payload.data(), payload.size());
        // Clears the password from the stack. OPENSSL_cleanse is used because a compiler may drop
        // a plain memset on an array that is not read again.
        OPENSSL_cleanse(payload.data(), payload.size());
    }
    ReportUnsentRequest(host_.window, "OnShowMacAddress", "The request to show the MAC address", rc);
}

void DeviceCommands::OnProductionTest()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    const uint32_t family = FamilyOf(*device);
    auto clock = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
    // Both tests are needed: the menu looks only at the family bit, while RunProductionTest takes
    // a master clock object. A device with the bit but another type gets the box instead of a null
    // pointer passed on.
    if (!(family & kFamilyBitK60) || !clock) {
        Box(host_.window, kProductionTestUnavailable, kFeatureUnavailableTitle, uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    if (device->IsTarnholm() && !Authenticate(device))
        return;
    RunProductionTest(host_.window, clock);
}

void DeviceCommands::OnSetTimeDate()
{
    const std::shared_ptr<CNetAppliance> device = Selected();
    if (!device)
        return;
    if (device->IsTarnholm() && !Authenticate(device))
        return;
    // Unlike in ResetDevice the question comes before the password, so a user who declines is not
    // asked for one.
    const int answer = Box(host_.window, kSetTimeDateQuestion, kSetTimeDateTitle,
                           uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    if (answer != uikit::IDYES)
        return;
    if (!GetPassword(*device))
        return;
    // GetPassword has just filled the field passed here, so the two calls must keep this order.
    SetDeviceTime(host_.window, device, PasswordField());
}

}  // namespace trawlmark
