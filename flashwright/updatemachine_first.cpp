/*
 * Drives the firmware update of one device as a state machine: one call of Step runs the handler
 * of the current state, which sends a message or looks for an answer and then returns. A run
 * checks the module files, tests the password, puts the device into programming and then goes
 * round a loop of pending, configuration, options, module load and block transfer for the modules
 * the device asks for. The device leads: its requests name the module and the block number, and
 * the receive side leaves them in the device object, where they are read under its mutex. The
 * image is held as text records plus the index of the first record of each block, so a block can
 * be built again from its number. The loop ends with the device's completion report or, when that
 * is lost, with its announcement after the restart. Serial number and MAC address are taken along
 * the way, at most once a run.
 */
#include "flashwright/updatemachine_first.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "flashwright/intelhex.h"
#include "flashwright/productionrows.h"

namespace {

// A lock not obtained in this time comes back false, and the helpers below then fall back to a
// neutral answer (0, false or null values) instead of blocking the step any longer.
constexpr uint32_t kFirstMutexWaitMs = 1000;
constexpr const char* kCaller = "CUpdateStateMachine_Freescale";
constexpr const char* kMutexFailure = "%s - failure to obtain device object mutex";

// Keys under which the machine arms an event and later tests whether the device's message has
// come. An event is armed before the message that provokes the answer is sent, so that a quick
// answer is not missed.
constexpr uint32_t kIdAnnounce = CV_DL_KEY_ANNOUNCE;
constexpr uint32_t kIdFramework = CMD_SERVER_DOWNLOAD_REQUEST_START;
constexpr uint32_t kIdRepeatBlock = CMD_SERVER_REPEAT_BLOCK;
constexpr uint32_t kIdNextBlock = CMD_SERVER_DOWNLOAD_NEXT_BLOCK;
constexpr uint32_t kIdConfigurationRequest = SERVER_GET_CONFIGURATION;
constexpr uint32_t kIdModuleRequest = CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS;
constexpr uint32_t kIdCompleted = CMD_SERVER_DOWNLOAD_COMPLETED;
constexpr uint32_t kIdDeviceAnnouncement = 1;  // the standard announcement of the running firmware

constexpr uint32_t kActionReset = 0;
constexpr uint32_t kActionBootLoader = 5;
// Compared element by element from the major number on: 5.14.37 and 5.9.200 lie below it and take
// the legacy reset action, while 5.14.38 and 6.0.0 take the programming command.
constexpr std::array<uint8_t, 3> kProgrammingCommandFirmware = {5, 14, 38};

// The module request as the device sent it: family and product, least significant first.
constexpr size_t kRequestFamily = 4;
// Byte offsets into ModuleRequest, each the low byte of a 16-bit value. Bytes 0x30 0x01 at offset
// 4 read as 0x0130, family 304.
constexpr size_t kRequestProduct = 6;

// Chosen by the device's FamilyId when its FrameworkFlag is set. These ids are a different
// numbering from the families of the module request: 256 is VUB here but TZK in ModuleFamilies,
// and 1024 is EKB_RCU here but WYBK there.
struct FrameworkFile {
    uint32_t familyId;
    const char* fileName;
    const char* description;
};
constexpr FrameworkFile kFrameworkFiles[] = {
    {64, "tzkRamBoot.hex", "TZK framework"},    {128, "slRamBoot.hex", "WYBK framework"},
    {256, "vubRamBoot.hex", "VUB framework"},   {512, "kqRamBoot.hex", "KQ500 framework"},
    {1024, "kqRamBoot.hex", "EKB_RCU framework"},
};

// One downloadable module of a family, found by the product number of the module request. Which of
// the two descriptions reaches the log depends on Engineering.
struct ModuleFile {
    uint16_t product;
    const char* fileName;
    const char* analogFileName;  // null: the same file for analog devices
    const char* engineeringDescription;
    const char* productionDescription;
    // Ranges the file's addresses have to lie in. When empty, LoadHexImage lays out no image, and
    // size and CRC stay 0.
    std::vector<AddressSpace> spaces;
};

struct ModuleFamily {
    uint16_t family;
    const char* name;
    bool update;  // the refusal says " update", else " download"
    // Negative code that SelectFirmwareFile returns when the family is known but the product is
    // not in its list.
    int badProduct;
    std::vector<ModuleFile> files;
};

// Built on the first call and shared from then on, so the references and the file name pointers
// taken from it stay valid for the life of the program.
const std::vector<ModuleFamily>& ModuleFamilies()
{
    // Where a family has both, the bootloader's range ends right before the primary application's
    // begins, for example 0x0000BFFF and 0x0000C000 in family 371. Moving one boundary means
    // moving the other. Files shared by two families, such as kqPrimary.hex, need the same ranges
    // in both places, because ModuleFilesOfDevice keeps the first entry of a name.
    static const std::vector<ModuleFamily> families = {
        {256, "TZK", false, -4,
         {{1, "tzkPrimary.hex", nullptr, "TZK primary application", "module", {}},
          {2, "tzkBoot.hex", nullptr, "TZK bootloader", "module", {}}}},
        {272, "HSO", true, -8, {{1, "modules/HSOMODULE.hex", nullptr, "HSO module update", "HSO module update", {}}}},
        {288, "GPS", true, -11,
         {{1, "modules/GPSMODULE01.hex", nullptr, "GPS module update", "GPS module update", {}}}},
        // Product 1 of family 304 depends on the device's firmware (SelectFirmwareFile).
        {304, "TCG", true, -10,
         {{2, "modules/TCGMODULE02.hex", nullptr, "TCG type 2 (DAC version) module update",
           "TCG type 2 (DAC version) module update", {}}}},
        {320, "TCR", true, -9, {{1, "modules/TCRMODULE.hex", nullptr, "TCR module update", "TCR module update", {}}}},
        {352, "PPO", true, -12,
         {{1, "modules/PPOMODULE01.hex", nullptr, "PPO module update", "PPO module update", {}}}},
        {369, "K64", false, -3,
         {{3, "JpxPrimary_2.hex", "JpxPrimaryAnalog_2.hex", "Primary application", "module 2",
           {{0x00020000u, 0x000FFFFFu}}},
          {4, "JpxBootloader_2.hex", "JpxBootloaderAnalog_2.hex", "Bootloader application", "module 3",
           {{0x00000000u, 0x0001FFFFu}}},
          {10, "JpxTextSegment_2.hex", nullptr, "Text segment", "module 1", {{0x00000000u, 0x0007FFFFu}}}}},
        {370, "K66", false, -3,
         {{5, "JpxPrimary_3.hex", "JpxPrimaryAnalog_3.hex", "Primary application", "module",
           {{0x00020000u, 0x001FFFFFu}}},
          {6, "JpxBootloader_3.hex", "JpxBootloaderAnalog_3.hex", "Bootloader application", "module",
           {{0x00000000u, 0x0001FFFFu}}},
          {11, "JpxTextSegment_3.hex", nullptr, "Text segment", "module", {{0x00000000u, 0x0007FFFFu}}}}},
        {371, "K53", false, -3,
         {{7, "JpxPrimary_4.hex", nullptr, "Primary application", "module 2",
           {{0x0000C000u, 0x0003FFFFu}, {0x10000000u, 0x1003FFFFu}}},
          {8, "JpxBootloader_4.hex", nullptr, "Bootloader application", "module 3", {{0x00000000u, 0x0000BFFFu}}},
          {9, "JpxTextSegment_4.hex", nullptr, "Text segment", "module 1", {{0x00000000u, 0x0007FFFFu}}}}},
        {372, "HVL6K", false, -3,
         {{13, "JpxPrimary_5.hex", nullptr, "Primary application", "module 2", {{0x00020000u, 0x001FFFFFu}}},
          {14, "JpxBootloader_5.hex", nullptr, "Bootloader application", "module 3", {{0x00000000u, 0x0001FFFFu}}},
          {12, "JpxTextSegment_5.hex", nullptr, "Text segment", "module 1", {{0x00000000u, 0x0007FFFFu}}}}},
        {1024, "WYBK", false, -3,
         {{3, "slPrimary.hex", nullptr, "WYBK primary application", "module", {}},
          {4, "slBoot.hex", nullptr, "WYBK bootloader", "module", {}}}},
        {1280, "VUB", false, -5,
         {{5, "vubPrimary.hex", nullptr, "VUB primary application", "module", {}},
          {6, "vubBoot.hex", nullptr, "VUB bootloader", "module", {}}}},
        {1536, "KQ500", false, -6,
         {{7, "kqPrimary.hex", nullptr, "KQ500 primary application", "module", {}},
          {8, "kqBoot.hex", nullptr, "KQ500 bootloader", "module", {}}}},
        {1792, "EKBRCU", false, -7,
         {{7, "kqPrimary.hex", nullptr, "EKBRCU primary application", "module", {}},
          {8, "kqBoot.hex", nullptr, "EKBRU bootloader", "module", {}}}},
    };
    return families;
}

// Together with the badProduct values of the table these make up the results of
// SelectFirmwareFile. They stay negative and distinct, as 0 means that a file was found.
constexpr int kBadFrameworkFamily = -1;
constexpr int kBadModuleFamily = -13;

// Takes the device's FamilyId, not the family of the module request; the two are separate numbers.
bool IsAnalogFamily(uint32_t familyId)
{
    return familyId == 2054 || familyId == 2055;
}

// The file of `file` for a device of `familyId`.
const char* FileNameFor(const ModuleFile& file, uint32_t familyId)
{
    // Both conditions are needed: on a device of family 2054, product 3 of family 369 gives
    // JpxPrimaryAnalog_2.hex, while product 10 has no analog file and gives JpxTextSegment_2.hex
    // as on other devices.
    return file.analogFileName && IsAnalogFamily(familyId) ? file.analogFileName : file.fileName;
}

// Product 1 of family 304: type 1 for application firmware below major version 2.
bool IsTcgType1(uint8_t major)
{
    // Version 1.9 gives TCGMODULE01, version 2.0 gives TCGMODULE02. SelectFirmwareFile uses the
    // same test for the description, so name and text cannot disagree.
    return major < 2;
}
const char* TcgFileName(uint8_t major)
{
    return IsTcgType1(major) ? "modules/TCGMODULE01.hex" : "modules/TCGMODULE02.hex";
}

}  // namespace

