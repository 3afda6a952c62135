// The main window offscreen: its controls and timers, the tree and the detail list over
// devices put straight into the device list, the header clicks, Exit and the buttons that
// open dialogs. (Discover itself runs in the private network: tests/e2e_mainwin.)
#include "corvalink/devicelist.h"
#include "corvalink/version.h"
#include "gui_app.h"
#include "layout_check.h"
#include "main_window_fixture.h"
#include "not_cut.h"
#include "temp_home.h"
#include "trawlmark/production/ojnreportdlg.h"
#include "trawlmark/shell/aboutdlg.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/shell/controls/statusclock.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/devicelist/netdevpropertiesdlg.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "uikit_script.h"
#include "uikit/messagebox.h"
#include "corvalink/replywaiters.h"
#include "trawlmark/verification/verification.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QGroupBox>
#include <QHeaderView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace {

using uitest::ModalScript;

std::shared_ptr<CNetAppliance> Listed(uint8_t last, uint32_t family, uint32_t product, const char* group,
                                      const char* model, const char* name, uint32_t ip, bool ready)
{
    auto d = std::make_shared<CNetAppliance>(family);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0B, 0x00, last};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceId = product;
    d->FamilyGroupName = group;
    d->ModelDescription = model;
    d->DeviceName = name;
    d->IpAddress = ip;
    d->Transport = TRANSPORT_KIND_OTHER_SUBNET;
    d->FirmwareVersion = {4, 3, 1};
    d->ResetReplyEvents();
    d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
    if (ready) {
        d->ReplyEvents[CV_REPLY_SEQUENCE_0].Set();
        d->ReplyEvents[CV_REPLY_SEQUENCE_1].Set();
    }
    EXPECT_EQ(CV_InsertItem(d), 0);
    return d;
}

using MainWindowTest = uitest::MainWindowFixture;

QStringList TopLevelTexts(const QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

TEST_F(MainWindowTest, ControlsTimersAndHiddenButtons)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), "Quorvane, Inc. Device Configuration Utility");
    EXPECT_EQ(dlg.Control<QGroupBox>(CTrawlmarkDlg::IDC_KNOWN_DEVICES)->title(), "[ Known devices: ]");
    EXPECT_NE(dlg.Control<CTreeCtrlEx>(CTrawlmarkDlg::IDC_DEVICE_TREE), nullptr);
    EXPECT_NE(dlg.Control<CSortMFCListCtrl>(CTrawlmarkDlg::IDC_DETAIL_LIST), nullptr);
    const std::pair<int, const char*> buttons[] = {{CTrawlmarkDlg::IDC_DISCOVER, "&Discover"},
                                                   {CTrawlmarkDlg::IDC_EXIT, "&Exit"},
                                                   {CTrawlmarkDlg::IDC_GLOBAL_PASSWORD, "Global Password"},
                                                   {CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS, "Discovery Options"},
                                                   {CTrawlmarkDlg::IDC_DY5_REPORT, "DY5 Report"},
                                                   {CTrawlmarkDlg::IDC_CALIBRATION_TEST, "Calibration Test"}};
    for (const auto& [id, text] : buttons) {
        auto* b = dlg.Control<QPushButton>(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->text(), text);
        const bool hidden = id == CTrawlmarkDlg::IDC_DY5_REPORT || id == CTrawlmarkDlg::IDC_CALIBRATION_TEST;
        EXPECT_EQ(b->isHidden(), hidden) << id;
    }
    EXPECT_TRUE(dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_EXIT)->isDefault());
    // The periods of the timers that run while they have something to do; timer 4 has
    // nothing ever and never runs.
    const std::pair<int, int> periods[] = {{1, 500}, {2, 250}, {3, 1000}, {4, 10000}, {6, 1000}};
    for (const auto& [id, ms] : periods) {
        ASSERT_NE(dlg.Timer(id), nullptr) << id;
        EXPECT_EQ(dlg.Timer(id)->interval(), ms) << id;
        EXPECT_FALSE(dlg.Timer(id)->isSingleShot()) << id;
    }
    EXPECT_FALSE(dlg.Timer(4)->isActive());
    EXPECT_EQ(dlg.Timer(5), nullptr);
    // The clock ticks once, just after the next second begins, and sets its next tick.
    ASSERT_NE(dlg.Timer(0), nullptr);
    EXPECT_TRUE(dlg.Timer(0)->isActive());
    EXPECT_TRUE(dlg.Timer(0)->isSingleShot());
    EXPECT_EQ(dlg.Timer(0)->timerType(), Qt::PreciseTimer);
    EXPECT_GT(dlg.Timer(0)->interval(), 0);
    EXPECT_LE(dlg.Timer(0)->interval(), 1005);
    // The clock part of the status bar.
    auto* part1 = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(part1, nullptr);
    EXPECT_TRUE(part1->Text().startsWith(" version ")) << part1->Text().toStdString();
}

