// The demo's set-up, as scripts/demo makes it: this binary runs in the program's place
// (QV_DEMO_EXEC), inside the demo's private network with the devices of tests/sim/demo/.
// The main window discovers them all (subnet C through the host list, as a user sets it
// up); a click on each device opens its configuration as the program does: a
// newer-platform device after its log-in with the banner's password, within the program's
// own wait for the configuration that follows the log-in (a message instead would fail the
// test); a first-platform device's configuration dialog shows no value outside what its
// fields take, and closed untouched as a user closes it (OK where it can be pressed, else
// Cancel or Escape) is refused by no check and writes nothing.
//
// The promises of the demo hold: every first-platform display or clock opens its "Display
// Properties" with a brightness, a time format and the time shown (UTC or local) chosen;
// the colour clock's brightness and colour event schedules open, list the events it holds
// and open the editor on one; each newer-platform reference's status window shows a
// current time, a locked reference, its name and MAC addresses of its own (no other
// interface's or device's) after the log-in; each first-platform clock's shows the current
// time, the reference it is locked to, its front panel at the local time and the pages its
// modules and configuration call for, filled (the PTP reference's PTP page as a
// grandmaster's), and that reference offers its PTP settings; the NTP clocks' display
// shows the 12-hour time without leading zeros they are set to.
//
// Screenshots of the main window, of one opened dialog per kind of device and of the dialog
// each kind is there for (a relay controller's schedule, a code-signal generator's
// followers, a newer-platform reference's PTP and status, a display's properties, the
// colour clock's event schedules and editor) land in <build>/artefacts/.
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "corvalink/version.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "device_tree_items.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "layout_check.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "uikit/writtenbytes.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/ntpstatuswindows.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/status/gnsspagetexts.h"
#include "trawlmark/status/pagetexts.h"
#include "trawlmark/status/relaypagetexts.h"
#include "trawlmark/status/snapshot.h"
#include "trawlmark/status/trhmpagetexts.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/relays/ixarelayschedule.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "uikit/programstart.h"
#include "typed_file_dialog.h"
#include "uikit_script.h"
#include "user_input.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include <map>
#include <set>
#include <thread>

namespace {

using uitest::ModalScript;

// A device of the demo as its simulator lists it.
struct DemoDevice {
    char lan = 'a';
    std::string mac, ip, name;
    uint32_t family = 0;
    bool newer = false;
};

std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Every device the demo put on the three simulators.
std::vector<DemoDevice> DemoDevices()
{
    std::vector<DemoDevice> all;
    for (char lan : {'a', 'b', 'c'}) {
        const std::string var = std::string("QV_SIM_") + static_cast<char>(std::toupper(lan));
        devsim::Client sim;
        if (!sim.Connect(e2e::Env(var.c_str()).c_str()))
            continue;
        const std::string reply = sim.Command("list");
        size_t at = 0;
        while ((at = reply.find(" mac=", at)) != std::string::npos) {
            const size_t end = reply.find(' ', at + 1);
            const std::string entry = reply.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? reply.size() : end;
            DemoDevice d;
            d.lan = lan;
            size_t from = 0;
            while (from < entry.size()) {
                size_t comma = entry.find(',', from);
                if (comma == std::string::npos)
                    comma = entry.size();
                const std::string kv = entry.substr(from, comma - from);
                from = comma + 1;
                const size_t eq = kv.find('=');
                const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
                if (k == "mac")
                    d.mac = v;
                else if (k == "ip")
                    d.ip = v.substr(0, v.find('/'));
                else if (k == "family")
                    d.family = static_cast<uint32_t>(std::stoul(v));
                else if (k == "platform")
                    d.newer = v == "newer";
                else if (k == "name")
                    d.name = PercentDecode(v);
            }
            all.push_back(d);
        }
    }
    return all;
}

using uitest::DeviceItems;

// A text that could only be noise: a character no device name, number or server name has.
bool LooksLikeNoise(const QString& text)
{
    if (text.contains(QStringLiteral("???")))
        return true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            return true;
        else if (c.unicode() >= 0x7F)
            return true;
    return false;
}

// What a person would see as a field outside its range: a visible text that is noise, a
// visible list that shows no choice.
std::vector<std::string> FieldsOutOfRange(QWidget& dialog)
{
    std::vector<std::string> bad;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->isVisibleTo(&dialog) && LooksLikeNoise(l->text()))
            bad.push_back("label " + l->objectName().toStdString() + ": " + l->text().toStdString());
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        if (e->isVisibleTo(&dialog) && e->echoMode() == QLineEdit::Normal && LooksLikeNoise(e->text()))
            bad.push_back("edit " + e->objectName().toStdString() + ": " + e->text().toStdString());
    for (QComboBox* c : dialog.findChildren<QComboBox*>())
        if (c->isVisibleTo(&dialog) && !c->isEditable() && c->count() > 0 && c->currentIndex() < 0)
            bad.push_back("list " + c->objectName().toStdString() + " shows no choice");
    return bad;
}

// Fields that read as a device nobody set up or a value cut, field by field: a set of
// radio buttons with none chosen (a baud rate, data or stop bits of 0, which no radio
// shows), a name or text cut at a word's separator ("Studio-time-"), and a first-platform
// or newer-platform network configuration without a name server (0.0.0.0) on interface 1,
// where the device's NTP servers are host names.
std::vector<std::string> Implausible(QWidget& dialog)
{
    std::vector<std::string> bad;
    std::map<QWidget*, std::vector<QRadioButton*>> sets;
    for (QRadioButton* r : dialog.findChildren<QRadioButton*>())
        if (r->isVisibleTo(&dialog) && r->autoExclusive() && r->window() == &dialog)
            sets[r->parentWidget()].push_back(r);
    for (const auto& [parent, radios] : sets) {
        if (radios.size() < 2 || !radios.front()->isEnabled())
            continue;
        bool chosen = false;
        std::string names;
        for (QRadioButton* r : radios) {
            chosen = chosen || r->isChecked();
            names += (names.empty() ? "" : ", ") + r->text().remove(QLatin1Char('&')).toStdString();
        }
        if (!chosen)
            bad.push_back("radios (" + names + ") with none chosen");
    }
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        if (e->isVisibleTo(&dialog) && e->echoMode() == QLineEdit::Normal &&
            (e->text().endsWith(QLatin1Char('-')) || e->text().endsWith(QLatin1Char('_'))))
            bad.push_back("edit " + e->objectName().toStdString() + " holds a text cut short: " +
                          e->text().toStdString());
    std::vector<IPv4AddressEdit*> dns;
    if (dynamic_cast<CNetCfg*>(&dialog))
        dns.push_back(uikit::FindControl<IPv4AddressEdit>(&dialog, CNetCfg::IDC_PRIMARY_DNS));
    if (dynamic_cast<CTrhmNetCfgDlg*>(&dialog))
        dns.push_back(uikit::FindControl<IPv4AddressEdit>(&dialog, CTrhmNetCfgDlg::kAddressIds[0][3]));
    for (IPv4AddressEdit* edit : dns)
        if (edit && edit->isVisibleTo(&dialog) && edit->text() == QStringLiteral("0.0.0.0"))
            bad.push_back("no name server (primary DNS 0.0.0.0), yet the NTP servers are host names");
    return bad;
}

