// Both assignment dialogs offscreen, on device objects outside any network (every send
// taken by the senders' copy hook, the devices' answers stored as the reply thread would):
// the port and time-out checks of Apply, the followers' prompt cancelled leaving the
// working copy and every device as they were, a follower that has not sent its records
// read before it is listed or left out, the launcher refused while a verification is
// pending and closed by a cancelled password, and what each dialog shows for the device it
// opens on.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "clockdialog_fixture.h"
#include "corvalink/devicelist.h"
#include "corvalink/replywaiters.h"
#include "gui_app.h"
#include "trawlmark/assignments/assigndlgs.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Base = assignments::AssignDialogBase;

struct EntryCase {
    const char* name;
    uint32_t family;  // 2051: DY5AssignDlg, 2068: CKQ500AssignDlg
    const char* port;
    const char* timeout;
    const char* refusal;  // empty: accepted, and the password prompt comes
};

const EntryCase kEntryCases[] = {
    {"Generator_Port6164Reserved", 2051, "6164", "15", "That is a reserved port. Please enter a new value."},
    {"Generator_Timeout14", 2051, "7000", "14",
     "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value."},
    {"Generator_Timeout0", 2051, "7000", "0", ""},
    {"Generator_Timeout15", 2051, "7000", "15", ""},
    {"Clocks_Port6164Reserved", 2068, "6164", "15", "That is a reserved port. Please enter a new value."},
    {"Clocks_Timeout14", 2068, "7000", "14",
     "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value."},
    {"Clocks_Timeout0", 2068, "7000", "0", ""},
    {"Clocks_Timeout15", 2068, "7000", "15", ""},
};

// A table of cases on a clock without the global password.
template <class Case>
class AssignTable : public clocktest::ClockDialogTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        trawlmark::TheGlobalPassword().SetEnabled(false);
    }

    // The devices of `answering` answer every write with the record written, as a device
    // that takes it does, and a status request with their status; the dialog's own device
    // answers its announcement request with its records as it holds them; `more` sees
    // every send too.
    void AnswerWrites(std::vector<CNetAppliance*> answering,
                      std::function<void(int code, const clocktest::Bytes& sent)> more = {})
    {
        CTzk1000NetAppliance* own = this->live_.get();
        this->Respond([answering, more, own](int code, const clocktest::Bytes& sent) {
            if (more)
                more(code, sent);
            if (code == 1 && sent.size() == clocktest::kRequestHeader) {
                for (uint16_t id : {CTzk1000NetAppliance::kKeySection0, CTzk1000NetAppliance::kKeyQvOjnUphMaster})
                    own->ReplyEvents[id].Set();
                SignalReplyWaiters(own->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
                SignalReplyWaiters(own->ReplyWaiters, CTzk1000NetAppliance::kKeySection0);
            }
            const bool status = code == CMD_GET_STATUS && sent.size() == clocktest::kRequestHeader;
            if (!status && sent.size() <= clocktest::kRequestHeader)
                return;
            const uint16_t reply = status                       ? CTzk1000NetAppliance::kKeyStatus
                                   : code == 13                 ? CTzk1000NetAppliance::kKeySection0 + sent[clocktest::kRequestHeader + 12]
                                   : code == 180 || code == 181 ? static_cast<uint16_t>(code)
                                                                : 0;
            // Only the device the write is addressed to answers it (the header names its
            // MAC address when the request went by an interface).
            constexpr size_t kHeaderMac = 20;
            const auto addressed = [&sent](const CNetAppliance& d) {
                const bool named = std::any_of(sent.begin() + kHeaderMac, sent.begin() + kHeaderMac + 6,
                                               [](uint8_t b) { return b != 0; });
                return !named || std::equal(d.MacAddress.begin(), d.MacAddress.end(), sent.begin() + kHeaderMac);
            };
            if (reply != 0)
                for (CNetAppliance* d : answering)
                    if (addressed(*d))
                        SignalReplyWaiters(d->ReplyWaiters, reply);
        });
    }
};

using AssignEntries = AssignTable<EntryCase>;

template <class Dialog>
void TypeAndApply(Dialog& dlg, const EntryCase& c)
{
    uitest::UserDriver user(dlg);
    user.TypeInto(Base::IDC_PORT, QString::fromLatin1(c.port));
    user.TypeInto(Base::IDC_TIMEOUT, QString::fromLatin1(c.timeout));
    user.Ok();
}

