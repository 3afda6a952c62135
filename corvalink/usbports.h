// USB virtual serial ports and the true serial port: finding the ports, creating and
// closing their interface records, ports that arrive or disappear while a program runs,
// and the text frames that carry packets over them.
//
// A frame is "[-", two hexadecimal digits per packet byte, "-]"; nothing else is sent.
// A USB port is known by its device path (/dev/ttyACM0, /dev/ttyUSB0); its record's
// description is the kernel name (ttyACM0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvalink/interfaces.h"
#include "corvalink/platform/serial.h"

// Limits of the port path, the frame reader and the frame writer.
constexpr size_t CV_PORT_PATH_LIMIT = 62;         // longer paths cannot be opened
constexpr size_t CV_USB_QUEUE_LIMIT = 16384;      // characters kept in a receive queue
constexpr size_t CV_USB_FRAME_DIGITS_LIMIT = 2049;
constexpr uint32_t CV_USB_READ_CHUNK = 2048;      // characters asked for by one read
constexpr uint32_t CV_USB_READ_WAIT_MS = 250;
constexpr uint32_t CV_USB_WRITE_WAIT_MS = 1000;
constexpr uint32_t CV_PORT_BAUD_RATE = 115200;
constexpr uint32_t CV_PORT_ERROR_LIMIT = 10;      // a port is shut down at the next read error

// Results of the frame reader besides a packet length (> 0) and 0 (no complete frame yet).
enum : int {
    CV_USB_FRAME_TOO_LONG = -1,     // more than 2049 digits: discarded through its end marker
    CV_USB_FRAME_NOT_HEX = -93,     // a character other than a hexadecimal digit: discarded
    CV_USB_DOUBLE_START = -94,      // a second start marker before the end marker
    CV_USB_NO_START = -95,          // no start marker in the queue
    CV_USB_QUEUE_OVERFLOW = -96,    // the queue filled up without a complete frame
    CV_USB_READ_ERROR = -97,        // the port reported an error (also end of file, hang-up)
    CV_USB_NOT_ENABLED = -98,
    CV_USB_NO_MUTEX = -99,
};

// The device descriptions of ports the library uses.
inline constexpr const char* CV_USB_DESCRIPTION_ACM = "USB Serial Device";   // cdc_acm
inline constexpr const char* CV_USB_DESCRIPTION_SERIAL = "USB Serial Port";  // usb-serial drivers
inline constexpr const char* CV_USB_DESCRIPTION_VCP = "Virtual Com Port";
bool CV_IsAcceptedPortDescription(std::string_view description);

// ---- frame codec ----

// The frame of `length` bytes: "[-", upper-case hexadecimal digits, "-]".
std::string CV_EncodeFrame(const uint8_t* bytes, size_t length);

// Takes at most one frame off the front of `queue` and decodes it into `out` (which has
// room for `capacity` bytes, at least 1024). Returns the byte count, 0 when no complete
// frame is there yet (or the frame was empty), or one of the negative results above.
// Characters in front of a start marker cannot belong to any frame and are dropped; a
// broken or over-long frame is dropped and the frames behind it stay, so the next call
// decodes them. Upper- and lower-case digits are accepted. Logs as it goes; the level-7
// lines never show packet payloads (they may hold keys or passwords).
int CV_DecodeFrame(std::string& queue, uint8_t* out, size_t capacity);

// `text` (a frame or a receive queue) as the log may show it: the start and end markers
// and the first 88 digits (the 44-byte header) of each frame stand as they are; every
// other run of characters is given only as its length, e.g. "[-673FB123...<120 digits>-]".
std::string CV_FrameLogText(std::string_view text);

// ---- port records ----

// The serial port object of a port record.
CSerial& CV_PortOf(CNetInterface& record);