// An idle window wakes only for its clock: each other timer runs from the event that gives
// it something to do until it is done. The clock shows each new second.
TEST_F(MainWindowTest, TimersRunOnlyWhileTheyHaveSomethingToDo)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    auto activeTimers = [&dlg] {
        std::vector<int> active;
        for (int id : {0, 1, 2, 3, 4, 6})
            if (dlg.Timer(id)->isActive())
                active.push_back(id);
        return active;
    };
    // The tree's first look at the (empty) list is over: only the clock runs.
    ASSERT_TRUE(uitest::WaitFor([&] { return !dlg.Timer(2)->isActive(); }));
    EXPECT_EQ(activeTimers(), std::vector<int>{0});

    // Each tick of the clock shows a new second and comes again within a second.
    auto* clock = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(clock, nullptr);
    for (int tick = 0; tick < 2; ++tick) {
        const QString before = clock->Text();
        ASSERT_TRUE(uitest::WaitFor([&] { return clock->Text() != before; })) << before.toStdString();
        EXPECT_TRUE(dlg.Timer(0)->isActive());
        EXPECT_LE(dlg.Timer(0)->interval(), 1005);
    }

    // A device that changes wakes the tree's timer until the tree holds the change.
    auto device = Listed(51, 2048, 1, "Master Clocks", "clock", "changed", 0xC0000233, true);
    device->MarkChanged();
    ASSERT_TRUE(uitest::WaitFor([&] { return dlg.Timer(2)->isActive(); }));
    ASSERT_TRUE(uitest::WaitFor([&] { return dlg.Tree()->topLevelItemCount() == 1 && !dlg.Timer(2)->isActive(); }));
    EXPECT_EQ(TopLevelTexts(*dlg.Tree()), QStringList{"Master Clocks"});
    EXPECT_EQ(activeTimers(), std::vector<int>{0});

    // A verification queued wakes the passes until it is confirmed.
    trawlmark::ValidationList* list = trawlmark::ActiveValidationList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->AddValidation(nullptr, device, trawlmark::VALIDATE_ANNOUNCE, 0, 1, 60,
                                    "Device changed failed to announce a return from reset condition."));
    EXPECT_TRUE(dlg.Timer(3)->isActive());
    EXPECT_EQ(dlg.Timer(3)->interval(), 1000);
    SignalReplyWaiters(device->ReplyWaiters[trawlmark::AwaitedReplyId(trawlmark::VALIDATE_ANNOUNCE, false)]);
    ASSERT_TRUE(uitest::WaitFor([&] { return list->Count() == 0 && !dlg.Timer(3)->isActive(); }));
    // The device's answer changed it: the tree's timer may still be on it.
    ASSERT_TRUE(uitest::WaitFor([&] { return !dlg.Timer(2)->isActive(); }));
    EXPECT_EQ(activeTimers(), std::vector<int>{0});
}

// With nothing found, the window shown and idle, the clock's is the only timer of the program
// that fires: new seconds wake it for them and for nothing else (Qt's pixmap cache aside,
// which frees its entries on a timer of its own while it holds any).
TEST_F(MainWindowTest, WithNothingFoundOnlyTheClocksTimerFires)
{
    CTrawlmarkDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(uitest::WaitFor([&] { return !dlg.Timer(2)->isActive(); }));  // the tree's first look
    struct TimerCounter : QObject {
        std::map<QString, int> fired;
        bool eventFilter(QObject* receiver, QEvent* event) override
        {
            if (event->type() == QEvent::Timer) {
                const QString name = receiver->objectName();
                ++fired[name.isEmpty() ? QString::fromLatin1(receiver->metaObject()->className()) : name];
            }
            return false;
        }
    } timers;
    qApp->installEventFilter(&timers);
    auto* clock = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(clock, nullptr);
    for (int second = 0; second < 2; ++second) {
        const QString shown = clock->Text();
        ASSERT_TRUE(uitest::WaitFor([&] { return clock->Text() != shown; })) << shown.toStdString();
    }
    qApp->removeEventFilter(&timers);
    timers.fired.erase(QStringLiteral("QPMCache"));
    std::string fired;
    for (const auto& [name, times] : timers.fired)
        fired += name.toStdString() + " " + std::to_string(times) + "; ";
    ASSERT_EQ(timers.fired.size(), 1u) << fired;
    EXPECT_EQ(timers.fired.begin()->first, QStringLiteral("timer0")) << fired;
    EXPECT_GE(timers.fired.begin()->second, 2) << fired;
}