TEST_P(AssignEntries, RefusedOrOnToThePrompt)
{
    const EntryCase& c = GetParam();
    const bool accepted = std::string(c.refusal).empty();
    // A device with a password: entries the checks take go on to its prompt, refused here.
    MakeDevice(c.family, DEVICE_FLAG_PASSWORD_REQUIRED);
    const auto before = working_->Cfg0;
    AnswerWrites({live_.get()});
    MessageBoxRecorder boxes;
    ModalScript script;
    if (accepted) {
        script.Then([](QDialog& d) {
            EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
            return ModalScript::Reject(d);
        });
    } else {
        boxes.Expect(uikit::IDOK);
    }
    int result = 0;
    if (c.family == 2051) {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        TypeAndApply(dlg, c);
        result = dlg.result();
    } else {
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        TypeAndApply(dlg, c);
        result = dlg.result();
    }
    EXPECT_NE(result, QDialog::Accepted) << "the dialog stays open";
    EXPECT_EQ(working_->Cfg0, before) << "nothing changed in the working copy";
    // Only the announcement request that reads the device's records (in both its forms)
    // went out: no write.
    for (size_t i = 0; i < sent_.size(); ++i)
        EXPECT_TRUE(PayloadOf(i).empty() && (Codes()[i] == 1 || Codes()[i] == 0)) << "request " << Codes()[i];
    if (!accepted) {
        EXPECT_TRUE(sent_.empty()) << "a refused entry sends nothing";
    }
    if (accepted) {
        EXPECT_EQ(script.DialogsRun(), 1) << "the password prompt came";
        return;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), c.refusal);
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Invalid Entry");
    EXPECT_EQ(boxes.Boxes()[0].flags & (uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL),
              uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

INSTANTIATE_TEST_SUITE_P(Table, AssignEntries, ::testing::ValuesIn(kEntryCases), testcases::CaseName<EntryCase>);

// Apply after one edit over a source the device holds and the checks would refuse (port
// 0, a time-out of 5 s, address 0.0.0.0, an unknown kind): only the edited field is
// checked and written, every other one goes out as the device has it.
struct OneEditCase {
    const char* name;
    uint32_t family;  // 2051: DY5AssignDlg, 2068: CKQ500AssignDlg
    int control;      // the edit typed into or the radio clicked
    const char* typed;
    std::vector<std::pair<size_t, uint16_t>> written;  // CFG_0 offset, 16-bit value (byte 424: the kind)
};

void PrintTo(const OneEditCase& c, std::ostream* os) { *os << c.name; }

using AssignOneEdit = AssignTable<OneEditCase>;

template <class Dialog>
void EditOneAndApply(Dialog& dlg, const OneEditCase& c)
{
    uitest::UserDriver user(dlg);
    if (c.typed != nullptr)
        user.TypeInto(c.control, QString::fromLatin1(c.typed));
    else
        user.Click(c.control);
    user.Ok();
}

TEST_P(AssignOneEdit, WritesThatFieldAndKeepsTheRest)
{
    const OneEditCase& c = GetParam();
    MakeDevice(c.family);
    for (CTzk1000NetAppliance* d : {working_.get(), live_.get()}) {
        corva::setLe32(d->Cfg0, 414, 0);
        corva::setLe16(d->Cfg0, 418, 0);
        corva::setLe16(d->Cfg0, 422, 5);
        d->Cfg0[424] = 7;
    }
    const auto before = working_->Cfg0;
    auto expected = live_->Cfg0;
    for (const auto& [at, value] : c.written) {
        if (at == 424)
            expected[at] = static_cast<uint8_t>(value);
        else
            corva::setLe16(expected, at, value);
    }
    AnswerWrites({live_.get()});
    ActiveList verification;
    MessageBoxRecorder boxes;  // no refusal
    // No listed follower has a password: Apply asks for none.
    ModalScript script;
    if (c.family == 2051) {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        EditOneAndApply(dlg, c);
    } else {
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        EditOneAndApply(dlg, c);
    }
    EXPECT_EQ(script.DialogsRun(), 0) << "no password was asked for";
    clocktest::Bytes written;
    for (size_t i = 0; i < sent_.size(); ++i)
        if (Codes()[i] == 13 && PayloadOf(i).size() >= 13 + expected.size())
            written = PayloadOf(i);
    ASSERT_FALSE(written.empty()) << "the device's section 0 was written";
    for (size_t at : {414, 415, 416, 417, 418, 419, 422, 423, 424})
        EXPECT_EQ(written[13 + at], expected[at]) << "byte " << at;
    EXPECT_EQ(working_->Cfg0, before) << "the configuration dialog's working copy is not written through";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssignOneEdit,
    ::testing::Values(OneEditCase{"Generator_TimeoutOnly", 2051, Base::IDC_TIMEOUT, "30", {{422, 30}}},
                      OneEditCase{"Generator_KindOnly", 2051, DY5AssignDlg::IDC_STANDARD, nullptr, {{424, 255}}},
                      OneEditCase{"Clocks_PortOnly", 2068, Base::IDC_PORT, "7000", {{418, 7000}, {424, 0}}}),
    testcases::CaseName<OneEditCase>);

// What the lists sort a follower by, and Apply writes back to it from a copy, is read
// before the lists are filled: a follower whose section never arrived is asked for its
// announcement (which makes it send its records again) and what it sends is what goes back,
// around the assignment's own bytes; a follower that stays silent is left out of both lists
// and out of Apply, and one box names it.
struct UnreadFollowerCase {
    const char* name;
    uint32_t family;          // 2051: DY5AssignDlg, 2068: CKQ500AssignDlg
    uint32_t followerFamily;  // one the dialog lists
    bool answers;
    // The ask it answers from: a request or its answer may be lost on the way, and the
    // announcement request goes again while the wait lasts.
    int answersFromAsk = 1;
};

void PrintTo(const UnreadFollowerCase& c, std::ostream* os) { *os << c.name; }

using AssignUnreadFollower = AssignTable<UnreadFollowerCase>;

uint8_t FollowerByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// A listed follower of `family` named `name` on the adapter (firmware 5.0.0, device id 1),
// its MAC address ending in `macLast`; its records are the test's to set.
std::shared_ptr<CTzk1000NetAppliance> ListedFollower(uint32_t family, const char* name, uint8_t macLast)
{
    auto follower = std::make_shared<CTzk1000NetAppliance>(family);
    follower->DeviceName = name;
    follower->DeviceId = 1;
    follower->FirmwareVersion = {5, 0, 0};
    follower->MacAddress = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, macLast};
    follower->ShortId = CNetAppliance::ShortIdOf(follower->MacAddress.data());
    testadapter::PlaceOnAdapter(*follower);
    EXPECT_EQ(CV_InsertItem(follower), 0);
    return follower;
}

