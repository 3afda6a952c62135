// "Set Time/Date" on simulated devices in the private test network, as a user meets it:
// the device's menu, the question, the password, then the time dialog the device takes;
// what arrives at the device is read back from the simulator.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/senders.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/timedate/settime.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

using e2e::SimDevice;

const SimDevice kClock{"192.0.2.50", "02:51:c0:00:02:32", "family=2048 device=1 name=time-clock password=tenchars12"};
const SimDevice kTc12{"192.0.2.51", "02:51:c0:00:02:33", "family=4 device=2 fw=1.2.0 name=tc-server-12 burst=on,again=full"};
const SimDevice kTc11{"192.0.2.52", "02:51:c0:00:02:34", "family=4 device=2 fw=1.1.0 name=tc-server-11"};
const SimDevice kNewer{"192.0.2.53", "02:51:c0:00:02:35",
                       "family=2072 device=1 platform=newer name=time-ref password=newer-pw1"};
const SimDevice* const kDevices[] = {&kClock, &kTc12, &kTc11, &kNewer};

constexpr int kSetTimeRequest = 6;
constexpr int kSequenceRequest = 3;
constexpr int kAnnouncementRequest = 1;

// Types into an edit of the dialog as a user would.
void TypeInto(QDialog& d, int id, const char* text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

// The time a set-time request carries: payload bytes 12-20 (year and milliseconds
// big-endian), as UTC.
QDateTime SentTime(const e2e::Heard& h)
{
    const std::string p = h.Payload();
    const auto byte = [&](size_t i) { return std::stoi(p.substr(2 * i, 2), nullptr, 16); };
    return QDateTime(QDate(byte(12) * 256 + byte(13), byte(14), byte(15)),
                     QTime(byte(16), byte(17), byte(18), byte(19) * 256 + byte(20)), Qt::UTC);
}

class SetTimeOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        AddToLanA(kDevices);
        if (e2e::InNetwork())
            Ok(std::string("set-section mac=") + kTc12.mac + " name=SEQ_2 at=0 hex=00" "0506" "01" "ef010203");
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        StartAndDiscover(replyThread_, kDevices);
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // The main window's commands with `device` selected.
    std::unique_ptr<DeviceCommands> CommandsFor(std::shared_ptr<CNetAppliance> device)
    {
        DeviceCommands::Host host;
        host.window = &window_;
        host.selectedDevice = [device] { return device; };
        host.password = &password_;
        host.productionMode = [] { return false; };
        return std::make_unique<DeviceCommands>(host);
    }

    // A right click on the device, "Set Time/Date" chosen from its menu, Yes to the
    // question; the prompts and dialogs that follow are answered by `steps`, and the
    // boxes after the question are answered OK and kept in `after`.
    void SetTimeFromMenu(const SimDevice& sim, std::vector<ModalScript::Step> steps,
                         std::vector<uitest::RecordedBox>* after = nullptr)
    {
        const std::shared_ptr<CNetAppliance> device = Find(sim);
        ASSERT_TRUE(device);
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);
        if (after)
            boxes.Expect(uikit::IDOK);
        ModalScript script;
        for (ModalScript::Step& step : steps)
            script.Then(std::move(step));
        const std::unique_ptr<DeviceCommands> commands = CommandsFor(device);
        std::unique_ptr<QMenu> menu = commands->PrepareContextMenu();
        ASSERT_TRUE(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Set Time/Date")
                chosen = a;
        ASSERT_NE(chosen, nullptr) << "the menu offers Set Time/Date";
        const int id = chosen->data().toInt();
        menu.reset();
        commands->OnCommand(id);
        if (after)
            after->assign(boxes.Boxes().begin() + std::min<size_t>(1, boxes.Boxes().size()), boxes.Boxes().end());
        ASSERT_EQ(boxes.Boxes().size(), after ? 1u + after->size() : 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kSetTimeDateQuestion);
        EXPECT_EQ(boxes.Boxes()[0].title, kSetTimeDateTitle);
        EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_YESNOCANCEL | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    }

    static std::vector<e2e::Heard> WaitForSetTime(const SimDevice& d)
    {
        const auto end = std::chrono::steady_clock::now() + milliseconds(3000);
        while (e2e::ReceivedCommandBy(d.mac, kSetTimeRequest).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(milliseconds(20));
        return e2e::ReceivedCommandBy(d.mac, kSetTimeRequest);
    }

    // The password prompt answered as typed.
    static ModalScript::Step TypePassword(const char* password)
    {
        return [password](QDialog& d) {
            EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
            TypeInto(d, CGetPassword::IDC_PASSWORD, password);
            return ModalScript::Accept(d);
        };
    }

    // The time dialog, which must be of class Dialog and owned by the main window, filled
    // by `fill` and then "&Set Now".
    template <class Dialog>
    ModalScript::Step SetNowIn(std::function<void(QDialog&)> fill = {})
    {
        return [this, fill](QDialog& d) {
            EXPECT_NE(dynamic_cast<Dialog*>(&d), nullptr) << d.metaObject()->className();
            EXPECT_EQ(d.parentWidget(), &window_) << "owned by the main window";
            if (fill)
                fill(d);
            return ModalScript::Accept(d);
        };
    }

    QWidget window_;
    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(SetTimeOnNetwork, SetNowSendsThePcClockInUtcWithTheWholePassword)
{
    SetTimeFromMenu(kClock, {TypePassword("tenchars12"), SetNowIn<CSetTime>()});  // with the PC clock
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::vector<e2e::Heard> sent = WaitForSetTime(kClock);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Payload().substr(0, 24), e2e::Hex("tenchars12") + "0000") << "all ten characters";
    const QDateTime time = SentTime(sent[0]);
    ASSERT_TRUE(time.isValid()) << sent[0].Payload();
    EXPECT_LE(std::abs(time.msecsTo(now)), 1000) << time.toString(Qt::ISODateWithMs).toStdString();
}

TEST_F(SetTimeOnNetwork, CustomSendsExactlyTheTypedTime)
{
    SetTimeFromMenu(kClock, {TypePassword("tenchars12"), SetNowIn<CSetTime>([](QDialog& d) {
                                 uikit::FindControl<QRadioButton>(&d, CSetTime::IDC_CUSTOM)->click();
                                 for (const auto& [id, keys] :
                                      {std::pair<int, const char*>{CSetTime::IDC_TIME, "235958"},
                                       std::pair<int, const char*>{CSetTime::IDC_DATE, "12312030"}}) {
                                     auto* e = uikit::FindControl<shellctl::CDaysTimeEdit>(&d, id);
                                     e->setCursorPosition(0);
                                     QTest::keyClicks(e, keys);
                                 }
                             })});
    const std::vector<e2e::Heard> sent = WaitForSetTime(kClock);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SentTime(sent[0]), QDateTime(QDate(2030, 12, 31), QTime(23, 59, 58, 0), Qt::UTC));
}

