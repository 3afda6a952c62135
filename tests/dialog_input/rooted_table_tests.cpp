// The tests over the table of the root dialog's configuration dialogs (dialog_table.h,
// namespace `rooted`): compiled into each binary that instantiates them over its entries.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "box_clicker.h"
#include "dialog_table.h"
#include "random_acts.h"
#include "trawlmark_bench.h"

namespace dialogtable::rooted {

TEST_P(UntouchedDialog, OkKeepsEveryByteAndApplyWritesNothing)
{
    QV_SKIP_KNOWN_FAULT();
    DialogTable table(Device());
    ASSERT_TRUE(table.Ready());
    // The simulator holds what a real device holds, so OK takes it: the dialog closes at
    // once, and no box is shown on the way (those an entry names as the dialog opens aside).
    Boxes boxes(E().openingBoxes);
    bool closedByOk = false;
    const bool offered = RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            dialog.Ok();
            closedByOk = !dialog.IsOpen();
            if (dialog.IsOpen())
                dialog.Cancel();
        },
        ApplyStaysOffAndCancelCloses);
    Report(boxes);
    if (!offered)
        GTEST_SKIP() << "the family does not offer the dialog";
    EXPECT_TRUE(closedByOk) << "OK refused what the device holds";
    ExpectAsItWas(table);
}

TEST_P(UntouchedDialog, CancelAndEscapeChangeNothing)
{
    QV_SKIP_KNOWN_FAULT();
    DialogTable table(Device());
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes, true);
    std::vector<std::function<void(uitest::UserDriver&)>> closers = {
        [](uitest::UserDriver& dialog) { dialog.Escape(); }};
    if (E().hasCancel)
        closers.insert(closers.begin(), [](uitest::UserDriver& dialog) { dialog.Cancel(); });
    for (size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i + 1 < closers.size() ? "Cancel" : "Escape");
        if (!RunEntry(table, closers[i], ApplyStaysOffAndCancelCloses))
            GTEST_SKIP() << "the family does not offer the dialog";
        const std::vector<Change> changed = table.WorkingChanges();
        EXPECT_TRUE(changed.empty()) << "the working copy changed:" << Describe(changed);
    }
    Report(boxes);
    ExpectNothingWritten(table);
}

TEST_P(FieldEdit, ReachesTheWorkingCopyAndOnlyItsBytes)
{
    QV_SKIP_KNOWN_FAULT();
    const KindEdit& edit = E().edits[static_cast<size_t>(GetParam().edit)];
    Family family = F();
    family.patches.insert(family.patches.end(), edit.holds.begin(), edit.holds.end());
    DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes);
    RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            MakeEdit(dialog, edit);
            dialog.Ok();
        },
        [](CTzk1000Dlg& root, uitest::UserDriver& user) {
            // The edit makes the root dialog ask before it throws it away.
            uikit::MessageBoxHandler previous = uikit::SetMessageBoxHandler(
                [](QWidget*, const QString&, const QString& title, unsigned) {
                    EXPECT_EQ(title.toStdString(), "Configuration Changed");
                    return static_cast<int>(uikit::IDYES);
                });
            uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
            EXPECT_TRUE(root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled()) << "Apply stayed off";
            user.Cancel();
            uikit::SetMessageBoxHandler(previous);
        });
    ExpectWritten(table.WorkingBefore(), ObjectRecords(table.Working()), edit.writes, "the working copy");
    ExpectNothingWritten(table);
}

TEST_P(RefusedThenCancel, LeavesTheWorkingCopyAsItWas)
{
    QV_SKIP_KNOWN_FAULT();
    const KindEdit& edit = *GetParam().refused;
    Family family = F();
    family.patches.insert(family.patches.end(), edit.holds.begin(), edit.holds.end());
    DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes, true);
    bool refused = false;
    RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            const size_t shown = boxes.Shown().size();
            MakeEdit(dialog, edit);
            dialog.Ok();
            refused = dialog.IsOpen() && boxes.Shown().size() > shown;
            if (dialog.IsOpen())
                dialog.Cancel();
            EXPECT_FALSE(dialog.IsOpen()) << "Cancel left the dialog open";
        },
        ApplyStaysOffAndCancelCloses);
    Report(boxes);
    EXPECT_TRUE(refused) << "OK took the act the row says its check refuses";
    ExpectAsItWas(table);
}

