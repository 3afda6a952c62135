// The time-code generator and reader on simulated clocks in the private test network, as a
// user reaches them: a click on the clock, "Output Control" or "Input Control", the
// module's button, the dialog, OK, then Apply in the configuration dialog. Generator B of
// a KQ1000 goes out in TC_GEN with the password, its custom offset set through the hub,
// generator A's bytes untouched, and the verification ends without a word; "Jam Sync Drop
// Frame" sends request 61 and the device's acknowledgement brings the notice; "Calibrate
// Now" sends request 43 with the password, and on a newer-platform device (after its
// log-in has brought the sections the reader's button reads) encrypted, opening with the
// guard word. On a clock whose records hold what the controls cannot show, an untouched
// OK leaves Apply grey and one field edited goes out alone; a choice the dialog makes in
// answer to the person's own (a coded expression that picks the time, "Custom Settings"
// that picks Custom) goes out with it.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "case_name.h"
#include "choose_entry.h"
#include "config_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/dispatcher.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/timecode/tcgmoduledlg.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace clockconfig;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

constexpr char kPassword[] = "tcgpass";
const SimDevice kKq1000{"192.0.2.90", "02:51:c0:00:02:90",
                        "family=2068 device=1 fw=4.2.2 name=kq1000 password=tcgpass burst=full"};
const SimDevice kReference{"192.0.2.91", "02:51:c0:00:02:91",
                           "family=2063 device=1 fw=5.11.58 name=hvl5000 password=tcgpass burst=full"};
// A newer-platform reference with the reader option (option byte 0, bit 5).
const SimDevice kNewerRef{"192.0.2.92", "02:51:c0:00:02:92",
                          "family=2072 device=1 platform=newer name=hvl6000 password=tcgpass options=20 burst=full"};
const SimDevice* const kDevices[] = {&kKq1000, &kReference, &kNewerRef};

// CFG_1 bytes 4-75: the advanced generator (258) in slot 0, a reader (0x200) in slot 1.
std::string ModuleTableHex()
{
    return "0201" + std::string(20, '0') + "0002" + std::string(20, '0') + std::string(4 * 24, '0');
}

ModalScript::Step EnterPassword()
{
    return [](QDialog& prompt) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&prompt), nullptr) << prompt.metaObject()->className();
        uikit::FindControl<QLineEdit>(&prompt, CGetPassword::IDC_PASSWORD)->setText(QString::fromLatin1(kPassword));
        return ModalScript::Accept(prompt);
    };
}

class TimeCodeOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        for (const SimDevice* d : kDevices) {
            Ok(std::string("set-section mac=") + d->mac + " name=CFG_1 at=4 hex=" + ModuleTableHex());
            // Both generators on SMPTE 30, UTC, jam at 02:10.
            std::string entry(2 * 64, '0');
            entry.replace(2 * 1, 2, "01");
            entry.replace(2 * 4, 2, "1e");
            entry.replace(2 * 50, 4, "020a");
            Ok(std::string("set-section mac=") + d->mac + " name=TC_GEN at=12 hex=" + entry + entry);
            // The reader feature installed: Input Control offers the reader and its
            // calibration group is enabled.
            Ok(std::string("set-section mac=") + d->mac + " name=TC_READ at=12 hex=01");
        }
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }

    static std::shared_ptr<CTzk1000NetAppliance> Live(const SimDevice& d)
    {
        return std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(d.mac));
    }

    // Input Control, "Time Code Reader", "Calibrate Now" (with the password prompt when
    // the device has none remembered); what the device heard from the click. A newer-
    // platform device would log in with `logIn` first.
    std::vector<e2e::Heard> Calibrate(const SimDevice& d, const std::shared_ptr<CTzk1000NetAppliance>& live,
                                      const char* logIn)
    {
        std::vector<e2e::Heard> heard;
        const bool opened = InRootDialog(
            live,
            [&](CTzk1000Dlg& root, ModalScript& script) {
                script.Then([&](QDialog& input) {
                    auto* button = uikit::FindControl<QPushButton>(&input, CTzk1000InputControlDlg::IDC_TIME_CODE_READER);
                    EXPECT_TRUE(button && !button->isHidden()) << "\"Time Code Reader\" is offered";
                    script.Then([&](QDialog& reader) {
                        EXPECT_NE(dynamic_cast<CTzk1000TcrModuleDlg*>(&reader), nullptr)
                            << reader.metaObject()->className();
                        Ok(std::string("received mac=") + d.mac + " clear");
                        if (live->RequiresPassword() && live->GetPassword().empty())
                            script.Then(EnterPassword());
                        uikit::FindControl<QPushButton>(&reader, CTzk1000TcrModuleDlg::IDC_CALIBRATE_NOW)->click();
                        WaitFor([&] { return !e2e::ReceivedBy(d.mac).empty(); }, std::chrono::milliseconds(2000));
                        heard = e2e::ReceivedBy(d.mac);
                        return ModalScript::Reject(reader);
                    });
                    if (button)
                        button->click();
                    return ModalScript::Reject(input);
                });
                root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
                return static_cast<int>(uikit::IDCANCEL);
            },
            logIn);
        EXPECT_TRUE(opened);
        return heard;
    }
};

