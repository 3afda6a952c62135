// The root configuration dialog of master clocks and master references of both platforms.
//
// The main window hands it a working copy of the live device object and the live object
// itself. Launcher buttons open the dialogs that edit one section of the working copy;
// every 250 ms the working copy is compared with what the device held when the dialog took
// its records (configchange.h, HeldRecords: what the device changes while the dialog is
// open is no edit) and the apply buttons are enabled while something differs and no
// verification of the device is pending. An apply puts the edited bytes over the records
// as the device holds them at that moment. Cancel with changes asks before it discards them. The analog clock families
// are told when a configuration session opens and closes (request 10, operations 4 and 5).
//
// "Apply" writes the changed sections (sectionapply.h) and closes the dialog after a
// change that makes the device reset; "Apply and Close" writes them and closes. Both stay
// open with the edits when the operator gives no password, the device refuses it or does
// not answer: then nothing more was applied (the verification list says "Password Error"
// or which section it did not confirm). After the classic PTP
// dialog has ordered the device to its PTP defaults and a reboot, the dialog ends
// accepted without writing anything.
//
// The device panel (devicepanel.h) fills the "Firmware" texts, the title and the
// launchers' states at opening and every 2 s. A launcher opens its dialog through the
// wiring table of launchers.h; one whose dialog is not wired yet stays hidden.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/devicepanel.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QLabel;
class QPushButton;
class QTimer;

class CTzk1000Dlg : public uikit::Dialog, public clockconfig::Tzk1000DlgIds {
    Q_OBJECT
public:
    enum : int { kTimerChangeCheck = 2, kTimerDevicePanel = 3 };
    static constexpr int kChangeCheckMs = 250;
    static constexpr int kDevicePanelMs = 2000;
    // Request 10's operations.
    static constexpr uint8_t kSessionOpened = 4;
    static constexpr uint8_t kSessionClosed = 5;

    // `working`: the copy the dialog edits (owned by the caller); `live`: the device object
    // of the device list.
    CTzk1000Dlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);
    ~CTzk1000Dlg() override;

    CTzk1000NetAppliance& WorkingCopy() const { return m_working; }

    // The sections to write: what the person changed and the device has sent.
    clockconfig::ConfigChangeMask fnIsConfigurationChanged() const;
    // Sends request 10 with `operation` to an analog clock (families 2054, 2055, 2066)
    // when a password is given; nothing otherwise. The opening's notice is watched for
    // the clock's answer (CheckSessionNotice).
    void NotifyConfigSession(uint8_t operation);
    // At a timer tick: once the clock has answered the opening's notice, a refused password
    // is told ("Password Error"), so the next write asks for the password. An apply ends
    // the watch: its answers are its own.
    void CheckSessionNotice();
    // Rebuilds the device panel and applies it: texts, title, launchers, relay group.
    void UpdateDevicePanel();
    // The panel as last applied.
    const clockconfig::DevicePanel& Panel() const { return m_panel; }

    // Writes the changed sections; true when that makes the device reset. A newer-platform
    // device that has not answered a log-in since a write it did not take logs in first.
    bool ApplyConfiguration();
    // Writes the sections of `mask` on the same road (see LaunchContext::writeNow), with the
    // fields of a window still open (`openWindow`) among the person's acts.
    bool WriteSections(clockconfig::ConfigChangeMask mask, std::vector<uikit::ActedField> openWindow,
                       const clockconfig::LaunchContext::VerificationTimingChange& timing);
    // The write of sections the windows opened from here call to write at once
    // (LaunchContext::writeNow): WriteSections.
    clockconfig::LaunchContext::SectionWriter SectionWriter();
    void OnBnClickedApply();

    void OnTimer(int timerId);
    void OnDaylightSaving();
    void OnTimeZone();
    void OnNetworkConfiguration();
    // "Output Control": the output launcher with CFG_0 bytes 0-7.
    virtual void OnOutputControl();
    // Any launcher whose dialog comes through the wiring table.
    void OnLauncher(int id);
    // The dialogs launcher `id` may open on this device (empty for the dialogs the root
    // dialog opens itself: daylight saving, time zone, network, status).
    std::vector<clockconfig::SubDialog> LauncherDialogs(int id) const;

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool OnCancel() override;
    // The context of a window opened from here: this dialog, its working copy, the live
    // device and its SectionWriter.
    clockconfig::LaunchContext Context();

private:
    QPushButton* Launcher(int id) const;
    // True once a newer-platform device is logged in (at once when it still is); false
    // when the log-in was cancelled or failed.
    bool LoggedIn();
    // Before a write: the sections of `mask` are read from a first-platform device again
    // (trawlmark::ReadAgainBeforeWrite) and what the read found is kept (m_read); then each
    // field of them that the person acted on and the device changed too is asked about,
    // with both values (No takes the device's).
    // False, with the edits kept and nothing to write, when the device did not send them
    // (it is named) or the person stopped the apply.
    bool AskAboutBothChanged(clockconfig::ConfigChangeMask mask);
    clockconfig::LivePanelFacts LiveFacts();

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_ptpAccepted = false;
    clockconfig::DevicePanel m_panel;
    clockconfig::LivePanelFacts m_liveFacts;
    mutable bool m_comparing = false;  // a comparison is waiting for the live object
    bool m_applying = false;           // the sections are going out
    bool m_passwordRefused = false;    // the last apply got no password: nothing was sent
    bool m_writeRefused = false;       // the device refused the last apply's password
    bool m_writeUnanswered = false;    // a section of the last apply got no answer
    bool m_writeStopped = false;       // the person stopped the last apply at a question
    // The device's records as it held them when this dialog took them.
    mutable clockconfig::HeldRecords m_held;
    // The records as the read just before the write found them: the write is decided from
    // them, not from whatever datagram comes from the device's address afterwards (while a
    // question is open, say), which may be a damaged or forged copy nobody confirmed.
    clockconfig::HeldRecords m_read;
    // Sections held as written, the device's answer being another than the section (its
    // record still to come): held as the device holds them once their verification is over,
    // so that a write it never took (timed out, or refused late) is offered again.
    clockconfig::ConfigChangeMask m_heldAsWritten = 0;
    void HeldAsTheDeviceHolds();
    // The fields the person acted on in the windows opened from here, not yet written.
    uikit::ActedFields m_acts{this};
    // The fields of the window that asked for the write under way, still open.
    std::vector<uikit::ActedField> m_openWindowActs;
    // The person's acts: the windows' accepted (also those handed on to a window still open
    // that passes them on however it closes: an earlier window of the one that asked for the
    // write, accepted in the same session of their opener, uikit::ActedFields::FieldsNow)
    // and, during a write an open window asked for, that window's. The change check counts
    // a section with an act as changed, and the write puts them over the device.
    std::vector<uikit::ActedField> ActsNow() const;
    QPushButton* m_applyAndClose = nullptr;
    QPushButton* m_apply = nullptr;
    QTimer* m_changeTimer = nullptr;
    QTimer* m_panelTimer = nullptr;
    trawlmark::RefusalWatch m_sessionWatch;  // the clock's answer to the opening's notice
    bool m_watchingSession = false;
};

namespace clockconfig {

// Makes the main window open CTzk1000Dlg for master clocks and master references.
void InstallConfigurationDialogs();

}  // namespace clockconfig
