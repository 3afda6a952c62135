/*
 * Runs the production programming window, in which the operator locates one device, picks what to
 * program, and an update state machine then does the work in small timed steps. Locate polls the
 * shared device list until a reply fills m_currentDevice; Start turns the controls into a
 * provisioning record and options, hands them to a new m_machine, and the step timer advances it.
 * A second timer polls the machine for the state and detail texts. List contents and control rules
 * come from the production namespace as data that the window applies to its widgets. The database
 * is owned here and lent to the machine, so the machine must go first. A completed run drops
 * m_currentDevice, so the next unit starts again with Locate.
 */
#include "flashwright/productiondlg.h"

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "corvalink/usbports.h"
#include "flashwright/aboutdlg.h"
#include "flashwright/getpassworddlg.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/productionrows.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/targetaddress.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "flashwright/updatemachine_first.h"
#include "flashwright/updatemachine_trh.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/programstart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <openssl/crypto.h>

#include <cstdarg>
#include <ctime>

namespace {

// Waits for shared objects are bounded because they happen on the window's thread. Code that does
// not get a lock goes on without the data or tries again at a later tick.
constexpr uint32_t kListMutexWaitMs = 1000;
constexpr uint32_t kProductionMutexWaitMs = 1000;
// The %s in these three texts is filled with the method name given as the last argument of each
// TimedLock, so a failure can be traced to its caller.
constexpr const char* kProductionInterfaceListFailure = "%s - unexpected failure to obtain global interface list mutex.";
constexpr const char* kDeviceListFailure = "%s - unexpected failure to obtain global device list mutex.";
constexpr const char* kProductionMutexFailure = "%s - failure to obtain device object mutex";

// Timer periods in milliseconds, by timer id (index 0 unused).
constexpr int kTimerPeriods[6] = {0, 200, 10, 1000, 250, 500};

QLabel* CentredText(uikit::Form& form, int id)
{
    QLabel* label = form.Label(QString(), id);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    // The minimum width keeps an empty label visible as a framed box, so the row does not shrink
    // when a value is cleared.
    label->setMinimumWidth(110);
    return label;
}

// Joins the three version bytes with dots, most significant first: {4, 21, 0} gives "4.21.0".
std::string VersionText(const std::array<uint8_t, 3>& v)
{
    std::string text;
    StringFormat(text, "%d.%d.%d", v[0], v[1], v[2]);
    return text;
}

}  // namespace

// Prepares what the controls depend on before building them: BuildControls sizes the progress bar
// by m_searchTickLimit, so the limit has to be set first. The timers are created here but stay
// idle until OnInitDialog, Locate or Start starts them.
CTZKUpdateProductionDlg::CTZKUpdateProductionDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Quorvane Production Programming Utility"));
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    setWindowIcon(icon);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

    m_searchTickLimit = Switches.discoverSlower ? kSlowerSearchTicks : kSearchTicks;
    // The configured password is used when a settings object exists, otherwise the factory one.
    // The operator can replace it for this session through the Device Password button.
    if (const CRegConfigTZKUpdate* settings = CRegConfigTZKUpdate::Instance())
        m_devicePassword = settings->strPassword;
    else
        m_devicePassword = kFactoryDevicePassword;

    for (int id = 1; id <= 5; ++id) {
        auto* timer = new QTimer(this);
        timer->setInterval(kTimerPeriods[id]);
        // The step timer fires once per start, and OnTimer arms it again after a step has
        // returned. A step that takes long or runs an event loop is therefore not entered a second
        // time by its own timer.
        timer->setSingleShot(id == TIMER_STEP);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
        m_timers[static_cast<size_t>(id)] = timer;
    }
    BuildControls();
}

// Takes things down in the order of their dependencies. The timers stop first so that no handler
// runs on half-released members, the notifier is switched off before the monitor whose handle it
// watches, and the machine goes before the database it holds a plain pointer to.
CTZKUpdateProductionDlg::~CTZKUpdateProductionDlg()
{
    for (QTimer* timer : m_timers)
        if (timer)
            timer->stop();
    if (m_usbNotifier)
        m_usbNotifier->setEnabled(false);
    m_usbMonitor.reset();
    DeleteMachine();
    m_database.reset();
    m_currentDevice.reset();
    // The password bytes are overwritten before the string gives its memory back, since freeing
    // alone would leave them readable there. OPENSSL_cleanse is used because the compiler does not
    // drop it as a dead write.
    if (!m_devicePassword.empty())
        OPENSSL_cleanse(m_devicePassword.data(), m_devicePassword.size());
}

// Gives null for an id outside 1 to 5. The callers use the result without a check, so they must
// pass one of the TIMER_ ids.
QTimer* CTZKUpdateProductionDlg::Timer(int id) const
{
    return id >= 1 && id <= 5 ? m_timers[static_cast<size_t>(id)] : nullptr;
}

// ---------------------------------------------------------------------------------
// Controls

