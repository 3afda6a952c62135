#include "trawlmark/passwords/passwords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include <QCheckBox>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/globalpassworddlg.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwdnew.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"
#include "uikit/acted.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

namespace trawlmark {

namespace {

inline constexpr const char kGlobalWarningTitle[] = "Global Password Warning";

// Copies `text` into the zeroed buffer when it fits in size - 1 characters.
bool CopyWhole(const std::string& text, char* buffer, uint16_t size)
{
    if (text.size() > static_cast<size_t>(size) - 1)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    return true;
}

}  // namespace

void WipeText(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// ---- the global password ----

bool GlobalPassword::SetText(const std::string& text)
{
    if (text.size() > kMaxLength || std::memchr(text.data(), 0, text.size()))
        return false;
    if (text_.View() != text) {
        refusedBy_.clear();
        lastSentGlobal_.clear();
    }
    return text_.Assign(text.c_str());
}

void GlobalPassword::Clear()
{
    enabled_ = false;
    saved_ = false;
    text_.Wipe();
    refusedBy_.clear();
    lastSentGlobal_.clear();
}

void GlobalPassword::NoteSent(uint32_t shortId, const std::string& sent)
{
    if (!text_.Empty() && text_.View() == sent)
        lastSentGlobal_.insert(shortId);
    else
        lastSentGlobal_.erase(shortId);
}

bool GlobalPassword::MarkRefused(uint32_t shortId)
{
    if (!enabled_ || text_.Empty() || lastSentGlobal_.count(shortId) == 0)
        return false;
    refusedBy_.insert(shortId);
    return true;
}

std::string GlobalPassword::RefusedList() const
{
    std::string list;
    for (uint32_t id : refusedBy_)
        list += (list.empty() ? "" : ",") + StringPrintf("%08X", static_cast<unsigned>(id));
    return list;
}

void GlobalPassword::StoreRefusals(CRegConfigTrawlmark& settings) const
{
    settings.strGlobalPasswordRefusedBy = saved_ ? RefusedList() : std::string();
}

bool GlobalPassword::RefusedBy(uint32_t shortId) const
{
    return refusedBy_.count(shortId) != 0;
}

void GlobalPassword::LoadFrom(const CRegConfigTrawlmark& settings)
{
    Clear();
    if (settings.intGlobalPasswordSaved == 0)
        return;
    // A stored password longer than the global password takes (named by the settings'
    // load) is not used: the program starts without one rather than with another.
    if (!SetText(settings.strGlobalPasswordEnabled)) {
        Debug_Printf("%s - stored global password too long, not used", "LoadGlobalPassword");
        return;
    }
    saved_ = true;
    enabled_ = true;
    const std::string& list = settings.strGlobalPasswordRefusedBy;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string word = list.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        char* stop = nullptr;
        const unsigned long id = std::strtoul(word.c_str(), &stop, 16);
        if (word.size() > 8 || *stop != '\0' || !std::isxdigit(static_cast<unsigned char>(word[0]))) {
            Debug_Printf("%s - \"%s\" in the refusals of the saved global password is no device, skipped",
                         "LoadGlobalPassword", word.c_str());
            continue;
        }
        refusedBy_.insert(static_cast<uint32_t>(id));
    }
}

bool GlobalPassword::TakeOver(bool enabled, bool saved, const std::string& text, CRegConfigTrawlmark* settings)
{
    if (!SetText(text))
        return false;
    enabled_ = enabled;
    saved_ = saved;
    if (settings) {
        settings->intGlobalPasswordSaved = saved ? 1 : 0;
        if (saved) {
            WipeText(settings->strGlobalPasswordEnabled);
            settings->strGlobalPasswordEnabled = text;
        }
        StoreRefusals(*settings);
    }
    return true;
}

GlobalPassword& TheGlobalPassword()
{
    static GlobalPassword global;
    return global;
}

// ---- GetDevicePassword ----

namespace {

bool ResolveInto(CNetAppliance* device, const GlobalPassword& global, char* buffer, uint16_t size,
                 const PasswordInteraction& io)
{
    if (!buffer || size == 0)
        return false;
    std::memset(buffer, 0, size);
    const size_t capacity = static_cast<size_t>(size) - 1;

    if (device) {
        bool required = true;
        std::string remembered;
        {
            corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
            required = device->RequiresPassword();
            if (required)
                remembered = device->GetPassword();
        }
        if (!required)
            return true;
        const bool used = !remembered.empty() && CopyWhole(remembered, buffer, size);
        WipeText(remembered);
        if (used)
            return true;
    }

    // A global password the device refused is not sent to it again without asking.
    if (global.Enabled() && !(device && global.RefusedBy(device->ShortId))) {
        std::string text = global.Text();
        if (text.empty()) {
            if (io.warn)
                io.warn("Warning: Global Password is enabled, but not set.", kGlobalWarningTitle);
        } else if (CopyWhole(text, buffer, size)) {
            WipeText(text);
            return true;
        } else if (io.warn) {
            // Never sent shortened: the device would only refuse it.
            io.warn(StringPrintf("Warning: Global Password is longer than the %u characters this device accepts.",
                                 static_cast<unsigned>(capacity)),
                    kGlobalWarningTitle);
        }
        WipeText(text);
    }

    std::string typed;
    bool remember = false;
    if (!io.prompt || !io.prompt(device, capacity, typed, remember)) {
        WipeText(typed);
        return false;
    }
    if (!CopyWhole(typed, buffer, size)) {
        // The prompt accepts no more than the capacity; anything else is refused here too.
        WipeText(typed);
        std::memset(buffer, 0, size);
        return false;
    }
    if (device && remember) {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device->SetPassword(typed.c_str());
    }
    WipeText(typed);
    return true;
}

}  // namespace

bool ResolveDevicePassword(CNetAppliance* device, GlobalPassword& global, char* buffer, uint16_t size,
                           const PasswordInteraction& io)
{
    const bool given = ResolveInto(device, global, buffer, size, io);
    if (given && device) {
        std::string sent(buffer, strnlen(buffer, size));
        global.NoteSent(device->ShortId, sent);
        WipeText(sent);
    }
    return given;
}

bool GetDevicePassword(QWidget* parent, CNetAppliance* device, char* buffer, uint16_t size)
{
    PasswordInteraction io;
    io.warn = [parent](const std::string& text, const std::string& title) {
        uikit::MessageBox(parent, QString::fromLatin1(text.c_str()), QString::fromLatin1(title.c_str()), uikit::MB_OK);
    };
    io.prompt = [parent](CNetAppliance* dev, size_t capacity, std::string& typed, bool& remember) {
        CGetPassword prompt(parent, dev, capacity);
        if (uikit::RunModal(prompt) == uikit::IDCANCEL)
            return false;
        typed = prompt.Password();
        remember = prompt.Remember();
        return true;
    };
    return ResolveDevicePassword(device, TheGlobalPassword(), buffer, size, io);
}

// ---- the first platform's password change ----

bool ChangeDevicePassword(const std::shared_ptr<CNetAppliance>& device, const std::string& oldPassword,
                          const std::string& newPassword)
{
    if (!device || oldPassword.size() > kDevicePasswordMaxLength || newPassword.size() > kDevicePasswordMaxLength)
        return false;
    // The old password is the one the device judges: a refusal counts against the global
    // password only when that is what was typed.
    TheGlobalPassword().NoteSent(device->ShortId, oldPassword);
    if (auto entry = AddValidation(nullptr, device, VALIDATE_ANNOUNCE, kPasswordChangeDelay, kPasswordChangeInterval,
                                   kPasswordChangeTimeout, kPasswordChangeFailure)) {
        entry->order = kPasswordChangeOrder;
        // Only an announcement answering a request sent after this one confirms the change
        // (a late answer to an earlier discovery does not), and only one that shows the
        // device asking for a password exactly when the new one is not empty.
        TieToOrder(entry, !newPassword.empty());
    }

    std::array<uint8_t, kSetPasswordPayloadLength> payload{};
    corva::setText(payload, 0, CV_PASSWORD_FIELD_SIZE, oldPassword);
    corva::setText(payload, CV_PASSWORD_FIELD_SIZE, CV_PASSWORD_FIELD_SIZE, newPassword);
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
    {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device object mutex",
                              "ChangeDevicePassword");
        if (!lock) {
            OPENSSL_cleanse(payload.data(), payload.size());
            return false;
        }
        intf = device->Interface;
        transport = device->Transport;
    }
    const int sent = CV_SendRequest(intf, transport, device.get(), CV_StandardMagic.word1, CV_StandardMagic.word2,
                                    CMD_SET_PASSWORD, 0, 0, payload.data(), payload.size());
    OPENSSL_cleanse(payload.data(), payload.size());
    if (sent != CV_SEND_OK)
        Debug_Printf("%s - password request not sent (%d)", "ChangeDevicePassword", sent);
    return sent == CV_SEND_OK;
}