TEST_F(TimeCodeOnNetwork, GeneratorBWithACustomOffsetGoesOutWithThePasswordAndVerifiesSilently)
{
    auto live = Live(kKq1000);
    ASSERT_TRUE(live);
    const auto generatorA = std::vector<uint8_t>(live->TcGen.begin() + 12, live->TcGen.begin() + 76);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Custom": are you sure?
    timedate::DstRule offset{};
    std::vector<e2e::Heard> heard;
    const bool opened = InRootDialog(live, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&](QDialog& output) {
            auto* b = uikit::FindControl<QPushButton>(&output, CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR_B);
            EXPECT_TRUE(b && !b->isHidden()) << "\"Time Code Generator B\" is offered";
            script.Then(EnterPassword());
            script.Then(uitest::Driven([&](uitest::UserDriver& gen) {
                EXPECT_NE(dynamic_cast<CTzkTcgModuleDlg*>(&gen.Window()), nullptr)
                    << gen.Window().metaObject()->className();
                gen.ChooseComboText(CTzkTcgModuleDlg::IDC_TYPE, QStringLiteral("SMPTE 25 frames per second"));
                gen.Click(CTzkTcgModuleDlg::IDC_CUSTOM);
                script.Then([&](QDialog& hub) {
                    EXPECT_NE(dynamic_cast<CTzk1000CustomOffsetDlg*>(&hub), nullptr);
                    script.Then([](QDialog& dst) {
                        uikit::FindControl<QPushButton>(&dst, CDstDlg::IDC_EU)->click();
                        return ModalScript::Accept(dst);
                    });
                    uikit::FindControl<QPushButton>(&hub, CTzk1000CustomOffsetDlg::IDC_DAYLIGHT_SAVING)->click();
                    script.Then([](QDialog& tz) {
                        auto* dialog = dynamic_cast<CTzDlg*>(&tz);
                        auto* list = uikit::FindControl<QListWidget>(&tz, CTzDlg::IDC_ZONES);
                        for (int i = 0; dialog && i < list->count(); ++i)
                            if (dialog->Zones()[static_cast<size_t>(i)].key == "Europe/Berlin")
                                list->setCurrentRow(i);
                        return ModalScript::Accept(tz);
                    });
                    uikit::FindControl<QPushButton>(&hub, CTzk1000CustomOffsetDlg::IDC_TIME_ZONE)->click();
                    offset = dynamic_cast<CTzk1000CustomOffsetDlg&>(hub).Record();
                    return ModalScript::Accept(hub);
                });
                gen.Click(CTzkTcgModuleDlg::IDC_CUSTOM_SETTINGS);
                gen.Ok();
            }));
            if (b)
                b->click();
            return ModalScript::Accept(output);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
        Ok(std::string("received mac=") + kKq1000.mac + " clear");
        script.Then(EnterPassword());
        PressApply(root);
        heard = e2e::ReceivedBy(kKq1000.mac);
        return static_cast<int>(uikit::IDOK);
    });
    ASSERT_TRUE(opened);
    const std::vector<e2e::Heard> writes = e2e::AfterTheRead(heard);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].Command(), 11);
    const std::string payload = writes[0].Payload();
    ASSERT_EQ(payload.size(), 2 * 140u);
    EXPECT_EQ(payload.substr(0, 2 * 12), e2e::Hex(std::string(kPassword) + std::string(12 - sizeof kPassword + 1, '\0')));
    EXPECT_EQ(payload.substr(2 * 12, 2 * 64), e2e::Hex(std::string(generatorA.begin(), generatorA.end())))
        << "generator A as it was";
    EXPECT_EQ(payload.substr(2 * 77, 2), "01") << "SMPTE";
    EXPECT_EQ(payload.substr(2 * 80, 2), "19") << "25 frames";
    EXPECT_EQ(payload.substr(2 * 82, 2), "02") << "custom offset";
    EXPECT_EQ(payload.substr(2 * 83, 2 * 41), e2e::Hex(std::string(offset.begin(), offset.end())));
    EXPECT_EQ(static_cast<int32_t>(corva::le32(offset, 1)), 3600) << "Berlin's standard offset";

    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(live->TcGen[82], 2);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "only the question";
}

