/*
 * Runs two windows for one device: an LED test chooser and an echo packet test. The chooser keeps
 * its test in m_block; TakeChoice writes the ticked box into it, and SendProductionBlock copies
 * the block into the device and sends it, on Apply at once and on OK after the window has closed.
 * The echo window checks its settings and hands them with a port to m_runner, while a display
 * timer copies the figures of m_state into the fields. The tick that sees the finished flag also
 * joins the runner and returns the window to idle.
 */
#include "trawlmark/production/productiontestdlg.h"

#include <vector>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/production/productiondevices.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/infobox.h"
#include "uikit/messagebox.h"

using production::Latin1;

namespace {

// The position in this list is the test number: the box at index i shows text i, and TakeChoice
// stores i as the test.
const char* const kLedTexts[] = {
    "LED Test Off",
    "LED Test 1 - All Segments On",
    "LED Test 2 - Rotate Segments",
    "LED Test 3 - Alternate Segments On-Off",
    "LED Test 4 - Alternate 0 and 8",
    "LED Test 5 - All Segments On With Fast Color Fade (RGB only)",
};

}  // namespace

// ---- CProductionTestDlg ----

CProductionTestDlg::CProductionTestDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Production Test"));
    uikit::Form form(this);
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i] = form.Check(kLedBoxes[i], QString::fromLatin1(kLedTexts[i]));
        // The clicked signal comes from the user only, not from setChecked, so the boxes that
        // OnBoxTicked clears do not call it again.
        connect(m_boxes[i], &QCheckBox::clicked, this, [this, i] { OnBoxTicked(static_cast<int>(i)); });
    }
    uikit::Form buttons = form.Row();
    connect(buttons.Button(IDC_APPLY, QStringLiteral("Apply")), &QPushButton::clicked, this,
            &CProductionTestDlg::OnBnClickedApply);
    connect(buttons.Button(IDC_ECHO_TESTER, QStringLiteral("Echo Packet Tester")), &QPushButton::clicked, this,
            &CProductionTestDlg::OnBnClickedEchoTester);
    form.OkCancel();
}

CProductionTestDlg::~CProductionTestDlg() = default;

void CProductionTestDlg::OnInitDialog()
{
    bool newer = false;
    std::array<uint8_t, 3> firmware{};
    {
        corva::TimedLock lock(m_device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        newer = m_device->IsTarnholm();
        firmware = m_device->FirmwareVersion;
    }
    if (newer) {
        // The device is told that a production test begins; nothing comes back.
        const int rc = trawlmark::SendProductionCommand(*m_device, 0);
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - production test request was not sent (%d)", "CProductionTestDlg", rc);
    }
    const production::LedTestRules rules = production::LedRulesOf(newer, firmware);
    for (QCheckBox* box : m_boxes)
        box->setChecked(false);
    m_boxes[5]->setEnabled(rules.test5Enabled);
    for (int i = 3; i <= 5; ++i)
        m_boxes[static_cast<size_t>(i)]->setVisible(!rules.tests3To5Hidden);
    const int test = m_block[production::kProductionLedTest];
    // A stored 0 ticks no box, not even the "Off" one, and neither does a number above 5 or a test
    // 5 that this device does not offer.
    if (test >= 1 && test <= 5 && (test != 5 || rules.test5Enabled))
        m_boxes[static_cast<size_t>(test)]->setChecked(true);
}

// Makes the check boxes act like radio buttons, except that clicking the ticked box clears it and
// leaves none ticked.
void CProductionTestDlg::OnBoxTicked(int index)
{
    for (size_t i = 0; i < m_boxes.size(); ++i)
        if (static_cast<int>(i) != index)
            m_boxes[i]->setChecked(false);
}

// With no box ticked the block keeps the test it already had, so Apply or OK then sends that one
// again.
void CProductionTestDlg::TakeChoice()
{
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked()) {
            production::SetLedTest(m_block, static_cast<int>(i));
            return;
        }
    }
}

void CProductionTestDlg::OnBnClickedApply()
{
    TakeChoice();
    SendProductionBlock(this, *m_device, m_block);
}

