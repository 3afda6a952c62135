// The common ground of the dialog tables: one entry per dialog (and device family where the
// dialog depends on it), each run three ways as a person runs it, shown and active, by
// clicks, typed keys and Tab only, on a device the simulator plays in this process
// (sim_bench.h):
//   - opened, then OK without touching anything: nothing the device holds changes, the
//     working copy stays byte for byte as it was, and no write goes out;
//   - opened, then Cancel, and opened, then Escape: the same;
//   - for each kind of field the dialog holds, one edit, Tab away, OK: exactly the values
//     the edit names are written, and nothing else changes.
// Two shapes of table share it: dialogs opened directly (`Edit`, `TableRun`), and the
// master clock's configuration dialogs reached from its root dialog by clicking launchers
// (namespace `rooted`; its tests in rooted_table_tests.cpp, instantiated by each binary).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "case_name.h"
#include "corvalink/builders.h"
#include "corvalink/location.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "object_records.h"
#include "sim_bench.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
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

// What an edit puts into the bytes it owns: a stretch of a record (the typed text, the
// chosen code, the clicked bit), a record as a whole, or a record that comes or goes. A row
// states the value its edit writes, not only where: an edit lost on the way, or a typed
// value that happens to equal the one held, then fails instead of passing unseen.
// Bytes that a step before the edit changes (ticking Enable so that the field opens) are
// marked `setup` and checked apart, so that they never stand in for the edit's own.
struct Written {
    std::string record;
    size_t at = 0;    // the first byte; kWholeRecord: the record as a whole
    size_t size = 0;  // the bytes from `at`; with kWholeRecord the record's size, kGone when it goes
    // What the bytes hold afterwards, given what they held (the stretch, or the whole
    // record; empty where there was none). Null with kWholeRecord: only the size is stated.
    std::function<Bytes(const Bytes& held)> value;
    bool setup = false;
};

constexpr size_t kGone = static_cast<size_t>(-1);

// `bytes` from `at`.
inline Written Put(const std::string& record, size_t at, Bytes bytes)
{
    const size_t size = bytes.size();
    return {record, at, size, [bytes = std::move(bytes)](const Bytes&) { return bytes; }};
}

inline Written ByteIn(const std::string& record, size_t at, uint8_t value)
{
    return Put(record, at, {value});
}

// `text` zero-padded to `size` bytes.
inline Written TextIn(const std::string& record, size_t at, size_t size, const std::string& text)
{
    Bytes b(size, 0);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), size)), b.begin());
    return Put(record, at, std::move(b));
}

// A number of `size` bytes, least or most significant byte first.
inline Written LittleEndianIn(const std::string& record, size_t at, size_t size, uint64_t value)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    return Put(record, at, std::move(b));
}

inline Written BigEndianIn(const std::string& record, size_t at, size_t size, uint64_t value)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[size - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return Put(record, at, std::move(b));
}

// The byte at `at` with `bits` turned over: a click on a box or a radio whose state is
// those bits, whatever the family held.
inline Written Flipped(const std::string& record, size_t at, uint8_t bits)
{
    return {record, at, 1, [bits](const Bytes& held) { return Bytes{static_cast<uint8_t>(held.at(0) ^ bits)}; }};
}

// A flag byte a click turns over: 0 where it held any other value (shown ticked), else 1.
inline Written FlagFlipped(const std::string& record, size_t at)
{
    return {record, at, 1, [](const Bytes& held) { return Bytes{static_cast<uint8_t>(held.at(0) == 0 ? 1 : 0)}; }};
}

// The bits of `mask` in the byte at `at` become `bits`, the others stay (a radio button
// that stands for a bit's state).
inline Written BitsSet(const std::string& record, size_t at, uint8_t mask, uint8_t bits)
{
    return {record, at, 1, [mask, bits](const Bytes& held) {
                return Bytes{static_cast<uint8_t>((held.at(0) & ~mask) | (bits & mask))};
            }};
}

// A flag byte a step before the edit ticks: it stays where it held any value other than 0
// (shown ticked already), else 1.
inline Written Ticked(const std::string& record, size_t at)
{
    return {record, at, 1, [](const Bytes& held) { return Bytes{static_cast<uint8_t>(held.at(0) == 0 ? 1 : held.at(0))}; }};
}

// The whole record: exactly `bytes`.
inline Written Whole(const std::string& record, Bytes bytes)
{
    return {record, kWholeRecord, bytes.size(), [bytes = std::move(bytes)](const Bytes&) { return bytes; }};
}

inline Written WholeText(const std::string& record, const std::string& text)
{
    return Whole(record, Bytes(text.begin(), text.end()));
}

// A record that comes (or grows) to `size` bytes, or goes (kGone), its content not stated.
inline Written Sized(const std::string& record, size_t size)
{
    return {record, kWholeRecord, size, nullptr};
}

// What a step before the edit writes: checked, but apart from the edit's own bytes.
inline Written Setup(Written w)
{
    w.setup = true;
    return w;
}

inline std::string Hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) {
        out += digits[v >> 4];
        out += digits[v & 15];
        out += ' ';
    }
    return out.empty() ? "(none)" : out;
}

inline std::string Where(const Written& w)
{
    if (w.at == kWholeRecord)
        return w.record;
    return w.record + "[" + std::to_string(w.at) + ".." + std::to_string(w.at + w.size - 1) + "]";
}

// The stretch of `records` a written value covers (the whole record for kWholeRecord;
// empty where the record is absent or too short).
inline Bytes Stretch(const Records& records, const Written& w)
{
    const auto it = records.find(w.record);
    if (it == records.end())
        return {};
    if (w.at == kWholeRecord)
        return it->second;
    if (w.at + w.size > it->second.size())
        return {};
    return Bytes(it->second.begin() + static_cast<std::ptrdiff_t>(w.at),
                 it->second.begin() + static_cast<std::ptrdiff_t>(w.at + w.size));
}

inline bool Covers(const std::vector<Written>& writes, const Change& c)
{
    for (const Written& w : writes)
        if (w.record == c.record && (w.at == kWholeRecord || (c.at != kWholeRecord && c.at >= w.at && c.at < w.at + w.size)))
            return true;
    return false;
}