TEST_F(SetTimeOnNetwork, TimeCodeServerGetsItsModeThenTheTime)
{
    const auto start = std::chrono::steady_clock::now();
    // No password: the server asks none.
    SetTimeFromMenu(kTc12, {SetNowIn<CSetTimeTc>([](QDialog& d) {
                        uikit::FindControl<QCheckBox>(&d, CSetTimeTc::IDC_IGNORE_YEAR)->click();
                        uikit::FindControl<QRadioButton>(&d, CSetTimeTc::IDC_CUSTOM)->click();
                        TypeInto(d, CSetTimeTc::IDC_HOURS, "08");
                        TypeInto(d, CSetTimeTc::IDC_MINUTES, "15");
                        TypeInto(d, CSetTimeTc::IDC_SECONDS, "30");
                        TypeInto(d, CSetTimeTc::IDC_MONTH, "06");
                        TypeInto(d, CSetTimeTc::IDC_DAY, "15");
                        TypeInto(d, CSetTimeTc::IDC_YEAR, "2040");
                    })});
    EXPECT_GE(std::chrono::steady_clock::now() - start, kConfigurationToTimeDelay)
        << "the time waits for the configuration";

    ASSERT_EQ(WaitForSetTime(kTc12).size(), 1u);
    const std::vector<e2e::Heard> all = e2e::ReceivedBy(kTc12.mac);
    // The server sent sequences 0 and 1 only: it is asked for its announcement first (which
    // makes it send its sequences), and its sequence 2 goes out as it holds it, with the mode.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].Command(), kAnnouncementRequest);
    std::vector<e2e::Heard> heard;
    std::vector<int> order;
    for (const e2e::Heard& h : all)
        if (h.Command() != kAnnouncementRequest) {
            heard.push_back(h);
            order.push_back(h.Command());
        }
    ASSERT_EQ(order, (std::vector<int>{kSequenceRequest, kSetTimeRequest}));
    // Sequence number 2 at byte 12, the mode "ignore the year" as its first byte.
    EXPECT_EQ(heard[0].Payload().substr(24, 4), "0202");
    const std::string reply = Ok(std::string("section mac=") + kTc12.mac + " name=SEQ_2");
    const std::string held = reply.substr(reply.rfind(' ') + 1);
    EXPECT_EQ(heard[0].Payload().substr(28, held.size() - 2), held.substr(2)) << "the rest as the server holds it";
    EXPECT_EQ(SentTime(heard[1]), QDateTime(QDate(2040, 6, 15), QTime(8, 15, 30, 0), Qt::UTC));
}

