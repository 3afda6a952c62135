// The two assignment dialogs of the root configuration dialog's "Zizar Udevuvu
// Assignments" launcher: "Device Assignments..." (DY5AssignDlg) of the code-signal
// generators (families 2051, 2067, 2070) and "Clock Assignments..." (CKQ500AssignDlg) of
// every other device. Both list the devices of the device list that can follow this one,
// let the operator move them between "available" and "assigned", and on Apply write this
// device and every listed device themselves (assignlogic.h), each write verified.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "trawlmark/assignments/assignlogic.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"
#include "uikit/acted.h"

class CProgressWnd;
class CTzk1000NetAppliance;
class IPv4AddressEdit;
class QBoxLayout;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

#include "trawlmark/passwords/passwords.h"


namespace assignments {

struct WriteAnswers;

// What both dialogs share: the two lists with their four move buttons, the multicast
// source (address, port, time-out), Apply and Cancel, and the way Apply reaches the
// listed devices.
class AssignDialogBase : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_AVAILABLE = 1619,
        IDC_ASSIGNED = 1620,
        IDC_ASSIGN = 1624,        // ">"
        IDC_UNASSIGN = 1623,      // "<"
        IDC_ASSIGN_ALL = 1308,    // "All >"
        IDC_UNASSIGN_ALL = 1307,  // "< All"
        IDC_CLEAR_ALL = 1309,     // hidden
        IDC_ADDRESS = 1622,
        IDC_PORT = 1424,
        IDC_TIMEOUT = 1150,
    };

    // Its Apply reads and writes this device and the listed ones itself, never through the
    // configuration dialog's working copy: nothing of it is left for that dialog to write.
    bool WritesTheDeviceItself() const override { return true; }

