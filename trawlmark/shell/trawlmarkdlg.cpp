#include "trawlmark/shell/trawlmarkdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/netappliance.h"
#include "corvalink/reception.h"
#include "corvalink/usbports.h"
#include "corvalink/version.h"
#include "trawlmark/production/monitorcal.h"
#include "trawlmark/production/ojnreportdlg.h"
#include "trawlmark/shell/aboutdlg.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/shell/controls/statusclock.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/socketutilizationinfodlg.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "trawlmark_version.h"
#include "uikit/color.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// The window was designed in dialog units of its font: a horizontal unit is a quarter of
// the font's average character width, a vertical one an eighth of its height.
struct DialogUnits {
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        baseY = metrics.height();
    }
    int X(int x) const { return x * baseX / 4; }
    int Y(int y) const { return y * baseY / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

    int baseX = 6;
    int baseY = 13;
};

constexpr int kStatusBarHeight = 22;
// Status part 0 ends this far before the right edge; part 1 takes the rest.
constexpr int kStatusPart1Width = 120;
// The room the status bar's own layout keeps around and between its parts, at most.
constexpr int kStatusBarItemSpacing = 8;

QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// The model's view of the tree control: items are QTreeWidgetItem pointers.
class CTrawlmarkDlg::TreeViewAdapter : public DeviceTreeView {
public:
    TreeViewAdapter(CTreeCtrlEx& tree, const QFont& italic) : tree_(tree), italic_(italic) {}

    static QTreeWidgetItem* Item(DeviceTreeItem handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }
    static DeviceTreeItem Handle(QTreeWidgetItem* item) { return reinterpret_cast<DeviceTreeItem>(item); }

    DeviceTreeItem InsertSorted(DeviceTreeItem parent, const std::string& text) override
    {
        auto* item = new QTreeWidgetItem(QStringList{Latin1(text)});
        QTreeWidgetItem* under = parent ? Item(parent) : tree_.invisibleRootItem();
        SortedChildTexts& texts = children_[under];
        const size_t at = texts.InsertPosition(text);
        texts.Insert(at, text);
        under->insertChild(static_cast<int>(at), item);
        return Handle(item);
    }
    std::string ItemText(DeviceTreeItem item) const override { return Item(item)->text(0).toLatin1().toStdString(); }
    void SetItemText(DeviceTreeItem item, const std::string& text) override
    {
        QTreeWidgetItem* it = Item(item);
        QTreeWidgetItem* under = ParentOf(it);
        children_[under].Rename(static_cast<size_t>(under->indexOfChild(it)), text);
        it->setText(0, Latin1(text));
    }
    // The tree paints an item from its look; the item's own font and colour follow it.
    // The model sets both on every update of a device, so an unchanged look costs
    // nothing (a large site's first Discover updates thousands).
    void SetItemItalic(DeviceTreeItem item, bool italic) override
    {
        QTreeWidgetItem* it = Item(item);
        const CTreeCtrlEx::Color_Font* look = tree_.GetItemLook(it);
        const bool isItalic = look && look->font.has_value();
        if (look && isItalic == italic)
            return;
        if (isItalic != italic)
            tree_.SetItemFont(it, italic ? std::optional<QFont>(italic_) : std::nullopt);
        it->setFont(0, italic ? italic_ : tree_.font());
    }
    void SetItemColor(DeviceTreeItem item, uint32_t colorRef) override
    {
        QTreeWidgetItem* it = Item(item);
        const CTreeCtrlEx::Color_Font* look = tree_.GetItemLook(it);
        if (look && look->color == colorRef)
            return;
        tree_.SetItemColor(it, colorRef);
        it->setForeground(0, uikit::FromColorRef(colorRef));
    }
    void Expand(DeviceTreeItem item) override { Item(item)->setExpanded(true); }
    bool HasChildren(DeviceTreeItem item) const override { return Item(item)->childCount() > 0; }
    void DeleteItem(DeviceTreeItem item) override
    {
        QTreeWidgetItem* it = Item(item);
        QTreeWidgetItem* under = ParentOf(it);
        children_[under].Erase(static_cast<size_t>(under->indexOfChild(it)));
        Forget(it);
        delete it;
    }
    // Each parent's children are looked at once. Deleting an item one by one finds its
    // place by a search through its siblings, and the tree lays out its rows anew at the
    // next turn of the event loop: thousands of devices dropped one a turn, or each found
    // by a search, took time that grew with the square of their number.
    void DeleteItems(const std::vector<DeviceTreeItem>& items) override
    {
        std::vector<QTreeWidgetItem*> parents;
        std::unordered_map<QTreeWidgetItem*, std::unordered_set<QTreeWidgetItem*>> gone;
        for (DeviceTreeItem item : items) {
            QTreeWidgetItem* it = Item(item);
            auto [at, added] = gone.try_emplace(ParentOf(it));
            if (added)
                parents.push_back(at->first);
            at->second.insert(it);
        }
        for (QTreeWidgetItem* under : parents) {
            const std::unordered_set<QTreeWidgetItem*>& leaving = gone[under];
            if (static_cast<size_t>(under->childCount()) == leaving.size()) {
                // All of them: taken in one removal.
                children_[under].Clear();
                for (QTreeWidgetItem* child : under->takeChildren()) {
                    Forget(child);
                    delete child;
                }
                continue;
            }
            std::vector<int> rows;
            for (int i = 0; i < under->childCount(); ++i)
                if (leaving.count(under->child(i)))
                    rows.push_back(i);
            // From the last: the rows before each stay where they are, and a row at the
            // end leaves without moving the others.
            SortedChildTexts& texts = children_[under];
            for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
                QTreeWidgetItem* child = under->takeChild(*row);
                texts.Erase(static_cast<size_t>(*row));
                Forget(child);
                delete child;
            }
        }
    }

