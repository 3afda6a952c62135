// The update sequence of the newer device platform.
//
// A run: security handshake with the device key (START_DEVICE, DO_TARNHOLM_AUTH,
// WAIT_TARNHOLM_AUTH), the programming command until the device asks for its
// configuration (START_UPDATE, WAIT_CONFIG), the provisioning record until it asks for
// its options (SEND_CONFIGURATION), the option bits until it asks for a module or reports
// that it is done (SEND_OPTIONS); then for every module it asks for: choose the module
// file, turn its Intel HEX into a binary image (INIT_MODULE), announce the image
// (SEND_READY) and answer its block requests one by one (PERFORM_DOWNLOAD), then wait for
// the next module request or the completion report (WAIT_MODULE, where a repeated request
// for the block past the module's end means the end of module was lost and gets it
// again); after the completion report, acknowledge it for 10 s while the device restarts
// (POST_PROGRAMMING_DELAY) and end COMPLETED. Any state may end in FAILURE.
//
// The device's side reaches the machine as newer-platform replies that the reply
// dispatcher decrypts into the device object (a CTarnholmNetAppliance) and announces by
// reply id: 201/203 the authentication answer, 83 the configuration request, 84 the
// options request, 98 a module request, 82 a next-block request, 99 the completion
// report; status reports (acknowledgement codes 9-12, 14) end the run through the
// base's status events.
//
// The production database: where the provisioning needs a new serial number or MAC
// addresses, the machine asks the UpdateIdentityDatabase the dialog installs. Engineering
// mode never asks it (serial number 0, no MAC addresses). A run outside engineering mode
// that needs a new identity while no database is installed fails with
// PRG_ERR_MAC_SERIAL_ALLOC: the machine never invents an identity.
//
// Module files: a firmware run decodes every module file it can need in START_DEVICE (one
// a step), before it sends anything, and refuses the run on a corrupt one; INIT_MODULE decodes the
// requested file again to load it (and refuses it again should it have changed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "flashwright/downloadcommands.h"
#include "flashwright/hexlayout.h"
#include "flashwright/updatemachine.h"

// The production database calls the provisioning makes (engineering mode makes none).
// Each answers true on success and reports its own failures.
class UpdateIdentityDatabase : public virtual DatabaseCallRunner {
public:
    virtual ~UpdateIdentityDatabase() = default;
    // The next serial number of the day.
    virtual bool GetNextAvailableSerialNumber(uint32_t& serialNumber) = 0;
    // Reserves the `count` lowest free MAC addresses, appended to `macs` in order.
    virtual bool GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs) = 0;
    // Records `macs` (ports 1, 2, ... in order) permanently for the unit.
    virtual bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs,
                                              const std::string& serialNumberText, const std::string& partNumber) = 0;
    // Why the last reservation failed (none told apart unless the database knows).
    virtual ReservationTrouble LastReservationTrouble() const { return {}; }
    // The serial number the last GetNextAvailableSerialNumber was taking when the server's
    // answer was lost: the server may have taken it once it finished. None otherwise.
    virtual std::optional<uint32_t> LastSerialUnderWay() const { return std::nullopt; }
};

// The module files of module family 372.
struct TrhFirmwareFile {
    uint16_t moduleProductId;
    const char* fileName;
    const char* engineeringDescription;
    const char* productionDescription;
    AddressSpace space;
};
extern const TrhFirmwareFile kTrhFirmwareFiles[3];
constexpr uint16_t kTrhModuleFamilyId = 372;
constexpr uint16_t kTrhMaxBlockSize = 768;
// The programming flags of a run that updates the text segment only, and its module.
constexpr uint32_t kTextSegmentOnlyFlags = 4;
constexpr uint16_t kTextSegmentProductId = 12;

class CUpdateStateMachine_Trh : public CUpdateStateMachine {
public:
    // Results of SelectFirmwareFile and LoadHexImage.
    enum : int {
        LOAD_OK = 0,
        LOAD_OPEN_FAILED = -1,        // the file could not be opened
        SELECT_BAD_FAMILY = -2,       // module family other than 372
        SELECT_BAD_PRODUCT = -3,      // unknown module product
        SELECT_BAD_BLOCK_SIZE = -4,   // block size 0 or above 768
        LOAD_OUTSIDE_SPACE = -4,      // a decoded address lies in none of the spaces
        LOAD_DECODE_ERROR = -5,       // the decoder reported an error, no end-of-file record, or no data
    };

    // Time-outs and periods, milliseconds.
    static constexpr uint64_t kAuthTimeoutMs = 2500;
    static constexpr uint64_t kConfigRequestTimeoutMs = 400000;
    static constexpr uint64_t kProgrammingCommandPeriodMs = 3000;
    static constexpr uint64_t kOptionsRequestTimeoutMs = 10000;
    static constexpr uint64_t kConfigurationPeriodMs = 3000;
    static constexpr uint64_t kModuleRequestTimeoutMs = 10000;
    static constexpr uint64_t kOptionsPeriodMs = 3000;
    static constexpr uint64_t kNextModuleTimeoutMs = 400000;
    static constexpr uint64_t kBlockRequestTimeoutMs = 60000;
    static constexpr uint64_t kBlockSilenceMs = 20000;
    static constexpr uint64_t kModuleTimeoutMs = 900000;
    static constexpr uint64_t kPostProgrammingDelayMs = 10000;
    static constexpr uint64_t kCompletedAckPeriodMs = 500;

