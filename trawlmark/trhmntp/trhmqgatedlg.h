// "Quillgate Configuration" of a newer-platform device: the four signal ports of its
// `TRHMQGATE_CFG` block, one "Port n" page each in a tab control. Opened by the output
// control's "Quillgates" button.
//
// The dialog edits its own copy of the block, taken from the working copy when it is
// constructed; each page edits its port's 61 bytes of that copy in place and refills its
// controls from them after every choice. It is the one section dialog of the newer
// platform that writes its block itself: Apply stores the block in the working copy and
// writes it at once on the root dialog's road (clockconfig::LaunchContext::writeNow): the
// device is read again just before, the person's acts on the pages go whole over the block
// it holds then, a field both sides changed is asked about, and a device that does not
// answer the read, or whose copies disagree, is named and nothing is written; the pages
// then show what the working copy holds. A 250 ms timer enables
// Apply while the block differs from the live device's and no verification of the device
// is pending. OK hands the block to the opener (OpenTrhmQgate copies it into the working
// copy); Cancel keeps nothing of the dialog, but a block already applied stays in the
// working copy and on its way to the device.
//
// "Jam Sync Drop Frame" tells the live device at once to jam its drop-frame time code; the
// device's acknowledgement comes back as a notice of the reply path.
#pragma once

#include <array>
#include <memory>

#include "corvalink/bytefields.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/trhmntp/trhmqgatelogic.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "uikit/dialog.h"

class CTarnholmNetAppliance;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

class CTrhmQgateTabDlg : public CTabPageZmk {
    Q_OBJECT
public:
    enum : int {
        IDD = 314,
        IDC_SIGNAL = 1236,
        IDC_FORMAT = 1239,
        IDC_DETAIL = 1240,
        IDC_FORMAT_LABEL = 2043,
        IDC_DETAIL_LABEL = 2044,
        IDC_CONTROL_HEADING = 2046,
        IDC_JAM_HOUR = 1424,
        IDC_JAM_MINUTE = 1698,
        IDC_JAM_NOW = 1842,
        IDC_UTC = 1259,
        IDC_LOCAL_TIME = 1258,
        IDC_CUSTOM = 1356,
        IDC_CUSTOM_SETTINGS = 1357,
    };
    static constexpr int kControlBoxIds[reference::kQgateControlBoxCount] = {1171, 1493, 1167, 1168, 1169};

    // `port`: this port's 61 bytes of the dialog's block copy, from byte `portAt` of the
    // block; `working` gives the installed options; `live` receives "Jam Sync Drop Frame".
    CTrhmQgateTabDlg(QWidget* parent, corva::ByteSpan port, size_t portAt, std::shared_ptr<CTarnholmNetAppliance> live,
                     const CTarnholmNetAppliance& working);

    // The page's one refill: every control from the port record.
    void Refill();
    // False while the jam hour field holds a number the record could not take.
    bool JamHourAccepted() const { return m_jamHourAccepted; }
    QLineEdit* JamHourEdit() const { return m_jamHour; }

    void OnJamSyncDropFrame();
    void OnCustomSettings();

private:
    void OnSignalChosen(int index);
    void OnFormatChosen(int index);
    void OnDetailChosen(int index);
    void OnJamHourEdited(const QString& text);
    void OnJamMinuteChosen(int index);

    corva::ByteSpan m_port;
    size_t m_portAt;
    std::shared_ptr<CTarnholmNetAppliance> m_live;
    const CTarnholmNetAppliance& m_working;
    uint8_t m_options = 0;
    uint8_t m_options2 = 0;
    bool m_jamHourAccepted = true;

    QComboBox* m_signal = nullptr;
    QLabel* m_formatLabel = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_detailLabel = nullptr;
    QComboBox* m_detail = nullptr;
    QLabel* m_controlHeading = nullptr;
    std::array<QCheckBox*, reference::kQgateControlBoxCount> m_controlBoxes{};
    QLineEdit* m_jamHour = nullptr;
    QComboBox* m_jamMinute = nullptr;
    QPushButton* m_jamNow = nullptr;
    std::array<QRadioButton*, 3> m_timeToGenerate{};  // UTC, local time, custom
    QPushButton* m_customSettings = nullptr;
};

class CTrhmQgateDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 348, IDC_TAB = 2112, IDC_APPLY = 1047 };
    enum : int { kTimerApply = 0 };
    static constexpr int kApplyCheckMs = 250;
    static constexpr size_t kPorts = reference::kQgatePortCount;
    // The verification of an Apply: 1 s delay, 2 s interval, 10 s time-out.
    static constexpr uint16_t kVerifyDelay = 1, kVerifyInterval = 2, kVerifyTimeout = 10;

    CTrhmQgateDlg(QWidget* parent, std::shared_ptr<CTarnholmNetAppliance> live, CTarnholmNetAppliance& working);
    ~CTrhmQgateDlg() override;

    const reference::QgateBlock& Block() const { return m_block; }
    CTrhmQgateTabDlg* Page(size_t port) const { return m_pages[port].get(); }
    CTabCtrlZmk* Tabs() const { return m_tabs; }

    void OnTimer(int timerId);
    void OnBnClickedApply();
    // The root dialog's write of sections, which "Apply" calls (OpenTrhmQgate gives it).
    void SetSectionWriter(clockconfig::LaunchContext::SectionWriter writer);

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // False (after telling the operator) while a page's jam hour cannot be taken.
    bool JamHoursAccepted();

    std::shared_ptr<CTarnholmNetAppliance> m_live;
    CTarnholmNetAppliance& m_working;
    reference::QgateBlock m_block{};
    CTabCtrlZmk* m_tabs = nullptr;
    std::array<std::unique_ptr<CTrhmQgateTabDlg>, kPorts> m_pages;
    QPushButton* m_apply = nullptr;
    QTimer* m_timer = nullptr;
    clockconfig::LaunchContext::SectionWriter m_writeNow;
};

// "Quillgates" on a newer-platform device: runs the dialog (its Apply writing through
// `writeNow`) and, on OK, copies its block into the working copy's `TRHMQGATE_CFG`.
// RunModal's result.
int OpenTrhmQgate(QWidget* parent, std::shared_ptr<CTarnholmNetAppliance> live, CTarnholmNetAppliance& working,
                  clockconfig::LaunchContext::SectionWriter writeNow = {});

// The output control's "Quillgates" (the launcher table's opener): OpenTrhmQgate on the
// context's live device and working copy.
int OpenTrhmQgate(const clockconfig::LaunchContext& context);