CUpdateStateMachine_Freescale::CUpdateStateMachine_Freescale(std::shared_ptr<CNetAppliance> device)
    : CUpdateStateMachine(std::move(device))
{
    ZeroProvisioning();
}

CUpdateStateMachine_Freescale::~CUpdateStateMachine_Freescale()
{
    ClearImage();
    CV_WipeSecret("password", Password.data(), Password.size());
}

// The base class's overload fills in Record and Options, which belong to this class; the qualified
// call is needed because this method hides the base's name.
void CUpdateStateMachine_Freescale::ZeroProvisioning()
{
    CUpdateStateMachine::ZeroProvisioning(Record, Options);
}

// Puts back the values that mark a fresh run. filesChecked_ at 0 makes DoStartDevice take its
// snapshot and build the file list again, and modulesEnded_ at 0 keeps DoSendPending from looking
// for a restarted device before a module has been sent.
void CUpdateStateMachine_Freescale::Reset()
{
    CUpdateStateMachine::Reset();
    ZeroProvisioning();
    filesToCheck_.clear();
    filesChecked_ = 0;
    modulesEnded_ = 0;
    heardAfterModules_ = false;
    firmwareBefore_ = {};
    macBefore_ = {};
    lastDiscoverTime_ = 0;
}

// blockStarts_ holds indexes into HexRecords, so the two are emptied together. With no block
// starts, BuildDownloadBlock refuses whatever number it is given.
void CUpdateStateMachine_Freescale::ClearImage()
{
    CUpdateStateMachine::ClearImage();
    HexRecords.clear();
    NextRecord = 0;
    blockStarts_.clear();
}

int CUpdateStateMachine_Freescale::GetPlatform() const
{
    return 1;
}

