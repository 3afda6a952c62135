/*
 * Turns calls such as "set the time" or "send this block" into request payloads and passes them to
 * the senders. A builder typically zero-fills a Payload, opens a DeviceSnapshot that takes the
 * device's mutex and copies its Route, releases the mutex, writes the password field or guard word
 * with the data behind it, and sends. Data that lives in the device object has to be copied
 * between opening the snapshot and Release(), while the caller's own data can be written
 * afterwards. Route.newer chooses between the standard and the encrypted sender where a request
 * exists on both platforms. CV_Discover stands apart: its caller supplies the route, so it takes
 * no snapshot.
 */
#include "corvalink/builders.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"

namespace {

// The %s is for the builder's name, which DeviceSnapshot hands to the lock right behind this
// format.
constexpr const char kDeviceMutexFailure[] = "%s - failure to obtain device object mutex";

// The family id scheme of the current families (2048-2072).

// Where the fields sit in the payloads.
constexpr size_t kPasswordField = 0;
constexpr size_t kAfterPassword = CV_PASSWORD_FIELD_SIZE;  // 12
// The same offset as kAfterPassword: section requests put their section number in the first byte
// behind the password field, and the section's data starts one byte later.
constexpr size_t kSectionByte = 12;
constexpr size_t kSectionData = 13;
constexpr size_t kTextTableGuard = 2;
// Counted from the start of the entry, not of the payload. With the entry placed at 13, the two
// words land at payload bytes 15 and 67.
constexpr size_t kAssignEntryFirstWord = 2;
constexpr size_t kAssignEntrySecondWord = 54;
// This offset holds in the device's key block and in the payload alike. The short form copies 282
// - 12 = 270 bytes and the long one 552 - 12 = 540; both request lengths leave 32 zero bytes
// behind the keys (314 - 282 and 584 - 552).
constexpr size_t kNtpKeysFirst = 12;
constexpr size_t kNtpKeysShortEnd = 282;  // exclusive
constexpr size_t kNtpKeysLongEnd = 552;   // exclusive

// A payload on its way; wiped when it goes, as most carry a password.
class Payload {
public:
    // The zero fill is part of the request format: builders that write less than the full length,
    // or nothing behind the password field, count on the remaining bytes going out as zero.
    explicit Payload(size_t length) : bytes_(length, 0) {}
    ~Payload()
    {
        // Running in the destructor, the wipe also covers the early error returns. An empty vector
        // may have no buffer, so it is skipped.
        if (!bytes_.empty())
            CV_WipeSecret("request payload", bytes_.data(), bytes_.size());
    }
    // Declaring the copy operations deleted also leaves the class without move operations.
    // Builders that learn the length late therefore hold a std::optional<Payload> and construct it
    // in place with emplace.
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    // The view stays valid as long as the Payload lives, because the vector is not resized after
    // construction.
    corva::ByteSpan Span() { return bytes_; }
    const uint8_t* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// The password text as the field takes it: at most 11 characters.
std::string_view PasswordText(const char* password)
{
    // A null password counts as an empty one, so the password field then goes out as zeros.
    if (!password)
        return {};
    // strnlen stops after 11 characters, so a longer text is cut without looking for its end: of
    // 14 characters the first 11 are kept, and byte 11 of the 12-byte field stays zero. The result
    // is a view into the caller's buffer and must not outlive it.
    return std::string_view(password, ::strnlen(password, CV_PASSWORD_TEXT_MAX));
}

// Bytes 0-11: the password, then zeros.
void PutPassword(corva::ByteSpan payload, const char* password)
{
    corva::setText(payload, kPasswordField, CV_PASSWORD_FIELD_SIZE, PasswordText(password));
}

// Bytes 0-11: the guard word least significant byte first, then zeros.
void PutGuardWord(corva::ByteSpan payload)
{
    // Clearing the whole field first gives bytes 4-11 their zeros, since the word covers just
    // bytes 0-3.
    corva::setZero(payload, kPasswordField, CV_PASSWORD_FIELD_SIZE);
    corva::setLe32(payload, kPasswordField, corva::CmdGuardWord());
}

// How a request reaches the device, and what the builders ask of it, copied out under
// its mutex.
struct Route {
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
    // Taken from IsTarnholm(). It decides between guard word and password, and between the
    // encrypted and the standard sender.
    bool newer = false;
};

// Holds the device's mutex while a builder copies what it needs out of the object.
class DeviceSnapshot {
public:
    // On success the constructor returns with the mutex still held, so a builder can go on reading
    // device fields until it calls Release(). On failure route keeps its defaults, which is why
    // builders test Error() before they use it.
    DeviceSnapshot(const CNetAppliance* device, const char* caller)
    {
        if (!device) {
            Debug_Printf("%s - no device, nothing sent", caller);
            error_ = CV_SEND_BAD_ARGUMENT;
            return;
        }
        // The lock sits in a std::optional because it can be built only once the device is known
        // to exist. The wait is limited, so a device held elsewhere makes the builder give up with
        // an error code instead of blocking for good.
        lock_.emplace(device->Mutex, kDeviceMutexWaitMs, kDeviceMutexFailure, caller);
        if (!*lock_) {
            error_ = CV_SEND_NO_DEVICE_MUTEX;
            return;
        }
        route.intf = device->Interface;
        route.transport = device->Transport;
        route.newer = device->IsTarnholm();
    }
    DeviceSnapshot(const DeviceSnapshot&) = delete;
    DeviceSnapshot& operator=(const DeviceSnapshot&) = delete;