TEST_P(AssignUnreadFollower, ReadBeforeItIsListedOrLeftOut)
{
    const UnreadFollowerCase& c = GetParam();
    MakeDevice(c.family);
    const std::shared_ptr<CTzk1000NetAppliance> follower = ListedFollower(c.followerFamily, "yard clock", 0x0E);
    int asked = 0;
    AnswerWrites({live_.get(), follower.get()}, [&](int code, const clocktest::Bytes& sent) {
        // The announcement request: the follower, where it answers, sends its section 0.
        if (code != 1 || sent.size() != clocktest::kRequestHeader)
            return;
        ++asked;
        if (!c.answers || asked < c.answersFromAsk)
            return;
        for (size_t i = 0; i < follower->Cfg0.size(); ++i)
            follower->Cfg0[i] = FollowerByte(i);
        follower->ReplyEvents[CTzk1000NetAppliance::kKeySection0].Set();
        // Its answer, as the replies of a device: the announcement, then its section 0.
        SignalReplyWaiters(follower->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
        SignalReplyWaiters(follower->ReplyWaiters, CTzk1000NetAppliance::kKeySection0);
    });
    ActiveList verification;
    MessageBoxRecorder boxes;
    if (!c.answers)
        boxes.Expect(uikit::IDOK);
    ModalScript none;
    std::vector<std::string> listed;
    const auto apply = [&listed](Base& dlg) {
        uitest::UserDriver user(dlg);
        for (int id : {Base::IDC_AVAILABLE, Base::IDC_ASSIGNED}) {
            auto* list = dlg.Control<QListWidget>(id);
            for (int i = 0; i < list->count(); ++i)
                listed.push_back(list->item(i)->text().toStdString());
        }
        user.Click(Base::IDC_ASSIGN_ALL);
        user.Ok();
        return user.IsOpen();
    };
    bool open = false;
    if (c.family == 2051) {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        open = apply(dlg);
    } else {
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        open = apply(dlg);
    }
    CV_DestroyList();
    EXPECT_GE(asked, c.answersFromAsk) << "the follower is asked for its records before the lists are filled";
    EXPECT_FALSE(open);
    // The follower's write: its section as it sent it, but for the assignment's bytes.
    const auto sentByFollower = [&](const clocktest::Bytes& payload) {
        if (payload.size() < 13 + 414)
            return false;
        for (size_t i = 0; i < 414; ++i)
            if (payload[13 + i] != FollowerByte(i))
                return false;
        return true;
    };
    bool written = false;
    int sectionWrites = 0;
    for (size_t i = 0; i < sent_.size(); ++i) {
        written = written || (Codes()[i] == 13 && sentByFollower(PayloadOf(i)));
        sectionWrites += Codes()[i] == 13 && !PayloadOf(i).empty();
        EXPECT_FALSE(Codes()[i] == 13 && PayloadOf(i).empty()) << "a section is never asked for with an empty write";
    }
    if (!c.answers) {
        EXPECT_EQ(listed, std::vector<std::string>{}) << "left out of both lists";
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                  "The configuration of yard clock has not been received yet: not listed here, and not written by "
                  "Apply.");
        EXPECT_EQ(sectionWrites, c.family == 2051 ? 2 : 1) << "only the device itself is written";
        return;
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rfind("yard clock", 0), 0u) << "listed by what it sent: " << listed[0];
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(written) << "the follower's section 0 goes back as it sent it";
}

INSTANTIATE_TEST_SUITE_P(Table, AssignUnreadFollower,
                         ::testing::Values(UnreadFollowerCase{"Generator_DisplayAnswers", 2051, 2048, true},
                                           UnreadFollowerCase{"Generator_DisplaySilent", 2051, 2048, false},
                                           UnreadFollowerCase{"Generator_DisplayAnswersTheThirdAsk", 2051, 2048, true, 3},
                                           UnreadFollowerCase{"Clocks_ClockAnswers", 2068, 2049, true},
                                           UnreadFollowerCase{"Clocks_ClockSilent", 2068, 2049, false}),
                         testcases::CaseName<UnreadFollowerCase>);

