// Configuration verification: every write of configuration to a device is followed by a
// check that the device really took it.
//
// The code that writes queues a ValidationEntry first (AddValidation): a private copy of
// the configuration it expects the device to hold afterwards, the records to check
// (`ValidationRecordBits`), a delay, a re-request interval, a time-out and the text to
// show when the check fails. The main window ticks the list once a second (OnTimer):
// after an entry's delay the device is asked for its announcement every interval, so
// that it sends its records again; each awaited record that has arrived is compared with
// the expected copy; an entry ends when every record matched, with a "Validation Warning"
// box when the time-out passed first, or at once with a "Password Error" box when the
// device refused the password used for the write: one box for the device, naming the
// sections of its pending entries, which all end with it (one apply writes them with the
// one password; what was not sent after the refusal is not written either), and the order
// refused when the entry is one of an order (a reboot, a password change). A refusal that
// comes while an entry is verified is its refusal, whatever answer came before it (a device
// or a path may not keep its answers in order), until a later write goes out to the device:
// an entry whose write was answered before that is not ended by a later refusal, which may
// answer the later request (an order given while the section is still being verified),
// whose entry was queued after the answer. A refused
// write changed nothing: the records the device had sent before it stand again as
// received (so do those a timed-out write never had sent back: its change stays offered),
// and the device is asked for its records again, at the entry's interval until it
// answers, since the replies armed for the write will not come.
//
// Everything here runs on the user-interface thread. The list's own mutex (re-entrant,
// waits of 1000 ms) is the outermost lock of the program; the reply thread reaches an
// entry only through its events, which it signals through the device's waiter maps.
//
// Lifetimes: an entry holds a share of its device, so a device dropped from the device
// list while its entry is pending stays valid until the entry ends. The events are
// shared handles: a waiter still registered with a device after its entry was freed
// signals an event nobody looks at any more.
//
// Time: every time is taken from a steady clock (injectable, so tests need not wait),
// in whole seconds as the delays and intervals are given.
//
// Message boxes are never shown while the list is locked: a pass collects what it has
// to say, releases the list, then shows the boxes, so a nested event loop (a Discover
// clicked while a box is up) can change the list freely. Nor while a wait holds the
// user's input back (the pauses of an apply): a box shown then could not be answered, and
// would hold the apply up. What a pass has to say then waits for a later pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvalink/netappliance.h"
#include "corvalink/platform/event.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"

