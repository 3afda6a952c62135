// The one place where the dialogs of the master-clock configuration are wired to the
// buttons that open them: the root dialog's launchers (CTzk1000Dlg) and the buttons of
// "Input Control" (CTzk1000InputControlDlg) and "Output Control"
// (CTzk1000OutputControlDlg).
//
// Every dialog such a button can open has a `SubDialog` value. A button decides which
// dialog it opens on this device (by platform, family, device id and, for some, a live
// section), refuses what its own rules refuse, then calls OpenSubDialog. A button whose
// dialog is not wired stays hidden whatever the device panel or the launcher's own rules
// say; a button that can open one of several dialogs on the device (the GPS/GNSS button's
// two receiver dialogs, the relay schedule's) shows only when all of them are wired.
//
// Wiring a dialog is one line in the table `kWiredDialogs` of launchers.cpp:
//
//     {SubDialog::NmeaInput, &OpenNmeaInput},
//
// where the opener (declared beside the dialog) runs it and copies back what it edited:
//
//     int OpenNmeaInput(const clockconfig::LaunchContext& c)
//     {
//         CTzk1000NmeaInputDlg dialog(c.parent, c.working);
//         const int result = uikit::RunModal(dialog);
//         if (result == uikit::IDOK)
//             ...copy the dialog's record into c.working...
//         return result;
//     }
//
// An opener gets the working copy (never the live object's sections to edit), works on
// the GUI thread, runs its dialog (and any password prompt, fetch or refusal of its own
// that happens after the button's click) through uikit::RunModal / uikit::MessageBox /
// uikit::UiWait, and returns the dialog's result (IDCANCEL when it opened nothing). It
// copies back, on IDOK, exactly the bytes its row of the launcher's table names; nothing
// reaches the device before the root dialog's Apply unless the dialog itself sends.
//
// Tests replace an opener with a ScopedOpener while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "trawlmark/clockconfig/sectionapply.h"
#include "uikit/actedfields.h"

class CTzk1000NetAppliance;
class QWidget;