// The clock shows the local time and date in its zone (one away from UTC here, by a
// half hour, so that a clock in UTC or with the hours alone would show another time):
// " version V      HH:MM:SS DATE" with the user's short date.
TEST_F(MainWindowTest, TheClockShowsTheLocalTimeAndDate)
{
    const QByteArray zoneBefore = qgetenv("TZ");
    const bool zoneWasSet = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "QVT-05:30");
    tzset();
    struct ZoneBack {
        const QByteArray& zone;
        bool wasSet;
        ~ZoneBack()
        {
            if (wasSet)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            tzset();
        }
    } zoneBack{zoneBefore, zoneWasSet};
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600 + 30 * 60);

    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    auto* clock = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(clock, nullptr);
    const QString before = clock->Text();
    ASSERT_TRUE(uitest::WaitFor([&] { return clock->Text() != before; })) << before.toStdString();
    const QString shown = clock->Text();
    const QDateTime now = QDateTime::currentDateTime();
    std::string name, version;
    if (!GetProductVersionInfo(name, version))
        version.clear();  // none set in this test program: the window shows none either
    // The tick came just before this look (a few seconds before it on a very busy machine).
    QStringList expected;
    for (int late = 0; late <= 30; ++late) {
        const QDateTime at = now.addSecs(-late);
        expected << QStringLiteral(" version %1      %2 %3")
                        .arg(QString::fromStdString(version), at.toString(QStringLiteral("HH:mm:ss")),
                             QLocale().toString(at.date(), QLocale::ShortFormat));
    }
    EXPECT_TRUE(expected.contains(shown)) << shown.toStdString() << " at " << expected.front().toStdString();
}

// A verification box held open, as a person leaves it up: the window's verification timer
// goes on in the box's loop, so another device's verification ends meanwhile.
TEST_F(MainWindowTest, VerificationOfOtherDevicesGoesOnWhileAPasswordErrorBoxIsUp)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    trawlmark::ValidationList* list = trawlmark::ActiveValidationList();
    ASSERT_NE(list, nullptr);
    auto refused = Listed(41, 2048, 1, "Master Clocks", "clock", "refused", 0xC0000229, true);
    auto answering = Listed(42, 2048, 1, "Master Clocks", "clock", "answering", 0xC000022A, true);
    ASSERT_TRUE(list->AddValidation(nullptr, refused, trawlmark::VALIDATE_ANNOUNCE, 0, 1, 60,
                                    "Device refused failed to announce a return from reset condition."));
    ASSERT_TRUE(list->AddValidation(nullptr, answering, trawlmark::VALIDATE_ANNOUNCE, 0, 1, 60,
                                    "Device answering failed to announce a return from reset condition."));
    std::vector<std::string> titles;
    bool verifiedWhileUp = false;
    const uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString&, const QString& title, unsigned) {
            titles.push_back(title.toStdString());
            if (title == QStringLiteral("Password Error")) {
                // Up until the other device is verified, or long past its passes.
                SignalReplyWaiters(answering->ReplyWaiters[trawlmark::AwaitedReplyId(trawlmark::VALIDATE_ANNOUNCE, false)]);
                QElapsedTimer up;
                up.start();
                while (list->Count() > 0 && up.elapsed() < 15000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                verifiedWhileUp = list->Count() == 0;
            }
            return static_cast<int>(uikit::IDOK);
        });
    SignalReplyWaiters(refused->AckWaiters[trawlmark::kAckPasswordRefused]);
    QElapsedTimer waited;
    waited.start();
    while (titles.empty() && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    uikit::SetMessageBoxHandler(previous);
    ASSERT_EQ(titles, std::vector<std::string>{"Password Error"});
    EXPECT_TRUE(verifiedWhileUp) << "no pass ran while the box was up";
    EXPECT_TRUE(dlg.Timer(3)->isActive());
}

