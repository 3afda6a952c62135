// The device object of the newer device platform: every device heard through the
// newer-platform header whose family has no first-platform class.
//
// A CTarnholmNetAppliance is a master-clock object (it holds every master-clock section
// too) and adds: the remembered log-in password (up to 32 characters), the installed
// options, the encrypted configuration blocks, the platform's status records, the eight
// PTP unicast master tables, the records of the platform's download protocol and the
// production-test block. The per-device key that opens the encrypted payloads is the
// base object's KeyStore (set by CV_SetDeviceKey at log-in; wiped when replaced and when
// the object is destroyed).
//
// Encrypted blocks are kept as the whole decrypted payload: bytes 0-11 are the field in
// which requests carry the guard word and zeros, the section follows, and requests send
// the block back the same way. No byte-order conversion is applied to them.
//
// Status records 215-219 are kept at the byte positions of their reply payload, with
// multi-byte numbers converted from big-endian to host order (little-endian, as the
// master-clock records); floating-point values and texts are kept as received. Replies
// 220-223 fill parts of the master-clock status record and GNSS status block the same way.
//
// Writers: the reply thread, through the Store... functions, each of which takes `Mutex`
// (1000 ms), checks the payload's length first and wakes the reply's key only when it
// stored something. The log-in writes the password and the key on the user-interface
// thread under the same mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvalink/bytefields.h"
#include "corvalink/netappliance.h"
#include "corvalink/tzk1000.h"

// Further results of the Store... functions (see TzkStoreResult for the others).
enum TarnholmStoreResult : int {
    // An encrypted reply arrived while the object holds no key: it cannot be read and
    // is dropped (nothing stored, nobody woken).
    TARNHOLM_STORE_NO_KEY = -5,
    TARNHOLM_STORE_CRYPTO_FAILED = -6,  // the cipher failed: dropped
};

// `TarnholmOptions`, first byte.
enum : uint8_t {
    TARNHOLM_OPTION_PTP = 0x01,
    TARNHOLM_OPTION_VIDEO = 0x02,
    TARNHOLM_OPTION_SFP = 0x04,
    TARNHOLM_OPTION_SYNC_INPUT = 0x08,
    TARNHOLM_OPTION_TC_GENERATOR = 0x10,
    TARNHOLM_OPTION_TC_READER = 0x20,
    TARNHOLM_OPTION_AUDIO = 0x40,
};
// `TarnholmOptions`, second byte.
enum : uint8_t {
    TARNHOLM_OPTION2_FREQUENCY_OUTPUT = 0x01,
};

// The download protocol's "module wanted" record (reply 0x8062), numbers in host order.
struct TarnholmModuleRequest {
    uint16_t moduleFamilyId = 0;
    uint16_t moduleProductId = 0;
    std::array<uint8_t, 3> bootLoaderVersion{};
    uint16_t blockSize = 0;
};

// The download protocol's "next block wanted" record (reply 0x8052).
struct TarnholmNextBlock {
    uint8_t repeatCount = 0;
    uint16_t requestedBlock = 0;
};

class CTarnholmNetAppliance : public CTzk1000NetAppliance {
public:
    // ---- sizes ----
    static constexpr size_t kPasswordCapacity = 32;  // characters, without the terminator
    static constexpr size_t kOptionsSize = 8;
    static constexpr size_t kOptionExtensionSize = 4;
    static constexpr size_t kQgateCfgSize = 248;
    static constexpr size_t kNetCfgSize = 902;
    static constexpr size_t kNtpClientCfgSize = 315;
    static constexpr size_t kNtpServerCfgSize = 83;
    static constexpr size_t kNtpAuthBlockSize = 586;
    static constexpr size_t kPtpCfgSize = 917;
    static constexpr size_t kUser2CfgSize = 265;
    static constexpr size_t kRefPriCfgSize = 148;
    static constexpr size_t kPtpUnicastTableSize = 211;
    static constexpr size_t kPtpUnicastTableCount = 8;
    static constexpr size_t kProductionTestSize = 114;
    // Status records, at the byte positions of their payloads.
    static constexpr size_t kStatus215Size = 946;  // 48 bytes, text at 48, entries from 82
    static constexpr size_t kStatus215TextOffset = 48;
    static constexpr size_t kStatus215TextLength = 32;
    static constexpr size_t kStatus215EntryOffset = 82;
    static constexpr size_t kStatus215EntrySize = 108;
    static constexpr size_t kStatus215EntryCount = 8;
    static constexpr size_t kStatus216Size = 27;
    static constexpr size_t kStatus217Size = 129;
    static constexpr size_t kStatus217TextOffset = 22;
    static constexpr size_t kStatus217TextLength = 64;
    static constexpr size_t kStatus218Size = 124;
    static constexpr size_t kStatus219EntrySize = 7;
    static constexpr size_t kStatus219EntryCount = 4;
    static constexpr size_t kStatus219Size = kStatus219EntrySize * kStatus219EntryCount;
    // The newer-platform announcement payload must reach its DHCP byte.
    static constexpr size_t kAnnouncementLength = 252;