private:
    QTreeWidgetItem* ParentOf(QTreeWidgetItem* item) const
    {
        return item->parent() ? item->parent() : tree_.invisibleRootItem();
    }
    // The texts kept for `item`'s children and theirs go with it.
    void Forget(QTreeWidgetItem* item)
    {
        for (int i = 0; i < item->childCount(); ++i)
            Forget(item->child(i));
        children_.erase(item);
    }

    CTreeCtrlEx& tree_;
    QFont italic_;
    // The children's texts of every item that has had children (the root included).
    std::unordered_map<QTreeWidgetItem*, SortedChildTexts> children_;
};

CTrawlmarkDlg::CTrawlmarkDlg(QWidget* parent) : CResizableDialog(parent)
{
    std::string name;
    if (!GetProductVersionInfo(name, m_productVersion))
        m_productVersion.clear();
    m_workers = std::make_unique<DiscoveryWorkers>();
    m_workers->SetListLocation(AppDataFolder, QV_PRODUCT_NAME);
    m_validations = std::make_unique<trawlmark::ValidationList>(trawlmark::VerificationMessageBox(this));
    // A password the device refused is not offered to it again: neither the one the
    // commands keep nor the global password when that was the one refused, which stays as
    // it is for the other devices. A saved global password keeps its refusals with it, so
    // the next run does not send it to them again.
    m_validations->SetPasswordErrorHook([this](CNetAppliance& device) {
        m_password.fill(0);
        trawlmark::NoteGlobalPasswordRefused(device);
    });
    trawlmark::DeviceCommands::Host host;
    host.window = this;
    host.selectedDevice = [this] { return SelectedDevice(); };
    host.authenticate = [this] { return AuthenticateDevice(); };
    host.password = &m_password;
    host.productionMode = [] { return ProductionMode; };
    m_commands = std::make_unique<trawlmark::DeviceCommands>(std::move(host));
    BuildControls();
}

CTrawlmarkDlg::~CTrawlmarkDlg()
{
    for (QTimer* timer : m_timers)
        if (timer)
            timer->stop();
    if (trawlmark::ActiveValidationList() == m_validations.get())
        trawlmark::SetActiveValidationList(nullptr);
    // The window's end is the program's: workers still sending are told to stop (they
    // share CV_ExitEvent with the reply thread, which start-up ends next) and joined
    // before their records go.
    if (!AllWorkersFinished()) {
        Debug_Print(3, "%s: ending the discovery workers still running", "CTrawlmarkDlg");
        CV_ExitEvent.Set();
    }
    m_workers->JoinAll();
}

