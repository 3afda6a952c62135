// The NTP clock's Telnet, serial-port and timing dialogs offscreen on a working copy:
// what OK stores, what Cancel leaves, ports switched with unsaved settings, a baud rate no
// radio stands for, and numbers beyond their 16-bit fields refused whole.
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "gui_app.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "trawlmark/displays/ntpdigclkadvanced.h"
#include "uikit_script.h"

namespace {

using uitest::MessageBoxRecorder;

TEST(NtpAdvancedDialogs, TelnetPortBeyondSixteenBitsIsRefusedNotWrapped)
{
    // The dialog is built on the clock itself and not on a copy, so the sequence bytes show at
    // once what OK stored.
    CNtpDigClock clock(1);
    clock.Sequence1[displays::kCfg1Telnet] = 0;
    corva::setLe16(clock.Sequence1, displays::kCfg1TelnetPort, 23);
    CNtpDigClkDlg1 dlg(nullptr, clock);
    // Creates and fills the controls without showing a window, which has to happen before any
    // control is looked up.
    dlg.EnsureInit();
    auto* port = dlg.Control<QLineEdit>(CNtpDigClkDlg1::IDC_TELNET_PORT);
    EXPECT_EQ(port->text(), QStringLiteral("23"));
    EXPECT_FALSE(port->isEnabled()) << "Telnet is off";
    dlg.Control<QCheckBox>(CNtpDigClkDlg1::IDC_ALLOW_TELNET)->click();
    EXPECT_TRUE(port->isEnabled());
    // 70000 - 65536 is 4464, a valid port, so a check made after the cut to 16 bits would let it
    // pass.
    port->setText(QStringLiteral("70000"));
    {
        MessageBoxRecorder boxes;
        boxes.Expect();
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-65535."));
    }
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le16(clock.Sequence1, displays::kCfg1TelnetPort), 23) << "not 4464";
    // The ticked box was valid by itself, but the refused port holds back the whole dialog: OK
    // checks before it stores anything.
    EXPECT_EQ(clock.Sequence1[displays::kCfg1Telnet], 0);
    port->setText(QStringLiteral("2323"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le16(clock.Sequence1, displays::kCfg1TelnetPort), 2323);
    EXPECT_EQ(clock.Sequence1[displays::kCfg1Telnet], 1);
}

TEST(NtpAdvancedDialogs, SerialPortsKeepUnknownValuesAndSwitchingStoresTheShownPort)
{
    CNtpDigClock clock(1);
    // Six bytes for each port, RS232 from 0 and RS485 from 6: the rate as a little-endian word,
    // then data bits, stop bits and parity.
    auto& c2 = clock.Sequence2;
    corva::setLe16(c2, 0, 9600);
    c2[2] = 8;
    c2[3] = 1;
    c2[4] = 0;
    // This byte works the other way round from its box: 1 means no attached devices, so the box
    // starts unticked.
    c2[5] = 1;
    corva::setLe16(c2, 6, 300);  // no radio for it
    c2[8] = 7;
    c2[9] = 2;
    c2[10] = 5;                  // no radio for it
    CNtpDigClkDlg3 dlg(nullptr, clock);
    dlg.EnsureInit();
    using S = CNtpDigClkDlg3;
    EXPECT_TRUE(dlg.Control<QRadioButton>(S::IDC_BAUD_9600)->isChecked());
    EXPECT_FALSE(dlg.Control<QCheckBox>(S::IDC_ATTACHED)->isChecked());
    dlg.Control<QRadioButton>(S::IDC_BAUD_57600)->click();
    dlg.Control<QRadioButton>(S::IDC_PARITY_EVEN)->click();

    auto* port = dlg.Control<QComboBox>(S::IDC_PORT);
    port->setCurrentIndex(S::kRs485);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the handler that
    // swaps the ports has to be triggered by hand.
    emit port->activated(S::kRs485);
    EXPECT_EQ(corva::le16(c2, 0), 57600) << "RS232 stored on the switch";
    EXPECT_EQ(c2[4], 2);
    // An unknown value must leave its group empty. A radio ticked by default would be written over
    // the 300 and the 5 at OK.
    for (int id : {S::IDC_BAUD_1200, S::IDC_BAUD_2400, S::IDC_BAUD_4800, S::IDC_BAUD_9600, S::IDC_BAUD_19200,
                   S::IDC_BAUD_38400, S::IDC_BAUD_57600, S::IDC_PARITY_NONE, S::IDC_PARITY_ODD, S::IDC_PARITY_EVEN})
        EXPECT_FALSE(dlg.Control<QRadioButton>(id)->isChecked()) << id;
    EXPECT_TRUE(dlg.Control<QRadioButton>(S::IDC_DATA_7)->isChecked());
    EXPECT_TRUE(dlg.Control<QRadioButton>(S::IDC_STOP_2)->isChecked());
    dlg.Control<QCheckBox>(S::IDC_ATTACHED)->click();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le16(c2, 6), 300) << "no baud radio ticked: kept";
    EXPECT_EQ(c2[10], 5);
    EXPECT_EQ(c2[8], 7);
    // The box was clicked while RS485 was shown, yet it is byte 5 that changes.
    EXPECT_EQ(c2[5], 0) << "attached devices on";

