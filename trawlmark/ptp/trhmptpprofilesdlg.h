// "PTP - Profile Settings" of a newer-platform device: chooses the PTP profile and shows
// what it allows, setting by setting, with range and default. Choosing a profile (even the
// one already set) at once resets the whole PTP block copy, all eight ports included, to
// that profile's defaults. The SMPTE source port and the clock's telecom local priority
// are edited here too, each only under the profiles that use it.
#pragma once

#include "trawlmark/ptp/ptpchecks.h"
#include "uikit/dialog.h"

class QComboBox;
class QLineEdit;
class ReportList;

class CTrhmPtpProfilesDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 355,
        IDC_SELECT_PROFILE = 104,
        IDC_PARAMETERS = 2130,
        IDC_SMPTE_SOURCE = 2156,
        IDC_TELECOM_LOCAL_PRIORITY = 1262,
    };
    // Column widths at 96 pixels per inch.
    static constexpr int kParameterWidth = 140;
    static constexpr int kRangeWidth = 90;
    static constexpr int kDefaultWidth = 50;

    CTrhmPtpProfilesDlg(QWidget* parent, const reference::PtpBlock& block);

    const reference::PtpBlock& Block() const { return m_block; }

    // A profile chosen in "Select Profile:" (the list's index).
    void OnProfileChosen(int index);
    // A port chosen in "SMPTE Quillgate Source: ".
    void OnSourceChosen(int index);

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Fills the parameter list for the block's profile, then the two controls below it.
    void FillList();

    reference::PtpBlock m_block{};
    QComboBox* m_profile = nullptr;
    ReportList* m_list = nullptr;
    QComboBox* m_source = nullptr;
    QLineEdit* m_telecomLocalPriority = nullptr;
};