void CTrawlmarkDlg::BuildControls()
{
    setWindowTitle(QStringLiteral("Quorvane, Inc. Device Configuration Utility"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    const DialogUnits du(font());

    auto* group = uikit::SetControlId(new QGroupBox(QStringLiteral("[ Known devices: ]"), this), IDC_KNOWN_DEVICES);
    group->setGeometry(du.Rect(7, 3, 431, 217));

    m_treeCtrl = uikit::SetControlId(new CTreeCtrlEx(this), IDC_DEVICE_TREE);
    m_treeCtrl->setGeometry(du.Rect(12, 14, 167, 200));
    m_treeCtrl->setRootIsDecorated(true);
    m_treeCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeCtrl->setMouseTracking(true);
    m_treeCtrl->setContextMenuPolicy(Qt::CustomContextMenu);

    m_list = uikit::SetControlId(new CSortMFCListCtrl(this), IDC_DETAIL_LIST);
    m_list->setGeometry(du.Rect(186, 14, 245, 200));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto button = [this](int id, const char* text, QRect where) {
        auto* b = uikit::SetControlId(new QPushButton(QString::fromLatin1(text), this), id);
        b->setGeometry(where);
        b->setAutoDefault(false);
        return b;
    };
    m_discover = button(IDC_DISCOVER, "&Discover", du.Rect(7, 228, 50, 14));
    QPushButton* exit = button(IDC_EXIT, "&Exit", du.Rect(65, 228, 50, 14));
    exit->setDefault(true);
    SetEnterOnlyOnFocusedButton();
    m_dy5Report = button(IDC_DY5_REPORT, "DY5 Report", du.Rect(153, 228, 66, 14));
    m_calibrationTest = button(IDC_CALIBRATION_TEST, "Calibration Test", du.Rect(223, 228, 66, 14));
    QPushButton* globalPassword = button(IDC_GLOBAL_PASSWORD, "Global Password", du.Rect(294, 228, 66, 14));
    QPushButton* options = button(IDC_DISCOVERY_OPTIONS, "Discovery Options", du.Rect(364, 228, 66, 14));
    // Production mode shows both; the report also comes once a generator has appeared.
    m_dy5Report->hide();
    m_calibrationTest->hide();

    m_statusBar = uikit::SetControlId(new QStatusBar(this), IDC_STATUS_BAR);
    m_statusBar->setSizeGripEnabled(false);
    m_statusPart0 = new QLabel(m_statusBar);
    m_statusPart0->setObjectName(QString::fromLatin1(kStatusPart0));
    // The progress text gives way (it is cut at the right) rather than the clock.
    m_statusPart0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusPart0->setMinimumWidth(0);
    // Opaque, so that a new second repaints the pane alone, not the bar and window under it,
    // and of the pane only the digits that changed.
    m_statusPart1 = new CStatusClock(m_statusBar);
    m_statusPart1->setObjectName(QString::fromLatin1(kStatusPart1));
    // Fixed in size, growing only with its text (see OnTimerClock); as tall as a line.
    m_statusPart1->SetText(QStringLiteral(" version"));
    m_statusPart1->setFixedSize(kStatusPart1Width, m_statusPart1->sizeHint().height());
    m_statusBar->addWidget(m_statusPart0, 1);
    m_statusBar->addPermanentWidget(m_statusPart1);
    // The system menu's commands: Qt has no system menu, so a menu button in the status
    // bar carries them.
    m_systemMenu = new QToolButton(m_statusBar);
    m_systemMenu->setObjectName(QString::fromLatin1(kSystemMenuButton));
    m_systemMenu->setText(QStringLiteral("..."));
    m_systemMenu->setPopupMode(QToolButton::InstantPopup);
    m_systemMenu->setMenu(new QMenu(m_systemMenu));
    m_statusBar->addPermanentWidget(m_systemMenu);
    // The window's size grip sits in the bottom-right corner, over the bar's end: the bar
    // keeps that corner free.
    m_statusBar->setContentsMargins(0, 0, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 0);
    // The bar lies inside the designed height, under the buttons, as tall as its
    // contents need (the menu button whole).
    const int barHeight = std::max(kStatusBarHeight, m_statusBar->sizeHint().height());
    // The window opens (and, being its smallest size, stays) wide enough for the longest
    // progress text beside the clock: the designed width cuts it in most fonts.
    resize(std::max(du.X(445), StatusBarWidthForProgress()), std::max(du.Y(263), du.Y(242 + 4) + barHeight));
    m_statusBar->setGeometry(0, height() - barHeight, width(), barHeight);
    // Wider than designed, the controls take the extra width as a resize would share it
    // out (tree and list half each, the right-hand buttons moved along): no empty band is
    // left on the right.
    if (const int extra = width() - du.X(445); extra > 0) {
        group->resize(group->width() + extra, group->height());
        m_treeCtrl->resize(m_treeCtrl->width() + extra / 2, m_treeCtrl->height());
        m_list->setGeometry(m_list->x() + extra / 2, m_list->y(), m_list->width() + extra - extra / 2, m_list->height());
        for (QPushButton* right : {m_dy5Report, m_calibrationTest, globalPassword, options})
            right->move(right->x() + extra, right->y());
    }

    connect(m_discover, &QPushButton::clicked, this, &CTrawlmarkDlg::OnBnClickedDiscover);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(globalPassword, &QPushButton::clicked, this, &CTrawlmarkDlg::OnBnClickedGlobalPassword);
    connect(options, &QPushButton::clicked, this, &CTrawlmarkDlg::OnBnClickedDiscoveryOptions);
    connect(m_calibrationTest, &QPushButton::clicked, this, &CTrawlmarkDlg::OnBnClickedCalibrationTest);
    connect(m_dy5Report, &QPushButton::clicked, this, &CTrawlmarkDlg::OnBnClickedDy5Report);
    connect(m_treeCtrl, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnNMClickTree(item); });
    connect(m_treeCtrl, &QWidget::customContextMenuRequested, this, &CTrawlmarkDlg::OnNMRClickTree);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { OnNMClickList(row); });

    const std::array<int, 7> periods = {500, 500, 250, trawlmark::ValidationList::kTimerPeriodMs, 10000, 0, 1000};
    for (int id : {0, 1, 2, 3, 4, 6}) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("timer%1").arg(id));
        timer->setInterval(periods[static_cast<size_t>(id)]);
        m_timers[static_cast<size_t>(id)] = timer;
    }
    // The clock's text changes once a second: one tick just after each second begins.
    m_timers[0]->setSingleShot(true);
    m_timers[0]->setTimerType(Qt::PreciseTimer);
    connect(m_timers[0], &QTimer::timeout, this, [this] { ScheduleClockTick(OnTimerClock()); });
    connect(m_timers[1], &QTimer::timeout, this, &CTrawlmarkDlg::OnTimerDiscovery);
    connect(m_timers[2], &QTimer::timeout, this, [this] {
        UpdateDeviceTree(true);
        // The follower takes each change as it comes; this tick takes up what it could
        // not (a device busy then), and rests once the tree has every change.
        if (m_changedDevices.UpToDate())
            m_timers[2]->stop();
    });
    connect(m_timers[3], &QTimer::timeout, this, &CTrawlmarkDlg::OnTimerVerification);
    connect(m_timers[6], &QTimer::timeout, this, &CTrawlmarkDlg::OnTimerRediscover);
    // The next slice of a drop, once the window's other events are done.
    m_dropTimer = new QTimer(this);
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(0);
    connect(m_dropTimer, &QTimer::timeout, this, [this] { DropSlice(false); });
}