    // Cancel after a switch keeps what the switch stored.
    CNtpDigClkDlg3 again(nullptr, clock);
    again.EnsureInit();
    // Ticked for RS232, then stored by the port switch and not by OK. The dialog has no undo of
    // its own, so a caller that wants Cancel to restore the bytes must hand it a copy.
    again.Control<QRadioButton>(S::IDC_BAUD_1200)->click();
    auto* port2 = again.Control<QComboBox>(S::IDC_PORT);
    port2->setCurrentIndex(S::kRs485);
    emit port2->activated(S::kRs485);
    again.reject();
    EXPECT_EQ(corva::le16(c2, 0), 1200);
}

TEST(NtpAdvancedDialogs, TimingFieldsShownAndStoredWhole)
{
    CNtpDigClock clock(1);
    // Little-endian words in sequence 1: bytes 3-4 are the request time-out, 5-6 the query
    // interval and 19-20 the largest change.
    corva::setLe16(clock.Sequence1, 3, 500);
    corva::setLe16(clock.Sequence1, 19, 1000);
    // More than 16 bits can hold; the listen time-out is a 32-bit value and has to be shown whole.
    displays::SetListenTimeout(clock, 100000);
    CNtpDigClkSet dlg(nullptr, clock);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QLineEdit>(CNtpDigClkSet::IDC_REQUEST_TIMEOUT)->text(), QStringLiteral("500"));
    auto* listen = dlg.Control<QLineEdit>(CNtpDigClkSet::IDC_BROADCAST_TIMEOUT);
    EXPECT_EQ(listen->text(), QStringLiteral("100000"));
    EXPECT_FALSE(listen->isEnabled());
    // This entry is valid and the next one is one past the 16-bit limit, so the refusal has a good
    // value to hold back.
    dlg.Control<QLineEdit>(CNtpDigClkSet::IDC_QUERY_INTERVAL)->setText(QStringLiteral("64"));
    dlg.Control<QLineEdit>(CNtpDigClkSet::IDC_MAX_CHANGE)->setText(QStringLiteral("65536"));
    {
        MessageBoxRecorder boxes;
        boxes.Expect();
        dlg.accept();
    }
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le16(clock.Sequence1, 5), 0) << "nothing stored while one field is refused";
    dlg.Control<QLineEdit>(CNtpDigClkSet::IDC_MAX_CHANGE)->setText(QStringLiteral("65535"));
    dlg.accept();
    EXPECT_EQ(corva::le16(clock.Sequence1, 5), 64);
    EXPECT_EQ(corva::le16(clock.Sequence1, 19), 65535);
    EXPECT_EQ(displays::ListenTimeout(clock), 100000u) << "edited in the main dialog only";
}

}  // namespace