void CTZKUpdateProductionDlg::BuildControls()
{
    // The ids given to the controls matter beyond layout: ApplyChanges, CurrentChoices and
    // FillFamilyList look widgets up by id, and a control that is not found under its id is
    // skipped silently.
    uikit::Form form(this);
    uikit::Form columns = form.Row();
    auto* leftLayout = new QVBoxLayout;
    auto* rightLayout = new QVBoxLayout;
    // The stretch factors share spare width 3 to 2 between the settings on the left and the status
    // and log on the right.
    columns.Layout()->addLayout(leftLayout, 3);
    columns.Layout()->addLayout(rightLayout, 2);
    uikit::Form left(leftLayout, this);
    uikit::Form right(rightLayout, this);

    // [ Target Device ]
    {
        uikit::Form target = left.Group(QStringLiteral("[ Target Device ]"));
        uikit::Form row = target.Row();
        // Longer than any address, as the search takes up to 63 characters: a digit too
        // many reaches the address check and is refused there, instead of being cut off
        // into the address of another device.
        m_ipAddress = row.Edit(IDC_IPADDRESS, 63);
        m_ipAddress->setPlaceholderText(QStringLiteral("0.0.0.0"));
        m_ipAddress->setInputMask(QString());
        m_usbConnection = row.Check(IDC_USB_CONNECTION, QStringLiteral(" USB connection"));
        m_zilogListener = row.Check(IDC_ZILOG_LISTENER, QStringLiteral("Zilog listener"));
        m_zilogListener->setVisible(false);
        m_zilogListener->setEnabled(false);
        m_locate = row.Button(IDC_LOCATE, QStringLiteral("Locate"));
        uikit::Form versions = target.Row();
        versions.Label(QStringLiteral("Current firmware version -> "));
        versions.Label(QStringLiteral("Primary Application:"));
        m_appVersion = CentredText(versions, IDC_APP_VERSION);
        versions.Label(QStringLiteral("Bootloader:"));
        m_bootVersion = CentredText(versions, IDC_BOOT_VERSION);
    }

    // [ Firmware Programming ]
    {
        uikit::Form programming = left.Group(QStringLiteral("[ Firmware Programming ]"));
        m_firmwareUpdate = programming.Check(IDC_FIRMWARE_UPDATE, QStringLiteral(" Perform firmware update"));
        uikit::Form row = programming.Row();
        m_firmwareFolderEdit = row.Edit(IDC_FIRMWARE_FOLDER);
        m_firmwareFolderEdit->setReadOnly(true);
        m_firmwareFolderEdit->setEnabled(false);
        m_setup = row.Button(IDC_SETUP, QStringLiteral("Setup"));
        // Setup starts out disabled and follows the firmware box, see OnBnClickedFirmwareUpdate.
        m_setup->setEnabled(false);
    }

    // [ Configuration ]
    {
        uikit::Form config = left.Group(QStringLiteral("[ Configuration ]"));
        m_setConfiguration = config.Check(IDC_SET_CONFIGURATION, QStringLiteral(" Set configuration parameters"));
        uikit::Form familyRow = config.Field(QStringLiteral("Family Type:"));
        m_family = familyRow.Combo(IDC_FAMILY);
        // The three lists start disabled and are opened in turn: the family by the configuration
        // box, the device once a family is chosen, the display type once a device is chosen.
        m_family->setEnabled(false);
        uikit::Form deviceRow = config.Field(QStringLiteral("Device Type:"));
        m_device = deviceRow.Combo(IDC_DEVICE);
        m_device->setEnabled(false);
        uikit::Form displayRow = config.Field(QStringLiteral("Display Type:"), IDC_DISPLAY_TYPE_LABEL);
        m_displayType = displayRow.Combo(IDC_DISPLAY_TYPE);
        m_displayType->setEnabled(false);
        for (QComboBox* combo : {m_family, m_device, m_displayType})
            combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        uikit::Form identity = config.Row();
        identity.Label(QStringLiteral("MAC Address:"));
        m_macAddress = CentredText(identity, IDC_MAC_ADDRESS);
        identity.Label(QStringLiteral("Serial Number:"));
        m_serialNumber = CentredText(identity, IDC_SERIAL_NUMBER);
        uikit::Form variants = config.Row();
        // In the order the template lays them out.
        const int variantOrder[] = {production::IDC_POE, production::IDC_AC_DC, production::IDC_ILLUMINATED,
                                    production::IDC_24HR_MOVEMENT, production::IDC_DUAL_FACE};
        // The outer loop sets the order on screen and the inner one finds the text in
        // kVariantBoxes, so the table can keep an order of its own. An id without an entry in the
        // table gets no box.
        for (const int id : variantOrder)
            for (const production::CheckBoxText& box : production::kVariantBoxes)
                if (box.id == id)
                    variants.Check(box.id, QString::fromLatin1(box.text.data(), static_cast<int>(box.text.size())));
        variants.Stretch();
    }

    // [ Programmable Options ]
    {
        uikit::Form options = left.GroupRow(QStringLiteral("[ Programmable Options ]"));
        auto* firstLayout = new QVBoxLayout;
        auto* newerLayout = new QVBoxLayout;
        options.Layout()->addLayout(firstLayout);
        options.Layout()->addLayout(newerLayout);
        uikit::Form first(firstLayout, options.Host());
        uikit::Form newer(newerLayout, options.Host());
        const std::string_view firstLabel = production::kFirstPlatformOptionsLabel;
        const std::string_view newerLabel = production::kNewerPlatformOptionsLabel;
        first.Label(QString::fromLatin1(firstLabel.data(), static_cast<int>(firstLabel.size())));
        for (const production::CheckBoxText& box : production::kFirstPlatformOptionBoxes)
            first.Check(box.id, QString::fromLatin1(box.text.data(), static_cast<int>(box.text.size())));
        first.Stretch();
        newer.Label(QString::fromLatin1(newerLabel.data(), static_cast<int>(newerLabel.size())));
        for (const production::CheckBoxText& box : production::kNewerPlatformOptionBoxes)
            newer.Check(box.id, QString::fromLatin1(box.text.data(), static_cast<int>(box.text.size())));
        newer.Stretch();
    }

    // Status, progress and the activity list.
    m_searchStatus = CentredText(right, IDC_SEARCH_STATUS);
    // The reason for a database wait is longer than the column: it wraps, read whole.
    m_searchStatus->setWordWrap(true);
    m_searchProgress = right.Add(new QProgressBar(this), IDC_SEARCH_PROGRESS);
    m_searchProgress->setTextVisible(false);
    // One unit of the bar is one search tick, so the bar is full when the tick limit is reached.
    m_searchProgress->setRange(0, m_searchTickLimit);
    m_searchProgress->setValue(0);
    m_machineState = CentredText(right, IDC_MACHINE_STATE);
    m_machineDetail = CentredText(right, IDC_MACHINE_DETAIL);
    // A failure's result can name a file and its fault, or a serial number and addresses:
    // it wraps within the column instead of widening the window.
    m_machineDetail->setWordWrap(true);
    right.Label(QStringLiteral("Activity Log:"));
    m_activityLog = right.Add(new QListWidget(this), IDC_ACTIVITY_LOG);
    m_activityLog->setSortingEnabled(false);
    m_activityLog->setMinimumWidth(420);
    // A line is read whole: long ones wrap at the list's width instead of being cut.
    m_activityLog->setWordWrap(true);
    m_activityLog->setTextElideMode(Qt::ElideNone);
    m_activityLog->setResizeMode(QListView::Adjust);
    m_activityLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    uikit::Form bottom = right.Row();
    m_enableLogging = bottom.Check(IDC_ENABLE_LOGGING, QStringLiteral(" Enable logging"));
    m_devicePasswordButton = bottom.Button(IDC_DEVICE_PASSWORD, QStringLiteral("Device Password"));
    bottom.Stretch();
    m_systemMenu = bottom.Add(new QToolButton(this));
    m_systemMenu->setText(QStringLiteral("..."));
    m_systemMenu->setPopupMode(QToolButton::InstantPopup);
    m_systemMenu->setMenu(new QMenu(m_systemMenu));
    m_start = bottom.Button(IDC_START, QStringLiteral("Start"));
    m_exit = bottom.Button(IDC_EXIT, QStringLiteral("Exit"));
    // Enter presses Exit unless another button has the focus, so a stray key does not start
    // programming.
    m_exit->setDefault(true);

    // The boxes use clicked and the lists use activated, which Qt sends for the operator's actions
    // but not for setChecked or setCurrentIndex. Code that sets a control must therefore do the
    // handler's work itself where it is wanted.
    connect(m_start, &QPushButton::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedStart);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_setup, &QPushButton::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedSetup);
    connect(m_setConfiguration, &QCheckBox::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedSetConfiguration);
    connect(m_firmwareUpdate, &QCheckBox::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedFirmwareUpdate);
    connect(m_usbConnection, &QCheckBox::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedUsbConnection);
    connect(m_locate, &QPushButton::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedLocate);
    connect(m_enableLogging, &QCheckBox::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedEnableLogging);
    connect(m_zilogListener, &QCheckBox::clicked, this, &CTZKUpdateProductionDlg::OnBnClickedZilogListener);
    connect(m_devicePasswordButton, &QPushButton::clicked, this,
            &CTZKUpdateProductionDlg::OnBnClickedDevicePassword);
    connect(m_family, &QComboBox::activated, this, &CTZKUpdateProductionDlg::OnCbnSelchangeFamily);
    connect(m_device, &QComboBox::activated, this, &CTZKUpdateProductionDlg::OnCbnSelchangeDevice);
}

