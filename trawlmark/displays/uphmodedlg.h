// "UPH Mode": switches a QV-OJN generator between a standard generator and the master of
// UPH slave displays, with the host name by which the slaves reach it and whether it
// supplies their relay circuit loop. Edits a copy of the working copy's 100-byte
// `QV_OJN-UPH Master` record that its opener takes back on OK.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "corvalink/tzk1000.h"
#include "uikit/dialog.h"

class QLineEdit;

namespace displays {

using UphMasterRecord = std::array<uint8_t, CTzk1000NetAppliance::kQvOjnUphMasterSize>;
constexpr size_t kUphModeAt = 1;
constexpr size_t kUphRelayLoopAt = 2;
constexpr size_t kUphHostNameAt = 3;
constexpr size_t kUphHostNameMax = 47;

// Four groups of one or more decimal digits, each below 256, joined by three dots.
bool IsDottedIpv4(const std::string& text);

}  // namespace displays

class CUPH_Mode : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 253,
        IDC_OJN = 1181,
        IDC_UPH_MASTER = 1182,
        IDC_RELAY_LOOP = 1188,
        IDC_HOST_NAME = 1908,
    };

    // `working`: the working copy, for its own address and DHCP setting.
    CUPH_Mode(QWidget* parent, const CTzk1000NetAppliance& working, const displays::UphMasterRecord& record);

    const displays::UphMasterRecord& Record() const { return m_record; }
    // The host name edit is drawn in red: DHCP is on and the stored host name is an address.
    bool HostNameRed() const { return m_red; }

    // The mode radios write the mode byte (and, over a record without a host name, the name
    // shown), the box the loop flag, the edit the host name.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::string StoredHostName() const;
    void UpdateColour();

    const CTzk1000NetAppliance& m_working;
    displays::UphMasterRecord m_record;
    const displays::UphMasterRecord m_stored;  // as the device keeps it
    bool m_red = false;
    QLineEdit* m_hostName = nullptr;
};
