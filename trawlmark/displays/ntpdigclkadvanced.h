// The three small dialogs that the NTP clock dialog opens for the settings it does not
// show itself: Telnet access (CNtpDigClkDlg1), the two serial ports (CNtpDigClkDlg3) and
// the NTP client timing (CNtpDigClkSet). Each edits the clock object it is given, a copy
// the clock dialog takes back only on OK; the clock dialog's change check then offers the
// write.
//
// Numbers are taken whole: a typed number that does not fit its field is refused with an
// "Invalid Entry" box naming the range and the dialog stays open, instead of being stored
// as another number (its low bits).
#pragma once

#include <array>

#include "uikit/dialog.h"

class CNtpDigClock;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CNtpDigClkDlg1 : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 141, IDC_TELNET_PORT = 1006, IDC_ALLOW_TELNET = 1052 };
    CNtpDigClkDlg1(QWidget* parent, CNtpDigClock& working);

    // The box its byte of sequence 1, the port its two.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CNtpDigClock& m_working;
    QCheckBox* m_allow = nullptr;
    QLineEdit* m_port = nullptr;
};

class CNtpDigClkDlg3 : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 143,
        IDC_PORT = 1006,
        IDC_BAUD_1200 = 1063,
        IDC_BAUD_9600 = 1064,
        IDC_BAUD_2400 = 1065,
        IDC_BAUD_19200 = 1066,
        IDC_BAUD_4800 = 1067,
        IDC_BAUD_38400 = 1068,
        IDC_BAUD_57600 = 1069,
        IDC_PARITY_NONE = 1071,
        IDC_PARITY_ODD = 1072,
        IDC_PARITY_EVEN = 1073,
        IDC_DATA_8 = 1074,
        IDC_DATA_7 = 1075,
        IDC_STOP_1 = 1076,
        IDC_STOP_2 = 1077,
        IDC_ATTACHED = 1165,
    };
    enum : int { kRs232 = 0, kRs485 = 1 };
    CNtpDigClkDlg3(QWidget* parent, CNtpDigClock& working);
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void ShowPort(int port);
    void StorePort(int port);
    void OnPortChosen(int index);

    CNtpDigClock& m_working;
    int m_shown = kRs232;
    QComboBox* m_port = nullptr;
    QCheckBox* m_attached = nullptr;
    std::array<QRadioButton*, 7> m_baud{};
    std::array<QRadioButton*, 2> m_data{};
    std::array<QRadioButton*, 2> m_stop{};
    std::array<QRadioButton*, 3> m_parity{};
};

class CNtpDigClkSet : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 162,
        IDC_REQUEST_TIMEOUT = 1150,
        IDC_QUERY_INTERVAL = 1151,
        IDC_RETRANSMIT = 1152,
        IDC_RETRIES = 1153,
        IDC_RECONNECT_DELAY = 1154,
        IDC_ATTEMPTS = 1155,
        IDC_BROADCAST_TIMEOUT = 1000,
        IDC_MAX_CHANGE = 1157,
    };
    CNtpDigClkSet(QWidget* parent, CNtpDigClock& working);

    // Each timing field its two bytes of sequence 1.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CNtpDigClock& m_working;
};