    // 0, or the code to return.
    int Error() const { return error_; }
    // Lets go of the device before sending.
    void Release()
    {
        // With a null device there is no lock and this does nothing. Route is a copy, so it stays
        // readable afterwards, whereas spans or references into the device object must not be used
        // past this point.
        if (lock_)
            lock_->unlock();
    }

    Route route;

private:
    int error_ = CV_SEND_OK;
    std::optional<corva::TimedLock<corva::RecursiveTimedMutex>> lock_;
};

int SendStandard(const Route& route, const CNetAppliance* device, uint16_t command, const Payload* payload,
                 const CV_MagicPair& magic = CV_StandardMagic)
{
    // The two zeros take the places where CV_Discover passes all ones for the family and device
    // ids. Without a payload the sender gets a null pointer and length 0. CV_SendDisplayDigits is
    // the one caller that replaces the default magic pair.
    return CV_SendRequest(route.intf, route.transport, device, magic.word1, magic.word2, command, 0, 0,
                          payload ? payload->Data() : nullptr, payload ? payload->Size() : 0);
}

int SendNewerPlain(const Route& route, const CNetAppliance* device, uint16_t command)
{
    // The closing nullptr selects the form without an initialisation vector; there is no payload
    // to encrypt.
    return CV_SendCommand(route.intf, route.transport, device, command, nullptr, 0, nullptr);
}

int SendNewerEncrypted(const Route& route, const CNetAppliance* device, uint16_t command, const Payload& payload)
{
    return CV_SendSecureCommand(route.intf, route.transport, device, command, payload.Data(), payload.Size());
}

// The standard request whose payload is the password field followed by the bytes that
// `fill` writes from byte 12.
template <class Fill>
int SendWithPassword(const CNetAppliance* device, const char* caller, uint16_t command, size_t length,
                     const char* password, Fill fill)
{
    // Allocating ahead of the snapshot keeps this work outside the time the mutex is held.
    Payload payload(length);
    DeviceSnapshot snapshot(device, caller);
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    // From here on the mutex is free, so `fill` must not read the device object. The lambdas
    // passed in use the caller's arguments alone.
    PutPassword(payload.Span(), password);
    fill(payload.Span());
    return SendStandard(snapshot.route, device, command, &payload);
}

// The standard request whose payload is the password field followed by `bytes`.
int SendBytesWithPassword(const CNetAppliance* device, const char* caller, uint16_t command, size_t length,
                          const char* password, corva::ConstByteSpan bytes)
{
    // The bytes have to fit behind the 12-byte field: 8 clock-face bytes occupy 12-19 of a 20-byte
    // payload, and the 45-byte relay entry occupies 12-56 of 57.
    return SendWithPassword(device, caller, command, length, password,
                            [&](corva::ByteSpan p) { corva::setBytes(p, kAfterPassword, bytes.data(), bytes.size()); });
}

// A payload-less request of the standard kind.
int SendEmptyStandard(const CNetAppliance* device, const char* caller, uint16_t command)
{
    DeviceSnapshot snapshot(device, caller);
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    return SendStandard(snapshot.route, device, command, nullptr);
}

// The sender's "went out nowhere" codes overlap the meanings that two builders give -1
// and -2; those report it as CV_BUILD_NOT_SENT.
int KeepBuilderCodes(int rc)
{
    // Without this translation a sender's -2 would read as CV_BUILD_UNHANDLED_FAMILY and its -1 as
    // CV_BUILD_NO_DEVICE. Other results, 0 included, pass through unchanged.
    return rc == CV_SEND_NOTHING_SENT || rc == CV_SEND_NO_INTERFACE_LIST ? CV_BUILD_NOT_SENT : rc;
}

const CTzk1000NetAppliance* AsMasterClock(const CNetAppliance* device, const char* caller)
{
    // The cast tests the object's real class, which the family id alone does not prove. Callers
    // rule out a null device first, because the log line below dereferences it.
    const auto* tzk = dynamic_cast<const CTzk1000NetAppliance*>(device);
    if (!tzk)
        Debug_Printf("%s - device %s is not a master clock, nothing sent", caller, device->GetDeviceIdText().c_str());
    return tzk;
}

const CTarnholmNetAppliance* AsNewerPlatform(const CNetAppliance* device, const char* caller)
{
    const auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(device);
    if (!newer)
        Debug_Printf("%s - device %s is not a newer-platform device, nothing sent", caller,
                     device->GetDeviceIdText().c_str());
    return newer;
}

bool IsNtpFamily(uint32_t family)
{
    return family == 1 || family == 4 || family == 8;
}

// The newer platform's blocks: the whole block, copied under the device's mutex.
template <class Block>
int SendBlock(const CNetAppliance* device, const char* caller, uint16_t command, Block block)
{
    // DeviceSnapshot would also refuse a null device, but AsNewerPlatform runs earlier and
    // dereferences it when it logs.
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", caller);
        return CV_SEND_BAD_ARGUMENT;
    }
    const CTarnholmNetAppliance* newer = AsNewerPlatform(device, caller);
    if (!newer)
        return CV_SEND_BAD_ARGUMENT;
    // The length is known only once the block has been looked up under the mutex, so the payload
    // starts out empty. Declared before the snapshot, it is destroyed after it.
    std::optional<Payload> payload;
    DeviceSnapshot snapshot(device, caller);
    if (snapshot.Error())
        return snapshot.Error();
    // `bytes` points into the device object itself. It has to be copied before Release(), or
    // another thread could change the block halfway through.
    const corva::ConstByteSpan bytes = block(*newer);
    payload.emplace(bytes.size());
    corva::setBytes(payload->Span(), 0, bytes.data(), bytes.size());
    snapshot.Release();
    return SendNewerEncrypted(snapshot.route, device, command, *payload);
}

}  // namespace

