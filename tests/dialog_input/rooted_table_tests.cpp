// The tests over the table of the root dialog's configuration dialogs (dialog_table.h,
// namespace `rooted`): compiled into each binary that instantiates them over its entries.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "dialog_table.h"
#include "random_acts.h"
#include "trawlmark_bench.h"
#include "underneath_checks.h"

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
    const auto change = [&] { ChangeNoted(sim, changes); };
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
    UnderneathOutcome outcome;
    outcome.was = table.HeldBefore();
    outcome.mine = mine;
    outcome.acted = allowed;
    outcome.pressed = applied && (accepted || panel);
    outcome.deviceName = Device().id.name;
    JudgeUnderneath(outcome, sim, changes, answers, acts, seed,
                    [&sim](Records held) { return ForeignMasterAsked(std::move(held), sim); });
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusedThenCancel);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChangedUnderneathActs);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RandomActsOn);

}  // namespace dialogtable::rooted
