// The checks of a run over a device that changes underneath (devsim::Underneath, played by
// the in-process bench): the person at the "Setting Changed on the Device" boxes, the fields
// a window declares, and what every record of the device must hold after the run. Shared by
// every table that runs its dialogs under the mode (the root dialog's, the launchers', the
// device menu's).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>

#include "box_clicker.h"
#include "dialog_table.h"
#include "random_acts.h"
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

// Whether the device heard a write (the foreign-master choice of request 45 aside, which
// only picks what that request reads).
inline bool WroteAny(const SimBench& sim)
{
    for (const devsim::Request& r : sim.Heard())
        if (rooted::IsWrite(r.command) && !IsRead(r) && r.command != CMD_PTP_SET_OPTION)
            return true;
    return false;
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
    bool wrote = false;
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
    EXPECT_TRUE(run.wrote || named || !answers.Others().empty() || !answers.Asked().empty())
        << "the write wrote nothing and said nothing";
    ExpectEachFieldFromOneSide(run.was, run.device, run.mine, run.got, *run.acted, answers, run.wrote);
}

// The acted fields and the device's changes of a run, for its trace.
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

}  // namespace dialogtable
