#include "trawlmark/shell/shellhelpers.h"

#include "corvalink/debuglog.h"
#include "corvalink/netappliance.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct CodeText {
    unsigned code;
    const char* meaning;
};

const CodeText kClockClasses[] = {
    {6, "Locked to GPS, traceable time"},
    {7, "Previously locked to GPS"},
    {13, "Locked to time code, NTP, etc."},
    {14, "Previously locked to time code, NTP, etc."},
    {52, "Out of holdover spec for class 7, degradation A"},
    {58, "Out of holdover spec for class 14, degradation A"},
    {187, "Out of holdover spec for class 7, degradation B"},
    {193, "Out of holdover spec for class 14, degradation B"},
    {248, "default"},
    {255, "slave only"},
};

const CodeText kClockAccuracies[] = {
    {0x20, "25 nsec or better"},  {0x21, "100 nsec or better"}, {0x22, "250 nsec or better"},
    {0x23, "1 usec or better"},   {0x24, "2.5 usec or better"}, {0x25, "10 usec or better"},
    {0x26, "25 usec or better"},  {0x27, "100 usec or better"}, {0x28, "250 usec or better"},
    {0x29, "1 msec or better"},   {0x2A, "2.5 msec or better"}, {0x2B, "10 msec or better"},
    {0x2C, "25 msec or better"},  {0x2D, "100 msec or better"}, {0x2E, "250 msec or better"},
    {0x2F, "1 sec or better"},    {0x30, "10 sec or better"},
};

template <std::size_t N>
const char* Find(const CodeText (&table)[N], unsigned code)
{
    for (const auto& row : table)
        if (row.code == code)
            return row.meaning;
    return nullptr;
}

QString NumberWith(unsigned code, const char* meaning)
{
    return QStringLiteral("%1, %2").arg(code).arg(QLatin1String(meaning));
}

}  // namespace

void CopyFixedString(char* dest, const char* src, int32_t len)
{
    if (!dest || len <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(len);
    const std::size_t length = src ? strnlen(src, size - 1) : 0;
    if (length > 0)
        std::memcpy(dest, src, length);
    std::memset(dest + length, 0, size - length);
}

QString FormatUnsigned(uint32_t value)
{
    return QString::number(value);
}

QString PtpClockClassText(unsigned code)
{
    const char* meaning = Find(kClockClasses, code);
    return meaning ? NumberWith(code, meaning) : QString::number(code);
}

QString PtpClockAccuracyText(unsigned code)
{
    const char* meaning = Find(kClockAccuracies, code);
    return NumberWith(code, meaning ? meaning : "unknown");
}

QString PtpClockIdentityText(const uint8_t* identity)
{
    if (!identity)
        return {};
    QString text;
    for (int i = 0; i < 8; ++i) {
        if (i > 0)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(identity[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

void ReportUnsentRequest(QWidget* parent, const char* caller, const char* what, int rc)
{
    if (rc == CV_SEND_OK)
        return;
    Debug_Printf("%s - %s was not sent (%d)", caller, what, rc);
    uikit::MessageBox(parent,
                      QStringLiteral("%1 could not be sent to the device (error %2).  Check that the device is "
                                     "still on the network and try again.")
                          .arg(QString::fromLatin1(what))
                          .arg(rc),
                      QStringLiteral("Communication Error"), uikit::MB_OK | uikit::MB_ICONWARNING);
}

QValidator* MakeLatin1Validator(QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x{0001}-\\x{00FF}]*")), parent);
}

bool RefuseOutsideLatin1(QWidget* parent, QLineEdit* edit, const QString& field, const QString& title)
{
    if (!RefuseOutsideLatin1(parent, edit->text(), field, title))
        return false;
    edit->setFocus();
    edit->selectAll();
    return true;
}

bool RefuseOutsideLatin1(QWidget* parent, const QString& text, const QString& field, const QString& title)
{
    if (uikit::IsLatin1(text))
        return false;
    uikit::MessageBox(parent,
                      QStringLiteral("%1 holds a character outside the Latin-1 character set (Western European), "
                                     "which the device cannot store.  Please enter a new value.")
                          .arg(field),
                      title, uikit::MB_OK | uikit::MB_ICONERROR | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    return true;
}

bool RequestUntilAnswered(CNetAppliance& device, uint16_t replyId, int tries, std::chrono::milliseconds wait,
                          const std::function<int()>& send, const char* caller,
                          const std::function<void()>& afterWait, const std::function<bool()>& stop)
{
    ReplyWaiterQueue& queue = device.ReplyWaiters[replyId];
    // The device answers in order: the replies it still owes to requests sent before come
    // first, and only the one after them answers a request sent here. At most tries - 1
    // count as owed, so that the requests sent here can always make up for lost answers.
    const uint64_t replies = queue.Replies();
    const uint64_t requests = queue.Requests();
    const uint64_t most = tries > 1 ? static_cast<uint64_t>(tries - 1) : 0;
    const uint64_t owed = requests > replies ? std::min(requests - replies, most) : 0;
    // Each try waits for the answer to its own request (the first for the reply after
    // those owed), which moves up when the device is found to have lost answers owed
    // before it; any try's answer will do.
    std::vector<ReplyEvent> answers;
    const auto anyAnswered = [&answers] {
        return std::any_of(answers.begin(), answers.end(), [](const ReplyEvent& e) { return e.IsSet(); });
    };
    bool answered = false;
    bool stopped = false;
    int attempt = 0;
    while (attempt < tries && !answered && !stopped) {
        ++attempt;
        answers.push_back(ReplyEvent::Create());
        if (AddReplyWaiter(queue, answers.back(), attempt == 1 ? replies + owed + 1 : queue.NextAnswer()) != 0)
            Debug_Printf("%s - the answer to request %d for reply %u cannot be awaited", caller, attempt, replyId);
        // The request notes itself on the queue as it goes out.
        const int rc = send();
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - request %d for reply %u not sent (%d)", caller, attempt, replyId, rc);
        uikit::UiWaitFor(wait, [&] {
            answered = anyAnswered();
            stopped = stop && stop();
            return answered || stopped;
        });
        if (afterWait)
            afterWait();
    }
    // Only the requests sent after the one answered can still be owed; a device that
    // answered nothing at all through every try lost them (it was away or restarting),
    // and owes nothing to a later wait.
    if (answered)
        queue.OweAtMost(static_cast<uint64_t>(attempt - 1));
    else if (!stopped && queue.Replies() == replies)
        queue.OweAtMost(0);
    return answered;
}

void RunOffGuiThread(const std::function<void()>& work)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true, std::memory_order_release);
    });
    // No time limit: the work ends by itself (a name server gives up in its own time).
    while (!uikit::UiWaitFor(std::chrono::milliseconds(1000),
                             [&] { return finished.load(std::memory_order_acquire); }))
        ;
    worker.join();
}
