// "NTP Clock Configuration": the configuration dialog of the NTP digital clocks and the
// NTP analog-movement clocks (families 1 and 8).
//
// The main window hands it a working copy of the live clock object, the live object and
// its password buffer. The dialog edits the working copy's four configuration sequences
// (NTP mode and servers, time-outs, display format, brightness, dashes, daylight saving and
// time zone, and through its small dialogs Telnet, the serial ports and the NTP timing),
// shows a live snapshot of the clock's display (timer 0: the last status record, read under
// the live object's mutex within 250 ms or not at this tick, then a status request for the
// next one) and every 250 ms compares the working
// copy with the sequences as the clock held them when the dialog opened (timer 1) to enable
// its apply buttons while the person changed something and no verification of the clock is
// pending: what the clock changes while the dialog is open is no change of the person's.
//
// Apply writes the sequences (displays::WriteSequences) with the password of the main
// window's buffer, or, when that is empty, the one the operator gives; without one nothing
// is sent and the dialog stays open with its edits. Controls the dialog hides for a model
// or a firmware never write their bytes, nor does a brightness slider left where it is
// (a level outside 1-14 cannot be shown on it), so a clock's own values are kept.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trawlmark/displays/ntpclocklogic.h"
#include <QStringList>

#include "corvalink/debuglog.h"
#include "corvalink/platform/mutex.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/shell/bothchanged.h"
#include "uikit/actedfields.h"
#include "uikit/dialog.h"
#include "uikit/uiwait.h"
#include "uikit/writtenbytes.h"

