// The seeded sweep of boxes raised from outside the window during the waits that hold the
// person's input: a device's notice with a chosen request of a road, and the debug log's
// fault at a chosen moment of its waits. A run prints its seed; QV_NOTICE_SEED replays it
// (scripts/notice-sweep runs new ones).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include "box_clicker.h"
#include "corvalink/debuglog.h"
#include "corvalink/dispatcher.h"
#include "uikit/programstart.h"
#include "uikit/uiwait.h"

namespace sweep {

// The seed of this run: QV_NOTICE_SEED when set, else the one CI runs.
inline uint32_t NoticeSeed()
{
    const char* text = std::getenv("QV_NOTICE_SEED");
    const uint32_t seed = text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 99u;
    std::printf("notice sweep seed %u (QV_NOTICE_SEED=%u replays it)\n", seed, seed);
    return seed;
}

// A notice a device may send, and the box the program shows for it (none: empty title).
struct Notice {
    uint16_t code;
    const char* title;
    const char* text;
};

// The notices of the dispatcher's table, for a device whose family confirms a drop-frame
// command or not, and a code the program drops.
inline std::vector<Notice> Notices(bool dropFrameFamily)
{
    std::vector<Notice> out = {
        {0x8028, "Relay Schedule", "Not Allowed, Must disable Free Schedule first"},
        {0x8029, "Relay Schedule", "Not Allowed, Must disable Basic Schedule first"},
        {0x803D, "", ""},
        {0x80B6, "", ""},
    };
    if (dropFrameFamily)
        out[2] = {0x803D, "Acknowledged", "The device received the command to jam drop frame."};
    return out;
}

// One case of a road's sweep: the notice, the request it comes with (1 to the road's
// choices), and when the log fails: after `ticks` ticks of the waits, on the GUI thread or
// on another thread.
struct Case {
    Notice notice{};
    unsigned at = 1;
    int ticks = 0;
    bool otherThread = false;
    std::string trace;
    // The boxes it brings: the notice's (when it has one) and the log fault's.
    size_t Boxes() const { return *notice.title ? 2 : 1; }
    // devsim's line that plans the notice for `mac`, counting only requests of `on` (0: all).
    std::string NoticeLine(const std::string& mac, int on = 0) const
    {
        return "notice mac=" + mac + " code=" + std::to_string(notice.code) + " at=" + std::to_string(at) +
               (on ? " on=" + std::to_string(on) : std::string());
    }
};

// The cases of one road's sweep, drawn from the run's seed, and a folder for their logs.
class Sweep {
public:
    explicit Sweep(bool dropFrameFamily) : rng_(NoticeSeed()), notices_(Notices(dropFrameFamily)) {}