void CProductionTestDlg::OnBnClickedEchoTester()
{
    CEchoPacketTest echo(this, m_device);
    uikit::RunModal(echo);
}

bool CProductionTestDlg::OnOK()
{
    TakeChoice();
    return true;
}

// The block is stored in the device object first, because the sender takes only the device and no
// block. Returns the send result, or CV_SEND_NO_DEVICE_MUTEX when the mutex could not be had; in
// that case nothing is stored or sent.
int SendProductionBlock(QWidget* parent, CTzk1000NetAppliance& device, const production::ProductionBlock& block)
{
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device mutex",
                              "SendProductionBlock");
        if (!lock) {
            ReportUnsentRequest(parent, "SendProductionBlock", "The LED test", CV_SEND_NO_DEVICE_MUTEX);
            return CV_SEND_NO_DEVICE_MUTEX;
        }
        device.TextTable = block;
    }
    // The inner scope has ended, so the device mutex taken above is no longer held by this
    // function during the send.
    const int rc = CV_SendTextTable(&device);
    ReportUnsentRequest(parent, "SendProductionBlock", "The LED test", rc);
    return rc;
}

void RunProductionTest(QWidget* parent, const std::shared_ptr<CTzk1000NetAppliance>& device)
{
    CProductionTestDlg dialog(parent, device);
    // OnOK has already put the choice into the block by the time it is read here. Cancel sends
    // nothing more, but a block sent earlier with Apply is not taken back.
    if (uikit::RunModal(dialog) == uikit::IDOK)
        SendProductionBlock(parent, *device, dialog.Block());
}

// ---- CEchoPacketTest ----

CEchoPacketTest::CEchoPacketTest(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Echo Packet Testing"));
    uikit::Form form(this);
    // Each column of fields starts where its widest label ends.
    std::vector<QWidget*> settingLabels;
    const auto setting = [&](const char* label, int id, bool milliseconds) {
        uikit::Form row = form.Row();
        settingLabels.push_back(row.Label(QString::fromLatin1(label)));
        QLineEdit* edit = row.Edit(id, 10);
        if (milliseconds)
            row.Label(QStringLiteral("(milliseconds)"));
        row.Stretch();
        return edit;
    };
    m_packets = setting("Total packets to send:", IDC_PACKETS, false);
    m_pause = setting("Time between packets:", IDC_PAUSE, true);
    m_timeout = setting("Wait timeout:", IDC_TIMEOUT, true);
    uikit::SameWidth(settingLabels);
    m_start = form.Button(IDC_START, QStringLiteral("Start Test"));
    connect(m_start, &QPushButton::clicked, this, &CEchoPacketTest::OnBnClickedStart);
    uikit::Form results = form.Group(QStringLiteral("Test Results"));
    const std::pair<const char*, int> fields[] = {
        {"Packets lost:", IDC_LOST},           {"Packets corrupted:", IDC_CORRUPTED},
        {"Packets successful:", IDC_SUCCESSFUL}, {"Total packets:", IDC_TOTAL},
        {"Packet error %:", IDC_ERROR_PERCENT}, {"Best response time:", IDC_BEST},
        {"Worst response time:", IDC_WORST},   {"Average response time:", IDC_AVERAGE},
        {"Test duration:", IDC_DURATION},
    };
    std::vector<QWidget*> resultLabels;
    // No pointers are kept to these fields; SetText finds each one again by its id.
    for (const auto& [label, id] : fields) {
        uikit::Form row = results.Row();
        resultLabels.push_back(row.Label(QString::fromLatin1(label)));
        row.Edit(id)->setReadOnly(true);
    }
    uikit::SameWidth(resultLabels);
    uikit::OkOnly(form, *this);
    m_timer.setInterval(kDisplayTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CEchoPacketTest::OnTimer);
}

// Stops the runner here as well, so that no test outlives the window, whichever way it was closed.
CEchoPacketTest::~CEchoPacketTest()
{
    m_timer.stop();
    m_runner.Stop();
}