// Checks that `after` is `before` with exactly `writes` made: each written stretch holds
// its value (the edit's own and the set-up step's reported apart), no other byte changed,
// and the edit's own values are not all what was held already (else the row could not
// tell a lost edit). `what` names the records for the messages.
inline void ExpectWritten(const Records& before, const Records& after, const std::vector<Written>& writes,
                          const std::string& what)
{
    bool ownValues = false;
    bool ownDiffers = false;
    for (const Written& w : writes) {
        const char* whose = w.setup ? "the set-up step's bytes " : "the edit's bytes ";
        const Bytes held = Stretch(before, w);
        const bool present = after.count(w.record) != 0;
        if (w.at == kWholeRecord && !w.value) {
            const auto sizeIn = [&w](const Records& records) {
                const auto it = records.find(w.record);
                return it == records.end() ? kGone : it->second.size();
            };
            const auto shown = [](size_t size) { return size == kGone ? std::string("none") : std::to_string(size); };
            EXPECT_EQ(shown(sizeIn(after)), shown(w.size)) << what << ": the size of " << whose << Where(w);
            if (!w.setup) {
                ownValues = true;
                ownDiffers = ownDiffers || sizeIn(before) != w.size;
            }
            continue;
        }
        // (A record that comes anew has no held bytes; its size is stated apart.)
        if (w.at != kWholeRecord && held.size() != w.size && before.count(w.record) != 0) {
            ADD_FAILURE() << what << ": " << whose << Where(w) << " lie beyond what was held";
            continue;
        }
        const Bytes want = w.value(held);
        const Bytes got = Stretch(after, w);
        EXPECT_TRUE(present && got == want) << what << ": " << whose << Where(w) << " hold " << Hex(got)
                                            << "\n  where the row writes " << Hex(want) << "\n  over the held "
                                            << Hex(held);
        if (!w.setup) {
            ownValues = true;
            ownDiffers = ownDiffers || want != held || before.count(w.record) == 0;
        }
    }
    EXPECT_TRUE(!ownValues || ownDiffers)
        << what << ": the row's value is what was held already, so a lost edit would pass; choose another";
    std::vector<Change> stray;
    for (const Change& c : Diff(before, after))
        if (!Covers(writes, c))
            stray.push_back(c);
    EXPECT_TRUE(stray.empty()) << what << ": bytes the row does not name changed:" << Describe(stray);
}

// One edit of one kind of field: what the person does (the table adds Tab and OK), and
// what it writes, all of it and nothing else.
struct Edit {
    std::string field;  // kind and control, for the test's name: "LineEdit_Name"
    std::function<void(uitest::UserDriver&)> input;
    std::vector<Written> changes;
    // Where the dialog's OK sends the edit to the device at once (the launcher table):
    // the requests it sends and what the device then holds.
    std::vector<int> writes;
    std::vector<Written> held;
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
    // An untouched run on a device whose configuration records hold this odd fill
    // (FillOdd, then the entry's `oddPatches`); null: on the records as the device holds
    // them first.
    const OddFill* odd = nullptr;
    // A run of random acts (random_acts.h) of this sweep seed, closed with Cancel or Escape
    // (`close` Cancel) or with OK; 0: a run of the table's own.
    uint64_t actsSeed = 0;
    // A run over a device that sent only what makes it ready (devsim::Burst::Ready) at the
    // discovery and sends the rest when asked for its announcement again (AfterDiscovery).
    bool readyOnly = false;
    friend std::ostream& operator<<(std::ostream& os, const TableRun& r) { return os << r.name; }
};

// Every run of the entries: three untouched closes each, then one run per edit. A table
// whose dialogs show a device's records gives its entries `oddPatches` (the bytes the odd
// fill must not take for the dialog to open and take OK, often none): each entry's
// untouched closes then run again on each odd fill, "<entry><fill>_Untouched<close>".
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
    if constexpr (requires(const Entry& e) { e.oddPatches; }) {
        for (const OddFill& fill : OddFills())
            for (const Entry& e : entries)
                for (Close c : {Close::Ok, Close::Cancel, Close::Escape})
                    runs.push_back({&e, e.name + fill.suffix + "_Untouched" + CloseName(c), true, c, 0, &fill});
    }
    return runs;
}

// Whether the running case is one a known fault fails (its name begins with DISABLED_):
// ctest runs such cases too (it passes --gtest_also_run_disabled_tests), so each test of a
// table that names known faults skips them itself, with why.
inline bool KnownFaultRun()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info && std::string(info->name()).find("DISABLED_") != std::string::npos;
}

#define QV_SKIP_KNOWN_FAULT()                                                                    \
    do {                                                                                         \
        if (::dialogtable::KnownFaultRun())                                                      \
            GTEST_SKIP() << "a known fault fails this case until it is mended (see its table)"; \
    } while (0)

// The random-act runs of the entries: for each sweep seed, each entry on the records its
// device holds by design ("<entry>Acts<seed>_ThenCancel", "..._ThenOk"), then (for a table
// whose dialogs show a device's records) on each seeded fill ("<entry><fill>_ActsThen...").
// An entry's run a known fault fails, until it is mended, is named in `known` with why: its
// name then begins with DISABLED_, so that it does not run.
template <class Entry>
std::vector<TableRun<Entry>> ActRunsOf(const std::vector<Entry>& entries,
                                       const std::map<std::string, std::string>& known = {})
{
    std::vector<TableRun<Entry>> runs;
    const auto add = [&runs, &known](const Entry& e, const std::string& name, const OddFill* fill, uint64_t seed) {
        const size_t kind = fill ? static_cast<size_t>(fill->kind) : 0;
        if (!ActsRunOn(e.name, kind, 4))
            return;
        for (Close c : {Close::Cancel, Close::Ok}) {
            std::string run = name + "Then" + CloseName(c);
            if (known.count(run))
                run = "DISABLED_" + run;
            runs.push_back({&e, run, false, c, 0, fill, seed});
        }
    };
    for (uint64_t seed : SweepSeeds())
        for (const Entry& e : entries)
            add(e, e.name + "Acts" + std::to_string(seed) + "_", nullptr, seed);
    if constexpr (requires(const Entry& e) { e.oddPatches; }) {
        for (const OddFill& fill : OddFills())
            for (const Entry& e : entries)
                if (fill.Seeded())
                    add(e, e.name + fill.suffix + "_Acts", &fill, fill.seed);
    }
    // Every entry once more over a device that sent only what makes it ready, on the first
    // seed (CI's time stays small), "<entry>ReadyOnly<seed>_Then...". A newer-platform device
    // is ready with its announcement and sends its configuration at its log-in, as the
    // windows await it: it has no such state.
    const uint64_t seed = SweepSeeds().front();
    for (const Entry& e : entries)
        for (Close c : {Close::Cancel, Close::Ok}) {
            if constexpr (requires(const Entry& entry) { entry.newer; }) {
                if (e.newer)
                    continue;
            }
            std::string run = e.name + "ReadyOnly" + std::to_string(seed) + "_Then" + CloseName(c);
            if (known.count(run))
                run = "DISABLED_" + run;
            runs.push_back({&e, run, false, c, 0, nullptr, seed, true});
        }
    return runs;
}