bool RefusalWatch::Arm(CNetAppliance& device, const char* caller)
{
    refused = ReplyEvent::Create();
    answered = ReplyEvent::Create();
    // A refusal ends the watch whichever write it answers: nothing more goes out with a
    // password the device refused. Only the acknowledgement of the watch's own write,
    // the next one the device is asked for, answers it.
    ReplyWaiterQueue& acknowledgements = device.Acknowledgements;
    if (AddReplyWaiter(device.AckWaiters[kAckPasswordRefused], refused) == 0 &&
        AddReplyWaiter(acknowledgements, answered, acknowledgements.NextAnswer()) == 0)
        return true;
    Debug_Printf("%s - the password refusal cannot be watched", caller);
    return false;
}

bool RefusalWatch::AwaitReplyOn(CNetAppliance& device, uint16_t replyId, const char* caller)
{
    // A write is noted where it goes out as asking for an acknowledgement; the record it
    // is answered with instead is noted here, by the one who knows it, in the place the
    // write is about to take.
    ReplyWaiterQueue& queue = device.ReplyWaiters[replyId];
    if (answered.IsValid() &&
        AddReplyWaiter(queue, answered, queue.NoteRequest(1, device.LastRequestSequence() + 1)) == 0)
        return true;
    Debug_Printf("%s - the answer to the write cannot be awaited", caller);
    return false;
}