// What Apply writes to a follower is decided from what the follower holds, not from one
// datagram from its address: each read of it before the write may bring a second copy of
// its section 0 with another byte 200 (forged, or confused on the way). After one such read
// it is read again and written over what it holds, byte 200 as it holds it. When every read
// brings two copies (three reads), Apply stops before anything is written to any device:
// one box names the follower, the dialog stays with the lists as the person left them.
struct CopiesCase {
    const char* name;
    int forgedReads;
    bool applied;
};

void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

using AssignFollowerCopies = AssignTable<CopiesCase>;

TEST_P(AssignFollowerCopies, WrittenOverWhatItHoldsOrNotAtAll)
{
    const CopiesCase& c = GetParam();
    MakeDevice(2051);
    const std::shared_ptr<CTzk1000NetAppliance> follower = ListedFollower(2048, "yard display", 0x0F);
    for (size_t i = 0; i < follower->Cfg0.size(); ++i)
        follower->Cfg0[i] = FollowerByte(i);
    follower->Cfg0[424] = 0;  // it follows no generator
    const auto holds = follower->Cfg0;
    follower->ReplyEvents[CTzk1000NetAppliance::kKeySection0].Set();
    int forged = 0, reads = 0;
    AnswerWrites({live_.get(), follower.get()}, [&](int code, const clocktest::Bytes& sent) {
        // The announcement request at the follower's address: it sends its section 0 as it
        // holds it, and on the first `forgedReads` a second copy with another byte 200
        // follows (the copy last heard is what its device object holds).
        constexpr size_t kHeaderMac = 20;
        if (code != 1 || sent.size() != clocktest::kRequestHeader ||
            !std::equal(follower->MacAddress.begin(), follower->MacAddress.end(), sent.begin() + kHeaderMac))
            return;
        ++reads;
        follower->Cfg0 = holds;
        SignalReplyWaiters(follower->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
        SignalReplyWaiters(follower->ReplyWaiters, CTzk1000NetAppliance::kKeySection0);
        if (forged < c.forgedReads) {
            ++forged;
            follower->Cfg0[200] = static_cast<uint8_t>(holds[200] ^ 0x5A);
            SignalReplyWaiters(follower->ReplyWaiters, CTzk1000NetAppliance::kKeySection0);
        }
    });
    ActiveList verification;
    MessageBoxRecorder boxes;
    if (!c.applied)
        boxes.Expect(uikit::IDOK);
    ModalScript none;
    bool open = false;
    std::vector<std::string> assigned;
    {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        uitest::UserDriver user(dlg);
        user.Click(Base::IDC_ASSIGN_ALL);
        user.Ok();
        open = user.IsOpen();
        auto* list = dlg.Control<QListWidget>(Base::IDC_ASSIGNED);
        for (int i = 0; i < list->count(); ++i)
            assigned.push_back(list->item(i)->text().toStdString());
    }
    CV_DestroyList();
    EXPECT_EQ(open, !c.applied);
    EXPECT_EQ(assigned, std::vector<std::string>{"yard display"});
    EXPECT_EQ(reads, c.applied ? c.forgedReads + 1 : trawlmark::kReadsBeforeWrite) << "the follower's reads";
    // Every write, by the device it went to: the generator's section 0 as it holds it (no
    // source typed), twice; the follower's section 0 as it holds it with the assignment.
    constexpr size_t kHeaderMac = 20;
    std::vector<clocktest::Bytes> generatorWrites, followerWrites;
    for (size_t i = 0; i < sent_.size(); ++i) {
        EXPECT_TRUE(Codes()[i] != 180 && Codes()[i] != 181) << "no UPH record is written";
        if (Codes()[i] != 13)
            continue;
        const bool toFollower =
            std::equal(follower->MacAddress.begin(), follower->MacAddress.end(), sent_[i].begin() + kHeaderMac);
        const clocktest::Bytes payload = PayloadOf(i);
        ASSERT_GE(payload.size(), 13 + holds.size());
        const clocktest::Bytes section(payload.begin() + 13, payload.begin() + 13 + static_cast<long>(holds.size()));
        (toFollower ? followerWrites : generatorWrites).push_back(section);
    }
    if (!c.applied) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Device Not Accessible");
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                  "Device yard display sent its settings differently each time it was asked for them: nothing was "
                  "written, and your changes are kept.");
        EXPECT_EQ(generatorWrites, std::vector<clocktest::Bytes>{}) << "nothing is written to any device";
        EXPECT_EQ(followerWrites, std::vector<clocktest::Bytes>{});
        return;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    const clocktest::Bytes generator(live_->Cfg0.begin(), live_->Cfg0.end());
    EXPECT_EQ(generatorWrites, std::vector<clocktest::Bytes>(2, generator));
    clocktest::Bytes expected(holds.begin(), holds.end());
    std::copy(generator.begin() + 414, generator.begin() + 425, expected.begin() + 414);  // its source
    corva::setLe16(expected, 420, static_cast<uint16_t>(live_->ShortId & 0xFFFF));
    std::fill(expected.begin() + 426, expected.begin() + 438, 0);
    EXPECT_EQ(followerWrites, std::vector<clocktest::Bytes>{expected});
}