namespace trawlmark {

// `ValidationRecordBits`: the records an entry confirms, one bit each.
enum ValidationRecordBits : uint64_t {
    VALIDATE_ANNOUNCE = 0x1,
    VALIDATE_NET_CFG = 0x2,
    VALIDATE_CFG_0 = 0x4,
    VALIDATE_CFG_1 = 0x8,
    VALIDATE_CFG_2 = 0x10,
    VALIDATE_CFG_3 = 0x20,
    VALIDATE_RESERVED_40 = 0x40,  // no validator checks it
    VALIDATE_AUTH_KEYS = 0x80,
    VALIDATE_AUTH_SERVER = 0x100,
    VALIDATE_AUTH_CLIENT = 0x200,
    VALIDATE_TC_READ = 0x400,
    VALIDATE_SNMP = 0x800,
    VALIDATE_PTP = 0x1000,
    VALIDATE_12ALPHA = 0x2000,
    VALIDATE_PPO = 0x4000,
    VALIDATE_TC_GEN = 0x8000,  // "QGATE" on the newer platform
    VALIDATE_UBLOX = 0x10000,
    VALIDATE_QV_OJN_UPH_MASTER = 0x20000,
    VALIDATE_QV_UPH = 0x40000,
    VALIDATE_REF_PRIORITY = 0x80000,
    VALIDATE_EVENT_SCHEDULE_CFG = 0x100000,
    VALIDATE_PTP_2059 = 0x200000,
    VALIDATE_IGMP_CFG = 0x400000,
    VALIDATE_TRHMQGATE_CFG = 0x800000,
    VALIDATE_TRHMNET_CFG = 0x1000000,
    VALIDATE_TRHMNTPCLIENT_CFG = 0x2000000,
    VALIDATE_TRHMNTPSERVER_CFG = 0x4000000,
    VALIDATE_TRHMNTPAUTH_CLIENT = 0x8000000,
    VALIDATE_TRHMNTPAUTH_SERVER = 0x10000000,
    VALIDATE_TRHMPTP_CFG = 0x20000000,
    VALIDATE_TRHMUSER2_CFG = 0x40000000,
    VALIDATE_TRHMREFPRI_CFG = 0x80000000,
    VALIDATE_TRHMPTPUNI_1 = 0x100000000,  // ... one bit per table up to
    VALIDATE_TRHMPTPUNI_8 = 0x8000000000,
};

// The reply id (the device's reply-waiter key) awaited for one record bit; 0 for a bit
// without meaning. `newerPlatform` matters for 0x8000 only.
uint16_t AwaitedReplyId(uint64_t bit, bool newerPlatform);

// The status codes of the acknowledgement (reply 0x8007) the verification watches.
constexpr uint16_t kAckWriteAccepted = 0;
constexpr uint16_t kAckPasswordRefused = 1;

// Results of one step (ProcessNextValidation).
enum : uint8_t {
    VALIDATION_PENDING = 0,
    VALIDATION_CONFIRMED = 1,        // every record matched
    VALIDATION_PASSWORD_ERROR = 254, // the device refused the password (0x8007, status 1)
    VALIDATION_TIMED_OUT = 255,      // the time-out passed before every record matched
};

// `ValidationReplyMap`: one manual-reset event per record bit, created on first use and
// never reset.
using ValidationReplyMap = std::unordered_map<uint64_t, corva::Event>;

struct ValidationEntry {
    // Steady-clock seconds.
    int64_t start = 0;
    int64_t nextCheck = 0;     // start + delay: no request and no comparison before it
    uint16_t interval = 0;     // least spacing of the announcement re-requests
    bool finished = false;     // all matched, or a password error
    uint64_t mask = 0;         // records still to confirm
    bool requested = false;    // a re-request has been sent
    int64_t lastRequest = 0;   // when the last one went out
    int64_t deadline = 0;      // start + delay + time-out
    corva::Event errorEvent{corva::Event::Reset::Manual, false};
    // Set when the device acknowledged a request as taken after the entry was queued.
    corva::Event acceptedEvent{corva::Event::Reset::Manual, false};
    // Its road found the write answered (WriteAnswered): the answer to a request sent
    // behind it came, no refusal before it.
    bool answered = false;
    // A refusal seen from now on is not this entry's: a record it changed came back as
    // written (a refused write never brings one), or a later write went out to the device
    // after this one was answered (acknowledged, or found answered by its road). An answer
    // alone proves nothing while no other write went out: a device, or the path to it, may
    // not keep its answers in order, and the write's refusal can come after the answer to
    // a request sent behind it.
    bool writeTaken = false;
    // Its writes are still going out (HoldForWrites): the device is not asked and the
    // records are not compared, and the delay and time-out start only when the last
    // write went (WritesSent). A refusal ends it all the same.
    bool writing = false;
    ValidationReplyMap replyEvents;
    std::unique_ptr<CNetAppliance> expected;  // owned copy, or none
    std::shared_ptr<CNetAppliance> device;    // the live device
    uint32_t shortId = 0;                     // the device's, taken when queued
    // The awaited reply ids of the mask whose replies the device had sent when the entry
    // was queued (before the write re-armed them).
    std::vector<uint16_t> receivedBefore;
    // The record bits of the mask whose live record differed from the expected copy when
    // the entry was queued: only those, come back as written, show the write was taken.
    uint64_t changes = 0;
    std::string failureText;
    // The section a refusal names when its failure text names none ("PTP configuration"
    // for a text that tells of the reset the write causes); empty: the text's.
    std::string section;
    // The order the entry verifies ("Reboot Device"), named when the device refuses it;
    // empty for a write of configuration, which its failure text names.
    std::string order;
    // Called once the device has refused the password of the write (after its box), with
    // the expected copy: the caller may offer the change that did not go out again.
    std::function<void(const CNetAppliance* expected)> onRefused;