// The runs of a table's entries over a device that changes underneath: the entries of each
// dialog (`dialogOf` names it; an empty name leaves the entry out), one family each (chosen by
// the dialog's name, so that CI's time stays small) on each sweep seed, every family when the
// seeds are a sweep's own ("<entry>Underneath<seed>", closed with OK).
template <class Entry>
std::vector<TableRun<Entry>> UnderneathRunsOf(const std::vector<Entry>& entries,
                                             const std::function<std::string(const Entry&)>& dialogOf)
{
    std::map<std::string, std::vector<const Entry*>> byDialog;
    for (const Entry& e : entries)
        if (const std::string dialog = dialogOf(e); !dialog.empty())
            byDialog[dialog].push_back(&e);
    std::vector<TableRun<Entry>> runs;
    for (uint64_t seed : SweepSeeds())
        for (const auto& [dialog, offering] : byDialog)
            for (size_t i = 0; i < offering.size(); ++i)
                if (SweepingNewSeeds() || i == RecordSeed(0, dialog) % offering.size())
                    runs.push_back({offering[i], offering[i]->name + "Underneath" + std::to_string(seed), false,
                                    Close::Ok, 0, nullptr, seed});
    return runs;
}

// In a run over a ready-only device, the records the road read from the device before the
// window opened: those the live object held nothing of before the run (the device never
// sent them) that `opened`, the copy measured as the window opened, holds otherwise. What the
// acts changed is counted from there: their bytes in `before` become those `opened` holds.
inline void CountFromOpening(Records& before, const Records& opened, const Records& liveBefore)
{
    for (auto& [name, bytes] : before) {
        const auto was = liveBefore.find(name);
        const auto now = opened.find(name);
        if (was == liveBefore.end() || now == opened.end() || now->second == bytes)
            continue;
        if (std::all_of(was->second.begin(), was->second.end(), [](uint8_t b) { return b == 0; }))
            bytes = now->second;
    }
}

// What the device of a run holds first: on an odd run its configuration records odd, then
// `prepare` (what the entry's device holds by its own design), then the entry's odd patches.
template <class Entry>
void PrepareRecords(const TableRun<Entry>& run, devsim::DeviceModel& model,
                    const std::function<void(devsim::DeviceModel&)>& prepare = nullptr)
{
    if (run.odd)
        FillOdd(model, *run.odd);
    if (run.readyOnly)
        model.burst = devsim::Burst::Ready;
    if (prepare)
        prepare(model);
    if constexpr (requires(const Entry& e) { e.oddPatches; }) {
        if (run.odd)
            ApplyPatches(model, run.entry->oddPatches);
    }
}

// A ready-only run's device answered the discovery with what makes it ready; asked for its
// announcement again (as a window's road asks before it shows what it never received), it
// sends all its records, as a device that was busy at the discovery does.
template <class Entry>
void AfterDiscovery(const TableRun<Entry>& run, SimBench& bench)
{
    if (run.readyOnly)
        bench.Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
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

// What a run expects to have written (nothing, untouched).
template <class Entry>
std::vector<Written> ExpectedChanges(const TableRun<Entry>& run)
{
    return run.untouched ? std::vector<Written>{} : run.entry->edits[run.edit].changes;
}

// Whether a run's close keeps what was typed (an edit closed with OK).
template <class Entry>
bool Keeps(const TableRun<Entry>& run)
{
    return !run.untouched;
}

// A table whose windows open from the device menu: the global password off, a verification
// list of its own and the menu's password buffer.
template <class Row>
class MenuTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        trawlmark::TheGlobalPassword().SetEnabled(false);
        list_ = std::make_unique<trawlmark::ValidationList>([](const std::string&, const std::string&) {});
        trawlmark::SetActiveValidationList(list_.get());
    }
    void TearDown() override
    {
        trawlmark::SetActiveValidationList(nullptr);
        list_.reset();
    }
    std::unique_ptr<trawlmark::ValidationList> list_;
    trawlmark::DeviceCommands::PasswordBuffer password_{};
};

}  // namespace dialogtable

