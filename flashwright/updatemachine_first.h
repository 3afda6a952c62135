// The update sequence of the first device platform.
//
// A run: the password test (TEST_PASSWORD, VERIFY_PASSWORD), the programming command -
// or, for firmware older than 5.14.38, a reset into the boot loader - until the device
// announces its download (START_UPDATE, WAIT_DL_ANNOUNCE); then the download pending
// until the device asks for its configuration or reports completion (SEND_PENDING). For
// each configuration request: a new identity from the production database when the device
// has none, the provisioning record until it asks for its options (SEND_CONFIGURATION),
// the options until it asks for the framework or a module (SEND_OPTIONS); the module file
// is split into its Intel HEX records (INIT_MODULE), the begin download announces size and
// CRC (SEND_READY), and the device's next-block and repeat-block requests are answered
// with numbered blocks of whole records (PERFORM_DOWNLOAD) until the end of the module,
// after which the download pending starts over. The completion report ends the run
// COMPLETED after a 4 s delay (POST_PROGRAMMING_DELAY). The device restarts after that
// report: when the report is lost the pending goes unanswered, and after a module's end
// the device is looked for by its announcement (asked for by discovery), which completes
// the run when it carries another firmware and the identity the run gave the unit; after
// the time a restart takes the run fails saying every module went and naming that
// identity. A provisioning-only run answers the module request with the download abort
// and a reset instead.
//
// The device's side reaches the machine as programming packets that the reply thread
// turns into the device object's download state (a CTzk1000NetAppliance): 261 the
// announcement, 83 the configuration request, 84 the options request, 80/98 the
// framework and module requests, 82/81 the next-block and repeat-block requests, 99 the
// completion report; status reports (acknowledgement codes 9-14) end the run through the
// base's status events.
//
// Block numbering: block q always carries the records of block q, whichever way the
// device got there (a fresh module, a repeat, or starting over at block 1 after the begin
// download was sent again); the split of the records into blocks is fixed when the file
// is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "flashwright/downloadcommands.h"
#include "flashwright/updatemachine.h"
#include "flashwright/updatemachine_trh.h"

class CTzk1000NetAppliance;

// The production database calls of this platform's provisioning (engineering mode makes
// none): one serial number and one MAC address per unit. Each answers true on success and
// reports its own failures.
class FirstIdentityDatabase : public virtual DatabaseCallRunner {
public:
    virtual ~FirstIdentityDatabase() = default;
    virtual bool GetNextAvailableSerialNumber(uint32_t& serialNumber) = 0;
    virtual bool GetUnusedMacAddress(corva::MacAddress& mac) = 0;
    virtual bool PermanentlyAllocateMacAddress(const corva::MacAddress& mac, const std::string& serialNumberText,
                                               const std::string& partNumber) = 0;
    // Why the last reservation failed (none told apart unless the database knows).
    virtual ReservationTrouble LastReservationTrouble() const { return {}; }
    // The serial number the last GetNextAvailableSerialNumber was taking when the server's
    // answer was lost: the server may have taken it once it finished. None otherwise.
    virtual std::optional<uint32_t> LastSerialUnderWay() const { return std::nullopt; }
};

class CUpdateStateMachine_Freescale : public CUpdateStateMachine {
public:
    // Results of LoadHexImage.
    enum : int {
        LOAD_OK = 0,
        LOAD_OPEN_FAILED = -1,      // the file could not be opened
        LOAD_SHORT_READ = -2,       // fewer characters read than the file's size
        LOAD_RECORD_TOO_LONG = -3,  // a record text longer than 256 characters
        LOAD_OUTSIDE_SPACE = -4,    // a decoded address in none of the spaces
        LOAD_DECODE_ERROR = -5,     // the decoder found fault with the file, no end-of-file record, or no data
    };