// What a person would see as a display left at its minimum with nothing chosen in its
// "Display Properties": the brightness at the bottom of its range, no time format, neither
// UTC nor local time. A choice the dialog hides for the device is not asked for.
std::vector<std::string> NothingChosen(QWidget& dialog)
{
    std::vector<std::string> bad;
    if (auto* slider = uikit::FindControl<QSlider>(&dialog, CTzkDisplayPropertiesDlg::IDC_BRIGHTNESS);
        slider && slider->isVisibleTo(&dialog) && slider->isEnabled() && slider->value() <= slider->minimum())
        bad.push_back("the brightness stands at its minimum");
    const struct {
        int first, second;
        const char* what;
    } choices[] = {
        {CTzkDisplayPropertiesDlg::IDC_TIME_12, CTzkDisplayPropertiesDlg::IDC_TIME_24, "time format"},
        {CTzkJYUDisplayPropertiesDlg::IDC_TIME_12, CTzkJYUDisplayPropertiesDlg::IDC_TIME_24, "time format"},
        {CTzkDisplayPropertiesDlg::IDC_UTC, CTzkDisplayPropertiesDlg::IDC_LOCAL, "UTC or local time"},
    };
    for (const auto& c : choices) {
        auto* a = uikit::FindControl<QRadioButton>(&dialog, c.first);
        auto* b = uikit::FindControl<QRadioButton>(&dialog, c.second);
        const bool shown = (a && a->isVisibleTo(&dialog)) || (b && b->isVisibleTo(&dialog));
        if (shown && !(a && a->isChecked()) && !(b && b->isChecked()))
            bad.push_back(std::string("no ") + c.what + " chosen");
    }
    return bad;
}

// Seconds since 1970 of a status window's "%02u:%02u:%02u %02u/%02u/%04u" taken as UTC;
// -1 for any other text.
int64_t ShownSeconds(const QString& text)
{
    unsigned hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
    char rest = 0;
    if (std::sscanf(text.toLatin1().constData(), "%u:%u:%u %u/%u/%u%c", &hour, &minute, &second, &month, &day,
                    &year, &rest) != 6)
        return -1;
    std::tm t{};
    t.tm_year = static_cast<int>(year) - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(hour);
    t.tm_min = static_cast<int>(minute);
    t.tm_sec = static_cast<int>(second);
    return static_cast<int64_t>(timegm(&t));
}

QString LabelText(QWidget& w, int id)
{
    auto* label = uikit::FindControl<QLabel>(&w, id);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(id);
}

std::string FileNameOf(const std::string& name)
{
    std::string out;
    for (char c : name)
        out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    return out;
}

// The demo's colour clock, whose display properties open its event schedules.
constexpr uint32_t kScheduleClockFamily = 2050;

