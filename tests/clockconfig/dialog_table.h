// The table of the master-clock configuration dialogs as a user meets them: each dialog is
// reached from the root dialog by clicking its launchers, on a device the simulator plays
// inside the test process (sim_on_hook.h), shown and active, and driven with input events
// only (user_input.h). One entry per dialog says how to reach it and which edits of which
// kinds of field it holds, with the bytes each edit may change; the tests over the table
// open each dialog on each family it is offered on and check that
//   - OK untouched leaves the working copy and the live records byte for byte as they
//     were, and the root dialog's Apply stays off and nothing is written;
//   - Cancel and Escape change nothing and send nothing;
//   - one edit of each field, Tab away, OK reaches the working copy and changes only the
//     bytes the entry names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "corvalink/builders.h"
#include "corvalink/location.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "sim_on_hook.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

namespace dialogtable {

using Bytes = std::vector<uint8_t>;

// ---- the devices ----

// A device the simulator plays: its identity and what the test gives its records first.
struct Family {
    std::string name;
    devsim::Identity id;
    // Record bytes set before the device first announces itself: {record, at, bytes}.
    struct Patch {
        std::string record;
        size_t at;
        Bytes bytes;
    };
    std::vector<Patch> patches;
    std::string password;  // newer platform: the log-in's (every device of it needs one)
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

// ---- the records of a device object, by name ----

using Snapshot = std::map<std::string, Bytes>;

template <size_t N>
Bytes BytesOf(const std::array<uint8_t, N>& a)
{
    return Bytes(a.begin(), a.end());
}

// Every configuration record of the object (not its status records) and its name.
inline Snapshot Records(CTzk1000NetAppliance& d)
{
    Snapshot s;
    std::lock_guard lock(d.Mutex);
    s["Name"] = Bytes(d.DeviceName.begin(), d.DeviceName.end());
    s["CFG_0"] = BytesOf(d.Cfg0);
    s["CFG_1"] = BytesOf(d.Cfg1);
    s["CFG_2"] = BytesOf(d.Cfg2);
    s["CFG_3"] = BytesOf(d.Cfg3);
    s["12ALPHA"] = BytesOf(d.Alpha12);
    s["TC_READ"] = BytesOf(d.TcRead);
    s["PPO_CFG"] = BytesOf(d.PpoCfg);
    s["TC_GEN"] = BytesOf(d.TcGen);
    s["AUTH_KEYS"] = BytesOf(d.AuthKeys);
    s["AUTH_SERVER"] = BytesOf(d.AuthServer);
    s["AUTH_CLIENT"] = BytesOf(d.AuthClient);
    s["SNMP"] = BytesOf(d.Snmp);
    s["PTP_OPTION"] = Bytes{d.PtpOptionByte};
    s["MISC_CFG"] = BytesOf(d.MiscCfg);
    s["PTP_2059"] = BytesOf(d.Ptp2059);
    s["IGMP_CFG"] = BytesOf(d.IgmpCfg);
    s["UBLOX"] = BytesOf(d.Ublox);
    s["TEXT_TABLE"] = BytesOf(d.TextTable);
    s["LEGACY_RELAY"] = BytesOf(d.LegacyRelayEntry);
    s["QV_OJN-UPH_MASTER"] = BytesOf(d.QvOjnUphMaster);
    s["QV_UPH"] = BytesOf(d.QvUph);
    s["REF_PRIORITY"] = BytesOf(d.RefPriority);
    s["RELAY_CONFIG"] = BytesOf(d.RelayConfig);
    if (auto* n = dynamic_cast<CTarnholmNetAppliance*>(&d)) {
        s["TRHMQGATE_CFG"] = BytesOf(n->QgateCfg);
        s["TRHMNET_CFG"] = BytesOf(n->NetCfg);
        s["TRHMNTPCLIENT_CFG"] = BytesOf(n->NtpClientCfg);
        s["TRHMNTPSERVER_CFG"] = BytesOf(n->NtpServerCfg);
        s["TRHMNTPAUTH_SERVER"] = BytesOf(n->NtpAuthServer);
        s["TRHMNTPAUTH_CLIENT"] = BytesOf(n->NtpAuthClient);
        s["TRHMPTP_CFG"] = BytesOf(n->PtpCfg);
        s["TRHMUSER2_CFG"] = BytesOf(n->User2Cfg);
        s["TRHMREFPRI_CFG"] = BytesOf(n->RefPriCfg);
        for (size_t k = 0; k < n->PtpUnicast.size(); ++k)
            s["TRHMPTPUNI_" + std::to_string(k + 1)] = BytesOf(n->PtpUnicast[k]);
    }
    return s;
}

// One changed byte: record, offset, before, after.
struct Change {
    std::string record;
    size_t at;
    int before;
    int after;
};

inline std::vector<Change> Diff(const Snapshot& before, const Snapshot& after)
{
    std::vector<Change> changes;
    for (const auto& [name, a] : before) {
        const Bytes& b = after.at(name);
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const int x = i < a.size() ? a[i] : -1;
            const int y = i < b.size() ? b[i] : -1;
            if (x != y)
                changes.push_back({name, i, x, y});
        }
    }
    return changes;
}

inline std::string Describe(const std::vector<Change>& changes)
{
    std::ostringstream out;
    for (const Change& c : changes)
        out << "\n  " << c.record << "[" << c.at << "]: " << c.before << " -> " << c.after;
    return out.str();
}

// ---- the table ----

// Bytes an edit may change: a record and a range of offsets (both ends included).
struct ByteRange {
    std::string record;
    size_t first;
    size_t last;
};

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
struct Edit {
    std::string name;
    Kind kind;
    int id;
    QString text;  // typed (LineEdit, EditableCombo, Spin, DateTime)
    int row = 0;   // picked (Combo, List); spin steps up (Spin, when no text)
    std::vector<ByteRange> bytes;  // what the edit may change; at least one byte of it must
    // The families it is made on (empty: every family of its entry), where the others'
    // records hold values the dialog's OK refuses in another field.
    std::set<std::string> only = {};
    // Steps before the edit: the row a list's controls act on, chosen first.
    std::function<void(uitest::UserDriver&)> before = nullptr;
};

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
    std::vector<Edit> edits;
    // The dialog has a Cancel button (else only Escape cancels it).
    bool hasCancel = true;
    // The titles of the message boxes the dialog shows as it opens, answered with OK.
    std::vector<std::string> openingBoxes;
    // Set while another change mends what this row shows: why it is left out until then.
    std::string awaits;
};

