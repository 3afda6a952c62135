// The records of a device in service, for a device added with `records=plausible` (the
// demo's devices): every record starts from zero bytes instead of the random stream, then
// the fields a person looks at first hold what a real installation holds: a time zone
// with its daylight-saving rule, NTP server names and ports, the display's brightness,
// time format and options, named modules in the module slots, schedule events a person
// would set, a synchronised status with the current time; on the newer platform also its
// own status pages (network, oscillator, NTP, PTP, GNSS receiver).
//
// The zone and the modules follow from the device's address, so that devices of one demo
// differ and the same device looks the same in every run. The local time of a status
// follows the rule the device holds at that moment, so a zone written by a program shows.
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <string>

#include "sim_device.h"

namespace devsim {

// Fills the fields above into `records` (as Reset made them, zero-based). A device that
// keeps event schedules (`schedules`) says so in CFG_1 byte 192.
void MakePlausible(const Identity& id, DeviceClass cls, bool schedules, std::map<std::string, Bytes>& records);

// The schedule of relay `relay` (a 67-byte record whose number and time source, byte 1,
// are set): two events that switch a bell on and five seconds later off again, or, for a
// relay held in one state, that state (on).
void MakePlausibleRelay(Bytes& record);

// A relay controller's status in service (`RELAY_STATUS`, 68 bytes) for `relays` relays: the
// key switch at "Auto", IRIG-B not locked (no IRIG-B input), the code signal locked; every
// relay's rocker at "Center" and its condition valid, the relays in turn de-energized and
// energized. Relays beyond the 20 the record holds are not told.
void MakePlausibleRelayStatus(Bytes& status, int relays);

// A relay controller's control characters in service (`RELAY_CONFIG`, 4 bytes): abort "A"
// and reset "R"; bytes 0 and 1 as they were.
void MakePlausibleRelayConfig(Bytes& config);

// Schedule event `index` of `type` (1 brightness, 2 colour, 3 relay), the 447-byte record
// a reply 0x806F carries: every day at a time of day a person picks, with a note, a level
// or preset colour, a relay switched for five seconds.
Bytes MakePlausibleEvent(int type, size_t index);

// The device's clock and state in a copy of the status reply that carries record `name`
// (`STATUS`; on the newer platform also `STATUS_215` and `STATUS_220`/`STATUS_221`), at
// `now`: the local and UTC times under the rule the device holds in `records`, the
// clock time of an NTP clock or server, the newer platform's own name and addresses; on a
// first-platform master clock also the reference its records give, its display texts and
// the blocks of the modules its slots list.
void StampStatus(const Identity& id, DeviceClass cls, const std::map<std::string, Bytes>& records,
                 const std::string& name, Bytes& reply, std::time_t now);

// Local time (seconds since 1970 as if local were UTC) at `now` under the rule the device
// holds in `records`; UTC for a device that holds none.
int64_t HeldLocalTime(DeviceClass cls, const std::map<std::string, Bytes>& records, std::time_t now);

}  // namespace devsim