protected:
    AssignDialogBase(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                     const QString& availableCaption, const QString& assignedCaption);

    // Moves the selected items of one list to the other (`toAssigned`: from available).
    virtual void MoveSelected(bool toAssigned) = 0;
    // Where a dialog adds its own controls (the generator's kind, the clocks' channel),
    // between the source controls and the buttons.
    QBoxLayout* ExtraLayout() const { return m_extra; }

    // The records (reply ids) this dialog sorts a listed device by and writes back to it,
    // by what the device's announcement says (`device`: its facts, records maybe not yet
    // received); empty for a device it does not list.
    virtual std::vector<uint16_t> RecordsOf(const DeviceFacts& device) const = 0;

    // The facts of every device in the device list this dialog lists (nullopt when its
    // mutex was not had within 1000 ms: `failureFormat` logged with "OnInitDialog"). What a
    // device is sorted by is read first: one that has not sent it is asked for it and
    // waited for, the window saying so; one whose records do not come is left out, and
    // one box names those left out.
    std::optional<std::vector<DeviceFacts>> ListedDevices(const char* failureFormat);
    // This device's own facts (from the working copy).
    DeviceFacts SelfFacts() const;
    // The window title: name, id and `what`.
    void SetTitle(const char* what);
    // The source controls' own bytes of this device's CFG_0, where ShowSource read them;
    // `alsoEach` besides for each of them. The followers' records Apply writes are other
    // devices'.
    uikit::WrittenBytes SourceBytes(const std::vector<uikit::RecordBytes>& alsoEach) const;
    // The move buttons.
    static constexpr int kMoveIds[] = {IDC_ASSIGN, IDC_UNASSIGN, IDC_ASSIGN_ALL, IDC_UNASSIGN_ALL};
    // The source controls from the working copy's bytes at these offsets of CFG_0.
    void ShowSource(size_t addressAt, size_t portAt, size_t timeoutAt);
    // The passwords of the followers Apply writes, by device number.
    using FollowerPasswords = std::map<uint32_t, trawlmark::PasswordField>;
    // The device's own password, then each device's of `written` (the numbers of those
    // Apply writes besides it), as every road asks them: per device, a device without a
    // password asks none, a global password the device refused is not sent again. All
    // before the first write, so that a cancelled prompt leaves every device as it was.
    // False when a prompt was cancelled.
    bool AskPasswords(trawlmark::PasswordField& own, FollowerPasswords& followers,
                      const std::vector<uint32_t>& written);
    // The records (reply ids) of this device that Apply writes.
    virtual std::vector<uint16_t> OwnRecords() const = 0;
    // Reads again, for this Apply, this device's own records and those of each listed
    // device of `numbers` that Apply writes (a first-platform device is asked for them
    // anew, a newer-platform one sent them at its log-in), adding the numbers to `read`.
    // Each first-platform device's records are taken from two copies that agree
    // (trawlmark::ReadUntilCopiesAgree: a read that brought each record once and found what
    // the dialog opened on, or two reads that found the same), so that what is written goes
    // over what the device holds, never over one datagram from its address; the copies
    // taken are what Apply writes over (LookupRead). Where the records of one do not come,
    // or its copies keep disagreeing, a box names the device and Apply sends nothing: false.
    bool ReadForApply(const std::vector<uint32_t>& numbers, std::vector<uint32_t>& read);
    // The source the person typed: each of port, time-out, address and (the generator's)
    // code kind as typed (and checked) when the person acted on it, nullopt where nobody
    // touched it. ReadTyped shows the refusal (false).
    // `followedPort`: a QV-OJN generator's port typed, as it goes into bytes 418-419 too (a
    // field of its own); `kind` and `channel` what a dialog derives from the person's acts
    // where it does (Derive).
    struct Typed {
        std::optional<uint16_t> port, timeout, followedPort;
        std::optional<uint32_t> address;
        std::optional<uint8_t> kind, channel;
    };
    bool ReadTyped(Typed& typed);
    // What Apply does to one listed device: the fields its edit writes, whether the person
    // moved it between the lists (then every field the edit writes is the person's act),
    // whether it ends assigned, and the fields a source the person typed reaches on it.
    struct FollowerPlan {
        std::vector<FollowerField> fields;
        bool moved = false;
        bool assigned = false;
        std::vector<uikit::RecordBytes> typedReaches;
    };
    // Apply's edit of the listed device `number` into `copy` (every field it writes); nullopt
    // for a device in neither list.
    using FollowerEditor = std::function<std::optional<FollowerPlan>(uint32_t number, CTzk1000NetAppliance& copy)>;
    // The devices Apply writes besides this one, each read for this Apply: `plan` fills
    // the copy of this device as read (`own`) and answers the numbers it writes, by the
    // copies LookupRead gives; the devices it names that were not read yet are read and
    // the plan made again. Once this device is read, each field of `typed` the device
    // changed too since the dialog opened is asked about (AskAboutSource); once every
    // device is read, each field of a follower the person acted on that the follower changed
    // too (AskAboutFollowers, by `edit`), and the plan is made again on the answers. False
    // after the box of a device that did not come or whose copies never agreed, or at Cancel.
    bool PlanApply(Typed& typed, std::unique_ptr<CTzk1000NetAppliance>& own,
                   const std::function<std::vector<uint32_t>(CTzk1000NetAppliance& own)>& plan,
                   const FollowerEditor& edit, std::vector<uint32_t>& written);
    // For each follower of `written`: the fields of Apply's edit the person acted on (every
    // one of a device moved between the lists; of one left where it was, those a typed
    // source reaches and those the edit changes from what the device held as the dialog
    // opened) whose bytes the follower changed too since then are asked about, naming the
    // follower and the field with both values (Yes writes the person's, No keeps the
    // follower's, Cancel writes nothing and keeps the edits: false). Every other field of the
    // edit keeps what the follower holds (DevicesFields).
    bool AskAboutFollowers(const std::vector<uint32_t>& written, const FollowerEditor& edit);
    // The fields of a follower that takes this device's source which a source the person
    // typed reaches (address, port, time-out and, where `kind`, the code kind).
    static std::vector<uikit::RecordBytes> TypedReaches(const Typed& typed, bool kind);
    // The fields of follower `number` that keep what it holds (AskAboutFollowers).
    std::vector<uikit::RecordBytes> DevicesFields(uint32_t number) const;
    // Whether the listed device `number` stood in the assigned list as the dialog opened.
    bool AssignedAtOpen(uint32_t number) const { return m_assignedAtOpen.count(number) != 0; }
    // Notes the devices of the assigned list as the dialog opened (OnInitDialog).
    void NoteAssignedAtOpen(uint32_t number) { m_assignedAtOpen.insert(number); }
    // A source field of this device's CFG_0 the person may type: its bytes, the value typed
    // (nullopt where nobody touched it), and what keeps the device's value instead (the
    // typed value dropped from the Typed it was made from, its control showing the device's
    // value in `own`).
    // `label`, when given, names the field in a question (else its control's label does);
    // a `derived` field holds what the dialog derives from the person's acts (Derive), asked
    // about only once the typed fields are settled.
    struct TypedField {
        size_t at = 0, size = 0;
        std::optional<uint32_t> value;
        std::function<void(const CTzk1000NetAppliance& own)> keepDevices;
        const char* label = nullptr;
        bool derived = false;
    };
    // The source fields of `typed`: the address, the port and the time-out where ShowSource
    // read them; a dialog adds its own.
    virtual std::vector<TypedField> TypedFields(Typed& typed);
    // What the dialog derives from the person's acts once the typed fields are settled: none
    // here.
    virtual void Derive(Typed&) {}
    // A value typed over a field that the device changed too since the dialog opened (its
    // front panel, another program), by `own`, this device as read for this Apply: one of
    // the two is lost, so the person is asked, naming the device and the field with both
    // values (trawlmark::AskWhichValue). Yes writes the typed value, No keeps the device's
    // (its control shows it) and only that field, Cancel writes nothing and keeps the edits
    // (false). Then what the dialog derives (Derive) is asked about likewise.
    bool AskAboutSource(Typed& typed, const CTzk1000NetAppliance& own);
    // A listed device as Apply writes it: the copy of it this Apply read (ReadForApply),
    // else, for one Apply does not write, a copy of it as it is now.
    Lookup LookupRead(uint32_t number) const;
    // The source Apply writes over `own` (this device as read for this Apply): what the
    // person typed, else what the device holds.
    void SourceOver(const Typed& typed, const CTzk1000NetAppliance& own, Entries& entries, uint32_t& address) const;
    // Whether the person acted on anything Apply writes from: an entry, a radio, a move
    // between the lists. Apply of the dialog left untouched has nothing to write and sends
    // nothing.
    bool Edited() const { return m_moved || uikit::AnyActed(m_editable); }
    // The progress window of Apply, modal over this dialog, one step per listed device.
    std::unique_ptr<CProgressWnd> ShowProgress(const QString& text, size_t devices);
    // What Apply needs of the program: the device list, the verification list and the
    // senders. Each write ends on the device's answer: once one was refused, not answered
    // or not sent, nothing more goes out.
    ApplyHooks Hooks(CProgressWnd* progress);
    // Whether the dialog ends after Apply ended so: a write refused (the verification's box
    // names what was not written), not answered or not sent (a box says so here), or the
    // device list not had keep it open with the lists as the person left them.
    bool Ended(ApplyEnd end, const char* listFailure);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    QListWidget* m_available = nullptr;
    QListWidget* m_assigned = nullptr;
    std::vector<QPushButton*> m_moveButtons;
    bool m_moved = false;
    IPv4AddressEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_timeout = nullptr;
    std::vector<const QWidget*> m_editable;  // the controls Apply writes from