// ---------------------------------------------------------------------------------

bool IsFirmwareAtLeast(const CNetAppliance& device, uint8_t major, uint8_t minor, uint8_t patch)
{
    // Newer-platform devices pass whatever version is asked for; their version numbers are not
    // compared.
    if (device.IsTarnholm())
        return true;
    const std::array<uint8_t, 3> wanted{major, minor, patch};
    // std::array compares element by element from the front, and the first difference decides.
    // Against 4.3.1, version 4.10.0 passes because 10 is above 3, and 4.3.0 fails on the last
    // number.
    return device.FirmwareVersion >= wanted;
}

int CV_Discover(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device)
{
    constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
    // Calls the sender directly rather than through SendStandard, which would put zeros where
    // discovery needs the all-ones ids.
    const int standard = CV_SendRequest(intf, transport, device, CV_StandardMagic.word1, CV_StandardMagic.word2,
                                        CMD_DISCOVER, kAllOnes, kAllOnes, nullptr, 0);
    // Sent whatever became of the standard request, so a failure of one kind does not keep the
    // other from going out.
    const int newer = CV_SendCommand(intf, transport, device, CMD_DISCOVER, nullptr, 0, nullptr);
    // A kind kept from the interface list (another thread held it past the wait) went out
    // on no adapter: its devices were not asked, whatever the other kind did, and the
    // caller must be able to tell the person so.
    if (standard == CV_SEND_NO_INTERFACE_LIST || newer == CV_SEND_NO_INTERFACE_LIST)
        return CV_SEND_NO_INTERFACE_LIST;
    if (standard == CV_SEND_OK || newer == CV_SEND_OK)
        return CV_SEND_OK;
    return standard;
}

int CV_SendNetworkConfig(const CNetAppliance* device, corva::ConstByteSpan record, const char* password)
{
    static const char* const kCaller = "CV_SendNetworkConfig";
    // A null password is refused here, while other builders turn it into a zeroed field; an empty
    // text does pass. A record longer than needed is accepted, and just its first 117 bytes are
    // used, which with the 12-byte field make up the 129.
    if (!device || !password || record.size() < CV_NETWORK_RECORD_LENGTH) {
        Debug_Printf("%s - %s missing, nothing sent", kCaller,
                     !device ? "device" : !password ? "password" : "network record");
        return CV_BUILD_NO_DEVICE;
    }
    const int rc = SendWithPassword(device, kCaller, CMD_SET_NETWORK_CONFIG, CV_NETWORK_CONFIG_LENGTH, password,
                                    [&](corva::ByteSpan p) {
                                        corva::setBytes(p, kAfterPassword, record.data(), CV_NETWORK_RECORD_LENGTH);
                                    });
    return KeepBuilderCodes(rc);
}