// The master clock's configuration dialogs as a user meets them: each reached from the root
// dialog by clicking its launchers, on each family it is offered on. One entry per dialog
// says how to reach it and which edits of which kinds of field it holds, with the value each
// edit writes; the tests over the table check that
//   - OK untouched leaves the working copy and the live records byte for byte as they
//     were, and the root dialog's Apply stays off and nothing is written;
//   - Cancel and Escape change nothing and send nothing;
//   - one edit of each field, Tab away, OK writes into the working copy the value the entry
//     names for it (the set-up steps' bytes checked apart) and changes nothing else.
// A test binary instantiates the suites over its own entries:
//
//   INSTANTIATE_TEST_SUITE_P(Inputs, UntouchedDialog, ValuesIn(Cases(kEntries)), CaseName);
//   INSTANTIATE_TEST_SUITE_P(Inputs, FieldEdit, ValuesIn(EditCases(kEntries)), CaseName);
namespace dialogtable::rooted {

// ---- the devices ----

// A device the simulator plays: its identity and what the test gives its records first.
struct Family {
    std::string name;
    devsim::Identity id;
    // Record bytes set before the device first announces itself: {record, at, bytes}.
    using Patch = RecordPatch;
    std::vector<Patch> patches;
    std::string password;  // newer platform: the log-in's (every device of it needs one)
    // Every configuration record filled with values no control shows (FillOdd) before the
    // patches, which keep what makes the device offer its dialogs; null: as the device
    // holds them first.
    const OddFill* odd = nullptr;
    // On odd records: the family of the table whose entries it takes (its own name before
    // the fill's suffix, or the family a sweep-only one stands in for).
    std::string offers = {};
    // A family only the seeded fills run on, standing in for `offers`.
    bool standIn = false;
    // On the table's own records, the sweep seed whose random acts run on it (0: none).
    uint64_t actsSeed = 0;
    // The device sent only what makes it ready (sections 0 and 1) and sends the rest when
    // asked; the root dialog's road reads sections 2 and 3 first, as the program's does.
    bool readyOnly = false;
    // The relay schedules and the schedule events of each type the device holds, and what
    // its records hold beyond the patches (a table's own preparation), set after them.
    int relays = 0;
    int eventsPerType = 0;
    std::function<void(devsim::DeviceModel&)> prepare = nullptr;
};

inline devsim::Identity Identity(uint32_t family, uint32_t device, std::array<uint8_t, 3> firmware,
                                 uint32_t deviceFlags = 0, uint8_t announceFlags = 0)
{
    devsim::Identity id;
    id.family = family;
    id.device = device;
    id.mac = {0x02, 0x51, 0xC0, static_cast<uint8_t>(family >> 8), static_cast<uint8_t>(family), 0x10};
    id.ip = 0xC000020A;  // 192.0.2.10 on the test adapter's subnet
    id.mask = 0xFFFFFF00;
    id.name = "yard";
    id.firmware = firmware;
    id.deviceFlags = deviceFlags;
    id.announceFlags = announceFlags;
    id.serial = 40000 + family;
    return id;
}

// ---- the table ----

enum class Kind { LineEdit, EditableCombo, Combo, Spin, DateTime, List, Radio, Check, Slider };

inline const char* KindName(Kind k)
{
    switch (k) {
    case Kind::LineEdit: return "LineEdit";
    case Kind::EditableCombo: return "EditableCombo";
    case Kind::Combo: return "Combo";
    case Kind::Spin: return "Spin";
    case Kind::DateTime: return "DateTime";
    case Kind::List: return "List";
    case Kind::Radio: return "Radio";
    case Kind::Check: return "Check";
    case Kind::Slider: return "Slider";
    }
    return "?";
}

// One edit a person makes: click into a field and type, pick a row, click a box or a radio
// button, or step a spin box; then Tab away.
struct KindEdit {
    std::string name;
    Kind kind;
    int id;
    QString text;  // typed (LineEdit, EditableCombo, Spin, DateTime)
    int row = 0;   // picked (Combo, List); spin steps up (Spin, when no text)
    // What the edit writes into the working copy (the set-up steps' bytes marked Setup),
    // all of it and nothing else.
    std::vector<Written> writes;
    // The families it is made on (empty: every family of its entry), where the others'
    // records hold values the dialog's OK refuses in another field.
    std::set<std::string> only = {};
    // Steps before the edit: the row a list's controls act on, chosen first.
    std::function<void(uitest::UserDriver&)> before = nullptr;
    // What the device holds for this edit beyond its family's records, so that the value
    // it writes follows from values the row names (a field written whole from several
    // controls, a date a key steps).
    std::vector<Family::Patch> holds = {};
};

// Steps a person takes before an edit so that its field is open to it: each check box of
// `tick` ticked and each of `untick` unticked, where it is not so already.
inline std::function<void(uitest::UserDriver&)> SetBoxes(std::vector<int> tick, std::vector<int> untick = {})
{
    return [tick, untick](uitest::UserDriver& user) {
        for (int id : tick)
            if (!user.Control<QAbstractButton>(id)->isChecked())
                user.Click(id);
        for (int id : untick)
            if (user.Control<QAbstractButton>(id)->isChecked())
                user.Click(id);
    };
}

// A path: the launcher clicked in the root dialog, then those clicked in the dialogs it opens.
inline std::vector<int> Path(int first, std::initializer_list<int> more = {})
{
    std::vector<int> path{first};
    path.insert(path.end(), more);
    return path;
}

struct Entry {
    std::string name;
    std::string className;  // the dialog the last launcher opens
    // The launchers clicked from the root dialog, each in the dialog the one before opened;
    // the last opens the dialog under test.
    std::vector<int> path;
    // The families (by name) it is offered on.
    std::set<std::string> families;
    std::vector<KindEdit> edits;
    // The dialog has a Cancel button (else only Escape cancels it).
    bool hasCancel = true;
    // The titles of the message boxes the dialog shows as it opens, answered with OK.
    std::vector<std::string> openingBoxes;
    // Set while another change mends what this row shows: why it is left out until then.
    std::string awaits;
    // The device password a launcher of the path (the `passwordAt`th) asks for before it
    // opens its dialog (a device that requires one): typed into the prompt, then OK.
    std::string password = {};
    size_t passwordAt = 0;
    // On the odd records, what the device holds beyond its family's patches where the odd
    // fill cannot open the dialog (a byte that decides whether its launcher is offered).
    std::vector<Family::Patch> oddPatches = {};
};

// ---- driving ----

// The device password prompt answered as a person answers it: the password typed into its
// box, then OK.
inline std::function<void(uitest::UserDriver&)> AnswerPassword(const std::string& password)
{
    return [password](uitest::UserDriver& prompt) {
        EXPECT_EQ(std::string(prompt.Window().metaObject()->className()), "CGetPassword");
        prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromStdString(password));
        prompt.Ok();
    };
}

// A dialog run by uikit::RunModal inside the test: shown, active, driven by `script`.
inline uitest::ModalScript::Step Shown(std::function<void(uitest::UserDriver&)> script)
{
    return uitest::Driven(std::move(script));
}

// The fixture: the device on the hook, the live object, its working copy and the root
// dialog shown and active.
class DialogTable {
public:
    explicit DialogTable(const Family& family)
        : sim_(family.id, family.relays, family.eventsPerType,
               [&family](devsim::DeviceModel& model) { Patch(model, family); },
               family.password, Delivery::ReplyThread)
    {
        trawlmark::TheGlobalPassword().SetEnabled(false);
        live_ = std::dynamic_pointer_cast<CTzk1000NetAppliance>(sim_.Live());
        if (!live_) {
            ADD_FAILURE() << "the device never became a master clock object";
            return;
        }
        readyOnly_ = family.readyOnly;
        // It answered the discovery with what makes it ready; asked for its announcement
        // again, it sends its records.
        if (readyOnly_)
            sim_.Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
        if (readyOnly_ && !trawlmark::AwaitSequences(nullptr, *live_, 4)) {
            ADD_FAILURE() << "the device never sent its sections";
            live_.reset();
            return;
        }
        // The sections come first in what it sends; the records after them are still on
        // the way, and the copy and the records before the run must hold them too.
        if (readyOnly_)
            sim_.WaitIdle();
        if (live_->IsTarnholm()) {
            CV_SetDeviceKey(live_.get(), family.password.c_str());
            CV_Authenticate(live_.get());
            sim_.WaitIdle();
            EXPECT_TRUE(static_cast<CTarnholmNetAppliance*>(live_.get())->IsAuthenticated());
        }
        std::unique_ptr<CNetAppliance> copy =
            CV_AllocateDeviceObject(live_->FamilyId, 0, live_.get(), live_->IsTarnholm() ? 1 : 0);
        working_.reset(dynamic_cast<CTzk1000NetAppliance*>(copy.release()));
        if (!working_ || !working_->CopyConfiguration(*live_)) {
            ADD_FAILURE() << "no working copy";
            return;
        }
        sim_.ForgetHeard();
        heldBefore_ = sim_.Held();
        workingBefore_ = ObjectRecords(*working_);
        liveBefore_ = ObjectRecords(*live_);
    }

    bool Ready() const { return live_ && working_; }
    SimBench& Sim() { return sim_; }
    CTzk1000NetAppliance& Working() { return *working_; }
    const Records& WorkingBefore() const { return workingBefore_; }
    // What the device held when the run began.
    const Records& HeldBefore() const { return heldBefore_; }

    // On a ready-only device the records the windows' roads read (the live object held
    // nothing of them and holds them now: nothing is written before Apply) count from what
    // the device sent.
    std::vector<Change> WorkingChanges() { return Diff(FromReads(workingBefore_), ObjectRecords(*working_)); }
    std::vector<Change> LiveChanges() { return Diff(FromReads(liveBefore_), ObjectRecords(*live_)); }

    // Opens the root dialog, shown and active, and runs `inside` on it; then closes it with
    // Cancel (answering "Discard the changes?" with Yes when `changed`).
    void InRoot(const std::function<void(CTzk1000Dlg&, uitest::UserDriver&)>& inside)
    {
        CTzk1000Dlg root(nullptr, *working_, live_);
        uitest::UserDriver user(root);
        inside(root, user);
        if (root.isVisible())
            root.done(QDialog::Rejected);
    }