INSTANTIATE_TEST_SUITE_P(Table, AssignFollowerCopies,
                         ::testing::Values(CopiesCase{"OneForgedReadIsReadAgain", 1, true},
                                           CopiesCase{"CopiesThatKeepDisagreeingWriteNothing", 3, false}),
                         testcases::CaseName<CopiesCase>);

// The question a write asks about a field both sides changed, as the person reads it.
std::string BothChangedText(const std::string& where, const char* yours, const char* device)
{
    return where + " was changed on the device after this window read it.\n\nYour value: " + yours +
           "\nThe device's value: " + device +
           "\n\nWrite your value over the device's?  (No keeps the device's value; Cancel writes nothing and keeps "
           "your changes.)";
}

// The sections 0 written to `mac` (the bytes of the section, without the request's own).
std::vector<clocktest::Bytes> Section0Writes(const std::vector<clocktest::Bytes>& sent, const std::vector<int>& codes,
                                             const std::array<uint8_t, 6>& mac, size_t size,
                                             const std::function<clocktest::Bytes(size_t)>& payloadOf)
{
    constexpr size_t kHeaderMac = 20;
    std::vector<clocktest::Bytes> out;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (codes[i] != 13 || !std::equal(mac.begin(), mac.end(), sent[i].begin() + kHeaderMac))
            continue;
        const clocktest::Bytes payload = payloadOf(i);
        if (payload.size() >= 13 + size)
            out.emplace_back(payload.begin() + 13, payload.begin() + 13 + static_cast<long>(size));
    }
    return out;
}

// A field of the device's own assignment area that the person's act writes, changed on the
// device too while the window was open (its front panel: the device holds another value
// when Apply reads it). Apply asks about that field alone, naming it with both values: Yes
// writes the person's value, No keeps the device's there and writes every other field the
// person acted on, Cancel writes nothing and keeps the dialog open.
// - A QV-OJN generator writes a typed port into its own source (bytes 431-432) and into the
//   port it follows (418-419): a change of 418-419 on the device is asked about as that
//   field, and No there still writes the typed port into 431-432.
// - Clock Assignments makes the device follow none (byte 424 = 0) on channel 'A' (byte 425)
//   with any act it writes: a change of byte 424 on the device is asked about, not written
//   over.
struct OwnChangedCase {
    const char* name;
    uint32_t family;                     // 2067: DY5AssignDlg, 2068: CKQ500AssignDlg
    size_t changedAt;                    // the field the device changes
    std::vector<uint8_t> changedTo;
    const char* where;                   // the field as the question names it, after the title
    const char* yours;
    const char* device;
    int answer;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> written;  // CFG_0 bytes the write holds
};

void PrintTo(const OwnChangedCase& c, std::ostream* os) { *os << c.name; }

using AssignOwnChanged = AssignTable<OwnChangedCase>;

TEST_P(AssignOwnChanged, AskedAboutAloneAndTheAnswerWritten)
{
    const OwnChangedCase& c = GetParam();
    MakeDevice(c.family);
    live_->DeviceName = "yard";
    working_->DeviceName = "yard";
    AnswerWrites({live_.get()});
    ActiveList verification;
    MessageBoxRecorder boxes;
    boxes.Expect(c.answer);
    ModalScript none;
    const auto held = live_->Cfg0;
    bool open = false;
    std::string title;
    const auto apply = [&](Base& dlg) {
        uitest::UserDriver user(dlg);
        title = dlg.windowTitle().toStdString();
        user.TypeInto(Base::IDC_PORT, QStringLiteral("7200"));
        // Set on the device meanwhile: the device holds it when Apply reads it again.
        std::copy(c.changedTo.begin(), c.changedTo.end(), live_->Cfg0.begin() + static_cast<long>(c.changedAt));
        user.Ok();
        open = user.IsOpen();
        if (open)
            user.Cancel();
    };
    if (c.family == 2068) {
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        apply(dlg);
    } else {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        apply(dlg);
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "one question, nothing else";
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Setting Changed on the Device");
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), BothChangedText(title + ": " + c.where, c.yours, c.device));
    const std::vector<clocktest::Bytes> writes =
        Section0Writes(sent_, Codes(), live_->MacAddress, held.size(), [this](size_t i) { return PayloadOf(i); });
    if (c.answer == uikit::IDCANCEL) {
        EXPECT_TRUE(open) << "Cancel keeps the dialog with the edits";
        EXPECT_EQ(writes, std::vector<clocktest::Bytes>{}) << "nothing is written";
        return;
    }
    EXPECT_FALSE(open);
    ASSERT_FALSE(writes.empty()) << "the device's section 0 was written";
    // What the device held with the device's change, and the answer's values.
    clocktest::Bytes expected(held.begin(), held.end());
    std::copy(c.changedTo.begin(), c.changedTo.end(), expected.begin() + static_cast<long>(c.changedAt));
    for (const auto& [at, bytes] : c.written)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(at));
    for (const clocktest::Bytes& w : writes)
        EXPECT_EQ(w, expected);
}