// Copies the version under the lock and compares after letting go. No device, a Tarnholm device or
// a lock not obtained gives false, and DoWaitAnnounce then sends the programming command.
bool CUpdateStateMachine_Freescale::UsesLegacyProgramming() const
{
    if (!device_ || device_->IsTarnholm())
        return false;
    std::array<uint8_t, 3> firmware{};
    {
        corva::TimedLock lock(device_->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (!lock)
            return false;
        firmware = device_->FirmwareVersion;
    }
    return firmware < kProgrammingCommandFirmware;
}

// Null when there is no device or it is of another type, so callers test the result. The pointer
// owns nothing and is good as long as device_ holds the object.
CTzk1000NetAppliance* CUpdateStateMachine_Freescale::Tzk() const
{
    return dynamic_cast<CTzk1000NetAppliance*>(device_.get());
}

// Decides three things: the capacity used to split a module into blocks, the range of the block
// CRC and the transport of the search for a restarted device. Without a device, a lock or an
// interface the answer is false.
bool CUpdateStateMachine_Freescale::OverUsbPort() const
{
    if (!device_)
        return false;
    corva::TimedLock lock(device_->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
    return lock && device_->Interface && device_->Interface->isUSB;
}

// Port that the download messages are sent to. It is read afresh for each message, so a port the
// device changes during the run is followed; 0 stands for not known.
uint16_t CUpdateStateMachine_Freescale::ReplyPort() const
{
    CTzk1000NetAppliance* tzk = Tzk();
    if (!tzk)
        return 0;
    corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
    return lock ? tzk->DownloadReplyPort : 0;
}

// ---------------------------------------------------------------------------------
// Step

void CUpdateStateMachine_Freescale::Step()
{
    // The state is read once, so a handler that changes it takes effect on the next call. That
    // gives each state at least one step of its own and keeps a single call short.
    if (!BeginStep())
        return;
    switch (GetState()) {
    case CLIENT_PROG_STATE_START_DEVICE: DoStartDevice(); break;
    case CLIENT_PROG_STATE_TEST_PASSWORD: DoTestPassword(); break;
    case CLIENT_PROG_STATE_VERIFY_PASSWORD: DoVerifyPassword(); break;
    case CLIENT_PROG_STATE_START_UPDATE: DoStartUpdate(); break;
    case CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE: DoWaitAnnounce(); break;
    case CLIENT_PROG_STATE_SEND_PENDING: DoSendPending(); break;
    case CLIENT_PROG_STATE_SEND_CONFIGURATION: DoSendConfiguration(); break;
    case CLIENT_PROG_STATE_SEND_OPTIONS: DoSendOptions(); break;
    case CLIENT_PROG_STATE_INIT_MODULE: DoInitModule(); break;
    case CLIENT_PROG_STATE_SEND_READY: DoSendReady(); break;
    case CLIENT_PROG_STATE_PERFORM_DOWNLOAD: DoPerformDownload(); break;
    case CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY:
        // Reached along two ways with different starting times: EndWithCompletion enters the state
        // afresh, while DoProvisioningReset keeps the older state-entry time.
        if (TimedOut(kPostProgrammingDelayMs))
            EnterState(CLIENT_PROG_STATE_VERIFY_DEVICE);
        break;
    case CLIENT_PROG_STATE_VERIFY_DEVICE:
        // Set by TakeInIdentity when the device was given a serial number the database did not
        // record. The update itself has gone through by now, but the run still ends as a failure
        // that tells the operator what the unit holds.
        if (!UnrecordedIdentityText.empty()) {
            Log("%s - %s", DeviceNameText().c_str(), UnrecordedIdentityText.c_str());
            Fail(PRG_ERR_MAC_SERIAL_ALLOC, UnrecordedIdentityText);
            break;
        }
        AssignError(PRG_ERR_SUCCESS);
        SetState(CLIENT_PROG_STATE_COMPLETED);
        break;
    default: break;  // FAILURE, COMPLETED and the states this platform never enters
    }
}

void CUpdateStateMachine_Freescale::DoStartDevice()
{
    if (!device_) {
        Fail(PRG_ERR_UNKNOWN);
        return;
    }
    // True on the first step of the run only, as long as files are being checked: the counter has
    // gone up by the second step. The firmware version and MAC address saved here are what
    // LookForRestartedDevice later compares the announcement with.
    if (filesChecked_ == 0) {
        Log("%s will begin firmware update.", DeviceNameText().c_str());
        corva::TimedLock lock(device_->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock) {
            firmwareBefore_ = device_->FirmwareVersion;
            macBefore_ = device_->MacAddress;
        }
    }
    // Every module file the device can ask for is checked before anything goes to it (a
    // refused second module must not leave the device with one new module and one old),
    // one file a step so that the window keeps painting.
    if (!ProvisioningOnly) {
        if (filesChecked_ == 0)
            filesToCheck_ = ModuleFilesOfDevice();
        // With five files, steps one to five check one file each and the sixth goes on to the
        // password. The counter is raised before the check, so a file is not looked at twice. A
        // refused file fails the run inside CheckModuleFile, before a message has gone to the
        // device.
        if (filesChecked_ < filesToCheck_.size()) {
            CheckModuleFile(filesToCheck_[filesChecked_++]);
            return;
        }
    }
    device_->ArmReplyEvent(1);
    device_->ArmReplyEvent(CV_DL_KEY_ANNOUNCE);
    // The old password is wiped in place first, since assigning a new string may leave the old
    // characters behind in memory that is given back.
    CV_WipeSecret("password", Password.data(), Password.size());
    Password = device_->GetPassword();
    SetState(CLIENT_PROG_STATE_TEST_PASSWORD);
}

// The status event is registered before the test is sent, so that a refusal that comes at once is
// noticed. SetState leaves the state-entry time alone, so it is set by hand here; DoVerifyPassword
// counts its wait from it.
void CUpdateStateMachine_Freescale::DoTestPassword()
{
    RegisterStatusEvent(0, true);
    CV_SendPasswordTest(device_.get(), Password.c_str());
    SetState(CLIENT_PROG_STATE_VERIFY_PASSWORD);
    StateEntryTime = Now();
}

void CUpdateStateMachine_Freescale::DoVerifyPassword()
{
    // The full wait is sat out even when the device answers sooner, because silence is the good
    // outcome: only a status that arrives counts against the password.
    if (!TimedOut(kPasswordWaitMs))
        return;
    if (PollHandle(StatusEvent(0)) == 1)
        Fail(PRG_ERR_PASSWORD_FAILURE);
    else
        SetState(CLIENT_PROG_STATE_START_UPDATE);
}

void CUpdateStateMachine_Freescale::DoStartUpdate()
{
    // Armed once for the whole run, not before each pending: the completion report can come after
    // whichever module turns out to be the last, and DoSendPending tests for it on each pass.
    ArmEvent(kIdCompleted);
    StateEntryTime = Now();
    LastSendTime = 0;
    if (CTzk1000NetAppliance* tzk = Tzk())
        tzk->ProgrammingActive = 1;
    for (int index = 1; index <= 6; ++index)
        RegisterStatusEvent(index, false);
    SetState(CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE);
}

void CUpdateStateMachine_Freescale::DoWaitAnnounce()
{
    if (NeverReceived(kAnnounceTimeoutMs, "download announcement message", PRG_ERR_NO_ANNOUNCE))
        return;
    const std::string name = DeviceNameText();
    if (SendDue(kProgrammingCommandPeriodMs)) {
        ArmEvent(kIdAnnounce);
        LastSendTime = Now();
        if (UsesLegacyProgramming()) {
            CV_SendDeviceAction(device_.get(), Password.c_str(), kActionBootLoader);
            Debug_Print(4, "sent legacy programming reset command to %s", name.c_str());
        } else {
            CV_SendProgrammingCommand(device_.get(), Password.c_str(), ProgrammingFlags);
            Debug_Print(4, "sent post-5.14.38 programming command, progflags=%02x, to %s",
                        static_cast<unsigned>(ProgrammingFlags), name.c_str());
        }
    }
    if (IsArmedEventSet(kIdAnnounce))
        EnterState(CLIENT_PROG_STATE_SEND_PENDING);
}

// Hub of the run, entered after the announcement and again after each module. The device picks the
// way on: a configuration request starts another module, a completion report ends the run, and
// silence after at least one module starts the search for a restarted device. A step that sends
// the pending looks for no answer; that is left to the next step.
void CUpdateStateMachine_Freescale::DoSendPending()
{
    if (NeverReceived(kConfigRequestTimeoutMs, "configuration request message", PRG_ERR_NO_CFG_MSG))
        return;
    const std::string name = DeviceNameText();
    if (SendDue(kPendingPeriodMs)) {
        ArmEvent(kIdConfigurationRequest);
        LastSendTime = Now();
        uint16_t port = 0;
        if (CTzk1000NetAppliance* tzk = Tzk()) {
            corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock)
                port = tzk->DownloadAnnouncePort;
        }
        CV_SendDownloadPending(device_.get(), port);
        Debug_Print(4, "sent download pending command to %s on port %u", name.c_str(), static_cast<unsigned>(port));
        return;
    }
    if (IsArmedEventSet(kIdConfigurationRequest)) {
        // A configuration request comes before each module, so the count of repeated blocks starts
        // again with the module.
        RetryCount = 0;
        EnterState(CLIENT_PROG_STATE_SEND_CONFIGURATION);
        return;
    }
    if (IsArmedEventSet(kIdCompleted)) {
        EndWithCompletion("completed transfer of all modules, device will reset to complete update.");
        return;
    }
    // Before the first module has ended the device has no reason to restart, and silence is left
    // to the configuration request time-out above.
    if (modulesEnded_ > 0)
        LookForRestartedDevice();
}

// Shared end of a successful transfer, whether the device reported it or its announcement showed
// it; the text says which. Success itself is set later, in the VERIFY_DEVICE state.
void CUpdateStateMachine_Freescale::EndWithCompletion(const char* how)
{
    Log("%s - %s", DeviceNameText().c_str(), how);
    if (CTzk1000NetAppliance* tzk = Tzk()) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock)
            tzk->ZilogBootLoader = 0;
    }
    // EnterState starts the clock anew, so the delay counts from the completion and not from the
    // start of the pending state.
    EnterState(CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
}