// ---- driving ----

// A dialog run by uikit::RunModal inside the test: shown, active, driven by `script`.
inline uitest::ModalScript::Step Shown(std::function<void(uitest::UserDriver&)> script)
{
    return uitest::Driven(std::move(script));
}

// The fixture: the device on the hook, the live object, its working copy and the root
// dialog shown and active.
class DialogTable {
public:
    explicit DialogTable(const Family& family) : sim_(family.id)
    {
        trawlmark::TheGlobalPassword().SetEnabled(false);
        for (const Family::Patch& p : family.patches) {
            std::string error;
            EXPECT_TRUE(sim_.Model().SetRecord(p.record, p.at, p.bytes, &error)) << error;
        }
        if (!family.password.empty())
            sim_.Model().SetPassword(family.password);
        live_ = std::dynamic_pointer_cast<CTzk1000NetAppliance>(sim_.Announce());
        if (!live_) {
            ADD_FAILURE() << "the device never became a master clock object";
            return;
        }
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
        workingBefore_ = Records(*working_);
        liveBefore_ = Records(*live_);
    }

    bool Ready() const { return live_ && working_; }
    simhook::DeviceOnHook& Sim() { return sim_; }
    CTzk1000NetAppliance& Working() { return *working_; }
    const Snapshot& WorkingBefore() const { return workingBefore_; }

    std::vector<Change> WorkingChanges() { return Diff(workingBefore_, Records(*working_)); }
    std::vector<Change> LiveChanges() { return Diff(liveBefore_, Records(*live_)); }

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
    simhook::DeviceOnHook sim_;
    std::shared_ptr<CTzk1000NetAppliance> live_;
    std::unique_ptr<CTzk1000NetAppliance> working_;
    Snapshot workingBefore_;
    Snapshot liveBefore_;
};

// Clicks through `path` from the dialog `user` drives: each click opens the next dialog
// (through the script), and `leaf` runs on the last. Each dialog on the way is closed with
// its OK once the next one closed (with Cancel when its OK refuses what the device holds).
// False (with a failure) when a launcher opened nothing.
inline bool Through(uitest::ModalScript& script, uitest::UserDriver& user, const std::vector<int>& path, size_t at,
                    const std::function<void(uitest::UserDriver&)>& leaf)
{
    if (at == path.size()) {
        leaf(user);
        return true;
    }
    bool opened = false;
    bool inner = true;
    script.Then(uitest::Driven([&](uitest::UserDriver& child) {
        opened = true;
        inner = Through(script, child, path, at + 1, leaf);
        if (at + 1 < path.size() && child.IsOpen())
            child.Ok();
        if (at + 1 < path.size() && child.IsOpen())
            child.Cancel();
    }));
    auto* launcher = uikit::FindControl<QAbstractButton>(&user.Window(), path[at]);
    if (!launcher || !launcher->isVisible() || !launcher->isEnabled()) {
        ADD_FAILURE() << "launcher " << path[at] << " is not offered in " << uitest::Describe(&user.Window());
        return false;
    }
    user.Click(path[at]);
    EXPECT_TRUE(opened) << "launcher " << path[at] << " opened no dialog";
    return opened && inner;
}

}  // namespace dialogtable
