/*
 * Carries packets over serial ports as text, two hexadecimal digits per byte between the markers
 * "[-" and "-]", and keeps the shared interface list in step with the ports that come and go. A
 * port enters through the start-up enumeration or a udev event, gets a record in the list, and is
 * opened and then enabled. From there polling reads characters into the record's queue, the
 * decoder takes one frame at a time off its front, and the packet passes through the shared
 * receive buffer to the handler. Where both mutexes are needed, the list's is taken before a
 * record's.
 */
#include "corvalink/usbports.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <grp.h>
#include <libudev.h>
#include <sys/stat.h>

#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/platform/serial.h"
#include "corvalink/reception.h"

using corva::TimedLock;

namespace {

// Neither marker contains a hexadecimal digit, so a marker cannot turn up inside a correctly
// encoded payload and a plain text search finds the frame borders.
constexpr const char kStart[] = "[-";
constexpr const char kEnd[] = "-]";
// The header of a packet: shown in level-7 logs, unlike the payload behind it.
constexpr size_t kLoggedDigits = 2 * CV_HEADER_LENGTH;

constexpr const char kRecordMutexFailure[] = "%s - unexpected failure to obtain interface mutex";
constexpr const char kListMutexFailure[] = "%s - unexpected failure to obtain global interface list mutex";
constexpr uint32_t kRecordWaitMs = 2000;
constexpr uint32_t kListWaitMs = 2000;
constexpr uint32_t kRemovalListWaitMs = 1000;

// Accepts both letter cases although CV_EncodeFrame writes capitals. The result -1 marks a
// character that is no digit, which CV_DecodeFrame tests for before it converts anything.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void LogQueue(const std::string& queue)
{
    // CV_FrameLogText walks the whole queue, so the level is tested before that text is built.
    if (DebugLogLevel < 7)
        return;
    Debug_Print(7, "USB: queue data length = %lu, data = %s", static_cast<unsigned long>(queue.size()),
                CV_FrameLogText(queue).c_str());
}

// The kernel name of a device path: "/dev/ttyACM0" -> "ttyACM0", "/dev/pts/3" -> "pts/3".
std::string KernelName(const std::string& path)
{
    constexpr std::string_view kDev = "/dev/";
    // The size test sends a bare "/dev/" to the general rule below, which yields an empty name.
    // That rule keeps what follows the last slash, so "/tmp/port" gives "port", and a path without
    // a slash stays as it is.
    if (path.compare(0, kDev.size(), kDev) == 0 && path.size() > kDev.size())
        return path.substr(kDev.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Retires an enabled port record that a newer one replaces, or that a full enumeration
// finds again. The caller holds the interface list.
void RetireRecord(CNetInterface& record, const char* caller)
{
    TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure, caller);
    if (!lock)
        return;  // logged; the record is left as it is rather than changed under its user
    // The names change before the port closes, so the log line of Close_Serial already says
    // "defunct". The path in portPath is kept, which is why searches by path have to test the
    // flags as well.
    record.name = "defunct";
    record.description = "defunct";
    // Close_Serial locks the same record once more, which works because the mutex is re-entrant.
    Close_Serial(record);
    record.down = true;
    record.enabled = false;
    record.up = false;
    // This flag makes the removal handling pass over the record, which stays in the list.
    record.defunct = true;
}

// A record whose port just opened: up and enabled, no errors counted.
void PutInService(CNetInterface& record)
{
    record.up = true;
    record.down = false;
    // Initialize_Serial leaves this flag alone. Until it is set here, SendPkt_USB and GetPkt_USB
    // refuse the record even though its port is open.
    record.enabled = true;
    record.errorCount = 0;
}

// The description of a tty device on USB, from its driver.
std::string DescribeUsbTty(udev_device* tty)
{
    // Converters are tested for first: behind them the USB interface names the driver of the
    // particular chip, which would not match the text compared below.
    if (udev_device_get_parent_with_subsystem_devtype(tty, "usb-serial", nullptr))
        return CV_USB_DESCRIPTION_SERIAL;
    udev_device* iface = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
    const char* driver = iface ? udev_device_get_driver(iface) : nullptr;
    if (driver && std::strcmp(driver, "cdc_acm") == 0)
        return CV_USB_DESCRIPTION_ACM;
    // Some other driver's name, or an empty text when there is none. Whether such a port is used
    // is left to CV_IsAcceptedPortDescription.
    return driver ? driver : "";
}

bool IsOnUsb(udev_device* device)
{
    // Looks upwards through the device's parents for a USB device. A built-in or pseudo terminal
    // has no such parent and gives false.
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device") != nullptr;
}

}  // namespace

CSerial& CV_PortOf(CNetInterface& record)
{
    return record.port;
}

bool CV_IsAcceptedPortDescription(std::string_view description)
{
    return description == CV_USB_DESCRIPTION_SERIAL || description == CV_USB_DESCRIPTION_ACM ||
           description == CV_USB_DESCRIPTION_VCP;
}

// ---- frame codec ----

std::string CV_EncodeFrame(const uint8_t* bytes, size_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string frame;
    // Two digits per byte plus four marker characters: the bytes 0A FF become "[-0AFF-]", 2 * 2 +
    // 4 = 8 characters. A length of zero gives "[--]".
    frame.reserve(2 * length + 4);
    frame += kStart;
    for (size_t i = 0; i < length; ++i) {
        frame += kDigits[bytes[i] >> 4];
        frame += kDigits[bytes[i] & 0x0F];
    }
    frame += kEnd;
    return frame;
}

// Makes frame text fit for the log: markers and the leading digits of each frame are kept, and
// every longer stretch is replaced by its count. "xy[-12-]" becomes "<2 characters>[-12-]".
// Incomplete frames and stray text are accepted, so a whole receive queue can be passed.
std::string CV_FrameLogText(std::string_view text)
{
    std::string out;
    size_t hidden = 0;
    size_t shown = 0;
    bool inFrame = false;
    // Writes out the pending count. It has to run before inFrame changes, because the flag still
    // describes the stretch that was just counted and picks the word for it.
    auto flush = [&] {
        if (hidden) {
            out += '<';
            out += std::to_string(hidden);
            out += inFrame ? " digits>" : " characters>";
            hidden = 0;
        }
    };
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, kStart) == 0) {
            flush();
            out += kStart;
            inFrame = true;
            // Each start marker begins a new allowance of visible digits, also when the frame
            // before it was never closed.
            shown = 0;
            i += 2;
        } else if (inFrame && text.compare(i, 2, kEnd) == 0) {
            flush();
            out += kEnd;
            inFrame = false;
            i += 2;
        } else {
            if (inFrame && shown < kLoggedDigits) {
                out += text[i];
                ++shown;
            } else {
                ++hidden;
            }
            ++i;
        }
    }
    flush();
    return out;
}