TEST_F(MainWindowTest, TreeFollowsTheDeviceListAndHeadersFillTheDetailList)
{
    auto clock = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0xC0A80105, false);
    auto kq = Listed(2, 512, 7, "KQ500 Controller", "KQ-500", "plant", 0xA9FE0001, true);
    auto kq2 = Listed(3, 512, 7, "KQ500 Controller", "KQ-500", "annex", 0x0A000001, true);
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.UpdateDeviceTree();
    CTreeCtrlEx* tree = dlg.Tree();
    ASSERT_EQ(TopLevelTexts(*tree), (QStringList{"Jpx Multifunction Display", "KQ500 Controller"}));
    QTreeWidgetItem* kqFamily = tree->topLevelItem(1);
    ASSERT_EQ(kqFamily->childCount(), 1);
    QTreeWidgetItem* kqProduct = kqFamily->child(0);
    EXPECT_EQ(kqProduct->text(0), "KQ-500");
    ASSERT_EQ(kqProduct->childCount(), 2);
    EXPECT_EQ(kqProduct->child(0)->text(0), "annex");
    EXPECT_TRUE(kqFamily->isExpanded() && kqProduct->isExpanded()) << "-autoexpand=2";

    QTreeWidgetItem* lobby = tree->topLevelItem(0)->child(0)->child(0);
    const CTreeCtrlEx::Color_Font* lobbyLook = tree->GetItemLook(lobby);
    ASSERT_NE(lobbyLook, nullptr);
    EXPECT_EQ(lobbyLook->color, 0x00C800u);
    ASSERT_TRUE(lobbyLook->font.has_value());
    EXPECT_TRUE(lobbyLook->font->italic()) << "not ready yet";
    const CTreeCtrlEx::Color_Font* plantLook = tree->GetItemLook(kqProduct->child(1));
    ASSERT_NE(plantLook, nullptr);
    EXPECT_EQ(plantLook->color, 0x0000FFu);
    EXPECT_FALSE(plantLook->font.has_value() && plantLook->font->italic());

    // Ready and renamed: the next tick shows it.
    clock->ReplyEvents[CV_REPLY_SEQUENCE_0].Set();
    clock->ReplyEvents[CV_REPLY_SEQUENCE_1].Set();
    clock->DeviceName = "lobby east";
    dlg.UpdateDeviceTree();
    EXPECT_EQ(lobby->text(0), "lobby east");
    EXPECT_FALSE(tree->GetItemLook(lobby)->font.has_value() && tree->GetItemLook(lobby)->font->italic());

    CSortMFCListCtrl* list = dlg.DetailList();
    dlg.OnNMClickTree(kqFamily);
    ASSERT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Device Group");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Count");
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), "KQ-500");
    EXPECT_EQ(list->GetItemText(0, 1), "2");
    // A family row names no device: clicking it selects nothing.
    dlg.OnNMClickList(0);
    EXPECT_FALSE(dlg.SelectedNode().has_value());

    dlg.OnNMClickTree(kqProduct);
    ASSERT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Located");
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, 0), "plant (Device ID: 2)");
    EXPECT_EQ(list->GetItemText(0, 1), "4.3.1");
    EXPECT_EQ(list->GetItemText(0, 2), "Uni/Broadcast");
    EXPECT_EQ(list->GetItemText(1, 0), "annex (Device ID: 3)");
    // A device row selects its device.
    dlg.OnNMClickList(1);
    ASSERT_TRUE(dlg.SelectedNode().has_value());
    EXPECT_EQ(dlg.SelectedNode()->device, kq2->ShortId);
    EXPECT_EQ(dlg.SelectedDevice(), kq2);

    // The device is dropped elsewhere: the selection does not keep it alive.
    std::weak_ptr<CNetAppliance> gone = kq2;
    ASSERT_EQ(CV_RemoveDevice(kq2, "test"), 0);
    kq2.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(dlg.SelectedDevice(), nullptr);
}

// A shown window whose tree holds the devices of the list.
std::unique_ptr<CTrawlmarkDlg> ShownWithTree()
{
    auto dlg = std::make_unique<CTrawlmarkDlg>();
    dlg->EnsureInit();
    dlg->show();
    dlg->UpdateDeviceTree();
    return dlg;
}

// `inner` lies wholly inside `outer`, both in the window's coordinates.
bool Inside(const QWidget& window, const QWidget& inner, const QWidget& outer)
{
    const QRect a(inner.mapTo(&window, QPoint(0, 0)), inner.size());
    const QRect b(outer.mapTo(&window, QPoint(0, 0)), outer.size());
    return b.contains(a);
}

QRect InWindow(const QWidget& window, const QWidget& w)
{
    return QRect(w.mapTo(&window, QPoint(0, 0)), w.size());
}

