// What the module pages of the status window show, as pure functions of the status
// record's blocks (and the device's network settings, the NTP client's authentication
// record, the firmware version). The pages only put these texts into their controls.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CNetAppliance;

namespace tzkstatus {

using Block = std::span<const uint8_t>;

// The eight bytes of a raw time-code frame from `at`: "%02X:%02X:...".
std::string RawCode(Block b, size_t at);

// Block sizes inside the status record.
constexpr size_t kNtpBlockSize = 57;
constexpr size_t kGpsBlockSize = 127;
constexpr size_t kTcrBlockSize = 56;
constexpr size_t kTcgBlockSize = 32;
constexpr size_t kPpoBlockSize = 13;
constexpr size_t kHsoBlockSize = 25;
constexpr size_t kNmeaBlockSize = 125;
constexpr size_t kNenaBlockSize = 74;

// Control ids of the pages.
namespace pageid {
enum : int {
    // network
    Name = 1406, Model = 1407, Ethernet = 1408, Ipv4 = 1409, Ipv6 = 1769, Netmask = 1410, Gateway = 1411,
    Dns = 1412, Dhcp = 1413,
    // NTP
    NtpClientEnabled = 1258, ActiveServer = 1401, NtpStatus = 1402, LastNtpTimeStamp = 1403,
    LargestAdjustment = 1404, AverageAdjustment = 1405, ServerEnabledLabel = 1008, RequestsLabel = 1009,
    StratumLabel = 1010, ServerGroup = 1011, ServerEnabled = 1398, Requests = 1399, Stratum = 1400,
    // NENA
    NenaEnabled = 1588, NenaStatus = 1587, NenaBaud = 1596, NenaDataBits = 1597, NenaStopBits = 1598,
    NenaParity = 1599, NenaTimeout = 1593, NenaMaxChange = 1594, NenaLastTimeStamp = 1589,
    NenaLargestChange = 1590, NenaAverageChange = 1591, NenaMaxExceeded = 1592, NenaLastMessage = 1595,
    // NMEA
    NmeaEnabled = 1445, NmeaStatus = 1454, NmeaBaud = 1446, NmeaDataBits = 1447, NmeaStopBits = 1448,
    NmeaParity = 1455, NmeaTimeout = 1465, NmeaMaxChange = 1466, NmeaLastTimeStamp = 1449,
    NmeaLargestChange = 1450, NmeaAverageChange = 1451, NmeaMaxExceeded = 1452, NmeaLastMessage = 1453,
    // GPS
    GpsLockLost = 1376, GpsLockRestored = 1377, ReceiverList = 1372, SatelliteList = 1371, Latitude = 1373,
    Longitude = 1374, Altitude = 1375,
    // time-code reader
    TcrType = 1380, TcrRaw = 1381, TcrLockLost = 1378, TcrLockRestored = 1379, TcrAdvanced = 1649,
    // time-code generator
    TcgType = 1392, TcgRaw = 1395, TcgUtc = 1396, TcgLocal = 1397, TcgCustom = 1331, TcgAdvanced = 1648,
    // pulse output
    PpoMode = 1424, PpoState = 1425, PpoLevel = 1426,
    // oscillator
    HsoType = 1384, HsoAdjustLabel = 1205, HsoAdjust = 1383, HsoCalibration = 1382, HsoHoldover = 2032,
};
}  // namespace pageid

// What one refresh does to a page: the texts written (a control not named keeps its
// text), the controls shown or hidden, enabled or greyed, and the check boxes set.
struct PageView {
    std::map<int, std::string> texts;
    std::map<int, bool> visible;
    std::map<int, bool> enabled;
    std::map<int, bool> checked;

    // The text written into `id`, or "<kept>" when the refresh leaves it alone.
    std::string At(int id) const;
    bool Writes(int id) const { return texts.count(id) != 0; }
};

// Readers of a block for the page texts, all bounds-checked (nothing, or 0, outside it).
// The characters from `at`, at most `count`, ending at the first zero byte.
std::string TextAt(Block block, size_t at, size_t count);
// A 32-bit or 64-bit floating-point value stored as received (least significant byte first).
float FloatAt(Block block, size_t at);
double DoubleAt(Block block, size_t at);

// "%02u:%02u:%02u %02u/%02u/%04u" of a time field inside a block, or nothing for year 0
// or 1900.
void PutBlockTime(PageView& view, int id, Block block, size_t offset);

PageView NetworkPageView(const CNetAppliance& device);

// `authClient`: the NTP client's authentication record; `familyId` decides the server part.
PageView NtpPageView(Block ntp, Block authClient, uint32_t familyId);

// The NENA and NMEA pages share their layout; `nmea` picks the ids and status texts.
PageView SerialPageView(Block block, bool nmea, uint32_t familyId);

// The GPS page: `gpsText` is the receiver's text record (reply 44), read for type 9.
struct GpsView {
    PageView page;
    std::vector<std::string> receiverLines;
    std::vector<std::pair<std::string, std::string>> satellites;  // "Sat #", "SNRA"
};
GpsView GpsPageView(Block gps, Block gpsText);

PageView TcrPageView(Block tcr);
PageView TcgPageView(Block tcg);
PageView PpoPageView(Block ppo);

// The oscillators a device has reported (CFG_1 option codes 1025, 1026, 1027); once seen
// they stay for the page's life.
struct HsoFlags {
    bool tcxo = false, ocxo = false, rubidium = false;
};
HsoFlags SeenOscillators(HsoFlags seen, Block cfg1);
// `holdoverKnown`: firmware 5.22.6 or later.
PageView HsoPageView(Block hso, const HsoFlags& flags, uint32_t familyId, bool holdoverKnown);
// The texts the label of the oscillator's adjustment takes, by the oscillator.
constexpr const char* kRubidiumAdjustLabel = "Rubidium oscillator adjustment:";
constexpr const char* kVoltageLevelLabel = "Oscillator voltage level (0v-4v):";

}  // namespace tzkstatus
