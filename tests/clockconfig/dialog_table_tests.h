// The tests over a table of dialogs (dialog_table.h): each entry on each family it is
// offered on. A test binary includes this once and instantiates the suites over its own
// entries:
//
//   INSTANTIATE_TEST_SUITE_P(Inputs, UntouchedDialog, ValuesIn(dialogtable::Cases(kEntries)),
//                            dialogtable::CaseName);
//   INSTANTIATE_TEST_SUITE_P(Inputs, FieldEdit, ValuesIn(dialogtable::EditCases(kEntries)),
//                            dialogtable::CaseName);
#pragma once

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPushButton>

#include "case_name.h"
#include "dialog_families.h"
#include "uikit/messagebox.h"

namespace dialogtable {

struct Case {
    const Entry* entry = nullptr;
    const Family* family = nullptr;
    int edit = -1;  // FieldEdit: the entry's edit
};

// Cases print as their names.
inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.entry->name << " on " << c.family->name;
    if (c.edit >= 0)
        *out << ", " << c.entry->edits[static_cast<size_t>(c.edit)].name;
}

inline std::vector<Case> Cases(const std::vector<Entry>& entries)
{
    std::vector<Case> cases;
    for (const Entry& e : entries)
        for (const Family& f : Families())
            if (e.families.count(f.name))
                cases.push_back({&e, &f, -1});
    return cases;
}

inline std::vector<Case> EditCases(const std::vector<Entry>& entries)
{
    std::vector<Case> cases;
    for (const Case& c : Cases(entries))
        for (size_t i = 0; i < c.entry->edits.size(); ++i)
            if (c.entry->edits[i].only.empty() || c.entry->edits[i].only.count(c.family->name))
                cases.push_back({c.entry, c.family, static_cast<int>(i)});
    return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.entry->name + "_on_" + info.param.family->name;
    if (info.param.edit >= 0)
        name += "_" + info.param.entry->edits[static_cast<size_t>(info.param.edit)].name;
    return testcases::TestName(name);
}

// While it lives, every message box is answered with OK and kept. A box whose title
// `unexpected` names, or any box when `allowAll` is false and the title is not in
// `allowed`, is a test failure.
class Boxes {
public:
    explicit Boxes(std::vector<std::string> allowed, bool allowAll = false)
        : allowed_(std::move(allowed)), allowAll_(allowAll)
    {
        previous_ = uikit::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString& title, unsigned) {
            shown_.push_back(title.toStdString() + ": " + text.toStdString());
            const bool listed = std::find(allowed_.begin(), allowed_.end(), title.toStdString()) != allowed_.end();
            if (!allowAll_ && !listed)
                ADD_FAILURE() << "unexpected message box \"" << title.toStdString() << "\": " << text.toStdString();
            return static_cast<int>(uikit::IDOK);
        });
    }
    ~Boxes() { uikit::SetMessageBoxHandler(previous_); }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    const std::vector<std::string>& Shown() const { return shown_; }

private:
    std::vector<std::string> allowed_;
    bool allowAll_;
    uikit::MessageBoxHandler previous_;
    std::vector<std::string> shown_;
};

// The requests that change something on a device (the simulator's write table); a
// configuration session notice (10) and the reads are not among them.
inline bool IsWrite(int command)
{
    static const std::set<int> writes = {2,  3,  4,  8,  11, 12, 13, 15, 17,  18,  21,  23,  48,  50,  51,  52,  55,
                                         57, 58, 61, 72, 74, 112, 113, 114, 115, 123, 180, 181, 192, 194, 202, 204};
    return writes.count(command) != 0 || (command >= 206 && command <= 214);
}

// Closes the dialog a person leaves without a change: OK, and when OK refuses (a box named
// what it refused), Cancel.
inline void CloseUntouched(uitest::UserDriver& dialog)
{
    dialog.Ok();
    if (dialog.IsOpen())
        dialog.Cancel();
}

class TableTest : public ::testing::TestWithParam<Case> {
protected:
    const Entry& E() const { return *GetParam().entry; }
    const Family& F() const { return *GetParam().family; }

    void SetUp() override
    {
        if (!E().awaits.empty())
            GTEST_SKIP() << "waits for: " << E().awaits;
    }