    // `device` should be a CTarnholmNetAppliance (the dialog creates this machine only for
    // a device whose IsTarnholm is true); with any other object the run fails where it
    // first needs the platform's download state.
    explicit CUpdateStateMachine_Trh(std::shared_ptr<CNetAppliance> device);
    ~CUpdateStateMachine_Trh() override;

    void Step() override;
    bool UsesLegacyProgramming() const override;  // false
    int GetPlatform() const override;             // 2
    // The base steps, then zeroes the provisioning record and the download options.
    void Reset() override;
    // Consumes the abort-requested flag: outside IDLE, FAILURE, COMPLETED and DELETE logs
    // "%s - update process aborted.", fails with PRG_ERR_USER_ABORT, sends the download
    // abort and answers true.
    bool CheckAbort() override;

    // The provisioning: keeps an acceptable device identity, otherwise allocates a serial
    // number and three MAC addresses (engineering mode: zero serial, no MACs); checks the
    // serial number. Ends the run in FAILURE on an error. True when the configuration may
    // be handed over now (or the run failed); false when the database calls are taken in
    // by TakeInDatabaseCalls, which hands over.
    bool AllocateSerialAndMacSeries();
    // Hands over to SEND_CONFIGURATION unless the run failed.
    void ConfigurationDue();
    // What the identity's database calls did.
    struct SeriesCalls {
        bool serialTaken = false;
        uint32_t serial = 0;
        std::optional<uint32_t> serialUnderWay;  // not taken: the one the lost statement carried
        bool reserved = false;
        std::vector<corva::MacAddress> macs;
        ReservationTrouble trouble;
        bool recorded = false;
    };
    void TakeInDatabaseCalls() override;
    void TakeInSeries(const SeriesCalls& calls);
    // A new serial number for the device object and the record.
    void TakeNewSerialNumber(uint32_t serial);
    // Fails the run when `serial` is no serial number a unit may carry (engineering mode
    // zeroes it instead).
    void CheckSerialNumber(uint32_t serial);
    // Chooses the module file for the device's current module request (appends its
    // address space to `spaces`): 0, or SELECT_BAD_... .
    int SelectFirmwareFile(AddressSpaceList& spaces);
    // Loads the chosen file into the binary image over `spaces`: 0, or LOAD_... . On a
    // negative result no image is kept (LoadErrorText tells why, where it is known).
    int LoadHexImage(const AddressSpaceList& spaces);
    // Decodes and lays out `file` from the firmware folder when the programming flags can
    // ask for it (every file, or the text segment's alone with flags 4); START_DEVICE
    // checks them all, one a step, before the run sends anything. A file that is not there
    // is left to the module request. A refused file fails the run (PRG_ERR_HEX_CHECKSUM
    // for a file that decodes with faults, PRG_ERR_NO_FW_FILE otherwise) with the file and
    // the reason in the log, and the answer is false.
    bool CheckModuleFile(const TrhFirmwareFile& file);

    // ---- settings the dialog writes before it starts the run ----

    // The provisioning record (the machine fills serial number, MAC count and addresses)
    // and the option bits.
    ProvisioningRecord Record{DownloadForm::Newer};
    DownloadOptions Options;
    // The production database (not owned); null: none connected.
    UpdateIdentityDatabase* Database = nullptr;

    // ---- the current module ----

    std::vector<uint8_t> BinaryImage;  // ImageSize bytes of it are the image
    DownloadBlock Block{DownloadForm::Newer};
    uint16_t BlockSize = 0;
    TarnholmModuleRequest Module;  // the module request being served
    // Why the last load was refused, when the decoder said ("1 Error: ...").
    std::string LoadErrorText;

private:
    // The platform's device object, or null.
    CTarnholmNetAppliance* Trh() const;

    void DoStartDevice();
    void DoAuth();
    void DoWaitAuth();
    void DoStartUpdate();
    void DoWaitConfig();
    void DoSendConfiguration();
    void DoSendOptions();
    void DoWaitModule();
    void DoInitModule();
    void DoSendReady();
    void DoPerformDownload();
    void DoPostProgrammingDelay();
    void DoVerifyDevice();

    // Sends block `block` (or, past the image, the end of the module) for a request with
    // repeat count `count`. True when the module ended.
    bool SendBlock(uint32_t block, uint8_t count);
    // WAIT_MODULE: the device asked again (count raised) for the block past the module's
    // end, so the end of module it waits for was lost: send it again.
    void AnswerRepeatedEnd();
    // Decodes the module file at `path` and lays it out over `spaces`: LOAD_OK with the
    // image's bytes and size, or LOAD_... with the reason in `why` where it is known.
    int DecodeModuleFile(const std::string& path, const AddressSpaceList& spaces, std::vector<uint8_t>& image,
                         uint32_t& size, std::string& why) const;
    // Logs why the module file at `path` is refused and fails the run with its error.
    void RefuseModuleFile(int rc, const std::string& path, const std::string& why);
    // Arms 99 and 98: the device's completion report or its next module request.
    void ArmModuleEvents();
    void ClearModuleImage();
    void ZeroProvisioning();

    size_t filesChecked_ = 0;  // START_DEVICE: module files checked so far
    // The identity's database calls, until they are taken in.
    std::shared_ptr<SeriesCalls> seriesCalls_;
    uint32_t endBlock_ = 0;    // the block past the end of the module last ended
};
