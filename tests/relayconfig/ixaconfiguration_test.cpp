// "QV-IXA Configuration" offscreen, on a relay controller outside any network (sends taken
// by the senders' copy hook; a scripted device answers request 195 with what it holds and
// stores request 194 unless told to ignore it): the characters read at opening; silence
// gives three requests in about 1.05 s, "Communication Error" and a closed dialog; "Save"
// reads the record again, writes the typed characters over it with the password and reads
// it back, telling success at once or the warning after three rounds; a cleared edit keeps the previous character; the
// Enter key stores the edits into the working copy; a character without a Latin-1 byte
// cannot be typed.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "case_name.h"
#include "clockdialog_fixture.h"
#include "corvalink/replywaiters.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;
using Bytes = std::vector<uint8_t>;
using D = CIXAConfiguration;

constexpr uint16_t kConfigReply = 0x80C3;

class IxaConfigurationTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        MakeDeviceWithPassword(2069, "relays");
        held_ = {7, 9, 'A', 'R'};
    }

    // The device answers 195 with what it holds and, unless `ignoring`, takes a 194.
    void Answering(bool ignoring = false)
    {
        Respond([this, ignoring](int code, const Bytes& sent) {
            if (code == 194 && !ignoring)
                std::copy(sent.begin() + clocktest::kRequestHeader + 12, sent.end(), held_.begin());
            if (code == 195)
                live_->StoreReply(kConfigReply, Bytes(held_.begin(), held_.end()));
        });
    }

    std::vector<Bytes> Writes() const
    {
        std::vector<Bytes> writes;
        const std::vector<int> codes = Codes();
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == 194)
                writes.push_back(PayloadOf(i));
        return writes;
    }
    static Bytes Write(std::array<uint8_t, 4> record)
    {
        Bytes b(12, 0);
        b[0] = 'p';
        b[1] = 'w';
        b.insert(b.end(), record.begin(), record.end());
        return b;
    }

    // The dialog opened, shown and active, and `typed` typed into its abort field, as a
    // person does.
    void OpenAndTypeAbort(D& dlg, const QString& typed)
    {
        dlg.EnsureInit();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        TypeInto(dlg, D::IDC_ABORT, typed);
    }
    // Each box shown, as "title: text".
    static std::vector<std::string> Shown(const MessageBoxRecorder& boxes)
    {
        std::vector<std::string> shown;
        for (const auto& box : boxes.Boxes())
            shown.push_back(box.title.toStdString() + ": " + box.text.toStdString());
        return shown;
    }

    std::array<uint8_t, 4> held_{};
};

TEST_F(IxaConfigurationTest, OpeningShowsTheDevicesCharacters)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(Codes(), std::vector<int>{195});
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->text(), QStringLiteral("A"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_RESET)->text(), QStringLiteral("R"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->maxLength(), 1);
    EXPECT_EQ(working_->RelayConfig, held_) << "the device's record in the working copy";
}

// A device that answers no request for its characters, however long it is asked (past the
// time a late device takes), gives the message and the dialog closes.
TEST_F(IxaConfigurationTest, SilenceAtOpeningGivesTheMessageAndClosesAfterEveryRequest)
{
    MessageBoxRecorder boxes;
    boxes.Expect();
    D dlg(nullptr, *working_, live_);
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    dlg.EnsureInit();
    const int tries = TriesForLateAnswer(D::kDownloadTries, std::chrono::milliseconds(D::kDownloadWaitMs));
    EXPECT_GT(tries, D::kDownloadTries);
    EXPECT_EQ(Codes(), std::vector<int>(static_cast<size_t>(tries), 195));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unable to download the QV-IXA configuration.  Check "
                                                     "communication and retry the operation."));
    EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR);
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected.count(), 1);
}