TEST_F(MainWindowTest, StatusBarFitsUnderTheButtonsAtEverySize)
{
    auto clock = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0xC0A80105, true);
    const std::unique_ptr<CTrawlmarkDlg> window = ShownWithTree();
    CTrawlmarkDlg& dlg = *window;
    auto* part0 = dlg.StatusBar()->findChild<QLabel*>(CTrawlmarkDlg::kStatusPart0);
    auto* part1 = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    auto* menu = dlg.StatusBar()->findChild<QToolButton*>(CTrawlmarkDlg::kSystemMenuButton);
    ASSERT_TRUE(part0 && part1 && menu);
    // The longest progress text a run shows.
    part0->setText("Discovering devices in defined IP address ranges, found 4294967295 devices, 100% complete...");
    auto* exit = dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_EXIT);
    for (const QSize size : {dlg.minimumSize(), QSize(1400, 900)}) {
        dlg.resize(size);
        QCoreApplication::processEvents();
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QRect bar = InWindow(dlg, *dlg.StatusBar());
        EXPECT_EQ(bar.bottom(), dlg.height() - 1) << "the status bar ends the window";
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), dlg.width());
        // No empty band: the buttons keep the gap they have above the group box's frame.
        const QRect button = InWindow(dlg, *exit);
        EXPECT_GE(bar.top(), button.bottom());
        EXPECT_LE(bar.top() - button.bottom(), button.height()) << "band under the buttons";
        // Nor on the right: the group box ends as far from the right edge as it begins from
        // the left one, and the last button about as far inside the group box's end.
        const QRect known = InWindow(dlg, *dlg.Control(CTrawlmarkDlg::IDC_KNOWN_DEVICES));
        const QRect options = InWindow(dlg, *dlg.Control(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS));
        EXPECT_LE(dlg.width() - 1 - known.right(), known.left() + 2) << "band on the right of the devices";
        EXPECT_GE(known.right(), options.right());
        EXPECT_LE(known.right() - options.right(), known.left() + 4) << "band on the right of the buttons";
        // The menu button is whole, inside the bar, and leaves the size grip free.
        EXPECT_TRUE(Inside(dlg, *menu, *dlg.StatusBar()));
        EXPECT_GE(menu->height(), menu->sizeHint().height()) << "menu button clipped";
        ASSERT_NE(dlg.Grip(), nullptr);
        EXPECT_FALSE(InWindow(dlg, *menu).intersects(InWindow(dlg, *dlg.Grip())));
        // Nor the progress text, even in the window's smallest size.
        EXPECT_GE(part0->contentsRect().width(), part0->fontMetrics().horizontalAdvance(part0->text()))
            << "the progress text is cut";
        // The clock is never cut, whatever the progress text.
        EXPECT_GE(part1->width(), part1->sizeHint().width()) << part1->Text().toStdString();
        EXPECT_TRUE(Inside(dlg, *part1, *dlg.StatusBar()));
    }
    dlg.resize(dlg.minimumSize());
    QCoreApplication::processEvents();
    uitest::SaveShot(dlg, "mainwindow-smallest");
}

TEST_F(MainWindowTest, SelectedItemKeepsOneHighlightWithoutTheFocus)
{
    auto plain = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0x0A000005, true);
    auto italic = Listed(2, 2048, 1, "Jpx Multifunction Display", "JPX-200", "annex", 0xA9FE0005, false);
    const std::unique_ptr<CTrawlmarkDlg> window = ShownWithTree();
    CTrawlmarkDlg& dlg = *window;
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CTreeCtrlEx* tree = dlg.Tree();
    QTreeWidgetItem* product = tree->topLevelItem(0)->child(0);
    ASSERT_EQ(product->childCount(), 2);
    for (QTreeWidgetItem* item : {product->child(0), product->child(1), product})
    {
        SCOPED_TRACE(item->text(0).toStdString());
        tree->setCurrentItem(item);
        tree->setFocus();
        ASSERT_TRUE(tree->hasFocus());
        EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{item});
        dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->setFocus();
        ASSERT_FALSE(tree->hasFocus());
        // Without the focus the selection still shows, on exactly one item.
        EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{item});
        // One highlight over the whole row: the branch area left of the item and the
        // empty end of its cell show the same colour, which is not the background.
        const QImage shot = tree->viewport()->grab().toImage();
        const QRect row = tree->visualItemRect(item);
        const QColor branch = shot.pixelColor(1, row.center().y());
        const QColor cellEnd = shot.pixelColor(tree->viewport()->width() - 3, row.center().y());
        EXPECT_EQ(branch.name().toStdString(), cellEnd.name().toStdString());
        EXPECT_NE(cellEnd, tree->palette().color(QPalette::Base)) << "no highlight left";
    }
    uitest::SaveShot(dlg, "mainwindow-tree-unfocused");
}