    // An order confirmed by the announcement alone (a password change, a reset) tied to
    // the request that carried it (TieToOrder). An announcement carries no mark of the
    // request it answers: a late copy of an answer to a discovery sent before the order
    // looks like any other. A device answers its requests in the order they come, so only
    // an announcement counted as the answer to a request sent after the order confirms it
    // (ReplyWaiterQueue::NextAnswer): the device was there, past the order, and refused
    // nothing.
    bool tied = false;
    bool announcementAsked = false;  // the announcement is awaited as such an answer
    // What that announcement must say of the device's password (device flags bit 0): a
    // password change that took makes the device ask for one exactly when the new one is
    // not empty.
    std::optional<bool> requiresPassword;

    bool IsFinished() const { return finished || mask == 0; }
};

// The verification list and its pass. The main window owns one, installs it as the
// active list (SetActiveValidationList) for the dialogs, and calls OnTimer from its
// verification timer (kTimerPeriodMs, running while the list has work, HasWork).
class ValidationList {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Shows one message box (warning icon, top-most, system-modal) and returns when the
    // user has closed it.
    using ShowMessage = std::function<void(const std::string& text, const std::string& title)>;
    // Called after a password error with the device: the main window forgets the
    // password buffer it used for its commands.
    using PasswordErrorHook = std::function<void(CNetAppliance& device)>;
    // Whether a box may be shown now (default: while no wait holds the user's input).
    using MayShow = std::function<bool()>;
    // The requests a pass sends (tests replace them).
    struct Requests {
        std::function<int(CNetInterface*, CV_Transport, const CNetAppliance*)> discover;
        std::function<int(const CNetAppliance*)> authenticate;
        std::function<int(const CNetAppliance*)> requestEventSchedule;
    };

    static constexpr int kTimerPeriodMs = 1000;
    // How many seconds a pass may come after the one before it before the time between
    // them stops counting towards the deadlines (the device was not asked meanwhile).
    static constexpr int64_t kPassLateness = 2;
    static constexpr uint32_t kMutexWaitMs = 1000;
    // Every transport, for a device whose network settings were written.
    static constexpr CV_Transport kAllTransports = 0x3F;

    explicit ValidationList(ShowMessage show, Clock clock = &std::chrono::steady_clock::now);
    // Frees every entry.
    ~ValidationList();
    ValidationList(const ValidationList&) = delete;
    ValidationList& operator=(const ValidationList&) = delete;

    void SetPasswordErrorHook(PasswordErrorHook hook) { passwordErrorHook_ = std::move(hook); }
    void SetMayShow(MayShow mayShow) { mayShow_ = std::move(mayShow); }
    // Called on the queuing thread whenever a verification is queued, under the list's
    // lock (it must return at once): the owner's timer, which stops while the list has
    // nothing to do, starts again.
    void SetWorkQueuedHook(std::function<void()> hook) { workQueuedHook_ = std::move(hook); }
    void SetRequests(Requests requests);