private:
    // Copies of this device and of each listed device as the dialog opened on them, and
    // those of the devices the last Apply read (by device number).
    std::map<uint32_t, std::shared_ptr<const CTzk1000NetAppliance>> m_opened, m_read;
    std::set<uint32_t> m_assignedAtOpen;
    // The fields of each follower that keep what it holds, for the last Apply.
    std::map<uint32_t, std::vector<uikit::RecordBytes>> m_kept;
    std::shared_ptr<WriteAnswers> m_answers;  // of the last Apply's writes
    std::vector<uint32_t> m_planned;          // the devices the last Apply was to write, in order
    QBoxLayout* m_extra = nullptr;
    size_t m_addressAt = 0, m_portAt = 0, m_timeoutAt = 0;  // where ShowSource read them
};

}  // namespace assignments

class DY5AssignDlg : public assignments::AssignDialogBase {
    Q_OBJECT
public:
    enum : int { IDD = 260, IDC_ENCRYPTED = 1205, IDC_STANDARD = 1529 };

    DY5AssignDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);
    ~DY5AssignDlg() override;

    // Apply: true when the dialog ends.
    bool OnBnClickedOk();

protected:
    void OnInitDialog() override;
    bool OnOK() override { return OnBnClickedOk(); }
    void MoveSelected(bool toAssigned) override;
    std::vector<uint16_t> RecordsOf(const assignments::DeviceFacts& device) const override;
    std::vector<uint16_t> OwnRecords() const override;
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

