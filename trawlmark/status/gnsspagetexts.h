// What the GNSS receiver pages ("GNSS (Status)", "GNSS (Satellites)") and the first
// platform's PTP page show, as pure functions of the GNSS status record (reply 47, or the
// GNSS part of 221), GPS block 1 of the status record, the PTP status record (reply 73)
// and MISC_CFG.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trawlmark/status/pagetexts.h"

namespace tzkstatus {

namespace gnssid {
enum : int {
    // GNSS (Status)
    LockLost = 1376, LockRestored = 1377, Receiver = 1372, FirstFix = 1378, PpsAccuracy = 1379, Raim = 1380,
    SurveyIn = 1381, Latitude = 1373, Longitude = 1374, Altitude = 1375, Interference = 1382, JamState = 1383,
    JamBroadbandThreshold = 1384, JamBroadbandLevel = 1385, JamCwThreshold = 1386, JammingIndicator = 1387,
    SpoofState = 1389, Noise = 1388,
    // GNSS (Satellites): the GPS, GLONASS, Galileo and BeiDou lists, the augmentation edit
    GpsList = 1074, GlonassList = 1372, GalileoList = 1373, BeidouList = 1374, Augmentation = 1075,
    // first-platform PTP
    ClockId = 1189, Domain = 1207, ClockClass = 1190, ClockAccuracy = 1191, Priority1 = 1194, Priority2 = 1195,
    Announces = 1196, GrandmasterId = 1197, PortId = 1198, PortState = 1199, GmClockClass = 1203,
    GmClockAccuracy = 1204, GmPriority1 = 1205, GmPriority2 = 1206, UtcOffset = 1208, UtcOffsetValid = 1169,
    Leap59 = 1167, Leap61 = 1168, Timescale = 1212,
};
}  // namespace gnssid

constexpr size_t kGnssRecordSize = 455;
constexpr size_t kPtpRecordSize = 118;

// The receiver version line: "receiver version = %u.%u" of record byte 1 and byte 2.
constexpr size_t kGnssVersionMinorByte = 2;

// The GNSS (Status) page: `gps` is GPS block 1 (lock times), `gnss` the GNSS record.
struct GnssStatusView {
    PageView page;
    std::vector<std::string> receiverLines;  // the list is reset and filled with these
};
GnssStatusView GnssStatusPageView(Block gps, Block gnss);

// "%.0f°" degrees, " %.0f ' %.2f " minutes and seconds, '"', ' ', then the hemisphere
// letter (upper case when it is one of `letters`, in either case, else a blank). The
// degree sign is Latin-1 0xB0.
std::string GnssAngleText(const std::string& degrees, const std::string& minutes, uint8_t hemisphere,
                          const char letters[2]);

// The GNSS (Satellites) page: the four lists in the order GPS, GLONASS, Galileo, BeiDou.
struct GnssSatellitesView {
    std::array<bool, 4> enabled{};
    std::string augmentation;
    // A list the record names is emptied and, while enabled, refilled ("Sat #", "SNRA");
    // a list no block names keeps its rows.
    std::array<std::optional<std::vector<std::pair<std::string, std::string>>>, 4> lists;
};
GnssSatellitesView GnssSatellitesPageView(Block gnss);

// The first platform's PTP page: `miscCfg` gives the domain (byte 27).
PageView PtpPageView(Block ptp, Block miscCfg);
// Emptied on the PTP time-out: every text and the three check boxes.
PageView PtpPageEmpty();

}  // namespace tzkstatus