// The address the unit should show after its restart: the one reserved in this run or, if none
// was, the one saved before the update.
corva::MacAddress CUpdateStateMachine_Freescale::ExpectedMac() const
{
    return TakenMacs.empty() ? macBefore_ : TakenMacs.front();
}

// Text for the operator when the outcome could not be confirmed. A serial number taken in this run
// goes before the one in the device object, which may still be the old one.
std::string CUpdateStateMachine_Freescale::ExpectedIdentityText() const
{
    uint32_t serial = TakenSerial;
    if (!SerialTaken) {
        if (CTzk1000NetAppliance* tzk = Tzk()) {
            corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock)
                serial = tzk->SerialNumber;
        }
    }
    return "serial number " + SerialNumberText(serial) + " and MAC address " + production::MacText(ExpectedMac());
}

// Called once a step while the pending goes unanswered. It waits quietly for kRestartSilenceMs,
// then asks for an announcement every kRestartDiscoverPeriodMs, and after a further kRestartLookMs
// gives up with PRG_ERR_NO_VERIFICATION. An announcement is looked at from the start, also during
// the quiet time.
void CUpdateStateMachine_Freescale::LookForRestartedDevice()
{
    // The completion report is the device's last word before it restarts: when it is
    // lost, the pending goes unanswered, and only the device's announcement after its
    // restart can tell whether the update took. Every module's end was answered by the
    // device's next request, so the announcement decides: another firmware than before and
    // the identity the run gave it.
    const std::string name = DeviceNameText();
    if (IsArmedEventSet(kIdDeviceAnnouncement)) {
        std::array<uint8_t, 3> firmware{};
        corva::MacAddress mac{};
        {
            corva::TimedLock lock(device_->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock) {
                firmware = device_->FirmwareVersion;
                mac = device_->MacAddress;
            }
        }
        announcedFirmware_ = firmware;
        announcedMac_ = mac;
        heardAfterModules_ = true;
        // Both have to hold. The same version as before can mean that the device dropped the new
        // firmware, so a run that installs the version already there is not confirmed this way and
        // needs the completion report. A different MAC address means that the configuration did
        // not take.
        if (firmware != firmwareBefore_ && mac == ExpectedMac()) {
            char how[200];
            std::snprintf(how, sizeof how,
                          "no completion report came, but the device announced firmware %u.%u.%u and MAC address "
                          "%s after the last module: the update is complete.",
                          firmware[0], firmware[1], firmware[2], production::MacText(mac).c_str());
            EndWithCompletion(how);
            return;
        }
        // An announcement that does not fit is remembered for the final message, and the event is
        // armed again because a later one, after the real restart, may still fit.
        ArmEvent(kIdDeviceAnnouncement);
    }
    if (!TimedOut(kRestartSilenceMs))
        return;
    // Tested before another search is sent, so the search ends at the sum of the two times. The
    // text tells three cases apart: nothing heard, the old version heard, and another version with
    // an unexpected MAC address.
    if (TimedOut(kRestartSilenceMs + kRestartLookMs)) {
        std::string heard = "it was not heard from again";
        if (heardAfterModules_) {
            char text[200];
            const std::array<uint8_t, 3>& f = announcedFirmware_;
            if (f == firmwareBefore_)
                std::snprintf(text, sizeof text, "it announced firmware %u.%u.%u, the version it ran before the update",
                              f[0], f[1], f[2]);
            else
                std::snprintf(text, sizeof text, "it announced firmware %u.%u.%u with MAC address %s", f[0], f[1],
                              f[2], production::MacText(announcedMac_).c_str());
            heard = text;
        }
        const std::string text = "Every module was sent to the device, but it did not report the update complete and " +
                                 heard + ".  The unit should hold " + ExpectedIdentityText() +
                                 (IdentityAllocated && UnrecordedIdentityText.empty()
                                      ? ", as the production database records it"
                                      : "") +
                                 ".  Check the device's firmware version and identity before running it again.";
        Log("%s - %s", name.c_str(), text.c_str());
        Fail(PRG_ERR_NO_VERIFICATION, text);
        return;
    }
    // Zero stands for no search sent since the last module ended; SendBlock puts it back to 0. It
    // makes the first request go out at once and the log line appear once per module instead of
    // with each request.
    if (lastDiscoverTime_ == 0 || ElapsedSince(lastDiscoverTime_) > kRestartDiscoverPeriodMs) {
        if (lastDiscoverTime_ == 0)
            Log("%s - every module was sent, but the device answers no more: looking for it after its restart.",
                name.c_str());
        lastDiscoverTime_ = Now();
        CV_Discover(nullptr, OverUsbPort() ? CV_TRANSPORT_PORT : CV_TRANSPORT_UNICAST, device_.get());
        Debug_Print(4, "asked %s for its announcement", name.c_str());
    }
}