    // Opens the entry's dialog from a fresh root dialog and runs `leaf` on it (which
    // closes it); every dialog on the way is closed with its OK. Then `inRoot` on the root
    // dialog, which the test closes with Cancel.
    void RunEntry(DialogTable& table, const std::function<void(uitest::UserDriver&)>& leaf,
                  const std::function<void(CTzk1000Dlg&, uitest::UserDriver&)>& inRoot)
    {
        table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
            {
                uitest::ModalScript script;
                Through(script, user, E().path, 0, [&](uitest::UserDriver& dialog) {
                    EXPECT_EQ(dialog.Window().metaObject()->className(), E().className);
                    leaf(dialog);
                });
            }
            inRoot(root, user);
        });
    }

    // The root dialog after its change timer ran: Apply stays off, and Cancel closes it
    // without asking (nothing differs from the device).
    static void ApplyStaysOffAndCancelCloses(CTzk1000Dlg& root, uitest::UserDriver& user)
    {
        uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
        EXPECT_FALSE(root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled()) << "Apply came on";
        EXPECT_FALSE(root.Control<QPushButton>(uikit::IDC_OK)->isEnabled()) << "Apply and Close came on";
        user.Cancel();
        EXPECT_FALSE(root.isVisible()) << "the root dialog stayed open";
    }

    static void ExpectNothingWritten(DialogTable& table)
    {
        table.Sim().WaitIdle();
        std::string heard;
        bool written = false;
        for (int code : table.Sim().Heard()) {
            heard += " " + std::to_string(code);
            written = written || IsWrite(code);
        }
        EXPECT_FALSE(written) << "the device heard:" << heard;
    }

    // The boxes a run showed, for the log: what the dialogs refused or warned of.
    static void Report(const Boxes& boxes)
    {
        for (const std::string& box : boxes.Shown())
            std::cout << "[ box      ] " << box << "\n";
    }
};

class UntouchedDialog : public TableTest {};
class FieldEdit : public TableTest {};

TEST_P(UntouchedDialog, OkKeepsEveryByteAndApplyWritesNothing)
{
    DialogTable table(F());
    ASSERT_TRUE(table.Ready());
    // A value the device holds outside a field's range is shown and refused at OK with a
    // box that names the range; the person then cancels. Either way nothing may change.
    Boxes boxes(E().openingBoxes, true);
    RunEntry(table, CloseUntouched, ApplyStaysOffAndCancelCloses);
    Report(boxes);
    const std::vector<Change> changed = table.WorkingChanges();
    EXPECT_TRUE(changed.empty()) << "the working copy changed:" << Describe(changed);
    const std::vector<Change> live = table.LiveChanges();
    EXPECT_TRUE(live.empty()) << "the live records changed:" << Describe(live);
    ExpectNothingWritten(table);
}

TEST_P(UntouchedDialog, CancelAndEscapeChangeNothing)
{
    DialogTable table(F());
    ASSERT_TRUE(table.Ready());
    Boxes boxes(E().openingBoxes, true);
    std::vector<std::function<void(uitest::UserDriver&)>> closers = {
        [](uitest::UserDriver& dialog) { dialog.Escape(); }};
    if (E().hasCancel)
        closers.insert(closers.begin(), [](uitest::UserDriver& dialog) { dialog.Cancel(); });
    for (size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i + 1 < closers.size() ? "Cancel" : "Escape");
        RunEntry(table, closers[i], ApplyStaysOffAndCancelCloses);
        const std::vector<Change> changed = table.WorkingChanges();
        EXPECT_TRUE(changed.empty()) << "the working copy changed:" << Describe(changed);
    }
    Report(boxes);
    ExpectNothingWritten(table);
}

// One edit as a person makes it, then Tab away from the field.
inline void MakeEdit(uitest::UserDriver& dialog, const Edit& edit)
{
    if (edit.before)
        edit.before(dialog);
    switch (edit.kind) {
    case Kind::LineEdit:
    case Kind::EditableCombo: dialog.TypeInto(edit.id, edit.text); break;
    case Kind::DateTime:
        // Into the field, then the arrow key steps the section the caret is in.
        dialog.Click(edit.id);
        dialog.Key(Qt::Key_Up);
        break;
    case Kind::Spin:
        if (edit.text.isEmpty())
            dialog.SpinUp(edit.id, std::max(1, edit.row));
        else
            dialog.TypeInto(edit.id, edit.text);
        break;
    case Kind::Combo: dialog.ChooseComboRow(edit.id, edit.row); break;
    case Kind::List: dialog.ChooseRow(edit.id, edit.row); break;
    case Kind::Radio:
    case Kind::Check: dialog.Click(edit.id); break;
    case Kind::Slider:
        dialog.TabTo(edit.id);
        dialog.Key(Qt::Key_PageUp);
        break;
    }
    dialog.Tab();
}

inline bool Named(const std::vector<ByteRange>& ranges, const Change& c)
{
    for (const ByteRange& r : ranges)
        if (r.record == c.record && c.at >= r.first && c.at <= r.last)
            return true;
    return false;
}

TEST_P(FieldEdit, ReachesTheWorkingCopyAndOnlyItsBytes)
{
    const Edit& edit = E().edits[static_cast<size_t>(GetParam().edit)];
    DialogTable table(F());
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
    const std::vector<Change> changed = table.WorkingChanges();
    EXPECT_FALSE(changed.empty()) << KindName(edit.kind) << " edit of " << edit.id << " never reached the working copy";
    std::vector<Change> stray;
    for (const Change& c : changed)
        if (!Named(edit.bytes, c))
            stray.push_back(c);
    EXPECT_TRUE(stray.empty()) << "bytes the edit does not name changed:" << Describe(stray);
    ExpectNothingWritten(table);
}

}  // namespace dialogtable