    // ---- reply ids (waiter keys) ----
    static constexpr uint16_t kKeyAnnouncement = 1;
    static constexpr uint16_t kKeyNextBlock = 82;
    static constexpr uint16_t kKeyConfigurationRequest = 83;
    static constexpr uint16_t kKeyModuleRequest = 98;
    static constexpr uint16_t kKeyAuthenticated = 201;
    static constexpr uint16_t kKeyPasswordChanged = 203;
    static constexpr uint16_t kKeyNetCfg = 204;
    static constexpr uint16_t kKey205 = 205;  // armed with the others; no reply wakes it
    static constexpr uint16_t kKeyUser2Cfg = 206;
    static constexpr uint16_t kKeyQgateCfg = 207;
    static constexpr uint16_t kKeyNtpClientCfg = 208;
    static constexpr uint16_t kKeyNtpServerCfg = 209;
    static constexpr uint16_t kKeyNtpAuthClient = 210;
    static constexpr uint16_t kKeyNtpAuthServer = 211;
    static constexpr uint16_t kKeyPtpCfg = 212;
    static constexpr uint16_t kKeyRefPriCfg = 213;
    static constexpr uint16_t kKeyStatusFirst = 215;  // 215-223: status replies 0x80D7-0x80DF
    static constexpr uint16_t kKeyStatusLast = 223;
    static constexpr uint16_t kKeyProductionTest = 224;
    static constexpr uint16_t kKeyPtpUnicastFirst = 262;  // + table index 0-7

    // Family 2072 is kept with "HVL6000 Master Reference"; any other becomes 0 with
    // "Unknown Tarnholm device". Every member below starts cleared.
    explicit CTarnholmNetAppliance(uint32_t familyId);
    // Wipes the password (the base wipes the key).
    ~CTarnholmNetAppliance() override;

    // ---- virtual operations ----
    bool IsTzk1000() const override;
    bool IsTarnholm() const override;
    bool HasAnnounceFlag0() const override;  // false
    bool HasAnnounceFlag6() const override;  // false
    bool HasAnnounceFlag7() const override;  // false
    bool HasAnnounceFlag4() const override;  // true: the processor is a K66
    bool HasAnnounceFlag5() const override;  // false
    bool HasAnnounceFlag1() const override;  // false
    bool HasPtp() const override;            // TarnholmOptions bit 0
    bool HasSyncInput() const override;      // TarnholmOptions bit 3
    bool RequiresPassword() const override;  // false
    // The master-clock list, then 207, 204, 205, 215, 201, 208, 209, 210, 211, 212, 206,
    // 203, 213, 217, 218 and 262-269.
    std::span<const uint16_t> BurstReplyIds() const override;
    // True once the announcement (reply 1) has arrived since it was armed.
    bool IsReady() override;
    // The newer-platform header (MAC at bytes 10-15) and the announcement payload; the
    // base parser is not used. False, and nothing changed, when either is too short.
    bool ParseAnnouncement(corva::ConstByteSpan header, corva::ConstByteSpan payload) override;
    // With a null text: CV_PASSWORD_OK when a password is held, CV_PASSWORD_NONE when
    // not. Otherwise stores the text (at most 32 characters) and answers CV_PASSWORD_OK;
    // a longer text is refused with CV_PASSWORD_TOO_LONG and changes nothing.
    int16_t SetPassword(const char* text) override;
    std::string GetPassword() const override;

    virtual bool IsTarnholmClass() const;
    // The master-clock copy (which ends with CopyFrom), then the options, the blocks, the
    // PTP unicast tables and the device key. Not the password, the status records, the
    // download records or the production-test block. Of a source that is not a
    // newer-platform object only the master-clock part is copied.
    bool CopyConfiguration(const CTzk1000NetAppliance& source) override;
    // The master-clock comparison, then the options, the blocks, the PTP unicast tables and
    // the device key, byte for byte. False for an object of another class.
    bool IsConfigurationEqual(const CTzk1000NetAppliance& other) const override;
    bool IsConfigurationDifferent(const CTzk1000NetAppliance& other) const override;

    // ---- log-in state (zero wait) ----
    // The device accepted the log-in (reply 201 arrived since it was armed).
    bool IsAuthenticated();
    // The device confirmed a password change (reply 203).
    bool IsPasswordChangeConfirmed();

    // The four Quillgate port entries of `TRHMQGATE_CFG`, field by field as their kinds
    // say; block bytes 0-3 and entry bytes 50-60 are not compared.
    bool IsQgateEqual(const CTarnholmNetAppliance& other) const;

    // ---- stores (reply thread) ----
    // `header` is the received 44-byte newer-platform header (its bytes 16-31 are the
    // vector of an encrypted payload), `payload` the bytes after it.