// Takes at most one frame off the front of the queue and writes its bytes to out. The result is
// the byte count, 0 while the frame is still incomplete, or a CV_USB code once unusable characters
// have been dropped. Characters behind the handled part stay queued for the next call.
int CV_DecodeFrame(std::string& queue, uint8_t* out, size_t capacity)
{
    // A start marker needs two characters. A single '[' therefore waits in the queue until its
    // partner arrives.
    if (queue.size() < 2)
        return 0;
    // GetPkt_USB stops reading at the limit exactly, so this test concerns queues filled by some
    // other caller. A queue that is exactly full is judged further down, since it may still hold a
    // complete frame.
    if (queue.size() > CV_USB_QUEUE_LIMIT) {
        Debug_Printf("USB: packet queue sanity check triggered, there is a firmware malfunction");
        LogQueue(queue);
        queue.clear();
        return CV_USB_QUEUE_OVERFLOW;
    }

    if (queue.compare(0, 2, kStart) != 0) {
        Debug_Printf("USB: warning, detected unexpected and incomplete packet data at start of receive queue");
        LogQueue(queue);
        // Leading rubbish does not cost the frame behind it. In "xx[-0A-]" the marker is found at
        // 2, the first two characters go, and decoding continues in this same call with "[-0A-]".
        const size_t start = queue.find(kStart);
        if (start == std::string::npos) {
            // A final '[' may be the first half of the next start marker.
            if (queue.back() == '[')
                queue.erase(0, queue.size() - 1);
            else
                queue.clear();
            return CV_USB_NO_START;
        }
        // What lies in front of a start marker can never complete a frame.
        queue.erase(0, start);
    }

    // The search begins behind the start marker so that its '-' cannot serve as the first half of
    // an end marker. In "[-]" a search from 0 would hit position 1, and the subtraction of 2 below
    // would wrap around.
    const size_t end = queue.find(kEnd, 2);
    const size_t secondStart = queue.find(kStart, 2);
    // Example: "[-12[-34-]" has its second start at 4 and its end at 8. The first four characters
    // are dropped and "[-34-]" is left for the next call.
    if (secondStart != std::string::npos && (end == std::string::npos || secondStart < end)) {
        Debug_Printf("USB: warning, detected a start marker followed by a second start marker with end marker "
                     "missing in between.");
        LogQueue(queue);
        // The broken frame goes; the one that starts at the second marker stays.
        queue.erase(0, secondStart);
        return CV_USB_DOUBLE_START;
    }
    if (end == std::string::npos) {
        // GetPkt_USB reads nothing into a full queue, so an unfinished frame of this size could
        // never be completed and would block the port for good. Clearing the queue lets reception
        // start afresh.
        if (queue.size() >= CV_USB_QUEUE_LIMIT) {
            // The queue is full and holds no complete frame: the device sends nonsense.
            Debug_Printf("USB: packet queue sanity check triggered, there is a firmware malfunction");
            LogQueue(queue);
            queue.clear();
            return CV_USB_QUEUE_OVERFLOW;
        }
        return 0;  // the rest of the frame is still on its way
    }

    // For "[-0AFF-]" the end marker is at 6, which gives 4 digits, a frame length of 8 characters
    // and 2 bytes.
    const size_t digits = end - 2;
    const size_t frameLength = end + 2;
    const size_t bytes = digits / 2;  // an odd last digit is ignored
    // Both bounds are tested before anything is written to out: one limits the encoded length, the
    // other the caller's buffer. The whole frame is removed, so the next call begins at what
    // follows it.
    if (digits > CV_USB_FRAME_DIGITS_LIMIT || bytes > capacity) {
        Debug_Printf("USB: discarded a frame of %lu hexadecimal digits, more than %lu",
                     static_cast<unsigned long>(digits), static_cast<unsigned long>(CV_USB_FRAME_DIGITS_LIMIT));
        queue.erase(0, frameLength);
        return CV_USB_FRAME_TOO_LONG;
    }
    // All digits are checked before the first byte is stored. A refused frame thus leaves out
    // untouched, and the conversion below cannot meet a -1 from HexValue.
    for (size_t i = 2; i < end; ++i) {
        if (HexValue(queue[i]) < 0) {
            Debug_Printf("USB: discarded a frame of encoded length %lu holding a character that is not a "
                         "hexadecimal digit",
                         static_cast<unsigned long>(digits));
            queue.erase(0, frameLength);
            return CV_USB_FRAME_NOT_HEX;
        }
    }

    if (DebugLogLevel >= 7) {
        const std::string shown = CV_FrameLogText(std::string_view(queue).substr(0, frameLength));
        Debug_Print(7, "USB: raw packet data: %s", shown.c_str());
    }
    // Digit pair i starts at queue position 2 + 2 * i, behind the marker. With "0A" the high half
    // is 0 and the low half 10, which makes the byte 10.
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(HexValue(queue[2 + 2 * i]) << 4 | HexValue(queue[3 + 2 * i]));
    // The frame may go only now, since the logging and the conversion above both read it in place.
    queue.erase(0, frameLength);

    Debug_Printf("USB: decoded a packet of encoded length %lu, data byte size=%lu", static_cast<unsigned long>(digits),
                 static_cast<unsigned long>(bytes));
    if (!queue.empty())
        Debug_Print(7, "USB: there are %lu characters remaining in the queue to be processed in the future",
                    static_cast<unsigned long>(queue.size()));
    const corva::ConstByteSpan packet(out, bytes);
    Debug_Print(6, "USB: dequeue complete, packet ID=%u, byte size=%u", corva::be16(packet, 10) & 0x7FFFu,
                static_cast<unsigned>(bytes));
    return static_cast<int>(bytes);
}