// Opens the database, starts watching USB, takes over the switches and sets the connection type,
// then starts the three periodic timers. If a production run gets no database, it returns early
// and the timers are not started.
void CTZKUpdateProductionDlg::OnInitDialog()
{
    connect(m_systemMenu->menu()->addAction(QStringLiteral("&About TZK Update...")), &QAction::triggered, this,
            [this] { OnSysCommand(IDM_ABOUTBOX); });

    // Production runs take serial numbers and MAC addresses from the production database;
    // without it the program cannot work and ends (the failure was reported already).
    if (!Switches.engineering) {
        // The window is not shown yet: a connection that takes a while says so in a
        // window of its own.
        std::unique_ptr<QDialog> connecting;
        // The callback creates the waiting window on true and destroys it on false. It refers to
        // the local variable connecting, so it must not be called after this block has ended.
        m_database = OpenProductionDatabase([&connecting](bool waiting) {
            if (!waiting) {
                connecting.reset();
                return;
            }
            QString server;
            uint32_t port = 0;
            if (const CRegConfigTZKUpdate* config = CRegConfigTZKUpdate::Instance()) {
                server = QString::fromLatin1(config->strDatabaseServer.c_str());
                port = config->intDatabasePort;
            }
            connecting = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            connecting->setWindowTitle(QStringLiteral("Flashwright"));
            uikit::Form form(connecting.get());
            form.Label(QString::fromLatin1(kConnectingText).arg(server).arg(port));
            auto* busy = form.Add(new QProgressBar(connecting.get()));
            // A range of 0 to 0 makes Qt draw a moving busy bar, as there is no progress to
            // measure while connecting.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            connecting->show();
        });
        // The cast gives null both for a database of another kind and for no database at all, so
        // the failure case passes through to the check below.
        if (auto* background = dynamic_cast<BackgroundProductionDatabase*>(m_database.get())) {
            background->SlowCall = [this] {
                AddLogLine("Waiting for the production database to answer...");
            };
            // While a slow call is waiting, ShowDatabaseWait locks the controls that would take
            // the running machine away.
            background->Waiting = [this](bool waiting) { ShowDatabaseWait(waiting); };
        }
        if (!m_database) {
            // No owner: the window is not shown, and the box stands in the screen's middle
            // as the database's own reports do.
            uikit::MessageBox(nullptr,
                              QString::fromLatin1(ProductionDatabase::kConnectFailedText) + QStringLiteral("\n\n") +
                                  QString::fromLatin1(ProductionDatabase::kChooseDatabaseText),
                              QString::fromLatin1(ProductionDatabase::kConnectFailedTitle), uikit::MB_ICONWARNING);
            // The end is queued so that it runs from the event loop after this method has
            // returned, not in the middle of the dialog's own start-up.
            QMetaObject::invokeMethod(this, [this] { EndDialog(QDialog::Accepted); }, Qt::QueuedConnection);
            return;
        }
    }

    StartUsbMonitor();

    {
        const QSignalBlocker block(m_enableLogging);
        m_enableLogging->setChecked(Switches.logging);
    }

    bool usbUp = false;
    {
        // If the list cannot be locked in time, usbUp stays false and the window opens set for a
        // network address. The operator can still tick the USB box.
        corva::TimedLock lock(CV_InterfaceListMutex, kListMutexWaitMs, kProductionInterfaceListFailure, "OnInitDialog");
        if (lock)
            for (const auto& record : CV_InterfaceList)
                if (record && record->up && record->isUSB)
                    usbUp = true;
    }
    if (usbUp) {
        // setChecked does not send clicked, so OnBnClickedUsbConnection does not run and the
        // address field is disabled here directly.
        const QSignalBlocker block(m_usbConnection);
        m_usbConnection->setChecked(true);
        m_ipAddress->setEnabled(false);
    }

    ResetVariants();

    // These three run for the life of the window. The locate timer is started by OnBnClickedLocate
    // and the step timer by OnBnClickedStart.
    for (const int id : {TIMER_BOOT_VERSION, TIMER_LISTENER, TIMER_PROGRESS})
        Timer(id)->start();
}

// Locks Locate and Exit while a database call is outstanding and gives them back afterwards.
// Locate deletes the machine and closing the window ends it, and neither may happen under a step
// that is still inside the database call.
void CTZKUpdateProductionDlg::ShowDatabaseWait(bool waiting)
{
    // A repeated true has to be ignored: it would save Locate's state when it is already disabled,
    // and the button would then stay disabled after the wait.
    if (waiting == m_databaseWait)
        return;
    m_databaseWait = waiting;
    if (waiting) {
        m_locateEnabledBeforeWait = m_locate->isEnabled();
        m_locate->setEnabled(false);
        m_exit->setEnabled(false);
        m_searchStatus->setText(QString::fromLatin1(kDatabaseWaitText));
        return;
    }
    // Locate gets its earlier state back instead of being enabled outright, as it may have been
    // disabled for another reason before the wait.
    m_locate->setEnabled(m_locateEnabledBeforeWait);
    m_exit->setEnabled(true);
    // The label is cleared only if it still holds the wait text, so a message written in the
    // meantime is kept.
    if (m_searchStatus->text() == QString::fromLatin1(kDatabaseWaitText))
        m_searchStatus->clear();
}

// Decides whether the window may close. A database wait refuses it; a running machine is ended
// first, and the window may then go.
bool CTZKUpdateProductionDlg::MayClose()
{
    if (m_databaseWait) {
        ErrorBox(kCloseDuringWaitText, kCloseDuringWaitTitle);
        return false;
    }
    if (m_machine && m_machine->IsRunning()) {
        // The run has to be ended before its error text is read, because ending it is what
        // produces the result. The plain abort text tells the operator nothing new, so a box
        // appears only for a different result.
        m_machine->EndByOperator();
        // The window goes: a result that names what the run took is shown first.
        const std::string result = m_machine->GetErrorText();
        if (result != PrgErrorText(PRG_ERR_USER_ABORT))
            uikit::MessageBox(this, QString::fromStdString(result), QString::fromLatin1(kRunEndedTitle),
                              uikit::MB_ICONWARNING);
    }
    return true;
}