class CClockCtrl;
class CNtpDigClock;
namespace shellctl {
class CStaticCounter;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
namespace uikit {
class Form;
}

class CNtpDigClkDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 130,
        IDC_BROADCAST = 1000,
        IDC_DST = 1020,
        IDC_TIME_ZONE = 1021,
        IDC_BRIGHTNESS = 1022,
        IDC_PRIMARY_QUERY = 1028,
        IDC_SECONDARY_QUERY = 1029,
        IDC_TIME_12 = 1030,
        IDC_TIME_24 = 1031,
        IDC_PRIMARY_MULTICAST = 1032,
        IDC_DATE_MDY = 1033,
        IDC_DATE_DMY = 1034,
        IDC_SECONDARY_MULTICAST = 1035,
        IDC_COUNTER = 1046,
        IDC_APPLY = 1047,
        IDC_SERIAL = 1049,
        IDC_TELNET = 1052,
        IDC_STATUS_LINE = 1055,
        IDC_MULTICAST_TIMEOUT = 1082,
        IDC_BROADCAST_TIMEOUT = 1083,
        IDC_ADVANCED = 1148,
        IDC_DASHES = 1149,
        IDC_FACE_CORRECTION = 1150,
        IDC_DIM = 1162,
        IDC_BRIGHT = 1163,
        IDC_CLOCK = 1164,
        IDC_DASH_HOURS = 1170,
        IDC_DASH_HOURS_LABEL = 1171,
        IDC_DASH_GROUP = 1172,
        IDC_DHCP_QUERY = 1179,
        IDC_DHCP_MULTICAST = 1180,
        IDC_CALIBRATE = 1184,
        IDC_DATE_YMD = 1205,
        IDC_USER_DISPLAY = 1224,
        IDC_MULTICAST = 1229,
        IDC_QUERY = 1230,
        IDC_ALTERNATE_INTERVAL = 1424,
        IDC_ALTERNATE = 1524,
        IDC_ALTERNATE_LABEL = 1525,
        IDC_LEADING_ZEROS_OFF = 1527,
        IDC_LEADING_ZEROS_ON = 1528,
    };
    enum : int { kTimerSnapshot = 0, kTimerChangeCheck = 1 };
    static constexpr int kTimerMs = 250;
    // How long a tick waits for the live object's mutex before it gives the tick up.
    static constexpr int kLiveMutexWaitMs = 250;

    // `password`: the main window's password buffer (11 characters and a zero), read when
    // a request is sent; may be null.
    CNtpDigClkDlg(QWidget* parent, CNtpDigClock& working, std::shared_ptr<CNtpDigClock> live, const char* password);
    ~CNtpDigClkDlg() override;

    CNtpDigClock& WorkingCopy() const { return m_working; }

    void OnTimer(int timerId);
    void CollectControls();
    bool ValidateEntries();
    // Writes the sequences; false when nothing was taken (no password, or one the device
    // refused).
    bool ApplyConfiguration();
    void UpdateNtpModeControls();
    void OnBnClickedApply();
    void OnBnClickedCalibrateAnalogClock();
    // The edits' and combo boxes' focus-loss handlers.
    // False when the edit's text was refused (the box told the user why).
    bool OnTimeoutKillFocus(int id);
    void OnServerSetFocus(int id);
    void OnServerKillFocus(int id);
    void OnDashHoursChanged();
    // Apply's refusal of dash hours typed outside 0-240: told once, the text kept; false then.
    bool DashHoursAccepted();

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the server box or time-out edit that holds the focus as if it had lost it;
    // false when the time-out's text was refused.
    bool TakeFocusedEntry();
    // Whether the server box being typed in holds another text than when it was entered:
    // a change the apply buttons come on for before the box is left.
    bool FocusedServerEdited() const;
    void OnModeBox(int id, uint32_t bit);
    void OnDhcpBox(int id);
    void OnTimeRadio(int id);
    void OnDateRadio(int id);
    void OnAlternate();
    void OnLeadingZeros(int id);
    void OnDaylightSaving();
    void OnTimeZone();
    void OnUserDisplayControl();
    // Runs a small dialog of the working copy's settings on a copy; its OK takes the copy.
    template <class Dialog>
    void RunOnOwnCopy();
    void TickTimeRadio();
    void TickDateRadio();
    void TakeSnapshot();
    bool IsChanged();
    // The password to send with: the main window's buffer, or the operator's answer.
    bool ResolvePassword(char* buffer, uint16_t size);
    void DisableApply();
    QRadioButton* Radio(int id) const;
    QCheckBox* Box(int id) const;
    QLineEdit* EditOf(int id) const;
    QComboBox* ComboOf(int id) const;

    CNtpDigClock& m_working;
    std::shared_ptr<CNtpDigClock> m_live;
    // The sequences as the clock held them when the dialog took them, and after each write
    // as written: the person's changes are told apart from them.
    std::unique_ptr<CNtpDigClock> m_held;
    // The fields the windows opened from this one accepted with OK, for the write.
    uikit::ActedFields m_acts{this};
    const char* m_password;
    bool m_analog = false;
    bool m_dashesShown = false;
    bool m_faceCorrectionShown = false;
    bool m_alternateShown = false;
    bool m_inTick = false;
    displays::DhcpMemory m_dhcp;
    std::array<uint8_t, 8> m_faceSettings{};
    QSlider* m_brightness = nullptr;
    shellctl::CStaticCounter* m_counter = nullptr;
    CClockCtrl* m_clock = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_applyAndClose = nullptr;
    QTimer* m_snapshotTimer = nullptr;
    QTimer* m_changeTimer = nullptr;
};

