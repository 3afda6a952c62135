// "Reference Priorities" of a first-platform master clock: the seven priority positions
// of the `REF_PRIORITY` record, the 10 MHz source choice of family 2063, and the state the
// device reported with the priorities (refpriority.h). Works on its own copy of the
// record; the opener takes Record() back after OK.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "trawlmark/refpriority/refpriority.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTableWidget;

class CReferencePriorityDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 278,
        IDC_PRIORITY_1 = 1240,  // positions 1-7: 1240-1246
        IDC_SET_DEFAULTS = 1249,
        IDC_HSO_STATUS = 1250,
        IDC_TEN_MHZ_AUTO = 1252,
        IDC_TEN_MHZ_INTERNAL = 1254,
        IDC_TEN_MHZ_EXTERNAL = 1255,
        IDC_STATUS_LIST = 1256,
        IDC_TEN_MHZ_DETECTED = 1257,
        IDC_TEN_MHZ_ACTUAL = 1258,
        IDC_SYNC_INPUT_STATUS = 1259,
        IDC_TOP_OF_SECOND = 1261,
        IDC_TIME_SOURCE = 1262,
        IDC_HOLDOVER = 2031,
    };
    static constexpr int kStatusColumnWidths[2] = {100, 110};  // at 96 pixels per inch

    // `working`: the working copy; its REF_PRIORITY record is copied, and its CFG_1, family
    // and firmware are read.
    CReferencePriorityDlg(QWidget* parent, const CTzk1000NetAppliance& working);

    const std::array<uint8_t, 23>& Record() const { return m_record; }
    const reference::PriorityOrder& Order() const { return m_order; }

    void OnSetDefaults();

    // A choice in one list may move the reference it took to another position, and "Set
    // To Defaults" sets them all: each writes the whole order (bytes 0-6); the 10 MHz radios
    // their selection byte.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnPriorityChosen(size_t position);
    void ShowOrder();
    void FillStatus();
    // The 10 MHz radio ticked (0-2), -1 none.
    int CheckedTenMhz() const;

    const CTzk1000NetAppliance& m_working;
    std::array<uint8_t, 23> m_record{};
    reference::PriorityOrder m_order{};
    bool m_orderChosen = false;  // a list or "Set Defaults" changed the order
    std::array<QComboBox*, reference::kPriorityCount> m_positions{};
    std::array<QRadioButton*, 3> m_tenMhz{};  // Auto, Internal, External
    QTableWidget* m_status = nullptr;
};

// The root dialog's "Reference Priorities" launcher on the first platform. After the device's
// password (none given: nothing happens) the live device is asked for its priorities:
// three rounds of request 124 (the password field and four zero bytes), each followed by
// up to ten looks 100 ms apart for reply 123, the window painting meanwhile. Without an
// answer "Device failed to provide reference priorities." ("Unexpected Error") and
// nothing opens. Otherwise the live record is copied (under the live object's mutex) into
// the working copy, the dialog runs on it and its record goes back on OK. The dialog's
// result; IDCANCEL when it did not open.
int OpenReferencePriorityDlg(const clockconfig::LaunchContext& context);