int CV_SendConfiguration(const CNetAppliance* device, const char* password, int section)
{
    static const char* const kCaller = "CV_SendConfiguration";
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", kCaller);
        return CV_BUILD_NO_DEVICE;
    }
    std::optional<Payload> payload;
    bool encrypted = false;
    uint16_t command = 0;
    // The mutex stays held through the building below, because family id, class-specific sections
    // and configuration record are all read from the device object.
    DeviceSnapshot snapshot(device, kCaller);
    if (snapshot.Error())
        return snapshot.Error();

    const uint32_t family = device->FamilyId;
    // Tested before IsTzk1000(), so a device with one of these family ids takes the record route
    // in any case.
    if (IsNtpFamily(family)) {
        // The record carries the password field the way the device class lays it out;
        // hand it the text already cut to the field.
        std::array<char, CV_PASSWORD_FIELD_SIZE> field{};
        const std::string_view text = PasswordText(password);
        // The text has at most 11 characters and the array started as zeros, so a terminating zero
        // always remains.
        std::memcpy(field.data(), text.data(), text.size());
        payload.emplace(CV_CONFIGURATION_LENGTH);
        const size_t built = device->BuildConfigurationRecord(section, payload->Span(), field.data());
        // Placed before the check of `built` so that the stack copy of the password is wiped on
        // the refusal path too.
        CV_WipeSecret("password", field.data(), field.size());
        if (built == 0) {
            Debug_Printf("%s - device %s built no configuration record for sequence %d, nothing sent", kCaller,
                         device->GetDeviceIdText().c_str(), section);
            return CV_SEND_BAD_ARGUMENT;
        }
        command = CMD_SET_CONFIGURATION;
    } else if (device->IsTzk1000()) {
        const CTzk1000NetAppliance* tzk = AsMasterClock(device, kCaller);
        if (!tzk)
            return CV_SEND_BAD_ARGUMENT;
        corva::ConstByteSpan data;
        // `data` becomes a view of the section inside the device object; it is copied into the
        // payload further down, still under the mutex.
        switch (section) {
        case 0: data = tzk->Cfg0; break;
        case 1: data = tzk->Cfg1; break;
        case 2: data = tzk->Cfg2; break;
        case 3: data = tzk->Cfg3; break;
        default:
            Debug_Printf("%s - section %d does not exist, nothing sent", kCaller, section);
            return CV_SEND_BAD_ARGUMENT;
        }
        encrypted = snapshot.route.newer;
        // On the newer platform the length is fixed at 451, which leaves 451 - 13 = 438 bytes for
        // the section; a shorter section is followed by zeros. On the first platform the request
        // is exactly as long as its section needs.
        payload.emplace(encrypted ? CV_CONFIG_SECTION_NEWER_LENGTH : kSectionData + data.size());
        if (encrypted)
            PutGuardWord(payload->Span());
        else
            PutPassword(payload->Span(), password);
        corva::setU8(payload->Span(), kSectionByte, static_cast<uint8_t>(section));
        corva::setBytes(payload->Span(), kSectionData, data.data(), data.size());
        command = CMD_SET_CONFIG_SECTION;
    } else {
        // `family` is a local copy, so the warning can be written after the mutex has been let go.
        snapshot.Release();
        Debug_Printf("*** WARNING *** the family ID %u is not handled here, configuration not sent!", family);
        return CV_BUILD_UNHANDLED_FAMILY;
    }
    snapshot.Release();

    // At this point the payload has been emplaced on both remaining paths, so dereferencing the
    // optional is valid. `encrypted` can be true only for the section request; the configuration
    // record goes out standard.
    const int rc = encrypted ? SendNewerEncrypted(snapshot.route, device, command, *payload)
                             : SendStandard(snapshot.route, device, command, &*payload);
    return KeepBuilderCodes(rc);
}

int CV_RequestStatus(const CNetAppliance* device)
{
    DeviceSnapshot snapshot(device, "CV_RequestStatus");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    return snapshot.route.newer ? SendNewerPlain(snapshot.route, device, CMD_GET_STATUS)
                                : SendStandard(snapshot.route, device, CMD_GET_STATUS, nullptr);
}