namespace displays {

// The password an NTP dialog sends with: `given` (the main window's buffer) when it holds
// one, else the one the operator gives for `live` (false when none is given).
bool ResolveDevicePassword(QWidget* dialog, CNetAppliance& live, const char* given, char* buffer, uint16_t size);
// The write's hooks of an NTP dialog: that password, the verifications queued for `live`,
// the pauses taken without freezing the window.
NtpApplyHooks DialogApplyHooks(QWidget* dialog, std::shared_ptr<CNetAppliance> live, const char* password);

// The reply ids of sequences 0 to `count` - 1.
std::vector<uint16_t> SequenceReplyIds(int count);
// Runs `rebase` under the live object's mutex, waited for without freezing the window
// (kRebaseWaitMs). False, with nothing run and the person told why, when it is not had.
constexpr int kRebaseWaitMs = 3000;
bool UnderLiveMutex(QWidget* dialog, CNetAppliance& live, const char* caller, const std::function<void()>& rebase);
// The fields an NTP window writes: its own declared fields (uikit::DeclaredFields) and those
// the windows it opened handed on at their OK (`inner`), each known whole.
std::vector<uikit::ActedField> WindowFields(const uikit::Dialog& dialog, const uikit::ActedFields& inner);
// What the read just before a write found: a copy of `live`'s sequences, taken once the read
// is over, from which the write is decided (a datagram from the device's address that comes
// later, while a question is open, say, is not taken unconfirmed). Null, with the person
// told why, when the live object is not had.
template <class Device>
std::unique_ptr<Device> WhatTheReadFound(QWidget* dialog, Device& live, const char* caller)
{
    auto read = std::make_unique<Device>(live.FamilyId);
    if (!UnderLiveMutex(dialog, live, caller, [&] { read->CopyConfiguration(live); }))
        return nullptr;
    return read;
}
// Before a write: the device is asked for sequences 0 to `count` - 1 again (its
// announcement request), so that what it holds at the time of the write is known, not what
// it sent earlier (changed since, or damaged on the way), and what the read found is taken
// (WhatTheReadFound) from two copies that agree: a read that finds what the window held
// (`held`), or two reads that find the same (trawlmark::ReadUntilCopiesAgree). Null, with
// the person told why, when they do not come, the live object is not had, or the copies
// never agree.
template <class Device>
std::unique_ptr<Device> ReadSequencesAgain(QWidget* dialog, Device& live, const Device& held, int count,
                                           const char* caller)
{
    using Copy = std::unique_ptr<Device>;
    const auto same = [count](const Device& a, const Device& b) {
        for (int n = 0; n < count; ++n) {
            const corva::ConstByteSpan x = a.Sequence(n), y = b.Sequence(n);
            if (!std::equal(x.begin(), x.end(), y.begin(), y.end()))
                return false;
        }
        return true;
    };
    std::optional<Copy> read = trawlmark::ReadUntilCopiesAgree<Copy>(
        dialog, live, SequenceReplyIds(count),
        [&]() -> std::optional<Copy> {
            Copy found = WhatTheReadFound(dialog, live, caller);
            if (!found)
                return std::nullopt;
            return found;
        },
        [&](const Copy& found) { return same(held, *found); },
        [&](const Copy& before, const Copy& found) { return same(*before, *found); });
    return read ? std::move(*read) : nullptr;
}
// Before a write of one record a window took as `opened`: the device is read again
// (trawlmark::ReadForWrite, the log-in under the key held for a newer-platform device) and
// the record it holds then is `copy`'s from `live`, under its mutex (UnderLiveMutex), from
// two copies that agree. A newer-platform device that refused the key gives `opened` (the
// write goes under that key, and the device refuses it). Nothing, with the person told
// why, when the record does not come, the live object is not had or the copies never agree.
template <class Record>
std::optional<Record> ReadRecordAgain(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                                      const char* caller, const std::function<void(Record&)>& copy,
                                      const Record& opened)
{
    return trawlmark::ReadForWrite<Record>(
        dialog, live, replyIds,
        [&]() -> std::optional<Record> {
            Record found{};
            if (!UnderLiveMutex(dialog, live, caller, [&] { copy(found); }))
                return std::nullopt;
            return found;
        },
        [&opened](const Record& found) { return found == opened; },
        [](const Record& a, const Record& b) { return a == b; },
        [&opened]() -> std::optional<Record> { return opened; });
}
// Before a write, over what the read found (`read`): each field of the person's that the
// device changed too (SequencesChangedOnBothSides of `working` over `held`) is asked about
// (trawlmark::AskWhichValue); No puts the device's value into `working`. False, with nothing
// to write and the edits kept, at Cancel.
template <class Device>
bool AskAboutBothChanged(QWidget* dialog, Device& working, const Device& held, const Device& read,
                         const std::vector<uikit::ActedField>& fields)
{
    return trawlmark::AskAboutEach<uikit::BothChangedField>(
        dialog, SequencesChangedOnBothSides(working, held, read, fields), [&](const uikit::BothChangedField& field) {
            TakeDevicesValue(field, working, read);
            return true;
        });
}
// The sequences as `live` holds them now, for a dialog's held copy (taken from `fallback`,
// the copy the dialog was given, when the live object's mutex is not had in time).
template <class Device>
std::unique_ptr<Device> HeldCopy(Device& live, const Device& fallback)
{
    auto held = std::make_unique<Device>(fallback.FamilyId);
    std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
    if (uikit::UiLockWithin(lock, std::chrono::milliseconds(kRebaseWaitMs)))
        held->CopyConfiguration(live);
    else
        held->CopyConfiguration(fallback);
    return held;
}

// The apply buttons both NTP dialogs end with, added to `row`: "&Apply" (`applyId`, running
// `onApply`), "&Apply and Close" (OK) and "&Cancel"; both apply buttons stay disabled
// until a change. The two apply buttons, in that order.
std::pair<QPushButton*, QPushButton*> AddApplyButtons(uikit::Dialog* dialog, uikit::Form& row, int applyId,
                                                      const std::function<void()>& onApply);
// A change-check tick's end: both apply buttons are enabled while `changed` holds and no
// verification of `live` is pending.
void OfferApply(bool changed, const CNetAppliance* live, QPushButton* apply, QPushButton* applyAndClose);
// Both apply buttons disabled, as an apply starts.
void DisableApplyButtons(QPushButton* apply, QPushButton* applyAndClose);

// Makes the main window open `Dialog` (constructed with parent, working copy, live object
// and password buffer) for the devices of `kind`, whose objects are `Device`s and write
// `sequenceCount` sequences.
template <class Dialog, class Device>
void InstallNtpDialog(trawlmark::DeviceDialogKind kind, const char* caller, int (*sequenceCount)(const Device&))
{
    trawlmark::SetDeviceDialogRunner(
        kind, [caller, sequenceCount](QWidget* parent, CNetAppliance& workingCopy,
                                      const std::shared_ptr<CNetAppliance>& live, const char* password) {
            auto* working = dynamic_cast<Device*>(&workingCopy);
            auto liveDevice = std::dynamic_pointer_cast<Device>(live);
            if (!working || !liveDevice) {
                Debug_Printf("%s - not the dialog's kind of device (family %u)", caller, workingCopy.FamilyId);
                return;
            }
            if (!trawlmark::AwaitSequences(parent, *liveDevice, sequenceCount(*liveDevice)))
                return;
            {
                // The copy taken again: the sequences that came meanwhile are in it.
                std::unique_lock<corva::RecursiveTimedMutex> lock(liveDevice->Mutex, std::defer_lock);
                if (uikit::UiLockWithin(lock, std::chrono::milliseconds(CNtpDigClkDlg::kLiveMutexWaitMs)))
                    working->CopyConfiguration(*liveDevice);
                else
                    Debug_Print(3, "%s - device object mutex not obtained, the copy is the one taken before", caller);
            }
            Dialog dialog(parent, *working, std::move(liveDevice), password);
            uikit::RunModal(dialog);
        });
}

// Makes the main window open CNtpDigClkDlg for NTP clocks (families 1 and 8).
void InstallNtpClockDialog();

// The ready choices of the server boxes: the program's settings "NtpClock/PrimaryServers"
// and "NtpClock/SecondaryServers" (lists of host names), three well-known services each
// while none is set.
QStringList NtpServerChoices(bool primary);

}  // namespace displays