// ---- port records ----

int Initialize_Serial(CNetInterface& record, const char* name, const char* description, bool isUSB)
{
    // The result tells how far it got: -1 no mutex, -2 path too long, -3 open failed, -4 line
    // format refused, -5 handshake refused. Success marks the record as up but does not enable it;
    // that is PutInService's part.
    TimedLock<corva::RecursiveTimedMutex> outer(record.mutex, kRecordWaitMs, kRecordMutexFailure, "Initialize_Serial");
    if (!outer)
        return -1;
    const std::string path = name ? name : "";
    record.isUSB = isUSB;
    record.isSerial = !isUSB;
    // Stored before anything can fail, because CV_PortProblemText later builds its message from
    // this path.
    record.portPath = path;
    record.name = path;
    record.description = description ? description : "";

    TimedLock<corva::RecursiveTimedMutex> inner(record.mutex, kRecordWaitMs, kRecordMutexFailure, "Initialize_Serial");
    if (!inner)
        return -1;

    int code = 0;
    if (path.size() > CV_PORT_PATH_LIMIT) {
        code = -2;
    } else {
        // Closing first lets go of whatever port the record still holds before the new path is
        // opened.
        CV_PortOf(record).Close();
        const uint32_t error = CV_PortOf(record).Open(path.c_str(), 0, 0, true);
        if (error) {
            Debug_Print(3, "%s - Win32 error code = %lu", "Initialize_Serial", static_cast<unsigned long>(error));
            Debug_Printf("%s", CV_PortOpenErrorText(path, error).c_str());
            code = -3;
        } else if (CV_PortOf(record).SetLineFormat(CV_PORT_BAUD_RATE, 8, corva::NOPARITY, corva::ONESTOPBIT)) {
            code = -4;
        } else if (CV_PortOf(record).SetHandshake(corva::SERIAL_HANDSHAKE_NONE)) {
            code = -5;
        }
        if (code == -4 || code == -5)
            CV_PortOf(record).Close();  // a port that cannot be set up is not held: others may use it
    }
    if (code) {
        record.down = true;
        Debug_Printf("      failed initialization on %s (error code=%d)", path.c_str(), code);
        return code;
    }
    record.up = true;
    record.down = false;
    Debug_Printf("      initialized successfully.");
    return 0;
}