    // Whether each launcher of the path, in turn, shows and can be clicked: the first in the
    // root dialog (the others are checked as their dialogs open).
    static bool Offers(CTzk1000Dlg& root, int launcher)
    {
        auto* b = root.Control<QPushButton>(launcher);
        return b && b->isVisible() && b->isEnabled();
    }

private:
    // The records the family's device holds before the program first hears of it.
    static void Patch(devsim::DeviceModel& model, const Family& family)
    {
        if (family.odd)
            FillOdd(model, *family.odd);
        if (family.readyOnly)
            model.burst = devsim::Burst::Ready;
        ApplyPatches(model, family.patches);
        if (family.prepare)
            family.prepare(model);
    }

    Records FromReads(Records before)
    {
        if (readyOnly_)
            CountFromOpening(before, ObjectRecords(*live_), liveBefore_);
        return before;
    }

    SimBench sim_;
    bool readyOnly_ = false;
    std::shared_ptr<CTzk1000NetAppliance> live_;
    std::unique_ptr<CTzk1000NetAppliance> working_;
    Records workingBefore_;
    Records liveBefore_;
    Records heldBefore_;
};

// Clicks through `path` from the dialog `user` drives: each click opens the next dialog
// (through the script), and `leaf` runs on the last. Each dialog on the way is closed with
// its OK once the next one closed (with Cancel when its OK refuses what the device holds).
// False (with a failure) when a launcher opened nothing.
// `prompt`, when set, answers the dialog the `promptAt`th launcher shows before the one it
// opens (a password prompt).
// `notOffered`, when set, is raised in place of a failure where a launcher is not offered
// (a family the sweep runs on that may offer fewer dialogs than the one it stands in for).
inline bool Through(uitest::ModalScript& script, uitest::UserDriver& user, const std::vector<int>& path, size_t at,
                    const std::function<void(uitest::UserDriver&)>& leaf,
                    const std::function<void(uitest::UserDriver&)>& prompt = nullptr, size_t promptAt = 0,
                    bool* notOffered = nullptr)
{
    if (at == path.size()) {
        leaf(user);
        return true;
    }
    auto* launcher = uikit::FindControl<QAbstractButton>(&user.Window(), path[at]);
    if (!launcher || !launcher->isVisible() || !launcher->isEnabled()) {
        if (notOffered)
            *notOffered = true;
        else
            ADD_FAILURE() << "launcher " << path[at] << " is not offered in " << uitest::Describe(&user.Window());
        return false;
    }
    bool opened = false;
    bool inner = true;
    if (prompt && at == promptAt)
        script.Then(uitest::Driven(prompt));
    script.Then(uitest::Driven([&](uitest::UserDriver& child) {
        opened = true;
        inner = Through(script, child, path, at + 1, leaf, prompt, promptAt, notOffered);
        if (at + 1 < path.size() && child.IsOpen())
            child.Ok();
        if (at + 1 < path.size() && child.IsOpen())
            child.Cancel();
    }));
    user.Click(path[at]);
    EXPECT_TRUE(opened) << "launcher " << path[at] << " opened no dialog";
    return opened && inner;
}


// Announcement flags (reply header byte 34): bit 0 SNMP agent, bit 2 PTP, bit 3 sync input.
constexpr uint8_t kPtpFlag = 0x04;
constexpr uint8_t kSyncFlag = 0x08;
constexpr uint8_t kSnmpFlag = 0x01;
// CFG_1's module slots (bytes 4-75, 12 each): the 16-bit code, its high byte the type.
inline Family::Patch Module(size_t slot, uint8_t type, uint8_t variant = 0)
{
    return {"CFG_1", 4 + 12 * slot, {variant, type}};
}