// Decides whether the unit needs a new identity and gets it. The result tells DoSendConfiguration
// what to do: kept or allocated sends the configuration, pending waits for the database, failed
// means the run has already been ended here or in TakeInIdentity.
int CUpdateStateMachine_Freescale::AllocateIdentity()
{
    CTzk1000NetAppliance* tzk = Tzk();
    if (!tzk) {
        Fail(PRG_ERR_UNKNOWN);
        return kIdentityFailed;
    }
    const std::string name = DeviceNameText();
    uint8_t macInvalid = 0;
    uint8_t serialInvalid = 0;
    corva::MacAddress currentMac{};
    {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (!lock)
            return kIdentityKept;  // looked at again on the next configuration request
        macInvalid = tzk->MacInvalid;
        serialInvalid = tzk->SerialInvalid;
        currentMac = tzk->MacAddress;
        // The flags are read and cleared under one lock, so that a flag the device raises later is
        // not lost in between. An invalid MAC address means a new unit, which gets both numbers;
        // the serial flag is dropped so that the case is not handled twice.
        if (macInvalid) {
            tzk->MacInvalid = 0;
            tzk->SerialInvalid = 0;
            serialInvalid = 0;
        } else if (serialInvalid) {
            tzk->SerialInvalid = 0;
        }
    }
    if (!macInvalid && !serialInvalid)
        return kIdentityKept;
    // Within one run a unit takes one identity. The device asks for its configuration
    // before each module and, until it restarts, still reports the identity it had: a
    // later request gets the configuration that holds what was taken, and the database is
    // asked nothing more.
    if (identityTaken_)
        return kIdentityKept;
    // Set before the outcome is known: a failed attempt does not draw a second serial number from
    // the database in the same run.
    identityTaken_ = true;
    if (Engineering) {
        // No database: zero serial number (and MAC address for a new unit).
        if (macInvalid) {
            corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock)
                tzk->SerialNumber = 0;
            Debug_Print(4, "new serial number = %s", SerialNumberText(0).c_str());
            Record.SetMacAddress(corva::MacAddress{});
        }
        Record.SetSerialNumber(0);
        return kIdentityAllocated;
    }
    if (!Database) {
        Log("%s - no production database: serial number and MAC address cannot be allocated.", name.c_str());
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return kIdentityFailed;
    }

    // The database calls, which may run off the window's thread: they touch only their
    // own record and the database.
    auto calls = std::make_shared<IdentityCalls>();
    // The values the calls need are copied into a record of their own. The function holds a share
    // of that record, so it stays valid until the calls are done, even if the machine has let go
    // of it; the database is held by plain pointer and has to outlive them.
    calls->newUnit = macInvalid != 0;
    calls->currentMac = currentMac;
    identityCalls_ = calls;
    FirstIdentityDatabase* database = Database;
    // Set before the calls begin, since they may start at once. True from BeginDatabaseCalls
    // leaves the flag up for DoSendConfiguration to find in a later step.
    awaitingIdentity_ = true;
    if (BeginDatabaseCalls(*database, [calls, database] {
            IdentityCalls& c = *calls;
            c.serialTaken = database->GetNextAvailableSerialNumber(c.serial);
            // The reason is fetched right after the call that failed, while it still describes
            // that call. The same holds for the reservation trouble below. The calls stop at the
            // first failure, so a MAC address is not reserved without a serial number to go with
            // it.
            if (!c.serialTaken) {
                c.serialUnderWay = database->LastSerialUnderWay();
                return;
            }
            if (c.newUnit) {
                // A new unit: a serial number and a MAC address.
                c.macReserved = database->GetUnusedMacAddress(c.mac);
                if (!c.macReserved) {
                    c.trouble = database->LastReservationTrouble();
                    return;
                }
                c.recorded = database->PermanentlyAllocateMacAddress(c.mac, SerialNumberText(c.serial), kPartNumber);
            } else {
                // Only the serial number is missing: a new one, recorded for the device's MAC address.
                c.recorded =
                    database->PermanentlyAllocateMacAddress(c.currentMac, SerialNumberText(c.serial), kPartNumber);
            }
        }))
        return kIdentityPending;
    // The calls are already over here and nothing is left to wait for. identityOutcome_ is read at
    // once, which relies on TakeInDatabaseCalls having run by this point.
    awaitingIdentity_ = false;
    return identityOutcome_;
}

// Turns the finished record into changes to the machine and keeps the result in identityOutcome_.
// The record is then dropped, so a second call takes nothing in twice.
void CUpdateStateMachine_Freescale::TakeInDatabaseCalls()
{
    if (identityCalls_)
        identityOutcome_ = TakeInIdentity(*identityCalls_);
    identityCalls_.reset();
}

// Applies what the database calls found. A missing record is treated in two ways: for a new unit
// it fails the run before the identity is sent, while for a unit that lacked just its serial
// number the update goes on and is failed at the end.
int CUpdateStateMachine_Freescale::TakeInIdentity(const IdentityCalls& c)
{
    const std::string name = DeviceNameText();
    if (!c.serialTaken) {
        FailSerialNotAllocated(c.serialUnderWay);
        return kIdentityFailed;
    }
    // Noted before the later checks, so that a run that fails further on can still name the serial
    // number it used up.
    SerialTaken = true;
    TakenSerial = c.serial;
    Record.SetSerialNumber(c.serial);
    const std::string serialText = SerialNumberText(c.serial);
    CTzk1000NetAppliance* tzk = Tzk();
    if (!c.newUnit) {
        if (!c.recorded) {
            // The device gets its configuration all the same (it needs a serial number to
            // go on), but a unit the database does not record is never reported as a success.
            const std::string macText = production::MacText(c.currentMac);
            Log("%s - serial number %s could not be recorded in the production database for MAC address %s; the "
                "update goes on, but the run cannot end in success.",
                name.c_str(), serialText.c_str(), macText.c_str());
            UnrecordedIdentityText = "The device now holds serial number " + serialText + " and MAC address " +
                                     macText + ", which the production database does not record.  Contact administrator.";
        }
        Debug_Print(4, "new serial number = %s", serialText.c_str());
        IdentityAllocated = 1;
        return kIdentityAllocated;
    }
    if (tzk) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock)
            tzk->SerialNumber = c.serial;
    }
    Debug_Print(4, "new serial number = %s", serialText.c_str());
    // A reserved address is kept even when recording it failed just after, because it is no longer
    // free in the database. The check below then ends the run.
    if (c.macReserved)
        TakenMacs = {c.mac};
    else
        LogReservationFailure(c.trouble);
    if (!c.macReserved || !c.recorded) {
        Log("MAC address could not be allocated for %s", name.c_str());
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return kIdentityFailed;
    }
    Record.SetMacAddress(c.mac);
    std::string macText;
    bool readdressed = false;
    if (tzk) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock) {
            // Over a USB port the device is known by its MAC address from here on.
            if (tzk->Interface && tzk->Interface->isUSB) {
                tzk->SetMacAddress(c.mac.data());
                tzk->ShortId = CNetAppliance::ShortIdOf(c.mac.data());
                readdressed = true;
            }
            macText = tzk->GetMacAddressText();
        }
    }
    // The device's packets find its object by the new address from now on (the list
    // mutex is taken only after the object's is let go).
    if (readdressed) {
        CV_RelistDevice(device_, c.mac, kCaller);
        NamedByNewMac = true;
    }
    Debug_Print(4, "new MAC address = %s", macText.c_str());
    IdentityAllocated = 1;
    return kIdentityAllocated;
}

void CUpdateStateMachine_Freescale::DoSendConfiguration()
{
    int identity = kIdentityKept;
    // This branch takes the outcome without asking whether the calls are done, so it relies on
    // Step not getting here while they still run. Clearing the flag lets the next step go through
    // AllocateIdentity again, which then answers kept.
    if (awaitingIdentity_) {
        // The database calls began in an earlier step and have been taken in.
        awaitingIdentity_ = false;
        identity = identityOutcome_;
    } else {
        identity = AllocateIdentity();
    }
    // Pending leaves the state as it is, and a later step takes the branch above. Failed has
    // already set the failure state, so nothing more may be sent.
    if (identity == kIdentityPending || identity == kIdentityFailed)
        return;
    if (identity == kIdentityAllocated) {
        // Database work (and any message box it raised) never eats the options time-out.
        StepTime = StateEntryTime = Now();
    }
    // Runs on each step of this state, with the same Record, until the device asks for its options
    // or the time-out passes.
    SendConfigurationUntilOptionsRequested(ReplyPort(), Record, kOptionsRequestTimeoutMs, kConfigurationPeriodMs);
}

// Two answers lead on: a request for the framework and a request for a product. Both are armed and
// treated alike here; SelectFirmwareFile later tells them apart by FrameworkFlag. The options are
// sent again each period until one of them comes.
void CUpdateStateMachine_Freescale::DoSendOptions()
{
    if (NeverReceived(kModuleRequestTimeoutMs, "server start message", PRG_ERR_NO_START_MSG))
        return;
    if (SendDue(kOptionsPeriodMs)) {
        ArmEvent(kIdFramework);
        ArmEvent(kIdModuleRequest);
        LastSendTime = Now();
        const uint16_t port = ReplyPort();
        Debug_Print(4, "sending download options to %s on port %u", DeviceNameText().c_str(),
                    static_cast<unsigned>(port));
        CV_SendDownloadOptions(device_.get(), port, &Options);
        return;
    }
    // The reset phase is cleared for a run that only provisions, where INIT_MODULE sends an abort
    // and a reset instead of loading a file.
    if (IsArmedEventSet(kIdFramework) || IsArmedEventSet(kIdModuleRequest)) {
        resetPhase_ = 0;
        EnterState(CLIENT_PROG_STATE_INIT_MODULE);
    }
}