int Close_Serial(CNetInterface& record)
{
    TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure, "Close_Serial");
    if (!lock)
        return -1;
    record.down = true;
    record.up = false;
    // A sender or reader waiting for the mutex finds this flag cleared once it gets its turn, and
    // returns CV_USB_NOT_ENABLED instead of using the closed port. Unlike RetireRecord, closing
    // does not make the record defunct.
    record.enabled = false;
    CV_PortOf(record).Close();
    Debug_Printf("closed serial port on %s", record.description.c_str());
    return 0;
}

int SendPkt_USB(CNetInterface& record, const uint8_t* bytes, size_t length)
{
    // The mutex is held until the write is over, so two threads cannot mix their frames on one
    // port. A read on the same record has to wait meanwhile.
    TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure, "SendPkt_USB");
    if (!lock)
        return CV_USB_NO_MUTEX;
    if (!record.enabled) {
        Debug_Printf("%s - interface/port not enabled, cannot write", record.name.c_str());
        return CV_USB_NOT_ENABLED;
    }
    // A null pointer counts as length zero and sends an empty frame. The encoded text contains no
    // zero byte, so it can be passed on as a C string whatever the payload holds.
    const std::string frame = CV_EncodeFrame(bytes, bytes ? length : 0);
    uint32_t written = 0;
    const uint32_t error = CV_PortOf(record).WriteText(frame.c_str(), &written, CV_USB_WRITE_WAIT_MS);
    if (error) {
        Debug_Printf("serial write error on %s, error code=%ld", record.name.c_str(), static_cast<long>(error));
        return -2;
    }
    // Counts successful writes; the relaxed order suffices because no other data is published
    // through the counter.
    record.framesSent.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Gathers the characters that have arrived and decodes one frame into the shared CV_ReceiveBuffer.