// ---- random acts ----

// The run's name, which with the sweep seed gives its acts.
inline std::string ActsRun(const Case& c, const char* close)
{
    return c.entry->name + "_on_" + c.family->name + "_" + close;
}

// Seeded random acts (1 to 20), then Cancel or Escape: neither the working copy nor the live
// records change, nothing is written, and the root dialog's Apply stays off.
TEST_P(RandomActsOn, ThenCancelOrEscapeChangesNothing)
{
    QV_SKIP_KNOWN_FAULT();
    DialogTable table(Device());
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes, true);
    RandomActs acts(ActsSeed(SweepSeedOf(F()), ActsRun(GetParam(), "Cancel")));
    const bool offered = RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            // A panel without Cancel: its windows' OK is final, so they are cancelled too.
            const bool hasCancel = RandomActs::HasCancel(dialog.Window());
            if (!hasCancel)
                acts.CancelInnerWindows();
            acts.Play(dialog, acts.Count());
            ASSERT_TRUE(dialog.IsOpen()) << "an act closed the dialog";
            const bool escape = !hasCancel || acts.ChooseEscape();
            acts.Note(escape ? "Escape" : "Cancel");
            escape ? dialog.Escape() : dialog.Cancel();
            EXPECT_FALSE(dialog.IsOpen()) << "the dialog stayed open";
        },
        ApplyStaysOffAndCancelCloses);
    if (!offered)
        GTEST_SKIP() << "the family does not offer the dialog";
    ExpectAsItWas(table);
    PrintActsOnFailure(acts, SweepSeedOf(F()));
}

// OK after the acts (Escape or Cancel where OK refuses): whether OK closed the window.
inline bool OkAfterActs(RandomActs& acts, uitest::UserDriver& dialog)
{
    acts.Note("OK");
    dialog.Ok();
    if (!dialog.IsOpen())
        return true;
    const bool escape = !RandomActs::HasCancel(dialog.Window());
    acts.Note(escape ? "OK refused: Escape" : "OK refused: Cancel");
    escape ? dialog.Escape() : dialog.Cancel();
    return false;
}

// Seeded random acts, then OK: every byte of the working copy that changed belongs to a
// control acted on, by the map each window declares (uikit::Dialog::BytesWritten); the live
// records stay and nothing is written. Where OK refuses, Cancel changes nothing.
TEST_P(RandomActsOn, ThenOkChangesOnlyTheActedControlsBytes)
{
    QV_SKIP_KNOWN_FAULT();
    DialogTable table(Device());
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes, true);
    RandomActs acts(ActsSeed(SweepSeedOf(F()), ActsRun(GetParam(), "Ok")));
    std::optional<std::vector<uikit::RecordBytes>> allowed;
    std::vector<std::string> unmapped;
    bool accepted = false;
    // A panel without Cancel keeps what its windows' OK gave it, also when its own OK refuses.
    bool panel = false;
    const bool offered = RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            panel = !RandomActs::HasCancel(dialog.Window());
            acts.Play(dialog, acts.Count());
            ASSERT_TRUE(dialog.IsOpen()) << "an act closed the dialog";
            allowed = acts.AllowedBytes(dialog);
            unmapped = acts.Unmapped(dialog);
            accepted = OkAfterActs(acts, dialog);
        },
        [](CTzk1000Dlg&, uitest::UserDriver& user) {
            uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
            user.Cancel();
        });
    if (!offered)
        GTEST_SKIP() << "the family does not offer the dialog";
    if (!accepted && !panel) {
        ExpectAsItWas(table);
    } else if (allowed) {
        const std::vector<Change> stray = Stray(table.WorkingChanges(), *allowed);
        EXPECT_TRUE(stray.empty()) << "bytes of no control acted on changed:" << Describe(stray);
        const std::vector<Change> live = table.LiveChanges();
        EXPECT_TRUE(live.empty()) << "the live records changed:" << Describe(live);
        ExpectNothingWritten(table);
    }
    PrintActsOnFailure(acts, SweepSeedOf(F()));
    if ((accepted || panel) && !allowed) {
        std::string names;
        for (const std::string& n : unmapped)
            names += " " + n;
        GTEST_SKIP() << "no map of the bytes its controls write:" << names;
    }
}

