// "Time Zone Configuration": the device's offset from UTC, typed as hours, minutes and
// seconds or taken from one of the computer's time zones, and (where the device offers
// it) whether the device also takes its zone from the DHCP server.
//
// The dialog edits its own copy of the rule it is given (only the offset, bytes 1-4, is
// touched); after OK the opener reads Rule() and, when it offered the choice, DhcpFlag().
// It sends nothing. The opener, which keeps the rule in a record of its own, tells where
// the rule's bytes (and the DHCP choice) land there (PlaceBytes), so that the dialog can
// declare the record bytes each of its controls writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "trawlmark/timedate/dstrule.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class QCheckBox;
class QListWidget;

namespace timedate {
class DstTimeFields;
}

class CTzDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 136,
        IDC_BACKGROUND = 1030,
        IDC_NEGATIVE = 1031,
        IDC_HOURS = 1034,
        IDC_MINUTES = 1035,
        IDC_SECONDS = 1036,
        IDC_SPIN = 1038,
        IDC_ZONES = 1073,
        IDC_DHCP = 1177,
    };
    // The DHCP flag that offers no choice.
    static constexpr uint8_t kNoDhcpChoice = 255;

    CTzDlg(QWidget* parent, const timedate::DstRule& rule, uint8_t dhcpFlag);
    ~CTzDlg() override;

    const timedate::DstRule& Rule() const { return m_rule; }
    uint8_t DhcpFlag() const { return m_dhcpFlag; }
    // The zone table the list shows, in list order.
    const std::vector<timedate::ZoneEntry>& Zones() const { return m_zones; }

    // Where the opener keeps the rule's bytes and, where it offers the choice, the DHCP flag.
    void PlaceBytes(uikit::Placement rule, std::optional<uikit::RecordBytes> dhcp = std::nullopt)
    {
        m_placement = std::move(rule);
        m_dhcpAt = std::move(dhcp);
    }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;
    // The offset as the zone list writes it ("UTC-10:00"): the list and the fields show it
    // together, none of them alone.
    uikit::ValueFormat ValueText(const uikit::RecordBytes& field) const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnZoneChosen();
    // The offset the fields and the sign show.
    int32_t ShownOffset() const;

    timedate::DstRule m_rule{};
    uint8_t m_dhcpFlag = kNoDhcpChoice;
    std::optional<uikit::Placement> m_placement;
    std::optional<uikit::RecordBytes> m_dhcpAt;
    bool m_zoneChosen = false;  // the person selected a zone in the list
    std::vector<timedate::ZoneEntry> m_zones;
    QListWidget* m_list = nullptr;
    timedate::DstTimeFields* m_time = nullptr;
    QCheckBox* m_negative = nullptr;
    QCheckBox* m_dhcp = nullptr;
};
