// The update program's only main window, run modally by start-up until the operator
// closes it.
//
// The operator names one target device (an IPv4 address, or the device on a USB serial
// port) and locates it, chooses what to do (set its configuration, update its firmware,
// or both) and the product the unit is to become, and presses Start. Start creates the
// update state machine of the device's platform, hands it what the dialog collected,
// and a 10 ms timer steps it until it completes. The dialog shows the device's versions,
// MAC address and serial number, the machine's progress, and an activity list.
//
// Timers, one QTimer each: 1 the device search (200 ms), 2 the machine's step (10 ms,
// one-shot, re-armed after each step), 3 the boot loader version during a download
// (1000 ms), 4 the listener box (250 ms, no effect), 5 the state and progress texts
// (500 ms). Everything runs on the user-interface thread; the dialog learns about devices
// only from the library's device list, which the reply thread fills.
#pragma once

#include "flashwright/productionselections.h"
#include "uikit/dialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CNetAppliance;
class CUpdateStateMachine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;
class QToolButton;
class UpdateIdentityDatabase;
class UsbPortMonitor;

class CTZKUpdateProductionDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 102,
        IDM_ABOUTBOX = 16,

        IDC_IPADDRESS = 1000,
        IDC_USB_CONNECTION = 1026,
        IDC_ZILOG_LISTENER = 1027,
        IDC_LOCATE = 1048,
        IDC_APP_VERSION = 1023,
        IDC_BOOT_VERSION = 1022,
        IDC_FIRMWARE_UPDATE = 1015,
        IDC_FIRMWARE_FOLDER = 1014,
        IDC_SETUP = 1013,
        IDC_START = 1001,
        IDC_EXIT = 1,
        IDC_SET_CONFIGURATION = production::IDC_SET_CONFIGURATION,
        IDC_FAMILY = production::IDC_FAMILY,
        IDC_DEVICE = production::IDC_DEVICE,
        IDC_DISPLAY_TYPE = production::IDC_DISPLAY_TYPE,
        IDC_DISPLAY_TYPE_LABEL = 1038,
        IDC_MAC_ADDRESS = 1004,
        IDC_SERIAL_NUMBER = 1012,
        IDC_ACTIVITY_LOG = 1031,
        IDC_SEARCH_STATUS = 1032,
        IDC_MACHINE_STATE = 1033,
        IDC_MACHINE_DETAIL = 1034,
        IDC_SEARCH_PROGRESS = 1047,
        IDC_ENABLE_LOGGING = 1010,
        IDC_DEVICE_PASSWORD = 1035,
    };

    enum : int {
        TIMER_LOCATE = 1,
        TIMER_STEP = 2,
        TIMER_BOOT_VERSION = 3,
        TIMER_LISTENER = 4,
        TIMER_PROGRESS = 5,
    };

    // Search ticks of 200 ms after which the device search gives up.
    static constexpr uint16_t kSearchTicks = 25;
    static constexpr uint16_t kSlowerSearchTicks = 50;

    // The messages of the dialog (texts as the operator reads them).
    static constexpr const char* kUpdateErrorTitle = "Update Error";
    static constexpr const char* kSearchRunningText = "Operation not permitted while device search is in progress.";
    static constexpr const char* kNoDeviceText = "Locate a device before setting configuration or programming.";
    // The status line once a run has completed: the fields still show the device as the run
    // left it, but the next Start needs a new Locate.
    static constexpr const char* kLocateAgainText =
        "Update completed: the fields show the device as it was left. Locate a device before the next Start.";
    static constexpr const char* kNoActionText =
        "Please select an action - Firmware Programming and/or Set Configuration";
    static constexpr const char* kProvisioningText =
        "Family type, device type, and display type (when appropriate) must be set to proceed with provisioning.";
    static constexpr const char* kOptionsText = "Unexpected option setting options.  Contact engineering for support.";
    static constexpr const char* kNoFirmwareText = "Firmware file not yet selected.  Click 'Setup' to select the file.";
    static constexpr const char* kNoFirmwareTitle = "Update error";
    static constexpr const char* kUpdateRunningText =
        "A device update is in progress.  Wait until it has completed or failed before starting another.";
    // The first platform's password field holds 11 characters; the newer platform takes 32.
    static constexpr const char* kPasswordTooLongText =
        "The device password has more than 11 characters, which the devices do not accept.  Change it with "
        "'Device Password'.";
    static constexpr const char* kNewerPasswordTooLongText =
        "The device password has more than 32 characters, which the devices do not accept.  Change it with "
        "'Device Password'.";
    static constexpr const char* kSetupErrorText = "Setup is not available while device update(s) are in progress.";
    static constexpr const char* kSetupErrorTitle = "Setup Error";
    static constexpr const char* kLocateFailureText =
        "Unable to locate any device.  Check network address or USB device connection then retry operation.";
    static constexpr const char* kLocateFailureTitle = "Communication Problem";
    static constexpr const char* kBadAddressText =
        "\"%s\" is not the address of one device.  Enter the device's IPv4 address, for example 192.168.1.100.";
    static constexpr const char* kBadAddressTitle = "Invalid Address";
    // While a run waits for the production database: what the status line says, and the
    // answer to closing the window.
    static constexpr const char* kDatabaseWaitText =
        "Waiting for the production database: Locate and Exit are unavailable until it answers.";
    static constexpr const char* kCloseDuringWaitText =
        "The window cannot close while the production database has not answered: the run may have taken a "
        "serial number and MAC addresses for the unit, which its result names once the database answers.  "
        "The run goes on meanwhile, also while this message is shown; close the window once the database has "
        "answered.";
    static constexpr const char* kCloseDuringWaitTitle = "Production Database";
    // A run the operator ended (Exit, the window's close button) that took an identity.
    static constexpr const char* kRunEndedTitle = "Update Ended";
    // Shown while the dialog connects to the production database as it opens.
    static constexpr const char* kConnectingText = "Connecting to the production database at %1, port %2...";

    explicit CTZKUpdateProductionDlg(QWidget* parent = nullptr);
    ~CTZKUpdateProductionDlg() override;

    // Appends "[hh:mm:ss mm/dd/yy] text" (local time) to the activity list. Writes nothing
    // to the debug log.
    void AddLogLine(const std::string& text);
    // printf-style variant.
    void AddLogLineF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The machine's log callback (user data: the dialog): the text to the debug log as it
    // stands, and to the activity list.
    static void OnMachineLog(void* userData, const std::string& text);

    // ---- handlers ----
    void OnBnClickedStart();
    void OnBnClickedSetup();
    void OnBnClickedSetConfiguration();
    void OnBnClickedFirmwareUpdate();
    void OnBnClickedUsbConnection();
    void OnBnClickedLocate();
    void OnBnClickedEnableLogging();
    void OnBnClickedZilogListener();
    void OnBnClickedDevicePassword();
    void OnCbnSelchangeFamily();
    void OnCbnSelchangeDevice();
    void OnSysCommand(int id);
    // One tick of timer `id` (what the timer's expiry runs).
    void OnTimer(int id);

    // ---- device search and texts ----
    // Sends one round of the search request. False, and nothing sent, when the address
    // in 1000 is not the address of one device.
    bool SendLocateRequest();
    void OnTimerLocateActive();
    void UpdateProgressText();
    void RefreshDeviceFields(bool clear);

    // ---- selections ----
    void FillFamilyList();
    void FillDeviceList();
    void FillDisplayTypeList(uint32_t familyId, uint32_t productId);
    void ResetVariants();
    // What the selection controls show now.
    production::ProductionChoices CurrentChoices() const;

    // ---- state, for the program and its tests ----
    CUpdateStateMachine* UpdateMachine() const { return m_machine.get(); }
    const std::shared_ptr<CNetAppliance>& CurrentDevice() const { return m_currentDevice; }
    const std::string& DevicePassword() const { return m_devicePassword; }
    // The production database opened with the dialog; null with -engineering.
    UpdateIdentityDatabase* Database() const { return m_database.get(); }
    // Whether a run waits for the production database right now.
    bool WaitsForDatabase() const { return m_databaseWait; }
    const std::string& FirmwareFolder() const { return m_firmwareFolder; }
    uint32_t ProgrammingFlags() const { return m_programmingFlags; }
    uint32_t TargetAddress() const { return m_targetAddress; }
    bool IsSearching() const { return m_searching; }
    bool IsFound() const { return m_found; }
    uint16_t SearchTicks() const { return m_searchTicks; }
    uint16_t SearchTickLimit() const { return m_searchTickLimit; }
    QTimer* Timer(int id) const;
    // The menu button that stands for the window's system menu.
    QToolButton* SystemMenuButton() const { return m_systemMenu; }

    // Called with every machine Start creates, after the dialog has set it up and before
    // its first step (tests install a clock here).
    std::function<void(CUpdateStateMachine&)> MachineCreated;

