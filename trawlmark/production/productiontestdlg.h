// CProductionTestDlg ("Production Test"): picks one of the device's LED test patterns, or
// none, in the production block (the 514-byte text table), which Apply and the opener
// (after OK) send with CV_SendTextTable. CEchoPacketTest ("Echo Packet Testing"): the echo
// test of the network path to the device (trawlmark/production/echotest.h), its results
// shown every 250 ms.
#pragma once

#include <QTimer>
#include <array>
#include <memory>

#include "trawlmark/production/echotest.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CProductionTestDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 248,
        IDC_LED_OFF = 1853,
        IDC_LED_1 = 1850,
        IDC_LED_2 = 1851,
        IDC_LED_3 = 1852,
        IDC_LED_4 = 1855,
        IDC_LED_5 = 1856,
        IDC_APPLY = 1047,
        IDC_ECHO_TESTER = 1854,
    };
    // The boxes in the order Off, 1, 2, 3, 4, 5 (index = the test number).
    static constexpr std::array<int, 6> kLedBoxes = {IDC_LED_OFF, IDC_LED_1, IDC_LED_2, IDC_LED_3, IDC_LED_4, IDC_LED_5};

    CProductionTestDlg(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device);
    ~CProductionTestDlg() override;

    const production::ProductionBlock& Block() const { return m_block; }

    void OnBnClickedApply();
    void OnBnClickedEchoTester();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnBoxTicked(int index);
    // The first ticked box into the block; no ticked box leaves it as it is.
    void TakeChoice();

    std::shared_ptr<CTzk1000NetAppliance> m_device;
    production::ProductionBlock m_block{};
    std::array<QCheckBox*, 6> m_boxes{};
};

// Copies the dialog's block into the device's production block and sends it (request 57).
// The send's result; a failure is reported to the user from `parent`.
int SendProductionBlock(QWidget* parent, CTzk1000NetAppliance& device, const production::ProductionBlock& block);

// The main window's "Production Test": a newer-platform device has been logged in already.
// Runs the dialog; after OK sends its block.
void RunProductionTest(QWidget* parent, const std::shared_ptr<CTzk1000NetAppliance>& device);

class CEchoPacketTest : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 254,
        IDC_PACKETS = 1028,
        IDC_PAUSE = 1029,
        IDC_TIMEOUT = 1150,
        IDC_START = 1030,
        IDC_LOST = 1031,
        IDC_CORRUPTED = 1032,
        IDC_SUCCESSFUL = 1034,
        IDC_TOTAL = 1033,
        IDC_ERROR_PERCENT = 1035,
        IDC_BEST = 1037,
        IDC_WORST = 1036,
        IDC_AVERAGE = 1039,
        IDC_DURATION = 1038,
    };
    static constexpr int kDisplayTickMs = 250;

    CEchoPacketTest(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> device);
    ~CEchoPacketTest() override;

    void OnBnClickedStart();
    // Timer 1's work; public so that a test can drive the display.
    void OnTimer();

    const production::EchoTestState& State() const { return m_state; }
    bool WorkerRunning() const { return m_runner.HasWorker(); }
    // Test tooling: the port the next test uses (else the device's own).
    using PortFactory = std::function<std::unique_ptr<production::EchoPort>()>;
    void SetPortFactory(PortFactory factory) { m_portFactory = std::move(factory); }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool OnCancel() override;

private:
    void StopTest();
    void SetIdle();
    void SetText(int id, const std::string& text);

    std::shared_ptr<CTzk1000NetAppliance> m_device;
    production::EchoTestState m_state;
    production::EchoTestRunner m_runner{m_state};
    PortFactory m_portFactory;
    QPushButton* m_start = nullptr;
    QLineEdit* m_packets = nullptr;
    QLineEdit* m_pause = nullptr;
    QLineEdit* m_timeout = nullptr;
    QTimer m_timer;
};