namespace {

// A request whose payload opens with the password field on the first platform and with
// the guard word, encrypted, on the newer one; `fill` writes the rest.
template <class Fill>
int SendGuarded(const CNetAppliance* device, const char* caller, uint16_t command, size_t length,
                const char* password, Fill fill)
{
    Payload payload(length);
    DeviceSnapshot snapshot(device, caller);
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    // Both openings fill the same 12 bytes, so `fill` can use one set of offsets for either
    // platform. On the newer one the password argument is not used.
    if (snapshot.route.newer)
        PutGuardWord(payload.Span());
    else
        PutPassword(payload.Span(), password);
    fill(payload.Span());
    return snapshot.route.newer ? SendNewerEncrypted(snapshot.route, device, command, payload)
                                : SendStandard(snapshot.route, device, command, &payload);
}

}  // namespace

int CV_SendSetTime(const CNetAppliance* device, const char* password, const CV_TimeRecord& time)
{
    return SendGuarded(device, "CV_SendSetTime", CMD_SET_TIME, CV_SET_TIME_LENGTH, password,
                       [&](corva::ByteSpan p) {
                           // Year and milliseconds go high byte first: 2024 is 0x07E8, so byte 12
                           // is 0x07 and byte 13 is 0xE8. dayOfWeek is passed over, which puts the
                           // day directly behind the month.
                           corva::setBe16(p, 12, time.year);
                           corva::setU8(p, 14, time.month);
                           corva::setU8(p, 15, time.day);
                           corva::setU8(p, 16, time.hour);
                           corva::setU8(p, 17, time.minute);
                           corva::setU8(p, 18, time.second);
                           corva::setBe16(p, 19, time.milliseconds);
                       });
}

int CV_SendDeviceAction(const CNetAppliance* device, const char* password, uint32_t action)
{
    // The code takes four bytes, high byte first: action 2 becomes 0, 0, 0, 2 in bytes 12-15.
    return SendGuarded(device, "CV_SendDeviceAction", CMD_DEVICE_ACTION, CV_DEVICE_ACTION_LENGTH, password,
                       [&](corva::ByteSpan p) { corva::setBe32(p, kAfterPassword, action); });
}

int CV_SendClockFace(const CNetAppliance* device, const char* password,
                     std::span<const uint8_t, CV_CLOCK_FACE_SETTINGS_SIZE> settings)
{
    return SendBytesWithPassword(device, "CV_SendClockFace", CMD_SET_CLOCK_FACE, CV_CLOCK_FACE_LENGTH, password,
                                 settings);
}

int CV_SendClockFaceKinetis(const CNetAppliance* device, std::span<const uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command,
                            const char* password)
{
    return SendBytesWithPassword(device, "CV_SendClockFaceKinetis", CMD_SET_CLOCK_FACE, CV_CLOCK_FACE_KINETIS_LENGTH,
                                 password, command);
}

int CV_SendClockFaceKinetis(const CNetAppliance* device, const char* password,
                            std::span<const uint8_t, CV_CLOCK_FACE_COMMAND_SIZE> command)
{
    // Forwards to the other argument order, so the payload is laid out in one place.
    return CV_SendClockFaceKinetis(device, command, password);
}

int CV_SendPtpOption(const CNetAppliance* device, uint8_t option, const char* password)
{
    return SendWithPassword(device, "CV_SendPtpOption", CMD_PTP_SET_OPTION, CV_PTP_OPTION_LENGTH, password,
                            [&](corva::ByteSpan p) { corva::setU8(p, kAfterPassword, option); });
}

int CV_SendTextTable(const CNetAppliance* device)
{
    static const char* const kCaller = "CV_SendTextTable";
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", kCaller);
        return CV_SEND_BAD_ARGUMENT;
    }
    const CTzk1000NetAppliance* tzk = AsMasterClock(device, kCaller);
    if (!tzk)
        return CV_SEND_BAD_ARGUMENT;
    Payload payload(CV_TEXT_TABLE_LENGTH);
    DeviceSnapshot snapshot(device, kCaller);
    if (snapshot.Error())
        return snapshot.Error();
    // Copied while the mutex is held. This request has no password field: the table itself starts
    // at byte 0.
    corva::setBytes(payload.Span(), 0, tzk->TextTable.data(), CV_TEXT_TABLE_LENGTH);
    snapshot.Release();
    if (!snapshot.route.newer)
        return SendStandard(snapshot.route, device, CMD_SET_TEXT_TABLE, &payload);
    // Must come after the table copy, which would otherwise overwrite the word. It replaces bytes
    // 2-5 of the payload only; the table in the device object keeps its text.
    corva::setLe32(payload.Span(), kTextTableGuard, corva::CmdGuardWord());
    return SendNewerEncrypted(snapshot.route, device, CMD_SET_TEXT_TABLE, payload);
}