class DemoSetUp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The demo has given the program a settings folder of its own (XDG_CONFIG_HOME,
        // XDG_DATA_HOME), as it gives the real program; the test keeps to it.
        if (!e2e::InNetwork())
            return;
    }

    void SetUp() override
    {
        if (!e2e::InNetwork() || e2e::Env("QV_DEMO_PASSWORD").empty())
            GTEST_SKIP() << "runs in place of the program inside the demo (scripts/demo, QV_DEMO_EXEC)";
        devices_ = DemoDevices();
        ASSERT_GE(devices_.size(), 12u) << "the demo's devices are on the simulators";
        const std::string folder = e2e::Env("QV_E2E_DIR") + "/demo-test-app";
        QDir().mkpath(QString::fromStdString(folder));
        AppDataFolder = folder;
        AutoExpandLevel = 2;
        SetProductVersionInfo("Trawlmark", "1.0.0");
        // Subnet C is reached as a user reaches it: its addresses in the host list.
        CIPHostList hosts(folder, "Trawlmark");
        for (const DemoDevice& d : devices_)
            if (d.lan == 'c')
                hosts.AddHost(d.ip);
        ASSERT_EQ(hosts.Save(), 0);
        trawlmark::TheGlobalPassword().SetEnabled(false);
        ASSERT_EQ(e2e::StartWithReplyThread(replyThread_), 0);
        settings_ = std::make_unique<CRegConfigTrawlmark>();
        settings_->intMcastOnly = 0;
        settings_->intEnableDirectBroadcasts = 0;
        settings_->intEnableRangeExam = 0;
        settings_->intEnableHosts = 1;
        InstallTrawlmarkDeviceDialogs();
        dlg_ = std::make_unique<CTrawlmarkDlg>();
        dlg_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
    }

    void TearDown() override
    {
        dlg_.reset();
        e2e::StopWithReplyThread(replyThread_);
        settings_.reset();
        AutoExpandLevel = 0;
        ClearProductVersionInfo();
    }

    // Presses Discover and waits until the run is over and every demo device is in the tree.
    bool DiscoverAll()
    {
        auto* discover = dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER);
        QTest::mouseClick(discover, Qt::LeftButton);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 40000) {
            QTest::qWait(100);
            if (!dlg_->RunState().Idle())
                continue;
            const auto items = DeviceItems(dlg_->Tree());
            bool all = true;
            for (const DemoDevice& d : devices_)
                all = all && items.count(QString::fromStdString(d.name)) && Ready(d);
            if (all) {
                QTest::qWait(600);
                return true;
            }
        }
        return false;
    }

    static bool Ready(const DemoDevice& d)
    {
        const auto device = e2e::FindByMac(d.mac);
        return device && device->IsReady();
    }

    static void Save(QWidget& w, const std::string& name)
    {
        const QString dir = QStringLiteral(QV_ARTEFACT_DIR);
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/demo_") + QString::fromStdString(name) + QStringLiteral(".png");
        const QPixmap shot = w.grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
    }

    // Clicks the device's row in the tree, as a user does.
    void ClickDevice(const DemoDevice& d)
    {
        const auto items = DeviceItems(dlg_->Tree());
        auto it = items.find(QString::fromStdString(d.name));
        ASSERT_NE(it, items.end()) << d.name;
        uitest::ClickItem(dlg_->Tree(), it->second);
    }

    // The control socket of the simulator that plays `d`.
    static bool ConnectToSimulator(devsim::Client& sim, const DemoDevice& d)
    {
        const std::string var = std::string("QV_SIM_") + static_cast<char>(std::toupper(d.lan));
        return sim.Connect(e2e::Env(var.c_str()).c_str());
    }

    // Every record the simulated device holds, by name, as hex.
    static std::map<std::string, std::string> Records(const DemoDevice& d)
    {
        std::map<std::string, std::string> out;
        devsim::Client sim;
        if (!ConnectToSimulator(sim, d))
            return out;
        const std::string list = sim.Command("sections mac=" + d.mac);
        size_t at = list.find(' ', 3);
        while (at != std::string::npos) {
            const size_t end = list.find(' ', at + 1);
            const std::string entry = list.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("STATUS", 0) == 0)
                continue;  // the device's own clock moves
            out[name] = sim.Command("section mac=" + d.mac + " name=" + name);
        }
        return out;
    }

    // A newer-platform reference's status window after the log-in: within a few seconds it
    // shows the current UTC, a local time a whole number of quarter hours from it, a locked
    // reference, the device's name on its network page, and the pages of its NTP,
    // oscillator, PTP and GNSS receiver, each shown whole; a picture of each page.
    // A status window's top area within a few seconds: the current UTC, and a local time a
    // whole number of quarter hours from it.
    static void ExpectCurrentTimeShown(QDialog& window)
    {
        const auto shownNow = [&] {
            const int64_t utc = ShownSeconds(LabelText(window, CTzkStatusDlg::IDC_UTC_TIME));
            return utc > 0 && std::llabs(utc - static_cast<int64_t>(std::time(nullptr))) < 120;
        };
        QElapsedTimer t;
        t.start();
        while (!shownNow() && t.elapsed() < 8000)
            QTest::qWait(100);
        EXPECT_TRUE(shownNow()) << "UTC shown: " << LabelText(window, CTzkStatusDlg::IDC_UTC_TIME).toStdString();
        const int64_t utc = ShownSeconds(LabelText(window, CTzkStatusDlg::IDC_UTC_TIME));
        const int64_t local = ShownSeconds(LabelText(window, CTzkStatusDlg::IDC_LOCAL_TIME));
        EXPECT_GT(local, 0) << "local time shown: " << LabelText(window, CTzkStatusDlg::IDC_LOCAL_TIME).toStdString();
        const int64_t offset = local - utc;  // both read within the same second or two
        EXPECT_LT(std::llabs(offset), 15 * 3600);
        EXPECT_LT(std::llabs((offset + 15 * 3600 + 450) % 900 - 450), 3) << "offset " << offset << " s";
    }

    // Every page of a status window, each chosen as a person chooses it, shown whole, and a
    // picture of each; the tab texts, in their order.
    static QStringList ExpectEveryPageWhole(QDialog& window, CTzkStatusDlg& status, const DemoDevice& d)
    {
        QTabBar* bar = status.Tabs()->TabBar();
        QStringList shown;
        for (int i = 0; i < bar->count(); ++i)
            shown << bar->tabText(i);
        const auto expectWhole = [&](int page) {
            for (const std::string& fault : uitest::LayoutFaults(window))
                ADD_FAILURE() << d.name << ", " << bar->tabText(page).toStdString() << ": " << fault;
        };
        expectWhole(0);
        for (int i = 1; i < bar->count(); ++i) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            QTest::qWait(200);
            expectWhole(i);
            Save(window, FileNameOf(d.name) + "_status_" + FileNameOf(bar->tabText(i).toStdString()));
        }
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
        return shown;
    }

    static void ExpectStatusInService(QDialog& window, const DemoDevice& d, const std::vector<DemoDevice>& all)
    {
        auto* status = dynamic_cast<CTzkStatusDlg*>(&window);
        ASSERT_NE(status, nullptr) << window.metaObject()->className();
        ExpectCurrentTimeShown(window);
        EXPECT_EQ(LabelText(window, CTzkStatusDlg::IDC_REFERENCE_STATUS), QStringLiteral("Reference Locked"));
        QTest::qWait(1200);  // the pages' own replies come in on the next ticks
        CTzkStatusPage* network = status->Page(StatusPageKind::TrhmNetwork);
        ASSERT_NE(network, nullptr);
        EXPECT_EQ(LabelText(*network, tzkstatus::trhmid::NetName).toStdString(), d.name);
        // Each interface's MAC address is its own: no other interface's, no other device's
        // on the demo's networks.
        std::set<QString> macs;
        for (int id : {tzkstatus::trhmid::Mac1, tzkstatus::trhmid::Mac2}) {
            const QString mac = LabelText(*network, id).toUpper();
            EXPECT_FALSE(mac.isEmpty()) << "MAC " << id;
            EXPECT_TRUE(macs.insert(mac).second) << mac.toStdString() << " on two interfaces";
            for (const DemoDevice& other : all)
                if (other.mac != d.mac) {
                    EXPECT_NE(mac.toStdString(), QString::fromStdString(other.mac).toUpper().toStdString())
                        << "the MAC of " << other.name;
                }
        }
        // Every page of a device in service.
        const QStringList pages = {"Network", "NTP", "GNSS (Status)", "GNSS (Satellites)", "HSO", "PTP"};
        EXPECT_EQ(ExpectEveryPageWhole(window, *status, d), pages);
    }

    // The digits a status window's display snapshot shows, in order, read back from its
    // seven-segment cells (separators, blanks and the sixteen-segment characters skipped).
    static std::string SnapshotDigits(const CTzkStatusDlg& status)
    {
        static const uint32_t kDigits[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const auto placements = tzkstatus::SnapshotControls(status.SnapshotInputs()).counters;
        std::string digits;
        for (size_t c = 0; c < status.SnapshotCounters().size(); ++c) {
            if (c < placements.size() && placements[c].sixteen)
                continue;
            for (uint32_t cell : status.SnapshotCounters()[c]->Segments()) {
                cell &= ~tzkstatus::kGapBefore;
                if (cell >= tzkstatus::kColonLit)
                    continue;
                const uint32_t* digit = std::find(std::begin(kDigits), std::end(kDigits), cell & 0x7F);
                if (digit != std::end(kDigits))
                    digits.push_back(static_cast<char>('0' + (digit - std::begin(kDigits))));
            }
        }
        return digits;
    }

    // What a first-platform master clock of the demo is locked to, and the pages its
    // modules and configuration call for.
    struct FirstPlatformInService {
        const char* name;
        const char* reference;
        bool ntpClient;     // its configuration has the NTP client on
        QStringList pages;  // in any order
    };

    // A first-platform master clock's status window: the current time; "Reference Locked"
    // beside the reference its modules give (a reference's GNSS receiver, a display's NTP
    // client or the code signal it follows); the display snapshot showing the local time's
    // hours and minutes; the pages its modules call for, every one whole, the NTP page with
    // the values of what the clock's configuration switches on; a picture of each page.
    static void ExpectFirstPlatformStatus(QDialog& window, const DemoDevice& d)
    {
        static const QStringList kReference = {"Network", "NTP", "GNSS (Status)", "GNSS (Satellites)", "TCG", "HSO"};
        static const FirstPlatformInService kDevices[] = {
            {"Studio time server", "GNSS", false, kReference},
            {"Remote PTP server", "GNSS", false, kReference + QStringList{"PTP"}},
            {"Lobby display", "NTP", true, {"Network", "NTP"}},
            {"Corridor display", "DY-5 [LAN]", true, {"Network", "NTP"}},
            {"Control room", "DY-5 [LAN]", true, {"Network", "NTP"}},
            {"Newsroom clock", "NTP", true, {"Network"}},  // the colour clocks have no NTP page
            {"Bell relays", "NTP", true, {"Network", "NTP", "Relays"}},
            {"Code generator", "NTP", true, {"Network", "NTP", "TCG"}},
        };
        const auto* expected = std::find_if(std::begin(kDevices), std::end(kDevices),
                                            [&](const FirstPlatformInService& e) { return d.name == e.name; });
        ASSERT_NE(expected, std::end(kDevices)) << "a first-platform clock the demo test does not know: " << d.name;
        auto* status = dynamic_cast<CTzkStatusDlg*>(&window);
        ASSERT_NE(status, nullptr) << window.metaObject()->className();
        ExpectCurrentTimeShown(window);
        EXPECT_EQ(LabelText(window, CTzkStatusDlg::IDC_REFERENCE), QString::fromLatin1(expected->reference));
        EXPECT_EQ(LabelText(window, CTzkStatusDlg::IDC_REFERENCE_STATUS), QStringLiteral("Reference Locked"));
        const QString local = LabelText(window, CTzkStatusDlg::IDC_LOCAL_TIME);
        const std::string digits = SnapshotDigits(*status);
        const std::string hhmm = local.left(2).toStdString() + local.mid(3, 2).toStdString();
        EXPECT_NE(digits.find(hhmm), std::string::npos)
            << "the snapshot shows " << digits << " beside the local time " << local.toStdString();
        QTest::qWait(1200);  // the receiver's own reply comes in on the next ticks
        QStringList shown = ExpectEveryPageWhole(window, *status, d);
        QStringList pages = expected->pages;
        shown.sort();
        pages.sort();
        EXPECT_EQ(shown.join(", ").toStdString(), pages.join(", ").toStdString());
        // The NTP page: the client's values where the clock's client is on, the server's
        // where it serves and the page has room for them.
        if (CTzkStatusPage* ntp = status->Page(StatusPageKind::Ntp)) {
            using namespace tzkstatus::pageid;
            const bool client = expected->ntpClient;
            const bool server = std::string(expected->reference) == "GNSS";  // shown on the references only
            for (int id : {NtpClientEnabled, ActiveServer, NtpStatus, LastNtpTimeStamp, LargestAdjustment, AverageAdjustment})
                EXPECT_EQ(LabelText(*ntp, id).isEmpty(), !client) << "NTP client value " << id;
            if (client) {
                EXPECT_EQ(LabelText(*ntp, NtpStatus), QStringLiteral("Locked to NTP Server"));
            }
            for (int id : {ServerEnabled, Requests, Stratum}) {
                if (server) {
                    EXPECT_FALSE(LabelText(*ntp, id).isEmpty()) << "NTP server value " << id;
                }
            }
        }
        if (CTzkStatusPage* ptp = status->Page(StatusPageKind::Ptp)) {
            // A grandmaster in service: its port master, its clock class told.
            EXPECT_EQ(LabelText(*ptp, tzkstatus::gnssid::PortState), QStringLiteral("Master"));
            EXPECT_TRUE(LabelText(*ptp, tzkstatus::gnssid::ClockClass).startsWith(QStringLiteral("6")))
                << LabelText(*ptp, tzkstatus::gnssid::ClockClass).toStdString();
        }
        if (CTzkStatusPage* tcg = status->Page(StatusPageKind::TcgA)) {
            EXPECT_FALSE(LabelText(*tcg, tzkstatus::pageid::TcgType).isEmpty()) << "the code generated";
            EXPECT_FALSE(LabelText(*tcg, tzkstatus::pageid::TcgRaw).isEmpty()) << "its raw code";
        }
        // The relay controller's page: its key switch, references and every relay's state,
        // none of them unknown.
        if (CTzkStatusPage* relays = status->Page(StatusPageKind::Relays)) {
            using namespace tzkstatus::relayid;
            for (int id : {KeySwitch, IrigB, Dy5}) {
                auto* edit = uikit::FindControl<QLineEdit>(relays, id);
                ASSERT_NE(edit, nullptr) << id;
                EXPECT_FALSE(edit->text().isEmpty() || edit->text().contains(QStringLiteral("?"))) << id << ": "
                                                                                            << edit->text().toStdString();
            }
            int rows = 0;
            for (int id : {FirstList, SecondList}) {
                auto* list = uikit::FindControl<ReportList>(relays, id);
                ASSERT_NE(list, nullptr) << id;
                for (int r = 0; r < list->GetItemCount(); ++r, ++rows)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_FALSE(list->GetItemText(r, c).contains(QStringLiteral("?")))
                            << "relay row " << r << ", column " << c;
            }
            EXPECT_EQ(rows, 4) << "the controller's four relays";
        }
    }

    // A first-platform display's properties show a display in service; the colour clock's
    // "Schedule" buttons open its brightness and colour schedules, each listing the events
    // the clock holds, and a row's Edit opens the event editor; everything closes with
    // Cancel, so nothing is sent.
    static void ExpectDisplayInService(QDialog& properties, const DemoDevice& d, ModalScript& script)
    {
        for (const std::string& bad : NothingChosen(properties))
            ADD_FAILURE() << properties.metaObject()->className() << ": " << bad;
        if (d.family != kScheduleClockFamily)
            return;
        const struct {
            int button;
            int type;
            const char* kind;
        } schedules[] = {
            {CTzkDisplayPropertiesDlg::IDC_BRIGHTNESS_SCHEDULE, 1, "brightness"},
            {CTzkDisplayPropertiesDlg::IDC_COLOR_SCHEDULE, 2, "color"},
        };
        for (const auto& sched : schedules) {
            SCOPED_TRACE(sched.kind);
            const size_t held = EventsHeld(d, sched.type);
            EXPECT_GT(held, 0u) << "the clock holds events";
            bool listed = false, edited = false;
            script.Then([&](QDialog& dialog) {
                listed = true;
                auto* list = dynamic_cast<TzkSchedBrightness*>(&dialog);
                if (!list) {
                    ADD_FAILURE() << dialog.metaObject()->className();
                    return ModalScript::Reject(dialog);
                }
                uitest::UserDriver user(dialog);
                EXPECT_TRUE(list->Downloaded());
                auto* table = list->Control<ReportList>(TzkSchedBrightness::IDC_LIST);
                EXPECT_EQ(static_cast<size_t>(table->GetItemCount()), held);
                // Each event named as a person names it: a note, not empty, not a
                // simulator's placeholder ("event 1.0").
                const int note = table->columnCount() - 1;
                EXPECT_EQ(table->horizontalHeaderItem(note) ? table->horizontalHeaderItem(note)->text() : QString(),
                          QStringLiteral("Note"));
                static const QRegularExpression kPlaceholder(QStringLiteral("^event \\d+\\.\\d+$"));
                for (int r = 0; r < table->GetItemCount(); ++r) {
                    const QString text = table->GetItemText(r, note).trimmed();
                    EXPECT_TRUE(!text.isEmpty() && !text.contains(kPlaceholder)) << "row " << r << " named \""
                                                                                 << text.toStdString() << "\"";
                }
                Save(dialog, FileNameOf(d.name) + "_event_schedule_" + sched.kind);
                script.Then([&](QDialog& editor) {
                    edited = true;
                    EXPECT_NE(dynamic_cast<TzkSchedBrightnessSub*>(&editor), nullptr) << editor.metaObject()->className();
                    uitest::UserDriver editing(editor);
                    EXPECT_TRUE(editor.windowTitle().startsWith(QStringLiteral("Edit Scheduled Event - ")))
                        << editor.windowTitle().toStdString();
                    Save(editor, FileNameOf(d.name) + "_event_editor_" + sched.kind);
                    editing.Click(uikit::IDC_CANCEL);
                    return static_cast<int>(uikit::IDCANCEL);
                });
                if (table->GetItemCount() > 0) {
                    table->scrollToItem(table->item(0, 0));
                    user.ClickAt(table->viewport(), table->visualItemRect(table->item(0, 0)).center());
                    user.Click(TzkSchedBrightness::IDC_EDIT);
                }
                user.Click(uikit::IDC_CANCEL);
                return static_cast<int>(uikit::IDCANCEL);
            });
            uitest::UserDriver(properties, false).Click(sched.button);
            EXPECT_TRUE(listed) << "no event schedule opened";
            EXPECT_TRUE(edited) << "no event editor opened";
        }
    }

    // The relay controller's schedule named as its installer named it. A controller keeps no
    // names for its events: they come from a schedule file, and the demo starts the program
    // in a folder holding the one its installer exported (tests/sim/demo/bell-relays.sched).
    // "Import Schedule", the file's name typed into the file dialog that opens there, Yes to
    // the question: every event has its name, and stands as the device sent it (the file is
    // the device's schedule). The window then closes unsaved, so nothing is sent.
    static void ExpectRelayEventsNamedByTheDemosFile(QDialog& window, ModalScript& script,
                                                     uitest::MessageBoxRecorder& boxes)
    {
        auto* schedule = dynamic_cast<CIXARelaySchedule*>(&window);
        ASSERT_NE(schedule, nullptr) << window.metaObject()->className();
        const auto rows = [schedule] {
            std::vector<QStringList> out;
            for (int r = 0; r < schedule->List()->GetItemCount(); ++r) {
                out.emplace_back();
                for (int c = CIXARelaySchedule::COL_RELAY; c <= CIXARelaySchedule::COL_ACTION; ++c)
                    out.back() << schedule->List()->GetItemText(r, c);
            }
            return out;
        };
        const auto withoutNames = [](std::vector<QStringList> list) {
            for (QStringList& row : list)
                row[CIXARelaySchedule::COL_DESCRIPTION].clear();
            return list;
        };
        const auto sent = rows();
        QString openedIn;
        script.Then(uitest::TypedInFileDialog(QStringLiteral("bell-relays.sched"), openedIn));
        boxes.Expect(uikit::IDYES);  // "Importing this schedule will overwrite ..."
        uitest::UserDriver(window, false).Click(CIXARelaySchedule::IDC_IMPORT);
        EXPECT_EQ(QDir(openedIn), QDir::current()) << openedIn.toStdString();
        const auto imported = rows();
        QStringList names;
        for (const QStringList& row : imported)
            names << row[CIXARelaySchedule::COL_DESCRIPTION];
        EXPECT_EQ(names.join(QStringLiteral(" | ")).toStdString(),
                  "School bell on | School bell off | Corridor lights, held on | First day of term: bell on | "
                  "First day of term: bell off | Yard bell on | Yard bell off");
        EXPECT_EQ(withoutNames(imported), withoutNames(sent)) << "the file holds another schedule than the device";
        Save(window, "bell_relays_relay_schedule_named");
    }

    // The relay controller's input control: its "QV-IXA Settings" show the abort and reset
    // characters a controller in service holds, one printable character each.
    static void ExpectRelaySettingsInService(QDialog& inputControl, const DemoDevice& d, ModalScript& script)
    {
        bool opened = false;
        script.Then([&](QDialog& settings) {
            opened = true;
            EXPECT_NE(dynamic_cast<CIXAConfiguration*>(&settings), nullptr) << settings.metaObject()->className();
            settings.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&settings));
            for (int id : {CIXAConfiguration::IDC_ABORT, CIXAConfiguration::IDC_RESET}) {
                auto* edit = uikit::FindControl<QLineEdit>(&settings, id);
                EXPECT_NE(edit, nullptr) << id;
                if (!edit)
                    continue;
                EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->text().isEmpty(); }, 3000)) << "character " << id;
                EXPECT_EQ(edit->text().size(), 1) << id;
                EXPECT_TRUE(!edit->text().isEmpty() && edit->text()[0].isPrint()) << id;
            }
            Save(settings, FileNameOf(d.name) + "_relay_settings");
            uitest::UserDriver(settings).Click(uikit::IDC_CANCEL);
            return static_cast<int>(uikit::IDCANCEL);
        });
        uitest::UserDriver(inputControl, false).Click(CTzk1000InputControlDlg::IDC_IXA_SETTINGS);
        EXPECT_TRUE(opened) << "\"QV-IXA Settings\" did not open";
    }

    // The GPS NTP server's status window, opened from the tree's context menu as a person
    // opens it, within a few seconds: requests served, its receiver as the reference with
    // the times of its last loss and regain, satellites in view, where it stands, stratum 1.
    void ExpectNtpServerStatusInService(const DemoDevice& d)
    {
        auto items = DeviceItems(dlg_->Tree());
        ASSERT_EQ(items.count(QString::fromStdString(d.name)), 1u) << d.name;
        QTreeWidgetItem* item = items[QString::fromStdString(d.name)];
        QTreeWidget* tree = dlg_->Tree();
        tree->scrollToItem(item);
        uitest::UserDriver(*dlg_, false)
            .ContextMenuAt(tree->viewport(), tree->visualItemRect(item).center(), QStringLiteral("Status"));
        const auto device = e2e::FindByMac(d.mac);
        ASSERT_TRUE(device);
        auto* window = dynamic_cast<CNtpServerStats*>(StatusWindowMap::Program().OpenWindow(device->ShortId));
        ASSERT_NE(window, nullptr) << "no status window of the GPS model";
        auto* requests = window->Control<QLabel>(CNtpServerStats::IDC_REQUESTS);
        auto* satellites = window->Control<QTreeWidget>(CNtpServerStats::IDC_SATELLITES);
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests->text().toULong() > 0 && satellites->topLevelItemCount() > 0; },
                                    5000))
            << "requests serviced " << requests->text().toStdString();
        EXPECT_EQ(window->Control<QLabel>(CNtpServerStats::IDC_REFERENCE)->text(), QStringLiteral("GPS"));
        for (int id : {CNtpServerStats::IDC_LOSS, CNtpServerStats::IDC_REGAIN})
            EXPECT_TRUE(window->Control<QLabel>(id)->text().endsWith(QStringLiteral("(UTC)")))
                << window->Control<QLabel>(id)->text().toStdString();
        EXPECT_GE(satellites->topLevelItemCount(), 4);
        for (int id : {CNtpServerStats::IDC_LATITUDE, CNtpServerStats::IDC_LONGITUDE}) {
            const QString place = window->Control<QLabel>(id)->text();
            EXPECT_TRUE(place.contains(QStringLiteral(" deg ")) && !place.startsWith(QStringLiteral("0 deg 0\"")))
                << place.toStdString();
        }
        QStringList lines;
        auto* list = window->Control<QListWidget>(CNtpServerStats::IDC_LINES);
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        EXPECT_TRUE(lines.contains(QStringLiteral("NTP stratum = 1"))) << lines.join(" | ").toStdString();
        EXPECT_FALSE(lines.filter(QStringLiteral("ver = 0.0")).size()) << lines.join(" | ").toStdString();
        Save(*window, FileNameOf(d.name) + "_status");
        uitest::UserDriver(*window).Click(uikit::IDC_OK);
        EXPECT_FALSE(window->isVisible());
    }

    // The demo's NTP clocks are set to 12-hour time without leading zeros: the snapshot of
    // their display shows an hour from 1 to 12, a blank before an hour below 10.
    static void ExpectTwelveHourWithoutLeadingZero(QDialog& dialog)
    {
        auto* counter = dialog.findChild<shellctl::CStaticCounter*>();
        ASSERT_NE(counter, nullptr) << "the display snapshot";
        const QString shown = counter->text;
        ASSERT_GE(shown.size(), 8) << shown.toStdString();
        const int hour = shown.left(2).trimmed().toInt();
        EXPECT_TRUE(hour >= 1 && hour <= 12) << "\"" << shown.toStdString() << "\"";
        if (hour < 10) {
            EXPECT_EQ(shown[0], QLatin1Char(' ')) << "\"" << shown.toStdString() << "\"";
        }
    }

    // How many events of `type` the simulated device holds.
    static size_t EventsHeld(const DemoDevice& d, int type)
    {
        devsim::Client sim;
        if (!ConnectToSimulator(sim, d))
            return 0;
        const std::string reply = sim.Command("events mac=" + d.mac + " type=" + std::to_string(type));
        return devsim::Client::IsOk(reply) ? std::stoul(reply.substr(3)) : 0;
    }

    std::vector<DemoDevice> devices_;
    std::thread replyThread_;
    std::unique_ptr<CRegConfigTrawlmark> settings_;
    std::unique_ptr<CTrawlmarkDlg> dlg_;
};

