// The log-in of a newer-platform device.
//
// A newer-platform device takes configuration and commands only in payloads encrypted
// with a key that both sides derive from the device's password and MAC address. Before
// the program sends such a device anything, it logs in: it derives the key from a
// password, sends the encrypted challenge and waits for the device's encrypted answer.
// A device that still demands a new password answers with a change demand instead; the
// program then runs the password change dialog and the action that wanted the log-in
// does not go on (the operator repeats it with the new password).
//
// The wait is a poll on the user-interface thread (the reply thread sets the device's
// reply events): every 10 ms, for about one second per try. A try that used the global
// password or an earlier log-in and stays unanswered is followed by one fresh prompt;
// the last try ends in the time-out message. The log-in has no separate answer for a
// wrong password: a wrong one is simply never answered. A device a few routed hops away
// answers seconds late, though: before a try counts as unanswered, a request the device
// always answers goes behind the challenge, and the device answers in order, so once that
// answer is in, the challenge's would be too. Unanswered is decided by the device, never
// by the clock alone.
//
// LoginMachine holds the rules over an interface (LoginIo) that tests fake; the free
// AuthenticateDevice wires it to the real device, dialogs and message boxes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class CNetAppliance;
class QWidget;

namespace trawlmark {

// Characters a typed log-in password must have.
constexpr std::size_t kLoginPasswordMinLength = 5;
constexpr std::size_t kLoginPasswordMaxLength = 32;
// The poll: its period, the count after which an unanswered reused password gives way to
// a fresh prompt, and the count after which the log-in is given up.
constexpr int kLoginPollMs = 10;
constexpr int kLoginRepromptAfter = 50;
constexpr int kLoginGiveUpAfter = 100;

inline constexpr const char kAuthFailureTitle[] = "Authentication Failure";
inline constexpr const char kLoginPasswordTooShort[] = "Password is too short. Please try again.";
inline constexpr const char kLoginPasswordTooLong[] = "Password is too long. Please try again.";
inline constexpr const char kLoginTimeout[] = "Authentication timeout. Please re-authenticate.";

// What the log-in needs of the device and of the user interface.
struct LoginIo {
    // ---- the device ----
    // Reply 201 (the success answer) has arrived since it was armed (zero wait).
    std::function<bool()> isAuthenticated;
    // Reply 203 (the change demand) has arrived since it was armed (zero wait).
    std::function<bool()> changeDemanded;
    // Derives and stores the device key from the password (CV_SetDeviceKey).
    std::function<void(const std::string& password)> setKey;
    // Arms reply 201 and sends the encrypted challenge (CV_Authenticate).
    std::function<void()> sendChallenge;
    // Re-arms reply 203 after a change demand was handled.
    std::function<void()> rearmChangeDemand;
    // Asks the device, behind the challenge, a request it always answers, again until that
    // is answered or `answered` (the challenge's answer has come) is true, within the bound
    // a write's end waits for an answer; the window runs meanwhile. Not set: the poll
    // alone decides.
    std::function<void(const std::function<bool()>& answered)> askBehindChallenge;

    // ---- the user interface ----
    // The global password when it is enabled, else none.
    std::function<std::optional<std::string>()> globalPassword;
    // The log-in prompt: true with the typed text, false on Cancel.
    std::function<bool(std::string& typed)> prompt;
    // A box titled "Authentication Failure" with an OK button; `error`: with the error icon.
    std::function<void(const char* text, bool error)> message;
    // The password change dialog, with the old password given or none.
    std::function<void(const std::optional<std::string>& oldPassword)> runPasswordChange;
    // Waits one poll period while the replies come in.
    std::function<void()> sleep;
};

// The log-in rules, one run per call of Run.
class LoginMachine {
public:
    explicit LoginMachine(LoginIo io) : io_(std::move(io)) {}

    // True when the device answered the challenge with the success answer; false on a
    // cancelled prompt, a refused password length, a time-out or a change demand.
    bool Run();

    // Polls slept during the last Run (for tests).
    int PollsSlept() const { return polls_; }

private:
    enum class Choice { Chosen, Refused };
    Choice ChoosePassword(bool forcePrompt, std::optional<std::string>& password, bool& fromGlobal);