private:
    bool UphMaster() const;
    std::vector<assignments::Dy5Item> Items(QListWidget* list) const;
    std::vector<TypedField> TypedFields(Typed& typed) override;
    size_t KindAt() const;
    std::optional<FollowerPlan> EditFollower(const assignments::Dy5Apply& apply, uint32_t number,
                                             CTzk1000NetAppliance& copy, const Typed& typed) const;

    QRadioButton* m_encrypted = nullptr;
    QRadioButton* m_standard = nullptr;
};

class CKQ500AssignDlg : public assignments::AssignDialogBase {
    Q_OBJECT
public:
    enum : int { IDD = 212, IDC_CHANNEL_GROUP = 1914, IDC_CHANNEL_A = 1915, IDC_CHANNEL_B = 1916, IDC_CHANNEL_C = 1170 };

    CKQ500AssignDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);
    ~CKQ500AssignDlg() override;

    // Apply: true when the dialog ends.
    bool OnBnClickedOk();
    // The item record of a listed clock (tests look at what Apply will write).
    const assignments::ClockAssignmentItem* ItemOf(const QString& text) const;

protected:
    void OnInitDialog() override;
    bool OnOK() override { return OnBnClickedOk(); }
    void MoveSelected(bool toAssigned) override;
    std::vector<uint16_t> RecordsOf(const assignments::DeviceFacts& device) const override;
    std::vector<uint16_t> OwnRecords() const override;
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

private:
    std::optional<uint8_t> CheckedChannel() const;
    std::vector<TypedField> TypedFields(Typed& typed) override;
    void Derive(Typed& typed) override;
    std::vector<const assignments::ClockAssignmentItem*> Items(QListWidget* list) const;

    QGroupBox* m_channelGroup = nullptr;
    QRadioButton* m_channels[3] = {nullptr, nullptr, nullptr};
    assignments::ChannelGroup m_group = assignments::ChannelGroup::ChannelAB;
    // The records of the listed clocks; the list items carry their index.
    std::vector<std::unique_ptr<assignments::ClockAssignmentItem>> m_items;
};

namespace assignments {

inline constexpr const char kPendingValidation[] =
    "Recent configuration changes are still pending validation.  Please try again in a few seconds.";
inline constexpr const char kPendingValidationTitle[] = "Feature Not Accessible";
// The devices a dialog leaves out of its lists, their records asked for and not received
// (names joined by ", " in the %s). The asking has had its time: no "try again" is promised.
inline constexpr const char kLeftOutText[] =
    "The configuration of %s has not been received yet: not listed here, and not written by Apply.";
// The devices Apply would write whose records, asked for again, did not come: Apply sends
// nothing (names joined by ", " in the %s).
inline constexpr const char kNotReadText[] =
    "The configuration of %s was asked for and has not come: nothing was written.";
inline constexpr const char kLeftOutTitle[] = "Device Not Accessible";
// An Apply that stopped after some devices took their writes: what was written, what not
// (names joined by ", "). The lists stay as the person left them, and the next Apply
// writes only what is not on the devices yet.
inline constexpr const char kPartlyWrittenText[] =
    "Apply stopped before it was done.  Written: %s.  Not written: %s.  Apply again to write the rest.";
inline constexpr const char kPartlyWrittenTitle[] = "Device Assignments Not Complete";
// What a write that was not answered leaves unconfirmed.
inline constexpr const char kNotConfirmed[] = "the device assignments";

// The launcher's openers: refused while any verification is pending, then after the
// device's password the dialog. They copy nothing back: the dialogs write the devices.
int OpenDy5Assign(const clockconfig::LaunchContext& context);
int OpenKq500Assign(const clockconfig::LaunchContext& context);

}  // namespace assignments