// 7200 is 20 1C; the device's pattern holds byte i as i * 3 + 1 (424: F9, 425: FC).
INSTANTIATE_TEST_SUITE_P(
    Table, AssignOwnChanged,
    ::testing::Values(
        OwnChangedCase{"QvOjn_PortFollowedNoKeepsItAndWritesTheTypedSource", 2067, 418, {0xBC, 0x1B}, "Port Followed",
                       "20 1C", "BC 1B", uikit::IDNO, {{431, {0x20, 0x1C}}}},
        OwnChangedCase{"QvOjn_PortFollowedYesWritesBoth", 2067, 418, {0xBC, 0x1B}, "Port Followed", "20 1C", "BC 1B",
                       uikit::IDYES, {{418, {0x20, 0x1C}}, {431, {0x20, 0x1C}}}},
        OwnChangedCase{"QvOjn_PortFollowedCancelWritesNothing", 2067, 418, {0xBC, 0x1B}, "Port Followed", "20 1C",
                       "BC 1B", uikit::IDCANCEL, {}},
        OwnChangedCase{"Clocks_FollowingNoKeepsTheDevicesAndWritesThePort", 2068, 424, {0x05},
                       "Assigned to a Device", "00", "05", uikit::IDNO, {{418, {0x20, 0x1C}}, {425, {'A'}}}},
        OwnChangedCase{"Clocks_FollowingYesFollowsNone", 2068, 424, {0x05}, "Assigned to a Device", "00", "05",
                       uikit::IDYES, {{418, {0x20, 0x1C}}, {424, {0x00}}, {425, {'A'}}}},
        OwnChangedCase{"Clocks_ChannelNoKeepsTheDevices", 2068, 425, {'B'}, "Channel", "41", "42", uikit::IDNO,
                       {{418, {0x20, 0x1C}}, {424, {0x00}}}}),
    testcases::CaseName<OwnChangedCase>);

// A follower the person moves between the lists whose assignment bytes changed on the
// device meanwhile (its front panel, another generator's Apply): each field of the move
// the follower changed too is asked about alone, naming the follower and the field with
// both values. Yes writes the generator's value there, No keeps the follower's and writes
// the rest of the assignment, Cancel writes nothing to any device and keeps the lists. A
// field the follower changed that the move does not write keeps its value unasked.
struct FollowerChangedCase {
    const char* name;
    uint32_t family;  // 2051: DY5AssignDlg (a display), 2068: CKQ500AssignDlg (a clock)
    int answer;
};

void PrintTo(const FollowerChangedCase& c, std::ostream* os) { *os << c.name; }

using AssignFollowerChanged = AssignTable<FollowerChangedCase>;