TEST_F(MainWindowTest, CleanupRemovesEmptyHeaders)
{
    auto a = Listed(1, 4, 1, "NTP Server", "NTP-100", "a", 0x0A000001, true);
    auto b = Listed(2, 2048, 1, "Jpx Multifunction Display", "JPX-200", "b", 0x0A000002, true);
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.UpdateDeviceTree();
    ASSERT_EQ(dlg.Tree()->topLevelItemCount(), 2);
    dlg.CleanupDeviceTree(4, 1, a->ShortId);
    EXPECT_EQ(TopLevelTexts(*dlg.Tree()), QStringList{"Jpx Multifunction Display"});
}

// The tree as the person sees it: one line per item, indented by level, with its text, a
// "+" when expanded, "/" when italic, and "*" on the current item.
std::string ShownTree(const QTreeWidget& tree)
{
    std::string out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() +
               (item->isExpanded() ? " +" : "") + (item->font(0).italic() ? " /" : "") +
               (tree.currentItem() == item ? " *" : "") + "\n";
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    return out;
}

// Many devices dropped at once (whole products, a whole family, every other device of a
// product, all but one of another) leave the tree a window shows that lists only the
// devices kept: the same items in the same order, the headers the person collapsed still
// collapsed, and the current item where it was.
TEST_F(MainWindowTest, DroppingManyDevicesAtOnceLeavesTheTreeOfTheDevicesKept)
{
    struct Product {
        uint32_t family, product;
        const char *group, *model;
    };
    const Product products[] = {{4, 1, "NTP Server", "NTP-100"},
                                {4, 2, "NTP Server", "NTP-TC"},
                                {2048, 1, "Jpx Multifunction Display", "JPX-200"},
                                {2048, 2, "Jpx Multifunction Display", "JPX-210"},
                                {2048, 3, "Jpx Multifunction Display", "JPX-220"},
                                {512, 7, "KQ500 Controller", "KQ-500"}};
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    std::vector<bool> dropped;
    std::map<uint32_t, int> seenOfProduct;
    for (int i = 0; i < 240; ++i) {
        const Product& p = products[i % 6];
        const std::string name = "unit " + std::to_string((i * 37) % 240);  // sorted apart from list order
        devices.push_back(Listed(static_cast<uint8_t>(i), p.family, p.product, p.group, p.model, name.c_str(),
                                 0x0A000000u + static_cast<uint32_t>(i), i % 5 != 0));
        const int nth = seenOfProduct[p.family * 16 + p.product]++;
        dropped.push_back((p.family == 2048 && p.product == 2) || p.family == 512 ||
                          (p.family == 2048 && p.product == 1 && nth % 2 == 1) ||
                          (p.family == 4 && p.product == 2 && nth != 17));
    }
    const auto collapseAndSelect = [&](CTrawlmarkDlg& dlg) {
        const QList<QTreeWidgetItem*> ntp100 = dlg.Tree()->findItems("NTP-100", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(ntp100.size(), 1);
        ntp100[0]->setExpanded(false);  // collapsed by the person
        QTreeWidgetItem* jpx200 = dlg.Tree()->topLevelItem(0)->child(0);
        ASSERT_EQ(jpx200->text(0), "JPX-200");
        // A kept device of a product that loses every other one.
        const QList<QTreeWidgetItem*> current = dlg.Tree()->findItems(
            QString::fromStdString(devices[2]->DeviceName), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(current.size(), 1);
        ASSERT_EQ(current[0]->parent(), jpx200);
        dlg.Tree()->setCurrentItem(current[0]);
    };

    CTrawlmarkDlg dlg;
    dlg.show();
    dlg.UpdateDeviceTree();
    collapseAndSelect(dlg);
    std::vector<DeviceTreeKey> keys;
    for (size_t i = 0; i < devices.size(); ++i)
        if (dropped[i])
            keys.push_back({devices[i]->FamilyId, devices[i]->DeviceId, devices[i]->ShortId});
    ASSERT_GT(keys.size(), 100u);
    ASSERT_FALSE(dropped[2]);
    dlg.CleanupDeviceTree(keys);
    QTest::qWait(50);

    // A window over the kept devices alone.
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    CV_DeviceList.RemoveIf(
        [&](const std::shared_ptr<CNetAppliance>& d) {
            return !dropped[static_cast<size_t>(std::find(devices.begin(), devices.end(), d) - devices.begin())];
        },
        removed);
    CTrawlmarkDlg kept;
    kept.show();
    kept.UpdateDeviceTree();
    collapseAndSelect(kept);
    QTest::qWait(50);
    EXPECT_EQ(ShownTree(*dlg.Tree()), ShownTree(*kept.Tree()));
    EXPECT_EQ(TopLevelTexts(*dlg.Tree()), (QStringList{"Jpx Multifunction Display", "NTP Server"}));
    EXPECT_EQ(dlg.Tree()->GetLookCount(), kept.Tree()->GetLookCount()) << "looks of deleted items are forgotten";
    // The nodes follow: every kept device is found with its item, no dropped one is.
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceTreeNode* node = dlg.TreeModel().FindTreeNode(DeviceTreeNode::LEVEL_DEVICE, devices[i]->FamilyId,
                                                                  devices[i]->DeviceId, devices[i]->ShortId);
        ASSERT_EQ(node == nullptr, dropped[i]) << devices[i]->DeviceName;
        if (node) {
            EXPECT_EQ(CTrawlmarkDlg::ItemOf(*node)->text(0).toStdString(), devices[i]->DeviceName);
        }
    }
}

TEST_F(MainWindowTest, ExitStoresTheSizeEscapeDoesNot)
{
    {
        CTrawlmarkDlg dlg;
        dlg.EnsureInit();
        dlg.resize(900, 600);
        dlg.reject();
        EXPECT_EQ(settings_->intMainDialogWidth, 0);
    }
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.resize(901, 601);
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_EXIT)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(settings_->intMainDialogWidth, 901);
    EXPECT_EQ(settings_->intMainDialogHeight, 601);
    // The next window opens with it.
    CTrawlmarkDlg next;
    next.EnsureInit();
    EXPECT_EQ(next.size(), QSize(901, 601));
}