protected:
    void OnInitDialog() override;
    // Exit and Escape, the window's close button: refused while a run waits for the
    // database; a running run is ended, and what it took is named.
    bool OnOK() override { return MayClose(); }
    bool OnCancel() override { return MayClose(); }

private:
    bool MayClose();
    // The controls that would end the run are unavailable while it waits for the database.
    void ShowDatabaseWait(bool waiting);
    void BuildControls();
    void StartUsbMonitor();
    void ApplyChanges(const production::ControlChanges& changes);
    void ApplyListFill(QComboBox* combo, const production::ListFill& fill);
    void ChooseDevice();
    void DeleteMachine();
    // Shows a message with the error icon.
    void ErrorBox(const std::string& text, const char* title);
    void SetText(QLabel* label, const std::string& text);

    std::unique_ptr<CUpdateStateMachine> m_machine;
    std::unique_ptr<UpdateIdentityDatabase> m_database;
    std::shared_ptr<CNetAppliance> m_currentDevice;
    std::string m_devicePassword;
    std::string m_firmwareFolder;
    uint32_t m_programmingFlags = 0;
    std::string m_targetAddressText;
    uint32_t m_targetAddress = 0;
    bool m_searching = false;
    bool m_found = false;
    uint16_t m_searchTicks = 0;
    uint16_t m_searchTickLimit = kSearchTicks;
    bool m_filling = false;
    bool m_databaseWait = false;
    bool m_locateEnabledBeforeWait = true;

    std::array<QTimer*, 6> m_timers{};
    std::unique_ptr<UsbPortMonitor> m_usbMonitor;
    QSocketNotifier* m_usbNotifier = nullptr;

    QLineEdit* m_ipAddress = nullptr;
    QCheckBox* m_usbConnection = nullptr;
    QCheckBox* m_zilogListener = nullptr;
    QPushButton* m_locate = nullptr;
    QLabel* m_appVersion = nullptr;
    QLabel* m_bootVersion = nullptr;
    QCheckBox* m_firmwareUpdate = nullptr;
    QLineEdit* m_firmwareFolderEdit = nullptr;
    QPushButton* m_setup = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_exit = nullptr;
    QCheckBox* m_setConfiguration = nullptr;
    QComboBox* m_family = nullptr;
    QComboBox* m_device = nullptr;
    QComboBox* m_displayType = nullptr;
    QLabel* m_macAddress = nullptr;
    QLabel* m_serialNumber = nullptr;
    QListWidget* m_activityLog = nullptr;
    QLabel* m_searchStatus = nullptr;
    QLabel* m_machineState = nullptr;
    QLabel* m_machineDetail = nullptr;
    QProgressBar* m_searchProgress = nullptr;
    QCheckBox* m_enableLogging = nullptr;
    QPushButton* m_devicePasswordButton = nullptr;
    QToolButton* m_systemMenu = nullptr;
};
