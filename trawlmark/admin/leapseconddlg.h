// "Leap Second": announces the next leap second to a master clock by hand (pending or
// not, inserted or deleted, its date and, on some models, UTC or local midnight). Edits
// a copy of CFG_1 bytes 145-151 that its opener takes back on OK.
#pragma once

#include "trawlmark/admin/adminrules.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QDateEdit;

class CTZK1000LeapSecondDateDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 168,
        IDC_ENABLE = 1494,
        IDC_POSITIVE = 1481,
        IDC_NEGATIVE = 1258,
        IDC_DATE = 1483,
        IDC_REFERENCE_GROUP = 1782,
        IDC_UTC = 1484,
        IDC_LOCAL = 1331,
    };
    // The text the date field shows for a stored date that is no calendar date.
    static constexpr const char* kInvalidDateText = "(invalid date)";

    CTZK1000LeapSecondDateDlg(QWidget* parent, const CTzk1000NetAppliance& working,
                              const clockconfig::LeapSecondSettings& settings);

    const clockconfig::LeapSecondSettings& Settings() const { return m_settings; }
    bool TimeReferenceOffered() const { return m_referenceOffered; }

    void OnLocalTime();
    void OnDateChanged();

    // Each control writes its byte of the settings in CFG_1 (the date its four); over a
    // record without a date, an act on any of them also writes the date shown.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Refresh();
    void ReadDate();

    const CTzk1000NetAppliance& m_working;
    clockconfig::LeapSecondSettings m_settings;
    bool m_dateFromPicker = false;
    bool m_referenceOffered = false;
    QDateEdit* m_date = nullptr;
};