// Presses Enter in whatever modal window is open once the event loop runs, as a person
// answering it would.
void AnswerWithEnter()
{
    QTimer::singleShot(0, [] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        QWidget* target = modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
        QTest::keyClick(target, Qt::Key_Return);
    });
}

// Enter ends in the window that has it: a password prompt and a Properties box answered
// with Enter leave the main window open, even when the prompt was opened by an Enter on the
// tree (whose key goes on to the window afterwards); Enter on the tree does nothing to the
// window; only Enter on Exit closes it. Escape still closes it without storing the size.
TEST_F(MainWindowTest, EnterClosesTheWindowOnlyFromExit)
{
    auto clock = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0xC0A80105, true);
    CTrawlmarkDlg dlg;
    dlg.show();
    dlg.UpdateDeviceTree();
    CTreeCtrlEx* tree = dlg.Tree();
    tree->setCurrentItem(tree->topLevelItem(0));
    auto* exit = dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_EXIT);
    ASSERT_NE(exit, nullptr);

    int answered = 0;
    const auto prompt = [&] {
        CGetPassword password(&dlg, clock.get());
        AnswerWithEnter();
        answered += uikit::RunModal(password) == uikit::IDOK;
    };
    const auto properties = [&] {
        CNetDevPropertiesDlg box(&dlg, clock);
        AnswerWithEnter();
        answered += uikit::RunModal(box) == uikit::IDOK;
    };
    prompt();
    properties();
    EXPECT_EQ(answered, 2) << "Enter answered both";
    EXPECT_TRUE(dlg.isVisible());

    // A command opened by Enter on the tree: its key travels on to the main window after
    // the prompt closed.
    const auto opened = QObject::connect(tree, &QAbstractItemView::activated, &dlg, [&] { prompt(); });
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    QObject::disconnect(opened);
    EXPECT_EQ(answered, 3);
    EXPECT_TRUE(dlg.isVisible()) << "Enter in the prompt or the tree does not end the program";

    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(MainWindowTest, AboutAndDiscoveryOptionsOpenTheirDialogs)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CAboutDlg*>(&d), nullptr);
        return ModalScript::Accept(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CDiscoveryOptionsDlg*>(&d), nullptr);
        return ModalScript::Reject(d);
    });
    dlg.OnSysCommand(CTrawlmarkDlg::IDM_ABOUTBOX);
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS)->click();
    EXPECT_EQ(script.DialogsRun(), 2);
}