// The next decoded packet, from whichever record, overwrites it, so the caller must be done with
// the bytes before it asks again.
int GetPkt_USB(CNetInterface& record)
{
    TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure, "GetPkt_USB");
    if (!lock)
        return CV_USB_NO_MUTEX;
    if (!record.enabled) {
        Debug_Printf("%s - interface/port not enabled, cannot read", record.name.c_str());
        return CV_USB_NOT_ENABLED;
    }

    // Read while characters come, but never past the queue's limit: what stays in the
    // driver is read once frames have been taken off the queue.
    std::string& queue = record.receiveQueue;
    char chunk[CV_USB_READ_CHUNK];
    while (queue.size() < CV_USB_QUEUE_LIMIT) {
        // With 10 places left in the queue, no more than 10 characters are requested, however
        // large the chunk is. This keeps the queue from growing past its limit.
        const uint32_t room = static_cast<uint32_t>(std::min<size_t>(CV_USB_READ_CHUNK, CV_USB_QUEUE_LIMIT - queue.size()));
        uint32_t got = 0;
        const uint32_t error = CV_PortOf(record).Read(chunk, room, &got, CV_USB_READ_WAIT_MS);
        // Characters are tested for before the error, so those delivered together with one are
        // kept. If the fault lasts, the next round reports it.
        if (got > 0) {
            Debug_Print(7, "USB: read and stored %lu characters from serial interface", static_cast<unsigned long>(got));
            queue.append(chunk, got);
            continue;
        }
        if (error) {
            Debug_Printf("USB: read error on %s, error code = %ld", record.name.c_str(), static_cast<long>(error));
            return CV_USB_READ_ERROR;
        }
        break;
    }

    // Runs even when nothing new was read, since an earlier read may have brought several frames
    // at once and the later ones are still queued.
    const int result = CV_DecodeFrame(queue, CV_ReceiveBuffer, sizeof CV_ReceiveBuffer);
    if (result > 0) {
        CV_ReceiveLength = static_cast<size_t>(result);
        record.framesReceived.fetch_add(1, std::memory_order_relaxed);
    }
    return result;
}

// Turns the code of a failed open into a sentence for the user. Zero gives an empty text, and
// codes without a wording of their own fall back to the system's.
std::string CV_PortOpenErrorText(const std::string& path, uint32_t error)
{
    std::string text;
    switch (error) {
    case 0:
        break;
    case EACCES:
    case EPERM: {
        // The group that may use the device, where it can be told; dialout by default.
        std::string groupName = "dialout";
        struct stat st{};
        // Group 0 is passed over, so the advice is never to join the root group. A device that
        // belongs to the group "uucp" yields that name instead of dialout.
        if (::stat(path.c_str(), &st) == 0 && st.st_gid != 0) {
            struct group entry{};
            struct group* found = nullptr;
            char buffer[1024];
            // getgrgid_r also returns 0 when no such group exists, hence the test of found. The
            // name points into the local buffer and is copied before that goes out of scope; a
            // failed lookup keeps the default.
            if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
                groupName = found->gr_name;
        }
        StringFormat(text, "Permission denied opening %s: add your user to the '%s' group and log in again",
                     path.c_str(), groupName.c_str());
        break;
    }
    case corva::ERROR_PORT_IN_USE:
        StringFormat(text, "%s is in use by another program", path.c_str());
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        StringFormat(text, "%s is not present", path.c_str());
        break;
    case ENOTTY:
        StringFormat(text, "%s is not a serial port", path.c_str());
        break;
    default:
        StringFormat(text, "Cannot open %s: %s", path.c_str(), std::strerror(static_cast<int>(error)));
        break;
    }
    return text;
}

