// Device passwords: the one way the configuration program obtains the password a
// first-platform request carries (GetDevicePassword), the global password, and the
// first platform's password change.
//
// A first-platform device refuses a configuration or command request unless it carries
// the device's password in a 12-byte field (at most 11 characters). The password comes,
// in this order, from: nothing at all when the device needs none (every newer-platform
// device); the password the operator chose to remember for the device this session; the
// global password when it is enabled and the device has not refused it; the operator,
// through the password prompt.
//
// A password is never cut to fit: one longer than the field it is meant for is refused
// (with a message where the operator typed it) rather than sent shortened, since a
// shortened password only earns an authentication error from the device.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "corvalink/commands.h"
#include "corvalink/netappliance.h"
#include "corvalink/replywaiters.h"

class QWidget;
class CRegConfigTrawlmark;

namespace trawlmark {

// The first platform's password request: payload = old password field, new password field.
constexpr CV_Command CMD_SET_PASSWORD = 4;
constexpr size_t kSetPasswordPayloadLength = 2 * CV_PASSWORD_FIELD_SIZE;
// Characters of a first-platform password.
constexpr size_t kDevicePasswordMaxLength = CV_PASSWORD_FIELD_SIZE - 1;  // 11
// How the password change is verified: the device's next announcement.
constexpr uint16_t kPasswordChangeDelay = 3;
constexpr uint16_t kPasswordChangeInterval = 1;
constexpr uint16_t kPasswordChangeTimeout = 10;
inline constexpr const char kPasswordChangeFailure[] = "Failed to receive announcement after password change.";
// The order a refusal of the change names.
inline constexpr const char kPasswordChangeOrder[] = "Set Password";

// Message texts shared by the password dialogs.
inline constexpr const char kPasswordTooLongFormat[] =
    "Password length may not exceed %u characters.  Please enter a new password";
inline constexpr const char kPasswordMismatch[] =
    "New password and confirmation do not match.  Please re-enter passwords.";
inline constexpr const char kInvalidEntryTitle[] = "Invalid Entry";
inline constexpr const char kForgetWarning[] =
    "Warning: consult your product manual for information on the\n"
    "ramifications of setting then forgetting an appliance's password.";

// A request's password field, filled by GetDevicePassword, wiped when it goes.
struct PasswordField {
    std::array<char, CV_PASSWORD_FIELD_SIZE> text{};
    PasswordField() = default;
    PasswordField(const PasswordField&) = delete;
    PasswordField& operator=(const PasswordField&) = delete;
    ~PasswordField();
    char* data() { return text.data(); }
};

// Overwrites a secret held in a string and empties it.
void WipeText(std::string& text);

// The program-wide global password, held for the run. Only its saved copy leaves
// memory, through the settings object, which keeps it in protected form.
class GlobalPassword {
public:
    static constexpr size_t kMaxLength = 31;

    bool Enabled() const { return enabled_; }
    bool Saved() const { return saved_; }
    std::string Text() const { return std::string(text_.View()); }
    bool Empty() const { return text_.Empty(); }

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void SetSaved(bool saved) { saved_ = saved; }
    // False, and nothing changed, for a text longer than kMaxLength. Another text is tried
    // again on every device.
    bool SetText(const std::string& text);
    void Clear();

    // Which password went to a device last: `sent` is what its last password field held
    // (the global password's text, or another one typed or remembered). A refusal counts
    // against the global password only while the last one sent was its text.
    void NoteSent(uint32_t shortId, const std::string& sent);
    // A device (by short id) refused a write: when the password it refused was the global
    // one, until the text changes its next writes ask for the password instead of sending
    // this one again. A refusal of another password (a mistyped old password, one typed at
    // the prompt) leaves the global password as it is. True when it was marked.
    bool MarkRefused(uint32_t shortId);
    bool RefusedBy(uint32_t shortId) const;
    // The devices that refused it, for the settings: short ids as 8 hexadecimal digits,
    // separated by commas (the devices' identities only, nothing of the password).
    std::string RefusedList() const;
    // Keeps the refusals with the saved password: the settings' list becomes this one's
    // while the password is saved, and is emptied otherwise.
    void StoreRefusals(CRegConfigTrawlmark& settings) const;