QTimer* CTrawlmarkDlg::Timer(int id) const
{
    return id >= 0 && id < static_cast<int>(m_timers.size()) ? m_timers[static_cast<size_t>(id)] : nullptr;
}

void CTrawlmarkDlg::OnInitDialog()
{
    CResizableDialog::OnInitDialog();

    if (ProductionMode) {
        m_calibrationTest->show();
        m_dy5Report->show();
    }
    QMenu* menu = m_systemMenu->menu();
    if (ProductionMode)
        connect(menu->addAction(QStringLiteral("Show socket utilization")), &QAction::triggered, this,
                [this] { OnSysCommand(IDM_SOCKET_UTILIZATION); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("&About Trawlmark...")), &QAction::triggered, this,
            [this] { OnSysCommand(IDM_ABOUTBOX); });

    AddAnchor(IDC_KNOWN_DEVICES, 0, 0, 100, 100);
    AddAnchor(IDC_DEVICE_TREE, 0, 0, 50, 100);
    AddAnchor(IDC_DETAIL_LIST, 50, 0, 50, 100);
    AddAnchor(IDC_DISCOVER, 0, 100, 0, 0);
    AddAnchor(IDC_EXIT, 0, 100, 0, 0);
    AddAnchor(IDC_DY5_REPORT, 100, 100, 0, 0);
    AddAnchor(IDC_CALIBRATION_TEST, 100, 100, 0, 0);
    AddAnchor(IDC_GLOBAL_PASSWORD, 100, 100, 0, 0);
    AddAnchor(IDC_DISCOVERY_OPTIONS, 100, 100, 0, 0);
    AddAnchor(IDC_STATUS_BAR, 0, 100, 100, 0);

    if (CRegConfigTrawlmark* settings = CRegConfigTrawlmark::Instance()) {
        if (settings->intMainDialogWidth > 0 && settings->intMainDialogHeight > 0)
            resize(settings->intMainDialogWidth, settings->intMainDialogHeight);
        trawlmark::TheGlobalPassword().LoadFrom(*settings);
    }

    m_normalFont = m_treeCtrl->font();
    m_italicFont = m_normalFont;
    m_italicFont.setItalic(true);
    m_view = std::make_unique<TreeViewAdapter>(*m_treeCtrl, m_italicFont);
    // Besides timer 2, the tree follows the reply thread's changes at once, and while
    // they keep coming every kTreeFollowMs: a large site fills in as fast as it answers.
    m_treeFollower = std::make_unique<DeviceChangeFollower>([this] { return OnDevicesChanged(); }, kTreeFollowMs);
    // A verification queued starts the passes (they stop once the list has no work).
    m_validations->SetWorkQueuedHook([this] {
        QMetaObject::invokeMethod(this, [this] { WakeTimer(3); }, Qt::AutoConnection);
    });

    trawlmark::SetActiveValidationList(m_validations.get());
    StartUsbMonitor();
    StartTimers();
    OnTimerClock();
}

void CTrawlmarkDlg::StartTimers()
{
    // Only the clock runs from the start; the others run while they have something to do
    // and are started by what gives it to them.
    m_timersStarted = true;
    ScheduleClockTick(QTime::currentTime().msec());
    if (m_validations->HasWork())
        WakeTimer(3);
    if (CV_DownloadAnnouncementsHeard() != 0)
        WakeTimer(6);
}

