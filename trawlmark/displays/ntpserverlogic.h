// The rules of the NTP server dialogs and status windows that need no window: the fields
// of the server's three configuration sequences, the stratum rules by model, the validity
// duration and reference identifier of the advanced dialog, the write of the sequences,
// and the texts the NTP clock and NTP server status windows show.
//
// CNtpServer holds its sequences and status in host order (little-endian): multi-byte
// fields are read and written with corva::le16/le32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trawlmark/displays/ntpclocklogic.h"

class CNtpServer;

namespace displays {

// ---- sequence 0 (RABNTPSERV-CFG_0) ----
constexpr size_t kSrv0ServerPort = 0;
constexpr size_t kSrv0Broadcast = 2;
constexpr size_t kSrv0BroadcastFrequency = 3;
constexpr size_t kSrv0BroadcastPort = 5;
constexpr size_t kSrv0Brightness = 7;
// ---- sequence 1 (RABNTPSRV-CFG_1) ----
constexpr size_t kSrv1Dissemination = 0;
constexpr size_t kSrv1Validity = 1;  // 32-bit, seconds
constexpr size_t kSrv1Telnet = 5;
constexpr size_t kSrv1TelnetPort = 6;
constexpr size_t kSrv1ReferenceId = 9;  // four characters
constexpr size_t kReferenceIdSize = 4;
// ---- sequence 2 (RABNTPSRV-CFG_2) ----
constexpr size_t kSrv2ExternalStratum = 1;
constexpr size_t kSrv2InternalStratum = 2;
constexpr size_t kSrv2Multicast = 3;
constexpr size_t kSrv2MulticastAddress = 4;  // 32-bit, first octet most significant

// ---- models ----
constexpr uint32_t kServerGps = 1, kServerTimeCode = 2, kServerOscillator = 3;
constexpr unsigned kStratumMax = 15;
constexpr uint8_t kDefaultExternalStratum = 2, kDefaultInternalStratum = 3;

// Whether the firmware has the stratum levels (1.2) and the multicast address (1.3.9).
bool HasStrata(const CNtpServer& server);
bool HasMulticast(const CNtpServer& server);

// The stratum levels the dialog works with: each the server's own until the person
// chooses or types one (a level the list cannot show is shown as its number).
struct Strata {
    unsigned external = kDefaultExternalStratum;
    unsigned internal = kDefaultInternalStratum;
};
// The stratum check before a write. `strata` is what the operator chose, with the
// server's own level for a box nobody acted on; on the oscillator model a refused choice
// is reset to 2 and 3.
enum class StratumProblem { None, Level, Levels };
StratumProblem CheckStrata(uint32_t deviceId, Strata& strata);
extern const char kInvalidStratumLevel[];
extern const char kInvalidStratumLevels[];
// The text of a refused pair: "Invalid stratum levels", and, when the level of the box
// nobody acted on is what refuses it (the server's own), a line that says so.
std::string StrataRefusalText(const Strata& strata, bool externalActed, bool internalActed);
// Writes the levels acted on, each its own byte, when it fits 0-15: the oscillator model
// has no external reference, so its internal level is written as its external one too.
void StoreStrata(CNtpServer& server, const Strata& strata, bool externalActed, bool internalActed);
// The validity duration as shown: whole hours as hours, else "S" and the seconds.
std::string ValidityText(uint32_t seconds);
// The seconds a typed duration stands for: "S" and seconds, or hours. Nothing for a text
// that is no number, or hours whose seconds do not fit 32 bits.
std::optional<uint32_t> ParseValidity(const std::string& text);
constexpr uint32_t kValidityHoursMax = 0xFFFFFFFFu / 3600;

// The reference identifier: as text, up to its first zero byte; written as four bytes,
// blanks after a shorter text, four zero bytes for an empty one.
std::string ReferenceIdText(const CNtpServer& server);
void SetReferenceId(CNtpServer& server, const std::string& text);

// Sequences written: 0 and 1, and 2 from firmware 1.2.
int ServerSequenceCount(const CNtpServer& server);
// Writes the server's sequences with their verifications (kNtpPlainTiming), each awaited
// as SendSequences does. How the device answered; nothing, with nothing queued or sent,
// without a password.
std::optional<trawlmark::WriteAnswer> WriteServerSequences(CNtpServer& working, CNtpServer& live,
                                                           const NtpApplyHooks& hooks);

// ---- status window texts ----
// A device time (seconds since 1980-01-01) as "%02u:%02u:%02u %02u/%02u/%04u" (hour,
// minute, second, month, day, year).
std::string DeviceTimeText(uint32_t seconds);
// The same followed by " (UTC)", or `zeroText` for 0.
std::string UtcTimeText(uint32_t seconds, const char* zeroText);
// The server counter: "%02u:%02u:%02u %02u-%02u-%04u".
std::string ServerCounterText(uint32_t seconds);
// A time adjustment in signed milliseconds: "%ld milliseconds" below 1001 ms in
// magnitude, else "%.3f seconds".
std::string AdjustmentText(uint32_t milliseconds);
std::string ActiveServerText(uint8_t code);

// The NTP clock status window's texts from the clock's status record (49 bytes).
struct ClockStatusTexts {
    std::string localTime, utcTime, activeServer, ntpStatus, faceMode, lastAdjustment, largest, average, ceiling;
    bool utcShown = false;
    std::string error;  // empty: the error line is hidden
    Snapshot snapshot;
};
// The caller holds the clock's mutex.
ClockStatusTexts BuildClockStatus(const CNtpDigClock& clock);

// ---- the NTP server status record ----
constexpr size_t kSrvStatusTime = 4;
constexpr size_t kSrvStatusRequests = 8;
constexpr size_t kSrvStatusReference = 16;
constexpr size_t kSrvStatusLoss = 17;
constexpr size_t kSrvStatusRegain = 21;
constexpr size_t kSrvStatusGpsDetail = 25;
constexpr size_t kSrvStatusReceiverVersion = 26;
constexpr size_t kSrvStatusReceiverRevision = 31;
constexpr size_t kSrvStatusTimeCodeType = 58;  // 16-bit, least significant byte first
constexpr size_t kSrvStatusReceiverFlags = 59;
constexpr size_t kSrvStatusRawCode = 61;
constexpr size_t kSrvStatusLatitude = 63;
constexpr size_t kSrvStatusLongitude = 67;
constexpr size_t kSrvStatusAltitude = 71;
constexpr size_t kSrvStatusSmpteFrames = 69;
constexpr size_t kSrvStatusSatellites = 102;
constexpr size_t kSatelliteEntries = 8, kSatelliteEntrySize = 5;
constexpr uint8_t kNoSatellite = 255;
constexpr size_t kSrvStatusStratum = 144;
constexpr size_t kSrvStatusNetwork = 166;
constexpr size_t kSrvStatusConflict = 167;

// A latitude or longitude: degrees, minutes and seconds, and the text shown.
struct Angle {
    long degrees = 0;
    double minutes = 0, seconds = 0;
};
Angle SplitAngle(double value);
std::string AngleText(double value);

struct SatelliteRow {
    std::string number, level;
};

// What both server windows show besides their own values.
struct ServerStatusTexts {
    std::string counter, requests, reference, loss, regain;
    std::string error;  // empty: the error line is hidden
    // CNtpServerStats (GPS model).
    std::vector<std::string> lines;
    std::vector<SatelliteRow> satellites;
    std::string latitude, longitude, altitude;
    // CNtpServerStatsTc.
    std::string rawCode, ntpStatus;
};
// The GPS model's window (its device id chooses the list's lines). The caller holds the
// server's mutex.
ServerStatusTexts BuildServerStats(const CNtpServer& server);
// The time-code and oscillator models' window.
ServerStatusTexts BuildServerStatsTc(const CNtpServer& server);
// The time-code model's reference text (reference 3) for a time-code type and the SMPTE
// frame byte (two BCD digits: the highest frame number). A type above 3 has no text of
// its own on the device: it reads "Timecode: unknown type N".
std::string TimeCodeReferenceText(uint16_t type, uint8_t smpteFrames);

}  // namespace displays
