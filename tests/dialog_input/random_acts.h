// Seeded random acts on a dialog, as a person makes them: typing random and edge texts,
// choosing list entries by click, keys and wheel, ticking boxes, clicking radios, stepping
// spins and sliders, turning tab pages, and pressing the buttons that open inner windows,
// which get acts of their own and are closed with OK (Cancel where OK refuses). Every act
// is logged, so that a failure prints what to replay; the same seed plays the same acts on
// the same records.
//
//   RandomActs acts(seed);
//   acts.Play(dialog, acts.Count());   // 1 to 20 acts
//   dialog.Cancel();
//   ... on failure: acts.Replay()
//
// The bytes that acts may change: each window's declared map (uikit::Dialog::BytesWritten),
// of the controls acted on in it (AllowedBytes), over the windows accepted with OK.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "sim_bench.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"
#include "user_input.h"

namespace dialogtable {

// The seed of one run's acts: the sweep's seed and the run's name.
inline uint64_t ActsSeed(uint64_t seed, const std::string& run)
{
    return RecordSeed(seed, "acts " + run);
}

class RandomActs {
public:
    explicit RandomActs(uint64_t seed) : values_(seed), seed_(seed) {}

    // Inner windows closed with Cancel or Escape in place of OK: for a panel of launchers,
    // whose windows' OK is final (the panel has no Cancel of its own to drop it).
    void CancelInnerWindows() { cancelInner_ = true; }

    // How many acts a run plays: 1 to 20.
    int Count() { return 1 + static_cast<int>(values_.Below(20)); }
    // Cancel (where the window has one) or Escape.
    bool ChooseEscape() { return values_.Below(2) == 0; }

    // Plays `count` acts on the window `user` drives (fewer when it closes on the way).
    // Windows its buttons open get acts of their own and are closed with OK.
    void Play(uitest::UserDriver& user, int count) { Play(user, count, 0); }

    // What was done, one act a line, for the failure's message.
    std::string Replay() const
    {
        std::string out = "acts of seed " + std::to_string(seed_) + ":";
        for (const std::string& act : log_)
            out += "\n    " + act;
        return out;
    }
    void Note(const std::string& what) { log_.push_back(what); }

    // The bytes the acts may change, once the window `user` drove was accepted with OK:
    // its map and those of the inner windows accepted, for the controls acted on in each.
    // Null when one of them declares no map.
    std::optional<std::vector<uikit::RecordBytes>> AllowedBytes(const uitest::UserDriver& user) const
    {
        std::vector<uikit::RecordBytes> allowed;
        std::vector<Accepted> windows = accepted_;
        windows.push_back(Collect(user.Window(), 0));
        for (const Accepted& w : windows) {
            if (!w.map)
                return std::nullopt;
            for (const uikit::ControlBytes& c : *w.map)
                if (w.acted.count(c.control))
                    allowed.insert(allowed.end(), c.bytes.begin(), c.bytes.end());
        }
        return allowed;
    }
    // The classes of the windows acted on that declare no map.
    std::vector<std::string> Unmapped(const uitest::UserDriver& user) const
    {
        std::vector<std::string> out;
        std::vector<Accepted> windows = accepted_;
        windows.push_back(Collect(user.Window(), 0));
        for (const Accepted& w : windows)
            if (!w.map)
                out.push_back(w.className);
        return out;
    }

    // Whether the window shows a Cancel button.
    static bool HasCancel(const QWidget& window)
    {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>(uikit::ControlName(uikit::IDC_CANCEL)))
            if (b->window() == &window && b->isVisible())
                return true;
        for (QDialogButtonBox* box : window.findChildren<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::RejectRole && b->isVisible())
                    return true;
        return false;
    }

private:
    struct Accepted {
        std::string className;
        std::optional<uikit::WrittenBytes> map;
        std::set<int> acted;
    };