// What a person changes in the demo stays in the demo's own settings folder: never in the
// person's own settings, which the program starts with on the real network.
TEST_F(DemoSetUp, ASettingChangedInTheDemoStaysInTheDemosOwnFolder)
{
    const QString demoConfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString ownConfig = QDir::homePath() + QStringLiteral("/.config");
    ASSERT_FALSE(demoConfig.isEmpty()) << "the demo gives the program a settings folder of its own";
    ASSERT_NE(QDir(demoConfig).canonicalPath(), QDir(ownConfig).canonicalPath());
    bool opened = false;
    ModalScript script;
    script.Then([&](QDialog& options) {
        opened = true;
        uitest::UserDriver user(options);
        user.Click(CDiscoveryOptionsDlg::IDC_DIRECT_BROADCASTS);
        user.Ok();
        return static_cast<int>(uikit::IDOK);
    });
    uitest::UserDriver(*dlg_, false).Click(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS);
    ASSERT_TRUE(opened) << "\"Discovery Options\" did not open";
    EXPECT_EQ(settings_->intEnableDirectBroadcasts, 1u);
    settings_.reset();  // saved, as at the program's end

    QFile demoFile(demoConfig + QStringLiteral("/Quorvane/Trawlmark.conf"));
    ASSERT_TRUE(demoFile.open(QIODevice::ReadOnly)) << demoFile.fileName().toStdString();
    EXPECT_TRUE(demoFile.readAll().contains("intEnableDirectBroadcasts=1")) << demoFile.fileName().toStdString();
    for (const QString& own : {ownConfig + QStringLiteral("/Quorvane"),
                               QDir::homePath() + QStringLiteral("/.local/share/Quorvane")})
        EXPECT_FALSE(QFileInfo::exists(own)) << own.toStdString() << " was written by the demo";
}