    // Any reply code this class adds (0x8052, 0x8053, 0x8062, 0x80CC-0x80D6, 0x80D7-0x80DF,
    // 0x80E0), routed to its store. TZK_STORE_NOT_HANDLED for any other code.
    int StoreTarnholmReply(uint16_t replyCode, corva::ConstByteSpan header, corva::ConstByteSpan payload);
    static bool IsTarnholmReply(uint16_t replyCode);

    // 0x80CC-0x80D5: the decrypted block replaces the object's block; wakes the block's
    // key. Dropped while no key is set.
    int StoreEncryptedBlock(uint16_t replyCode, corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // 0x80D6: decrypted byte 4 names the table (0-7); wakes 262 + index. Another index is
    // dropped.
    int StorePtpUnicastTable(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // 0x80E0: the decrypted block when it starts with the guard word; wakes 224.
    int StoreProductionTest(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // 0x8052 / 0x8053 / 0x8062: the download protocol's requests, each guard-checked; wake
    // 82 / 83 / 98.
    int StoreNextBlockRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    int StoreConfigurationRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    int StoreModuleRequest(corva::ConstByteSpan header, corva::ConstByteSpan payload);
    // 0x80D7-0x80DF (plain): status replies 215-223; wake 215-223.
    int StoreTarnholmStatus(uint16_t replyCode, corva::ConstByteSpan payload);

    // Decrypts the first `length` bytes of `payload` with the device key and the vector in
    // `header` into `out` (at least `length` bytes). TZK_STORE_OK; TZK_STORE_TOO_SHORT when
    // the header or payload is short; TARNHOLM_STORE_NO_KEY without a key;
    // TARNHOLM_STORE_CRYPTO_FAILED. On failure `out` is zeroed. The caller holds `Mutex`.
    int DecryptReply(corva::ConstByteSpan header, corva::ConstByteSpan payload, size_t length, uint8_t* out) const;

    // ---- fields (under `Mutex`) ----
    std::array<uint8_t, kOptionsSize> TarnholmOptions{};
    std::array<uint8_t, kOptionExtensionSize> OptionExtension{};
    TarnholmModuleRequest ModuleRequestRecord;
    TarnholmNextBlock NextBlock;
    std::array<uint8_t, kQgateCfgSize> QgateCfg{};                // `TRHMQGATE_CFG`
    std::array<uint8_t, kNetCfgSize> NetCfg{};                    // `TRHMNET_CFG`
    std::array<uint8_t, kStatus215Size> Status215{};
    std::array<uint8_t, kStatus216Size> Status216{};
    std::array<uint8_t, kNtpClientCfgSize> NtpClientCfg{};        // `TRHMNTPCLIENT_CFG`
    std::array<uint8_t, kNtpServerCfgSize> NtpServerCfg{};        // `TRHMNTPSERVER_CFG`
    std::array<uint8_t, kNtpAuthBlockSize> NtpAuthServer{};       // block of 0x80D3
    std::array<uint8_t, kNtpAuthBlockSize> NtpAuthClient{};       // block of 0x80D2
    std::array<uint8_t, kPtpCfgSize> PtpCfg{};                    // `TRHMPTP_CFG`
    std::array<uint8_t, kUser2CfgSize> User2Cfg{};                // `TRHMUSER2_CFG`
    std::array<uint8_t, kRefPriCfgSize> RefPriCfg{};              // `TRHMREFPRI_CFG`
    std::array<uint8_t, kStatus217Size> Status217{};
    // `TRHMPTPUNI_1` to `TRHMPTPUNI_8`: table k carries k in its byte 4.
    std::array<std::array<uint8_t, kPtpUnicastTableSize>, kPtpUnicastTableCount> PtpUnicast{};
    std::array<uint8_t, kStatus218Size> Status218{};
    std::array<uint8_t, kStatus219Size> Status219{};
    std::array<uint8_t, kProductionTestSize> ProductionTest{};
    // The first MAC address the update program allocated for the unit
    // ("%02X:%02X:%02X:%02X:%02X:%02X"); empty until then.
    std::string AllocatedMacText;

private:
    int StoreStatus215(corva::ConstByteSpan payload);
    int StoreStatus216(corva::ConstByteSpan payload);
    int StoreStatus217(corva::ConstByteSpan payload);
    int StoreStatus218(corva::ConstByteSpan payload);
    int StoreStatus219(corva::ConstByteSpan payload);
    int StoreStatus220(corva::ConstByteSpan payload);
    int StoreStatus221(corva::ConstByteSpan payload);
    int StoreStatus222(corva::ConstByteSpan payload);
    int StoreStatus223(corva::ConstByteSpan payload);
    // Under `Mutex`: decrypts `length` bytes into a scratch buffer and hands them to
    // `keep`, which stores what it accepts and answers the key to wake, or -1 to refuse
    // the reply (nothing stored, nobody woken). `what` names the reply in log lines.
    template <class Keep>
    int StoreDecrypted(const char* what, corva::ConstByteSpan header, corva::ConstByteSpan payload, size_t length,
                       Keep keep);

    CV_SecretText<kPasswordCapacity + 1> password_;
};