void CTZKUpdateProductionDlg::StartUsbMonitor()
{
    // Ports that arrive are opened, and removed ports closed, on this thread.
    m_usbMonitor = std::make_unique<UsbPortMonitor>();
    // Without a working monitor the window goes on; only the automatic handling of ports that come
    // and go is missing. A negative handle counts as a failure because the notifier needs a real
    // descriptor.
    if (!m_usbMonitor->Start() || m_usbMonitor->Handle() < 0) {
        m_usbMonitor.reset();
        Debug_Printf("RegisterDeviceNotifications() failed");
        return;
    }
    // The event loop calls Dispatch when the monitor's descriptor becomes readable, so no extra
    // thread is needed and the port handling cannot run at the same time as the window's handlers.
    m_usbNotifier = new QSocketNotifier(m_usbMonitor->Handle(), QSocketNotifier::Read, this);
    connect(m_usbNotifier, &QSocketNotifier::activated, this, [this] {
        // The notifier is a child of the dialog and outlives m_usbMonitor, which the destructor
        // resets, so the pointer is checked on each call.
        if (m_usbMonitor)
            m_usbMonitor->Dispatch();
    });
}

void CTZKUpdateProductionDlg::SetText(QLabel* label, const std::string& text)
{
    label->setText(QString::fromStdString(text));
}

void CTZKUpdateProductionDlg::ErrorBox(const std::string& text, const char* title)
{
    uikit::MessageBox(this, QString::fromStdString(text), QString::fromLatin1(title), uikit::MB_ICONERROR);
}

// ---------------------------------------------------------------------------------
// Activity list

void CTZKUpdateProductionDlg::AddLogLine(const std::string& text)
{
    // The stamp is local time as hour, minute, second, then month, day and two-digit year. tm_mon
    // counts from 0 and tm_year from 1900, so tm_mon 6 and tm_year 125 appear as 07 and 25.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string line;
    StringFormat(line, "[%02u:%02u:%02u %02u/%02u/%02u] %s", static_cast<unsigned>(local.tm_hour),
                 static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                 static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                 static_cast<unsigned>((local.tm_year + 1900) % 100), text.c_str());
    m_activityLog->addItem(QString::fromStdString(line));
    m_activityLog->scrollToBottom();
}

// Formats first and passes the finished text on as a plain argument, so a percent sign in a device
// name is not read as a format a second time.
void CTZKUpdateProductionDlg::AddLogLineF(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    StringFormatV(text, format, args);
    va_end(args);
    AddLogLine(text);
}

// Static because the machine calls it through a plain function pointer. userData is the dialog
// that OnBnClickedStart stored in LogUserData; the text goes to the debug log even when that
// pointer is null.
void CTZKUpdateProductionDlg::OnMachineLog(void* userData, const std::string& text)
{
    Debug_Printf("%s", text.c_str());
    if (auto* dlg = static_cast<CTZKUpdateProductionDlg*>(userData))
        dlg->AddLogLine(text);
}

// ---------------------------------------------------------------------------------
// Buttons

void CTZKUpdateProductionDlg::DeleteMachine()
{
    // The timer stops along with the machine, so no step is left pending that could advance the
    // next machine early.
    if (m_timers[TIMER_STEP])
        m_timers[TIMER_STEP]->stop();
    m_machine.reset();
}

// Checks the request, builds the record and options from the controls, then creates, configures
// and starts the machine. The refusals up to the options check leave an earlier finished machine
// in place; after that point it is deleted.
void CTZKUpdateProductionDlg::OnBnClickedStart()
{
    // During a search m_currentDevice is empty and the search may fill it at any tick, so the
    // operator gets this more exact message instead of the one for a missing device.
    if (m_searching) {
        ErrorBox(kSearchRunningText, kUpdateErrorTitle);
        return;
    }
    // A running update is never replaced: the device would be left half programmed.
    if (m_machine && m_machine->GetState() != CLIENT_PROG_STATE_IDLE && !m_machine->IsFinal()) {
        ErrorBox(kUpdateRunningText, kUpdateErrorTitle);
        return;
    }
    // A completed run clears m_currentDevice, so a new Locate is needed before the next Start. A
    // run that did not complete leaves it set, and the same device can be tried again.
    if (!m_currentDevice) {
        ErrorBox(kNoDeviceText, kUpdateErrorTitle);
        return;
    }
    const bool setConfiguration = m_setConfiguration->isChecked();
    const bool firmwareUpdate = m_firmwareUpdate->isChecked();
    if (!setConfiguration && !firmwareUpdate) {
        ErrorBox(kNoActionText, kUpdateErrorTitle);
        return;
    }

    // This reference of its own keeps the device alive for the whole method, even if
    // m_currentDevice is changed while one of the error boxes runs its event loop.
    const std::shared_ptr<CNetAppliance> device = m_currentDevice;
    // Each platform's device object takes the passwords its devices accept.
    const bool newer = device->IsTarnholm();
    // A password exactly as long as the limit is accepted; one character more is refused here,
    // before a run is started.
    if (m_devicePassword.size() > (newer ? CTarnholmNetAppliance::kPasswordCapacity : CV_PASSWORD_TEXT_MAX)) {
        ErrorBox(newer ? kNewerPasswordTooLongText : kPasswordTooLongText, kUpdateErrorTitle);
        return;
    }

    uint8_t newerPlatformFlag = 0;
    std::array<uint8_t, 3> firmware{};
    {
        // Both values are copied under the device's mutex so they belong together. Without the
        // lock they stay zero, which selects the first form and counts as firmware older than
        // 4.21.0.
        corva::TimedLock lock(device->Mutex, kProductionMutexWaitMs, kProductionMutexFailure, "OnBnClickedStart");
        if (lock) {
            newerPlatformFlag = device->NewerPlatformFlag;
            firmware = device->FirmwareVersion;
        }
    }

    // The form of the record follows NewerPlatformFlag, while the machine's class below follows
    // IsTarnholm(). recordIn brings the two together if they differ.
    const DownloadForm platform = newerPlatformFlag ? DownloadForm::Newer : DownloadForm::First;
    // The controls are read once. The record and the options are both built from this copy, so
    // changes that the first builder applies to the window do not alter what the second one sees.
    const production::ProductionChoices choices = CurrentChoices();
    // Start builds into a zeroed record; the machine takes the bytes of its form.
    ProvisioningRecord record(platform);
    if (setConfiguration) {
        // The outcome is handled in a fixed order: a message is shown whatever the result, the
        // control changes are applied even on failure, and a result other than 0 then stops the
        // start. The options below follow the same pattern.
        const production::SelectionOutcome outcome = production::BuildProvisioningRecord(choices, platform, record);
        if (!outcome.messageText.empty())
            ErrorBox(outcome.messageText, outcome.messageTitle.c_str());
        ApplyChanges(outcome.changes);
        if (outcome.result != 0) {
            ErrorBox(kProvisioningText, kUpdateErrorTitle);
            return;
        }
    }
    DownloadOptions options;
    {
        // Arrays compare byte by byte from the front, as versions need: 4.3.9 is below 4.21.0
        // because 3 is less than 21, and 5.0.0 is above it at the first byte.
        const bool atLeast4_21 = firmware >= std::array<uint8_t, 3>{4, 21, 0};
        const production::SelectionOutcome outcome =
            production::ReadDownloadOptions(choices, platform, atLeast4_21, options);
        if (!outcome.messageText.empty())
            ErrorBox(outcome.messageText, outcome.messageTitle.c_str());
        ApplyChanges(outcome.changes);
        if (outcome.result != 0) {
            ErrorBox(kOptionsText, kUpdateErrorTitle);
            return;
        }
    }

    m_searchStatus->clear();

    DeleteMachine();
    if (firmwareUpdate && m_firmwareFolder.empty()) {
        // Refused before anything is sent: no machine is left behind, so Setup stays
        // available without a new Locate.
        ErrorBox(kNoFirmwareText, kNoFirmwareTitle);
        return;
    }
    // Each platform's machine takes the record in its own form; a record built for the
    // other form is copied as far as it goes and leaves the rest zero.
    auto recordIn = [&record](DownloadForm form) {
        ProvisioningRecord copy(form);
        corva::ByteSpan to = copy.Bytes();
        const corva::ConstByteSpan from = record.Bytes();
        std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
        return copy;
    };
    if (newer) {
        auto machine = std::make_unique<CUpdateStateMachine_Trh>(device);
        machine->Record = recordIn(DownloadForm::Newer);
        machine->Options = options;
        // A plain pointer, owned by the dialog. In engineering mode no database is opened and it
        // is null.
        machine->Database = m_database.get();
        m_machine = std::move(machine);
    } else {
        auto machine = std::make_unique<CUpdateStateMachine_Freescale>(device);
        machine->Record = recordIn(DownloadForm::First);
        machine->Options = options;
        // This machine needs the narrower FirstIdentityDatabase interface. The cast gives null
        // when there is no database or when it does not offer that interface.
        machine->Database = dynamic_cast<FirstIdentityDatabase*>(m_database.get());
        m_machine = std::move(machine);
    }

    device->SetPassword(m_devicePassword.c_str());
    m_machine->Engineering = Switches.engineering ? 1 : 0;
    if (firmwareUpdate) {
        m_machine->FirmwareFolder = m_firmwareFolder;
        m_machine->ProvisioningOnly = 0;
    } else {
        // Without a firmware update the machine is told to handle only the provisioning, and no
        // folder is handed over.
        m_machine->ProvisioningOnly = 1;
    }

    m_machine->ProgrammingFlags = m_programmingFlags;
    // The log target is set before the first state, so messages from the very start of the run
    // reach the activity list.
    m_machine->LogUserData = this;
    m_machine->LogCallback = &CTZKUpdateProductionDlg::OnMachineLog;
    // The hook, when set, sees the machine fully configured but not yet started, so changes it
    // makes still take effect for the whole run.
    if (MachineCreated)
        MachineCreated(*m_machine);
    // The state has to be set before the timer starts, as the timer's first step works from it.
    // From then on OnTimer drives the run.
    m_machine->SetState(CLIENT_PROG_STATE_START_DEVICE);
    Timer(TIMER_STEP)->start(kTimerPeriods[TIMER_STEP]);
}