std::string CV_PortProblemText(CNetInterface& record)
{
    TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure, "CV_PortProblemText");
    // An empty text means there is nothing to report: the port is open, the record is no port, or
    // its mutex could not be had in time.
    if (!lock || !record.IsPort() || CV_PortOf(record).IsOpen())
        return {};
    // Such a path was turned down before the port was asked to open it, so the port's stored error
    // would not explain this failure.
    if (record.portPath.size() > CV_PORT_PATH_LIMIT) {
        std::string text;
        StringFormat(text, "The port path %s is longer than %lu characters", record.portPath.c_str(),
                     static_cast<unsigned long>(CV_PORT_PATH_LIMIT));
        return text;
    }
    return CV_PortOpenErrorText(record.portPath, CV_PortOf(record).GetOpenError());
}

// ---- enumeration and arrival/removal ----

int EnumerateComPorts(std::vector<std::string>& paths, std::vector<std::string>& descriptions)
{
    // The two lists run in parallel: entry i of one belongs to entry i of the other. The result is
    // 0 when udev fails and 1 otherwise, also when no port was found.
    paths.clear();
    descriptions.clear();
    udev* u = udev_new();
    if (!u)
        return 0;
    udev_enumerate* e = udev_enumerate_new(u);
    // Only the names the USB serial drivers give (cdc_acm ttyACMn, usb-serial ttyUSBn):
    // every port the description test accepts has one, and a machine's tens of other
    // terminals then cost nothing (Discover runs this on the GUI thread).
    if (!e || udev_enumerate_add_match_subsystem(e, "tty") < 0 || udev_enumerate_add_match_sysname(e, "ttyACM*") < 0 ||
        udev_enumerate_add_match_sysname(e, "ttyUSB*") < 0 || udev_enumerate_scan_devices(e) < 0) {
        if (e)
            udev_enumerate_unref(e);
        udev_unref(u);
        return 0;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
    {
        udev_device* tty = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        // A device can vanish between the scan and this lookup, and is then left out.
        if (!tty)
            continue;
        const char* node = udev_device_get_devnode(tty);
        if (node && IsOnUsb(tty)) {
            // The node text belongs to the device object, so it is copied before the reference is
            // released below.
            paths.emplace_back(node);
            descriptions.push_back(DescribeUsbTty(tty));
        }
        udev_device_unref(tty);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    return 1;
}

int CV_Enumerate_USBSER()
{
    {
        // The list is held just for retiring the enabled USB records, which frees their ports to
        // be opened again. The block ends before the udev scan so that other users of the list
        // need not wait for it.
        TimedLock<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex, kListWaitMs, kListMutexFailure,
                                                   "CV_Enumerate_USBSER");
        if (!lock)
            return -1;
        for (auto& record : CV_InterfaceList) {
            if (record->isUSB && record->enabled)
                RetireRecord(*record, "CV_Enumerate_USBSER");
        }
    }
    CV_WakeReplyThread();
    std::vector<std::string> paths;
    std::vector<std::string> descriptions;
    // A failed scan is logged and leaves both lists empty. The call below then opens nothing and
    // the function still reports success, with the former USB ports retired.
    if (!EnumerateComPorts(paths, descriptions))
        Debug_Printf("%s - the list of serial ports could not be had", "CV_Enumerate_USBSER");
    return CV_Init_USBSER_Interfaces(paths, descriptions) < 0 ? -2 : 0;
}

int CV_Init_USBSER_Interfaces(const std::vector<std::string>& paths, const std::vector<std::string>& descriptions)
{
    if (paths.size() != descriptions.size())
        return -1;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!CV_IsAcceptedPortDescription(descriptions[i])) {
            Debug_Printf("   found port %s (%s), not our port", path.c_str(), descriptions[i].c_str());
            continue;
        }
        const std::string description = KernelName(path);
        Debug_Printf("   found port %s (%s), is USB serial virtual device, filespec=%s", description.c_str(),
                     descriptions[i].c_str(), path.c_str());

        // The list stays held until the record is in service: the reply thread and the
        // senders read the records' flags while they hold it.
        TimedLock<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex, kListWaitMs, kListMutexFailure,
                                                   "CV_Init_USBSER_Interfaces");
        if (!lock)
            return -1;
        for (auto& old : CV_InterfaceList) {
            // The former record may still have this path open, so it is retired before the new one
            // opens it. Records that are not enabled are passed over.
            if (old->isUSB && old->enabled && old->portPath == path) {
                Debug_Printf("%s - shutting down existing interface for %s", "CV_Init_USBSER_Interfaces",
                             path.c_str());
                RetireRecord(*old, "CV_Init_USBSER_Interfaces");
            }
        }
        CNetInterface* record = CV_MakeInterfaceNode();  // returned with its mutex held
        // A port that fails to open does not end the loop or change the result. Its record stays,
        // not enabled, and CV_PortProblemText can tell the reason.
        if (Initialize_Serial(*record, path.c_str(), description.c_str(), true) == 0)
            PutInService(*record);
        // Pairs with the lock CV_MakeInterfaceNode handed over. No guard object owns it, so a
        // return added in between would leave the record locked.
        record->mutex.unlock();
        CV_WakeReplyThread();
    }
    return 0;
}