    // Start-up: with the saved flag set in the settings, the stored copy becomes the
    // current password and the global password is enabled, with the devices that had
    // refused it (entries that do not read as a short id are skipped and logged);
    // otherwise it starts disabled.
    void LoadFrom(const CRegConfigTrawlmark& settings);
    // The global-password dialog's OK: the enabled flag and the text become current;
    // with `saved` the settings' saved flag is set and their stored copy becomes the
    // text, without it only the saved flag is cleared; the stored refusals follow
    // (StoreRefusals). False (nothing changed) for a text that is too long. `settings` may
    // be null (nothing stored then).
    bool TakeOver(bool enabled, bool saved, const std::string& text, CRegConfigTrawlmark* settings);

private:
    bool enabled_ = false;
    bool saved_ = false;
    CV_SecretText<kMaxLength + 1> text_;
    std::set<uint32_t> refusedBy_;
    std::set<uint32_t> lastSentGlobal_;  // devices whose last password field held the text
};

// The one instance of the program.
GlobalPassword& TheGlobalPassword();

// What GetDevicePassword needs of the user interface.
struct PasswordInteraction {
    // An OK-only warning box.
    std::function<void(const std::string& text, const std::string& title)> warn;
    // Runs the password prompt for `device` (may be null) accepting at most `capacity`
    // characters. True with the typed text and the remember choice; false on Cancel.
    std::function<bool(CNetAppliance* device, size_t capacity, std::string& typed, bool& remember)> prompt;
};

// The rules of GetDevicePassword with the interaction given: the buffer's first `size`
// bytes are zeroed, then it receives the password to send (at most size - 1 characters,
// zero-terminated). False when the buffer is null or `size` is 0, or the operator
// cancelled the prompt (buffer left zeroed).
// Which password went to the device is noted in `global` (NoteSent).
bool ResolveDevicePassword(CNetAppliance* device, GlobalPassword& global, char* buffer, uint16_t size,
                           const PasswordInteraction& io);

// `GetDevicePassword` (parent window, device or null, buffer, size): the password prompt
// and the warnings are owned by `parent`. Callers pass the password field of the request
// they are about to send and its size (12 for the standard field); when it answers false
// they send nothing.
bool GetDevicePassword(QWidget* parent, CNetAppliance* device, char* buffer, uint16_t size);

// The first platform's password change, shared by CPasswdNew and CPasswdChange: queues
// the verification of the device's announcement, then sends CMD_SET_PASSWORD with the old
// and the new password (each at most 11 characters; a longer one is refused: false,
// nothing queued or sent). True when the request went out.
bool ChangeDevicePassword(const std::shared_ptr<CNetAppliance>& device, const std::string& oldPassword,
                          const std::string& newPassword);

// The device's answer to a request about to go out, for a write no verification entry
// watches: its refusal of the password, and any acknowledgement at all (taken or refused).
// Armed before the request is sent.
// How writes ended, by the device's answer.
enum class WriteAnswer {
    Taken,    // answered, and no write refused
    Refused,  // the password was refused
    Silent,   // no answer at all: whether the writes were taken is not known
};

struct RefusalWatch {
    // Any refusal of a password since Arm; the answer to the watch's own write(s): their
    // acknowledgement (taken or refused), or the record a write is answered with
    // (AwaitReplyOn), never a late answer to an earlier request.
    ReplyEvent refused;
    ReplyEvent answered;
    // Armed on the listed object just before the write(s) go out: the next write sent to
    // the device is the watch's. False (logged under `caller`) when the device's waiters
    // could not take the events: nothing is watched then.
    bool Arm(CNetAppliance& device, const char* caller);
    // The write about to go out is answered with the record `replyId` of `device` (the
    // object Arm was given) when the device takes it: that reply, the answer to this
    // write, also ends the wait.
    bool AwaitReplyOn(CNetAppliance& device, uint16_t replyId, const char* caller);
    bool Refused() const { return refused.IsSet(); }
    bool Answered() const { return answered.IsSet(); }