// A device a few routed hops away answers seconds late: here it answers only the fifth
// request for its characters (what it made of the ones before is still on its way). The
// dialog asks again and opens with them.
TEST_F(IxaConfigurationTest, ALateDeviceIsAskedAgainAndItsCharactersShown)
{
    int heard = 0;
    Respond([&](int code, const Bytes&) {
        if (code == 195 && ++heard == 5)
            live_->StoreReply(kConfigReply, Bytes(held_.begin(), held_.end()));
    });
    MessageBoxRecorder boxes;
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(Codes(), std::vector<int>(5, 195));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->text(), QStringLiteral("A"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_RESET)->text(), QStringLiteral("R"));
}

// Saved to a late device: the read-back after the write is answered only after more than
// a second (its seventh request); a refusal of the write would have come before that
// answer, so the write is not sent again, and the save is told as taken.
TEST_F(IxaConfigurationTest, ALateReadBackIsAwaitedAndTheWriteGoesOnce)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QStringLiteral("X"));
    int readBacks = 0;
    Respond([&](int code, const Bytes& sent) {
        if (code == 194)
            std::copy(sent.begin() + clocktest::kRequestHeader + 12, sent.end(), held_.begin());
        if (code == 195 && !Writes().empty() && ++readBacks < 7)
            return;
        if (code == 195)
            live_->StoreReply(kConfigReply, Bytes(held_.begin(), held_.end()));
    });
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_EQ(Writes(), std::vector<Bytes>{Write({7, 9, 'X', 'R'})}) << "the write went again while its answer was late";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Changes saved successfully."));
}

TEST_F(IxaConfigurationTest, SaveWritesReadsBackAndTellsSuccess)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QStringLiteral("X"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QElapsedTimer t;
    t.start();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_GE(t.elapsed(), 1200) << "a second's pause before the read-back, 200 ms at the end";
    // Read at the opening, read again before the write (what the device holds then), written, read back.
    EXPECT_EQ(Codes(), (std::vector<int>{195, 195, 194, 195}));
    EXPECT_EQ(Writes(), std::vector<Bytes>{Write({7, 9, 'X', 'R'})});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Success"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Changes saved successfully."));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "the dialog stays open";
}

// What the device changed while the window was open (another person's save) is not written
// back: the typed character goes over the record as the device holds it when Save writes,
// and the field nobody typed in shows the device's character.
TEST_F(IxaConfigurationTest, SavePutsTheTypedCharacterOverWhatTheDeviceHoldsNow)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QStringLiteral("X"));
    held_ = {5, 6, 'A', 'Q'};  // changed on the device meanwhile, but for the abort character
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_EQ(Writes(), std::vector<Bytes>{Write({5, 6, 'X', 'Q'})});
    EXPECT_EQ(held_, (std::array<uint8_t, 4>{5, 6, 'X', 'Q'}));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_RESET)->text(), QStringLiteral("Q"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Success"));
}

// A character the person typed whose field the device changed too since the window read it
// (another person's save): one of the two is lost, so the person is asked, with both values,
// before anything is written. Yes writes the typed one, No the device's (the field then shows
// it), Cancel writes nothing and keeps the typed character. A character typed back to the one
// the window read is the person's act too, asked about in the same way.
struct BothSidesCase {
    const char* name;
    const char* typed;  // into the abort field
    int answer;
    std::vector<Bytes> writes;
    const char* shown;       // the abort field afterwards
    const char* shownReset;  // the reset field afterwards: the device's once its record is taken
    std::vector<std::string> boxes;
};

void PrintTo(const BothSidesCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kAsked[] =
    "Setting Changed on the Device: QV-IXA Configuration: Abort character was changed on the device after this "
    "window read it.\n\nYour value: %s\nThe device's value: B\n\nWrite your value over the device's?  (No keeps "
    "the device's value; Cancel writes nothing and keeps your changes.)";

std::string Asked(const char* yours)
{
    char text[512];
    std::snprintf(text, sizeof text, kAsked, yours);
    return text;
}

const BothSidesCase kBothSides[] = {
    {"yes writes the typed character", "X", uikit::IDYES, {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 'X', 'Q'}},
     "X", "Q", {Asked("X"), "Success: Changes saved successfully."}},
    {"no keeps the device's character", "X", uikit::IDNO, {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 'B', 'Q'}},
     "B", "Q", {Asked("X"), "Success: Changes saved successfully."}},
    {"cancel writes nothing", "X", uikit::IDCANCEL, {}, "X", "R", {Asked("X")}},
    {"a character typed back to the one read is asked about", "A", uikit::IDYES,
     {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 'A', 'Q'}}, "A", "Q",
     {Asked("A"), "Success: Changes saved successfully."}},
};

