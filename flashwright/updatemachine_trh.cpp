/*
 * Takes a device through a firmware update or a provisioning-only run as a state machine, one
 * handler per Step. After the file checks and the security handshake come the programming command,
 * the provisioning record and the options; each requested module is then decoded from Intel HEX,
 * announced and served in numbered blocks until the completion report. Handlers learn of the
 * device through armed reply events and through fields of the device object copied under its
 * mutex. An event is armed before the message that can bring its answer. The record goes out only
 * once the unit's identity is settled, which may wait on production database calls.
 */
#include "flashwright/updatemachine_trh.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/download.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "flashwright/intelhex.h"
#include "flashwright/productionrows.h"

namespace {

constexpr uint32_t kTrhMutexWaitMs = 1000;
constexpr const char* kTrhCaller = "CUpdateStateMachine_Trh";
constexpr const char* kTrhMutexFailure = "%s - failure to obtain device object mutex";

// Reply ids the sequence waits for.
constexpr uint32_t kTrhIdNextBlock = 82;
constexpr uint32_t kTrhIdConfigurationRequest = 83;
constexpr uint32_t kTrhIdModuleRequest = 98;
constexpr uint32_t kTrhIdCompleted = 99;
constexpr uint32_t kIdAuthenticated = 201;
constexpr uint32_t kIdPasswordChanged = 203;

// Status events registered for the run (status codes 9, 10, 11, 12, 14).
constexpr int kRunStatusEvents[] = {1, 2, 4, 5, 6};

// The lowest application firmware the sequence supports.
constexpr std::array<uint8_t, 3> kMinimumFirmware = {0, 6, 5};

// The provisioning record: where the MAC addresses go, and what a unit may keep.
constexpr size_t kRecordMacArea = 82;
constexpr int kAllocatedMacCount = 3;
constexpr const char* kPartNumber = "TARNHOLM";

}  // namespace

// Product id, file name, engineering and production descriptions, and address space of each
// module. The start-up check walks the table by index and SelectFirmwareFile searches it by
// product id. Two of the spaces start at address 0, so a file is decoded against its own space
// only, never against the whole table.
const TrhFirmwareFile kTrhFirmwareFiles[3] = {
    {12, "JpxTextSegment_5.hex", "Text segment", "module 1", {0x00000000u, 0x0007FFFFu}},
    {13, "JpxPrimary_5.hex", "Primary application", "module 2", {0x00028000u, 0x001D8000u}},
    {14, "JpxBootloader_5.hex", "Bootloader application", "module 3", {0x00000000u, 0x00027FFFu}},
};

CUpdateStateMachine_Trh::CUpdateStateMachine_Trh(std::shared_ptr<CNetAppliance> device)
    : CUpdateStateMachine(std::move(device))
{
    ZeroProvisioning();
}

CUpdateStateMachine_Trh::~CUpdateStateMachine_Trh() = default;

void CUpdateStateMachine_Trh::ZeroProvisioning()
{
    CUpdateStateMachine::ZeroProvisioning(Record, Options);
}

bool CUpdateStateMachine_Trh::UsesLegacyProgramming() const
{
    return false;
}

int CUpdateStateMachine_Trh::GetPlatform() const
{
    return 2;
}

// filesChecked_ must return to 0 here: that value makes START_DEVICE log the start, fetch the
// password and check the module files again for the next run.
void CUpdateStateMachine_Trh::Reset()
{
    CUpdateStateMachine::Reset();
    ZeroProvisioning();
    filesChecked_ = 0;
    endBlock_ = 0;
}

// Null when there is no device or it is another kind of object. Callers that need the download
// state then fail the run or do nothing; those that only mirror a value into the device skip that
// part.
CTarnholmNetAppliance* CUpdateStateMachine_Trh::Trh() const
{
    return dynamic_cast<CTarnholmNetAppliance*>(device_.get());
}

bool CUpdateStateMachine_Trh::CheckAbort()
{
    if (!AbortRequested)
        return false;
    // Cleared before the state is looked at, so one request is acted on once, and a request made
    // while idle or after the run's end is dropped instead of hitting the next run.
    AbortRequested = 0;
    switch (GetState()) {
    case CLIENT_PROG_STATE_IDLE:
    case CLIENT_PROG_STATE_FAILURE:
    case CLIENT_PROG_STATE_COMPLETED:
    case CLIENT_PROG_STATE_DELETE:
        return false;
    default:
        break;
    }
    Log("%s - update process aborted.", DeviceNameText().c_str());
    Fail(PRG_ERR_USER_ABORT);
    CV_SendDownloadAbort(device_.get(), 0);
    return true;
}

// ---------------------------------------------------------------------------------
// Step