// ---- a device that changes underneath ----

// The person at the boxes of a run: "Setting Changed on the Device" shown as the real box
// and answered by a click, the same answer for every such box of the run (Yes: the person's
// value, No: the device's), so that a field the program divides into several questions is
// still written from one side; every other box answered with OK and kept.
class BothChangedAnswers {
public:
    explicit BothChangedAnswers(bool yes) : yes_(yes)
    {
        previous_ = uikit::SetMessageBoxHandler(
            [this](QWidget* parent, const QString& text, const QString& title, unsigned flags) {
                if (title != QLatin1String("Setting Changed on the Device")) {
                    others_.push_back(title.toStdString() + ": " + text.toStdString());
                    return static_cast<int>(uikit::IDOK);
                }
                clicker_.Expect(yes_ ? QMessageBox::Yes : QMessageBox::No);
                const uikit::MessageBoxHandler mine = uikit::SetMessageBoxHandler({});
                const int answer = uikit::MessageBox(parent, text, title, flags);
                uikit::SetMessageBoxHandler(mine);
                asked_.push_back(text.toStdString());
                EXPECT_EQ(answer, yes_ ? uikit::IDYES : uikit::IDNO) << "the click was not the box's answer";
                return answer;
            });
    }
    ~BothChangedAnswers() { uikit::SetMessageBoxHandler(previous_); }
    BothChangedAnswers(const BothChangedAnswers&) = delete;
    BothChangedAnswers& operator=(const BothChangedAnswers&) = delete;

    bool Yes() const { return yes_; }
    const std::vector<std::string>& Asked() const { return asked_; }
    const std::vector<std::string>& Others() const { return others_; }
    std::string Text() const
    {
        std::string out = std::string("answered ") + (yes_ ? "Yes" : "No");
        for (const std::string& a : asked_)
            out += "\n  asked: " + a;
        for (const std::string& o : others_)
            out += "\n  box: " + o;
        return out;
    }

private:
    bool yes_;
    uitest::BoxClicker clicker_;
    uikit::MessageBoxHandler previous_;
    std::vector<std::string> asked_;
    std::vector<std::string> others_;
};

// The fields a window declares (those of its own stretches; a list written whole aside).
inline std::vector<devsim::RecordField> DeclaredFieldsOf(const QWidget& window)
{
    std::vector<devsim::RecordField> out;
    if (const auto* dialog = qobject_cast<const uikit::Dialog*>(&window))
        if (const std::optional<uikit::WrittenBytes> map = dialog->BytesWritten())
            for (const uikit::ControlBytes& c : *map)
                for (const uikit::RecordBytes& b : c.bytes)
                    if (!b.IsWhole())
                        out.push_back({b.record, b.at, b.size});
    return out;
}

inline std::vector<devsim::RecordField> AsFields(const std::vector<uikit::RecordBytes>& bytes)
{
    std::vector<devsim::RecordField> out;
    for (const uikit::RecordBytes& b : bytes)
        if (!b.IsWhole())
            out.push_back({b.record, b.at, b.size});
    return out;
}

