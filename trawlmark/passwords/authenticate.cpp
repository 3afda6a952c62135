#include "trawlmark/passwords/authenticate.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace trawlmark {

namespace {

// The device's answers to the challenge, by reply id.
constexpr uint16_t kReplyAuthenticated = 201;
constexpr uint16_t kReplyChangeDemand = 203;
// How long the device's name may take to read for the progress window.
constexpr std::chrono::milliseconds kNameMutexWait{250};
// A read's log-ins of a newer-platform device: in how many the device must answer the
// request behind the log-in and not the log-in before its key counts as refused (an
// answer to one log-in may be lost on the way).
constexpr int kLogInsUnopened = 2;

// The records a newer-platform device sends encrypted: they come with a log-in, and with its
// announcement again; the others with its announcement alone.
bool SentAtLogIn(uint16_t replyId)
{
    using Tzk = CTzk1000NetAppliance;
    using Trh = CTarnholmNetAppliance;
    return (replyId >= Tzk::kKeySection0 && replyId <= Tzk::kKeySection0 + 3) || replyId == Tzk::kKeyTcRead ||
           replyId == Tzk::kKeySnmp || replyId == Tzk::kKeyUblox || replyId == Tzk::kKeyIgmpCfg ||
           (replyId >= Trh::kKeyNetCfg && replyId <= Trh::kKeyRefPriCfg) ||
           (replyId >= Trh::kKeyPtpUnicastFirst && replyId < Trh::kKeyPtpUnicastFirst + Trh::kPtpUnicastTableCount);
}

}  // namespace

LoginMachine::Choice LoginMachine::ChoosePassword(bool forcePrompt, std::optional<std::string>& password,
                                                  bool& fromGlobal)
{
    if (!forcePrompt) {
        if (std::optional<std::string> global = io_.globalPassword()) {
            // The global password goes as it is: the device judges it.
            if (password)
                WipeText(*password);
            password = std::move(global);
            fromGlobal = true;
            return Choice::Chosen;
        }
    }
    std::string typed;
    if (!io_.prompt(typed))
        return Choice::Refused;  // cancelled: no message
    if (typed.size() < kLoginPasswordMinLength || typed.size() > kLoginPasswordMaxLength) {
        io_.message(typed.size() < kLoginPasswordMinLength ? kLoginPasswordTooShort : kLoginPasswordTooLong, false);
        WipeText(typed);
        return Choice::Refused;
    }
    if (password)
        WipeText(*password);
    password = std::move(typed);
    fromGlobal = false;
    return Choice::Chosen;
}

bool LoginMachine::Run()
{
    polls_ = 0;
    std::optional<std::string> password;  // the password in use; none for a reused log-in
    bool reused = false;
    bool forced = false;
    bool fromGlobal = false;
    const auto done = [&](bool result) {
        if (password)
            WipeText(*password);
        return result;
    };

    bool needPassword = true;
    if (io_.isAuthenticated()) {
        // Logged in already: the key stays, the challenge only confirms it.
        reused = true;
        needPassword = false;
    }
    for (;;) {
        if (needPassword) {
            if (ChoosePassword(forced, password, fromGlobal) == Choice::Refused)
                return done(false);
            io_.setKey(*password);
        }
        io_.sendChallenge();
        bool answered = false;
        bool askedBehind = false;
        const auto challengeAnswered = [this] { return io_.isAuthenticated() || io_.changeDemanded(); };
        for (int counter = 0;; ++counter) {
            if (challengeAnswered()) {
                answered = true;
                break;
            }
            io_.sleep();
            ++polls_;
            const bool reprompt = counter > kLoginRepromptAfter && !forced && (fromGlobal || reused);
            if ((reprompt || counter > kLoginGiveUpAfter) && !askedBehind && io_.askBehindChallenge) {
                // Unanswered so far: a late device's answer has come once the request
                // behind the challenge is answered.
                askedBehind = true;
                io_.askBehindChallenge(challengeAnswered);
                if (challengeAnswered()) {
                    answered = true;
                    break;
                }
            }
            if (reprompt) {
                // The password tried may be out of date: ask the operator once.
                forced = true;
                needPassword = true;
                break;
            }
            if (counter > kLoginGiveUpAfter) {
                io_.message(kLoginTimeout, true);
                return done(false);
            }
        }
        if (answered)
            break;
    }
    if (io_.changeDemanded()) {
        // The device wants a new password first; the action that asked for the log-in
        // is repeated by the operator with it.
        io_.runPasswordChange(password);
        io_.rearmChangeDemand();
        return done(false);
    }
    return done(true);
}

