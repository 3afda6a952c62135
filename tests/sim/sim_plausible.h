// The records of a device in service, for a device added with `records=plausible` (the
// demo's devices): every record starts from zero bytes instead of the random stream, then
// the fields a person looks at first hold what a real installation holds: a time zone
// with its daylight-saving rule, NTP server names and ports, the display's brightness,
// named modules in the module slots, a synchronised status with the current time.
//
// The zone and the modules follow from the device's address, so that devices of one demo
// differ and the same device looks the same in every run.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "sim_device.h"

namespace devsim {

// Fills the fields above into `records` (as Reset made them, zero-based).
void MakePlausible(const Identity& id, DeviceClass cls, std::map<std::string, Bytes>& records);

// The schedule of relay `relay` (a 67-byte record whose number and time source, byte 1,
// are set): two events that switch a bell on and five seconds later off again, or, for a
// relay held in one state, that state (on).
void MakePlausibleRelay(Bytes& record);

// The device's clock in a copy of its status record (`STATUS`) at `now`: the local and UTC
// times of a master clock, the clock time of an NTP clock or server.
void StampStatus(const Identity& id, DeviceClass cls, Bytes& status, std::time_t now);

}  // namespace devsim