// After a run over a device that changed underneath: `was` what the device held as the
// window opened, `device` what it held just before the write (its changes made), `mine` the
// working copy as the person left it, `got` what it holds now. Each field the person acted on
// (each largest one: a rule a preset set holds the numbers in it) holds the device's value or
// the person's, whole; the person's over a device's change only
// after the question was answered Yes, the device's over the person's edit only after No (or
// with nothing written); every other byte the device's.
inline void ExpectEachFieldFromOneSide(const Records& was, const Records& device, const Records& mine,
                                       const Records& got, const std::vector<uikit::RecordBytes>& acted,
                                       const BothChangedAnswers& answers, bool wrote)
{
    const bool askedYes = !answers.Asked().empty() && answers.Yes();
    const bool askedNo = !answers.Asked().empty() && !answers.Yes();
    // A field inside a larger one acted on (a number typed into a rule a preset set) is part
    // of that value: the larger one is checked whole.
    const auto inLarger = [&acted](const uikit::RecordBytes& f) {
        return std::any_of(acted.begin(), acted.end(), [&f](const uikit::RecordBytes& o) {
            return o.record == f.record && (o.IsWhole() ? !f.IsWhole()
                                                        : !f.IsWhole() && o.at <= f.at && f.at + f.size <= o.at + o.size &&
                                                              o.size > f.size);
        });
    };
    for (const uikit::RecordBytes& f : acted) {
        if (inLarger(f))
            continue;
        const Written w = f.IsWhole() ? Sized(f.record, 0) : Written{f.record, f.at, f.size, nullptr};
        const Bytes held = Stretch(was, w), dev = Stretch(device, w), person = Stretch(mine, w), now = Stretch(got, w);
        if (dev.empty() || person.empty() || now.empty() || held.size() != dev.size() || person.size() != dev.size())
            continue;
        const std::string where = f.IsWhole() ? f.record : Where(w);
        // A field the device's writes do not carry whole (a byte the device makes itself
        // at the write, or keeps) cannot be the person's on the device.
        bool carried = !f.IsWhole();
        for (size_t i = f.at; carried && i < f.at + f.size; ++i)
            carried = devsim::DeviceModel::StoredAsWritten(f.record, i) && !devsim::DeviceModel::MadeOnWrite(f.record, i);

        if (now != dev && now != person) {
            ADD_FAILURE() << where << " holds " << Hex(now) << ", neither the device's " << Hex(dev)
                          << " nor the person's " << Hex(person) << " (held at opening " << Hex(held) << ")";
            continue;
        }
        if (now == person && person != dev && dev != held) {
            EXPECT_TRUE(askedYes) << where << ": the device's change " << Hex(held) << " -> " << Hex(dev)
                                  << " was written over with the person's " << Hex(person) << " unasked";
        }
        if (now == dev && person != dev && person != held && wrote && (carried || f.IsWhole())) {
            EXPECT_TRUE(dev != held && askedNo)
                << where << ": the person's " << Hex(person) << " was not written; the device holds " << Hex(dev)
                << (dev != held ? " (changed underneath, and the question was not answered No)" : "");
        }
    }
    std::vector<Change> overwritten;
    for (const Change& c : Diff(device, got))
        if (!InAllowed(acted, c) && !(c.at != kWholeRecord && devsim::DeviceModel::MadeOnWrite(c.record, c.at)))
            overwritten.push_back(c);
    std::string opened;
    for (const Change& c : overwritten)
        if (c.at != kWholeRecord && was.count(c.record) && c.at < was.at(c.record).size())
            opened += " " + c.record + "[" + std::to_string(c.at) + "]=" + std::to_string(was.at(c.record)[c.at]) +
                      (mine.count(c.record) && c.at < mine.at(c.record).size()
                           ? " (the working copy " + std::to_string(mine.at(c.record)[c.at]) + ")"
                           : "");
    EXPECT_TRUE(overwritten.empty()) << "bytes of no field acted on are no longer the device's:" << Describe(overwritten)
                                     << "\n  held as the window opened:" << opened;
}