    // The end of the writes sent since Arm, decided by an answer, never by the clock: an
    // acknowledgement of a write (taken or refused) ends it. A device answers its requests
    // in the order they come, and a write it takes may get no answer at all: when none
    // has come within `wait`, `fence` (a request the device always answers, with reply
    // `replyId`) is sent behind the writes, up to `tries` times `wait` apart, until it or
    // a write is answered; when it was answered first, once more (kOvertakenTries). Any
    // refusal of the writes has arrived by then, however late it came, also one that the
    // first answer overtook on the way. The window runs meanwhile (uikit::UiWaitFor; off the GUI thread a plain
    // wait). The fence's answer also settles what the device still owed from before it
    // (CNetAppliance::SettleAnsweredBefore), so that an answer lost makes no later wait
    // wait for it.
    static constexpr int kFenceTries = 10;
    static constexpr std::chrono::milliseconds kFenceWait{1000};
    // When the answer behind the writes came before theirs, one more request goes behind
    // it (asked up to this many times): a refusal the device sent before that answer, and
    // that the answer overtook on the way, has come by its answer.
    static constexpr int kOvertakenTries = 3;
    WriteAnswer AwaitAnswer(CNetAppliance& device, uint16_t replyId, const std::function<int()>& fence,
                            const char* caller, int tries = kFenceTries,
                            std::chrono::milliseconds wait = kFenceWait) const;
    // The same with a discovery on the device's interface and transport behind the writes:
    // every device answers it with its announcement, and one that restarts on a write
    // announces itself when it is back.
    WriteAnswer AwaitAnnouncement(CNetAppliance& device, const char* caller) const;
};

// The discovery request on the device's interface and transport (CV_Discover's result):
// every device answers it with its announcement.
int SendDiscoveryTo(CNetAppliance& device);

// After a device refused a password: the global password counts as refused by it when it
// was the one sent (kept with the saved password, MarkRefused and StoreRefusals).
void NoteGlobalPasswordRefused(const CNetAppliance& device);
// The same, and the device's remembered password is forgotten: a password the device
// refused is not offered to it again, its next write asks.
void ForgetRefusedPassword(CNetAppliance& device);
// A refusal of a write that a dialog reads back itself (no verification entry tells it):
// the device's remembered password is forgotten, the global password noted as above, and
// one "Password Error" box names the device and what was not written (`notWritten`, for
// example "QV-IXA configuration"), or, with `order`, what was not carried out.
void TellPasswordRefused(QWidget* parent, CNetAppliance& device, const std::string& notWritten,
                         const std::string& order = {});

// Writes the device did not answer at all (WriteAnswer::Silent): one "Communication Error"
// box names the device and what may not have been written or carried out (`notConfirmed`,
// for example "Brightness event schedule"), and says the changes are still offered.
void TellNoAnswer(QWidget* parent, CNetAppliance& device, const std::string& notConfirmed);

// The "Set Password" command on a first-platform device: CPasswdChange when the device
// requires a password, else CPasswdNew; on OK of either its remembered password is
// forgotten, so the next request asks again. The dialog's result (IDOK, IDCANCEL); IDCANCEL
// without a device or for a newer-platform device, which has its own password change.
int RunFirstPlatformSetPassword(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

// The main window's Global Password button: runs CGlobalPasswordDlg with the current
// state and, on OK, takes the dialog's values over (into `settings` when given).
// The dialog's result.
int RunGlobalPasswordDialog(QWidget* parent, CRegConfigTrawlmark* settings);

}  // namespace trawlmark