TEST_F(DemoSetUp, EveryDeviceOpensItsConfigurationAndShowsValuesInRange)
{
    ASSERT_TRUE(DiscoverAll()) << "not every demo device was found and ready after Discover";
    // The picture: the tree as Discover left it, the display family's products listed.
    for (int i = 0; i < dlg_->Tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* family = dlg_->Tree()->topLevelItem(i);
        if (family->text(0) == QStringLiteral("Jpx Multifunction Display"))
            uitest::ClickItem(dlg_->Tree(), family);
    }
    QTest::qWait(300);
    Save(*dlg_, "main_window");

    const std::string password = e2e::Env("QV_DEMO_PASSWORD");
    std::set<uint32_t> shotFamilies;
    for (const DemoDevice& d : devices_) {
        SCOPED_TRACE(d.name + " " + d.ip);
        uitest::MessageBoxRecorder boxes;  // "has not been received yet" or a refused OK fails here
        ModalScript script;
        if (d.newer) {
            // The log-in prompt: the banner's password typed, OK.
            script.Then([&](QDialog& prompt) {
                EXPECT_NE(dynamic_cast<CTrhmPassword*>(&prompt), nullptr) << prompt.metaObject()->className();
                prompt.show();
                auto* edit = uikit::FindControl<QLineEdit>(&prompt, CTrhmPassword::IDC_PASSWORD);
                if (!edit)
                    return ModalScript::Reject(prompt);
                QTest::mouseClick(edit, Qt::LeftButton);
                QTest::keyClicks(edit, QString::fromStdString(password));
                auto* ok = uikit::FindControl<QAbstractButton>(&prompt, uikit::IDC_OK);
                if (!ok)
                    return ModalScript::Accept(prompt);
                QTest::mouseClick(ok, Qt::LeftButton);
                return prompt.result() == QDialog::Accepted ? static_cast<int>(uikit::IDOK)
                                                            : static_cast<int>(uikit::IDCANCEL);
            });
        }
        const auto before = Records(d);
        bool opened = false;
        bool closedWithOk = false;
        QElapsedTimer clicked;
        qint64 openedAfterMs = -1;
        script.Then([&](QDialog& dialog) {
            opened = true;
            openedAfterMs = clicked.elapsed();
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QTest::qWait(2500);  // the device panel and the status follow the device every 2 s
            for (const std::string& field : FieldsOutOfRange(dialog))
                ADD_FAILURE() << dialog.metaObject()->className() << ": " << field;
            if (d.family == 1)
                ExpectTwelveHourWithoutLeadingZero(dialog);
            if (shotFamilies.insert(d.family).second || d.newer)
                Save(dialog, FileNameOf(d.name));
            // The dialog a kind is there for, opened from the root dialog's launcher, with
            // what it must show checked inside it.
            const bool masterClock = !d.newer && dynamic_cast<CTzk1000Dlg*>(&dialog) != nullptr;
            const std::function<void(QDialog&)> nothing;
            const struct {
                bool applies;
                int launcher;
                const char* picture;
                std::function<void(QDialog&)> inside;
                int settleMs;
            } inner[] = {
                {d.family == 2069, clockconfig::Tzk1000DlgIds::IDC_RELAY_SCHEDULE, "relay_schedule",
                 [&](QDialog& child) { ExpectRelayEventsNamedByTheDemosFile(child, script, boxes); }, 2000},
                {d.family == 2069, clockconfig::Tzk1000DlgIds::IDC_INPUT_CONTROL, "input_control",
                 [&](QDialog& child) { ExpectRelaySettingsInService(child, d, script); }, 300},
                {d.family == 2067, clockconfig::Tzk1000DlgIds::IDC_ASSIGNMENTS, "followers", nothing, 2000},
                {d.newer && d.lan == 'a', clockconfig::Tzk1000DlgIds::IDC_PTP, "ptp", nothing, 2000},
                // The first platform's PTP, on the reference that announces it.
                {masterClock && d.name == "Remote PTP server", clockconfig::Tzk1000DlgIds::IDC_PTP, "ptp", nothing,
                 2000},
                {d.newer, clockconfig::Tzk1000DlgIds::IDC_STATUS, "status",
                 [&](QDialog& child) { ExpectStatusInService(child, d, devices_); }, 0},
                {masterClock, clockconfig::Tzk1000DlgIds::IDC_STATUS, "status",
                 [&](QDialog& child) { ExpectFirstPlatformStatus(child, d); }, 0},
                {masterClock, clockconfig::Tzk1000DlgIds::IDC_DISPLAY_PROPERTIES, "display_properties",
                 [&](QDialog& child) { ExpectDisplayInService(child, d, script); }, 300},
            };
            for (const auto& in : inner) {
                if (!in.applies)
                    continue;
                auto* launcher = uikit::FindControl<QAbstractButton>(&dialog, in.launcher);
                EXPECT_TRUE(launcher && launcher->isVisible() && launcher->isEnabled()) << in.picture;
                if (!launcher || !launcher->isVisible())
                    continue;
                bool innerOpened = false;
                script.Then([&](QDialog& child) {
                    innerOpened = true;
                    child.show();
                    EXPECT_TRUE(QTest::qWaitForWindowExposed(&child));
                    QTest::qWait(in.settleMs);  // what the dialog reads from the device comes in
                    if (in.inside)
                        in.inside(child);
                    for (const std::string& field : FieldsOutOfRange(child))
                        ADD_FAILURE() << child.metaObject()->className() << ": " << field;
                    Save(child, FileNameOf(d.name) + "_" + in.picture);
                    return ModalScript::Reject(child);
                });
                QTest::mouseClick(launcher, Qt::LeftButton);
                EXPECT_TRUE(innerOpened) << in.picture;
            }
            // Closed as a user closes it. A first-platform dialog with OK to press gets
            // OK, untouched: no check may refuse what the device holds, and whatever the
            // dialog writes back is what the device held (no control changed a value).
            // One whose OK is hidden or disabled (a display, a clock, a relay controller)
            // closes with Cancel or, without one, Escape, and writes nothing either.
            uitest::UserDriver user(dialog);
            auto* ok = uikit::FindControl<QAbstractButton>(&dialog, uikit::IDC_OK);
            const bool okPressed = !d.newer && ok && ok->isVisible() && ok->isEnabled();
            if (okPressed) {
                user.Click(ok);
                EXPECT_EQ(dialog.result(), QDialog::Accepted) << "OK was refused";
            } else {
                auto* cancel = uikit::FindControl<QAbstractButton>(&dialog, uikit::IDC_CANCEL);
                if (cancel && cancel->isVisible() && cancel->isEnabled())
                    user.Click(cancel);
                else
                    user.Escape();
            }
            EXPECT_FALSE(dialog.isVisible()) << "the dialog stayed open";
            closedWithOk = okPressed;
            return dialog.result() == QDialog::Accepted ? static_cast<int>(uikit::IDOK)
                                                         : static_cast<int>(uikit::IDCANCEL);
        });
        clicked.start();
        ClickDevice(d);
        // The click runs the log-in and the dialog inside it; let anything queued finish.
        QTest::qWait(100);
        EXPECT_TRUE(opened) << "no configuration dialog opened";
        if (d.family == 4)  // the GPS model
            ExpectNtpServerStatusInService(d);
        if (d.newer)
            EXPECT_LT(openedAfterMs, 8000) << "log-in and configuration took " << openedAfterMs << " ms";
        else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto after = Records(d);
            for (const auto& [name, content] : before)
                EXPECT_EQ(after.count(name) ? after.at(name) : "", content)
                    << (closedWithOk ? "OK untouched changed " : "closing untouched changed ") << name;
        }
    }
}

