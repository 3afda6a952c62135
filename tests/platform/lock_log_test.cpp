/*
 * Checks what a failed lock attempt writes to the debug log, by reading the log file back. A
 * global environment opens one log before the first test and closes and deletes it after the last,
 * so the tests share a single growing file. Each test notes the file's length when it starts and
 * compares only the text added since. The log is still open at that point, so the checks need
 * every line to have reached the file by the time the logging call returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "corvalink/debuglog.h"
#include "corvalink/platform/event.h"
#include "corvalink/platform/mutex.h"

using corva::Event;
using corva::TimedLock;
using corva::TimedMutex;

namespace {

// The debug log opens once per process: one plain file log (no prefixes, no banner)
// for the whole binary, read back by the tests.
class LogFile : public ::testing::Environment {
public:
    static std::string path;

    void SetUp() override
    {
        path = (std::filesystem::temp_directory_path() /
                ("platform_lock_log_" + std::to_string(::getpid()) + ".log"))
                   .string();
        // Process ids are reused, so a file of the same name may remain from a run that ended
        // before TearDown.
        std::filesystem::remove(path);
        Debug_Init(path.c_str(), DEBUG_TO_FILE, "Trawlmark");
    }
    void TearDown() override
    {
        Debug_Close();
        std::filesystem::remove(path);
    }
};
std::string LogFile::path;

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering during
// static initialization puts it in place before the run starts.
const auto* const kLogFile = ::testing::AddGlobalTestEnvironment(new LogFile);

std::string ReadLog()
{
    // Binary mode leaves the \r\n line ends untranslated, as the expected texts spell them out.
    std::ifstream in(LogFile::path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a test adds to the log.
class LockLogTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = ReadLog().size(); }
    std::string Written() const { return ReadLog().substr(before_); }

private:
    size_t before_ = 0;
};

constexpr const char* kFormat = "%s - unexpected failure to obtain global interface list mutex";

TEST_F(LockLogTest, SuccessLogsNothing)
{
    TimedMutex mutex;
    {
        TimedLock<TimedMutex> lock(mutex, 2000, kFormat, "CV_Init");
        EXPECT_TRUE(lock);
    }
    {
        TimedLock<TimedMutex> lock(mutex, 0, kFormat, "CV_Init");
        EXPECT_TRUE(lock);
    }
    EXPECT_EQ(Written(), "");
}

TEST_F(LockLogTest, FailureLogsTheCallersLineOnce)
{
    TimedMutex mutex;
    Event held, release;
    std::thread holder([&] {
        mutex.lock();
        held.Set();
        release.Wait(corva::kInfinite);
        mutex.unlock();
    });
    // From this signal on the other thread surely holds the mutex, so each try below has to fail.
    ASSERT_EQ(held.Wait(10000), corva::WaitResult::Signalled);
    {
        TimedLock<TimedMutex> lock(mutex, 50, kFormat, "CV_Init");
        EXPECT_FALSE(lock);
    }
    {
        TimedLock<TimedMutex> lock(mutex, 0, "%s - unabled to obtain interface mutex", "CV_CloseInterface");
        EXPECT_FALSE(lock);
    }
    {
        TimedLock<TimedMutex> quiet(mutex, 0, nullptr, "CV_Init");  // no format: nothing to log
        EXPECT_FALSE(quiet);
    }
    release.Set();
    holder.join();
    EXPECT_EQ(Written(),
              "CV_Init - unexpected failure to obtain global interface list mutex\r\n"
              "CV_CloseInterface - unabled to obtain interface mutex\r\n");
}

TEST_F(LockLogTest, LogLockFailureWritesTheFormattedLine)
{
    corva::LogLockFailure("%s - unable to obtain global interface list mutex", "CV_CloseInterface");
    // A null caller prints as an empty string, which leaves the line starting with the space
    // before the dash.
    corva::LogLockFailure("%s - caller missing", nullptr);
    EXPECT_EQ(Written(),
              "CV_CloseInterface - unable to obtain global interface list mutex\r\n"
              " - caller missing\r\n");
}

}  // namespace
