// Which configuration sections of a master clock the operator has changed: the working
// copy that the configuration dialog edits is compared with the live device object,
// section by section, and a section counts only once the device has sent it (its reply
// event is set), so a section that never arrived is never written back.
//
// The sections form one table (ChangeRows): the bit of the section, the reply id that
// tells it arrived, the comparison of the bytes that the operator can change (bytes the
// device sets by itself never count), and the gate under which the row is looked at.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "uikit/actedfields.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// One bit per changed section that may be written; 0: nothing to write.
using ConfigChangeMask = uint64_t;

enum : ConfigChangeMask {
    CHANGE_CFG_0 = 0x1,
    CHANGE_CFG_1 = 0x2,
    CHANGE_CFG_2 = 0x4,
    CHANGE_CFG_3 = 0x8,
    CHANGE_NET_CFG = 0x10,
    CHANGE_TC_READ = 0x20,
    CHANGE_TC_GEN = 0x40,
    CHANGE_PPO_CFG = 0x80,
    CHANGE_12ALPHA = 0x100,
    CHANGE_SNMP = 0x200,
    CHANGE_MISC_CFG = 0x400,
    CHANGE_AUTH_KEYS = 0x800,
    CHANGE_AUTH_SERVER = 0x1000,
    CHANGE_AUTH_CLIENT = 0x2000,
    CHANGE_UBLOX = 0x4000,
    CHANGE_QV_OJN_UPH_MASTER = 0x8000,
    CHANGE_REF_PRIORITY = 0x10000,
    CHANGE_PTP_2059 = 0x40000,
    CHANGE_IGMP_CFG = 0x80000,
    CHANGE_TRHMQGATE_CFG = 0x100000,
    CHANGE_TRHMNET_CFG = 0x200000,
    CHANGE_TRHMNTPCLIENT_CFG = 0x400000,
    CHANGE_TRHMNTPSERVER_CFG = 0x800000,
    CHANGE_TRHMNTPAUTH_CLIENT = 0x1000000,
    CHANGE_TRHMNTPAUTH_SERVER = 0x2000000,
    CHANGE_TRHMPTP_CFG = 0x4000000,
    CHANGE_TRHMUSER2_CFG = 0x8000000,
    CHANGE_TRHMREFPRI_CFG = 0x10000000,
    CHANGE_TRHMPTPUNI_1 = 0x20000000,  // table n: this bit shifted left by n - 1
};

// When a row is looked at.
enum class ChangeGate {
    Always,
    Profile2059,    // newer platform or firmware 5.22.4 on, and the 2059 profile was edited
    NewerPlatform,  // the working copy is a newer-platform device
};

struct ChangeRow {
    ConfigChangeMask bit;
    const char* section;  // the section's tag
    uint16_t waiterId;    // the live object's reply event that says the section arrived
    // True when the section differs. Called with the live object's mutex held; the
    // newer-platform rows are called only with two newer-platform objects.
    bool (*differs)(const CTzk1000NetAppliance& working, const CTzk1000NetAppliance& live);
    ChangeGate gate;
    // The section's bytes in a device object; null for NET_CFG, whose fields the object
    // holds apart (name, addresses, DHCP flag).
    std::span<const uint8_t> (*bytes)(const CTzk1000NetAppliance& device);
};

// The 36 rows, in the order they are compared.
const std::vector<ChangeRow>& ChangeRows();
// The row of one section's bit; null for none.
const ChangeRow* ChangeRowOf(ConfigChangeMask bit);

// How long the comparison waits for the live object's mutex.
constexpr uint32_t kLiveMutexWaitMs = 3000;

// How a caller waits for the live object's mutex: calls `tryTake` (which takes the mutex
// without waiting) until it answers true or `timeout` has passed; whether it was taken.
// The dialog waits this way on the user-interface thread so that the window keeps
// painting; without one the wait blocks the calling thread.
using MutexWait = std::function<bool(std::chrono::milliseconds timeout, const std::function<bool()>& tryTake)>;

// The sections in which `working` differs from `live` and that `live` has received. Holds
// the live object's mutex (3000 ms) for the whole comparison; when it cannot be had the
// failure is logged ("fnIsConfigurationChanged - error obtaining device object mutex")
// and nothing counts as changed this time. Changes neither object (a reply event missing
// from the live object's map is created, not set).
ConfigChangeMask IsConfigurationChanged(const CTzk1000NetAppliance& working, CTzk1000NetAppliance& live,
                                        const MutexWait& wait = nullptr);