// Seeded random acts and OK on a device that changes underneath while the windows are
// open (devsim::Underneath: a field changed as the dialog opens, one to three more before
// Apply, one in two of the dialog's own or the acted fields, sent or never heard of; changes
// and second, different copies on the reads before the write), then Apply: every field the
// person acted on holds the device's value or the person's whole value, a field both
// changed was asked about and holds the answer, every other byte is the device's; a device
// whose copies never agreed is named and nothing is written. Replay with QV_SWEEP_SEED.
TEST_P(ChangedUnderneathActs, ThenApplyWritesEachFieldWholeFromOneSide)
{
    QV_SKIP_KNOWN_FAULT();
    DialogTable table(Device());
    ASSERT_TRUE(table.Ready());
    ActiveValidations validations;
    SimBench& sim = table.Sim();
    const uint64_t seed = SweepSeedOf(F());
    const std::string run = ActsRun(GetParam(), "Underneath");
    RandomActs acts(ActsSeed(seed, run));
    SeededValues draws(ActsSeed(seed, run + " device"));
    BothChangedAnswers answers(draws.Below(2) == 0);
    std::optional<std::vector<uikit::RecordBytes>> allowed;
    bool accepted = false, panel = false, applied = false;
    Records mine;
    std::string changes;
    const auto change = [&] {
        if (const std::optional<devsim::RecordField> f = sim.ChangeUnderneath())
            changes += " " + f->record + "[" + std::to_string(f->at) + "+" + std::to_string(f->size) + "]";
    };
    const bool offered = RunEntry(
        table,
        [&](uitest::UserDriver& dialog) {
            panel = !RandomActs::HasCancel(dialog.Window());
            sim.StartUnderneath(ActsSeed(seed, run + " model"), DeclaredFieldsOf(dialog.Window()));
            change();
            sim.WaitIdle();
            acts.Play(dialog, acts.Count());
            ASSERT_TRUE(dialog.IsOpen()) << "an act closed the dialog";
            allowed = acts.AllowedBytes(dialog);
            accepted = OkAfterActs(acts, dialog);
        },
        [&](CTzk1000Dlg& root, uitest::UserDriver& user) {
            if (allowed)
                sim.PreferUnderneath(AsFields(*allowed));
            for (size_t n = 1 + draws.Below(3); n > 0; --n)
                change();
            sim.WaitIdle();
            mine = ObjectRecords(table.Working());
            // The device password, where the device asks one, typed into its prompt.
            const uikit::ModalHook previous = uikit::SetModalHook([this](QDialog& prompt) {
                if (std::string(prompt.metaObject()->className()) != "CGetPassword") {
                    ADD_FAILURE() << "Apply opened " << prompt.metaObject()->className();
                    return static_cast<int>(uikit::IDCANCEL);
                }
                return uitest::Driven(AnswerPassword(Device().password))(prompt);
            });
            applied = ApplyWhenLit(root, user, sim);
            uikit::SetModalHook(previous);
            if (applied)
                acts.Note("Apply");
        });
    if (!offered)
        GTEST_SKIP() << "the family does not offer the dialog";
    sim.WaitIdle();
    const Records got = ForeignMasterAsked(sim.Held(), sim);
    const Records device = ForeignMasterAsked(sim.HeldBeforeWrite(), sim);
    bool wrote = false;
    for (const devsim::Request& r : sim.Heard())
        wrote = wrote || (IsWrite(r.command) && !IsRead(r) && r.command != CMD_PTP_SET_OPTION);
    std::string acted;
    for (const uikit::RecordBytes& b : allowed ? *allowed : std::vector<uikit::RecordBytes>{})
        acted += " " + b.record + (b.IsWhole() ? "" : "[" + std::to_string(b.at) + "+" + std::to_string(b.size) + "]");
    SCOPED_TRACE("the device changed:" + changes + "; " + std::to_string(sim.UnderneathState().forged) +
                 " second copies; the acted fields:" + acted + "; " + answers.Text());
    if (!applied || (!accepted && !panel) || !allowed) {
        EXPECT_FALSE(wrote) << "a write without Apply";
        const std::vector<Change> overwritten = Diff(device, got);
        EXPECT_TRUE(overwritten.empty()) << "the device's records changed:" << Describe(overwritten);
    } else {
        const QString disagree = QString::asprintf(trawlmark::kCopiesDisagreeText, Device().id.name.c_str());
        const bool named = std::any_of(answers.Others().begin(), answers.Others().end(), [&](const std::string& box) {
            return box.find(disagree.toStdString()) != std::string::npos;
        });
        if (named) {
            EXPECT_FALSE(wrote) << "written although the copies never agreed";
            EXPECT_TRUE(Diff(device, got).empty()) << "the device's records changed:" << Describe(Diff(device, got));
        }
        EXPECT_TRUE(wrote || named || !answers.Others().empty() || !answers.Asked().empty())
            << "Apply wrote nothing and said nothing";
        ExpectEachFieldFromOneSide(table.HeldBefore(), device, mine, got, *allowed, answers, wrote);
    }
    PrintActsOnFailure(acts, seed);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusedThenCancel);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChangedUnderneathActs);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RandomActsOn);

}  // namespace dialogtable::rooted
