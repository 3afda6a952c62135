// The common ground of the dialog tables: one entry per dialog (and device family where the
// dialog depends on it), each run three ways as a person runs it, shown and active, by
// clicks, typed keys and Tab only:
//   - opened, then OK without touching anything: nothing the device holds changes, the
//     working copy stays byte for byte as it was, and no write goes out;
//   - opened, then Cancel, and opened, then Escape: the same;
//   - for each kind of field the dialog holds, one edit, Tab away, OK: exactly the bytes
//     the edit names change.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim_bench.h"
#include "user_input.h"

namespace dialogtable {

// How a dialog is closed without an edit.
enum class Close { Ok, Cancel, Escape };

inline const char* CloseName(Close c)
{
    switch (c) {
    case Close::Ok:
        return "Ok";
    case Close::Cancel:
        return "Cancel";
    case Close::Escape:
        return "Escape";
    }
    return "?";
}

inline void CloseWith(uitest::UserDriver& user, Close how)
{
    switch (how) {
    case Close::Ok:
        user.Ok();
        break;
    case Close::Cancel:
        user.Cancel();
        break;
    case Close::Escape:
        user.Escape();
        break;
    }
}

// One edit of one kind of field: what the person does (the table adds Tab and OK), and
// the byte positions ("RECORD@offset") it must change, all of them and no others.
struct Edit {
    std::string field;  // kind and control, for the test's name: "LineEdit_Name"
    std::function<void(uitest::UserDriver&)> input;
    std::vector<std::string> changes;
    // Where the dialog's OK sends the edit to the device at once (the launcher table):
    // the requests it sends and the bytes the device then holds changed.
    std::vector<int> writes;
    std::vector<std::string> held;
};

// Tab to a slider (or any control a person moves with the arrow keys), then `key`
// `steps` times, then Tab away.
inline std::function<void(uitest::UserDriver&)> Arrowed(int id, Qt::Key key, int steps = 1)
{
    return [id, key, steps](uitest::UserDriver& user) {
        user.TabTo(id);
        for (int i = 0; i < steps; ++i)
            user.Key(key);
        user.Tab();
    };
}

// Keys typed into a control, then Tab away.
inline std::function<void(uitest::UserDriver&)> Typed(int id, const char* text)
{
    return [id, text](uitest::UserDriver& user) {
        user.TypeInto(id, QString::fromLatin1(text));
        user.Tab();
    };
}

// A click on a control (a check box, a radio button), then Tab away.
inline std::function<void(uitest::UserDriver&)> Clicked(int id)
{
    return [id](uitest::UserDriver& user) {
        user.Click(id);
        user.Tab();
    };
}

// One run of a table: the entry's name and what the run does.
template <class Entry>
struct TableRun {
    const Entry* entry = nullptr;
    std::string name;
    bool untouched = true;
    Close close = Close::Ok;
    size_t edit = 0;  // with !untouched
    friend std::ostream& operator<<(std::ostream& os, const TableRun& r) { return os << r.name; }
};

// Every run of the entries: three untouched closes each, then one run per edit.
template <class Entry>
std::vector<TableRun<Entry>> RunsOf(const std::vector<Entry>& entries)
{
    std::vector<TableRun<Entry>> runs;
    for (const Entry& e : entries) {
        for (Close c : {Close::Ok, Close::Cancel, Close::Escape})
            runs.push_back({&e, e.name + "_Untouched" + CloseName(c), true, c, 0});
        for (size_t i = 0; i < e.edits.size(); ++i)
            runs.push_back({&e, e.name + "_Edit_" + e.edits[i].field, false, Close::Ok, i});
    }
    return runs;
}

template <class Entry>
std::string RunName(const ::testing::TestParamInfo<TableRun<Entry>>& info)
{
    return testcases::TestName(info.param.name);
}

// The script of the dialog the run opens: untouched and closed, or the edit then OK.
template <class Entry>
uitest::ModalScript::Step DriveRun(const TableRun<Entry>& run)
{
    return uitest::Driven([run](uitest::UserDriver& user) {
        if (run.untouched) {
            CloseWith(user, run.close);
            return;
        }
        run.entry->edits[run.edit].input(user);
        user.Ok();
    });
}

// What a run expects to have changed.
template <class Entry>
std::vector<std::string> ExpectedChanges(const TableRun<Entry>& run)
{
    return run.untouched ? std::vector<std::string>{} : run.entry->edits[run.edit].changes;
}

// Whether a run's close keeps what was typed (an edit closed with OK).
template <class Entry>
bool Keeps(const TableRun<Entry>& run)
{
    return !run.untouched;
}

}  // namespace dialogtable