class IxaBothSides : public IxaConfigurationTest, public ::testing::WithParamInterface<BothSidesCase> {};

TEST_P(IxaBothSides, TheTypedCharacterOverOneTheDeviceChangedIsAskedAbout)
{
    const BothSidesCase& c = GetParam();
    Answering();
    D dlg(nullptr, *working_, live_);
    OpenAndTypeAbort(dlg, QString::fromLatin1(c.typed));
    held_ = {5, 6, 'B', 'Q'};  // another person's save, while the window is open
    MessageBoxRecorder boxes;
    boxes.Expect(c.answer);
    if (c.boxes.size() > 1)
        boxes.Expect();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(Shown(boxes), c.boxes);
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_RESET)->text(), QString::fromLatin1(c.shownReset));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "the dialog stays";
}

INSTANTIATE_TEST_SUITE_P(Ixa, IxaBothSides, ::testing::ValuesIn(kBothSides), testcases::CaseName<BothSidesCase>);

// What Save writes is decided from what the device holds, not from one datagram from its
// address: a second, different copy of the record in one read (forged, or confused on the
// way; here its reset character differs, a byte the person never typed in) has the record
// read again, and a record other than the one the window read is taken only once a second
// read finds the same. Copies that keep disagreeing (three reads) stop Save: the device is
// named, nothing is written, the typed character stays. The device holds `held` afterwards.
struct CopiesCase {
    const char* name;
    std::array<uint8_t, 4> holds;  // what the device holds while Save reads
    int forgedReads;               // the reads of Save answered with a second, different copy
    std::vector<int> codes;        // every request, from the opening on
    std::vector<Bytes> writes;
    std::array<uint8_t, 4> held;  // the device's record afterwards
    std::vector<std::string> boxes;
};

void PrintTo(const CopiesCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kDisagreed[] =
    "Device Not Accessible: Device relays sent its settings differently each time it was asked for them: nothing "
    "was written, and your changes are kept.";
const char kSaved[] = "Success: Changes saved successfully.";

const CopiesCase kCopies[] = {
    {"a second copy in one read is read again",
     {7, 9, 'A', 'R'},
     1,
     {195, 195, 195, 194, 195},
     {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 9, 'X', 'R'}},
     {7, 9, 'X', 'R'},
     {kSaved}},
    {"a record changed meanwhile is taken from two reads that agree",
     {5, 6, 'A', 'Q'},
     0,
     {195, 195, 195, 194, 195},
     {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 'X', 'Q'}},
     {5, 6, 'X', 'Q'},
     {kSaved}},
    {"a changed record and a second copy are read until two reads agree",
     {5, 6, 'A', 'Q'},
     1,
     {195, 195, 195, 195, 194, 195},
     {{'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 'X', 'Q'}},
     {5, 6, 'X', 'Q'},
     {kSaved}},
    {"copies that keep disagreeing write nothing", {7, 9, 'A', 'R'}, 3, {195, 195, 195, 195}, {}, {7, 9, 'A', 'R'},
     {kDisagreed}},
};

class IxaCopies : public IxaConfigurationTest, public ::testing::WithParamInterface<CopiesCase> {};

TEST_P(IxaCopies, SaveWritesOverWhatTwoCopiesAgreeOn)
{
    const CopiesCase& c = GetParam();
    Answering();
    D dlg(nullptr, *working_, live_);
    OpenAndTypeAbort(dlg, QStringLiteral("X"));
    held_ = c.holds;
    // The device answers each read with what it holds; the first `forgedReads` of Save are
    // followed by a copy from its address with another reset character.
    int forged = 0;
    Respond([&](int code, const Bytes& sent) {
        if (code == 194)
            std::copy(sent.begin() + clocktest::kRequestHeader + 12, sent.end(), held_.begin());
        if (code != 195)
            return;
        live_->StoreReply(kConfigReply, Bytes(held_.begin(), held_.end()));
        if (Writes().empty() && forged < c.forgedReads) {
            ++forged;
            live_->StoreReply(kConfigReply, Bytes{held_[0], held_[1], held_[2], 'Z'});
        }
    });
    MessageBoxRecorder boxes;
    for (size_t i = 0; i < c.boxes.size(); ++i)
        boxes.Expect();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(Shown(boxes), c.boxes);
    EXPECT_EQ(Codes(), c.codes);
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(held_, c.held);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->text(), QStringLiteral("X")) << "the typed character stays";
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "the dialog stays";
}