// Sends the abort, waits for the port to drain, pauses, then sends the reset, with resetPhase_
// remembering the place between steps. The phases fall through: for a device without a port, the
// first step sends the abort and goes straight to the pause.
void CUpdateStateMachine_Freescale::DoProvisioningReset()
{
    // The abort must have left the port before the reset follows it; the machine never
    // blocks, so the port's output queue is looked at once a step, for up to 1 s.
    if (resetPhase_ == 0) {
        CV_SendDownloadAbort(device_.get(), ReplyPort());
        resetPhase_ = 1;
        resetPhaseSince_ = Now();
    }
    if (resetPhase_ == 1) {
        int handle = -1;
        {
            corva::TimedLock lock(device_->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock && device_->Interface && device_->Interface->IsPort())
                handle = device_->Interface->port.Handle();
        }
        int queued = 0;
        // TIOCOUTQ gives the number of bytes still waiting in the output queue. No handle or a
        // failed call counts as drained, so the sequence cannot hang on it.
        const bool draining = handle >= 0 && ::ioctl(handle, TIOCOUTQ, &queued) == 0 && queued > 0;
        if (draining && Now() - resetPhaseSince_ <= kPortDrainMs)
            return;
        resetPhase_ = 2;
        // The clock starts again, so the pause counts from the end of the draining and not from
        // the abort.
        resetPhaseSince_ = Now();
    }
    if (Now() - resetPhaseSince_ < kResetPauseMs)
        return;
    CV_SendDeviceAction(device_.get(), Password.c_str(), kActionReset);
    resetPhase_ = 0;
    // The delay counts from the state-entry time of INIT_MODULE.
    SetState(CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
}

void CUpdateStateMachine_Freescale::DoInitModule()
{
    // The device was taken through configuration and options just to store its identity. No module
    // is loaded, and the reset makes it leave the download.
    if (ProvisioningOnly) {
        DoProvisioningReset();
        return;
    }
    const std::string name = DeviceNameText();
    ClearImage();
    AddressSpaceList spaces;
    // Nonzero means that the device asked for a family or product that the tables do not hold. The
    // request is read again for the log, so that the numbers shown are the device's own.
    if (SelectFirmwareFile(spaces) != 0) {
        uint16_t family = 0;
        uint16_t product = 0;
        if (CTzk1000NetAppliance* tzk = Tzk()) {
            corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock) {
                family = corva::le16(tzk->ModuleRequest, kRequestFamily);
                product = corva::le16(tzk->ModuleRequest, kRequestProduct);
            }
        }
        Log("%s - failed to identify correct firmware file, f=%08x, p=%08x", name.c_str(),
            static_cast<unsigned>(family), static_cast<unsigned>(product));
        Fail(PRG_ERR_NO_FW_FILE);
        return;
    }
    // Checked before the run began, and again here: the file may have changed since.
    const int result = LoadHexImage(spaces);
    // The abort tells the device to stop waiting for a module that will not come. LoadErrorText
    // has to outlive ClearImage, since RefuseModuleFile reads the reason from it.
    if (result < 0) {
        const std::string path = FirmwareFilePath;
        CV_SendDownloadAbort(device_.get(), ReplyPort());
        ClearImage();
        RefuseModuleFile(result, path);
        return;
    }
    Log("%s - downloading %s...", name.c_str(), ModuleDescription.c_str());
    // The state-entry time stays the module's load until the module ends: SEND_READY's
    // 60 s and PERFORM_DOWNLOAD's 900 s both count from it, whatever blocks came since.
    EnterState(CLIENT_PROG_STATE_SEND_READY);
    // The sequence starts at 0, so the first block a next-block request may ask for is block 1.
    LastBlock = 0;
}

void CUpdateStateMachine_Freescale::DoSendReady()
{
    if (NeverReceived(kBlockRequestTimeoutMs, "a block download request", PRG_ERR_NO_DL))
        return;
    // Both events are armed and the block number is cleared before the begin message goes out, so
    // that a number left over from the previous module is not taken for a request of this one. The
    // message gives the device's own family and product back to it.
    LastSendTime = Now();
    ArmEvent(kIdNextBlock);
    ArmEvent(kIdRepeatBlock);
    uint16_t family = 0;
    uint16_t product = 0;
    if (CTzk1000NetAppliance* tzk = Tzk()) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock) {
            tzk->RequestedBlockNumber = 0;
            family = corva::le16(tzk->ModuleRequest, kRequestFamily);
            product = corva::le16(tzk->ModuleRequest, kRequestProduct);
        }
    }
    SendBeginDownload(ReplyPort(), family, product);
}

// The device's block number and the machine's no longer fit together. Going on could leave a gap
// in the module, so the run ends here.
void CUpdateStateMachine_Freescale::FailSequence(uint32_t q)
{
    const std::string name = DeviceNameText();
    Log("Sequencing error while programing %s, cannot continue", name.c_str());
    Debug_Print(4, "Programming for %s got out of sequence (device request = %lu, client count = %lu) - aborting.",
                name.c_str(), static_cast<unsigned long>(q), static_cast<unsigned long>(LastBlock));
    Fail(PRG_ERR_SEQUENCE_FAILURE);
}

// Answers the device's block requests, with repeats looked at before new blocks. A step without a
// request only checks for silence and for the module's overall time limit. When SendBlock reports
// the end of the module the state has changed, and the handler returns without that last check.
void CUpdateStateMachine_Freescale::DoPerformDownload()
{
    if (ReadyAgainAfterSilence(kBlockSilenceMs))
        return;
    CTzk1000NetAppliance* tzk = Tzk();
    if (!tzk) {
        Fail(PRG_ERR_UNKNOWN);
        return;
    }
    auto requested = [&](uint32_t& q) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (!lock)
            return false;
        q = tzk->RequestedBlockNumber;
        return true;
    };

    if (IsArmedEventSet(kIdRepeatBlock)) {
        uint32_t q = 0;
        if (requested(q)) {
            StepTime = LastSendTime = Now();
            // With block 7 last built, a repeat request for 7 sends it again unchanged. One for 8
            // means that the device moved on but its first request was lost, so block 8 is built.
            // Numbers such as 6 or 9 end the run.
            if (q != LastBlock) {
                Debug_Print(4, "detected repeat request without prior send (remote request = %lu, client count = %lu)",
                            static_cast<unsigned long>(q), static_cast<unsigned long>(LastBlock));
                if (q != LastBlock + 1) {
                    FailSequence(q);
                    return;
                }
            }
            if (SendBlock(q, true))
                return;
        }
    }
    if (IsArmedEventSet(kIdNextBlock)) {
        uint32_t q = 0;
        if (requested(q)) {
            // With block 7 last built, requests for 1 to 8 are served and 9 fails. A request for 3
            // sets the count back to 3, so that 4 is the next new block.
            StepTime = LastSendTime = Now();
            // A request that skips a block would leave a gap in the module: as fatal as a
            // repeat out of sequence. A lower number is the device starting over.
            if (q == 0 || q > LastBlock + 1) {
                FailSequence(q);
                return;
            }
            if (SendBlock(q, false))
                return;
        }
    }
    FailWhenModuleOverdue(kModuleTimeoutMs);
}