void CTZKUpdateProductionDlg::OnBnClickedSetup()
{
    // A finished machine blocks Setup too, not only a running one. Locate removes it, and so does
    // a Start that is refused for lack of a firmware folder.
    if (m_machine) {
        ErrorBox(kSetupErrorText, kSetupErrorTitle);
        return;
    }
    CTZKUpdateUserSetupDlg setup(this);
    setup.ShowOptions = true;
    setup.TextSegmentOnly = false;
    setup.Folder = m_firmwareFolder;
    if (uikit::RunModal(setup) == uikit::IDOK) {
        m_firmwareFolder = setup.Folder;
        m_firmwareFolderEdit->setText(QString::fromStdString(m_firmwareFolder));
        // The value 4 needs both the text segment choice and the production or engineering switch;
        // in other cases it is 7. It is handed to the machine at the next Start.
        m_programmingFlags = setup.TextSegmentOnly && (Switches.production || Switches.engineering) ? 4u : 7u;
    }
    AddLogLine("Setup completed.");
}

void CTZKUpdateProductionDlg::OnBnClickedDevicePassword()
{
    CGetPasswordDlg dialog(this, m_devicePassword);
    if (uikit::RunModal(dialog) == uikit::IDOK) {
        // The old password is wiped before the assignment, because assigning may release the old
        // buffer with its content intact. The new one is used by the next Start, or by the log-in
        // after the next USB search.
        if (!m_devicePassword.empty())
            OPENSSL_cleanse(m_devicePassword.data(), m_devicePassword.size());
        m_devicePassword = dialog.Password;
    }
}

void CTZKUpdateProductionDlg::OnBnClickedFirmwareUpdate()
{
    const bool on = m_firmwareUpdate->isChecked();
    m_firmwareFolderEdit->setEnabled(on);
    m_setup->setEnabled(on);
    // The folder itself is kept for a later Start with the box checked again.
    m_firmwareFolderEdit->setText(on ? QString::fromStdString(m_firmwareFolder) : QString());
}

void CTZKUpdateProductionDlg::OnBnClickedUsbConnection()
{
    m_ipAddress->setEnabled(!m_usbConnection->isChecked());
}

void CTZKUpdateProductionDlg::OnBnClickedEnableLogging()
{
    if (m_enableLogging->isChecked()) {
        // The switch is set after Debug_Init and cleared before Debug_Close, so it is not on
        // during either call.
        Debug_Init(LogFilePath.c_str(), uikit::kLogFlagsAll, "Flashwright");
        Switches.logging = true;
    } else {
        Switches.logging = false;
        Debug_Close();
    }
}

void CTZKUpdateProductionDlg::OnBnClickedZilogListener()
{
    m_locate->setEnabled(!m_zilogListener->isChecked());
}

void CTZKUpdateProductionDlg::OnSysCommand(int id)
{
    // The low four bits are masked off, as is usual for Windows system commands, which use them
    // internally. An id compared this way must have those bits zero.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        uikit::RunModal(about);
    }
}

// ---------------------------------------------------------------------------------
// Selections

production::ProductionChoices CTZKUpdateProductionDlg::CurrentChoices() const
{
    // Collects a snapshot of the controls as plain data, so the builders in the production
    // namespace need no widgets. A list without a selection gives the id 0.
    production::ProductionChoices c;
    c.familyText = m_family->currentText().toStdString();
    c.familyId = m_family->currentIndex() >= 0 ? m_family->currentData().toUInt() : 0;
    c.deviceText = m_device->currentText().toStdString();
    c.productId = m_device->currentIndex() >= 0 ? m_device->currentData().toUInt() : 0;
    c.displayTypeText = m_displayType->currentText().toStdString();
    // The lambda is generic so that it can take tables of different types. A box that does not
    // exist in the window counts as not checked.
    auto collect = [&](const auto& boxes) {
        for (const production::CheckBoxText& box : boxes)
            if (auto* check = Control<QCheckBox>(box.id); check && check->isChecked())
                c.checked.insert(box.id);
    };
    collect(production::kVariantBoxes);
    collect(production::kFirstPlatformOptionBoxes);
    collect(production::kNewerPlatformOptionBoxes);
    return c;
}