// What the device held when the window took its records: the person's changes are told
// apart from it, not from the live object, which follows whatever the device sends while
// the window is open (a second person at the same device, a value the device changes
// itself, a damaged answer). None of that is the person's change.
struct HeldRecords {
    std::unique_ptr<CTzk1000NetAppliance> copy;  // the live object's records as taken
    ConfigChangeMask rows = 0;                   // the sections the device had sent by then
};

// The records of `live` as it holds them now (under its mutex, waited for as the change
// check waits); `rows` the sections it has received and that no window is reading. No copy
// when the mutex could not be had (logged): the change check then compares with the live
// object, as without a held copy. With `working` (a copy nobody has edited yet, taken a
// moment earlier) the same sections are put into it under the same lock, and it is
// registered as holding them: a section that arrived in between is no change, and one that
// arrives later is not taken for held by the windows that show it.
HeldRecords TakeHeld(CTzk1000NetAppliance& live, const MutexWait& wait = nullptr,
                     CTzk1000NetAppliance* working = nullptr);

// The change check against `held`: the sections in which `working` differs from what the
// device held when the window took them, and that `live` has received. A section the
// device sends for the first time while the window is open is taken then: into `held`,
// and into `working` too when nothing changed its copy there since the window opened (no
// window read it, nobody edited it), which held nothing of the device's. A section in
// which the device holds what the working copy does (a window that wrote it itself) is
// held as the device holds it from then on. Without a held copy it is
// IsConfigurationChanged above.
// A section in which the person acted on a field (`acts`, the windows' declared fields as
// the act recorder knows them, uikit::ActedFields) counts as changed whatever its bytes
// hold: an act that set a field back to the value held at opening, or to one the device
// held in between, is still the person's, and the device may hold another value by now.
// Such an act on the 2059 profile's record opens its gate as the flag does.
ConfigChangeMask IsConfigurationChanged(CTzk1000NetAppliance& working, CTzk1000NetAppliance& live, HeldRecords& held,
                                        const MutexWait& wait = nullptr, const std::vector<uikit::ActedField>& acts = {});

// The name a window's declared bytes give the row's record (uikit::RecordBytes::record):
// "CFG_0", "PPO_CFG", "MISC_CFG", "TRHMPTPUNI_3", "NET" for the network fields.
std::string RecordOf(const ChangeRow& row);

// The network fields as the windows declare their bytes (record "NET"): the name (33
// bytes), the address, netmask, gateway, primary and secondary name server (4 bytes each)
// and the DHCP flag.
constexpr size_t kNetNameSize = 33;
constexpr size_t kNetAddressesAt = kNetNameSize;
constexpr size_t kNetDhcpAt = kNetAddressesAt + 5 * 4;
constexpr size_t kNetRecordSize = kNetDhcpAt + 1;

// The person's acts of the sections of `rows` put over the records as the device holds
// them now, for a write, field by field: every field the person acted on
// (`acts`: the windows' declared fields, uikit::ActedFields) is the working copy's whole,
// also where it equals what the device held at opening (an act back to the value shown),
// and so is every declared field in which `working` differs from `held`; a byte no
// declared field holds stays where `working` differs from `held` (an edit of the copy
// outside every window); every other byte becomes `live`'s. The network fields are whole
// fields each.
// `held` becomes `live`'s. The caller holds `live`'s mutex, or `live` is a copy of it. Sections `held` does not hold
// are left as they are.
void RebaseChanges(ConfigChangeMask rows, CTzk1000NetAppliance& working, HeldRecords& held,
                   const CTzk1000NetAppliance& live, const std::vector<uikit::ActedField>& acts);

// A field the person acted on that the device changed too since the window took its
// records (a second person at the same device, another program, the front panel): one of
// the two values is lost, so the person is asked.
struct BothChanged : uikit::BothChangedField {
    ConfigChangeMask row = 0;
};
// The fields of `acts` in the sections of `rows` that `held` holds, where `live` differs
// from `held` and from `working` (the declared fields RebaseChanges keeps the person's).
std::vector<BothChanged> BothSidesChanged(ConfigChangeMask rows, const CTzk1000NetAppliance& working,
                                          const HeldRecords& held, const CTzk1000NetAppliance& live,
                                          const std::vector<uikit::ActedField>& acts);
// The device's value of `field` put into `working` (the person chose to keep it).
void TakeDevicesValue(const BothChanged& field, CTzk1000NetAppliance& working, const CTzk1000NetAppliance& live);

// The sections of `rows` copied from `from` into `to` (the newer platform's only between
// two newer-platform objects).
void CopySections(ConfigChangeMask rows, CTzk1000NetAppliance& to, const CTzk1000NetAppliance& from);

}  // namespace clockconfig