// Every window of every demo device, opened as a person opens it: the device's click, then
// every button of each window that opens another (not the ones that order the device or
// the working copy about: apply, reset, defaults, jam, calibrate, ...), down to the windows
// that have none; each shown until what it reads from the device has come in, then closed
// with Cancel. No window shows an error box (a "Data Error" over the reference priorities,
// an error found in a port's configuration), none shows a value outside its field, none
// starts the fields of one column at different left edges, and no window shows a record
// whose every field it shows is zero, as on a device never set up: the demo's devices hold
// the settings of devices in service.
class DemoWindows : public DemoSetUp {
protected:
    // A button that orders something rather than opening a window.
    static bool Orders(const QAbstractButton& button)
    {
        static const QRegularExpression kOrders(
            QStringLiteral("apply|reset|default|reboot|restart|jam|calibrat|delete|remove|clear|import|export|save|"
                           "load|browse|send|test|factory|set time|set clock|now|update|enable|disable|start|stop|"
                           "\\badd\\b|\\bedit\\b|\\bnew\\b|copy|refresh|identif|locate|erase|sync to|leap|"
                           "show mac|echo|\\bup\\b|\\bdown\\b|move|standard|current"),
            QRegularExpression::CaseInsensitiveOption);
        QString text = button.text();
        text.remove(QLatin1Char('&'));
        if (text.contains(kOrders))
            return true;
        const QString name = button.objectName();
        return name == QStringLiteral("c1") || name == QStringLiteral("c2") || name == QStringLiteral("c1047");
    }