int CV_SendDropFrameNow(const CNetAppliance* device, const char* password)
{
    static const char* const kCaller = "CV_SendDropFrameNow";
    DeviceSnapshot snapshot(device, kCaller);
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    if (snapshot.route.newer) {
        // The fixed text sets the payload length on this path, and the password argument is
        // ignored.
        const corva::DropFrameTextBytes& text = corva::DropFrameText();
        Payload payload(text.size());
        corva::setBytes(payload.Span(), 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return SendNewerEncrypted(snapshot.route, device, CMD_DROP_FRAME_NOW, payload);
    }
    Payload payload(CV_DROP_FRAME_LENGTH);
    const std::string_view text = PasswordText(password);
    // PasswordText has already cut the text to 11 characters; substr takes the first four, so
    // "abcdef" goes out as "abcd". A shorter or empty text is fine, as position 0 is valid for any
    // length, and the rest of the payload is zero.
    corva::setText(payload.Span(), 0, CV_DROP_FRAME_LENGTH, text.substr(0, CV_DROP_FRAME_LENGTH));
    return SendStandard(snapshot.route, device, CMD_DROP_FRAME_NOW, &payload);
}

int CV_SendTcrCalibrate(const CNetAppliance* device, const char* password)
{
    // Nothing is written behind the opening 12 bytes; the zeros in 12-15 come from the Payload's
    // own fill.
    return SendGuarded(device, "CV_SendTcrCalibrate", CMD_TCR_MODULE, CV_TCR_CALIBRATE_LENGTH, password,
                       [](corva::ByteSpan) {});
}

int CV_SendPtpAction(const CNetAppliance* device, const char* password)
{
    return SendWithPassword(device, "CV_SendPtpAction", CMD_PTP_ACTION, CV_PTP_ACTION_LENGTH, password,
                            [](corva::ByteSpan) {});
}

int CV_SendNtpAuthKeys(const CNetAppliance* device, const char* password)
{
    static const char* const kCaller = "CV_SendNtpAuthKeys";
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", kCaller);
        return CV_SEND_BAD_ARGUMENT;
    }
    const CTzk1000NetAppliance* tzk = AsMasterClock(device, kCaller);
    if (!tzk)
        return CV_SEND_BAD_ARGUMENT;
    std::optional<Payload> payload;
    uint16_t command = 0;
    DeviceSnapshot snapshot(device, kCaller);
    if (snapshot.Error())
        return snapshot.Error();
    // Both the family id and the firmware version are read here under the mutex, as
    // IsFirmwareAtLeast requires. A newer-platform device passes the version test automatically
    // but still needs the family bit to get the long form.
    const bool extended = (device->FamilyId & kFamilyIdScheme) != 0 && IsFirmwareAtLeast(*device, 4, 3, 1);
    const size_t keysEnd = extended ? kNtpKeysLongEnd : kNtpKeysShortEnd;
    command = extended ? CMD_SET_NTP_KEYS_EXT : CMD_SET_NTP_KEYS;
    payload.emplace(extended ? CV_NTP_KEYS_EXT_LENGTH : CV_NTP_KEYS_LENGTH);
    // The block's own first 12 bytes are left out, because those positions belong to the password
    // field. The copy has to happen before Release(); the password comes from the caller and can
    // follow it.
    corva::setBytes(payload->Span(), kNtpKeysFirst, tzk->AuthKeys.data() + kNtpKeysFirst, keysEnd - kNtpKeysFirst);
    snapshot.Release();
    PutPassword(payload->Span(), password);
    // Standard even on the newer platform.
    return SendStandard(snapshot.route, device, command, &*payload);
}

int CV_SendDisplayDigits(const CNetAppliance* device, CV_Transport transport,
                         std::span<const uint8_t, CV_DIGIT_CONTROL_RECORD_SIZE> record)
{
    Payload payload(CV_DISPLAY_DIGITS_LENGTH);
    DeviceSnapshot snapshot(device, "CV_SendDisplayDigits");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    corva::setBytes(payload.Span(), 0, record.data(), record.size());
    // Works on a copy of the route: the interface stays the device's own, while the caller's
    // transport replaces the recorded one.
    Route route = snapshot.route;
    route.transport = transport;
    // Sent to all clocks (no unicast copy), the request names none of them: a clock takes
    // a request that carries its own MAC address or none.
    const bool toAll = (transport & (CV_TRANSPORT_UNICAST | CV_TRANSPORT_SECOND_UNICAST)) == 0;
    return SendStandard(route, toAll ? nullptr : device, CMD_SET_DISPLAY_DIGITS, &payload, CV_DigitControlMagic);
}