int CV_HandleDeviceChange(const std::string& action, const std::string& devicePath)
{
    if (action == "add") {
        Debug_Print(3, "USB: WM_DEVICECHANGE - device arrival");
        Debug_Print(3, "  arrival of DBT_DEVTYP_PORT %s", devicePath.c_str());
        // The description is fixed, so the acceptance test passes for any path given here.
        // UsbPortMonitor::Dispatch has checked beforehand that the device sits on USB.
        CV_Init_USBSER_Interfaces({devicePath}, {CV_USB_DESCRIPTION_SERIAL});
        return 0;
    }
    if (action == "remove") {
        Debug_Print(3, "USB: WM_DEVICECHANGE - device removal complete");
        Debug_Print(3, "  removal of %s", devicePath.c_str());
        TimedLock<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex, kRemovalListWaitMs,
                                                   "%s - unable to obtain global interface list mutex",
                                                   "CV_CloseInterface");
        if (!lock)
            return 0;
        // Every live record of the port: a record closed earlier for the same path does
        // not hide the one that replaced it.
        for (auto& record : CV_InterfaceList) {
            // The path decides, not the kind of port, so a configured true serial port is closed
            // as well when its device goes.
            if (!record->IsPort() || record->defunct || record->portPath != devicePath)
                continue;
            TimedLock<corva::RecursiveTimedMutex> recordLock(record->mutex, kRecordWaitMs,
                                                             "%s - unabled to obtain interface mutex",
                                                             "CV_CloseInterface");
            // The record is closed but not made defunct. When the device returns, a new record is
            // made for it.
            if (recordLock && (record->up || record->enabled))
                Close_Serial(*record);
        }
        CV_WakeReplyThread();
        return 0;
    }
    Debug_Print(3, "USB: device event %s on %s ignored", action.c_str(), devicePath.c_str());
    return 0;
}

int CV_InitSerialPorts()
{
    // Start-up results: -5 when the enumeration fails, -10 when the list mutex cannot be had, -1
    // when the list ends up empty, and 0 otherwise. A configured serial port that does not open is
    // not counted as a failure.
    if (CV_Enumerate_USBSER() < 0)
        return -5;
    if (CV_UseSerialPort) {
        Debug_Printf("Initialize true serial port: %s", CV_SerialPortName.c_str());
        TimedLock<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex, kListWaitMs, kListMutexFailure, "CV_Init");
        if (!lock)
            return -10;
        CNetInterface* record = CV_MakeInterfaceNode();
        if (Initialize_Serial(*record, CV_SerialPortName.c_str(), CV_SerialPortName.c_str(), false) == 0)
            PutInService(*record);
        record->mutex.unlock();
        CV_WakeReplyThread();
    }
    TimedLock<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex, kListWaitMs, kListMutexFailure, "CV_Init");
    if (!lock)
        return -10;
    // Tests for records, not for working ports: one whose port failed to open is enough for a 0.
    return CV_InterfaceList.empty() ? -1 : 0;
}