    // The ids acted on in a window at `depth`.
    Accepted Collect(const QWidget& window, int depth) const
    {
        Accepted a;
        a.className = window.metaObject()->className();
        if (const auto* dialog = qobject_cast<const uikit::Dialog*>(&window))
            a.map = dialog->BytesWritten();
        for (const auto& [d, id] : acted_)
            if (d == depth)
                a.acted.insert(id);
        return a;
    }

    static int IdOf(const QWidget* w)
    {
        const QString name = w->objectName();
        bool ok = false;
        const int id = name.startsWith(QLatin1Char('c')) ? name.mid(1).toInt(&ok) : -1;
        return ok ? id : -1;
    }

    // Buttons that act on the device at once (sending an order, or a window that does) or
    // close the window: no setting a person edits. A button that sets the window's own
    // copy (defaults, a list's Add or Delete) or opens a window of settings is pressed.
    static bool Pressable(const QPushButton* b)
    {
        if (qobject_cast<const QDialogButtonBox*>(b->parentWidget()))
            return false;
        const int id = IdOf(b);
        if (id == uikit::IDC_OK || id == uikit::IDC_CANCEL)
            return false;
        static const std::set<std::string> actions = {
            "OK", "Cancel", "Close", "Apply", "Apply and Close", "?", "Help", "Set PTP to defaults and reboot",
            "Calibrate Now", "Calibrate Analog Clock", "Stop Hands", "Set Hands", "Start Test", "Sweep", "Step",
            "Single Step >", "< Single Step", "Forward", "Set Adjustment", "End Any On-Going Event",
            "Echo Packet Tester", "Save Custom Color", "Delete Custom Color", "Save", "Set Color",
            "Current Windows Setting", "Set Now", "ENABLE", "DISABLE", "Set Time/Date", "Set Password",
            "Reboot Device", "Set To Default Configuration", "KQ1000 Tests", "Hand Calibration", "Schedule of Events",
            "Start", "Stop", "Reset to Defaults", "Jam Sync Drop Frame", "Import Schedule", "Export Schedule",
            "Display Digits Below", "Normal Display", "Enable User Control of Display Digits",
            "Disable User Control of Display Digits", "Save Changes",
            // A display's brightness schedule: its window's OK sends the events at once.
            "Schedule"};
        return !actions.count(b->text().remove(QLatin1Char('&')).toStdString());
    }