void CTZKUpdateProductionDlg::ApplyChanges(const production::ControlChanges& changes)
{
    // Each change carries optional parts, and a part that is not set leaves that property of the
    // control as it is. Changes are applied in order, so a later one for the same control wins.
    for (const production::ControlChange& change : changes) {
        QWidget* widget = Control(change.id);
        if (!widget)
            continue;
        // Signals are blocked so that a rule applied by code does not set off handlers as if the
        // operator had clicked.
        const QSignalBlocker block(widget);
        if (change.checked)
            if (auto* check = qobject_cast<QCheckBox*>(widget))
                check->setChecked(*change.checked);
        if (change.enabled)
            widget->setEnabled(*change.enabled);
        if (change.visible)
            widget->setVisible(*change.visible);
    }
}

void CTZKUpdateProductionDlg::ApplyListFill(QComboBox* combo, const production::ListFill& fill)
{
    const QSignalBlocker block(combo);
    combo->clear();
    // The row's data is stored with the item; the handlers and CurrentChoices read it back through
    // currentData() as the family or product id.
    for (const production::ListRow& row : fill.rows)
        combo->addItem(QString::fromStdString(row.text), QVariant::fromValue(row.data));
    // An index beyond the list becomes -1, which means no selection. With three rows, 0 selects
    // the first; with an empty list, 0 is not below the count 0, so nothing is selected.
    combo->setCurrentIndex(fill.selected < combo->count() ? fill.selected : -1);
    if (fill.enabled)
        combo->setEnabled(*fill.enabled);
}

void CTZKUpdateProductionDlg::OnBnClickedSetConfiguration()
{
    FillFamilyList();
}

// First link of the chain from family to device to display type. It runs both when the
// configuration box is ticked and when it is cleared; the box's state decides the content and the
// control changes that come back.
void CTZKUpdateProductionDlg::FillFamilyList()
{
    // While m_filling is set the selection handlers return at once, so filling a list does not
    // count as a choice by the operator.
    m_filling = true;
    const production::FamilyListFill fill = production::FillFamilyList(m_setConfiguration->isChecked());
    ApplyListFill(m_family, fill.family);
    if (fill.emptyDeviceList) {
        const QSignalBlocker block(m_device);
        m_device->clear();
    }
    ApplyChanges(fill.changes);
    if (fill.focus)
        if (QWidget* w = Control(fill.focus))
            w->setFocus();
    m_filling = false;
}

void CTZKUpdateProductionDlg::OnCbnSelchangeFamily()
{
    if (m_filling)
        return;
    // The prompt row and an empty selection are no choice, so the lists below keep their content.
    if (m_family->currentIndex() < 0 || m_family->currentText().toStdString() == production::kSelectFamily)
        return;
    // The reset must come before FillDeviceList. That call may choose a device at once and apply
    // its variant rules, and a reset afterwards would undo them.
    ResetVariants();
    m_displayType->setEnabled(false);
    m_device->setEnabled(true);
    FillDeviceList();
    m_device->setFocus();
}

void CTZKUpdateProductionDlg::FillDeviceList()
{
    m_filling = true;
    const uint32_t familyId = m_family->currentData().toUInt();
    const production::DeviceListFill fill = production::FillDeviceList(familyId);
    ApplyListFill(m_device, fill.device);
    if (fill.emptyDisplayTypeList) {
        const QSignalBlocker block(m_displayType);
        m_displayType->clear();
    }
    ApplyChanges(fill.changes);
    // The flag is cleared before ChooseDevice, which sets and clears it again through
    // FillDisplayTypeList. A family that needs no choice by the operator goes straight on to its
    // device's display types and rules.
    m_filling = false;
    if (fill.chooseDeviceNow)
        ChooseDevice();
}

void CTZKUpdateProductionDlg::OnCbnSelchangeDevice()
{
    if (m_filling)
        return;
    ChooseDevice();
}

// Shared by the operator's choice and the automatic one in FillDeviceList. The option rules are
// applied after the variant rules, so they win if both name the same control.
void CTZKUpdateProductionDlg::ChooseDevice()
{
    if (m_device->currentIndex() < 0 || m_device->currentText().toStdString() == production::kSelectDevice)
        return;
    const uint32_t familyId = m_family->currentData().toUInt();
    const uint32_t productId = m_device->currentData().toUInt();
    FillDisplayTypeList(familyId, productId);
    ApplyChanges(production::ApplyVariantRules(familyId, productId));
    ApplyChanges(production::ApplyOptionRules(familyId, productId));
    m_displayType->setFocus();
}

void CTZKUpdateProductionDlg::FillDisplayTypeList(uint32_t familyId, uint32_t productId)
{
    m_filling = true;
    ApplyListFill(m_displayType, production::FillDisplayTypeList(familyId, productId));
    m_filling = false;
}

void CTZKUpdateProductionDlg::ResetVariants()
{
    ApplyChanges(production::ResetVariants());
}

// ---------------------------------------------------------------------------------
// Device search

void CTZKUpdateProductionDlg::OnBnClickedLocate()
{
    if (m_databaseWait)
        return;  // shown unavailable meanwhile
    // An address that cannot reach exactly one device is refused before anything
    // changes; the search would otherwise go out as a broadcast or to this host.
    if (!m_usbConnection->isChecked()) {
        const std::string text = m_ipAddress->text().toStdString();
        const std::optional<uint32_t> address = ParseDottedAddress(text);
        // The order of the tests matters: the address is read only if parsing succeeded. The
        // adapters' subnets are needed because a broadcast address can be recognised only with the
        // subnet it belongs to.
        if (!address || !IsSingleDeviceAddress(*address, CurrentAdapterSubnets())) {
            std::string message;
            StringFormat(message, kBadAddressText, text.c_str());
            ErrorBox(message, kBadAddressTitle);
            return;
        }
    }

    // A run still going is ended; what it took from the database is named in the list.
    if (m_machine)
        m_machine->EndByOperator();
    // The machine may be deleted only after EndByOperator, whose messages still come through its
    // log callback.
    DeleteMachine();
    RefreshDeviceFields(true);
    m_currentDevice.reset();

    m_searchProgress->setRange(0, m_searchTickLimit);
    m_searchProgress->setValue(0);

    // From here Start is refused, until the search finds a device or runs out of ticks.
    m_searching = true;
    m_searchStatus->setText(QStringLiteral("Initiating device search."));
    m_machineState->clear();
    m_machineDetail->clear();

    // Only devices that answer this search are seen.
    CV_DestroyList();

    m_found = false;
    // The first request goes out at once; OnTimerLocateActive repeats it while the search lasts.
    SendLocateRequest();
    m_searchTicks = 0;
    Timer(TIMER_LOCATE)->start();
}