int CV_PollPortInterface(CNetInterface& record, const CV_PortPacketHandler& handler)
{
    const int kind = record.isSerial ? CV_RECEIVED_SERIAL : CV_RECEIVED_USB;
    int result;
    // Drains the port frame by frame. GetPkt_USB has released the record's mutex by the time the
    // handler runs, and the handler finishes with the shared buffer before the next packet is
    // fetched.
    while ((result = GetPkt_USB(record)) > 0) {
        CV_LastReadLength = result;
        if (handler)
            handler(record, static_cast<size_t>(result), kind);
        else
            CV_ProcessReplies_Header(CV_ReceiveBuffer, static_cast<size_t>(result), &record, corva::DatagramSource{},
                                     kind);
    }
    CV_LastReadLength = result;
    if (result == CV_USB_READ_ERROR) {
        TimedLock<corva::RecursiveTimedMutex> lock(record.mutex, kRecordWaitMs, kRecordMutexFailure,
                                                   "CV_PollInterfaces");
        // The test comes after the increment, so with a limit of 5 the sixth read error shuts the
        // port down. Successful reads do not reset the count; PutInService does. Malformed frames
        // are not counted.
        if (lock && ++record.errorCount > CV_PORT_ERROR_LIMIT) {
            Debug_Printf("shutting down interface %s, too many errors", record.name.c_str());
            record.enabled = false;
            record.defunct = true;
            record.up = false;
            Close_Serial(record);
        }
    }
    return result;
}

// ---- udev monitor ----

UsbPortMonitor::UsbPortMonitor(Handler handler) : handler_(std::move(handler))
{
    // An empty handler is replaced by the standard one, so Dispatch can call it without a test.
    if (!handler_)
        handler_ = [](const std::string& action, const std::string& path) { CV_HandleDeviceChange(action, path); };
}

UsbPortMonitor::~UsbPortMonitor()
{
    Stop();
}

bool UsbPortMonitor::Start()
{
    // A second call while the monitor runs changes nothing and reports success.
    if (monitor_)
        return true;
    udev_ = udev_new();
    if (!udev_)
        return false;
    // Events from the udev daemon, after its rules ran (device node and permissions ready).
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The filter is set before receiving is switched on, so that events of other subsystems do not
    // get queued first.
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Stop copes with a half-built state, including a missing monitor, and leaves both
        // pointers null so that Start can be tried again.
        Stop();
        return false;
    }
    return true;
}

void UsbPortMonitor::Stop()
{
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
    // Cleared pointers make a repeated Stop harmless, such as the destructor's after an explicit
    // one.
    monitor_ = nullptr;
    udev_ = nullptr;
}

int UsbPortMonitor::Handle() const
{
    // Meant for waiting in a poll loop until Dispatch has work. The descriptor belongs to the
    // monitor: the caller must not close it, and it is void after Stop. Without a running monitor
    // the result is -1.
    return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

int UsbPortMonitor::Dispatch()
{
    if (!monitor_)
        return 0;
    int passed = 0;
    // Takes events until libudev has no more to give, so one wake-up handles a whole burst.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        // Events without a device node are skipped, since records are found by their node path.
        if (action && node) {
            const std::string act = action;
            // An arriving port must sit on USB. A removed device can no longer be asked
            // (its parents are gone); only records of that very path are affected.
            if ((act == "add" && IsOnUsb(device)) || act == "remove") {
                handler_(act, node);
                ++passed;
            }
        }
        // Each received event holds a reference of its own, so it is released for ignored events
        // too.
        udev_device_unref(device);
    }
    return passed;
}