    // The controls a person can act on now: shown, enabled, on the window itself.
    static std::vector<QWidget*> Candidates(QWidget& window, int depth)
    {
        std::vector<QWidget*> out;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (w->window() != &window || !w->isVisible() || !w->isEnabled())
                continue;
            if (qobject_cast<QTabBar*>(w)) {
                out.push_back(w);
                continue;
            }
            if (IdOf(w) < 0)
                continue;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                if (depth < 2 && Pressable(b))
                    out.push_back(w);
                continue;
            }
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (!e->isReadOnly())
                    out.push_back(w);
                continue;
            }
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) {
                out.push_back(w);
                continue;
            }
            if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model() && v->model()->rowCount(v->rootIndex()) > 0)
                out.push_back(w);
        }
        return out;
    }

    // A text to type: random characters, or one of the edges a check must meet.
    QString Text(bool digits)
    {
        static const char* const edges[] = {"",      "0",  "-1",          "1",         "65535",          "65536",
                                            "255",   "256", "99999999999", " ",         "-",              "1.5",
                                            "0.0.0.0", "255.255.255.255", "192.0.2.300", "abc", "  x  ", "23", "24",
                                            "59",    "60", "2147483648",  "-2147483649"};
        switch (values_.Below(4)) {
        case 0: return QString::fromLatin1(values_.Pick(edges));
        case 1: {
            QString s;
            for (size_t n = values_.Below(6); n > 0; --n)
                s += QChar('0' + static_cast<int>(values_.Below(10)));
            return s;
        }
        case 2:
            if (digits)
                return QString::number(static_cast<int>(values_.Below(2000)) - 500);
            [[fallthrough]];
        default: {
            QString s;
            const size_t length = values_.Below(3) == 0 ? 40 + values_.Below(100) : values_.Below(12);
            for (size_t n = 0; n < length; ++n)
                s += values_.Below(40) == 0 ? QChar(0x20AC) : QChar(0x20 + static_cast<int>(values_.Below(0x5F)));
            return s;
        }
        }
    }

    static std::string Name(const QWidget* w)
    {
        std::string s = w->metaObject()->className();
        if (IdOf(w) >= 0)
            s += " " + std::to_string(IdOf(w));
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            s += " \"" + b->text().toStdString() + "\"";
        return s;
    }

    static std::string Quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

    void Play(uitest::UserDriver& user, int count, int depth)
    {
        // Any window an act opens (a button's, or a question's own) gets acts and OK.
        uikit::ModalHook previous = uikit::SetModalHook([this, depth](QDialog& dialog) {
            return uitest::Driven([this, depth](uitest::UserDriver& inner) { Inner(inner, depth + 1); })(dialog);
        });
        const std::string where = std::string(depth > 0 ? "  (inner) " : "") + user.Window().metaObject()->className();
        for (int i = 0; i < count && user.IsOpen(); ++i) {
            const std::vector<QWidget*> candidates = Candidates(user.Window(), depth);
            if (candidates.empty()) {
                log_.push_back(where + ": nothing to act on");
                break;
            }
            QWidget* w = candidates[values_.Below(candidates.size())];
            const int id = IdOf(w);
            if (id >= 0)
                acted_.push_back({depth, id});
            where_ = where;
            const std::string act = Act(user, w);
            if (!act.empty())
                log_.push_back(where + ": " + act);
            if (!user.IsOpen())
                log_.push_back(where + " closed");
        }
        uikit::SetModalHook(previous);
    }

    // An inner window: acts, then OK (Cancel where OK refuses).
    void Inner(uitest::UserDriver& inner, int depth)
    {
        Play(inner, 1 + static_cast<int>(values_.Below(5)), depth);
        const Accepted mine = Collect(inner.Window(), depth);
        // The acts on it belong to it alone.
        acted_.erase(std::remove_if(acted_.begin(), acted_.end(), [depth](const auto& a) { return a.first >= depth; }),
                     acted_.end());
        if (!inner.IsOpen())
            return;
        if (cancelInner_) {
            const bool escape = !HasCancel(inner.Window()) || ChooseEscape();
            log_.push_back(escape ? "  (inner) Escape" : "  (inner) Cancel");
            escape ? inner.Escape() : inner.Cancel();
            return;
        }
        inner.Ok();
        if (inner.IsOpen()) {
            log_.push_back("  (inner) OK refused: Cancel");
            inner.Cancel();
            return;
        }
        log_.push_back("  (inner) OK");
        accepted_.push_back(mine);
    }

    // One act on `w`, described.
    std::string Act(uitest::UserDriver& user, QWidget* w)
    {
        const std::string name = Name(w);
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            const int tab = static_cast<int>(values_.Below(static_cast<size_t>(std::max(1, bar->count()))));
            user.ClickAt(bar, bar->tabRect(tab).center());
            return "click tab " + std::to_string(tab) + " \"" + bar->tabText(tab).toStdString() + "\"";
        }
        if (qobject_cast<QPushButton*>(w)) {
            // Logged before the windows it opens, whose acts follow.
            log_.push_back(where_ + ": click " + name);
            user.Click(w);
            return {};
        }
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            user.Click(w);
            user.Tab();
            return "click " + name;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const size_t how = values_.Below(combo->isEditable() ? 3 : 2);
            if (how == 0 && combo->count() > 0) {
                const int row = static_cast<int>(values_.Below(static_cast<size_t>(combo->count())));
                user.ChooseComboRow(combo, row);
                user.Tab();
                return "choose entry " + std::to_string(row) + " of " + name;
            }
            if (how == 2) {
                const QString text = Text(false);
                user.TypeInto(combo, text);
                user.Tab();
                return "type " + Quoted(text) + " into " + name;
            }
            const int notches = values_.Below(2) == 0 ? 1 : -1;
            user.Wheel(combo, notches);
            return "wheel " + std::to_string(notches) + " over " + name;
        }
        if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
            const bool up = values_.Below(2) == 0;
            user.TabTo(date);
            user.Key(up ? Qt::Key_Up : Qt::Key_Down);
            user.Tab();
            return std::string(up ? "Up" : "Down") + " in " + name;
        }
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            // Arrows that take no focus (the up-down beside an edit) show no text to type into.
            const size_t ways = spin->focusPolicy() == Qt::NoFocus ? 2 : 3;
            switch (values_.Below(ways)) {
            case 0: {
                const int steps = 1 + static_cast<int>(values_.Below(3));
                const bool up = values_.Below(2) == 0;
                up ? user.SpinUp(spin, steps) : user.SpinDown(spin, steps);
                user.Tab();
                return "arrow " + std::string(up ? "up" : "down") + " x" + std::to_string(steps) + " on " + name;
            }
            case 1: {
                const int notches = values_.Below(2) == 0 ? 1 : -1;
                user.Wheel(spin, notches);
                return "wheel " + std::to_string(notches) + " over " + name;
            }
            default: {
                const QString text = Text(true);
                user.TypeInto(spin, text);
                user.Tab();
                return "type " + Quoted(text) + " into " + name;
            }
            }
        }
        if (qobject_cast<QAbstractSlider*>(w)) {
            static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
                                           Qt::Key_Home, Qt::Key_End};
            const Qt::Key key = values_.Pick(keys);
            user.TabTo(w);
            user.Key(key);
            user.Tab();
            return "key " + QKeySequence(key).toString().toStdString() + " on " + name;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const int rows = view->model()->rowCount(view->rootIndex());
            const int row = static_cast<int>(values_.Below(static_cast<size_t>(rows)));
            user.ChooseRow(view, row);
            user.Tab();
            return "choose row " + std::to_string(row) + " of " + name;
        }
        const QString text = Text(false);
        user.TypeInto(w, text);
        user.Tab();
        return "type " + Quoted(text) + " into " + name;
    }

    SeededValues values_;
    uint64_t seed_;
    bool cancelInner_ = false;
    std::string where_;
    std::vector<std::string> log_;
    // (depth, id) of every control acted on in the windows open now.
    std::vector<std::pair<int, int>> acted_;
    std::vector<Accepted> accepted_;
};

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

// On a failure of the running test (or always, with QV_SHOW_ACTS set), the acts to replay
// and the seed that replays them.
inline void PrintActsOnFailure(const RandomActs& acts, uint64_t seed)
{
    if (::testing::Test::HasFailure() || std::getenv("QV_SHOW_ACTS"))
        std::cout << acts.Replay() << "\n  replay with QV_SWEEP_SEED=" << seed << "\n";
}

// Whether `change` lies in one of `allowed`.
inline bool InAllowed(const std::vector<uikit::RecordBytes>& allowed, const Change& change)
{
    for (const uikit::RecordBytes& b : allowed) {
        if (b.record != change.record)
            continue;
        if (b.IsWhole() || (change.at != kWholeRecord && change.at >= b.at && change.at - b.at < b.size))
            return true;
    }
    return false;
}

// The changes no acted control's bytes cover.
inline std::vector<Change> Stray(const std::vector<Change>& changes, const std::vector<uikit::RecordBytes>& allowed)
{
    std::vector<Change> out;
    for (const Change& c : changes)
        if (!InAllowed(allowed, c))
            out.push_back(c);
    return out;
}

}  // namespace dialogtable