    // The records the window shows (those its controls write) that hold nothing but zeros on
    // the device (a newer-platform block past its leading word).
    static std::vector<std::string> ZeroRecordsShown(QDialog& window, const std::map<std::string, std::string>& held)
    {
        std::vector<std::string> zero;
        auto* dialog = dynamic_cast<uikit::Dialog*>(&window);
        const auto written = dialog ? dialog->BytesWritten() : std::nullopt;
        if (!written)
            return zero;
        std::set<std::string> shown;
        for (const uikit::ControlBytes& control : *written)
            for (const uikit::RecordBytes& bytes : control.bytes)
                shown.insert(bytes.record);
        // A code generator that is no UPH master (the demo's has DY-5 followers only) holds its
        // UPH master record all zero when set up: no mode, no host name, no slave.
        shown.erase("QV_OJN-UPH_MASTER");
        for (const std::string& record : shown) {
            auto it = held.find(record);
            if (it == held.end() || it->second.rfind("ok ", 0) != 0)
                continue;  // a record the simulated device does not keep under that name
            const size_t from = 3 + (record.rfind("TRHM", 0) == 0 ? 8 : 0);
            if (it->second.find_first_not_of('0', from) == std::string::npos)
                zero.push_back(record);
        }
        return zero;
    }

    // What the windows the demo is known for show agrees with the device's announcement and
    // status: an HVL6000's network configuration its name and the address it is found at
    // (so that a rename writes the interfaces as they are), a reference's receiver the three
    // constellations its status lists satellites of, its reference priorities GPS first.
    static void ExpectAgreesWithTheDevice(QDialog& window, const DemoDevice& d)
    {
        if (auto* net = dynamic_cast<CTrhmNetCfgDlg*>(&window)) {
            auto* name = uikit::FindControl<QLineEdit>(net, CTrhmNetCfgDlg::IDC_DEVICE_NAME);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text().toStdString(), d.name);
            auto* address = uikit::FindControl<IPv4AddressEdit>(net, CTrhmNetCfgDlg::kAddressIds[0][0]);
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->text().toStdString(), d.ip) << "interface 1";
        } else if (dynamic_cast<CTzk1000GpsUbloxModuleDlg*>(&window)) {
            for (int id : {CTzk1000GpsUbloxModuleDlg::IDC_GPS, CTzk1000GpsUbloxModuleDlg::IDC_GLONASS,
                           CTzk1000GpsUbloxModuleDlg::IDC_GALILEO}) {
                auto* box = uikit::FindControl<QCheckBox>(&window, id);
                EXPECT_TRUE(box && box->isChecked()) << "constellation " << id << " not ticked";
            }
        } else if (dynamic_cast<CReferencePriorityDlg*>(&window)) {
            auto* first = uikit::FindControl<QComboBox>(&window, CReferencePriorityDlg::IDC_PRIORITY_1);
            EXPECT_TRUE(first && first->currentText() == QStringLiteral("GPS")) << "priority 1";
        }
    }

    // Opens the window and, in turn, every window its buttons open; returns how many.
    int Explore(QDialog& window, const DemoDevice& d, const std::map<std::string, std::string>& held, int depth)
    {
        int opened = 1;
        const std::string name = window.metaObject()->className();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
        QTest::qWait(depth == 0 ? 1500 : 500);  // what the window reads from the device comes in
        for (const std::string& field : FieldsOutOfRange(window))
            ADD_FAILURE() << d.name << ", " << name << ": " << field;
        for (const std::string& field : Implausible(window))
            ADD_FAILURE() << d.name << ", " << name << ": " << field;
        for (const std::string& column : uitest::MisalignedFields(window))
            ADD_FAILURE() << d.name << ", " << name << ": " << column;
        for (const std::string& record : ZeroRecordsShown(window, held))
            ADD_FAILURE() << d.name << ", " << name << " shows " << record
                          << " all zero, as on a device never set up";
        ExpectAgreesWithTheDevice(window, d);
        // The administrative functions order the device (reboot, factory defaults, time):
        // opened, not explored.
        if (depth < 4 && !dynamic_cast<CTzk1000AdministrativeDlg*>(&window)) {
            std::vector<QPointer<QAbstractButton>> buttons;
            for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
                if (qobject_cast<QPushButton*>(b) && b->window() == &window)
                    buttons.emplace_back(b);
            for (const QPointer<QAbstractButton>& b : buttons) {
                if (!b || !b->isVisible() || !b->isEnabled() || Orders(*b))
                    continue;
                const int before = windowsOpened_;
                path_.push_back(b->text().remove(QLatin1Char('&')).toStdString());
                QTest::mouseClick(b.data(), Qt::LeftButton);
                QTest::qWait(50);
                path_.pop_back();
                opened += windowsOpened_ - before;
            }
        }
        window.reject();
        return opened;
    }

    int windowsOpened_ = 0;
    std::vector<std::string> path_;
};