TEST_F(TimeCodeOnNetwork, JamSyncDropFrameSendsRequest61AndTheAcknowledgementBringsTheNotice)
{
    auto live = Live(kReference);
    ASSERT_TRUE(live);
    std::mutex mutex;
    std::vector<std::string> notices;
    CV_SetNoticeCallback([&](const std::string&, const std::string& title, uint32_t) {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(title);
    });
    std::vector<e2e::Heard> heard;
    const bool opened = InRootDialog(live, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&](QDialog& output) {
            script.Then([&](QDialog& gen) {
                uitest::Choose(*uikit::FindControl<QComboBox>(&gen, CTzkTcgModuleDlg::IDC_TYPE),
                               QStringLiteral("SMPTE Drop Frame"));
                Ok(std::string("received mac=") + kReference.mac + " clear");
                script.Then(EnterPassword());
                uikit::FindControl<QPushButton>(&gen, CTzkTcgModuleDlg::IDC_JAM_NOW)->click();
                WaitFor([&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return !notices.empty();
                }, std::chrono::milliseconds(3000));
                heard = e2e::ReceivedBy(kReference.mac);
                return ModalScript::Reject(gen);
            });
            uikit::FindControl<QPushButton>(&output, CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR)->click();
            return ModalScript::Reject(output);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
        return static_cast<int>(uikit::IDCANCEL);
    });
    CV_SetNoticeCallback(nullptr);
    ASSERT_TRUE(opened);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Command(), 61);
    EXPECT_EQ(heard[0].Payload(), e2e::Hex("tcgp"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TimeCodeOnNetwork, CalibrateNowSendsRequest43WithThePassword)
{
    auto live = Live(kReference);
    ASSERT_TRUE(live);
    const auto heard = Calibrate(kReference, live, nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Command(), 43);
    EXPECT_EQ(heard[0].Payload(), e2e::Hex(std::string(kPassword) + std::string(16 - sizeof kPassword + 1, '\0')));
}

TEST_F(TimeCodeOnNetwork, CalibrateNowOnTheNewerPlatformSendsRequest43EncryptedWithTheGuardWord)
{
    auto live = Live(kNewerRef);
    ASSERT_TRUE(live);
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(live.get());
    ASSERT_NE(newer, nullptr);
    // Only a log-in gives the program the key to read the encrypted sections; the device
    // sends them again after it, and the module table and TC_READ come with them.
    ASSERT_TRUE(LogIn(*newer, kPassword, [&] {
        return live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 1].IsSet() &&
               live->ReplyEvents[CTzk1000NetAppliance::kKeyTcRead].IsSet();
    })) << "CFG_1 and TC_READ arrived after the log-in";
    EXPECT_EQ(live->TcRead[12], 1);

    const auto heard = Calibrate(kNewerRef, live, kPassword);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Command(), 43);
    EXPECT_EQ(heard[0].Get("kind"), "newer");
    EXPECT_FALSE(heard[0].Get("iv").empty()) << "encrypted";
    EXPECT_EQ(heard[0].Get("guard"), "1");
    std::array<uint8_t, 4> guard{};
    corva::setLe32(guard, 0, corva::CmdGuardWord());
    EXPECT_EQ(heard[0].Get("plain"), e2e::Hex(std::string(guard.begin(), guard.end()) + std::string(12, '\0')));
}

// ---- acts on records the controls cannot show ----

// A clock of its own, so that the records each case sets are the ones the dialog opens on.
const SimDevice kActsClock{"192.0.2.93", "02:51:c0:00:02:93",
                           "family=2063 device=1 fw=5.11.58 name=actsclock password=tcgpass burst=full"};

enum class Opened { Generator, Reader };