namespace clockconfig {

enum class SubDialog : int {
    // ---- the root dialog's launchers ----
    InputControl,              // "Input Control": CTzk1000InputControlDlg
    OutputControl,             // "Output Control": CTzk1000OutputControlDlg
    MiscControl,               // "Communications Control": CTzk1000MiscControlDlg
    AnalogDisplayProperties,   // "Display Properties", families 2054, 2055, 2066
    NetworkDisplayProperties,  // "Display Properties", families 2048, 2067, 2070
    DisplayProperties,         // "Display Properties", every other family
    Administrative,            // "Administrative Functions"
    Dy5Assign,                 // "Zizar Udevuvu Assignments", families 2051, 2067, 2070
    Kq500Assign,               // "Zizar Udevuvu Assignments", other families
    AlphaConfig,               // "Alpha Configuration"
    TrhmPtpCfg,                // "Precision Time Protocol", newer platform
    PtpClassic,                // "Precision Time Protocol", first platform
    SyncInput,                 // "Sync Input"
    TrhmRefPri,                // "Reference Priorities", newer platform
    RefPriorityClassic,        // "Reference Priorities", first platform (with its fetch)
    IxaRelaySchedule,          // "View / Set Relay Schedule", live family 2069
    EventSchedule,             // "View / Set Relay Schedule", event schedules (type 3)
    LegacyRelayEntry,          // "View / Set Relay Schedule", otherwise
    // ---- the buttons of "Input Control" ----
    NtpClient,                 // "NTP Client", first platform
    TrhmNtpClient,             // "NTP Client", newer platform
    TcrModule,                 // "Time Code Reader"
    NmeaInput,                 // "NMEA Client"
    NenaInput,                 // "NENA Client"
    GpsUbloxModule,            // "GPS/GNSS" with a u-blox receiver
    GpsModule,                 // "GPS/GNSS" with any other receiver (offsetSupported)
    Dy5Repeater,               // "DY-5 Repeater"
    IxaConfiguration,          // "QV-IXA Settings"
    Dy5SerialSelect,           // "DY-5 Serial Input" / "DY-5 Serial Output" (direction)
    AsciiInput,                // "ASCII / SNMP Capture" (direction 1)
    // ---- the buttons of "Output Control" ----
    NtpServer,                 // "NTP Server", first platform
    TrhmNtpServer,             // "NTP Server", newer platform
    Qgate,                     // "Quillgates" (the generator button on the newer platform)
    TcgModule,                 // "Time Code Generator" A and B (generatorIndex, moduleCode)
    NmeaOutput,                // "NMEA" (nmeaMode)
    NenaOutput,                // "NENA"
    TruetimeOutput,            // "Truetime/Kinemetrics": see LaunchContext::working
    PpoModule,                 // "Programmable Pulse Output"
};

struct LaunchContext {
    // The dialog that owns the button: the owner of the opened dialog and its boxes.
    QWidget* parent = nullptr;
    // The working copy. For TruetimeOutput a scratch copy of it: the output control
    // dialog checks what the opener copied back into its CFG_1 and takes bytes 152-163
    // and 171-177 from it only when the check passes.
    CTzk1000NetAppliance& working;
    // The live device object of the device list.
    std::shared_ptr<CTzk1000NetAppliance> live;
    // Dy5SerialSelect and AsciiInput: 1 input, 0 output.
    int direction = 0;
    // TcgModule: 0 generator A, 1 generator B; both edit the first generator slot's
    // module (`moduleCode`, its 16-bit code).
    int generatorIndex = 0;
    uint16_t moduleCode = 0;
    // GpsModule: the receiver's offset can be set (family bit 0x800 and newer platform
    // or firmware 4.1 or later).
    bool offsetSupported = false;
    // NmeaOutput: 2 when bit 2 of CFG_1 byte 4 is set, else 1 when its bit 1 is, else 0.
    uint8_t nmeaMode = 0;
    // PtpClassic: the root dialog's flag that one of its classic PTP dialogs ended with OK
    // (read, and set after OK), and where the opener asks the root dialog to close after
    // the dialog ordered the device's PTP defaults and a reboot. Null: none.
    bool* ptpAccepted = nullptr;
    bool* closeRoot = nullptr;
    // For a window that writes at once while it stays open ("Apply" of Display
    // Properties): writes the working copy's `sections` as the root dialog's Apply writes
    // them (the device read again just before, the person's acts, those of `openWindow`
    // too, whole over what it holds, a field both sides changed asked about; a device that
    // does not answer the read, or whose copies disagree, named and nothing written).
    // `openWindow`: the fields of the window asking, not yet handed on (its own and those
    // its inner windows gave it: uikit::OpenWindowFields). `timing`, when
    // given, changes each verification's timing. True when the write makes the device
    // reset. Null: none.
    using VerificationTimingChange = std::function<VerificationTiming(VerificationTiming)>;
    using SectionWriter = std::function<bool(ConfigChangeMask sections, std::vector<uikit::ActedField> openWindow,
                                             VerificationTimingChange timing)>;
    SectionWriter writeNow;
};

// Runs the dialog and copies back on IDOK; returns the dialog's result.
using SubDialogOpener = std::function<int(const LaunchContext&)>;

// True when `dialog` has an opener.
bool IsWired(SubDialog dialog);
// Runs `dialog`'s opener; IDCANCEL (and a log line) when it has none.
int OpenSubDialog(SubDialog dialog, const LaunchContext& context);

// Replaces `dialog`'s opener (an empty one unwires it) while the object lives.
class ScopedOpener {
public:
    ScopedOpener(SubDialog dialog, SubDialogOpener opener);
    ~ScopedOpener();
    ScopedOpener(const ScopedOpener&) = delete;
    ScopedOpener& operator=(const ScopedOpener&) = delete;

private:
    SubDialog dialog_;
    SubDialogOpener previous_;
};

}  // namespace clockconfig