    // The next case; the library hears notices anew (no repeat held back from the last).
    Case Next(int round, unsigned choices, int maxTicks = 5)
    {
        CV_ResetNoticeLimit();
        Case c;
        c.notice = notices_[rng_() % notices_.size()];
        c.at = 1 + static_cast<unsigned>(rng_() % choices);
        c.ticks = static_cast<int>(rng_() % static_cast<unsigned>(maxTicks + 1));
        c.otherThread = rng_() % 2 == 1;
        c.trace = "round " + std::to_string(round) + ": notice " + std::to_string(c.notice.code) + " at request " +
                  std::to_string(c.at) + ", log fault after " + std::to_string(c.ticks) + " ticks" +
                  (c.otherThread ? " on another thread" : "");
        return c;
    }
    // A number the road draws for itself (the row it changes, the value it types).
    uint32_t Draw() { return rng_(); }
    std::string LogPath(int round) const
    {
        return dir_.filePath(QStringLiteral("trawlmark%1.log").arg(round)).toStdString();
    }

private:
    std::mt19937 rng_;
    std::vector<Notice> notices_;
    QTemporaryDir dir_;
};

// Fails the debug log's writes from a moment inside a wait that holds the input: once such
// a wait is running and `ticks` more 5-ms ticks of it passed, the log file may grow no more
// (RLIMIT_FSIZE at its size) and a line is written, on the GUI thread or on another thread.
// The log is open on `path` with the program's fault handler while this lives (a log the
// test had open is closed first, and opened again on `reopen` afterwards when given).
class LogFaultInWait {
public:
    LogFaultInWait(const std::string& path, const Case& c, std::string reopen = {})
        : path_(path), reopen_(std::move(reopen)), ticks_(c.ticks), otherThread_(c.otherThread)
    {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        Debug_Close();
        Debug_Init(path.c_str(), DEBUG_TO_FILE, "Trawlmark");
        Debug_SetFaultHandler(uikit::ProgramStart::LogFaultHandler("Trawlmark"));
        Debug_Printf("the sweep's log");
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    ~LogFaultInWait()
    {
        Restore();
        Debug_SetFaultHandler({});
        Debug_Close();
        if (!reopen_.empty())
            Debug_Init(reopen_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    }
    LogFaultInWait(const LogFaultInWait&) = delete;
    LogFaultInWait& operator=(const LogFaultInWait&) = delete;

    // Whether the fault came inside a wait.
    bool Failed() const { return failed_; }
    // Runs `then` inside the wait, right after the fault: a test that holds a device's
    // answers to keep the wait going lets them go here, so the fault comes inside the wait
    // by construction, however few ticks a busy machine gives the wait.
    void AfterFault(std::function<void()> then) { afterFault_ = std::move(then); }

private:
    void Tick()
    {
        if (failed_ || !uikit::UiWaitInProgress() || ticks_-- > 0)
            return;
        failed_ = true;
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            ADD_FAILURE() << "no log file " << path_;
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(st.st_size);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (otherThread_) {
            std::thread writer([] { Debug_Printf("a line the disk does not take"); });
            writer.join();
        } else {
            Debug_Printf("a line the disk does not take");
        }
        Restore();
        if (afterFault_)
            afterFault_();
    }
    void Restore() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

    std::string path_;
    std::string reopen_;
    int ticks_;
    bool otherThread_;
    bool failed_ = false;
    std::function<void()> afterFault_;
    rlimit saved_{};
    QTimer timer_;
};

// The boxes a case expects, each answered with OK.
inline void ExpectBoxes(uitest::BoxClicker& boxes, const Case& c)
{
    for (size_t n = 0; n < c.Boxes(); ++n)
        boxes.Expect(QMessageBox::Ok);
}

// Waits as a person does (the input going on) until the case's boxes came and went.
inline bool AwaitBoxes(const uitest::BoxClicker& boxes, const Case& c, size_t others = 0)
{
    return uikit::UiWaitFor(
        std::chrono::seconds(30), [&] { return boxes.Boxes().size() == c.Boxes() + others && !boxes.BoxOpen(); },
        std::chrono::milliseconds(20), uikit::Input::Delivered);
}

// Every box of the case was shown once no wait held the input, took its click, and is one
// of those expected; none is left to show.
inline void CheckBoxes(const uitest::BoxClicker& boxes, const Case& c)
{
    const Notice& notice = c.notice;
    int noticeBoxes = 0, logBoxes = 0;
    for (const auto& box : boxes.Boxes()) {
        SCOPED_TRACE(box.title.toStdString());
        EXPECT_TRUE(box.tookTheClick);
        EXPECT_FALSE(box.openedInAWait);
        if (*notice.title && box.title == QString::fromLatin1(notice.title)) {
            ++noticeBoxes;
            EXPECT_EQ(box.text, QString::fromLatin1(notice.text));
        } else if (box.title == QString::fromLatin1(uikit::kLogFaultTitle)) {
            ++logBoxes;
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("The debug log file cannot be written: cannot write the log file")))
                << box.text.toStdString();
        } else {
            ADD_FAILURE() << "unexpected box: " << box.text.toStdString();
        }
    }
    EXPECT_EQ(noticeBoxes, *notice.title ? 1 : 0);
    EXPECT_EQ(logBoxes, 1);
    EXPECT_EQ(uikit::OutsideWaitPending(), 0u);
}

}  // namespace sweep