void CEchoPacketTest::OnInitDialog()
{
    m_packets->setText(QStringLiteral("1000"));
    m_pause->setText(QStringLiteral("20"));
    m_timeout->setText(QStringLiteral("50"));
    // The timer runs for as long as the window is open; OnTimer returns early while there is no
    // test to show.
    m_timer.start();
}

void CEchoPacketTest::SetText(int id, const std::string& text)
{
    if (auto* edit = Control<QLineEdit>(id))
        edit->setText(Latin1(text));
}

void CEchoPacketTest::SetIdle()
{
    m_start->setText(QStringLiteral("Start Test"));
    for (QLineEdit* field : {m_packets, m_pause, m_timeout})
        field->setEnabled(true);
}

void CEchoPacketTest::OnBnClickedStart()
{
    // The same button starts and stops. HasWorker covers the short time after a test has ended but
    // before the next tick has joined its worker: a click then clears up and does not start a
    // second test over the first.
    if (m_state.running || m_runner.HasWorker()) {
        StopTest();
        return;
    }
    production::EchoSettings settings;
    settings.packets = production::EchoFieldNumber(m_packets->text().toStdString());
    settings.pauseMs = production::EchoFieldNumber(m_pause->text().toStdString());
    settings.timeoutMs = production::EchoFieldNumber(m_timeout->text().toStdString());
    // Refused settings leave the window idle with its fields open for correction, since nothing
    // has been changed yet.
    if (const auto refusal = production::CheckEchoSettings(settings)) {
        uikit::MessageBox(this, Latin1(*refusal), QString::fromLatin1(production::kEchoRefusalTitle),
                          uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    m_start->setText(QStringLiteral("Stop Test"));
    for (QLineEdit* field : {m_packets, m_pause, m_timeout})
        field->setEnabled(false);
    // The average of an earlier test is not one of this test's figures.
    SetText(IDC_AVERAGE, "");
    // A port factory, when one is set, takes the place of the port to the real device.
    std::unique_ptr<production::EchoPort> port =
        m_portFactory ? m_portFactory() : production::MakeDeviceEchoPort(m_device);
    // The runner gets the same microsecond clock that OnTimer reads for the duration, so both
    // sides measure time alike.
    m_runner.Start(std::move(port), settings, [] { return CV_GetMicroseconds(); });
}

// The runner is stopped before the state is cleared, so that a test still under way does not count
// into the cleared figures. The result fields are not touched and keep the last figures shown.
void CEchoPacketTest::StopTest()
{
    m_runner.Stop();
    m_state.Reset();
    SetIdle();
}

void CEchoPacketTest::OnTimer()
{
    // Reading and clearing the flag in one step means that each end of a test is handled once. It
    // is taken before the figures are read, so the tick that ends the test still shows them a last
    // time.
    const bool finished = m_state.finished.exchange(false);
    if (!m_state.running && !finished)
        return;
    const uint64_t now = CV_GetMicroseconds();
    const uint64_t start = m_state.startUs;
    // The times are unsigned: without the comparison, a start later than now would wrap round to a
    // huge duration instead of 0.
    const production::EchoTexts t = production::EchoResultTexts(m_state.Read(), now > start ? now - start : 0);
    SetText(IDC_LOST, t.lost);
    SetText(IDC_CORRUPTED, t.corrupted);
    SetText(IDC_SUCCESSFUL, t.successful);
    SetText(IDC_TOTAL, t.total);
    SetText(IDC_DURATION, t.duration);
    SetText(IDC_BEST, t.best);
    SetText(IDC_WORST, t.worst);
    // While there is no average the field is left as it is; OnBnClickedStart emptied it for this
    // test.
    if (t.average)
        SetText(IDC_AVERAGE, *t.average);
    SetText(IDC_ERROR_PERCENT, t.errorPercent);
    if (finished) {
        m_runner.JoinFinished();
        SetIdle();
    }
}

bool CEchoPacketTest::OnOK()
{
    // The timer stops first, so no later tick refreshes a window that is closing.
    m_timer.stop();
    StopTest();
    return true;
}

bool CEchoPacketTest::OnCancel()
{
    m_timer.stop();
    StopTest();
    return true;
}
