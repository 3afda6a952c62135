// "SVX100 Server - Basic Configuration" and "SVX100 Server - Advanced Configuration": the
// configuration dialogs of the NTP servers (family 4).
//
// The main window hands CNtpServerDlg a working copy of the live server, the live object
// and its password buffer. The dialog edits the working copy's three sequences (ports,
// broadcast and multicast, brightness, the stratum levels, and through CNtpServerAdv
// Telnet, the validity duration and the reference identifier), compares the copy every
// 250 ms with the sequences as the server held them when the dialog opened, and enables its
// apply buttons while the person changed something and no verification of the server is
// pending: what the server changes while the dialog is open is no change of the person's.
//
// Apply checks the entries (ports and frequency 0-65535 and the stratum levels, each on
// the whole typed number) and writes the sequences with their verifications
// (displays::WriteServerSequences), as the server holds them at the time of the write
// (asked for again first: displays::ReadSequencesAgain) with the person's changes over them
// (displays::RebaseSequences); without a password nothing is sent.
#pragma once

#include <memory>

#include "trawlmark/displays/ntpserverlogic.h"
#include "uikit/actedfields.h"
#include "uikit/dialog.h"

class CNtpServer;
class IPv4AddressEdit;
class QComboBox;
class QPushButton;
class QSlider;
class QTimer;

class CNtpServerDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 139,
        IDC_BROADCAST = 1000,
        IDC_SERVER_PORT = 1006,
        IDC_BRIGHTNESS = 1022,
        IDC_APPLY = 1047,
        IDC_FREQUENCY = 1051,
        IDC_BROADCAST_PORT = 1052,
        IDC_ADVANCED = 1148,
        IDC_INTERNAL_STRATUM = 1160,
        IDC_EXTERNAL_STRATUM = 1161,
        IDC_MULTICAST_ADDRESS = 1227,
        IDC_MULTICAST = 1228,
    };
    static constexpr int kTimerMs = 250;
    static constexpr int kLiveMutexWaitMs = 250;
    static constexpr uint32_t kPortMax = 0xFFFF;

    CNtpServerDlg(QWidget* parent, CNtpServer& working, std::shared_ptr<CNtpServer> live, const char* password);
    ~CNtpServerDlg() override;

    CNtpServer& WorkingCopy() const { return m_working; }
    const displays::Strata& RememberedStrata() const { return m_strata; }

    void OnTimer();
    void CollectControls();
    bool ValidateEntries();
    bool ValidateStratum();
    // Whether the person chose or typed a stratum level.
    bool StrataActed() const;
    // The levels chosen or typed, each into its own byte of the working copy.
    void StoreActedStrata();
    // Writes the sequences; false when nothing was taken (no password, or one the device
    // refused).
    bool ApplyConfiguration();
    // Each control its bytes of sequences 0 and 2.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;
    void OnBnClickedApply();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void UpdateEnabling();
    void OnStratumChosen(int id);
    void OnStratumTyped(int id);
    void SelectStrata();
    void OnAdvanced();
    bool IsChanged();
    // An entry the person made that Apply would refuse.
    bool HoldsRefusedEntry() const;
    void DisableApply();
    QComboBox* Combo(int id) const;

    CNtpServer& m_working;
    std::shared_ptr<CNtpServer> m_live;
    // The sequences as the server held them when the dialog took them, and after each
    // write as written: the person's changes are told apart from them.
    std::unique_ptr<CNtpServer> m_held;
    // The fields the Advanced window accepted with OK, for the write.
    uikit::ActedFields m_acts{this};
    const char* m_password;
    displays::Strata m_strata;
    bool m_strataShown = false;
    bool m_multicastShown = false;
    bool m_inTick = false;
    QSlider* m_brightness = nullptr;
    IPv4AddressEdit* m_address = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_applyAndClose = nullptr;
    QTimer* m_timer = nullptr;
};

class CNtpServerAdv : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 140,
        IDC_TELNET_PORT = 1006,
        IDC_TELNET = 1052,
        IDC_DISSEMINATION = 1054,
        IDC_VALIDITY = 1055,
        IDC_REFERENCE_ID = 1078,
    };
    CNtpServerAdv(QWidget* parent, CNtpServer& working);

    // Each control its bytes of sequence 1.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return Fields(); }
    static uikit::WrittenBytes Fields();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void UpdateEnabling();
    CNtpServer& m_working;
};

namespace displays {

// Makes the main window open CNtpServerDlg for NTP servers (family 4).
void InstallNtpServerDialog();

}  // namespace displays