TEST_F(MainWindowTest, ProductionModeShowsCalibrationTestAndReport)
{
    ProductionMode = true;
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    ProductionMode = false;
    EXPECT_FALSE(dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_CALIBRATION_TEST)->isHidden());
    EXPECT_FALSE(dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DY5_REPORT)->isHidden());
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_CALIBRATION_TEST)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "No Devices");
    EXPECT_EQ(boxes.Boxes()[0].text, "There are currently no devices discovered.  Please run a discovery operation, "
                                     "or check network connections.");
}

TEST_F(MainWindowTest, ReportButtonComesWithAGeneratorAndStays)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    auto generator = Listed(1, 2051, 1, "VA5-VOR", "DY5 Injector", "generator", 0xC0A80105, true);
    dlg.UpdateDeviceTree();
    EXPECT_TRUE(dlg.ReportButtonWanted());
    EXPECT_FALSE(dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DY5_REPORT)->isHidden());
    EXPECT_TRUE(dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_CALIBRATION_TEST)->isHidden());
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<OJN_Report*>(&d), nullptr);
        return ModalScript::Reject(d);
    });
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DY5_REPORT)->click();
    EXPECT_EQ(script.DialogsRun(), 1);
}

}  // namespace

// A changed device reaches the tree without waiting for timer 2.
TEST_F(MainWindowTest, TreeFollowsDeviceChangesBetweenTicks)
{
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.Timer(2)->stop();
    CTreeCtrlEx* tree = dlg.Tree();
    auto clock = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0xC0A80105, true);
    clock->MarkChanged();
    QElapsedTimer waited;
    waited.start();
    while (tree->topLevelItemCount() == 0 && waited.elapsed() < 10000)
        QTest::qWait(10);
    ASSERT_EQ(TopLevelTexts(*tree), QStringList{"Jpx Multifunction Display"});
    QTreeWidgetItem* lobby = tree->topLevelItem(0)->child(0)->child(0);
    EXPECT_EQ(lobby->text(0), "lobby");

    // A rename the reply thread stored (and counted) follows too.
    {
        std::lock_guard lock(clock->Mutex);
        clock->DeviceName = "lobby east";
        clock->MarkChanged();
    }
    waited.restart();
    while (lobby->text(0) != "lobby east" && waited.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_EQ(lobby->text(0), "lobby east");
}

namespace {

// Counts, for a while, the layouts the window's widgets are asked for and the parts of them
// that are repainted.
class RepaintRecorder : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layouts;
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            auto* w = static_cast<QWidget*>(receiver);
            painted.push_back({w, static_cast<QPaintEvent*>(event)->region()});
        }
        return false;
    }
    int layouts = 0;
    std::vector<std::pair<QWidget*, QRegion>> painted;
};

}  // namespace

// An idle window's ticks change nothing but the clock's text once a second: they lay out
// nothing and repaint nothing but the clock's pane (not even the bar under it), whatever is
// listed.
TEST_F(MainWindowTest, IdleTicksLayOutNothingAndRepaintOnlyTheClock)
{
    auto clock = Listed(1, 2048, 1, "Jpx Multifunction Display", "JPX-200", "lobby", 0xC0A80105, true);
    auto kq = Listed(2, 512, 7, "KQ500 Controller", "KQ-500", "plant", 0xA9FE0001, true);
    const std::unique_ptr<CTrawlmarkDlg> window = ShownWithTree();
    CTrawlmarkDlg& dlg = *window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::qWait(700);  // the first ticks, and the clock grown to its widest text so far
    auto* part1 = dlg.StatusBar()->findChild<CStatusClock*>(CTrawlmarkDlg::kStatusPart1);
    ASSERT_NE(part1, nullptr);
    const QString before = part1->Text();

    RepaintRecorder recorder;
    qApp->installEventFilter(&recorder);
    QTest::qWait(2600);  // five clock ticks, ten tree ticks
    qApp->removeEventFilter(&recorder);

    EXPECT_NE(part1->Text(), before) << "the clock went on";
    EXPECT_GE(part1->width(), part1->sizeHint().width()) << "the clock is never cut";
    EXPECT_EQ(recorder.layouts, 0);
    int clockPaints = 0;
    for (const auto& [widget, region] : recorder.painted) {
        EXPECT_EQ(widget, part1) << widget->metaObject()->className() << " " << widget->objectName().toStdString()
                                 << " repainted, not only the clock";
        EXPECT_TRUE(part1->rect().contains(region.boundingRect()));
        clockPaints += widget == part1;
    }
    // A repaint when the second changes, none for the ticks within a second.
    EXPECT_LE(clockPaints, 4);
}