    // Queues a verification of `mask`'s records of `device` against a copy of `expected`
    // (the caller keeps its own object). Null, and nothing queued, when the mask holds
    // any bit but 0x1 and no expected copy is given, when the device is missing, when
    // the copy cannot be made, or when no bit is left that the validator of the device's
    // kind checks: bits no validator would ever clear are dropped (and logged) here,
    // since they would keep the entry, and the device locked, until the next Discover.
    // `failureText` is complete (the device name already in it). Send after this call.
    std::shared_ptr<ValidationEntry> AddValidation(const CNetAppliance* expected,
                                                   std::shared_ptr<CNetAppliance> device, uint64_t mask,
                                                   uint16_t delay, uint16_t interval, uint16_t timeout,
                                                   std::string failureText);
    // With null: whether any entry is queued. Otherwise whether an entry for a device of
    // the same short id (MAC bytes 2-5) is queued. False when the list cannot be locked.
    bool CheckForValidation(const CNetAppliance* device);
    // An entry queued before a run of writes (so that no answer comes before it): held
    // until WritesSent, when its delay and time-out begin; an answer that comes meanwhile
    // is compared then.
    void HoldForWrites(const std::shared_ptr<ValidationEntry>& entry);
    void WritesSent(const std::shared_ptr<ValidationEntry>& entry);
    // The road that sent the entry's write awaited the device's answer and found it taken
    // (its acknowledgement, or the answer to a request sent behind it when the
    // acknowledgement was lost). A refusal that comes while the entry is still verified
    // ends it all the same, until a later write goes out to the device (a refusal then
    // may be that write's); once the entry timed out, a refusal is not told as its own.
    void WriteAnswered(const std::shared_ptr<ValidationEntry>& entry);
    // Ties an entry of an order that only the announcement confirms to the request that
    // carries the order (ValidationEntry::tied), with what the announcement must then say of
    // the password when the order changes it. Called after AddValidation, before the order
    // goes out.
    void TieToOrder(const std::shared_ptr<ValidationEntry>& entry, std::optional<bool> requiresPassword = {});
    // Unlinks and frees the entry; false when the list could not be locked (entry kept).
    bool DeleteValidation(const std::shared_ptr<ValidationEntry>& entry);
    // Frees every entry and stops asking refused devices for their records (Discover);
    // false when the list could not be locked (list kept).
    bool ClearAllValidations();
    // Registers the event of every bit of the entry's mask as a waiter of the device
    // under the bit's awaited reply id.
    void ArmValidationEvents(ValidationEntry& entry);
    // One step of a pass: the entry at the cursor with its result, the cursor moved on;
    // null at the end of the list.
    std::shared_ptr<ValidationEntry> ProcessNextValidation(uint8_t& result);
    // One pass over the list, then the boxes it collected, one at a time. The passes go on
    // while a box is up (the caller's timer runs on in the box's loop): a pass then leaves
    // its boxes to the one shown, so no box stops the verification of other devices.
    // A deadline counts only time in which the device could be asked: the time a late
    // pass lost (the program held up) moves the pending deadlines on.
    void OnTimer();
    // OnTimer in its two halves, for a caller whose timer must not be on the stack while a
    // box is up (Qt fires no timer again while its own call runs): the pass, whether it
    // left boxes to show, and the boxes (nothing while one is up already).
    void RunPass();
    bool HasNotices() const;
    void ShowNotices();

    size_t Count();
    // The devices that refused a password and are still asked for their records.
    size_t RecallCount();
    // Whether a pass has anything to do: a verification queued, a device that refused a
    // password asked for its records, or a write whose verification timed out still
    // watched for a refusal. True when the list could not be locked.
    bool HasWork();
    // The record bits the validator of `device`'s kind checks with an expected copy like
    // `expected` (null: none, so only 0x1).
    static uint64_t CheckableBits(const CNetAppliance& device, const CNetAppliance* expected);

private:
    struct Notice {
        std::string text;
        std::string title;
        std::function<void()> then;  // run once the box is closed
    };
    // Ends every entry of the device that refused the password of `entry`'s write, the
    // entry first, but those whose write the device took: one notice naming the sections
    // that were not written and the orders that were not carried out.
    Notice EndRefused(const std::shared_ptr<ValidationEntry>& entry);
    // A device that refused a password: asked for its records every `interval` until its
    // announcement comes.
    struct Recall {
        std::shared_ptr<CNetAppliance> device;
        bool allTransports = false;
        uint16_t interval = 0;
        int64_t lastRequest = 0;
        corva::Event answered{corva::Event::Reset::Manual, false};
    };
    int64_t NowSeconds() const;
    // The announcement request of a pass (and the newer platform's log-in); on every
    // transport when the network settings were written.
    void SendReRequests(CNetAppliance& device, bool allTransports);
    static bool WroteNetwork(const ValidationEntry& entry);
    // After a password error: the records the refused write re-armed stand again as
    // received, and the device is asked for them until it answers.
    void RecallRefused(ValidationEntry& entry);
    // After a time-out: a record the device has not sent again since the write stands as
    // received before it (the change that was not confirmed stays offered).
    void KeepOffered(ValidationEntry& entry, uint64_t bit);
    // A newer-platform device logs in again before the next write; with `keyRefused` the
    // key it refused is forgotten.
    static void ForgetLogIn(CNetAppliance& device, bool keyRefused);
    void RunRecalls();
    // A device refused a password while `entry` was pending: whether its own write went
    // through all the same (an acknowledgement, or a record that came back as written,
    // which a refused write never brings). Decided once; a record that matched is
    // confirmed on the way.
    bool WriteTaken(ValidationEntry& entry, int64_t now);
    uint8_t RunValidator(ValidationEntry& entry, int64_t now);
    void RegisterBit(ValidationEntry& entry, uint64_t bit);
    // A tied entry's announcement is awaited as the answer to the request about to be sent.
    static void AwaitAnnouncementAfterOrder(ValidationEntry& entry);

