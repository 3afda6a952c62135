// "NTP Client Authentication" / "NTP Server Authentication" of a newer-platform device:
// the fifteen symmetric keys of a key block and which keys the NTP client or the NTP
// server requires.
//
// The dialog edits its own copies of the key block and of the NTP block it was given (the
// client's or the server's); after OK the opener takes both back (Keys() and NtpBlock()),
// after Cancel nothing changes. It sends nothing.
#pragma once

#include <array>
#include <vector>

#include "trawlmark/trhmntp/trhmntplogic.h"
#include "uikit/dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CTrhmNtpAuthDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 337,
        IDC_CLIENT_REQUEST = 1546,
        IDC_BROADCAST = 1548,
        IDC_BROADCAST_KEY = 1549,
        IDC_BROADCAST_KEY_LABEL = 2120,
        IDC_MANYCAST = 2118,
        IDC_MANYCAST_KEY = 2119,
        IDC_MANYCAST_KEY_LABEL = 2121,
        IDC_HEX_SOURCE = 1438,
        IDC_HEX_RESULT = 1439,
    };
    using Side = reference::NtpAuthSide;
    static constexpr size_t kKeys = reference::kNtpKeyCount;
    static constexpr int kKeyNumberIds[kKeys] = {1262, 1263, 1264, 1265, 1266, 1267, 1268, 1269,
                                                 1270, 1271, 1272, 1273, 1274, 1275, 1276};
    static constexpr int kTrustIds[kKeys] = {1552, 1530, 1531, 1532, 1533, 1534, 1535, 1536,
                                             1537, 1538, 1539, 1540, 1541, 1542, 1543};
    static constexpr int kHashIds[kKeys] = {104, 105, 106, 107, 108, 109, 110, 111,
                                            112, 113, 114, 115, 116, 117, 118};
    static constexpr int kKeyTextIds[kKeys] = {1553, 1424, 1425, 1426, 1427, 1428, 1429, 1430,
                                               1431, 1432, 1433, 1434, 1435, 1436, 1437};
    static constexpr int kServerBoxIds[reference::kNtpServerCount] = {2093, 2095, 2097, 2099};
    static constexpr int kServerKeyIds[reference::kNtpServerCount] = {2092, 2094, 2096, 2098};

    // The client form, on copies of the client key block and the NTP client block.
    CTrhmNtpAuthDlg(QWidget* parent, const reference::NtpAuthBlock& keys, const reference::NtpClientBlock& client);
    // The server form, on copies of the server key block and the NTP server block.
    CTrhmNtpAuthDlg(QWidget* parent, const reference::NtpAuthBlock& keys, const reference::NtpServerBlock& server);

    Side Form() const { return m_side; }
    const reference::NtpAuthBlock& Keys() const { return m_keys; }
    // The NTP block copy: 315 bytes in the client form, 83 in the server form.
    const std::vector<uint8_t>& NtpBlock() const { return m_ntp; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CTrhmNtpAuthDlg(QWidget* parent, Side side, const reference::NtpAuthBlock& keys, corva::ConstByteSpan ntp);
    reference::NtpAuthForm ReadForm() const;

    Side m_side;
    reference::NtpAuthBlock m_keys{};
    std::vector<uint8_t> m_ntp;

    std::array<QLineEdit*, kKeys> m_number{};
    std::array<QCheckBox*, kKeys> m_trusted{};
    std::array<QComboBox*, kKeys> m_hash{};
    std::array<QLineEdit*, kKeys> m_key{};
    QCheckBox* m_clientRequest = nullptr;
    QCheckBox* m_broadcast = nullptr;
    QLineEdit* m_broadcastKey = nullptr;
    std::array<QCheckBox*, reference::kNtpServerCount> m_serverRequired{};
    std::array<QLineEdit*, reference::kNtpServerCount> m_serverKey{};
};