void CUpdateStateMachine_Trh::Step()
{
    // When BeginStep returns false the step is over and no handler runs.
    if (!BeginStep())
        return;
    switch (GetState()) {
    case CLIENT_PROG_STATE_START_DEVICE: DoStartDevice(); break;
    case CLIENT_PROG_STATE_DO_TARNHOLM_AUTH: DoAuth(); break;
    case CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH: DoWaitAuth(); break;
    case CLIENT_PROG_STATE_START_UPDATE: DoStartUpdate(); break;
    case CLIENT_PROG_STATE_WAIT_CONFIG: DoWaitConfig(); break;
    case CLIENT_PROG_STATE_SEND_CONFIGURATION: DoSendConfiguration(); break;
    case CLIENT_PROG_STATE_SEND_OPTIONS: DoSendOptions(); break;
    case CLIENT_PROG_STATE_WAIT_MODULE: DoWaitModule(); break;
    case CLIENT_PROG_STATE_INIT_MODULE: DoInitModule(); break;
    case CLIENT_PROG_STATE_SEND_READY: DoSendReady(); break;
    case CLIENT_PROG_STATE_PERFORM_DOWNLOAD: DoPerformDownload(); break;
    case CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY: DoPostProgrammingDelay(); break;
    case CLIENT_PROG_STATE_VERIFY_DEVICE: DoVerifyDevice(); break;
    default: break;  // FAILURE, COMPLETED and the states no sequence of this platform enters
    }
}

void CUpdateStateMachine_Trh::DoStartDevice()
{
    // Zero marks the first step of a run. With three files, steps one to three check one file each
    // and the fourth moves on to authentication; a provisioning-only run checks none and moves on
    // in its first step.
    if (filesChecked_ == 0) {
        const std::string name = DeviceNameText();
        if (ProvisioningOnly)
            Log("%s will begin provisioning configuration.", name.c_str());
        else
            Log("%s will begin provisioning and firmware update.", name.c_str());
        // The old password's characters are wiped in place first, because assigning a new string
        // does not promise to overwrite them.
        CV_WipeSecret("password", Password.data(), Password.size());
        Password = device_ ? device_->GetPassword() : std::string();
    }
    // Every module file the run can ask for is checked before anything goes to the
    // device (a corrupt second file must not leave the device with one new module and
    // one old), one file a step so that the window keeps painting.
    if (!ProvisioningOnly && filesChecked_ < std::size(kTrhFirmwareFiles)) {
        // The result can be ignored: a refused file has already failed the run inside
        // CheckModuleFile, and returning here leaves that state alone.
        CheckModuleFile(kTrhFirmwareFiles[filesChecked_++]);
        return;
    }
    SetState(CLIENT_PROG_STATE_DO_TARNHOLM_AUTH);
}

// Decodes the file into locals and throws the image away; only the verdict counts, and the module
// request decodes the file again. True also covers a file that is skipped or absent, false means
// that the run has failed.
bool CUpdateStateMachine_Trh::CheckModuleFile(const TrhFirmwareFile& file)
{
    // With the text-segment-only flags the other modules are not checked, so a fault in one of
    // them does not stop such a run.
    if (ProgrammingFlags == kTextSegmentOnlyFlags && file.moduleProductId != kTextSegmentProductId)
        return true;
    const std::string path = FirmwareFolder + "/" + file.fileName;
    // The error_code overload does not throw; a path that cannot be examined gives false and is
    // treated like an absent file.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // The device may not ask for it; when it does, the module request fails with
        // "Unable to locate required firmware file".
        Debug_Print(4, "(%s) firmware file not present (needed only if the device asks for it): %s",
                    DeviceNameText().c_str(), path.c_str());
        return true;
    }
    std::vector<uint8_t> image;
    uint32_t size = 0;
    std::string why;
    const int rc = DecodeModuleFile(path, {file.space}, image, size, why);
    if (rc < 0) {
        RefuseModuleFile(rc, path, why);
        return false;
    }
    return true;
}

// Only LOAD_DECODE_ERROR counts as a checksum error; a file that could not be opened and one with
// data outside its space both end as PRG_ERR_NO_FW_FILE. The reason is empty after a failed open
// or an overlap, and then no text goes with the error.
void CUpdateStateMachine_Trh::RefuseModuleFile(int rc, const std::string& path, const std::string& why)
{
    const std::string name = DeviceNameText();
    Log("%s - file read error %d for: %s", name.c_str(), rc, path.c_str());
    if (!why.empty())
        Log("%s - firmware file refused: %s", name.c_str(), why.c_str());
    // A file that decodes with faults is corrupt, not missing; the result says what is
    // wrong with it (cut short, no data, not Intel HEX), not only which error it counts as.
    Fail(rc == LOAD_DECODE_ERROR ? PRG_ERR_HEX_CHECKSUM : PRG_ERR_NO_FW_FILE,
         why.empty() ? std::string() : UnusableFirmwareFileText(path, why));
}