inline const std::vector<Family>& Families()
{
    static const std::vector<Family> families = [] {
        std::vector<Family> f;
        f.push_back({"Clock64", Identity(64, 6, {3, 4, 0}, 0, kPtpFlag), {}, ""});
        f.push_back({"Display2048", Identity(2048, 1, {5, 22, 4}), {}, ""});
        // Every kind of module, the reader installed, the Truetime/Kinemetrics output off.
        f.push_back({"Master2063",
                     Identity(2063, 1, {5, 22, 4}, 0, kPtpFlag | kSyncFlag),
                     {Module(0, 3), Module(1, 1), Module(2, 2), Module(3, 5), Module(4, 0), Module(5, 0),
                      // The reader takes the custom offset (its launcher chooses it).
                      {"TC_READ", 12, {1}}, {"TC_READ", 15, {2}}, {"CFG_1", 152, {0}}, {"UBLOX", 17, {0}},
                      // ASCII processing off: the device's NMEA input is on, and the two
                      // exclude each other.
                      {"CFG_1", 195, {0}},
                      // The first generator adds a custom offset (its settings can be opened).
                      {"TC_GEN", 18, {2}},
                      // NMEA output goes to the network (its port settings are a destination).
                      {"CFG_1", 117, {2}},
                      // The NTP server's microsecond offset within its range, so that its
                      // dialog takes OK.
                      {"CFG_0", 166, {0, 0, 0, 0}}},
                     ""});
        // The same master clock with a GNSS receiver of another make than u-blox (its status
        // names the receiver), which has a dialog of its own.
        Family otherGnss = f.back();
        otherGnss.name = "OtherGnss2063";
        otherGnss.id.mac[5] = 0x12;
        otherGnss.patches.push_back({"STATUS", 188, {3}});
        f.push_back(otherGnss);
        f.push_back({"Analog2055", Identity(2055, 1, {5, 10, 0}), {}, ""});
        // The controller with two time-code generators, which asks its device password
        // (device flags bit 0) before the second generator's settings open; a generator
        // module in its second slot, the second generator adding a custom offset (its
        // settings can be opened).
        f.push_back({"Controller2068", Identity(2068, 1, {5, 22, 4}, 1), {Module(1, 1), {"TC_GEN", 82, {2}}}, ""});
        f.push_back({"Dy5_2067", Identity(2067, 1, {5, 22, 4}), {}, ""});
        // The same generator as a standard OJN whose master host name was never set (the
        // UPH dialog shows the generator's own address in its place).
        Family emptyUph = f.back();
        emptyUph.name = "Dy5_2067EmptyUphName";
        emptyUph.id.mac[5] = 0x13;
        emptyUph.patches.push_back({"QV_OJN-UPH_MASTER", 1, Bytes(50, 0)});
        f.push_back(emptyUph);
        // The 12-character alpha display model, holding what the program stores: the first
        // message centred in the display's width and shown, the other two empty (each field
        // zero-filled to its 125 bytes), the date shown, a date mode, scroll speed and hold
        // time within their ranges.
        Bytes messages(375, 0);
        const std::string hello = "    HELLO   ";
        std::copy(hello.begin(), hello.end(), messages.begin());
        f.push_back({"Alpha2050",
                     Identity(2050, 0x20002080, {5, 22, 4}),
                     {{"12ALPHA", 0, messages}, {"12ALPHA", 375, {0x03, 2, 4, 2}}},
                     ""});
        Family newer{"Newer2072", Identity(2072, 1, {1, 8, 0}), {}, "pw-2072"};
        newer.id.newer = true;
        newer.id.options = {0x39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // PTP, sync input, generator, reader
        // PTP on (its sub-dialogs can be opened), a generator module, the reader installed,
        // the Truetime/Kinemetrics output off.
        newer.patches = {{"TRHMPTP_CFG", 4, {1}}, Module(1, 1), Module(2, 2), {"TC_READ", 12, {1}}, {"CFG_1", 152, {0}},
                         // Three references the priority list names (NTP, time code, NTP).
                         {"TRHMREFPRI_CFG", 4, {3}}, {"TRHMREFPRI_CFG", 16, {4}}, {"TRHMREFPRI_CFG", 28, {3}},
                         // The first Quillgates port generates IRIG time code with a custom
                         // offset (so its custom settings can be opened).
                         {"TRHMQGATE_CFG", 5, {2}}, {"TRHMQGATE_CFG", 12, {2}}};
        f.push_back(newer);
        // The same device holding NTP server settings its dialog takes, but with values no
        // control shows: a reference identifier of four characters where the field shows
        // three, and flags of other values than 1.
        Family held = newer;
        held.name = "Newer2072Held";
        held.id.mac[5] = 0x11;
        held.patches.push_back({"TRHMNTPSERVER_CFG", 4, {7, 0x03, 'G', 'P', 'S', 'X', 0, 9, 0, 0, 0, 0, 1, 3, 0, 5}});
        held.patches.push_back({"TRHMNTPSERVER_CFG", 24, {8, 64, 0}});
        f.push_back(held);
        // The same device with the SFP port (option bit 2): the third interface of its
        // network, PTP and NTP windows is open too.
        Family sfp = newer;
        sfp.name = "Newer2072Sfp";
        sfp.id.mac[5] = 0x18;
        sfp.id.options[0] |= 0x04;
        f.push_back(sfp);
        // The master clock announcing its SNMP agent (announcement flag bit 0), which offers
        // SNMP Control: with firmware before 5.0 and after.
        for (auto [name, macEnd, firmware] : {std::tuple{"SnmpAgent2063Firmware4", uint8_t{0x16}, std::array<uint8_t, 3>{4, 8, 2}},
                                              std::tuple{"SnmpAgent2063", uint8_t{0x17}, std::array<uint8_t, 3>{5, 22, 4}}}) {
            Family agent = *std::find_if(f.begin(), f.end(), [](const Family& m) { return m.name == "Master2063"; });
            agent.name = name;
            agent.id.mac[5] = macEnd;
            agent.id.firmware = firmware;
            agent.id.announceFlags |= kSnmpFlag;
            f.push_back(agent);
        }
        return f;
    }();
    return families;
}

// Families the seeded fills run on besides the table's own, each offering the dialogs of
// the table's family it names: the master clock as family 2049, and with firmware before
// 5.0, where dialogs offer other fields and checks.
inline std::vector<std::pair<Family, std::string>> SweepOnlyFamilies(const std::vector<Family>& families)
{
    std::vector<std::pair<Family, std::string>> extra;
    for (const Family& f : families) {
        if (f.name != "Master2063")
            continue;
        Family early = f;
        early.name = "Master2063Firmware4";
        early.id.mac[5] = 0x14;
        early.id.firmware = {4, 8, 2};
        extra.push_back({early, f.name});
        Family other = f;
        other.name = "Master2049";
        other.id.family = 2049;
        other.id.mac = {0x02, 0x51, 0xC0, 0x08, 0x01, 0x15};
        other.id.serial = 42049;
        extra.push_back({other, f.name});
    }
    return extra;
}

// Each family again for each odd fill, its configuration records odd (FillOdd), named
// "<family><fill's suffix>" ("Master2063Odd"): the untouched closes run on these too; on
// the seeded fills, the sweep-only families besides. `offers` names the family of the
// table whose entries each takes.
inline const std::vector<std::vector<Family>>& OddFamilies()
{
    static const std::vector<std::vector<Family>> families = [] {
        std::vector<std::vector<Family>> all;
        for (const OddFill& fill : OddFills()) {
            std::vector<Family> odd = Families();
            for (Family& f : odd)
                f.offers = f.name;
            if (fill.Seeded())
                for (auto& [extra, base] : SweepOnlyFamilies(Families())) {
                    extra.offers = base;
                    extra.standIn = true;
                    odd.push_back(extra);
                }
            for (Family& f : odd) {
                f.name += fill.suffix;
                f.odd = &fill;
            }
            all.push_back(std::move(odd));
        }
        return all;
    }();
    return families;
}

// The seed of the sweep a family's records or acts come from (0: none).
inline uint64_t SweepSeedOf(const Family& f)
{
    return f.odd && f.odd->Seeded() ? f.odd->seed : f.actsSeed;
}

// The families random acts run on: for each sweep seed, the table's families on the records
// they hold by design ("Master2063Acts75"), then on each seeded fill (as OddFamilies).
inline const std::vector<std::vector<Family>>& ActFamilies()
{
    static const std::vector<std::vector<Family>> families = [] {
        std::vector<std::vector<Family>> all;
        for (uint64_t seed : SweepSeeds()) {
            std::vector<Family> own = Families();
            for (Family& f : own) {
                f.offers = f.name;
                f.name += "Acts" + std::to_string(seed);
                f.actsSeed = seed;
            }
            all.push_back(std::move(own));
        }
        for (const std::vector<Family>& odd : OddFamilies())
            if (!odd.empty() && odd.front().odd->Seeded())
                all.push_back(odd);
        // The first platform's families once more, on the first seed, as devices that sent
        // only what makes them ready ("Master2063ReadyOnly75"); every entry runs on them.
        const uint64_t seed = SweepSeeds().front();
        std::vector<Family> ready;
        for (Family f : Families()) {
            if (f.id.newer)
                continue;
            f.offers = f.name;
            f.name += "ReadyOnly" + std::to_string(seed);
            f.actsSeed = seed;
            f.readyOnly = true;
            ready.push_back(std::move(f));
        }
        all.push_back(std::move(ready));
        return all;
    }();
    return families;
}

inline const Family& FamilyNamed(const std::string& name)
{
    for (const Family& f : Families())
        if (f.name == name)
            return f;
    ADD_FAILURE() << "no family " << name;
    return Families().front();
}

// A family of the table holding other values: named `name`, made from family `base`, with
// a MAC address of its own (last byte `macEnd`) and `patches` set over the base's records.
inline Family FamilyVariant(const std::string& name, const std::string& base, uint8_t macEnd,
                            const std::vector<Family::Patch>& patches)
{
    Family f = FamilyNamed(base);
    f.name = name;
    f.id.mac[5] = macEnd;
    f.patches.insert(f.patches.end(), patches.begin(), patches.end());
    return f;
}

// The families by name, for the table's entries.
inline const std::set<std::string> kFirstPlatform = {"Clock64", "Display2048", "Master2063", "Analog2055", "Dy5_2067"};
inline const std::set<std::string> kEveryFamily = {"Clock64",  "Display2048", "Master2063",
                                                   "Analog2055", "Dy5_2067",  "Newer2072"};
inline const std::set<std::string> kNewer = {"Newer2072"};
// The windows whose third interface only the SFP port opens.
inline const std::set<std::string> kNewerWithSfp = {"Newer2072", "Newer2072Sfp"};
inline const std::set<std::string> kModules = {"Master2063"};


// An act a dialog's check refuses (a value beyond its range, a text too long): the entry
// it is made in (by name) and the edit, whose `writes` stay empty. OK shows why and keeps
// the dialog open; Cancel then leaves the working copy as it was.
struct Refusal {
    std::string entry;
    KindEdit edit;
};

struct Case {
    const Entry* entry = nullptr;
    const Family* family = nullptr;
    int edit = -1;  // FieldEdit: the entry's edit
    const KindEdit* refused = nullptr;  // RefusedThenCancel: the refused act
    // A case a known fault fails until it is mended: its name begins with DISABLED_.
    bool knownFault = false;
};

// The name of a case's edit (empty for an untouched case).
inline std::string EditName(const Case& c)
{
    if (c.refused)
        return "Refused" + c.refused->name;
    return c.edit >= 0 ? c.entry->edits[static_cast<size_t>(c.edit)].name : std::string();
}

// Cases print as their names.
inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.entry->name << " on " << c.family->name;
    if (!EditName(c).empty())
        *out << ", " << EditName(c);
}