    // Time-outs and periods, milliseconds.
    static constexpr uint64_t kPasswordWaitMs = 500;
    static constexpr uint64_t kAnnounceTimeoutMs = 360000;
    static constexpr uint64_t kProgrammingCommandPeriodMs = 20000;
    static constexpr uint64_t kConfigRequestTimeoutMs = 400000;
    static constexpr uint64_t kPendingPeriodMs = 10000;
    static constexpr uint64_t kOptionsRequestTimeoutMs = 10000;
    static constexpr uint64_t kConfigurationPeriodMs = 3000;
    static constexpr uint64_t kModuleRequestTimeoutMs = 10000;
    static constexpr uint64_t kOptionsPeriodMs = 3000;
    static constexpr uint64_t kBlockRequestTimeoutMs = 60000;
    static constexpr uint64_t kBlockSilenceMs = 20000;
    static constexpr uint64_t kModuleTimeoutMs = 900000;
    static constexpr uint64_t kPostProgrammingDelayMs = 4000;
    // After a module's end: the device that answers no download pending for this long
    // may have restarted into its new firmware (its completion report lost); it is then
    // asked for its announcement every kRestartDiscoverPeriodMs until kRestartLookMs more
    // have passed.
    static constexpr uint64_t kRestartSilenceMs = 25000;
    static constexpr uint64_t kRestartLookMs = 60000;
    static constexpr uint64_t kRestartDiscoverPeriodMs = 5000;
    static constexpr uint64_t kPortDrainMs = 1000;
    static constexpr uint64_t kResetPauseMs = 100;

    // Characters of records a block carries (and its CRC covers): over a USB port, else.
    static constexpr size_t kUsbBlockCapacity = DownloadBlock::kFirstUsbCrcLength;
    static constexpr size_t kBlockCapacity = DownloadBlock::kFirstTextCapacity;
    static constexpr const char* kPartNumber = "TZK1000";

    // `device` should be a CTzk1000NetAppliance (the dialog creates this machine for every
    // device whose IsTarnholm is false); with any other object the run fails where it
    // first needs the download state.
    explicit CUpdateStateMachine_Freescale(std::shared_ptr<CNetAppliance> device);
    ~CUpdateStateMachine_Freescale() override;

    void Step() override;
    // The device's application firmware is older than 5.14.38.
    bool UsesLegacyProgramming() const override;
    int GetPlatform() const override;  // 1
    // The base steps, then zeroes the provisioning record and the download options.
    void Reset() override;
    // The base's, and forgets the module's records and their blocks.
    void ClearImage() override;

    // Chooses the file for the device's framework or module request; appends the module's
    // address spaces to `spaces`. 0, or a negative code naming the family.
    int SelectFirmwareFile(AddressSpaceList& spaces);
    // Splits the chosen file into records, fixes their blocks and, for a module with
    // address spaces, sets image size and CRC. 0, or LOAD_... .
    int LoadHexImage(const AddressSpaceList& spaces);
    // Builds block `number` (1 first) into `block`: 1, or 0 when the module has no such
    // block (every record was sent).
    int BuildDownloadBlock(DownloadBlock& block, uint32_t number);

    // ---- settings the dialog writes before it starts the run ----

    ProvisioningRecord Record{DownloadForm::First};
    DownloadOptions Options;
    // The production database (not owned); null: none connected.
    FirstIdentityDatabase* Database = nullptr;

    // ---- the current module ----

    DownloadBlock Block{DownloadForm::First};
    std::vector<std::string> HexRecords;
    uint32_t NextRecord = 0;
    // Why the last load was refused, when the decoder said ("1 Error: ...").
    std::string LoadErrorText;

private:
    CTzk1000NetAppliance* Tzk() const;
    bool OverUsbPort() const;
    uint16_t ReplyPort() const;