    LoginIo io_;
    int polls_ = 0;
};

// After a log-in: the device's records that a configuration dialog copies.
//
// Before its first log-in the program holds no key to a newer-platform device's encrypted
// records, so it drops those that come with discovery; the device sends them again after
// the log-in, and they may still be on their way when the log-in's answer is in. A
// dialog that copied the device at that moment would work from a copy with those
// records empty, and once they arrived its Apply would write the empty ones to the
// device. So an opener that logs in and then copies the device waits here first.
//
// How long the records may take to come after the answer, and how long the watched
// records must stay quiet (none newly arrived) before the burst counts as complete.
constexpr std::chrono::milliseconds kLoginRecordsLimit{5000};
constexpr std::chrono::milliseconds kLoginRecordsQuiet{250};

inline constexpr const char kConfigurationMissingText[] =
    "The configuration of device %s has not been received yet.  Please try again in one minute.";

// Waits, the window running, until every record of `required` (reply ids) has arrived in
// `device` and then until no record of `watched` has newly arrived for kLoginRecordsQuiet,
// within `limit` in all. True then. When the required records are not all in by then:
// `missingFormat` with the device's name (its one %s) in a "Device Not Accessible" box
// with the error icon owned by `parent`, and false; the caller opens nothing.
bool AwaitRecordsAfterLogIn(QWidget* parent, CNetAppliance& device, const std::vector<uint16_t>& required,
                            const std::vector<uint16_t>& watched, const char* missingFormat,
                            std::chrono::milliseconds limit = kLoginRecordsLimit);

// What the person is told when a device did not send the records a window shows, asked
// for them by its announcement request.
inline constexpr const char kSettingsNotSentText[] =
    "Device %s has not sent its settings: it was asked for them and they did not come.";

// How long a window waits for records it asked for, and how often the announcement
// request goes again meanwhile (a request or a record may be lost on the way).
constexpr std::chrono::milliseconds kRecordsAskedLimit{5000};
constexpr std::chrono::milliseconds kAnnouncementRepeat{1000};

// One device's records a road waits for (reply ids), and how the wait ended for it.
struct RecordsAsked {
    CNetAppliance* device = nullptr;
    std::vector<uint16_t> replyIds;
    // Filled by AskForRecords: the device's name (its id where the name could not be
    // read); the ids it had not sent, which were asked for; whether they all came; and,
    // when its first request could not be sent, why (it is then not waited for).
    std::string name;
    std::vector<uint16_t> missing;
    bool arrived = false;
    int unsent = 0;
    int requests = 0;  // the requests for its records (announcement or log-in) that went out to it
    // A newer-platform device that did not open the log-in under the key its object holds:
    // it answered the announcement request sent behind the log-in and not the log-in, twice.
    // It is not waited for further; what that means is the caller's to say.
    bool keyRefused = false;
};

// The one road to records of devices that a window shows, sorts by or writes back: every
// device of `devices` that has not sent all of its `replyIds` is asked for its
// announcement, which makes it send its records again (as the verification of a write
// asks; never a request that writes; a newer-platform device, which sends its encrypted
// records at a log-in, is logged in again under the key its object holds first, and one
// that twice answers the announcement request and not the log-in before it refused that
// key: RecordsAsked::keyRefused), again every kAnnouncementRepeat while some are missing
// (a request or a record may be lost on the way), until all are in or kRecordsAskedLimit
// has passed. The window runs meanwhile and says so ("Reading the
// configuration of X..." for one device, "... of the listed devices..." for several).
// Nothing is told here: each caller says what a device that did not send means to it.
// True when every record of every device is in.
bool AskForRecords(QWidget* parent, std::vector<RecordsAsked>& devices);

// Before a window copies records of a first-platform device `live`: the records of
// `replyIds` it has not received come by AskForRecords, so that the window never shows or
// writes back one it never read. A record is never asked for with a request that writes:
// an empty write could put nothing over the device's settings, or restart it. True once
// all are in, with the reply ids that were missing in
// `asked` (when given); false, after a box saying that the device has not sent its
// settings (or that the request could not be sent), when they do not come in time.
// `keyRefused` (when given): whether a newer-platform device refused the key of the log-in
// (RecordsAsked::keyRefused); false then without a box, the caller telling what it means.
bool AwaitRecords(QWidget* parent, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                  std::vector<uint16_t>* asked = nullptr, int* requests = nullptr, bool* keyRefused = nullptr);

// AwaitRecords for the configuration sequences (NTP clocks and servers) or sections
// (master clocks) 0 to count - 1.
bool AwaitSequences(QWidget* parent, CNetAppliance& live, int count);

// Before a write of records read earlier: `live` (first platform) is asked for the
// records of `replyIds` anew, even those it sent before (AwaitRecords), so that the write
// is decided from what the device holds now, not from what it sent while the window was
// open (changed since without a word, or damaged on the way). The person's field has the
// keyboard back afterwards. False, after the box AwaitRecords shows, when they do not come:
// nothing is to be written then. `requests` (when given): the announcement requests the read
// sent (a record comes once for each, a late answer's copy too). A newer-platform device is
// read by a log-in under the key its object holds; with `keyRefused` given, a device that
// refused that key (AwaitRecords) sets it and is false without a box, its records standing
// again as received before the read (nothing was read, and nothing it holds is known to
// have changed).
bool ReadAgainBeforeWrite(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                          int* requests = nullptr, bool* keyRefused = nullptr);

// Gives the keyboard back, as it goes, to the widget that had it when it was made: a window
// saying that a device is being read takes the focus while it is up.
class FocusKept {
public:
    FocusKept();
    ~FocusKept();
    FocusKept(const FocusKept&) = delete;
    FocusKept& operator=(const FocusKept&) = delete;

private:
    QPointer<QWidget> focus_;
};

// What the person is told when the copies of a device's records never agreed before a write.
inline constexpr const char kCopiesDisagreeText[] =
    "Device %s sent its settings differently each time it was asked for them: nothing was written, "
    "and your changes are kept.";
// How many times the records are read before a write at most, for two copies that agree.
constexpr int kReadsBeforeWrite = 3;

// After ReadAgainBeforeWrite and the copy taken of what it found: true when each record of
// `replyIds` came while the read lasted, and no more often than the read's `requests` asked
// for it (a copy beyond those, forged or damaged on the way or not, may differ from the one
// taken). Counting ends here.
bool EachCameOnce(CNetAppliance& live, const std::vector<uint16_t>& replyIds, int requests);
// Starts counting the copies of each record of `replyIds` that `live` receives (what
// EachCameOnce reads); a read's own requests are made after it.
void CountCopies(CNetAppliance& live, const std::vector<uint16_t>& replyIds);
// The box of kCopiesDisagreeText for `live`.
void TellCopiesDisagree(QWidget* dialog, const CNetAppliance& live);

// The records a write is decided from, from two copies that agree: `live` is read again
// by `read` (which says how many requests it sent; false when the records did not come,
// the person then told why by `read` or by the caller) and `take` copies what the read
// found (nothing when it could not be had). A read in which each record
// of `replyIds` came once (once per request: EachCameOnce) and that found what the window
// held since it opened (`asOpened`) is taken; any other (the device changed something, or
// a record came more often, the copies perhaps different) is read again, and taken once a
// read in which each record came once finds what the window held or what the read before
// it found (`same`), up to kReadsBeforeWrite reads. `firstRequests`, when given: the first
// of those reads was made already (the caller counted the replies from before it, with
// CountCopies, and it sent that many requests). Nothing, with the person
// told why (the box of the read, or kCopiesDisagreeText naming the device), when the
// records do not come or the copies never agree: nothing is to be written then.
template <class Copy>
std::optional<Copy> ReadUntilCopiesAgree(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                                         const std::function<bool(int* requests)>& read,
                                         const std::function<std::optional<Copy>()>& take,
                                         const std::function<bool(const Copy&)>& asOpened,
                                         const std::function<bool(const Copy&, const Copy&)>& same,
                                         std::optional<int> firstRequests = std::nullopt)
{
    const FocusKept focus;  // over every read, the later ones' windows too
    std::optional<Copy> before;
    for (int n = 0; n < kReadsBeforeWrite; ++n) {
        int requests = 0;
        if (n == 0 && firstRequests) {
            requests = *firstRequests;
        } else {
            CountCopies(live, replyIds);
            if (!read(&requests)) {
                EachCameOnce(live, {}, 0);
                return std::nullopt;
            }
        }
        std::optional<Copy> found = take();
        const bool once = EachCameOnce(live, replyIds, requests);
        if (!found)
            return std::nullopt;
        if (once && (asOpened(*found) || (before && same(*before, *found))))
            return found;
        before = std::move(found);
    }
    TellCopiesDisagree(dialog, live);
    return std::nullopt;
}

// The same, read by the announcement road (ReadAgainBeforeWrite). With `keyRefused` given,
// a newer-platform device that refused the key of the read's log-in sets it, and nothing
// is told (ReadAgainBeforeWrite).
template <class Copy>
std::optional<Copy> ReadUntilCopiesAgree(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                                         const std::function<std::optional<Copy>()>& take,
                                         const std::function<bool(const Copy&)>& asOpened,
                                         const std::function<bool(const Copy&, const Copy&)>& same,
                                         bool* keyRefused = nullptr)
{
    return ReadUntilCopiesAgree<Copy>(
        dialog, live, replyIds,
        [dialog, &live, &replyIds, keyRefused](int* requests) {
            return ReadAgainBeforeWrite(dialog, live, replyIds, requests, keyRefused);
        },
        take, asOpened, same);
}

// The records a write is decided from (ReadUntilCopiesAgree by the announcement road), for a
// write that goes on under a key the device refused. A newer-platform device that did not
// open the read's log-in has another password than the key its object holds (changed from
// elsewhere): it opens nothing sent under that key, and what it sends under its own comes out
// as noise here. The records as the window took them (`opened`) then stand for what it holds,
// and the write goes over them as any write under a refused key does: the device refuses it
// (or its refusal does not come and the verification names the record), nothing is written,
// the change stays offered, and the next write logs in with the password the person gives.
// Nothing, the person told why, when the records did not come otherwise or the copies never
// agreed (or `opened` has none).
template <class Copy>
std::optional<Copy> ReadForWrite(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                                 const std::function<std::optional<Copy>()>& take,
                                 const std::function<bool(const Copy&)>& asOpened,
                                 const std::function<bool(const Copy&, const Copy&)>& same,
                                 const std::function<std::optional<Copy>()>& opened)
{
    bool keyRefused = false;
    std::optional<Copy> read = ReadUntilCopiesAgree<Copy>(dialog, live, replyIds, take, asOpened, same, &keyRefused);
    if (read || !keyRefused)
        return read;
    return opened();
}

// `CTrawlmarkDlg::AuthenticateDevice` for `device`, which must be a newer-platform device
// (false for any other): the log-in prompt, the messages and the password change dialog
// are owned by `parent`.
bool AuthenticateDevice(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

}  // namespace trawlmark