WriteAnswer RefusalWatch::AwaitAnswer(CNetAppliance& device, uint16_t replyId, const std::function<int()>& fence,
                                      const char* caller, int tries, std::chrono::milliseconds wait) const
{
    // A write that has an answer of its own ends here; the request behind it goes out
    // only for one that has none (or whose answer is late). A refusal ends it too.
    const auto own = [this] { return Answered() || Refused(); };
    const bool fenced = uikit::UiWaitFor(wait, own) ||
                        RequestUntilAnswered(device, replyId, tries, wait, fence, caller, {}, own);
    // The answer behind the write came, the write's own did not: lost, or overtaken by the
    // answer behind it (a device, or the path to it, need not keep its answers in order).
    // A refusal overtaken so comes before the answer to one more request behind it.
    if (fenced && !own())
        RequestUntilAnswered(device, replyId, std::min(tries, kOvertakenTries), wait, fence, caller, {}, own);
    // The refusal is looked at only now: it came before the answer that ended the wait.
    if (Refused())
        return WriteAnswer::Refused;
    return fenced || Answered() ? WriteAnswer::Taken : WriteAnswer::Silent;
}

int SendDiscoveryTo(CNetAppliance& device)
{
    CNetInterface* intf = nullptr;
    TransportKind transport = 0;
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        intf = device.Interface;
        transport = device.Transport;
    }
    return CV_Discover(intf, static_cast<CV_Transport>(transport), &device);
}