struct ActsCase {
    std::string name;
    Opened dialog;
    std::vector<std::pair<size_t, uint8_t>> record;  // TC_GEN or TC_READ bytes as the device holds them
    std::function<void(uitest::UserDriver&, ModalScript&)> act;  // before OK
    // What Apply sends: the record's bytes by offset; empty: Apply stays grey, nothing sent.
    std::vector<std::pair<size_t, uint8_t>> sent;
    std::vector<QString> boxes = {};  // the titles of the boxes the act brings, answered OK
};

void PrintTo(const ActsCase& c, std::ostream* os) { *os << c.name; }

class TimeCodeActsOnNetwork : public clocktest::ConfigDialogOnNetwork,
                              public ::testing::WithParamInterface<ActsCase> {
protected:
    static void SetUpTestSuite()
    {
        const SimDevice* const devices[] = {&kActsClock};
        if (!PrepareLanA(devices))
            return;
        Ok(std::string("set-section mac=") + kActsClock.mac + " name=CFG_1 at=4 hex=" + ModuleTableHex());
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        const char* section = GetParam().dialog == Opened::Generator ? "TC_GEN" : "TC_READ";
        const size_t size = GetParam().dialog == Opened::Generator ? 140 : 134;
        // The record from byte 12 on: zero but for the case's bytes; the reader installed.
        std::vector<uint8_t> record(size - 12, 0);
        if (GetParam().dialog == Opened::Reader)
            record[0] = 1;
        for (const auto& [at, value] : GetParam().record)
            record[at - 12] = value;
        SetRecord(kActsClock, section, 12, record);
        Start({&kActsClock});
    }
};

TEST_P(TimeCodeActsOnNetwork, OkThenApplySendsOnlyWhatWasEdited)
{
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(kActsClock.mac));
    ASSERT_TRUE(live);
    const bool generator = GetParam().dialog == Opened::Generator;
    MessageBoxRecorder boxes;  // a refusal would keep the dialog open
    for (size_t i = 0; i < GetParam().boxes.size(); ++i)
        boxes.Expect(uikit::IDOK);
    bool lit = false;
    std::vector<e2e::Heard> heard;
    const bool opened = InRootDialog(live, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([&](uitest::UserDriver& opener) {
            script.Then(uitest::Driven([&](uitest::UserDriver& dialog) {
                GetParam().act(dialog, script);
                dialog.Ok();
            }));
            opener.Click(generator ? static_cast<int>(CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR)
                                   : static_cast<int>(CTzk1000InputControlDlg::IDC_TIME_CODE_READER));
            opener.Ok();
        }));
        root.Control<QPushButton>(generator ? CTzk1000Dlg::IDC_OUTPUT_CONTROL : CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
        Ok(std::string("received mac=") + kActsClock.mac + " clear");
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        lit = WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(1500));
        if (lit) {
            script.Then(EnterPassword());
            apply->click();
            WaitFor([&] { return !e2e::ReceivedBy(kActsClock.mac).empty(); }, std::chrono::milliseconds(2000));
        }
        heard = e2e::ReceivedBy(kActsClock.mac);
        return static_cast<int>(uikit::IDCANCEL);
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(boxes.Boxes().size(), GetParam().boxes.size());
    for (size_t i = 0; i < boxes.Boxes().size(); ++i)
        EXPECT_EQ(boxes.Boxes()[i].title, GetParam().boxes[i]);
    if (GetParam().sent.empty()) {
        EXPECT_FALSE(lit) << "Apply stays grey";
        EXPECT_TRUE(heard.empty()) << heard.size() << " request(s) sent";
        return;
    }
    ASSERT_TRUE(lit) << "Apply came on";
    const std::vector<e2e::Heard> writes = e2e::AfterTheRead(heard);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Command(), generator ? 11 : 12);
    const std::string payload = writes[0].Payload();
    ASSERT_EQ(payload.size(), 2 * (generator ? 140u : 134u));
    // Every byte from 12 on is the device's own but for the case's edits.
    std::vector<uint8_t> expected(generator ? 140 : 134, 0);
    if (!generator)
        expected[12] = 1;
    for (const auto& [at, value] : GetParam().record)
        expected[at] = value;
    for (const auto& [at, value] : GetParam().sent)
        expected[at] = value;
    for (size_t at = 12; at < expected.size(); ++at)
        EXPECT_EQ(payload.substr(2 * at, 2), e2e::Hex(std::string(1, static_cast<char>(expected[at])))) << "byte " << at;
}

void Untouched(uitest::UserDriver&, ModalScript&) {}