TEST_P(AssignFollowerChanged, EachFieldBothChangedIsAskedAbout)
{
    const FollowerChangedCase& c = GetParam();
    MakeDevice(c.family);
    const bool clocks = c.family == 2068;
    const std::shared_ptr<CTzk1000NetAppliance> follower =
        ListedFollower(clocks ? 2049 : 2048, "yard display", 0x0F);
    for (size_t i = 0; i < follower->Cfg0.size(); ++i)
        follower->Cfg0[i] = FollowerByte(i);
    follower->Cfg0[424] = 0;  // it follows no device
    follower->ReplyEvents[CTzk1000NetAppliance::kKeySection0].Set();
    // Changed on the follower while the window is open: its port (a field the move writes)
    // and byte 200 (one it does not).
    auto holds = follower->Cfg0;
    corva::setLe16(holds, 418, 7100);
    holds[200] = static_cast<uint8_t>(holds[200] ^ 0x5A);
    bool changed = false;
    AnswerWrites({live_.get(), follower.get()}, [&](int code, const clocktest::Bytes& sent) {
        constexpr size_t kHeaderMac = 20;
        if (code != 1 || sent.size() != clocktest::kRequestHeader || !changed ||
            !std::equal(follower->MacAddress.begin(), follower->MacAddress.end(), sent.begin() + kHeaderMac))
            return;
        follower->Cfg0 = holds;
        SignalReplyWaiters(follower->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
        SignalReplyWaiters(follower->ReplyWaiters, CTzk1000NetAppliance::kKeySection0);
    });
    ActiveList verification;
    MessageBoxRecorder boxes;
    boxes.Expect(c.answer);
    ModalScript none;
    bool open = false;
    std::vector<std::string> assigned;
    const auto apply = [&](Base& dlg) {
        uitest::UserDriver user(dlg);
        user.Click(Base::IDC_ASSIGN_ALL);
        changed = true;
        user.Ok();
        open = user.IsOpen();
        auto* list = dlg.Control<QListWidget>(Base::IDC_ASSIGNED);
        for (int i = 0; i < list->count(); ++i)
            assigned.push_back(list->item(i)->text().toStdString());
        if (open)
            user.Cancel();
    };
    if (clocks) {
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        apply(dlg);
    } else {
        DY5AssignDlg dlg(nullptr, *working_, live_);
        apply(dlg);
    }
    CV_DestroyList();
    const uint16_t port = corva::le16(live_->Cfg0, 418);
    const std::string yours = QString::asprintf("%02X %02X", port & 0xFF, port >> 8).toStdString();
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "one question, nothing else";
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Setting Changed on the Device");
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              BothChangedText("yard display (Device ID: " + std::to_string(follower->ShortId & 0xFFFF) + "): Port",
                              yours.c_str(), "BC 1B"));
    EXPECT_EQ(open, c.answer == uikit::IDCANCEL);
    EXPECT_EQ(assigned.size(), 1u) << "the lists as the person left them";
    const std::vector<clocktest::Bytes> followerWrites = Section0Writes(
        sent_, Codes(), follower->MacAddress, holds.size(), [this](size_t i) { return PayloadOf(i); });
    const std::vector<clocktest::Bytes> ownWrites =
        Section0Writes(sent_, Codes(), live_->MacAddress, holds.size(), [this](size_t i) { return PayloadOf(i); });
    if (c.answer == uikit::IDCANCEL) {
        EXPECT_EQ(followerWrites, std::vector<clocktest::Bytes>{}) << "nothing is written to any device";
        EXPECT_EQ(ownWrites, std::vector<clocktest::Bytes>{});
        return;
    }
    // What the follower holds, with the assignment over it: the device's source, its id,
    // the kind (a display) or assigned flag and channel (a clock); a display's own source
    // cleared; the port the answer's.
    clocktest::Bytes expected(holds.begin(), holds.end());
    const auto& g = live_->Cfg0;
    std::copy(g.begin() + 414, g.begin() + 424, expected.begin() + 414);
    corva::setLe16(expected, 420, static_cast<uint16_t>(live_->ShortId & 0xFFFF));
    if (clocks) {
        expected[424] = 1;
        expected[425] = 'A';  // a KQ1000's clock takes the channel checked, "A" as it opens
    } else {
        expected[424] = g[424];
        std::fill(expected.begin() + 426, expected.begin() + 438, 0);
    }
    if (c.answer == uikit::IDNO)
        corva::setLe16(expected, 418, 7100);
    EXPECT_EQ(followerWrites, std::vector<clocktest::Bytes>{expected});
}

INSTANTIATE_TEST_SUITE_P(Table, AssignFollowerChanged,
                         ::testing::Values(FollowerChangedCase{"Generator_DisplayYes", 2051, uikit::IDYES},
                                           FollowerChangedCase{"Generator_DisplayNo", 2051, uikit::IDNO},
                                           FollowerChangedCase{"Generator_DisplayCancel", 2051, uikit::IDCANCEL},
                                           FollowerChangedCase{"Clocks_ClockYes", 2068, uikit::IDYES},
                                           FollowerChangedCase{"Clocks_ClockNo", 2068, uikit::IDNO}),
                         testcases::CaseName<FollowerChangedCase>);

// Apply refused after the devices were read for it (a generator's slave list that would
// hold more than eleven entries, known from the record read for Apply) leaves the keyboard
// with the dialog: the person goes on with keys (Escape closes it), and nothing was written.
using AssignAfterRead = AssignTable<int>;

TEST_F(AssignAfterRead, ARefusalAfterTheReadLeavesTheKeyboardWithTheDialog)
{
    MakeDevice(2067);
    for (CTzk1000NetAppliance* d : {live_.get(), working_.get()}) {
        d->DeviceId = 1;  // a QV-OJN generator with the UPH mode
        d->FirmwareVersion = {5, 11, 58};
        d->QvOjnUphMaster[1] = 1;
        d->QvOjnUphMaster[51] = 12;  // more than the dialog can list: none of them is listed
        for (size_t i = 0; i < 12; ++i)
            corva::setLe32(d->QvOjnUphMaster, 52 + 4 * i, static_cast<uint32_t>(0x0B000000 + i));
    }
    live_->ReplyEvents[CTzk1000NetAppliance::kKeyQvOjnUphMaster].Set();
    // The device answers the read a moment after it is asked, as one on the network does:
    // the wait's window shows meanwhile.
    silent_ = true;
    Respond([this](int code, const clocktest::Bytes& sent) {
        if (code != 1 || sent.size() != clocktest::kRequestHeader)
            return;
        QTimer::singleShot(50, [this] {
            for (uint16_t id : CV_AnswersAskedBy(*live_, false, CMD_DISCOVER).replyIds) {
                SignalReplyWaiters(live_->ReplyWaiters, id);
                live_->ReplyEvents.Set(id);
            }
        });
    });
    ActiveList verification;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool refused = false, open = true;
    {
        // Run as its launcher runs it: modal.
        ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            user.TypeInto(Base::IDC_PORT, QStringLiteral("7200"));
            user.Ok();
            refused = user.IsOpen();
            if (refused)
                user.Escape();
            open = user.IsOpen();
            if (open)
                user.Cancel();
        }));
        DY5AssignDlg dlg(nullptr, *working_, live_);
        uikit::RunModal(dlg);
    }
    EXPECT_TRUE(refused);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), assignments::kTooManySlavesTitle);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), assignments::kTooManySlaves);
    EXPECT_FALSE(open) << "Escape closes the dialog";
    for (int code : Codes())
        EXPECT_TRUE(code != 13 && code != 180 && code != 181) << "nothing is written: " << code;
}