bool AwaitRecordsAfterLogIn(QWidget* parent, CNetAppliance& device, const std::vector<uint16_t>& required,
                            const std::vector<uint16_t>& watched, const char* missingFormat,
                            std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto arrived = [&device](const std::vector<uint16_t>& ids) {
        size_t count = 0;
        for (uint16_t id : ids)
            count += device.ReplyEvents.IsSet(id) ? 1 : 0;
        return count;
    };
    size_t seen = arrived(watched);
    Clock::time_point lastArrival = Clock::now();
    bool complete = false;
    uikit::UiWaitFor(limit, [&] {
        const Clock::time_point now = Clock::now();
        if (const size_t count = arrived(watched); count != seen) {
            seen = count;
            lastArrival = now;
        }
        complete = arrived(required) == required.size();
        return complete && now - lastArrival >= kLoginRecordsQuiet;
    });
    // At the limit with the required records in, the burst has had its time: the copy is
    // taken even while watched records still come.
    complete = arrived(required) == required.size();
    if (complete)
        return true;
    std::string name;
    {
        corva::TimedLock lock(device.Mutex, 1000, nullptr, nullptr);
        name = device.DeviceName;
    }
    Debug_Printf("%s - the configuration of %s did not arrive after the log-in", "AwaitRecordsAfterLogIn",
                 device.GetDeviceIdText().c_str());
    uikit::MessageBox(parent, QString::asprintf(missingFormat, name.c_str()),
                      QString::fromLatin1(kNotAccessibleTitle), uikit::MB_OK | uikit::MB_ICONERROR);
    return false;
}

