// The two NTP authentication dialogs of a first-platform master clock: the client's
// ("NTP Client Authentication", opened from the client settings) and the server's ("NTP
// Server Authentication", opened from the server settings). Both show the fifteen keys
// of the shared table with their trusted boxes, and their side's MD5 switches and key
// numbers; OK rewrites and checks what the person acted on (ntpauth.h), keeps every other
// byte as the device holds it, and hands the table and the switches back to the opener,
// which brings them into the working copy. Cancel hands back nothing.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "trawlmark/ntpclassic/ntpauth.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;

namespace clockconfig {

// What both dialogs share: the key grid, the switch boxes over the switches record, the
// filling and the OK.
class NtpAuthDlgBase : public uikit::Dialog {
    Q_OBJECT
public:
    // Key k's controls (k 0-14): trusted box and key edit; the same ids in both dialogs.
    static int TrustedId(size_t k) { return k == 0 ? 1552 : static_cast<int>(1530 + k - 1); }
    static int KeyId(size_t k) { return k == 0 ? 1553 : static_cast<int>(1424 + k - 1); }

    const AuthKeyTable& Keys() const { return m_keys; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    // A switch box: the record byte it shows and, when `alsoByte` is set, a second byte
    // its click sets too.
    struct SwitchBox {
        int id;
        const char* text;
        size_t byte;
        size_t alsoByte;  // 0: none
        bool hidden;
    };
    struct KeyNumberEdit {
        int id;
        const char* label;
        size_t byte;
    };

    NtpAuthDlgBase(QWidget* parent, const CTzk1000NetAppliance& device, AuthSide side, const AuthKeyTable& keys);
    // Builds the switch boxes and key-number edits over `switches` (the dialog's own
    // record, which outlives the dialog's controls), then the key grid and OK/Cancel.
    void Build(corva::ByteSpan switches, const std::vector<SwitchBox>& boxes, const std::vector<KeyNumberEdit>& numbers);

    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnTrustedClicked(size_t k, bool checked);

    KeyLimits m_limits;
    AuthKeyTable m_keys;
    corva::ByteSpan m_switches;
    std::vector<std::pair<QCheckBox*, SwitchBox>> m_boxes;
    std::vector<std::pair<QLineEdit*, KeyNumberEdit>> m_numbers;
    std::array<QCheckBox*, kAuthKeyCount> m_trusted{};
    std::array<QLineEdit*, kAuthKeyCount> m_keyEdits{};
};

}  // namespace clockconfig

class CTzk1000NtpAuthClient : public clockconfig::NtpAuthDlgBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 202,
        IDC_PRIMARY_MD5 = 1258,
        IDC_SECONDARY_MD5 = 1259,
        IDC_BROADCAST_MD5 = 1328,
        IDC_PRIMARY_IGNORE = 1331,
        IDC_SECONDARY_IGNORE = 1332,
        IDC_BROADCAST_IGNORE = 1335,
        IDC_PRIMARY_KEY = 1545,
        IDC_SECONDARY_KEY = 1546,
        IDC_BROADCAST_KEY = 1547,
    };
    // Starts from the client settings dialog's own copies of AUTH_CLIENT and AUTH_KEYS, so
    // that what an earlier OK of this dialog handed back shows again.
    CTzk1000NtpAuthClient(QWidget* parent, const CTzk1000NetAppliance& working,
                          const clockconfig::AuthClientRecord& switches, const clockconfig::AuthKeyTable& keys);

    const clockconfig::AuthClientRecord& Switches() const { return m_record; }

private:
    clockconfig::AuthClientRecord m_record{};
};

class CTzkNtpAuthServer : public clockconfig::NtpAuthDlgBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 203,
        IDC_CLIENT_MD5 = 1546,
        IDC_IGNORE_UNAUTHENTICATED = 1547,
        IDC_BROADCAST_MD5 = 1548,
        IDC_BROADCAST_KEY = 1549,
        IDC_MULTICAST_MD5 = 1550,
        IDC_MULTICAST_KEY = 1551,
    };
    // Starts from the server dialog's own copies.
    CTzkNtpAuthServer(QWidget* parent, const CTzk1000NetAppliance& working, const clockconfig::AuthServerRecord& switches,
                      const clockconfig::AuthKeyTable& keys);

    const clockconfig::AuthServerRecord& Switches() const { return m_record; }

private:
    clockconfig::AuthServerRecord m_record{};
};
