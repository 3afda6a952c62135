// The tests over the table of the root dialog's configuration dialogs (dialog_table.h,
// namespace `rooted`): compiled into each binary that instantiates them over its entries.
#include <gtest/gtest.h>

#include "dialog_table.h"

namespace dialogtable::rooted {

TEST_P(UntouchedDialog, OkKeepsEveryByteAndApplyWritesNothing)
{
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

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusedThenCancel);

}  // namespace dialogtable::rooted