WriteAnswer RefusalWatch::AwaitAnnouncement(CNetAppliance& device, const char* caller) const
{
    return AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, [&device] { return SendDiscoveryTo(device); }, caller);
}

void NoteGlobalPasswordRefused(const CNetAppliance& device)
{
    GlobalPassword& global = TheGlobalPassword();
    if (global.MarkRefused(device.ShortId))
        if (CRegConfigTrawlmark* settings = CRegConfigTrawlmark::Instance())
            global.StoreRefusals(*settings);
}

void ForgetRefusedPassword(CNetAppliance& device)
{
    {
        // The 12-byte field of the first platform, whatever the class.
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device.CNetAppliance::SetPassword("");
    }
    NoteGlobalPasswordRefused(device);
}

void TellPasswordRefused(QWidget* parent, CNetAppliance& device, const std::string& notWritten,
                         const std::string& order)
{
    std::string name;
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        name = device.DeviceName;
    }
    ForgetRefusedPassword(device);
    std::vector<std::string> sections;
    if (!notWritten.empty())
        sections.push_back(notWritten);
    std::vector<std::string> orders;
    if (!order.empty())
        orders.push_back(order);
    uikit::MessageBox(parent, QString::fromLatin1(PasswordRefusalText(name, sections, orders)),
                      QString::fromLatin1(kPasswordErrorTitle),
                      uikit::MB_OK | uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

void TellNoAnswer(QWidget* parent, CNetAppliance& device, const std::string& notConfirmed)
{
    std::string name;
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        name = device.DeviceName;
    }
    uikit::MessageBox(parent,
                      QString::fromLatin1(StringPrintf("Device %s did not answer.\n\nNot confirmed: %s.  Your "
                                                          "changes are kept: check that the device is on the "
                                                          "network and try again.",
                                                          name.c_str(), notConfirmed.c_str())),
                      QStringLiteral("Communication Error"), uikit::MB_OK | uikit::MB_ICONWARNING);
}

PasswordField::~PasswordField()
{
    OPENSSL_cleanse(text.data(), text.size());
}

int RunFirstPlatformSetPassword(QWidget* parent, const std::shared_ptr<CNetAppliance>& device)
{
    if (!device || device->IsTarnholm())
        return uikit::IDCANCEL;
    bool required = false;
    {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        required = device->RequiresPassword();
    }
    int result = uikit::IDCANCEL;
    if (required) {
        CPasswdChange dialog(parent, device);
        result = uikit::RunModal(dialog);
    } else {
        CPasswdNew dialog(parent, device);
        result = uikit::RunModal(dialog);
    }
    if (result == uikit::IDOK) {
        // The next request asks for the new password: whatever was remembered before is
        // no longer the device's, whichever dialog set it.
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device->SetPassword("");
    }
    return result;
}

int RunGlobalPasswordDialog(QWidget* parent, CRegConfigTrawlmark* settings)
{
    GlobalPassword& global = TheGlobalPassword();
    CGlobalPasswordDlg dialog(parent);
    dialog.m_enabled = global.Enabled();
    dialog.m_saved = settings ? settings->intGlobalPasswordSaved != 0 : global.Saved();
    dialog.m_password = global.Text();
    const uint32_t storedSaved = settings ? settings->intGlobalPasswordSaved : 0;
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK) {
        global.TakeOver(dialog.m_enabled, dialog.m_saved, dialog.m_password, settings);
        // A save switch nobody clicked keeps what the settings hold, also a value other
        // than 0 and 1 (any other value counts as on).
        if (settings && !uikit::Acted(dialog.Control<QCheckBox>(CGlobalPasswordDlg::IDC_SAVE)))
            settings->intGlobalPasswordSaved = storedSaved;
    }
    return result;
}

}  // namespace trawlmark