// Sends one round of discovery, over USB or to the address in the field, and returns false if
// nothing was sent. It also sets m_targetAddress, which OnTimerLocateActive compares with the
// devices that answer.
bool CTZKUpdateProductionDlg::SendLocateRequest()
{
    if (m_usbConnection->isChecked()) {
        CV_Discover(nullptr, CV_TRANSPORT_PORT, nullptr);
        return true;
    }
    // The field is read again for each round because it stays editable during a search. A valid
    // new address becomes the target; with an invalid one nothing is sent and the previous target
    // stays.
    const QByteArray text = m_ipAddress->text().toLatin1().left(63);
    const std::optional<uint32_t> address = ParseDottedAddress(std::string_view(text.constData(), text.size()));
    if (!address || !IsSingleDeviceAddress(*address, CurrentAdapterSubnets())) {
        Debug_Printf("SendLocateRequest - \"%s\" is not the address of one device, nothing sent", text.constData());
        return false;
    }
    m_targetAddressText = text.toStdString();
    m_targetAddress = *address;

    // A temporary object carries just the address. The discover command then goes to it in two
    // ways, as a request with the standard magic words and as a command, and neither result is
    // checked.
    CNetAppliance target;
    target.IpAddress = m_targetAddress;
    CV_SendRequest(nullptr, CV_TRANSPORT_UNICAST, &target, CV_StandardMagic.word1, CV_StandardMagic.word2,
                   CMD_DISCOVER, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, 0);
    CV_SendCommand(nullptr, CV_TRANSPORT_UNICAST, &target, CMD_DISCOVER, nullptr, 0, nullptr);
    return true;
}

// One tick of the search: count it, scan the device list for an answer, then go on, finish or
// report failure. m_searching and m_found together tell which of the three applies.
void CTZKUpdateProductionDlg::OnTimerLocateActive()
{
    // The flag is cleared before the failure box opens, so ticks that arrive while the box is up,
    // or later, end here.
    if (!m_searching)
        return;
    ++m_searchTicks;
    // With a limit of 50, ticks 1 to 50 go on searching and tick 51 ends it. The list is still
    // scanned on that last tick, so an answer that came just in time counts.
    if (m_searchTicks > m_searchTickLimit)
        m_searching = false;

    const bool usb = m_usbConnection->isChecked();
    std::shared_ptr<CNetAppliance> found;
    {
        corva::TimedLock interfaces(CV_InterfaceListMutex, kListMutexWaitMs, kProductionInterfaceListFailure,
                                    "OnTimerLocateActive");
        if (interfaces) {
            // The interface list is locked first and the device list second. Code that needs both
            // must take them in this order, or two threads could block each other until their
            // waits run out.
            corva::TimedLock devices(CV_DeviceListMutex, kListMutexWaitMs, kDeviceListFailure, "OnTimerLocateActive");
            if (devices) {
                // The reply thread stores replies only inside its receive pass, which needs
                // the interface list: the objects hold still while both lists are held.
                for (const std::shared_ptr<CNetAppliance>& device : CV_DeviceList) {
                    if (!device)
                        continue;
                    CNetInterface* intf = nullptr;
                    uint32_t address = 0;
                    {
                        // The device's own mutex covers only the copying of two fields. The
                        // interface pointer can be used after it is released because the interface
                        // list is still held. A device that is busy is skipped for this tick.
                        corva::TimedLock lock(device->Mutex, kProductionMutexWaitMs, kProductionMutexFailure,
                                              "OnTimerLocateActive");
                        if (!lock)
                            continue;
                        intf = device->Interface;
                        address = device->IpAddress;
                    }
                    // Over USB any device on a USB interface will do, as there is no address to
                    // compare; on the network the address must equal the target. In both cases a
                    // reply must have come, since being in the list is not enough.
                    const bool matches = usb ? (intf && intf->isUSB) : address == m_targetAddress;
                    if (matches && CUpdateStateMachine::IsReplyEventSet(*device)) {
                        found = device;
                        break;
                    }
                }
            } else {
                // Costs one tick; a search past its limit still ends below.
                interfaces.unlock();
            }
        }
    }

    if (found) {
        m_currentDevice = found;
        std::string name;
        {
            // If the device cannot be locked, the name stays empty and the search still succeeds.
            corva::TimedLock lock(found->Mutex, kProductionMutexWaitMs, kProductionMutexFailure, "OnTimerLocateActive");
            if (lock)
                name = found->DeviceName;
        }
        AddLogLineF(usb ? "Completed USB device location, found %s." : "Completed network device location, found %s.",
                    name.c_str());
        // The status line follows the search: it no longer says the search is starting.
        m_searchStatus->setText((usb ? QStringLiteral("Completed USB device location, found %1.")
                                     : QStringLiteral("Completed network device location, found %1."))
                                    .arg(QString::fromStdString(name)));
        m_found = true;
        m_searching = false;
        if (usb && found->IsTarnholm()) {
            // The log-in starts at once; its answer is not awaited here.
            CV_SetDeviceKey(found.get(), m_devicePassword.c_str());
            CV_Authenticate(found.get());
        }
    }

    if (m_searching) {
        // The bar moves one unit per tick. When a device is found early it jumps to the end
        // instead.
        m_searchProgress->setValue(m_searchProgress->value() + 1);
    } else if (m_found) {
        Timer(TIMER_LOCATE)->stop();
        m_searchProgress->setValue(m_searchTickLimit);
        RefreshDeviceFields(false);
    } else {
        m_searchStatus->setText(QStringLiteral("Locate device failure."));
        ErrorBox(kLocateFailureText, kLocateFailureTitle);
    }

    // The request is repeated at ticks 15, 30, 45 and so on, in case an earlier one was lost or
    // the device was still starting. A search that has just ended sends nothing more.
    if (m_searching && m_searchTicks % 15 == 0)
        SendLocateRequest();
}

// ---------------------------------------------------------------------------------
// Timers and texts