// Every entry on each family it is offered on, then again on those families' odd records.
inline std::vector<Case> Cases(const std::vector<Entry>& entries)
{
    std::vector<Case> cases;
    std::vector<const std::vector<Family>*> sets = {&Families()};
    for (const std::vector<Family>& odd : OddFamilies())
        sets.push_back(&odd);
    for (const std::vector<Family>* families : sets)
        for (const Entry& e : entries)
            for (const Family& f : *families)
                if (e.families.count(f.offers.empty() ? f.name : f.offers))
                    cases.push_back({&e, &f, -1});
    return cases;
}

// Every entry on each family random acts run on that offers it. `known` names, as
// "<entry>_on_<family>", the cases a known fault fails until it is mended, with why.
inline std::vector<Case> ActCases(const std::vector<Entry>& entries, const std::map<std::string, std::string>& known = {})
{
    std::vector<Case> cases;
    const std::vector<std::vector<Family>>& sets = ActFamilies();
    for (size_t kind = 0; kind < sets.size(); ++kind)
        for (const Entry& e : entries)
            for (const Family& f : sets[kind])
                if (e.families.count(f.offers) && (f.readyOnly || ActsRunOn(e.name + " " + f.offers, kind % 4, 4)))
                    cases.push_back({&e, &f, -1, nullptr, known.count(e.name + "_on_" + f.name) != 0});
    return cases;
}

// The runs over a device that changes underneath (ChangedUnderneathActs): each entry on its
// own records of each sweep seed, on one family that offers it (chosen by its name, so that
// CI's time stays small), or on every family when the seeds are a sweep's own.
inline std::vector<Case> UnderneathCases(const std::vector<Entry>& entries)
{
    std::vector<Case> cases;
    const std::vector<std::vector<Family>>& sets = ActFamilies();
    for (size_t s = 0; s < SweepSeeds().size() && s < sets.size(); ++s)
        for (const Entry& e : entries) {
            std::vector<const Family*> offering;
            for (const Family& f : sets[s])
                if (e.families.count(f.offers))
                    offering.push_back(&f);
            for (size_t i = 0; i < offering.size(); ++i)
                if (SweepingNewSeeds() || i == RecordSeed(0, e.name) % offering.size())
                    cases.push_back({&e, offering[i], -1});
        }
    return cases;
}

inline std::vector<Case> EditCases(const std::vector<Entry>& entries)
{
    std::vector<Case> cases;
    for (const Case& c : Cases(entries))
        for (size_t i = 0; !c.family->odd && i < c.entry->edits.size(); ++i)
            if (c.entry->edits[i].only.empty() || c.entry->edits[i].only.count(c.family->name))
                cases.push_back({c.entry, c.family, static_cast<int>(i)});
    return cases;
}

// Each entry on each of `families` (a test's own, outside the table's) that it names: its
// untouched case, or with `edits` one case per edit.
inline std::vector<Case> CasesOn(const std::vector<Entry>& entries, const std::vector<Family>& families, bool edits)
{
    std::vector<Case> cases;
    for (const Entry& e : entries) {
        for (const Family& f : families) {
            if (!e.families.count(f.name))
                continue;
            if (!edits)
                cases.push_back({&e, &f, -1});
            for (size_t i = 0; edits && i < e.edits.size(); ++i)
                cases.push_back({&e, &f, static_cast<int>(i)});
        }
    }
    return cases;
}

// Each refusal on each family of its entry (those of the edit's `only` where it names some).
inline std::vector<Case> RefusalCases(const std::vector<Entry>& entries, const std::vector<Refusal>& refusals)
{
    std::vector<Case> cases;
    for (const Refusal& r : refusals) {
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&r](const Entry& e) { return e.name == r.entry; });
        if (entry == entries.end()) {
            ADD_FAILURE() << "no entry " << r.entry;
            continue;
        }
        for (const Family& f : Families())
            if (entry->families.count(f.name) && (r.edit.only.empty() || r.edit.only.count(f.name)))
                cases.push_back({&*entry, &f, -1, &r.edit});
    }
    return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(info.param.knownFault ? "DISABLED_" : "") + info.param.entry->name + "_on_" +
                       info.param.family->name;
    if (!EditName(info.param).empty())
        name += "_" + EditName(info.param);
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

// The root dialog after its change timer ran: Apply stays off, and Cancel closes it
// without asking (nothing differs from the device).
inline void ApplyStaysOffAndCancelCloses(CTzk1000Dlg& root, uitest::UserDriver& user)
{
    uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
    EXPECT_FALSE(root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled()) << "Apply came on";
    EXPECT_FALSE(root.Control<QPushButton>(uikit::IDC_OK)->isEnabled()) << "Apply and Close came on";
    user.Cancel();
    EXPECT_FALSE(root.isVisible()) << "the root dialog stayed open";
}