bool AuthenticateDevice(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
{
    auto* tarnholm = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    if (!tarnholm) {
        Debug_Printf("%s - not a newer-platform device", "AuthenticateDevice");
        return false;
    }
    LoginIo io;
    io.isAuthenticated = [tarnholm] { return tarnholm->IsAuthenticated(); };
    io.changeDemanded = [tarnholm] { return tarnholm->IsPasswordChangeConfirmed(); };
    io.setKey = [tarnholm](const std::string& password) {
        if (CV_SetDeviceKey(tarnholm, password.c_str()) != CV_SEND_OK)
            Debug_Printf("%s - the device key could not be derived", "AuthenticateDevice");
    };
    io.sendChallenge = [tarnholm] {
        tarnholm->ArmReplyEvent(kReplyAuthenticated);
        const int rc = CV_Authenticate(tarnholm);
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - the challenge was not sent (%d)", "AuthenticateDevice", rc);
    };
    io.rearmChangeDemand = [tarnholm] { tarnholm->ArmReplyEvent(kReplyChangeDemand); };
    io.askBehindChallenge = [tarnholm](const std::function<bool()>& answered) {
        RequestUntilAnswered(*tarnholm, CV_REPLY_ANNOUNCEMENT, RefusalWatch::kFenceTries, RefusalWatch::kFenceWait,
                             [tarnholm] { return SendDiscoveryTo(*tarnholm); }, "AuthenticateDevice", {}, answered);
    };
    io.globalPassword = []() -> std::optional<std::string> {
        const GlobalPassword& global = TheGlobalPassword();
        if (!global.Enabled())
            return std::nullopt;
        return global.Text();
    };
    io.prompt = [parent](std::string& typed) {
        CTrhmPassword prompt(parent);
        if (uikit::RunModal(prompt) != uikit::IDOK)
            return false;
        typed = prompt.Password();
        return true;
    };
    io.message = [parent](const char* text, bool error) {
        uikit::MessageBox(parent, QString::fromLatin1(text), QString::fromLatin1(kAuthFailureTitle),
                          uikit::MB_OK | (error ? uikit::MB_ICONERROR : 0u));
    };
    io.runPasswordChange = [parent, device](const std::optional<std::string>& oldPassword) {
        CTrhmPasswordChange change(parent, device, nullptr, oldPassword ? oldPassword->c_str() : nullptr);
        uikit::RunModal(change);
    };
    io.sleep = [] { uikit::UiWait(std::chrono::milliseconds(kLoginPollMs)); };
    return LoginMachine(std::move(io)).Run();
}

bool AskForRecords(QWidget* parent, std::vector<RecordsAsked>& devices)
{
    const auto allIn = [](const RecordsAsked& d) {
        return std::all_of(d.missing.begin(), d.missing.end(),
                           [&d](uint16_t id) { return d.device->ReplyEvents.IsSet(id); });
    };
    // What each device has not sent, and where its requests go.
    struct Asking {
        RecordsAsked* wanted;
        CNetInterface* intf = nullptr;
        CV_Transport transport = 0;
        bool asked = false;   // its first request went (a newer-platform device's log-ins)
        bool silent = false;  // it answered nothing within the bound a write waits
        int logIns = 0, announcements = 0;  // the requests of each kind that went
    };
    std::vector<Asking> asking;
    for (RecordsAsked& d : devices) {
        d.missing.clear();
        d.unsent = CV_SEND_OK;
        d.requests = 0;
        d.keyRefused = false;
        for (uint16_t id : d.replyIds)
            if (!d.device->ReplyEvents.IsSet(id) && std::find(d.missing.begin(), d.missing.end(), id) == d.missing.end())
                d.missing.push_back(id);
        d.arrived = d.missing.empty();
        if (d.arrived)
            continue;
        Asking a{&d};
        std::unique_lock<corva::RecursiveTimedMutex> lock(d.device->Mutex, std::defer_lock);
        if (uikit::UiLockWithin(lock, kNameMutexWait)) {
            d.name = d.device->DeviceName;
            a.intf = d.device->Interface;
            a.transport = d.device->Transport;
        } else {
            d.name = d.device->GetDeviceIdText();
            d.unsent = CV_BUILD_NO_DEVICE;  // where to send it could not be read
        }
        asking.push_back(a);
    }
    if (asking.empty())
        return true;
    // A newer-platform device is asked twice in each round, and sends some records for
    // each request: it has sent them all once every copy asked for has come, so that no copy
    // of the read comes after it, perhaps with a change made since the other.
    const auto allCopies = [](const Asking& a) {
        const RecordsAsked& d = *a.wanted;
        return !d.device->IsTarnholm() ||
               std::all_of(d.missing.begin(), d.missing.end(), [&](uint16_t id) {
                   const int asked = a.announcements + (SentAtLogIn(id) ? a.logIns : 0);
                   return d.device->ReplyWaiters.Counted(id) >= static_cast<uint32_t>(asked);
               });
    };
    const auto settled = [&](const Asking& a) {
        const RecordsAsked& d = *a.wanted;
        return d.unsent != CV_SEND_OK || d.keyRefused || a.silent || (allIn(d) && allCopies(a));
    };
    const auto waited = [&] { return std::all_of(asking.begin(), asking.end(), settled); };
    // The requests for its records. A device sends them with its announcement. A
    // newer-platform device sends its encrypted records at a log-in (under the key its
    // object holds, which counts as logged in again once the device answers it), its others
    // with its announcement, which also brings a copy of the encrypted ones: it is asked as
    // the verification of a write asks it, the log-in and the announcement request behind
    // it, each counting as a request for the records. A device whose first request could not
    // be sent is not waited for: its caller tells why. A later one that fails leaves the
    // earlier ones asked.
    const auto sent = [](Asking& a, int rc) {
        RecordsAsked& d = *a.wanted;
        if (rc == CV_SEND_OK) {
            ++d.requests;
        } else {
            Debug_Printf("%s - %s not asked for its records (%d)", "AskForRecords", d.device->GetDeviceIdText().c_str(),
                         rc);
            if (!a.asked)
                d.unsent = rc;
        }
        a.asked = true;
        return rc;
    };
    const auto logIn = [&sent](Asking& a) {
        a.wanted->device->ArmReplyEvent(CTarnholmNetAppliance::kKeyAuthenticated);
        const int rc = sent(a, CV_Authenticate(a.wanted->device));
        a.logIns += rc == CV_SEND_OK ? 1 : 0;
        return rc;
    };
    const auto announce = [&sent](Asking& a) {
        const int rc = sent(a, CV_Discover(a.intf, a.transport, a.wanted->device));
        a.announcements += rc == CV_SEND_OK ? 1 : 0;
        return rc;
    };
    {
        // Device names are Latin-1, as the device sends them.
        const QString who = asking.size() == 1 ? QString::fromLatin1(asking.front().wanted->name)
                                               : QStringLiteral("the listed devices");
        CProgressWnd waiting(parent, QStringLiteral("Reading the configuration of %1...").arg(who));
        waiting.GoModal();
        // A newer-platform device has no answer for a log-in under a key it does not have
        // (its password was changed since): it stays silent. It answers in order, so once
        // the announcement request behind the log-in is answered and the log-in's answer has
        // not come, it did not open the log-in. Only that answer tells (it is checked as it
        // is decrypted): the records it sends under its own key come out as noise under
        // another. Twice so, its key counts as refused and it is not waited for (what that
        // means is the caller's to say: the device opens nothing sent under that key); a
        // device that does not answer even the announcement request within the bound a
        // write waits is silent.
        for (Asking& a : asking) {
            RecordsAsked& d = *a.wanted;
            if (!d.device->IsTarnholm() || settled(a))
                continue;
            const auto opened = [&d] { return d.device->ReplyEvents.IsSet(CTarnholmNetAppliance::kKeyAuthenticated); };
            for (int unopened = 0; unopened < kLogInsUnopened;) {
                if (logIn(a) != CV_SEND_OK)
                    break;
                a.silent = !RequestUntilAnswered(*d.device, CV_REPLY_ANNOUNCEMENT, RefusalWatch::kFenceTries,
                                                 RefusalWatch::kFenceWait, [&] { return announce(a); },
                                                 "AskForRecords", {}, opened) &&
                           !opened();
                if (a.silent || opened())
                    break;
                if (++unopened == kLogInsUnopened) {
                    Debug_Printf("%s - %s did not open the log-in under the key held", "AskForRecords",
                                 d.device->GetDeviceIdText().c_str());
                    d.keyRefused = true;
                }
            }
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + kRecordsAskedLimit;
        // Every device is asked in the first round but one asked above; then again each
        // kAnnouncementRepeat while its records are not all in.
        for (bool first = true; Clock::now() < end && !waited(); first = false) {
            for (Asking& a : asking) {
                if (settled(a) || (first && a.asked))
                    continue;
                if (a.wanted->device->IsTarnholm() && logIn(a) != CV_SEND_OK)
                    continue;
                announce(a);
            }
            if (waited())
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (uikit::UiWaitFor(std::clamp(left, std::chrono::milliseconds(0), kAnnouncementRepeat), waited))
                break;
        }
    }
    bool all = true;
    for (Asking& a : asking) {
        RecordsAsked& d = *a.wanted;
        d.arrived = d.unsent == CV_SEND_OK && !d.keyRefused && allIn(d);
        if (!d.arrived && d.unsent == CV_SEND_OK && !d.keyRefused)
            Debug_Printf("%s - the configuration of %s did not arrive after its announcement request",
                         "AskForRecords", d.device->GetDeviceIdText().c_str());
        all = all && d.arrived;
    }
    return all;
}

bool AwaitRecords(QWidget* parent, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                  std::vector<uint16_t>* asked, int* requests, bool* keyRefused)
{
    std::vector<RecordsAsked> devices{RecordsAsked{&live, replyIds}};
    const bool arrived = AskForRecords(parent, devices);
    const RecordsAsked& d = devices.front();
    if (asked)
        *asked = d.missing;
    if (requests)
        *requests = d.requests;
    if (keyRefused)
        *keyRefused = d.keyRefused;
    if (arrived)
        return true;
    if (d.keyRefused && keyRefused)
        return false;  // the caller says what it means
    if (d.unsent != CV_SEND_OK) {
        ReportUnsentRequest(parent, "AwaitRecords", "The configuration request", d.unsent);
        return false;
    }
    uikit::MessageBox(parent, QString::asprintf(kSettingsNotSentText, d.name.c_str()),
                      QString::fromLatin1(kNotAccessibleTitle),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    return false;
}

bool ReadAgainBeforeWrite(QWidget* dialog, CNetAppliance& live, const std::vector<uint16_t>& replyIds,
                          int* requests, bool* keyRefused)
{
    std::vector<uint16_t> received;
    for (uint16_t id : replyIds)
        if (live.ReplyEvents.IsSet(id))
            received.push_back(id);
    CountCopies(live, replyIds);
    live.ArmReplyEvents(replyIds);
    const FocusKept focus;
    bool refused = false;
    const bool read = AwaitRecords(dialog, live, replyIds, nullptr, requests, keyRefused ? &refused : nullptr);
    if (keyRefused)
        *keyRefused = refused;
    // Nothing was read under a key the device refused: what it sent before is still what
    // it is known to hold, and the window's change stays offered over it.
    if (refused)
        for (uint16_t id : received)
            live.ReplyEvents.Set(id);
    return read;
}

FocusKept::FocusKept() : focus_(QApplication::focusWidget()) {}

FocusKept::~FocusKept()
{
    if (focus_) {
        focus_->activateWindow();
        focus_->setFocus(Qt::OtherFocusReason);
    }
}

void CountCopies(CNetAppliance& live, const std::vector<uint16_t>& replyIds)
{
    live.ReplyWaiters.CountReplies(replyIds);
}

bool EachCameOnce(CNetAppliance& live, const std::vector<uint16_t>& replyIds, int requests)
{
    bool once = true;
    for (uint16_t id : replyIds) {
        const uint32_t copies = live.ReplyWaiters.Counted(id);
        if (copies == 0 || copies > static_cast<uint32_t>(std::max(requests, 1))) {
            Debug_Printf("%s - %s sent record 0x%04X %u times in one read of %d requests", "EachCameOnce",
                         live.GetDeviceIdText().c_str(), static_cast<unsigned>(id), static_cast<unsigned>(copies),
                         requests);
            once = false;
        }
    }
    live.ReplyWaiters.CountReplies({});
    return once;
}

void TellCopiesDisagree(QWidget* dialog, const CNetAppliance& live)
{
    std::string name;
    {
        std::unique_lock<corva::RecursiveTimedMutex> lock(live.Mutex, std::defer_lock);
        name = uikit::UiLockWithin(lock, kNameMutexWait) ? live.DeviceName : live.GetDeviceIdText();
    }
    Debug_Printf("%s - the copies of the records of %s never agreed: nothing written", "ReadUntilCopiesAgree",
                 live.GetDeviceIdText().c_str());
    uikit::MessageBox(dialog, QString::asprintf(kCopiesDisagreeText, name.c_str()),
                      QString::fromLatin1(kNotAccessibleTitle),
                      uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

bool AwaitSequences(QWidget* parent, CNetAppliance& live, int count)
{
    std::vector<uint16_t> ids;
    for (int n = 0; n < count; ++n)
        ids.push_back(static_cast<uint16_t>(CV_REPLY_SEQUENCE_0 + n));
    return AwaitRecords(parent, live, ids);
}

}  // namespace trawlmark