void CTrawlmarkDlg::WakeTimer(int id)
{
    QTimer* timer = Timer(id);
    if (m_timersStarted && timer && !timer->isActive())
        timer->start();
}

void CTrawlmarkDlg::ScheduleClockTick(int msec)
{
    m_timers[0]->start(1000 - msec + kClockTickLateMs);
}

bool CTrawlmarkDlg::OnDevicesChanged()
{
    WakeTimer(2);
    if (CV_DownloadAnnouncementsHeard() != 0)
        WakeTimer(6);
    return UpdateDeviceTree(true);
}

void CTrawlmarkDlg::StartUsbMonitor()
{
    // Ports that come and go are taken into the interface list on this thread.
    m_usbMonitor = std::make_unique<UsbPortMonitor>();
    if (!m_usbMonitor->Start() || m_usbMonitor->Handle() < 0) {
        m_usbMonitor.reset();
        return;
    }
    m_usbNotifier = new QSocketNotifier(m_usbMonitor->Handle(), QSocketNotifier::Read, this);
    connect(m_usbNotifier, &QSocketNotifier::activated, this, [this] { m_usbMonitor->Dispatch(); });
}

bool CTrawlmarkDlg::OnOK()
{
    if (CRegConfigTrawlmark* settings = CRegConfigTrawlmark::Instance()) {
        settings->intMainDialogWidth = width();
        settings->intMainDialogHeight = height();
    }
    OnSaveState();
    return true;
}