INSTANTIATE_TEST_SUITE_P(Ixa, IxaCopies, ::testing::ValuesIn(kCopies), testcases::CaseName<CopiesCase>);

// A device that does not answer the read before the write: nothing is written, and the
// person is told.
TEST_F(IxaConfigurationTest, SaveWritesNothingWhenTheDeviceDoesNotSayWhatItHolds)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QStringLiteral("X"));
    Respond([](int, const Bytes&) {});  // silent from now on
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
}

TEST_F(IxaConfigurationTest, IgnoredWriteGivesTheWarningAfterThreeRoundsAndKeepsTheNewCharacters)
{
    Answering(true);
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_RESET, QStringLiteral("Q"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_EQ(Writes(), (std::vector<Bytes>(3, Write({7, 9, 'A', 'Q'}))));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Unable to verify that the configuration changes were stored and saved correctly.  "
                             "Check device communication and retry the save operation."));
    EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_ICONWARNING);
    EXPECT_EQ(working_->RelayConfig, (std::array<uint8_t, 4>{7, 9, 'A', 'Q'}));
}

// A device that takes only its own password ("right"): a save with another one is refused
// at its first write, with one "Password Error" box, nothing more sent with it, the dialog
// and the edit kept (also where nothing was changed: a refused save is never told as a
// success); the right password then lands once, verified.
struct RefusedSaveCase {
    const char* name;
    const char* typed;  // into the abort field; "" types nothing
    std::array<uint8_t, 4> written;
};

void PrintTo(const RefusedSaveCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedSaveCase kRefusedSaves[] = {
    {"a changed character", "X", {7, 9, 'X', 'R'}},
    {"nothing changed", "", {7, 9, 'A', 'R'}},
};

class IxaRefusedSave : public IxaConfigurationTest, public ::testing::WithParamInterface<RefusedSaveCase> {};

TEST_P(IxaRefusedSave, StopsAtTheRefusalThenTheRightPasswordLandsOnce)
{
    const RefusedSaveCase& c = GetParam();
    Respond([this](int code, const Bytes& sent) {
        if (code == 194) {
            const std::string password(reinterpret_cast<const char*>(&sent[clocktest::kRequestHeader]));
            if (password != "right") {
                SignalReplyWaiters(live_->AckWaiters[1]);  // the device's refusal
                return;
            }
            std::copy(sent.begin() + clocktest::kRequestHeader + 12, sent.end(), held_.begin());
        }
        if (code == 195)
            live_->StoreReply(kConfigReply, Bytes(held_.begin(), held_.end()));
    });
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    if (*c.typed)
        TypeInto(dlg, D::IDC_ABORT, QString::fromLatin1(c.typed));
    QSignalSpy finished(&dlg, &QDialog::finished);
    MessageBoxRecorder boxes;
    boxes.Expect();
    QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE), Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Password authentication error on device relays\n\nNot written: QV-IXA configuration.");
    EXPECT_EQ(Writes().size(), 1u) << "nothing more went out with the refused password";
    EXPECT_EQ(live_->GetPassword(), "") << "the refused password is not offered again";
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "the dialog stays";
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_ABORT)->text(), QString::fromLatin1(*c.typed ? c.typed : "A"));

    // Save again: the password is asked for, the right one given.
    ModalScript script;
    script.Then([](QDialog& d) {
        TypeInto(d, CGetPassword::IDC_PASSWORD, QStringLiteral("right"));
        return ModalScript::Accept(d);
    });
    boxes.Expect();
    QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE), Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Success"));
    const std::vector<Bytes> writes = Writes();
    ASSERT_EQ(writes.size(), 2u) << "the right password's write lands once";
    Bytes right(12, 0);
    std::copy_n("right", 5, right.begin());
    right.insert(right.end(), c.written.begin(), c.written.end());
    EXPECT_EQ(writes[1], right);
    EXPECT_EQ(held_, c.written);
}