void CTZKUpdateProductionDlg::OnTimer(int id)
{
    switch (id) {
    case TIMER_LOCATE:
        OnTimerLocateActive();
        break;
    case TIMER_STEP: {
        if (!m_machine)
            break;
        Timer(TIMER_STEP)->stop();
        // A step can run the event loop, for example during a database wait, so m_machine has to
        // be looked at afresh afterwards.
        m_machine->Step();
        if (!m_machine)
            break;  // a handler run from inside the step replaced it
        // A new identity is shown as the unit's once the device confirmed it took it.
        if (m_machine->IdentityConfirmed)
            RefreshDeviceFields(false);
        // On completion the fields are refreshed before the device is dropped, since the refresh
        // reads from it. The machine itself is kept so that the progress timer can go on showing
        // the result and duration.
        if (m_machine->GetState() == CLIENT_PROG_STATE_COMPLETED) {
            RefreshDeviceFields(false);
            m_currentDevice.reset();
            m_searchStatus->setText(QString::fromLatin1(kLocateAgainText));
        } else {
            // In states other than completed the single-shot timer is armed again; without this
            // the run would stop here.
            Timer(TIMER_STEP)->start(kTimerPeriods[TIMER_STEP]);
        }
        break;
    }
    case TIMER_BOOT_VERSION:
        // During the download the boot loader version is read from the machine's device and shown
        // as it becomes known. A device of another class has no such field and leaves the label
        // alone.
        if (m_machine && m_machine->GetState() == CLIENT_PROG_STATE_PERFORM_DOWNLOAD) {
            if (auto* tzk = dynamic_cast<CTzk1000NetAppliance*>(m_machine->Device().get())) {
                std::array<uint8_t, 3> boot{};
                {
                    corva::TimedLock lock(tzk->Mutex, kProductionMutexWaitMs, kProductionMutexFailure, "OnTimer");
                    if (!lock)
                        break;
                    boot = tzk->BootLoaderVersion;
                }
                SetText(m_bootVersion, VersionText(boot));
            }
        }
        break;
    case TIMER_LISTENER:
        break;  // serves only the listener box, which is never shown
    case TIMER_PROGRESS:
        UpdateProgressText();
        break;
    default:
        break;
    }
}

void CTZKUpdateProductionDlg::UpdateProgressText()
{
    // Without a machine the labels keep their text, so a result stays readable until Locate clears
    // it.
    if (!m_machine)
        return;
    CUpdateStateMachine& m = *m_machine;
    const ClientProgState state = m.GetState();
    std::string detail;
    switch (state) {
    case CLIENT_PROG_STATE_FAILURE:
        SetText(m_machineState, m.GetStateText());
        SetText(m_machineDetail, m.GetErrorText());
        break;
    case CLIENT_PROG_STATE_COMPLETED:
        SetText(m_machineState, m.GetStateText());
        // The times are in milliseconds, so 90000 between start and end gives 1.5 minutes. An end
        // before the start, as when it was not set, shows 0.0 instead of a huge unsigned
        // difference.
        StringFormat(detail, "Duration: %.1f minutes",
                     static_cast<double>(m.EndTime >= m.StartTime ? m.EndTime - m.StartTime : 0) / 60000.0);
        SetText(m_machineDetail, detail);
        break;
    case CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE:
        SetText(m_machineState, m.UsesLegacyProgramming() ? std::string("Resetting to start") : m.GetStateText());
        break;
    case CLIENT_PROG_STATE_PERFORM_DOWNLOAD:
        // Progress 0 is shown as erasing, because no part of the module has been reported as
        // written yet.
        if (m.Progress == 0) {
            SetText(m_machineState, "Erasing flash");
            m_machineDetail->clear();
        } else {
            SetText(m_machineState, "Programming");
            const char* module = m.ModuleDescription.c_str();
            const unsigned progress = m.Progress;
            // Engineering mode adds block numbers and always shows the retries. Otherwise retries
            // appear only once there are some, so a smooth run reads just "name: 40%".
            if (Switches.engineering)
                StringFormat(detail, "%s: %u%% (block %u of %u, retries: %u)", module, progress,
                             static_cast<unsigned>(m.LastBlock), static_cast<unsigned>(m.BlockCount),
                             static_cast<unsigned>(m.RetryCount));
            else if (m.RetryCount > 0)
                StringFormat(detail, "%s: %u%% (retries: %u)", module, progress, static_cast<unsigned>(m.RetryCount));
            else
                StringFormat(detail, "%s: %u%%", module, progress);
            SetText(m_machineDetail, detail);
        }
        break;
    default:
        SetText(m_machineState, m.GetStateText());
        m_machineDetail->clear();
        break;
    }
}

// With clear set it empties the four labels and stops there. Otherwise it copies the device's
// values under its mutex and writes the labels after releasing it, so the lock is not held during
// window work.
void CTZKUpdateProductionDlg::RefreshDeviceFields(bool clear)
{
    if (clear) {
        m_appVersion->clear();
        m_bootVersion->clear();
        m_serialNumber->clear();
        m_macAddress->clear();
        return;
    }
    const std::shared_ptr<CNetAppliance> device = m_currentDevice;
    if (!device)
        return;

    std::array<uint8_t, 3> firmware{};
    std::array<uint8_t, 3> boot{};
    uint32_t serial = 0;
    uint32_t cfgSerial = 0;
    std::string allocatedMac;
    std::string macText;
    {
        corva::TimedLock lock(device->Mutex, kProductionMutexWaitMs, kProductionMutexFailure, "RefreshDeviceFields");
        // If the device is busy the labels keep their present content instead of being blanked.
        if (!lock)
            return;
        firmware = device->FirmwareVersion;
        macText = device->GetMacAddressText();
        // The serial number and boot version exist only in the class tested here, and the
        // allocated MAC text only in the one tested below. For a device without them they stay
        // zero or empty.
        if (const auto* tzk = dynamic_cast<const CTzk1000NetAppliance*>(device.get())) {
            boot = tzk->BootLoaderVersion;
            serial = tzk->SerialNumber;
            // Bytes 0-3 of CFG_1, least significant first (zeros until the section came).
            cfgSerial = uint32_t{tzk->Cfg1[0]} | (uint32_t{tzk->Cfg1[1]} << 8) | (uint32_t{tzk->Cfg1[2]} << 16) |
                        (uint32_t{tzk->Cfg1[3]} << 24);
        }
        if (const auto* trh = dynamic_cast<const CTarnholmNetAppliance*>(device.get()))
            allocatedMac = trh->AllocatedMacText;
    }

    std::string text;
    StringFormat(text, "%u.%u.%u", firmware[0], firmware[1], firmware[2]);
    SetText(m_appVersion, text);
    // A boot version of 0.0.0 means that none is known and leaves the label empty.
    SetText(m_bootVersion, boot == std::array<uint8_t, 3>{} ? std::string() : VersionText(boot));
    // The serial number reported by the device comes first and the one from CFG_1 is the fallback.
    // Bytes 39 30 00 00 in hex there make 0x3039, shown as 12345.
    uint32_t shownSerial = serial != 0 ? serial : cfgSerial;
    // The allocated MAC text is used only together with a serial number other than 0; otherwise
    // the address the device itself reports is shown.
    std::string shownMac = serial != 0 && !allocatedMac.empty() ? allocatedMac : macText;
    // Once the device confirmed the identity the run gave it, that is what it holds: the
    // new serial number (also of a rework) and the new MAC address.
    if (m_machine && m_machine->IdentityConfirmed && m_machine->Device() == device) {
        // Each value is replaced only if the run actually took one, so a run that took just a
        // serial number leaves the MAC address as read. Of several addresses the first is shown.
        if (m_machine->SerialTaken)
            shownSerial = m_machine->TakenSerial;
        if (!m_machine->TakenMacs.empty())
            shownMac = production::MacText(m_machine->TakenMacs.front());
    }
    StringFormat(text, "%lu", static_cast<unsigned long>(shownSerial));
    SetText(m_serialNumber, text);
    SetText(m_macAddress, shownMac);
}