// SMPTE at a rate no entry names (shown as 30 frames) with an encoding no entry names
// (shown as Leitch).
const std::vector<std::pair<size_t, uint8_t>> kSmpteRate10{{13, 1}, {16, 10}, {17, 6}};
// IRIG-B DCLS as the device stores it, no control bits, UTC.
const std::vector<std::pair<size_t, uint8_t>> kIrigB{{13, 0x10}, {14, 1}, {17, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeCodeActsOnNetwork,
    ::testing::Values(
        ActsCase{"GeneratorUntouchedOverSmpteRate10", Opened::Generator, kSmpteRate10, Untouched, {}},
        ActsCase{"GeneratorJamHourOnlyOverSmpteRate10", Opened::Generator, kSmpteRate10,
                 [](uitest::UserDriver& gen, ModalScript&) {
                     gen.TypeInto(CTzkTcgModuleDlg::IDC_JAM_HOUR, QStringLiteral("5"));
                 },
                 {{62, 5}}},
        ActsCase{"GeneratorUntouchedOverCodedExpression30", Opened::Generator, {{13, 0x10}, {14, 1}, {17, 30}},
                 Untouched, {}},
        // The coded expression IEEE 1344 checks Local Time and the five control functions.
        ActsCase{"GeneratorIeee1344ChoosesLocalTime", Opened::Generator, kIrigB,
                 [](uitest::UserDriver& gen, ModalScript&) {
                     // Opened with F4 and the entry clicked in the list.
                     auto* coded = gen.Control<QComboBox>(CTzkTcgModuleDlg::IDC_CODED_EXPRESSION);
                     gen.Click(coded);
                     gen.Key(Qt::Key_F4);
                     gen.ClickRow(coded->view(), coded->findText(QString::fromLatin1(kTcgIeee1344)));
                 },
                 {{17, 20}, {18, 1}, {61, 0xF8}}},
        // Any other expression picks UTC, also over a reference no radio button names
        // (shown as UTC already); chosen with the keys.
        ActsCase{"GeneratorOtherExpressionOverReference7ChoosesUtc", Opened::Generator,
                 {{13, 0x10}, {14, 1}, {17, 0}, {18, 7}, {61, 0x18}},
                 [](uitest::UserDriver& gen, ModalScript&) {
                     gen.ChooseComboText(CTzkTcgModuleDlg::IDC_CODED_EXPRESSION, QStringLiteral("2 - BCDtoy"));
                 },
                 {{17, 18}, {18, 0}, {61, 0}}},
        // An MM/DD/YY date encoding picks local time, with a word why.
        ActsCase{"GeneratorMmDdYyEncodingChoosesLocalTime", Opened::Generator, {{13, 1}, {16, 30}, {17, 1}},
                 [](uitest::UserDriver& gen, ModalScript&) {
                     gen.ChooseComboText(CTzkTcgModuleDlg::IDC_ENCODING,
                                         QStringLiteral("SMPTE 309M - MM/DD/YY date, time zone included"));
                 },
                 {{17, 2}, {18, 1}},
                 {QStringLiteral("Local Time Selected")}},
        // Another type puts the time to generate back to UTC.
        ActsCase{"GeneratorTypeChoiceSetsUtc", Opened::Generator, {{13, 1}, {16, 30}, {17, 1}, {18, 1}},
                 [](uitest::UserDriver& gen, ModalScript&) {
                     gen.ChooseComboText(CTzkTcgModuleDlg::IDC_TYPE, QStringLiteral("SMPTE 25 frames per second"));
                 },
                 {{16, 25}, {18, 0}}},
        // "Custom Settings" checks Custom before it opens the offset (left as it was).
        ActsCase{"ReaderCustomSettingsChoosesCustom", Opened::Reader, {{15, 0}, {62, 60}},
                 [](uitest::UserDriver& reader, ModalScript& script) {
                     script.Then(uitest::Driven([](uitest::UserDriver& hub) { hub.Ok(); }));
                     reader.Click(CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS);
                 },
                 {{15, 2}}},
        // Manual calibration with a gain of 0, no re-calibration time, an offset beyond a
        // second (0x77359400 = 2000000000), a VITC code no line pair has.
        ActsCase{"ReaderUntouchedOverRefusedEntries", Opened::Reader,
                 {{13, 9}, {57, 99}, {61, 2}, {67, 255}, {68, 0x00}, {69, 0x94}, {70, 0x35}, {71, 0x77}},
                 Untouched, {}}),
    testcases::CaseName<ActsCase>);

}  // namespace
