// "PTP - Precision Time Protocol" of a first-platform master clock or master reference
// with the PTP option: PTP on or off, domain, priorities, delay mechanism, step mode,
// announce and sync intervals, network transport and the origin-timestamp option.
//
// The dialog works on a private device object (family 64) filled from the root dialog's
// working copy and sends nothing but "Set PTP to defaults and reboot". After OK the
// opener copies the PTP records of the private object back into the working copy; the
// user description goes into the working copy's name, so the root dialog's apply sends it
// like any other name change (the live device object is never written here).
//
// The interval boxes are checked against the current profile's ranges when they lose the
// focus (the ranges and the profile are shared by the program's classic PTP dialogs,
// ptpclassic.h); domain and priorities are checked when their fields lose the focus and
// again on OK. The profiles dialog (ptpprofilesdlg.h) and the data-set viewer
// (ptpadvdlg.h) edit temporary copies; the viewer's copy is made after the dialog's own
// entries are stored, so the values typed here are the ones it shows and hands back.
#pragma once

#include <memory>
#include <optional>

#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CPtpDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 230,
        IDC_PRODUCT = 1795,
        IDC_USER_DESCRIPTION = 1796,
        IDC_DOMAIN = 1797,
        IDC_PRIORITY1 = 1798,
        IDC_PRIORITY2 = 1799,
        IDC_DELAY_MECHANISM = 1698,
        IDC_SYNC_MODE = 1800,
        IDC_ANNOUNCE_INTERVAL = 1801,
        IDC_SYNC_INTERVAL = 1802,
        IDC_NETWORK = 1803,
        IDC_PTP_ENABLED = 1907,
        IDC_ORIGIN_TIMESTAMP = 1977,
        IDC_PROFILE_TEXT = 1844,
        IDC_PROFILE_LABEL = 1845,
        IDC_ADVANCED = 1733,
        IDC_PROFILES = 1978,
        IDC_IGMPV3 = 2009,
        IDC_SET_DEFAULTS = 1352,
    };

    // `working`: the root dialog's working copy (read only here); `live`: the device of the
    // device list; `acceptedBefore`: a CPtpDlg of this root dialog has ended with OK.
    CPtpDlg(QWidget* parent, const CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
            bool acceptedBefore);
    ~CPtpDlg() override;

    // The private object the dialog edits.
    const CTzk1000NetAppliance& Private() const { return *m_private; }
    // "Set PTP to defaults and reboot" was ordered: the root dialog closes too.
    bool CloseRoot() const { return m_closeRoot; }
    bool Profile2059Edited() const { return m_profile2059Edited; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    void FillControls();
    // True when an entry was refused (each refusal shows its box).
    bool StoreFields();
    void OnBnClickedPtpEnabled(bool checked);
    void OnBnClickedAdvanced();
    void OnBnClickedProfiles();
    void OnBnClickedIgmp();
    void OnBnClickedSetDefaults();
    void OnKillFocusAnnounceInterval();
    void OnKillFocusSyncInterval();
    void OnKillFocusDomain();
    void OnKillFocusPriority1();
    void OnKillFocusPriority2();

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnKillFocusInterval(bool announce);
    // Checks a domain or priority field; stores it when it passes. False when refused.
    bool CheckByteField(QLineEdit* edit, size_t offset, int maximum, const char* text);

    std::unique_ptr<CTzk1000NetAppliance> m_private;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_acceptedBefore = false;
    bool m_profilesAccepted = false;
    bool m_closeRoot = false;
    bool m_profile2059Edited = true;
    bool m_at5_6 = false;
    bool m_at5_10 = false;
    bool m_at5_19_1 = false;
    bool m_at5_22_4 = false;
    bool m_checking = false;  // a range box is up: its focus changes are not checked
    int m_candidateAnnounce = 0;
    int m_candidateSync = 0;
    int m_filledAnnounceIndex = 5;
    int m_filledSyncIndex = 5;
    // The interval bytes as they were at the last fill, for a refused choice to put back.
    uint8_t m_filledAnnounceByte = 0;
    uint8_t m_filledSyncByte = 0;

    QLineEdit* m_product = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_priority1 = nullptr;
    QLineEdit* m_priority2 = nullptr;
    QComboBox* m_delayMechanism = nullptr;
    QComboBox* m_syncMode = nullptr;
    QComboBox* m_announce = nullptr;
    QComboBox* m_sync = nullptr;
    QComboBox* m_network = nullptr;
    QCheckBox* m_enabled = nullptr;
    QCheckBox* m_originTimestamp = nullptr;
    QLabel* m_profileLabel = nullptr;
    QLineEdit* m_profileText = nullptr;
    QPushButton* m_advanced = nullptr;
    QPushButton* m_profiles = nullptr;
    QPushButton* m_igmp = nullptr;
};

// The root dialog's "Precision Time Protocol" launcher on a first-platform device. Over USB
// with no PTP record received it refuses ("Feature Unavailable"); otherwise it runs
// CPtpDlg with the context's ptpAccepted flag and, after OK, copies back MISC_CFG, the
// foreign-master record, PTP_2059, TC_GEN bytes 12-75, the IGMP record, the name and the
// 2059-edited flag, sets ptpAccepted and, after the defaults order, asks the root dialog
// to close (closeRoot).
int OpenPtpClassic(const clockconfig::LaunchContext& context);
