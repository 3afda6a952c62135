// "PTP Profiles" of a first-platform device (firmware 5.22.4 and later), opened from the
// classic PTP dialog: the profile choice and the AES67 - SMPTE 2059-2 interoperability
// option on the first tab, per profile the bound parameters with their ranges and
// defaults on the others, and the SMPTE ST 2059-2 values the device announces as
// grandmaster on the SMPTE 2059 tab.
//
// It edits the temporary device object its opener made: OK stores the 2059 values as
// typed into its PTP_2059 and TC_GEN, without the profile's ranges (an entry left empty
// because the device never answered keeps the record's value, so it does not hold the
// operator in the dialog; one the person emptied stores 0); the interoperability byte is
// set as the box is clicked, and stays as the device holds it when nobody clicks it. A new
// profile that does not fit the port's intervals asks whether to take the profile's
// defaults. Each opening reads the device's 2059 values again with request 101, repeated
// every 500 ms until they arrive; after an earlier OK the dialog shows the values entered
// then.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTimer;
class ReportList;

// The "Select Profile" page.
class CPtpTabProfileDefaults : public CTabPageZmk {
    Q_OBJECT
public:
    enum : int {
        IDD = 304,
        IDC_NO_PROFILE = 1998,
        IDC_E2E = 1999,
        IDC_P2P = 2000,
        IDC_SMPTE = 1997,
        IDC_AES67 = 2001,
        IDC_INTEROP = 2002,
    };
    explicit CPtpTabProfileDefaults(QWidget* parent);

    // Checks the profile's button alone; false (none checked) when it has none.
    bool SelectProfile(reference::ClassicPtpProfile profile);
    void OnProfileRadio(reference::ClassicPtpProfile profile);
    void OnBnClickedInterop(bool checked);
    // Puts the selection back to `profile` as no act of the person's (a refused choice
    // undone whole).
    void PutBack(reference::ClassicPtpProfile profile);

    reference::ClassicPtpProfile selected = -1;
    bool selectionChanged = false;
    // The selected profile's page is still to be shown: a tab the person picks after the
    // radio button, before the selection timer's tick, stands instead.
    bool selectionPageDue = false;
    // The person chose a profile (a radio button clicked, and not put back since).
    bool chosen = false;
    bool interopChanged = true;
    QCheckBox* interop = nullptr;

private:
    std::array<std::pair<reference::ClassicPtpProfile, QRadioButton*>, 5> m_radios{};
};

// A profile's page: the read-only list of the parameters it binds.
class CPtpTabProfileList : public CTabPageZmk {
    Q_OBJECT
public:
    CPtpTabProfileList(QWidget* parent, reference::ClassicPtpProfile profile, int listId);
    void Fill(bool interop);
    ReportList* List() const { return m_list; }

protected:
    reference::ClassicPtpProfile m_profile;
    ReportList* m_list = nullptr;
};

// The "SMPTE 2059" page: the list, and the management values.
class CPtpTabProfile_2059 : public CPtpTabProfileList {
    Q_OBJECT
public:
    enum : int {
        IDD = 300,
        IDC_RATE_NUMERATOR = 1985,
        IDC_RATE_DENOMINATOR = 1151,
        IDC_JAM_HOUR = 1152,
        IDC_JAM_MINUTE = 1953,
        IDC_DROP_FRAME = 1994,
        IDC_COLOR_FRAME = 1993,
        IDC_RATE_HELP = 1988,
        IDC_JAM_HELP = 1995,
        IDC_LIST = 2007,
    };
    explicit CPtpTabProfile_2059(QWidget* parent);
    void ShowValues(const uint8_t* ptp2059, uint8_t jamHour, uint8_t jamMinute);
    reference::Smpte2059Entry Entry() const;
    bool DropFrame() const;
    bool ColorFrame() const;
    // The flag bits (drop frame 0x01, colour frame 0x02) of the boxes the person acted on.
    uint8_t ActedFlags() const;

private:
    QLineEdit* m_numerator = nullptr;
    QLineEdit* m_denominator = nullptr;
    QLineEdit* m_hour = nullptr;
    QLineEdit* m_minute = nullptr;
    QCheckBox* m_dropFrame = nullptr;
    QCheckBox* m_colorFrame = nullptr;
};

class CPtpProfilesDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 296, IDC_TABS = 1979, IDC_PROFILE_NOW = 1262, IDC_SET_DEFAULTS = 2008 };
    enum : int { kTimerRead2059 = 2, kTimerSelection = 3 };
    static constexpr int kRead2059Ms = 500;
    static constexpr int kSelectionMs = 300;
    enum PageIndex : int { kPageSelect, kPageNone, kPageE2e, kPageP2p, kPage2059, kPageAes67, kPageCount };

    // `temp`: the opener's temporary copy, edited here; `live`: the device.
    CPtpProfilesDlg(QWidget* parent, CTzk1000NetAppliance& temp, std::shared_ptr<CTzk1000NetAppliance> live,
                    reference::ClassicPtpProfile profile, bool profilesAccepted);
    ~CPtpProfilesDlg() override;

    void OnTimer(int timerId);
    void OnTabClick(int index);
    void OnBnClickedSetDefaults();

    reference::ClassicPtpProfile SelectedProfile() const { return m_selectedProfile; }
    // Whether the selected profile is the person's choice: without one the record keeps
    // its profile identifier, also one no radio button names.
    bool ProfileChosen() const { return m_select->chosen; }
    bool InteropOn() const { return m_interopOn; }
    bool DefaultsRequested() const { return m_defaultsRequested; }
    bool Profile2059Edited() const { return m_profile2059Edited; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    CPtpTabProfileDefaults* SelectPage() const { return m_select; }
    CPtpTabProfile_2059* Smpte2059Page() const { return m_smpte; }
    CTabCtrlZmk* Tabs() const { return m_tabs; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void ShowPage(int index);
    void OnTabChanged();
    void CheckPortParameters(const reference::PortBounds& bounds, std::string prefix);

    CTzk1000NetAppliance& m_temp;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    reference::ClassicPtpProfile m_openerProfile;
    bool m_profilesAccepted;
    std::array<char, 12> m_password{};
    reference::ClassicPtpProfile m_selectedProfile;
    bool m_interopOn = false;
    bool m_defaultsRequested = false;
    bool m_profile2059Edited = false;
    QString m_rememberedNow;
    bool m_showingPage = false;  // the dialog itself turns the tabs (ShowPage)

    CTabCtrlZmk* m_tabs = nullptr;
    QLineEdit* m_profileNow = nullptr;
    CPtpTabProfileDefaults* m_select = nullptr;
    std::array<CPtpTabProfileList*, kPageCount> m_lists{};  // kPageSelect stays null
    CPtpTabProfile_2059* m_smpte = nullptr;
    QTimer* m_read2059 = nullptr;
    QTimer* m_selection = nullptr;
};