// Sends block q and returns false, or ends the module and returns true. The caller has checked the
// sequence; this method decides whether the block exists and whether it has to be built.
bool CUpdateStateMachine_Freescale::SendBlock(uint32_t q, bool repeat)
{
    const std::string name = DeviceNameText();
    const uint16_t port = ReplyPort();
    // A repeat of the block last built sends it again unchanged; any other request builds
    // its block first. A request for a block past the last, repeated or not (the device's
    // request after the last block may have been lost), ends the module.
    const bool sameBlockAgain = repeat && q == LastBlock;
    // The build refuses a number past the last block, and that is how the end is found. In a
    // module of 12 blocks a request for 13 ends it, whether it comes as a next-block request or as
    // a repeat.
    if (!sameBlockAgain && !BuildDownloadBlock(Block, q)) {
        uint8_t framework = 0;
        {
            CTzk1000NetAppliance* tzk = Tzk();
            corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
            if (lock)
                framework = tzk->FrameworkFlag;
        }
        CV_SendDownloadEnd(device_.get(), port, framework != 0);
        ClearImage();
        // From here the device may restart at any time. The search values are cleared and the
        // announcement event is armed before the state changes, so that just what the device says
        // after this module counts.
        ++modulesEnded_;
        lastDiscoverTime_ = 0;
        heardAfterModules_ = false;
        ArmEvent(kIdDeviceAnnouncement);
        EnterState(CLIENT_PROG_STATE_SEND_PENDING);
        return true;
    }
    // The event is armed again before the block goes out, so that another repeat request can be
    // noticed. ShowBlockSent is left out, as the block was already counted when it was first sent.
    if (repeat) {
        ++RetryCount;
        Debug_Print(4, "repeat block #%lu, block length=%lu", static_cast<unsigned long>(q),
                    static_cast<unsigned long>(Block.Text().size()));
        ArmEvent(kIdRepeatBlock);
        CV_SendRepeatBlock(device_.get(), port, Block);
        return false;
    }
    Debug_Print(5, "client -> (%s) send new, block #%lu, block length=%lu", name.c_str(),
                static_cast<unsigned long>(q), static_cast<unsigned long>(Block.Text().size()));
    ArmEvent(kIdNextBlock);
    CV_SendDownloadBlock(device_.get(), port, Block);
    ShowBlockSent(q);
    return false;
}

// ---------------------------------------------------------------------------------
// Module files and blocks

int CUpdateStateMachine_Freescale::SelectFirmwareFile(AddressSpaceList& spaces)
{
    // The path is built up in place: folder first, then the file name once one is chosen. On a
    // negative result it holds the folder alone. The address ranges are added to the end of
    // spaces, so the caller passes in an empty list.
    FirmwareFilePath = FirmwareFolder + "/";
    ModuleDescription.clear();
    uint8_t framework = 0;
    uint32_t familyId = 0;
    uint16_t moduleFamily = 0;
    uint16_t product = 0;
    uint8_t major = 0;
    if (CTzk1000NetAppliance* tzk = Tzk()) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock) {
            framework = tzk->FrameworkFlag;
            familyId = tzk->FamilyId;
            moduleFamily = corva::le16(tzk->ModuleRequest, kRequestFamily);
            product = corva::le16(tzk->ModuleRequest, kRequestProduct);
            major = tzk->FirmwareVersion[0];
        }
    }
    // While the flag is set the module request is ignored and the file follows from FamilyId. If
    // the lock was not obtained, the values stay 0, no family matches and kBadModuleFamily is
    // returned.
    if (framework) {
        for (const FrameworkFile& file : kFrameworkFiles) {
            if (file.familyId == familyId) {
                FirmwareFilePath += file.fileName;
                ModuleDescription = file.description;
                return 0;
            }
        }
        Debug_Printf("D/L: invalid family ID %08x specified for framework download", static_cast<unsigned>(familyId));
        return kBadFrameworkFamily;
    }
    for (const ModuleFamily& family : ModuleFamilies()) {
        if (family.family != moduleFamily)
            continue;
        // Handled before the table, which lists just product 2 for this family. Another product,
        // such as 3, falls through to the loop and ends with the family's code -10.
        if (moduleFamily == 304 && product == 1) {
            FirmwareFilePath += TcgFileName(major);
            ModuleDescription =
                IsTcgType1(major) ? "TCG type 1 module update" : "TCG type 2 (DAC version) module update";
            return 0;
        }
        for (const ModuleFile& file : family.files) {
            if (file.product != product)
                continue;
            FirmwareFilePath += FileNameFor(file, familyId);
            ModuleDescription = Engineering ? file.engineeringDescription : file.productionDescription;
            spaces.insert(spaces.end(), file.spaces.begin(), file.spaces.end());
            return 0;
        }
        Debug_Printf("D/L: invalid product ID %08x specified for %s %s", static_cast<unsigned>(product), family.name,
                     family.update ? "update" : "download");
        return family.badProduct;
    }
    Debug_Printf("D/L: invalid family ID %08x specified for update", static_cast<unsigned>(moduleFamily));
    return kBadModuleFamily;
}

// Lists more than the device will ask for: its framework file and the modules of every family in
// the table, with analog names where they apply. The product requests are not known yet at this
// point. A choice changed in SelectFirmwareFile has to be changed here too, or a file goes
// unchecked before the run.
std::vector<CUpdateStateMachine_Freescale::CheckedFile> CUpdateStateMachine_Freescale::ModuleFilesOfDevice() const
{
    uint32_t familyId = 0;
    uint8_t major = 0;
    if (CTzk1000NetAppliance* tzk = Tzk()) {
        corva::TimedLock lock(tzk->Mutex, kFirstMutexWaitMs, kMutexFailure, kCaller);
        if (lock) {
            familyId = tzk->FamilyId;
            major = tzk->FirmwareVersion[0];
        }
    }
    std::vector<CheckedFile> files;
    // A name already listed is skipped and the first entry's ranges stay. This happens with
    // kqPrimary.hex and kqBoot.hex, which two families share, and with TCGMODULE02.hex from
    // firmware 2 on.
    auto add = [&](const char* name, const AddressSpaceList& spaces) {
        const bool listed =
            std::any_of(files.begin(), files.end(), [&](const CheckedFile& f) { return f.name == name; });
        if (!listed)
            files.push_back({name, spaces});
    };
    // The same choices as SelectFirmwareFile makes for this device's requests.
    for (const FrameworkFile& file : kFrameworkFiles)
        if (file.familyId == familyId)
            add(file.fileName, {});
    for (const ModuleFamily& family : ModuleFamilies()) {
        if (family.family == 304)
            add(TcgFileName(major), {});
        for (const ModuleFile& file : family.files)
            add(FileNameFor(file, familyId), file.spaces);
    }
    return files;
}