TEST_F(SetTimeOnNetwork, TimeCodeServerBefore12GetsThePlainDialog)
{
    SetTimeFromMenu(kTc11, {SetNowIn<CSetTime>()});
    ASSERT_EQ(WaitForSetTime(kTc11).size(), 1u);
    EXPECT_TRUE(e2e::ReceivedCommandBy(kTc11.mac, kSequenceRequest).empty()) << "no configuration before the time";
}

// "Set Now" ends on the device's answer, never on a fixed wait: a refusal that devsim
// holds back until it hears the discovery sent behind the time still says that the time
// was not set, also when it comes after the discovery's answer (a device or path that does
// not keep its answers in order), and a device that answers nothing at all gets a
// "Communication Error" box; either way the dialog stays.
TEST_F(SetTimeOnNetwork, SetNowEndsOnTheAnswerHoweverLate)
{
    struct Case {
        const char* name;
        const char* password;
        std::string fault;  // devsim's control line, given the clock's "mac=M"
        std::string undo;
        const char* title;
        const char* text;
    };
    const std::string mac = std::string(" mac=") + kClock.mac;
    const Case cases[] = {
        {"late refusal", "wrong1", "fault" + mac + " hold=1", "fault" + mac + " hold=off", "Password Error",
         "Password authentication error on device time-clock\n\nThe device refused the password: the time was "
         "not set."},
        // Held until a second discovery: the first one's answer comes before it.
        {"refusal after the discovery's answer", "wrong1", "fault" + mac + " hold=1 hold-kind=refusals hold-skip=1",
         "fault" + mac + " hold=off", "Password Error",
         "Password authentication error on device time-clock\n\nThe device refused the password: the time was "
         "not set."},
        {"no answer", "tenchars12", "silence" + mac + " on", "silence" + mac + " off", "Communication Error",
         "Device time-clock did not answer.\n\nNot confirmed: The time.  Your changes are kept: check that the "
         "device is on the network and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ok(std::string("received mac=") + kClock.mac + " clear");
        bool stayed = false;
        std::vector<uitest::RecordedBox> after;
        SetTimeFromMenu(kClock,
                        {TypePassword(c.password),
                         [&](QDialog& d) {
                             Ok(c.fault);
                             stayed = ModalScript::Accept(d) == uikit::IDCANCEL;
                             Ok(c.undo);
                             return ModalScript::Reject(d);
                         }},
                        &after);
        EXPECT_TRUE(stayed) << "the dialog stays";
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(after[0].text.toStdString(), c.text);
        EXPECT_EQ(e2e::ReceivedCommandBy(kClock.mac, kSetTimeRequest).size(), 1u);
    }
}

TEST_F(SetTimeOnNetwork, NoAnswerOtherThanYesSendsNothing)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDNO);
    ModalScript script;  // no password prompt, no dialog
    CommandsFor(device)->OnCommand(ID_SET_TIME_DATE);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(e2e::ReceivedCommandBy(kClock.mac, kSetTimeRequest).empty());
}

TEST_F(SetTimeOnNetwork, NewerPlatformLogsInBeforeTheQuestion)
{
    auto device = Find(kNewer);
    ASSERT_TRUE(device && device->IsTarnholm());
    MessageBoxRecorder boxes;
    ModalScript script;
    script.Then([&boxes](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTrhmPassword*>(&d), nullptr) << d.metaObject()->className();
        EXPECT_TRUE(boxes.Boxes().empty()) << "the log-in comes first";
        TypeInto(d, CTrhmPassword::IDC_PASSWORD, "newer-pw1");
        boxes.Expect(uikit::IDCANCEL);
        return ModalScript::Accept(d);
    });
    CommandsFor(device)->OnCommand(ID_SET_TIME_DATE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, kSetTimeDateTitle);
    EXPECT_TRUE(e2e::ReceivedCommandBy(kNewer.mac, kSetTimeRequest).empty());
}

}  // namespace
