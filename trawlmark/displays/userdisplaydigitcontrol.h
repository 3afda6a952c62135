// "User Control of Digits on Display": six digits, two colons and a decimal point chosen
// by the operator, shown on one NTP clock (unicast) or on every clock the broadcast
// reaches, and the clock's switch that lets the operator control its digits at all.
//
// The digits go out as request 20 (CV_SendDisplayDigits); the switch is a byte of
// sequence 3 (displays::kCfg3UserDigits), written at once: the clock's sequence 3 as the
// clock holds it with that byte alone changed, verified as the clock dialog's writes are.
// The button and the clock dialog's working copy show the switch once the clock took it;
// a refused password leaves both as they were (the verification's box names what was
// not written, and the password is forgotten). A box holding more than one character is
// named in its own message, and then nothing is sent.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "corvalink/senders.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CNtpDigClock;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CUserDisplayDigitControl : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 165,
        IDC_DIGIT_1 = 1208,  // 1208-1213: digits 1 to 6
        IDC_DECIMAL_POINT = 1214,
        IDC_COLONS = 1215,
        IDC_UNICAST_DIGITS = 1219,
        IDC_UNICAST_NORMAL = 1220,
        IDC_BROADCAST_DIGITS = 1221,
        IDC_BROADCAST_NORMAL = 1222,
        IDC_SWITCH = 1223,
    };
    static constexpr CV_Transport kUnicast = CV_TRANSPORT_UNICAST;
    static constexpr CV_Transport kBroadcast = CV_TRANSPORT_BROADCAST;

    // `working`: the clock dialog's working copy; `live`: the clock; `password`: the main
    // window's password buffer, read when the switch is written (may be null).
    CUserDisplayDigitControl(QWidget* parent, CNtpDigClock& working, std::shared_ptr<CNtpDigClock> live,
                             const char* password);
    ~CUserDisplayDigitControl() override;

    void OnDisplayDigits(CV_Transport transport);
    void OnNormalDisplay(CV_Transport transport);
    void OnSwitch();
    // The digits, the colons and the point make up what the display buttons send at once:
    // no control writes a byte of the clock's records.
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }

protected:
    void OnInitDialog() override;

private:
    void Send(const displays::DisplayDigitRecord& record, CV_Transport transport);
    void ShowSwitchText();

    CNtpDigClock& m_working;
    std::shared_ptr<CNtpDigClock> m_live;
    const char* m_password;
    std::array<QLineEdit*, 6> m_digits{};
    QCheckBox* m_colons = nullptr;
    QCheckBox* m_point = nullptr;
    QPushButton* m_switch = nullptr;
};