TEST_F(DemoWindows, EveryWindowOfEveryDeviceShowsADeviceInServiceWithoutAnErrorBox)
{
    ASSERT_TRUE(DiscoverAll()) << "not every demo device was found and ready after Discover";
    const std::string password = e2e::Env("QV_DEMO_PASSWORD");
    for (const DemoDevice& d : devices_) {
        SCOPED_TRACE(d.name + " " + d.ip);
        // Any box fails here, but the program's word that the device has no module of the
        // kind a button is for ("Feature Unavailable": a code-signal generator has no pulse
        // output), which a device in service gives as well.
        auto previousBoxes = uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title,
                                                             unsigned) {
            if (title != QStringLiteral("Feature Unavailable"))
                ADD_FAILURE() << "message box \"" << title.toStdString() << "\": " << text.toStdString();
            return static_cast<int>(uikit::IDCANCEL);
        });
        const auto held = Records(d);
        std::set<std::string> seen;
        int windows = 0;
        auto previous = uikit::SetModalHook([&](QDialog& dialog) {
            if (auto* prompt = dynamic_cast<CTrhmPassword*>(&dialog)) {
                prompt->show();
                auto* edit = uikit::FindControl<QLineEdit>(prompt, CTrhmPassword::IDC_PASSWORD);
                auto* ok = uikit::FindControl<QAbstractButton>(prompt, uikit::IDC_OK);
                if (!edit || !ok)
                    return ModalScript::Reject(*prompt);
                QTest::mouseClick(edit, Qt::LeftButton);
                QTest::keyClicks(edit, QString::fromStdString(password));
                QTest::mouseClick(ok, Qt::LeftButton);
                return prompt->result() == QDialog::Accepted ? static_cast<int>(uikit::IDOK)
                                                             : static_cast<int>(uikit::IDCANCEL);
            }
            ++windowsOpened_;
            std::string where;
            for (const std::string& step : path_)
                where += " > " + step;
            SCOPED_TRACE(std::string(dialog.metaObject()->className()) + where);
            seen.insert(dialog.metaObject()->className());
            windows += 1;
            Explore(dialog, d, held, static_cast<int>(path_.size()));
            return static_cast<int>(uikit::IDCANCEL);
        });
        ClickDevice(d);
        QTest::qWait(100);
        uikit::SetModalHook(previous);
        uikit::SetMessageBoxHandler(previousBoxes);
        EXPECT_GT(windows, 1) << "the device's configuration and the windows it opens";
        std::string list;
        for (const std::string& c : seen)
            list += " " + c;
        std::printf("%s: %d windows:%s\n", d.name.c_str(), windows, list.c_str());
    }
}

}  // namespace
