// The checks of a run over a device that changes underneath (devsim::Underneath, played by
// the in-process bench): the person at the "Setting Changed on the Device" boxes, the fields
// a window declares, and what every record of the device must hold after the run. Shared by
// every table that runs its dialogs under the mode (the root dialog's, the launchers', the
// device menu's).
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>

#include "box_clicker.h"
#include "dialog_table.h"
#include "random_acts.h"
#include "corvalink/bytefields.h"
#include "trawlmark/relays/legacyrelayentry.h"
#include "trawlmark/passwords/authenticate.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit/writtenbytes.h"

namespace dialogtable {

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

// A value of the device's as a write of its record carries it, where the write itself changes
// it: a PTP enable state 0 ("enable ordered") goes out as 1 (enabled), the device's value or
// the person's alike. `at` is where `value` starts in record `record`.
inline Bytes AsWritten(const std::string& record, size_t at, Bytes value)
{
    constexpr size_t kPtpEnableState = 117;
    if (record == "MISC_CFG" && at <= kPtpEnableState && kPtpEnableState < at + value.size() &&
        value[kPtpEnableState - at] == 0)
        value[kPtpEnableState - at] = 1;
    return value;
}

// The faults of one field `f` after a run over a device that changed underneath (none when
// it holds the device's value or the person's whole, the person's over a device's change
// only after the question was answered Yes, the device's over the person's edit only after
// No or with nothing written); the records as ExpectEachFieldFromOneSide takes them.
inline std::vector<std::string> FieldFaults(const uikit::RecordBytes& f, const Records& was, const Records& device,
                                            const Records& mine, const Records& got, const BothChangedAnswers& answers,
                                            bool wrote)
{
    const bool askedYes = !answers.Asked().empty() && answers.Yes();
    const bool askedNo = !answers.Asked().empty() && !answers.Yes();
    const Written w = f.IsWhole() ? Sized(f.record, 0) : Written{f.record, f.at, f.size, nullptr};
    const Bytes held = Stretch(was, w), dev = Stretch(device, w), person = Stretch(mine, w);
    Bytes now = Stretch(got, w);
    if (dev.empty() || person.empty() || now.empty() || held.size() != dev.size() || person.size() != dev.size())
        return {};
    // The device's value as its record's write carries it is still the device's; where the
    // person's is the same value, the field holds both sides' at once.
    if (now != dev && now == AsWritten(f.record, f.IsWhole() ? 0 : f.at, dev)) {
        if (now == person)
            return {};
        now = dev;
    }
    const std::string where = f.IsWhole() ? f.record : Where(w);
    // A field the device's writes do not carry whole (a byte the device makes itself at the
    // write, or keeps) cannot be the person's on the device; one the device makes whole (a
    // count of what it was written) is no one's side.
    bool carried = !f.IsWhole();
    bool made = !f.IsWhole();
    for (size_t i = f.at; !f.IsWhole() && i < f.at + f.size; ++i) {
        carried = carried && devsim::DeviceModel::StoredAsWritten(f.record, i) &&
                  !devsim::DeviceModel::MadeOnWrite(f.record, i);
        made = made && devsim::DeviceModel::MadeOnWrite(f.record, i);
    }
    if (made)
        return {};
    if (now != dev && now != person)
        return {where + " holds " + Hex(now) + ", neither the device's " + Hex(dev) + " nor the person's " +
                Hex(person) + " (held at opening " + Hex(held) + ")"};
    std::vector<std::string> faults;
    if (now == person && person != dev && dev != held && !askedYes)
        faults.push_back(where + ": the device's change " + Hex(held) + " -> " + Hex(dev) +
                         " was written over with the person's " + Hex(person) + " unasked");
    if (now == dev && person != dev && person != held && wrote && (carried || f.IsWhole()) && !(dev != held && askedNo))
        faults.push_back(where + ": the person's " + Hex(person) + " was not written; the device holds " + Hex(dev) +
                         (dev != held ? " (changed underneath, and the question was not answered No)" : ""));
    return faults;
}

// After a run over a device that changed underneath: `was` what the device held as the
// window opened, `device` what it held just before the write (its changes made), `mine` the
// working copy as the person left it, `got` what it holds now. Each field the person acted on
// (each largest one: a rule a preset set holds the numbers in it) holds the device's value or
// the person's, whole (FieldFaults); or, inside one of `blocks` (a field a window declares
// whole for the window it opens, which the program may ask about whole), the block does;
// every other byte the device's.
inline void ExpectEachFieldFromOneSide(const Records& was, const Records& device, const Records& mine,
                                       const Records& got, const std::vector<uikit::RecordBytes>& acted,
                                       const BothChangedAnswers& answers, bool wrote,
                                       const std::vector<uikit::RecordBytes>& blocks = {})
{
    const auto contains = [](const uikit::RecordBytes& o, const uikit::RecordBytes& f) {
        return o.record == f.record &&
               (o.IsWhole() ? !f.IsWhole() : !f.IsWhole() && o.at <= f.at && f.at + f.size <= o.at + o.size && o.size > f.size);
    };
    // A field inside a larger one acted on (a number typed into a rule a preset set) is part
    // of that value: the larger one is checked whole.
    const auto inLarger = [&](const uikit::RecordBytes& f) {
        return std::any_of(acted.begin(), acted.end(), [&](const uikit::RecordBytes& o) { return contains(o, f); });
    };
    // A larger field made wholly of smaller acted ones (a preset's stretch of a rule over its
    // numbers, each typed or chosen since: the preset's click is no value of its own, and
    // the program asks about each number) holds one side's value in each of them: each of
    // those lying in no other of them is judged whole instead.
    const auto wholeInItsParts = [&](const uikit::RecordBytes& f) {
        std::vector<const uikit::RecordBytes*> parts;
        for (const uikit::RecordBytes& o : acted)
            if (contains(f, o))
                parts.push_back(&o);
        std::vector<bool> covered(f.IsWhole() ? 0 : f.size, false);
        for (const uikit::RecordBytes* p : parts)
            for (size_t i = p->at; i < p->at + p->size; ++i)
                covered[i - f.at] = true;
        if (parts.empty() || std::find(covered.begin(), covered.end(), false) != covered.end())
            return false;
        return std::all_of(parts.begin(), parts.end(), [&](const uikit::RecordBytes* p) {
            const bool inAnother = std::any_of(parts.begin(), parts.end(), [&](const uikit::RecordBytes* o) {
                return o != p && contains(*o, *p);
            });
            return inAnother || FieldFaults(*p, was, device, mine, got, answers, wrote).empty();
        });
    };
    for (const uikit::RecordBytes& f : acted) {
        if (inLarger(f))
            continue;
        const std::vector<std::string> faults = FieldFaults(f, was, device, mine, got, answers, wrote);
        if (faults.empty() || (!f.IsWhole() && wholeInItsParts(f)))
            continue;
        const bool blockWhole = std::any_of(blocks.begin(), blocks.end(), [&](const uikit::RecordBytes& b) {
            return contains(b, f) && FieldFaults(b, was, device, mine, got, answers, wrote).empty();
        });
        if (!blockWhole)
            for (const std::string& fault : faults)
                ADD_FAILURE() << fault;
    }
    std::vector<Change> overwritten;
    for (const Change& c : Diff(device, got))
        if (!InAllowed(acted, c) && !InAllowed(blocks, c) &&
            !(c.at != kWholeRecord && devsim::DeviceModel::MadeOnWrite(c.record, c.at)) &&
            !(c.at != kWholeRecord && c.before >= 0 && c.after >= 0 &&
              AsWritten(c.record, c.at, {static_cast<uint8_t>(c.before)}) == Bytes{static_cast<uint8_t>(c.after)}))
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

// Whether the device heard a write (the foreign-master choice of request 45 aside, which
// only picks what that request reads).
inline bool WroteAny(const SimBench& sim)
{
    for (const devsim::Request& r : sim.Heard())
        if (rooted::IsWrite(r.command) && !IsRead(r) && r.command != CMD_PTP_SET_OPTION)
            return true;
    return false;
}

// The bytes `window` declares for its control `id` (a launcher: the field the window it
// opens stands for there), added to `out`.
inline void AddControlBytes(const QWidget& window, int id, std::vector<uikit::RecordBytes>& out)
{
    if (const auto* dialog = qobject_cast<const uikit::Dialog*>(&window))
        if (const std::optional<uikit::WrittenBytes> map = dialog->BytesWritten())
            for (const uikit::ControlBytes& c : *map)
                if (c.control == id)
                    out.insert(out.end(), c.bytes.begin(), c.bytes.end());
}

// The bytes `window` declares for its launchers `ids` (the fields of the windows they open,
// which the acts there name one by one and the program may ask about whole), moved from
// `acted` to `blocks`.
inline void LaunchersAsBlocks(const QWidget& window, const std::vector<int>& ids, std::vector<uikit::RecordBytes>& acted,
                              std::vector<uikit::RecordBytes>& blocks)
{
    std::vector<uikit::RecordBytes> launched;
    for (int id : ids)
        AddControlBytes(window, id, launched);
    const auto same = [](const uikit::RecordBytes& a, const uikit::RecordBytes& b) {
        return a.record == b.record && a.at == b.at && a.size == b.size;
    };
    std::erase_if(acted, [&](const uikit::RecordBytes& b) {
        return std::any_of(launched.begin(), launched.end(), [&](const uikit::RecordBytes& l) { return same(l, b); });
    });
    blocks.insert(blocks.end(), launched.begin(), launched.end());
}

// What a run over a device that changed underneath left, for the verdict.
struct UnderneathOutcome {
    Records was;     // what the device held as the window opened, before any change
    Records device;  // what it held just before the write that ended the changes
    Records mine;    // the window's copy as the person left it, before the write
    Records got;     // what it holds now
    // The bytes the acts may have changed (null: a window acted on declares no map).
    std::optional<std::vector<uikit::RecordBytes>> acted;
    // The person pressed the button that writes (Apply, or an OK that writes) after acts
    // the windows took.
    bool pressed = false;
    // The button came on only for something to write (Apply, an NTP window's OK): pressed,
    // it never ends in silence. (An OK always on that finds nothing changed closes quietly.)
    bool somethingToWrite = true;
    bool wrote = false;
    // Fields a window declares whole for the window it opens (its launcher's), which the
    // program may ask about whole (ExpectEachFieldFromOneSide).
    std::vector<uikit::RecordBytes> blocks;
    // The window wrote the device's records itself, from a copy of its own the test cannot
    // read (not through `mine`): the person's value of an acted field is taken as what it
    // wrote, so that a device's change written over unasked and every byte beyond the acted
    // fields are still checked (a field torn between the two sides is not seen there).
    bool wroteItsOwnCopy = false;
    std::string deviceName;  // as the copies-disagree box names it
};

// The verdict on a run: without a write pressed, nothing written and every record the
// device's; with one, either the device named (its copies never agreed) and nothing
// written, or each acted field whole from one side (ExpectEachFieldFromOneSide); and never
// silence: something written, asked or told.
inline void ExpectUnderneathOutcome(const UnderneathOutcome& run, const BothChangedAnswers& answers)
{
    if (!run.pressed || !run.acted) {
        EXPECT_FALSE(run.wrote) << "a write without the button that writes";
        const std::vector<Change> overwritten = Diff(run.device, run.got);
        EXPECT_TRUE(overwritten.empty()) << "the device's records changed:" << Describe(overwritten);
        return;
    }
    const QString disagree = QString::asprintf(trawlmark::kCopiesDisagreeText, run.deviceName.c_str());
    const bool named = std::any_of(answers.Others().begin(), answers.Others().end(), [&](const std::string& box) {
        return box.find(disagree.toStdString()) != std::string::npos;
    });
    if (named) {
        EXPECT_FALSE(run.wrote) << "written although the copies never agreed";
        EXPECT_TRUE(Diff(run.device, run.got).empty()) << "the device's records changed:" << Describe(Diff(run.device, run.got));
    }
    EXPECT_TRUE(!run.somethingToWrite || run.wrote || named || !answers.Others().empty() || !answers.Asked().empty())
        << "the write wrote nothing and said nothing";
    ExpectEachFieldFromOneSide(run.was, run.device, run.mine, run.got, *run.acted, answers, run.wrote, run.blocks);
}

// The acted fields of a run, for its trace.
inline std::string FieldsText(const std::vector<uikit::RecordBytes>& fields)
{
    std::string out;
    for (const uikit::RecordBytes& b : fields)
        out += " " + b.record + (b.IsWhole() ? "" : "[" + std::to_string(b.at) + "+" + std::to_string(b.size) + "]");
    return out;
}

// One change underneath now, noted in `changes` ("SEQ_0[34+1]").
inline void ChangeNoted(SimBench& sim, std::string& changes)
{
    if (const std::optional<devsim::RecordField> f = sim.ChangeUnderneath())
        changes += " " + f->record + "[" + std::to_string(f->at) + "+" + std::to_string(f->size) + "]";
}

// The end of a run: what the device held just before the write that ended the changes and
// holds now (as `reported`, where the device reports a record otherwise than it holds it),
// whether it heard a write, then the verdict (ExpectUnderneathOutcome), traced with the
// device's changes, the second copies, the acted fields and the answers; on a failure the
// acts that replay it.
inline void JudgeUnderneath(UnderneathOutcome& outcome, SimBench& sim, const std::string& changes,
                            const BothChangedAnswers& answers, const RandomActs& acts, uint64_t seed,
                            const std::function<Records(Records)>& reported = nullptr)
{
    sim.WaitIdle();
    outcome.device = reported ? reported(sim.HeldBeforeWrite()) : sim.HeldBeforeWrite();
    outcome.got = reported ? reported(sim.Held()) : sim.Held();
    // A relay schedule entry the device deleted (its duration 0) while the window held it
    // stored is asked about whole: the entry is one field.
    const auto stored = [](const Records& r) {
        const auto entry = r.find("LEGACY_RELAY");
        return entry != r.end() && corva::le32(entry->second, relays::kDurationAt) != 0;
    };
    if (stored(outcome.was) && outcome.device.count("LEGACY_RELAY") && !stored(outcome.device))
        outcome.blocks.push_back(uikit::RecordBytes::Whole("LEGACY_RELAY"));
    outcome.wrote = WroteAny(sim);
    if (outcome.wroteItsOwnCopy)
        outcome.mine = outcome.got;
    std::string heard;
    for (int code : sim.HeardCommands())
        heard += " " + std::to_string(code);
    SCOPED_TRACE("the device changed:" + changes + "; " + std::to_string(sim.UnderneathState().forged) +
                 " second copies; the acted fields:" +
                 FieldsText(outcome.acted ? *outcome.acted : std::vector<uikit::RecordBytes>{}) +
                 "; the device heard:" + heard + "; " + answers.Text());
    ExpectUnderneathOutcome(outcome, answers);
    PrintActsOnFailure(acts, seed);
}

}  // namespace dialogtable