int CV_RequestEventSchedule(const CNetAppliance* device)
{
    return SendEmptyStandard(device, "CV_RequestEventSchedule", CMD_GET_EVENT_SCHEDULE);
}

int CV_RequestEvent(const CNetAppliance* device, uint8_t eventType, uint16_t value)
{
    Payload payload(CV_EVENT_REQUEST_LENGTH);
    DeviceSnapshot snapshot(device, "CV_RequestEvent");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    // Bytes 1-2 are not written and stay zero. The value goes low byte first, unlike the
    // big-endian fields elsewhere: 0x0102 gives 0x02 in byte 3 and 0x01 in byte 4.
    corva::setU8(payload.Span(), 0, eventType);
    corva::setLe16(payload.Span(), 3, value);
    return SendStandard(snapshot.route, device, CMD_GET_EVENT, &payload);
}

int CV_SendEventScheduleState(const CNetAppliance* device, const char* password, bool enabled)
{
    return SendWithPassword(device, "CV_SendEventScheduleState", CMD_SET_EVENT_SCHEDULE_STATE,
                            CV_EVENT_SCHEDULE_STATE_LENGTH, password,
                            [&](corva::ByteSpan p) { corva::setU8(p, kAfterPassword, enabled ? 1 : 0); });
}

int CV_SendEndEvent(const CNetAppliance* device, const char* password)
{
    return SendWithPassword(device, "CV_SendEndEvent", CMD_END_EVENT, CV_END_EVENT_LENGTH, password,
                            [](corva::ByteSpan) {});
}

int CV_SendAssignRecord(const CNetAppliance* device, std::span<const uint8_t, CV_ASSIGN_RECORD_SIZE> record,
                        const char* password)
{
    // The record starts at 13, not directly behind the password field, so byte 12 stays zero and
    // 13 + 100 gives the 113 bytes.
    return SendWithPassword(device, "CV_SendAssignRecord", CMD_SET_ASSIGNMENT, CV_ASSIGN_RECORD_LENGTH, password,
                            [&](corva::ByteSpan p) { corva::setBytes(p, kSectionData, record.data(), record.size()); });
}

int CV_SendAssignEntry(const CNetAppliance* device, std::span<const uint8_t, CV_ASSIGN_ENTRY_SIZE> entry,
                       const char* password)
{
    return SendWithPassword(device, "CV_SendAssignEntry", CMD_SET_ASSIGNMENT_ENTRY, CV_ASSIGN_ENTRY_LENGTH, password,
                            [&](corva::ByteSpan p) {
                                // The whole entry is copied first and its two words are then
                                // overwritten in place; the other way round, the copy would put
                                // the host-order bytes back.
                                corva::setBytes(p, kSectionData, entry.data(), entry.size());
                                // The two numbers are held in host order; they travel big-endian.
                                for (size_t at : {kAssignEntryFirstWord, kAssignEntrySecondWord}) {
                                    uint32_t value = 0;
                                    // memcpy reads the word without requiring alignment, which
                                    // offsets 2 and 54 into a byte buffer do not guarantee. On a
                                    // little-endian host a stored 1, 0, 0, 0 is the number 1 and
                                    // is sent as 0, 0, 0, 1.
                                    std::memcpy(&value, entry.data() + at, sizeof value);
                                    corva::setBe32(p, kSectionData + at, value);
                                }
                            });
}

int CV_SendTestCommand(const CNetAppliance* device, uint16_t command, const char* password)
{
    // The command number is passed on as given, without a check that it belongs to a test command;
    // the caller has to choose one that takes this 16-byte layout.
    return SendWithPassword(device, "CV_SendTestCommand", command, CV_TEST_COMMAND_LENGTH, password,
                            [](corva::ByteSpan) {});
}

int CV_RequestRelaySchedules(const CNetAppliance* device)
{
    // The payload is sent exactly as constructed, 82 zeros, with no password field.
    Payload payload(CV_RELAY_SCHEDULES_REQUEST_LENGTH);
    DeviceSnapshot snapshot(device, "CV_RequestRelaySchedules");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    return SendStandard(snapshot.route, device, CMD_GET_RELAY_SCHEDULES, &payload);
}