    ShowMessage show_;
    Clock clock_;
    Requests requests_;
    PasswordErrorHook passwordErrorHook_;
    MayShow mayShow_;
    std::function<void()> workQueuedHook_;
    std::vector<Notice> held_;  // collected while no box could be shown
    bool showing_ = false;      // a pass is showing its boxes (a later pass runs in its loop)
    std::optional<int64_t> lastPass_;  // when the last pass ran
    // Moves the deadlines on by the time since the last pass beyond kPassLateness.
    void DiscountLostTime();
    corva::RecursiveTimedMutex mutex_;
    std::list<std::shared_ptr<ValidationEntry>> entries_;
    std::list<Recall> recalls_;
    // Entries that timed out before the device answered their write: a refusal that comes
    // later still counts (the password is forgotten and told), until the device takes a
    // write or a new entry for it is queued.
    std::list<std::shared_ptr<ValidationEntry>> lateRefusals_;
    void WatchForLateRefusal(const std::shared_ptr<ValidationEntry>& entry);
    void RunLateRefusals(std::vector<Notice>& notices);
    // The password forgotten and the box of a refusal of `entry`'s write (ended or not).
    Notice RefusalNotice(CNetAppliance& device, const std::vector<std::string>& sections,
                         const std::vector<std::string>& orders, std::function<void()> then);
    std::list<std::shared_ptr<ValidationEntry>>::iterator cursor_;
};

// The list the main window has installed (null while none): the dialogs reach it
// through the free functions below.
void SetActiveValidationList(ValidationList* list);
ValidationList* ActiveValidationList();

// The "Password Error" box's text: the device, then the sections not written and the
// orders not carried out, each list left out when empty.
inline constexpr const char kPasswordErrorTitle[] = "Password Error";
std::string PasswordRefusalText(const std::string& deviceName, const std::vector<std::string>& notWritten,
                                const std::vector<std::string>& notCarriedOut = {});

// The section a failure text names ("Device X failed to accept updated network
// configuration." names "network configuration"); empty when it names none.
std::string SectionOfFailureText(const std::string& failureText);

// The active list's AddValidation (null without an active list) and CheckForValidation
// (false without one).
std::shared_ptr<ValidationEntry> AddValidation(const CNetAppliance* expected, std::shared_ptr<CNetAppliance> device,
                                               uint64_t mask, uint16_t delay, uint16_t interval, uint16_t timeout,
                                               std::string failureText);
bool CheckForValidation(const CNetAppliance* device);
// The active list's HoldForWrites, WritesSent and WriteAnswered (nothing without one, or
// without an entry).
void HoldForWrites(const std::shared_ptr<ValidationEntry>& entry);
void WritesSent(const std::shared_ptr<ValidationEntry>& entry);
void WriteAnswered(const std::shared_ptr<ValidationEntry>& entry);
// The active list's TieToOrder (nothing without one, or without an entry).
void TieToOrder(const std::shared_ptr<ValidationEntry>& entry, std::optional<bool> requiresPassword = {});

}  // namespace trawlmark