    void DoStartDevice();
    void DoTestPassword();
    void DoVerifyPassword();
    void DoStartUpdate();
    void DoWaitAnnounce();
    void DoSendPending();
    // The run's end once the device reported (or showed) that it has every module.
    void EndWithCompletion(const char* how);
    // SEND_PENDING after a module's end: the device's announcement with another firmware
    // and the identity it was given ends the run; after the restart's time a failure tells
    // what is known.
    void LookForRestartedDevice();
    // The identity the device should hold after this run, as text ("serial number S and
    // MAC address M"), and the MAC address it should announce.
    std::string ExpectedIdentityText() const;
    corva::MacAddress ExpectedMac() const;
    void DoSendConfiguration();
    void DoSendOptions();
    void DoInitModule();
    void DoProvisioningReset();
    void DoSendReady();
    void DoPerformDownload();

    // A module file the device may ask for, and its address spaces.
    struct CheckedFile {
        std::string name;  // under the firmware folder
        AddressSpaceList spaces;
    };
    // Every file SelectFirmwareFile can choose for this device (its family id and firmware
    // as known now), each once.
    std::vector<CheckedFile> ModuleFilesOfDevice() const;
    // Loads a file that is present as its module request would; a file that cannot be used
    // fails the run. A missing one is left to the request that needs it.
    void CheckModuleFile(const CheckedFile& file);
    // Fails the run with why the file at `path` could not be loaded (LOAD_... `result`).
    void RefuseModuleFile(int result, const std::string& path);

    // The new identity the configuration request asked for: kIdentityKept (none was
    // needed), kIdentityAllocated, kIdentityFailed (the run failed), or kIdentityPending
    // (the database calls run on; the step they are taken in sets identityOutcome_).
    enum : int { kIdentityFailed = -1, kIdentityKept = 0, kIdentityAllocated = 1, kIdentityPending = 2 };
    int AllocateIdentity();
    // What the identity's database calls did.
    struct IdentityCalls {
        bool newUnit = false;  // a serial number and a MAC address; else a serial number only
        corva::MacAddress currentMac{};
        bool serialTaken = false;
        uint32_t serial = 0;
        std::optional<uint32_t> serialUnderWay;  // not taken: the one the lost statement carried
        bool macReserved = false;
        corva::MacAddress mac{};
        ReservationTrouble trouble;
        bool recorded = false;
    };
    void TakeInDatabaseCalls() override;
    int TakeInIdentity(const IdentityCalls& calls);
    // Builds block `q` and sends it (code 93, or 92 when `repeat`); at the end of the
    // module sends the end of module and hands over to SEND_PENDING. True when the module
    // ended.
    bool SendBlock(uint32_t q, bool repeat);
    void FailSequence(uint32_t q);
    void ZeroProvisioning();

    // An identity was taken (or asked for) in this run: the configuration already holds it.
    bool identityTaken_ = false;
    std::shared_ptr<IdentityCalls> identityCalls_;
    bool awaitingIdentity_ = false;
    int identityOutcome_ = kIdentityKept;
    // The first record of each block, fixed when the file is loaded.
    std::vector<uint32_t> blockStarts_;
    // Provisioning only: the reset's phases (0 abort not sent, 1 draining the port,
    // 2 pausing) and when the current phase began.
    int resetPhase_ = 0;
    uint64_t resetPhaseSince_ = 0;
    // Modules whose end was sent in this run; the firmware the device ran before it, its
    // MAC address then, and when the restarted device was last asked for its announcement.
    uint32_t modulesEnded_ = 0;
    std::array<uint8_t, 3> firmwareBefore_{};
    corva::MacAddress macBefore_{};
    uint64_t lastDiscoverTime_ = 0;
    // What the device announced last since the last module's end.
    bool heardAfterModules_ = false;
    std::array<uint8_t, 3> announcedFirmware_{};
    corva::MacAddress announcedMac_{};
    // START_DEVICE: the module files to check before anything is sent, and how many were.
    std::vector<CheckedFile> filesToCheck_;
    size_t filesChecked_ = 0;
};