INSTANTIATE_TEST_SUITE_P(Ixa, IxaRefusedSave, ::testing::ValuesIn(kRefusedSaves), testcases::CaseName<RefusedSaveCase>);

// A control code the field cannot show is named in the empty field, and kept when the
// person leaves the field empty; a character typed into a field that holds one replaces it.
TEST_F(IxaConfigurationTest, UnshowableCharacterIsNamedAndATypedOneReplacesTheShownOne)
{
    held_ = {7, 9, 0x03, 'R'};
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* abort = dlg.Control<QLineEdit>(D::IDC_ABORT);
    auto* reset = dlg.Control<QLineEdit>(D::IDC_RESET);
    EXPECT_EQ(abort->text(), QString()) << "nothing invisible in the field";
    EXPECT_EQ(abort->placeholderText(), QStringLiteral("0x03"));
    EXPECT_EQ(reset->placeholderText(), QString());
    // Clicked into, then typed: the shown character is replaced, not kept with the typed one dropped.
    QTest::mouseClick(reset, Qt::LeftButton, Qt::NoModifier, reset->rect().center());
    reset->deselect();
    reset->end(false);
    QTest::keyClicks(reset, QStringLiteral("Q"));
    EXPECT_EQ(reset->text(), QStringLiteral("Q"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    QTest::mouseClick(dlg.Control<QPushButton>(D::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(Writes(), std::vector<Bytes>{Write({7, 9, 0x03, 'Q'})}) << "the unshown byte goes back as held";
}

TEST_F(IxaConfigurationTest, ClearedEditSendsThePreviousCharacter)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QString());
    TypeInto(dlg, D::IDC_RESET, QStringLiteral("Z"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_EQ(Writes(), std::vector<Bytes>{Write({7, 9, 'A', 'Z'})});
}

TEST_F(IxaConfigurationTest, SaveWithoutAPasswordSendsNothing)
{
    Answering();
    live_->SetPassword("");
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    ModalScript script;
    script.Then(ModalScript::Reject);
    dlg.Control<QPushButton>(D::IDC_SAVE)->click();
    EXPECT_EQ(Codes(), std::vector<int>{195});
}

TEST_F(IxaConfigurationTest, EnterStoresTheEditsAndEndsWithOk)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_ABORT, QStringLiteral("!"));
    // A character without a Latin-1 byte cannot be typed, so no '?' reaches the device.
    auto* reset = dlg.Control<QLineEdit>(D::IDC_RESET);
    reset->selectAll();
    reset->insert(QString(QChar(0x20AC)));
    EXPECT_EQ(reset->text(), QStringLiteral("R"));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    QTest::keyClick(dlg.Control<QLineEdit>(D::IDC_ABORT), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(working_->RelayConfig, (std::array<uint8_t, 4>{7, 9, '!', 'R'}));
    EXPECT_EQ(Codes(), std::vector<int>{195}) << "OK sends nothing";
}

}  // namespace