using AssignLauncher = clocktest::ClockDialogTest;

TEST_F(AssignLauncher, RefusedWhileAnyVerificationIsPendingThenAskedForThePassword)
{
    MakeDevice(2051, DEVICE_FLAG_PASSWORD_REQUIRED);
    ASSERT_TRUE(clockconfig::IsWired(clockconfig::SubDialog::Dy5Assign));
    ASSERT_TRUE(clockconfig::IsWired(clockconfig::SubDialog::Kq500Assign));
    clockconfig::LaunchContext context{nullptr, *working_, live_};
    {
        ActiveList verification;
        // Another device's verification is enough.
        auto other = std::make_shared<CTzk1000NetAppliance>(2048);
        other->ShortId = 0x77;
        ASSERT_TRUE(verification.list.AddValidation(nullptr, other, trawlmark::VALIDATE_ANNOUNCE, 2, 2, 10, "x"));
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        ModalScript none;
        EXPECT_EQ(clockconfig::OpenSubDialog(clockconfig::SubDialog::Dy5Assign, context), uikit::IDCANCEL);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Feature Not Accessible");
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                  "Recent configuration changes are still pending validation.  Please try again in a few seconds.");
        EXPECT_EQ(boxes.Boxes()[0].flags & uikit::MB_ICONERROR, uikit::MB_ICONERROR);
    }
    // No verification: the device's password first; cancelled, no dialog opens.
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(clockconfig::OpenSubDialog(clockconfig::SubDialog::Kq500Assign, context), uikit::IDCANCEL);
    EXPECT_EQ(script.DialogsRun(), 1);
}

TEST_F(AssignLauncher, AQvOjnGeneratorShowsItsOwnSourceAndKind)
{
    MakeDevice(2067);
    working_->DeviceName = "ojn";
    working_->ShortId = 0xC0000401;
    corva::setLe32(working_->Cfg0, 427, 0xEF090909);
    corva::setLe16(working_->Cfg0, 431, 7100);
    corva::setLe16(working_->Cfg0, 435, 0);
    working_->Cfg0[437] = 255;
    DY5AssignDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "ojn (Device ID: 1025) Device Assignments");
    EXPECT_EQ(dlg.Control<QLineEdit>(Base::IDC_PORT)->text().toStdString(), "7100");
    EXPECT_EQ(dlg.Control<QLineEdit>(Base::IDC_TIMEOUT)->text().toStdString(), "0");
    EXPECT_EQ(dlg.Control<QLineEdit>(Base::IDC_ADDRESS)->text().toStdString(), "239.9.9.9");
    EXPECT_TRUE(dlg.Control<QRadioButton>(DY5AssignDlg::IDC_STANDARD)->isChecked());
    EXPECT_FALSE(dlg.Control<QRadioButton>(DY5AssignDlg::IDC_ENCRYPTED)->isChecked());
    EXPECT_TRUE(dlg.Control<QPushButton>(Base::IDC_CLEAR_ALL)->isHidden());
}

TEST_F(AssignLauncher, ChannelChoiceAndListsFollowTheDevice)
{
    struct Shown {
        uint32_t family;
        uint32_t deviceId;
        bool group;
        const char* caption;
        bool cVisible;
        bool aChecked;
        bool listsEnabled;
    };
    const Shown cases[] = {
        {2068, 1, true, "Channel", false, true, true},
        {2056, 1, true, "Channel", false, true, true},
        {2053, 2, true, "Team", true, false, true},
        {2053, 1, false, "Channel", false, false, true},
        {1024, 1, true, "Channel", false, true, false},
    };
    for (const Shown& s : cases) {
        SCOPED_TRACE(std::to_string(s.family) + "/" + std::to_string(s.deviceId));
        MakeDevice(s.family);
        working_->DeviceId = s.deviceId;
        CKQ500AssignDlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        auto* group = dlg.Control<QGroupBox>(CKQ500AssignDlg::IDC_CHANNEL_GROUP);
        EXPECT_EQ(!group->isHidden(), s.group);
        EXPECT_EQ(group->title().toStdString(), s.caption);
        EXPECT_EQ(!dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_C)->isHidden(), s.cVisible);
        EXPECT_EQ(dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_A)->isChecked(), s.aChecked);
        EXPECT_EQ(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)->isEnabled(), s.listsEnabled);
        EXPECT_EQ(dlg.Control<QPushButton>(Base::IDC_ASSIGN_ALL)->isEnabled(), s.listsEnabled);
    }
}

}  // namespace