int CV_RequestLegacyRelayEntry(const CNetAppliance* device)
{
    return SendEmptyStandard(device, "CV_RequestLegacyRelayEntry", CMD_GET_SCHEDULE);
}

int CV_SendLegacyRelayEntry(const CNetAppliance* device, std::span<const uint8_t, CV_LEGACY_RELAY_ENTRY_SIZE> entry,
                            const char* password)
{
    return SendBytesWithPassword(device, "CV_SendLegacyRelayEntry", CMD_SET_SCHEDULE, CV_LEGACY_RELAY_LENGTH, password,
                                 entry);
}

int CV_RequestIxaConfig(const CNetAppliance* device)
{
    return SendEmptyStandard(device, "CV_RequestIxaConfig", CMD_GET_IXA_CONFIG);
}

int CV_SendIxaConfig(const CNetAppliance* device, std::span<const uint8_t, CV_IXA_CONFIG_SIZE> record,
                     const char* password)
{
    return SendBytesWithPassword(device, "CV_SendIxaConfig", CMD_SET_IXA_CONFIG, CV_IXA_CONFIG_LENGTH, password, record);
}

int CV_RequestRelayFeatures(const CNetAppliance* device)
{
    return SendEmptyStandard(device, "CV_RequestRelayFeatures", CMD_GET_IXA_FEATURES);
}

int CV_SendRelaySchedule(const CNetAppliance* device, const IXARelaySavePayload& schedule)
{
    Payload payload(IXARelaySavePayload::kSize);
    // The caller's bytes already contain the password field and the CRC, so PutPassword is not
    // used, and a later change to the payload would leave the CRC out of step with its contents.
    corva::setBytes(payload.Span(), 0, schedule.bytes.data(), schedule.bytes.size());
    DeviceSnapshot snapshot(device, "CV_SendRelaySchedule");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    return SendStandard(snapshot.route, device, CMD_SET_RELAY_SCHEDULE, &payload);
}

int CV_Authenticate(const CNetAppliance* device)
{
    DeviceSnapshot snapshot(device, "CV_Authenticate");
    if (snapshot.Error())
        return snapshot.Error();
    snapshot.Release();
    const corva::ChallengeTextBytes& text = corva::ChallengeText();
    Payload payload(text.size());
    corva::setBytes(payload.Span(), 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Goes through the encrypted sender without consulting route.newer, so picking a
    // newer-platform device is up to the caller.
    return SendNewerEncrypted(snapshot.route, device, CMD_AUTHENTICATE, payload);
}

int CV_SendQuillgateBlock(const CNetAppliance* device)
{
    // The lambda returns a view of the device's field, not a copy. SendBlock calls it under the
    // mutex and copies the bytes before letting go.
    return SendBlock(device, "CV_SendQuillgateBlock", CMD_TRHM_SET_QGATE,
                     [](const CTarnholmNetAppliance& d) { return corva::ConstByteSpan(d.QgateCfg); });
}

int CV_SendNetworkBlock(const CNetAppliance* device)
{
    return SendBlock(device, "CV_SendNetworkBlock", CMD_TRHM_SET_NETWORK,
                     [](const CTarnholmNetAppliance& d) { return corva::ConstByteSpan(d.NetCfg); });
}

int CV_SendIndexedBlock(const CNetAppliance* device, int index)
{
    static const char* const kCaller = "CV_SendIndexedBlock";
    // Table numbers start at 1 while the array starts at 0: index 1 selects element 0 and index 8
    // element 7. Checking first keeps the subtraction below from producing a position outside the
    // array, and a wrong index is refused before the device is looked at.
    if (index < 1 || index > static_cast<int>(CTarnholmNetAppliance::kPtpUnicastTableCount)) {
        Debug_Printf("%s - table %d does not exist, nothing sent", kCaller, index);
        return CV_SEND_BAD_ARGUMENT;
    }
    return SendBlock(device, kCaller, CMD_TRHM_SET_PTP_UNICAST, [index](const CTarnholmNetAppliance& d) {
        return corva::ConstByteSpan(d.PtpUnicast[static_cast<size_t>(index - 1)]);
    });
}

std::string CV_AddressToText(uint32_t address)
{
    return corva::AddressToText(address);
}

std::string StringPrintfV(const char* format, va_list args)
{
    std::string text;
    StringFormatV(text, format, args);
    return text;
}

std::string StringPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is kept in a local so that va_end runs before the function returns.
    std::string text = StringPrintfV(format, args);
    va_end(args);
    return text;
}