void CUpdateStateMachine_Trh::DoAuth()
{
    if (!device_ || !IsReplyEventSet(*device_)) {
        Fail(PRG_ERR_NO_ANNOUNCE);
        return;
    }
    // Both answers are armed before the handshake starts, so that a quick reply is not missed.
    // Either one lets WAIT_TARNHOLM_AUTH go on.
    ArmEvent(kIdAuthenticated);
    ArmEvent(kIdPasswordChanged);
    CV_SetDeviceKey(device_.get(), Password.c_str());
    CV_Authenticate(device_.get());
    // The authentication time-out counts from here, after the key was set and the handshake sent.
    StateEntryTime = Now();
    SetState(CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH);
}

// The time-out is tested before the events, so an answer first seen on a step past the limit no
// longer saves the run.
void CUpdateStateMachine_Trh::DoWaitAuth()
{
    if (TimedOut(kAuthTimeoutMs)) {
        Log("Security handshake did not complete on %s.  Password problem?", DeviceNameText().c_str());
        Fail(PRG_ERR_SECURITY_FAILURE);
        return;
    }
    if (!IsArmedEventSet(kIdAuthenticated) && !IsArmedEventSet(kIdPasswordChanged))
        return;
    std::array<uint8_t, 3> firmware{};
    {
        corva::TimedLock lock(device_->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (!lock)
            return;  // counts as not yet answered; the time-out still runs
        firmware = device_->FirmwareVersion;
    }
    // Arrays compare element by element from the left: 0.6.4 is refused, while 0.6.5, 0.10.0 and
    // 1.0.0 pass.
    if (firmware >= kMinimumFirmware)
        SetState(CLIENT_PROG_STATE_START_UPDATE);
    else
        Fail(PRG_ERR_UNSUPPORTED_FIRMWARE);
}

void CUpdateStateMachine_Trh::DoStartUpdate()
{
    // The completion report is listened for from here on; SEND_OPTIONS and the end of each module
    // arm it again.
    ArmEvent(kTrhIdCompleted);
    StateEntryTime = Now();
    // Forgets any earlier send, so that the period of the programming command is not measured from
    // a message of another state.
    LastSendTime = 0;
    if (auto* trh = Trh())
        trh->ProgrammingActive = 1;
    for (const int index : kRunStatusEvents)
        RegisterStatusEvent(index, false);
    ArmEvent(kTrhIdConfigurationRequest);
    SetState(CLIENT_PROG_STATE_WAIT_CONFIG);
}

// Repeats the programming command every period until the device asks for its configuration. A step
// that sends does not look for the answer, and each send arms the request event anew first.
void CUpdateStateMachine_Trh::DoWaitConfig()
{
    if (NeverReceived(kConfigRequestTimeoutMs, "configuration request message", PRG_ERR_NO_CFG_MSG))
        return;
    if (SendDue(kProgrammingCommandPeriodMs)) {
        ArmEvent(kTrhIdConfigurationRequest);
        // A provisioning-only run sends 0 whatever ProgrammingFlags holds.
        const uint32_t flags = ProvisioningOnly ? 0 : ProgrammingFlags;
        LastSendTime = Now();
        CV_SendProgrammingCommand(device_.get(), nullptr, flags);
        Debug_Print(4, "sent programming command, progflags=%02x, to %s", static_cast<unsigned>(flags),
                    DeviceNameText().c_str());
        return;
    }
    if (!IsArmedEventSet(kTrhIdConfigurationRequest))
        return;
    RetryCount = 0;
    // The allocation may wait on the production database; the next state's time-out
    // starts after it.
    if (AllocateSerialAndMacSeries())
        ConfigurationDue();
}

// Both ways out of the identity step meet here: DoWaitConfig when the identity was settled at
// once, TakeInDatabaseCalls when it came from the database. Settled includes failed, so without
// the test a failed run would be moved back into SEND_CONFIGURATION.
void CUpdateStateMachine_Trh::ConfigurationDue()
{
    if (GetState() != CLIENT_PROG_STATE_FAILURE)
        EnterState(CLIENT_PROG_STATE_SEND_CONFIGURATION);
}

void CUpdateStateMachine_Trh::DoSendConfiguration()
{
    SendConfigurationUntilOptionsRequested(0, Record, kOptionsRequestTimeoutMs, kConfigurationPeriodMs);
}

// Both events are armed together because the device may answer the options, or the end of a
// module, with either one.
void CUpdateStateMachine_Trh::ArmModuleEvents()
{
    ArmEvent(kTrhIdCompleted);
    ArmEvent(kTrhIdModuleRequest);
}

void CUpdateStateMachine_Trh::DoSendOptions()
{
    if (NeverReceived(kModuleRequestTimeoutMs, "module request message", PRG_ERR_NO_START_MSG))
        return;
    if (SendDue(kOptionsPeriodMs)) {
        ArmModuleEvents();
        // The port is read for the debug line only. When the lock is not obtained the line shows 0
        // and the options are sent all the same.
        uint16_t port = 0;
        if (auto* trh = Trh()) {
            corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
            if (lock)
                port = trh->DownloadReplyPort;
        }
        Debug_Print(4, "sending download options to %s on port %u", DeviceNameText().c_str(),
                    static_cast<unsigned>(port));
        LastSendTime = Now();
        CV_SendDownloadOptions(device_.get(), 0, &Options);
        return;
    }
    // A module request wins over a completion report that came with it.
    if (IsArmedEventSet(kTrhIdModuleRequest)) {
        EnterState(CLIENT_PROG_STATE_INIT_MODULE);
        return;
    }
    if (IsArmedEventSet(kTrhIdCompleted)) {
        Log("%s - no modules requested for download (provisioning only), device will reset to complete update.",
            DeviceNameText().c_str());
        EnterState(CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
    }
}

// Waits between modules for one of three things: the completion report, the next module request,
// or a next-block request meaning that the device has not seen the end of the last module.
void CUpdateStateMachine_Trh::DoWaitModule()
{
    if (NeverReceived(kNextModuleTimeoutMs, "module request message", PRG_ERR_NO_START_MSG))
        return;
    // The completion report wins over a module request that came with it.
    if (IsArmedEventSet(kTrhIdCompleted)) {
        Log("%s - completed transfer of all modules, device will reset to complete update.",
            DeviceNameText().c_str());
        EnterState(CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
        return;
    }
    if (IsArmedEventSet(kTrhIdModuleRequest)) {
        EnterState(CLIENT_PROG_STATE_INIT_MODULE);
        return;
    }
    if (IsArmedEventSet(kTrhIdNextBlock))
        AnswerRepeatedEnd();
}

// Sends the end of module again if the device repeats its last request. Say the end was sent for
// block 3 with count 0: block 3 with count 0 is that same request and is ignored, block 3 with
// count 1 gets the end again, and a request for another block is ignored.
void CUpdateStateMachine_Trh::AnswerRepeatedEnd()
{
    CTarnholmNetAppliance* trh = Trh();
    if (!trh)
        return;
    // Armed again before the fields are read: a request that comes in between is seen on
    // the next step.
    ArmEvent(kTrhIdNextBlock);
    TarnholmNextBlock request;
    {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (!lock)
            return;
        request = trh->NextBlock;
    }
    const std::string name = DeviceNameText();
    const uint32_t b = request.requestedBlock;
    const uint8_t s = request.repeatCount;
    if (b != endBlock_ || s <= RepeatCount) {
        Debug_Print(4, "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: ignoring request for block %u, count = %u "
                    "after the end of the module",
                    name.c_str(), static_cast<unsigned>(b), static_cast<unsigned>(s));
        return;
    }
    // The device still waits for the end of the module: the one sent was lost.
    Debug_Print(4, "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: re-sending end of module at server request, "
                "block %u, count = %u",
                name.c_str(), static_cast<unsigned>(b), static_cast<unsigned>(s));
    // Remembering the count makes each repeat answered once; the same request fields seen on a
    // later step no longer exceed it.
    RepeatCount = s;
    CV_SendDownloadEnd(device_.get(), 0, false);
}

// The image can be large, so its memory is asked back between modules rather than kept until the
// next load. endBlock_ and RepeatCount are left alone, as AnswerRepeatedEnd needs them after the
// clearing.
void CUpdateStateMachine_Trh::ClearModuleImage()
{
    ClearImage();
    BinaryImage.clear();
    BinaryImage.shrink_to_fit();
    BlockCount = 0;
}

void CUpdateStateMachine_Trh::DoInitModule()
{
    // Dropped before the new file is chosen, so that a refused request cannot leave the previous
    // module's image behind.
    ClearModuleImage();
    LoadErrorText.clear();
    const std::string name = DeviceNameText();
    AddressSpaceList spaces;
    if (SelectFirmwareFile(spaces) != LOAD_OK) {
        Log("%s - failed to identify correct firmware file, f=%08x, p=%08x", name.c_str(),
            static_cast<unsigned>(Module.moduleFamilyId), static_cast<unsigned>(Module.moduleProductId));
        CV_SendDownloadAbort(device_.get(), 0);
        Fail(PRG_ERR_NO_FW_FILE);
        return;
    }
    const int rc = LoadHexImage(spaces);
    if (rc < 0) {
        // Copied before the clearing, so that the failure message can still name the file.
        const std::string path = FirmwareFilePath;
        ClearModuleImage();
        CV_SendDownloadAbort(device_.get(), 0);
        RefuseModuleFile(rc, path, LoadErrorText);
        return;
    }
    Log("%s - downloading %s...", name.c_str(), ModuleDescription.c_str());
    // Loading takes a while; SEND_READY's time-out starts after it.
    EnterState(CLIENT_PROG_STATE_SEND_READY);
    // Retry and repeat counts belong to one module; a count carried over from the last one would
    // make the first requests look like repeats or sequence errors.
    RetryCount = 0;
    LastBlock = 0;
    RepeatCount = 0;
}

void CUpdateStateMachine_Trh::DoSendReady()
{
    // Measured from the loading of the module: a return here from PERFORM_DOWNLOAD does
    // not restart it.
    if (NeverReceived(kBlockRequestTimeoutMs, "a block download request", PRG_ERR_NO_DL))
        return;
    LastSendTime = Now();
    // The begin download (re)starts the module on the device: whatever it asks for next
    // is served afresh, block 1 included.
    LastBlock = 0;
    RepeatCount = 0;
    // Armed before the begin download goes out, since the device's request for the first block may
    // follow at once.
    ArmEvent(kTrhIdNextBlock);
    SendBeginDownload(0, Module.moduleFamilyId, Module.moduleProductId);
}

// Serves the block the device asks for, judged against the last one sent. With LastBlock 5 and
// RepeatCount 1: block 3 fails the run, block 1 starts the module over, block 6 is sent as new;
// block 5 is ignored with count 1, sent again with count 2, and fails the run with count 0.
void CUpdateStateMachine_Trh::DoPerformDownload()
{
    if (ReadyAgainAfterSilence(kBlockSilenceMs))
        return;
    const std::string name = DeviceNameText();
    if (IsArmedEventSet(kTrhIdNextBlock)) {
        CTarnholmNetAppliance* trh = Trh();
        if (!trh) {
            Fail(PRG_ERR_UNKNOWN);
            return;
        }
        // The request is copied under the device's mutex so that its block number and count belong
        // together, and the lock is released before anything is sent.
        TarnholmNextBlock request;
        bool copied = false;
        {
            corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
            if (lock) {
                request = trh->NextBlock;
                copied = true;
            }
        }
        // Without the lock nothing is consumed: the event was not armed again, so the next step
        // finds the request still waiting. The module's overall time limit is checked meanwhile.
        if (copied) {
            const uint32_t b = request.requestedBlock;
            const uint8_t s = request.repeatCount;
            if (b > 1 && b < LastBlock) {
                Debug_Print(4,
                            "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: fatal error, block requests out of "
                            "sequence (server=%u, client=%u)",
                            name.c_str(), static_cast<unsigned>(b), static_cast<unsigned>(LastBlock));
                Fail(PRG_ERR_SEQUENCE_FAILURE);
                return;
            }
            // Block 0 must stop here. It passes the test above, would match LastBlock when nothing
            // has been sent yet, and SendBlock's block - 1 would wrap around to 4294967295.
            if (b == 0) {
                // Blocks count from 1: a request for block 0 is out of any sequence.
                Debug_Print(4,
                            "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: fatal error, block requests out of "
                            "sequence (server=%u, client=%u)",
                            name.c_str(), 0u, static_cast<unsigned>(LastBlock));
                Fail(PRG_ERR_SEQUENCE_FAILURE);
                return;
            }
            // LastBlock 1 is left out on purpose: a second request for block 1 is then an ordinary
            // repeat and goes through the count rules below.
            if (b == 1 && LastBlock > 1) {
                // The device started the module over: serve it again from block 1.
                Debug_Print(4, "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: device restarted the module at block 1",
                            name.c_str());
                LastBlock = 0;
                RepeatCount = 0;
            }
            if (b == LastBlock) {
                if (s == RepeatCount) {
                    // The event stays set: the next step looks at the request fields again.
                    Debug_Print(4,
                                "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: ignoring duplicate request for "
                                "block %u, count = %u",
                                name.c_str(), static_cast<unsigned>(b), static_cast<unsigned>(s));
                    return;
                }
                if (s < RepeatCount) {
                    Debug_Print(4,
                                "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: unexpected problem with repeat block "
                                "sequencing count (server=%u, client=%u)",
                                name.c_str(), static_cast<unsigned>(s), static_cast<unsigned>(RepeatCount));
                    Fail(PRG_ERR_SEQUENCE_FAILURE);
                    return;
                }
                Debug_Print(4,
                            "(%s) -> client: CMD_SERVER_DOWNLOAD_NEXT_BLOCK: re-sending block at server request, "
                            "block %u, count = %u",
                            name.c_str(), static_cast<unsigned>(b), static_cast<unsigned>(s));
                // Counts blocks sent again. RepeatCount itself is raised to the device's count by
                // SendBlock.
                ++RetryCount;
            }
            if (SendBlock(b, s))
                return;
        }
    }
    FailWhenModuleOverdue(kModuleTimeoutMs);
}

// Sends one block, or the end of module when the block lies past the image; true means the module
// ended and the state is now WAIT_MODULE. The block number must be at least 1 and BlockSize not
// zero; DoPerformDownload and SelectFirmwareFile see to that.
bool CUpdateStateMachine_Trh::SendBlock(uint32_t block, uint8_t count)
{
    RepeatCount = count;
    StepTime = LastSendTime = Now();
    Block.Clear();
    // Worked out in 64 bits because the block number comes from the device. With 1024-byte blocks,
    // block 4194305 starts at 4294967296, which in 32 bits would be 0 and would send the start of
    // the image again.
    const uint64_t offset = static_cast<uint64_t>(block - 1) * BlockSize;
    if (offset >= ImageSize) {
        // The request after the last block: the module is done. Listen for the next module
        // request or the completion report before the device can send either.
        ArmModuleEvents();
        // The device asks for this block again when the end of module is lost.
        ArmEvent(kTrhIdNextBlock);
        // Kept so that AnswerRepeatedEnd can recognise this request when it is repeated. For 1000
        // bytes in blocks of 512 it is block 3, whose offset 1024 is past the image.
        endBlock_ = block;
        CV_SendDownloadEnd(device_.get(), 0, false);
        ClearModuleImage();
        EnterState(CLIENT_PROG_STATE_WAIT_MODULE);
        return true;
    }
    uint32_t length = BlockSize;
    // Only a partial last block gets here: of 1000 bytes in blocks of 512, block 2 would end at
    // 1024 and so carries 1000 % 512 = 488. For an image of exactly 1024 bytes block 2 ends on the
    // image's end and stays full, so the length is never 0.
    if (static_cast<uint64_t>(block) * BlockSize > ImageSize)
        length = ImageSize % BlockSize;
    Block.SetBlockNumber(block);
    Block.SetData(BinaryImage.data() + offset, length);
    // The range is taken from the block itself, so number and data have to be in place before the
    // CRC is computed.
    const corva::ConstByteSpan data = Block.CrcRange();
    Block.SetCrc(CRC32_Buffer(data.data(), data.size()));
    LastBlock = block;
    Debug_Print(5, "client -> (%s), send new, block # = %lu, block length = %u", DeviceNameText().c_str(),
                static_cast<unsigned long>(block), static_cast<unsigned>(BlockSize));
    // Arming also clears the request just served; done after the send, it could wipe out the
    // device's next request.
    ArmEvent(kTrhIdNextBlock);
    CV_SendDownloadBlock(device_.get(), 0, Block);
    ShowBlockSent(block);
    return false;
}

// Repeats the acknowledgement of the completion report until the delay is over, so that a single
// lost one does not matter, then goes on to VERIFY_DEVICE.
void CUpdateStateMachine_Trh::DoPostProgrammingDelay()
{
    if (TimedOut(kPostProgrammingDelayMs)) {
        EnterState(CLIENT_PROG_STATE_VERIFY_DEVICE);
        return;
    }
    if (SendDue(kCompletedAckPeriodMs)) {
        LastSendTime = Now();
        CV_SendDownloadCompletedAck(device_.get());
        Debug_Print(4, "sent download completed ACK to %s", DeviceNameText().c_str());
    }
}

// Sends nothing and waits for nothing: the first step in this state ends the run as a success.
void CUpdateStateMachine_Trh::DoVerifyDevice()
{
    // Reached only through the device's completion report (99).
    AssignError(PRG_ERR_SUCCESS);
    SetState(CLIENT_PROG_STATE_COMPLETED);
}

// ---------------------------------------------------------------------------------
// Provisioning

bool CUpdateStateMachine_Trh::AllocateSerialAndMacSeries()
{
    // Returns true when the identity is settled, which includes a run that was failed on the way,
    // and false when database calls were begun whose results TakeInDatabaseCalls will take in.
    CTarnholmNetAppliance* trh = Trh();
    if (!trh) {
        Fail(PRG_ERR_UNKNOWN);
        return true;
    }
    const std::string name = DeviceNameText();
    corva::MacAddress mac{};
    uint32_t serial = 0;
    {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (!lock) {
            Fail(PRG_ERR_UNKNOWN);
            return true;
        }
        mac = trh->MacAddress;
        serial = trh->SerialNumber;
    }
    // A unit with an accepted MAC address keeps its identity: nothing is allocated and only its
    // serial number is checked.
    if (CV_IsAcceptedMacAddress(mac.data())) {
        CheckSerialNumber(serial);
        return true;
    }

    // A new identity: serial number and (outside engineering mode) three MAC addresses.
    {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (!lock) {
            Fail(PRG_ERR_UNKNOWN);
            return true;
        }
        trh->MacInvalid = 0;
        trh->SerialInvalid = 0;
    }
    // Engineering mode uses no database: serial number 0, and the record is zeroed from its MAC
    // area at byte 82 to its end.
    if (Engineering) {
        TakeNewSerialNumber(0);
        std::fill(Record.Bytes().begin() + kRecordMacArea, Record.Bytes().end(), uint8_t{0});
        CheckSerialNumber(0);
        return true;
    }
    if (!Database) {
        Log("%s - no production database: serial number and MAC addresses cannot be allocated.", name.c_str());
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return true;
    }
    // The database calls, which may run off the window's thread: they touch only their
    // own record and the database.
    auto calls = std::make_shared<SeriesCalls>();
    // Stored before the calls begin, because they may be taken in at once. The lambda shares
    // ownership, so the record outlives whichever side lets go of it first.
    seriesCalls_ = calls;
    UpdateIdentityDatabase* database = Database;
    // The calls depend on each other and stop at the first failure: serial number, then three
    // addresses, then the permanent record that ties them together. What was already taken stays
    // noted in the record for TakeInSeries.
    BeginDatabaseCalls(*database, [calls, database] {
        SeriesCalls& c = *calls;
        c.serialTaken = database->GetNextAvailableSerialNumber(c.serial);
        if (!c.serialTaken) {
            c.serialUnderWay = database->LastSerialUnderWay();
            return;
        }
        c.reserved = database->GetUnusedMacAddressSeries(kAllocatedMacCount, c.macs);
        if (!c.reserved) {
            c.trouble = database->LastReservationTrouble();
            return;
        }
        // A reservation that brought some other number of addresses is not recorded; TakeInSeries
        // fails the run for it.
        if (c.macs.size() == static_cast<size_t>(kAllocatedMacCount))
            c.recorded = database->PermanentlyAllocateMacSeries(c.macs, SerialNumberText(c.serial), kPartNumber);
    });
    return false;  // the calls are taken in (TakeInDatabaseCalls), at once or in a later step
}

void CUpdateStateMachine_Trh::TakeInDatabaseCalls()
{
    // Moving the pointer out leaves the member empty, so the results are taken in once and a
    // further call finds nothing to do.
    const std::shared_ptr<SeriesCalls> calls = std::move(seriesCalls_);
    if (!calls)
        return;
    TakeInSeries(*calls);
    ConfigurationDue();
}

// Turns the results of the database calls into the run's identity. What was taken is noted before
// any later failure is handled, so a run that fails over its addresses still knows the serial
// number it used up.
void CUpdateStateMachine_Trh::TakeInSeries(const SeriesCalls& c)
{
    const std::string name = DeviceNameText();
    if (!c.serialTaken) {
        FailSerialNotAllocated(c.serialUnderWay);
        return;
    }
    SerialTaken = true;
    TakenSerial = c.serial;
    TakeNewSerialNumber(c.serial);
    // Addresses reserved before a failure stay 'PENDING': the failure names them.
    TakenMacs = c.macs;
    // When the reservation succeeded but the count is wrong, the database has no trouble to
    // report, so an empty one is logged.
    if (!c.reserved || c.macs.size() != static_cast<size_t>(kAllocatedMacCount)) {
        LogReservationFailure(c.reserved ? ReservationTrouble{} : c.trouble);
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return;
    }
    if (!c.recorded) {
        Log("MAC address(es) could not be allocated for %s", name.c_str());
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return;
    }
    // Addresses enter the provisioning record only once they are permanently recorded, so the
    // device is never given one that is merely reserved.
    Record.SetMacAddresses(c.macs);
    for (size_t i = 0; i < c.macs.size(); ++i)
        Debug_Print(4, "new MAC address, port %u = %s", static_cast<unsigned>(i + 1),
                    production::MacText(c.macs[i]).c_str());
    // Only the first of the three addresses is shown on the device object. A missed lock costs
    // that text and nothing else.
    if (CTarnholmNetAppliance* trh = Trh()) {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (lock)
            trh->AllocatedMacText = production::MacText(c.macs.front());
    }
    IdentityAllocated = 1;
    // A number from the database has to pass the same test as one the unit brought along; an
    // implausible one still fails the run here.
    CheckSerialNumber(c.serial);
}

void CUpdateStateMachine_Trh::TakeNewSerialNumber(uint32_t serial)
{
    Debug_Print(4, "new serial number = %s", SerialNumberText(serial).c_str());
    if (CTarnholmNetAppliance* trh = Trh()) {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (lock)
            trh->SerialNumber = serial;
    }
    // Set whether or not the device object could be locked, because this record is what gets sent
    // to the unit.
    Record.SetSerialNumber(serial);
}

// A plausible number changes nothing. An implausible one is written to the record as 0 in
// engineering mode and the run goes on; otherwise it fails the run.
void CUpdateStateMachine_Trh::CheckSerialNumber(uint32_t serial)
{
    if (CV_IsPlausibleSerialNumber(serial))
        return;
    if (CTarnholmNetAppliance* trh = Trh()) {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (lock)
            trh->SerialInvalid = 0;
    }
    if (Engineering) {
        Record.SetSerialNumber(0);
    } else {
        Log("%s doesn't have a valid serial number.  Return to engineering for reprogramming.",
            DeviceNameText().c_str());
        Fail(PRG_ERR_BAD_SERIAL_NUM);
    }
}

// ---------------------------------------------------------------------------------
// Module files

int CUpdateStateMachine_Trh::SelectFirmwareFile(AddressSpaceList& spaces)
{
    FirmwareFilePath = FirmwareFolder + "/";
    ModuleDescription.clear();
    if (CTarnholmNetAppliance* trh = Trh()) {
        corva::TimedLock lock(trh->Mutex, kTrhMutexWaitMs, kTrhMutexFailure, kTrhCaller);
        if (lock)
            Module = trh->ModuleRequestRecord;
    }
    BlockSize = Module.blockSize;
    // The block size comes from the device and later serves as a divisor and as a copy length, so
    // zero and oversized values are refused before any file is chosen.
    if (BlockSize == 0 || BlockSize > kTrhMaxBlockSize)
        return SELECT_BAD_BLOCK_SIZE;
    if (Module.moduleFamilyId != kTrhModuleFamilyId) {
        Debug_Printf("D/L: invalid Tarnholm family ID %08x specified", static_cast<unsigned>(Module.moduleFamilyId));
        return SELECT_BAD_FAMILY;
    }
    for (const TrhFirmwareFile& file : kTrhFirmwareFiles) {
        if (file.moduleProductId != Module.moduleProductId)
            continue;
        FirmwareFilePath += file.fileName;
        ModuleDescription = Engineering ? file.engineeringDescription : file.productionDescription;
        // Only the chosen file's space is passed on, so LoadHexImage refuses data meant for
        // another module.
        spaces.push_back(file.space);
        return LOAD_OK;
    }
    Debug_Printf("D/L: invalid product ID %08x specified for HVL6K download",
                 static_cast<unsigned>(Module.moduleProductId));
    return SELECT_BAD_PRODUCT;
}

// Loads the chosen file into the image that SendBlock cuts into blocks. The members are emptied
// first and filled only after the decoding succeeded, so a refused file leaves no partial image.
// BlockSize must have been set by SelectFirmwareFile.
int CUpdateStateMachine_Trh::LoadHexImage(const AddressSpaceList& spaces)
{
    const std::string name = DeviceNameText();
    LoadErrorText.clear();
    BinaryImage.clear();
    ImageSize = 0;
    ImageCrc = 0;
    BlockCount = 0;
    std::vector<uint8_t> image;
    uint32_t size = 0;
    const int rc = DecodeModuleFile(FirmwareFilePath, spaces, image, size, LoadErrorText);
    if (rc != LOAD_OK)
        return rc;
    BinaryImage = std::move(image);
    ImageSize = size;
    // Rounds up: 1000 bytes in blocks of 512 give (1000 + 511) / 512 = 2 blocks, and 1024 bytes
    // also give 2.
    BlockCount = BlockSize ? (ImageSize + BlockSize - 1) / BlockSize : 0;
    // This CRC covers the whole image and is separate from the one SendBlock puts into each block.
    ImageCrc = CRC32_Buffer(BinaryImage.data(), ImageSize);
    Debug_Print(4, "(%s) CRC32 of image = %lX, image size = %lu, server blocksize = %u, blocks = %u", name.c_str(),
                static_cast<unsigned long>(ImageCrc), static_cast<unsigned long>(ImageSize),
                static_cast<unsigned>(BlockSize), static_cast<unsigned>(BlockCount));
    Debug_Print(5, "(%s) hex file load/processing completed.", name.c_str());
    return LOAD_OK;
}

// Shared by the check at the start and the load at the module request, so both judge a file by the
// same rules. It changes no member; the image and its size are written on success only, and the
// reason may stay empty on failure.
int CUpdateStateMachine_Trh::DecodeModuleFile(const std::string& path, const AddressSpaceList& spaces,
                                              std::vector<uint8_t>& imageOut, uint32_t& sizeOut,
                                              std::string& why) const
{
    const std::string name = DeviceNameText();
    Debug_Print(5, "(%s) begin download hex file = %s", name.c_str(), path.c_str());

    IntelHexFile hex;
    if (!hex.DecodeFile(path))
        return LOAD_OPEN_FAILED;
    if (!HexFileUsable(hex, why))
        return LOAD_DECODE_ERROR;

    static constexpr HexLayoutTexts kTexts{
        "ERROR: found HEX file address (%lx) not assigned to a pre-defined address space!",
        "%sunprogrammed space detected, starting at addr = %lx, size = %u, vector position = %lu", true};
    HexLayout layout;
    switch (LayOutHexImage(hex, spaces, name, kTexts, layout)) {
    case HexLayoutResult::LaidOut:
        break;
    case HexLayoutResult::UnassignedAddress: {
        char text[96];
        std::snprintf(text, sizeof text, "address 0x%08lX lies outside the module's address space",
                      static_cast<unsigned long>(layout.unassignedAddress));
        why = text;
        return LOAD_OUTSIDE_SPACE;
    }
    // Gives the same code as an unassigned address but sets no reason of its own.
    case HexLayoutResult::Overlap:
        return LOAD_OUTSIDE_SPACE;
    }
    imageOut = std::move(layout.image);
    // SendBlock and the CRC read this many bytes straight from the image's memory, so the size
    // must not exceed the image's length.
    sizeOut = static_cast<uint32_t>(layout.end);
    return LOAD_OK;
}
