// "PTP Advanced": the IEEE 1588 data sets of a first-platform PTP device on six tab pages
// (ptpdspages.h), opened from the classic PTP dialog's "Advanced (data sets)". The
// operator edits the data-set values that are configuration (domain, flags, priorities,
// the when-master time properties, the port's intervals, receipt time-out and delay
// mechanism); OK checks them in a fixed order and stores them in the device object the
// opener handed over, which the opener copies back. Nothing is written to the device here.
//
// CPtpAdvDlg (firmware 5.10 and later) asks for the PTP status (request 73) again as soon as
// each answer is shown, blanks the live fields when none came for two 3 s ticks (and logs
// it), and asks every 500 ms for the foreign-master entry chosen in the selector (request
// 45), logging an entry that does not come within six tries and asking again.
//
// CPtpAdvDlg_OLD (older firmware) shows the live values the PTP record carries, and fetches
// a foreign-master entry when the operator chooses another one, waiting up to 10 s while
// the window keeps painting.
//
// The password of the live device is asked once as the viewer opens; without one no
// request 45 goes out (the older viewer asks again when an entry is chosen).
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "corvalink/platform/event.h"
#include "trawlmark/ptp/ptpdatasets.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTabCtrlZmk;
class CTzk1000NetAppliance;
class CPtpDefaultDsDlg;
class CPtpFmdsDlg;
class CPtpParentDS;
class CPtpCurrentDsDlg;
class CPtpTimePropertiesDsDlg;
class CPtpPortDsDlg;
class QComboBox;
class QLabel;
class QTimer;

// What both viewers share: the tabs and pages, the foreign-master selector, the password
// and the OK's checks.
class CPtpAdvDlgBase : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_TABS = 1734, IDC_FMDS_SELECTOR = 1698, IDC_FMDS_LABEL = 1843 };
    enum PageIndex : int { kPageDefault, kPageFmds, kPageParent, kPageCurrent, kPageTimeProperties, kPagePort, kPageCount };
    ~CPtpAdvDlgBase() override;

    void OnTabClick(int index);

    CTabCtrlZmk* Tabs() const { return m_tabs; }
    QComboBox* Selector() const { return m_selector; }
    CPtpDefaultDsDlg* DefaultPage() const { return m_default; }
    CPtpFmdsDlg* FmdsPage() const { return m_fmds; }
    CPtpParentDS* ParentPage() const { return m_parent; }
    CPtpCurrentDsDlg* CurrentPage() const { return m_current; }
    CPtpTimePropertiesDsDlg* TimePropertiesPage() const { return m_time; }
    CPtpPortDsDlg* PortPage() const { return m_port; }
    unsigned ChosenIndex() const { return m_chosen; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    // `device`: the object to edit (the opener's copy); `live`: the device of the list.
    CPtpAdvDlgBase(QWidget* parent, CTzk1000NetAppliance& device, std::shared_ptr<CTzk1000NetAppliance> live,
                   bool older);
    // Opening steps shared by both: the pages filled from the record, the selector, the
    // Default page shown.
    void OpenPages();
    bool OnOK() override;
    // The live device's password for request 45; false (logged) when none was given.
    bool ObtainPassword();

    CTzk1000NetAppliance& m_device;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    bool m_older;
    std::array<char, 12> m_password{};
    bool m_havePassword = false;
    unsigned m_chosen = 0;

    CTabCtrlZmk* m_tabs = nullptr;
    QComboBox* m_selector = nullptr;
    QLabel* m_selectorLabel = nullptr;
    CPtpDefaultDsDlg* m_default = nullptr;
    CPtpFmdsDlg* m_fmds = nullptr;
    CPtpParentDS* m_parent = nullptr;
    CPtpCurrentDsDlg* m_current = nullptr;
    CPtpTimePropertiesDsDlg* m_time = nullptr;
    CPtpPortDsDlg* m_port = nullptr;
};

class CPtpAdvDlg : public CPtpAdvDlgBase {
    Q_OBJECT
public:
    enum : int { IDD = 231 };
    enum : int { kTimerStatus = 0, kTimerStatusTimeout = 1, kTimerFmds = 2 };
    static constexpr int kStatusMs = 100;
    static constexpr int kStatusTimeoutMs = 3000;
    static constexpr int kFmdsMs = 500;
    static constexpr int kFmdsTries = 6;

    CPtpAdvDlg(QWidget* parent, CTzk1000NetAppliance& device, std::shared_ptr<CTzk1000NetAppliance> live);
    ~CPtpAdvDlg() override;

    void OnTimer(int timerId);
    void RequestStatus();
    void UpdatePages(bool blank);

    void done(int result) override;

protected:
    void OnInitDialog() override;

private:
    corva::Event m_statusEvent{corva::Event::Reset::Manual, false};
    corva::Event m_fmdsEvent{corva::Event::Reset::Manual, false};
    bool m_statusTimedOut = false;
    bool m_fmdsOutstanding = false;
    int m_fmdsTries = 0;
    std::array<QTimer*, 3> m_timers{};
};

class CPtpAdvDlg_OLD : public CPtpAdvDlgBase {
    Q_OBJECT
public:
    enum : int { IDD = 266 };
    static constexpr int kLookMs = 100;
    static constexpr int kLooks = 100;

    CPtpAdvDlg_OLD(QWidget* parent, CTzk1000NetAppliance& device, std::shared_ptr<CTzk1000NetAppliance> live);

    void OnSelChangeFmds(int index);
    // The live foreign-master entry on the Foreign Master page as entry `index`.
    void ShowFmds(unsigned index);

protected:
    void OnInitDialog() override;
};