// The root dialog after its change timer ran: Apply pressed where it came on, the device's
// answers all in; then the root dialog closed with Cancel where it is still open. Whether
// Apply was pressed.
inline bool ApplyWhenLit(CTzk1000Dlg& root, uitest::UserDriver& user, SimBench& sim)
{
    uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
    const bool applied = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled();
    if (applied) {
        user.Click(CTzk1000Dlg::IDC_APPLY);
        sim.WaitIdle();
        uitest::Settle(50);
        sim.WaitIdle();
    }
    if (root.isVisible())
        user.Cancel();
    return applied;
}

// The boxes a run showed, for the log: what the dialogs refused or warned of.
inline void Report(const Boxes& boxes)
{
    for (const std::string& box : boxes.Shown())
        std::cout << "[ box      ] " << box << "\n";
}

// What the device held, with the foreign-master entry it reports as the last request 45 it
// took chose: the index in PTP_OPTION, the entry itself in REC_8016. The PTP data-set viewer
// asks for the entry chosen in its selector on every tick of its timer while open, so
// whether a run, acts and all, lasts a tick depends on the machine's speed; what each
// request chooses does not.
inline Records ForeignMasterAsked(Records held, SimBench& sim)
{
    const size_t indexAt = CV_PASSWORD_FIELD_SIZE;
    for (const devsim::Request& r : sim.Heard()) {
        if (r.command != CMD_PTP_SET_OPTION || r.encrypted || r.bytes.size() <= devsim::kHeaderSize + indexAt)
            continue;
        const Bytes payload(r.bytes.begin() + devsim::kHeaderSize, r.bytes.end());
        if (!sim.Model().PasswordMatches(r.command, payload))
            continue;
        if (held.count("PTP_OPTION"))
            held["PTP_OPTION"] = {payload[indexAt]};
        if (held.count("REC_8016"))
            held["REC_8016"] = sim.Model().ForeignMasterEntry(payload[indexAt]);
    }
    return held;
}

inline void ExpectNothingWritten(DialogTable& table)
{
    table.Sim().WaitIdle();
    std::string heard;
    bool written = false;
    for (const devsim::Request& r : table.Sim().Heard()) {
        heard += " " + std::to_string(r.command);
        written = written || (IsWrite(r.command) && !IsRead(r));
    }
    EXPECT_FALSE(written) << "the device heard:" << heard;
    // Every record the device holds, byte for byte as it was when the run began; but the
    // foreign-master entry it reports is the one the last request 45 chose.
    ExpectWritten(ForeignMasterAsked(table.HeldBefore(), table.Sim()), table.Sim().Held(), {}, "what the device holds");
}

class TableTest : public ::testing::TestWithParam<Case> {
protected:
    const Entry& E() const { return *GetParam().entry; }
    const Family& F() const { return *GetParam().family; }
    // The device the case opens its dialog on: the family, on odd records with the entry's
    // own odd patches.
    Family Device() const
    {
        Family device = F();
        if (device.odd)
            device.patches.insert(device.patches.end(), E().oddPatches.begin(), E().oddPatches.end());
        return device;
    }

    void SetUp() override
    {
        replay_ = std::make_unique<::testing::ScopedTrace>(__FILE__, __LINE__, Replay(F().odd));
        if (!E().awaits.empty())
            GTEST_SKIP() << "waits for: " << E().awaits;
    }

    // Opens the entry's dialog from a fresh root dialog and runs `leaf` on it (which
    // closes it); every dialog on the way is closed with its OK. Then `inRoot` on the root
    // dialog, which the test closes with Cancel.
    // False where the family is one the sweep stands in for another and does not offer the
    // dialog (the test then skips); there the dialog may also be another class (the
    // dialogs of an older firmware), which the log names.
    bool RunEntry(DialogTable& table, const std::function<void(uitest::UserDriver&)>& leaf,
                  const std::function<void(CTzk1000Dlg&, uitest::UserDriver&)>& inRoot)
    {
        bool notOffered = false;
        table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
            {
                uitest::ModalScript script;
                Through(
                    script, user, E().path, 0,
                    [&](uitest::UserDriver& dialog) {
                        const std::string shown = dialog.Window().metaObject()->className();
                        if (F().standIn && shown != E().className)
                            std::cout << "[ dialog   ] " << shown << " in place of " << E().className << "\n";
                        else
                            EXPECT_EQ(shown, E().className);
                        leaf(dialog);
                    },
                    E().password.empty() ? nullptr : AnswerPassword(E().password), E().passwordAt,
                    F().standIn ? &notOffered : nullptr);
            }
            inRoot(root, user);
        });
        return !notOffered;
    }
    void TearDown() override { replay_.reset(); }

    // The working copy and the live records byte for byte as they were, and nothing written.
    static void ExpectAsItWas(DialogTable& table)
    {
        const std::vector<Change> changed = table.WorkingChanges();
        EXPECT_TRUE(changed.empty()) << "the working copy changed:" << Describe(changed);
        const std::vector<Change> live = table.LiveChanges();
        EXPECT_TRUE(live.empty()) << "the live records changed:" << Describe(live);
        ExpectNothingWritten(table);
    }

private:
    // A failure names the seed that replays it.
    std::unique_ptr<::testing::ScopedTrace> replay_;
};

// An act that the window's own check refuses, then OK and Cancel, on a dialog reached from
// the root dialog by `path`: a box came and the window stayed open until Cancel, Apply
// stays off, and neither the working copy nor the device changed.
inline void ExpectRefusedThenCancelled(const Family& family, const std::vector<int>& path,
                                       const std::function<void(uitest::UserDriver&)>& act, const std::string& title)
{
    DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    Boxes boxes({title});
    bool refused = false;
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, path, 0, [&](uitest::UserDriver& dialog) {
                act(dialog);
                dialog.Ok();
                refused = dialog.IsOpen();
                if (dialog.IsOpen())
                    dialog.Cancel();
            });
        }
        ApplyStaysOffAndCancelCloses(root, user);
    });
    EXPECT_TRUE(refused) << "OK took the entry";
    EXPECT_FALSE(boxes.Shown().empty()) << "no box said why";
    EXPECT_TRUE(table.WorkingChanges().empty()) << "the working copy changed:" << Describe(table.WorkingChanges());
    ExpectNothingWritten(table);
}

class UntouchedDialog : public TableTest {};
class RandomActsOn : public TableTest {};
class FieldEdit : public TableTest {};
class RefusedThenCancel : public TableTest {};
class ChangedUnderneathActs : public TableTest {};

// One edit as a person makes it, then Tab away from the field.
inline void MakeEdit(uitest::UserDriver& dialog, const KindEdit& edit)
{
    if (edit.before)
        edit.before(dialog);
    switch (edit.kind) {
    case Kind::LineEdit:
    case Kind::EditableCombo: dialog.TypeInto(edit.id, edit.text); break;
    case Kind::DateTime:
        // Tab into the field (its first section), then the arrow key steps that section.
        dialog.TabTo(edit.id);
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

}  // namespace dialogtable::rooted
