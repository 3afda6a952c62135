// "Custom Time Code Offset Settings": the local time of its own that a time-code
// generator, a time-code reader, the NTP server or a Quillgate port may use in place of
// UTC or the device's local time. A hub: "Daylight Saving Time" edits byte 0 and bytes
// 11-40 of the 41-byte record, "Time Zone/Time Offset" bytes 1-10. The opener builds the
// record from its own section and copies Record() back after OK; Cancel returns nothing.
// It sends nothing. The opener tells where the record's bytes lie in its own records
// (PlaceBytes); the hub hands that on to the two windows, which declare what they write.
#pragma once

#include <optional>

#include "trawlmark/timedate/dstrule.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CNetAppliance;

namespace clockconfig {
// The record, laid out as the device's own local-time rule.
using CustomOffsetRule = timedate::DstRule;
}

class CTzk1000CustomOffsetDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 183,
        IDC_TIME_ZONE = 1358,
        IDC_DAYLIGHT_SAVING = 1359,
    };

    // `device` (the working copy) only decides what the daylight-saving dialog offers.
    CTzk1000CustomOffsetDlg(QWidget* parent, const CNetAppliance& device, const clockconfig::CustomOffsetRule& record);

    const clockconfig::CustomOffsetRule& Record() const { return m_record; }

    // Where the opener keeps the record's bytes.
    void PlaceBytes(uikit::Placement record) { m_placement = std::move(record); }
    // The hub's buttons write nothing themselves: the windows they open declare their bytes.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;
    // The rule its windows edit is its own copy, given back only at its OK.
    bool KeepsInnerWindowsCopy() const override { return true; }

    void OnDaylightSaving();
    void OnTimeZone();

private:
    const CNetAppliance& m_device;
    clockconfig::CustomOffsetRule m_record;
    std::optional<uikit::Placement> m_placement;
};

namespace clockconfig {
// Runs the hub on `record` (41 bytes); true and the record updated after OK. `placed`:
// where the opener keeps those bytes in its records.
bool EditCustomOffset(QWidget* parent, const CNetAppliance& device, uint8_t* record,
                      std::optional<uikit::Placement> placed = std::nullopt);
}