// Opens the port of `record`: `name` is the device path (stored as name and port path),
// `description` the text for log lines and lists. 0; -1 the record's mutex could not be
// had; -2 the path has 63 characters or more; -3 the port could not be opened; -4 the
// line format (115200 baud, 8 bits, no parity, one stop bit) or -5 the handshake (none,
// DTR and RTS on) could not be set. A port that failed is closed again and the record
// marked down.
int Initialize_Serial(CNetInterface& record, const char* name, const char* description, bool isUSB);
// Closes the record's port and marks it down, not up, not enabled. 0, or -1 when the
// record's mutex could not be had.
int Close_Serial(CNetInterface& record);
// Writes one frame of `length` bytes within 1000 ms. 0; -2 write error (the port stays
// enabled); -98 the record is not enabled; -99 its mutex could not be had.
int SendPkt_USB(CNetInterface& record, const uint8_t* bytes, size_t length);
// Reads what the port holds into the record's receive queue and decodes at most one
// frame into CV_ReceiveBuffer (CV_ReceiveLength is set to its length). The results of
// CV_DecodeFrame, or -97 read error, -98 not enabled, -99 no mutex.
int GetPkt_USB(CNetInterface& record);

// The message for a user when a port could not be opened with system error `error`
// (e.g. "Permission denied opening /dev/ttyACM0: add your user to the 'dialout' group
// and log in again"). Empty for error 0.
std::string CV_PortOpenErrorText(const std::string& path, uint32_t error);
// The same for a port record whose port failed to open; empty when it did not fail.
std::string CV_PortProblemText(CNetInterface& record);

// ---- enumeration and arrival/removal ----

// Lists the present tty devices that sit on USB: device paths and device descriptions
// ("USB Serial Device" for cdc_acm, "USB Serial Port" for usb-serial drivers, else the
// driver's name). 1, or 0 when the device list could not be had.
int EnumerateComPorts(std::vector<std::string>& paths, std::vector<std::string>& descriptions);
// Retires every enabled USB record ("defunct") and creates records for the ports
// present now. 0; -1 the interface-list mutex could not be had; -2 creating the
// records failed.
int CV_Enumerate_USBSER();
// Creates an enabled record for each port whose description is accepted, replacing an
// enabled record of the same path (the old one becomes "defunct"). 0; -1 the lists
// differ in length or the interface-list mutex could not be had.
int CV_Init_USBSER_Interfaces(const std::vector<std::string>& paths, const std::vector<std::string>& descriptions);
// A port arrived ("add") or went away ("remove"). An arriving port is taken as
// "USB Serial Port"; a removed port's record is closed and stays in the list, down.
// Other actions are only logged. Returns 0.
int CV_HandleDeviceChange(const std::string& action, const std::string& devicePath);

// The port steps of library start-up, after the network interfaces: the USB ports,
// then the true serial port when one was named (CV_UseSerialPort, CV_SerialPortName).
// 0 when the interface list holds at least one record, -1 when it is empty, -5 the USB
// enumeration failed, -10 the interface-list mutex could not be had.
int CV_InitSerialPorts();

// The port branch of the receive pass for one enabled, up, not defunct port record:
// decodes frames while the reader returns a length and hands each to `handler` (by
// default CV_ProcessReplies_Header) with receive kind 0x30 for the true serial port or
// 0x10 for a USB port. A read error counts against the port; at the eleventh the
// record is shut down ("defunct", disabled, not up, port closed). Returns the last
// reader result (also left in CV_LastReadLength).
using CV_PortPacketHandler = std::function<void(CNetInterface& record, size_t length, int receiveKind)>;
int CV_PollPortInterface(CNetInterface& record, const CV_PortPacketHandler& handler = {});

// Watches udev for tty devices that come and go and passes USB ports on to a handler
// (by default CV_HandleDeviceChange). The program puts Handle() under its event loop
// (a QSocketNotifier) and calls Dispatch() when it is readable.
class UsbPortMonitor {
public:
    using Handler = std::function<void(const std::string& action, const std::string& devicePath)>;

    explicit UsbPortMonitor(Handler handler = {});
    ~UsbPortMonitor();
    UsbPortMonitor(const UsbPortMonitor&) = delete;
    UsbPortMonitor& operator=(const UsbPortMonitor&) = delete;

    // Starts watching; false when udev could not be reached.
    bool Start();
    void Stop();
    // The descriptor to watch for readability; -1 when not started.
    int Handle() const;
    // Handles every event waiting; returns how many were passed on.
    int Dispatch();

private:
    Handler handler_;
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
};