void CTrawlmarkDlg::OnSysCommand(int id)
{
    switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
        CAboutDlg about(this);
        uikit::RunModal(about);
        break;
    }
    case IDM_SOCKET_UTILIZATION: {
        CSocketUtilizationInfoDlg sockets(this);
        uikit::RunModal(sockets);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Timers

int CTrawlmarkDlg::StatusBarWidthForProgress()
{
    // The parts side by side with the bar's margins and the room its layout keeps at both
    // ends and between the parts; the clock as its text needs.
    OnTimerClock();
    const QString longest = Latin1(LongestDiscoveryProgressText());
    const QMargins label = m_statusPart0->contentsMargins();
    const QMargins bar = m_statusBar->contentsMargins();
    const int progress = m_statusPart0->fontMetrics().horizontalAdvance(longest) + label.left() + label.right() +
                         2 * m_statusPart0->margin();
    const int clock = std::max(m_statusPart1->minimumWidth(), m_statusPart1->sizeHint().width());
    constexpr int kLayoutRoom = 4 * kStatusBarItemSpacing;  // both ends and two gaps
    return bar.left() + progress + clock + m_systemMenu->sizeHint().width() + bar.right() + kLayoutRoom;
}

int CTrawlmarkDlg::OnTimerClock()
{
    // The local time from the C library, which keeps the zone's rules once read: read
    // again at each new minute, so that a change of the system's zone shows within one,
    // not every second (each read looks at the zone's file).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec / 60 != m_clockZoneMinute) {
        m_clockZoneMinute = now.tv_sec / 60;
        tzset();
    }
    tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return static_cast<int>(now.tv_nsec / 1000000);
    // The date's text changes with the day, not with each second: it is made again only then,
    // and so is the pane's width.
    const QDate today(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (today != m_clockDate) {
        m_clockDate = today;
        m_clockDateText = QLocale().toString(m_clockDate, QLocale::ShortFormat).toLatin1().toStdString();
        m_clockWidthSet = false;
    }
    // " version %s      %02u:%02u:%02u %s", put together without a format's parsing.
    const auto twoDigits = [](std::string& to, int value) {
        to += static_cast<char>('0' + value / 10 % 10);
        to += static_cast<char>('0' + value % 10);
    };
    std::string text = " version " + m_productVersion + "      ";
    const size_t timeAt = text.size();
    twoDigits(text, local.tm_hour);
    text += ':';
    twoDigits(text, local.tm_min);
    text += ':';
    twoDigits(text, local.tm_sec);
    const size_t timeEnd = text.size();
    text += ' ';
    text += m_clockDateText;
    const QString shown = Latin1(text);
    // The pane has a fixed size, so that a new text repaints the pane alone (of it only the
    // characters that changed); the bar is laid out again only when the text grows past it
    // (the clock is never cut).
    m_statusPart1->SetText(shown);
    if (!m_clockWidthSet) {
        // Wide enough for every second of the day: the time as if each of its digits were the
        // font's widest, so that a new second is never measured.
        QChar widest = QLatin1Char('0');
        for (char digit = '1'; digit <= '9'; ++digit)
            if (m_statusPart1->TextWidth(QString(QLatin1Char(digit))) > m_statusPart1->TextWidth(QString(widest)))
                widest = QLatin1Char(digit);
        QString widestText = shown;
        for (size_t i = timeAt; i < timeEnd; ++i)
            if (widestText[static_cast<qsizetype>(i)].isDigit())
                widestText[static_cast<qsizetype>(i)] = widest;
        const int needed = m_statusPart1->TextWidth(widestText);
        if (needed > m_statusPart1->minimumWidth())
            m_statusPart1->setFixedWidth(needed);
        m_clockWidthSet = true;
    }
    return static_cast<int>(now.tv_nsec / 1000000);
}

bool CTrawlmarkDlg::AllWorkersFinished() const
{
    // Every worker the run started, the subnet and host workers included: their records
    // and lists are reused by the next run.
    return m_workers->broadcast.IsFinished() && m_workers->ranges.IsFinished() &&
           m_workers->subnets.IsFinished() && m_workers->hosts.IsFinished();
}

void CTrawlmarkDlg::OnTimerDiscovery()
{
    switch (m_run.OnTimer(AllWorkersFinished())) {
    case DiscoveryRunState::Tick::Idle:
        m_timers[1]->stop();
        break;
    case DiscoveryRunState::Tick::Progress:
        m_statusPart0->setText(Latin1(DiscoveryProgressText(DeviceListCount("OnTimer"), ProgressOf(m_workers->broadcast),
                                                            ProgressOf(m_workers->ranges))));
        break;
    case DiscoveryRunState::Tick::Drop:
        m_statusPart0->clear();
        // Answers lost while nothing arrived after them are known only to the system.
        CV_LearnLostDatagrams();
        if (const std::string keep = m_run.KeepUnansweredReason(m_workers->AnyNotSent(), CV_LostDatagramCount.load());
            !keep.empty()) {
            // None is dropped: devices never asked, or whose answers may have been lost
            // unread, did not fail to answer.
            m_discover->setEnabled(true);
            // Raised by the timer, maybe in the middle of a window's apply: shown once no
            // wait holds the input.
            uikit::ShowOutsideWait([window = QPointer<CTrawlmarkDlg>(this), text = Latin1(keep)] {
                uikit::MessageBox(window, text, QStringLiteral("Discover"), uikit::MB_OK | uikit::MB_ICONWARNING);
            });
            break;
        }
        DropUnansweredDevices();
        m_discover->setEnabled(true);
        break;
    }
    // Devices known only from a download announcement were left alone during the run.
    if (m_run.Idle()) {
        m_timers[1]->stop();
        if (CV_DownloadAnnouncementsHeard() != 0)
            WakeTimer(6);
    }
}

void CTrawlmarkDlg::DropUnansweredDevices()
{
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    if (!RemoveUnansweredDevices(removed, "OnTimer"))
        return;
    // The selection lets go of a dropped device at once, as when it was freed here.
    if (const std::shared_ptr<CNetAppliance> selected = m_selectedDevice.lock())
        if (std::find(removed.begin(), removed.end(), selected) != removed.end())
            m_selectedDevice.reset();
    // Out of the list at once; out of the tree a slice at a time (the first one now), so
    // that thousands of devices dropped never hold the window for long.
    m_dropping.insert(m_dropping.end(), std::make_move_iterator(removed.begin()),
                      std::make_move_iterator(removed.end()));
    DropSlice(false);
}

void CTrawlmarkDlg::DropSlice(bool all)
{
    // The tree lays out its rows anew after each slice, in time that grows with the rows
    // left: a slice works twice as long as the window spent since the last one, so that
    // those layouts cost at most half the drop's own work and the drop's time grows with
    // the number of devices, not with its square.
    const qint64 budget =
        m_dropSliceEnd.isValid() ? std::max(kDropSliceMs, 2 * m_dropSliceEnd.elapsed()) : kDropSliceMs;
    QElapsedTimer slice;
    slice.start();
    std::vector<DeviceTreeKey> dropped;
    while (!m_dropping.empty() && (all || slice.elapsed() < budget)) {
        // Some hundreds at a time: the tree takes them out together, looking at each
        // header's items once.
        dropped.clear();
        for (size_t n = 0; n < kDropChunk && !m_dropping.empty(); ++n) {
            const std::shared_ptr<CNetAppliance> device = std::move(m_dropping.front());
            m_dropping.pop_front();
            // Out of the list already; its identity is read under its own mutex.
            DeviceSnapshot s;
            if (SnapshotDevice(*device, s))
                dropped.push_back({s.family, s.product, s.shortId});
            Debug_Print(3, "Dropping %s from prior discovered list.", s.deviceName.c_str());
        }
        CleanupDeviceTree(dropped);
    }
    if (m_dropping.empty()) {
        m_dropSliceEnd.invalidate();
        return;
    }
    m_dropSliceEnd.start();
    m_dropTimer->start();
}

void CTrawlmarkDlg::FinishDrop()
{
    if (m_dropping.empty())
        return;
    m_dropTimer->stop();
    DropSlice(true);
}

void CTrawlmarkDlg::OnTimerVerification()
{
    // The boxes of a pass open from the event loop, never inside a wait that holds the
    // input (a window's apply), and not from this call: Qt fires no timer again while its
    // own call runs, and the passes must go on in a box's loop so that the other devices
    // are verified meanwhile (the list shows one box at a time).
    m_validations->RunPass();
    if (!m_validations->HasWork())
        m_timers[3]->stop();  // until the next verification is queued
    if (m_validations->HasNotices())
        uikit::ShowOutsideWait([window = QPointer<CTrawlmarkDlg>(this)] {
            if (window)
                window->m_validations->ShowNotices();
        });
}

void CTrawlmarkDlg::OnTimerRediscover()
{
    // Only a device that sent a download announcement can be known from nothing else:
    // until one came, the device list is not walked every second for it.
    if (m_run.InProgress())
        return;
    if (CV_DownloadAnnouncementsHeard() == 0 || RediscoverDownloadOnlyDevices("OnTimer") == 0)
        m_timers[6]->stop();  // until a device changes again
}

// ---------------------------------------------------------------------------------------
// The tree and the detail list

QTreeWidgetItem* CTrawlmarkDlg::ItemOf(const DeviceTreeNode& node)
{
    return TreeViewAdapter::Item(node.item);
}

bool CTrawlmarkDlg::UpdateDeviceTree(bool changedOnly)
{
    if (!m_view)
        return false;
    std::vector<DeviceSnapshot> devices;
    bool more = false;
    if (!m_changedDevices.Take(devices, "UpdateDeviceTree", !changedOnly, changedOnly ? kTreeBatch : SIZE_MAX, more))
        return false;
    // A device dropped a moment ago may be listed again already (a new object for the same
    // device): its old item goes first, so that the update does not take it for its own.
    if (!devices.empty())
        FinishDrop();
    const TreeUpdateResult result = m_tree.Update(devices, *m_view, AutoExpandLevel);
    if (result.showReportButton) {
        m_reportButtonWanted = true;
        m_dy5Report->show();
    }
    return more;
}

void CTrawlmarkDlg::CleanupDeviceTree(uint32_t family, uint32_t product, uint32_t shortId)
{
    CleanupDeviceTree(std::vector<DeviceTreeKey>{{family, product, shortId}});
}

void CTrawlmarkDlg::CleanupDeviceTree(const std::vector<DeviceTreeKey>& devices)
{
    if (m_selectedNode && m_selectedNode->kind == DeviceTreeNode::KIND_TREE)
        for (const DeviceTreeKey& d : devices)
            if (m_selectedNode->family == d.family && m_selectedNode->product == d.product &&
                m_selectedNode->device == d.shortId) {
                m_selectedNode.reset();
                break;
            }
    if (m_view)
        m_tree.Cleanup(devices, *m_view);
}

void CTrawlmarkDlg::ClearDetailList()
{
    m_list->DeleteAllItems();
    m_tree.ClearRows();
}

void CTrawlmarkDlg::PopulateDetailList(const DeviceTreeNode& header)
{
    const double scale = logicalDpiX() / 96.0;
    m_list->DeleteAllItems();
    std::vector<DeviceSnapshot> devices;
    if (!SnapshotDevices(devices, "PopulateDetailList")) {
        m_tree.ClearRows();
        return;
    }
    const ::DetailList filled = m_tree.PopulateDetailList(header, devices);
    m_list->setColumnCount(0);
    for (size_t c = 0; c < filled.columns.size(); ++c)
        m_list->InsertColumn(static_cast<int>(c), QString::fromStdString(filled.columns[c].title), ReportList::LVCFMT_LEFT,
                             static_cast<int>(filled.columns[c].width * scale));
    for (size_t r = 0; r < filled.rows.size(); ++r) {
        const DetailRow& row = filled.rows[r];
        const int at = m_list->InsertItem(static_cast<int>(r), Latin1(row.cells[0]));
        for (size_t c = 1; c < row.cells.size(); ++c)
            m_list->SetItemText(at, static_cast<int>(c), Latin1(row.cells[c]));
        // Device rows carry the device's short id; family rows a value above every short
        // id, so that no device matches them (and the sort still tells rows apart).
        m_list->SetItemData(at, row.shortId ? uint64_t{*row.shortId} : (uint64_t{1} << 32) + r);
    }
}

void CTrawlmarkDlg::ClearSelection()
{
    m_selectedNode.reset();
    m_selectedDevice.reset();
}

bool CTrawlmarkDlg::ProcessClick(bool rightClick, bool fromTree, QTreeWidgetItem* treeItem, int listRow)
{
    m_selectedNode.reset();
    const DeviceTreeNode* node = nullptr;
    if (fromTree) {
        if (!treeItem)
            return false;
        m_treeCtrl->setCurrentItem(treeItem);
        node = m_tree.FindByItem(TreeViewAdapter::Handle(treeItem));
    } else {
        if (listRow < 0 || listRow >= m_list->GetItemCount())
            return false;
        const uint64_t rowData = m_list->GetItemData(listRow);
        if (rowData <= 0xFFFFFFFFu)
            node = m_tree.FindByShortId(static_cast<uint32_t>(rowData));
    }
    if (!node)
        return false;
    m_selectedNode = *node;
    if (m_selectedNode->level != DeviceTreeNode::LEVEL_DEVICE) {
        if (fromTree)
            PopulateDetailList(*m_selectedNode);
        return false;
    }
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    if (!SnapshotDeviceList(devices, "ProcessClick"))
        return false;
    m_selectedDevice.reset();
    std::shared_ptr<CNetAppliance> device;
    for (const auto& listed : devices)
        if (listed->ShortId == m_selectedNode->device) {
            device = listed;
            break;
        }
    if (!device)
        return false;
    m_selectedDevice = device;
    if (rightClick)
        return true;  // the menu makes its own checks
    m_commands->OpenSelectedDevice();
    return false;
}

void CTrawlmarkDlg::OnNMClickTree(QTreeWidgetItem* item)
{
    ProcessClick(false, true, item, -1);
}

void CTrawlmarkDlg::OnNMRClickTree(const QPoint& position)
{
    if (ProcessClick(true, true, m_treeCtrl->itemAt(position), -1))
        ShowDeviceContextMenu(m_treeCtrl->viewport()->mapToGlobal(position));
}

bool CTrawlmarkDlg::AuthenticateDevice()
{
    return trawlmark::AuthenticateDevice(this, SelectedDevice());
}

void CTrawlmarkDlg::OpenDeviceDialog()
{
    m_commands->OpenDeviceDialog();
}

void CTrawlmarkDlg::ShowDeviceContextMenu(const QPoint& globalPosition)
{
    m_commands->ShowDeviceContextMenu(globalPosition);
}

void CTrawlmarkDlg::OnCommand(int id)
{
    m_commands->OnCommand(id);
}

void CTrawlmarkDlg::OnNMClickList(int row)
{
    ProcessClick(false, false, nullptr, row);
}

// ---------------------------------------------------------------------------------------
// Buttons

void CTrawlmarkDlg::OnBnClickedDiscover()
{
    if (!m_run.Idle())
        return;  // the button is disabled while a run is in progress
    FinishDrop();
    ClearSelection();
    m_validations->ClearAllValidations();
    CV_Enumerate_USBSER();
    ClearDetailList();
    ResetDevicesForDiscover("OnBnClickedDiscover");

    DiscoverySettings settings;
    if (const CRegConfigTrawlmark* stored = CRegConfigTrawlmark::Instance()) {
        settings.intMcastOnly = stored->intMcastOnly;
        settings.intEnableDirectBroadcasts = stored->intEnableDirectBroadcasts;
        settings.intEnableRangeExam = stored->intEnableRangeExam;
        settings.intEnableHosts = stored->intEnableHosts;
    }
    m_run.Started(CV_LostDatagramCount.load());
    m_discover->setEnabled(false);
    m_workers->Start(MakeDiscoveryOptions(settings, NoMulticast, NoBroadcast));
    WakeTimer(1);
}

void CTrawlmarkDlg::OnBnClickedGlobalPassword()
{
    trawlmark::RunGlobalPasswordDialog(this, CRegConfigTrawlmark::Instance());
}

void CTrawlmarkDlg::OnBnClickedCalibrationTest()
{
    bool empty = false;
    {
        // Without the list the window opens all the same: its assignment tells what it found.
        corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, CV_DEVICE_LIST_MUTEX_FAILURE,
                              "OnBnClickedCalibrationTest");
        if (lock)
            empty = CV_DeviceList.empty();
    }
    if (empty) {
        uikit::MessageBox(this,
                          QStringLiteral("There are currently no devices discovered.  Please run a discovery "
                                         "operation, or check network connections."),
                          QStringLiteral("No Devices"), uikit::MB_OK | uikit::MB_ICONERROR);
        return;
    }
    CMonitorCal monitor;
    uikit::RunModal(monitor);
}

void CTrawlmarkDlg::OnBnClickedDy5Report()
{
    OJN_Report report(this);
    uikit::RunModal(report);
}

void CTrawlmarkDlg::OnBnClickedDiscoveryOptions()
{
    CRegConfigTrawlmark* settings = CRegConfigTrawlmark::Instance();
    if (!settings) {
        Debug_Printf("%s: no settings object", "OnBnClickedDiscoveryOptions");
        return;
    }
    CDiscoveryOptionsDlg options(this, *settings, AppDataFolder, QV_PRODUCT_NAME);
    uikit::RunModal(options);
}