// Loads the file exactly as the download will, but keeps just the verdict. LoadHexImage reads the
// path from FirmwareFilePath, so the member is set for the call and emptied afterwards. A file
// that is not present is no failure at this stage.
void CUpdateStateMachine_Freescale::CheckModuleFile(const CheckedFile& file)
{
    const std::string path = FirmwareFolder + "/" + file.name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // The device may not ask for it; when it does, the module request fails with
        // "Unable to locate required firmware file".
        Debug_Print(4, "(%s) firmware file not present (needed only if the device asks for it): %s",
                    DeviceNameText().c_str(), path.c_str());
        return;
    }
    FirmwareFilePath = path;
    const int result = LoadHexImage(file.spaces);
    ClearImage();
    FirmwareFilePath.clear();
    if (result < 0)
        RefuseModuleFile(result, path);
}

// Ends the run with a reason fit for the operator. An open failure has no reason of its own: the
// text stays empty, and Fail is left with the plain meaning of its code.
void CUpdateStateMachine_Freescale::RefuseModuleFile(int result, const std::string& path)
{
    const std::string name = DeviceNameText();
    Log("%s - file read error %d for: %s", name.c_str(), result, path.c_str());
    if (!LoadErrorText.empty())
        Log("%s - %s", name.c_str(), LoadErrorText.c_str());
    // A file that is there but cannot be used says why; only a missing one is "unable
    // to locate".
    std::string why;
    switch (result) {
    case LOAD_SHORT_READ: why = "fewer characters could be read than the file holds"; break;
    case LOAD_RECORD_TOO_LONG: why = "a record is longer than 256 characters"; break;
    case LOAD_OUTSIDE_SPACE: why = "an address lies outside the module's address space"; break;
    case LOAD_DECODE_ERROR: why = LoadErrorText; break;
    default: break;
    }
    Fail(PRG_ERR_NO_FW_FILE, why.empty() ? std::string() : UnusableFirmwareFileText(path, why));
}

// Reads, checks and splits the file named by FirmwareFilePath. It returns LOAD_OK or a negative
// code, and HexRecords and blockStarts_ are filled only after the last check, so a refused file
// leaves nothing to send. LoadErrorText is set for the decoding faults, where the code alone says
// too little.
int CUpdateStateMachine_Freescale::LoadHexImage(const AddressSpaceList& spaces)
{
    const std::string name = DeviceNameText();
    LoadErrorText.clear();
    HexRecords.clear();
    blockStarts_.clear();
    NextRecord = 0;
    ImageSize = 0;
    ImageCrc = 0;
    BlockCount = 0;
    Debug_Print(5, "(%s) begin download hex file = %s", name.c_str(), FirmwareFilePath.c_str());

    std::string text;
    bool shortRead = false;
    if (!ReadModuleFile(FirmwareFilePath, text, shortRead))
        return LOAD_OPEN_FAILED;
    if (shortRead)
        return LOAD_SHORT_READ;
    std::vector<std::string> records;
    if (SplitHexRecords(text, records) != 0)
        return LOAD_RECORD_TOO_LONG;

    // Every file is decoded, also one that goes to the device as text only: a file the
    // decoder finds fault with is never programmed.
    IntelHexFile hex;
    hex.DecodeBuffer(text);
    if (!HexFileUsable(hex, LoadErrorText))
        return LOAD_DECODE_ERROR;
    // The device takes the records as text and refuses a module whose end-of-file record
    // is not its last, after the whole download: refused here, before anything is sent.
    if (const uint64_t line = hex.RecordAfterEndOfFileLine()) {
        LoadErrorText = "a record follows the end-of-file record (@ line " + std::to_string(line) + ")";
        return LOAD_DECODE_ERROR;
    }

    // The decoded image serves for the range check, the size and the CRC; what goes to the device
    // is still the text. For a module without ranges this part is skipped, and ImageSize and
    // ImageCrc stay 0.
    if (!spaces.empty()) {
        static constexpr HexLayoutTexts kTexts{
            "WARNING: found HEX file address (%lx) not assigned to a pre-defined address space!",
            "%sunprogrammed space detected, starting at addr=%lx, size = %u, vector position = %lu", false};
        HexLayout layout;
        if (LayOutHexImage(hex, spaces, name, kTexts, layout) != HexLayoutResult::LaidOut)
            return LOAD_OUTSIDE_SPACE;
        const std::vector<uint8_t>& image = layout.image;
        // The whole image goes into size and CRC; the device fills what the file leaves out.
        ImageSize = static_cast<uint32_t>(image.size());
        ImageCrc = CRC32_Buffer(image.data(), image.size());
        Debug_Print(4, "(%s) CRC32 of image = %lX, image size = %lu bytes", name.c_str(),
                    static_cast<unsigned long>(ImageCrc), static_cast<unsigned long>(ImageSize));
        Debug_Print(5, "(%s) hex file load/processing completed.", name.c_str());
    }

    // The records' split into blocks, fixed once: whole records while they fit.
    const size_t capacity = OverUsbPort() ? kUsbBlockCapacity : kBlockCapacity;
    // The first record of a block is taken without a test, which makes the loop move on. Further
    // ones follow while they are shorter than the room left: with a capacity of 100 and records of
    // 44 characters, a block takes two (88 used, 12 left). The capacity has to be at least the
    // longest record, since the unsigned subtraction would wrap round otherwise.
    for (size_t next = 0; next < records.size();) {
        blockStarts_.push_back(static_cast<uint32_t>(next));
        size_t used = 0;
        do {
            used += records[next].size();
            ++next;
        } while (next < records.size() && records[next].size() < capacity - used);
    }
    HexRecords = std::move(records);
    // Kept at 1 or more even for a file without records. blockStarts_ is then empty all the same,
    // so a request for block 1 ends the module.
    BlockCount = std::max<uint32_t>(1, static_cast<uint32_t>(blockStarts_.size()));
    return LOAD_OK;
}

// Fills block from the fixed split and returns 1, or returns 0 and changes nothing when the number
// does not exist. Because it works from the number alone, the device can go back to an earlier
// block.
int CUpdateStateMachine_Freescale::BuildDownloadBlock(DownloadBlock& block, uint32_t number)
{
    if (number == 0 || number > blockStarts_.size())
        return 0;
    const size_t capacity = OverUsbPort() ? kUsbBlockCapacity : kBlockCapacity;
    const uint32_t first = blockStarts_[number - 1];
    // The end is one past the last record. With starts 0, 2, 4 and five records, block 2 holds
    // records 2 and 3, and block 3 holds record 4.
    const uint32_t end = number < blockStarts_.size() ? blockStarts_[number] : static_cast<uint32_t>(HexRecords.size());
    std::string text;
    for (uint32_t i = first; i < end; ++i)
        text += HexRecords[i];
    block.Clear();
    block.SetBlockNumber(number);
    block.SetText(text);
    // Taken after the number and the text are set, because the CRC runs over the block's own
    // bytes. How much of the block it covers depends on whether the device is on a USB port.
    const corva::ConstByteSpan covered = block.CrcRange(capacity == kUsbBlockCapacity);
    block.SetCrc(CRC32_Buffer(covered.data(), covered.size()));
    NextRecord = end;
    // The number that the sequence checks in DoPerformDownload compare the next request with. It
    // changes here and not on sending, so a repeat of the same block leaves it alone.
    LastBlock = number;
    return 1;
}
