// Closing the debug log: off first, then the file; harmless when never opened; bounded
// when a writer is stuck behind another process's lock on the file.
#include "corvalink/debuglog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How many descriptors of this process refer to `path`.
int OpenDescriptorsOf(const std::string& path)
{
    int n = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* e = ::readdir(dir)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<size_t>(len)) == path)
            ++n;
    }
    ::closedir(dir);
    return n;
}

class DebugLogClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qv-logclose-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = tmpl;
    }
    void TearDown() override
    {
        Debug_Close();
        std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(DebugLogClose, ClosingALogNeverOpenedDoesNothing)
{
    ASSERT_FALSE(Debug_IsEnabled());
    Debug_Close();
    Debug_Close();
    EXPECT_FALSE(Debug_IsEnabled());
    Debug_Printf("not written anywhere");
    // The log still opens normally afterwards.
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Flashwright");
    Debug_Printf("first line");
    EXPECT_NE(ReadAll(path_).find("first line"), std::string::npos);
}

TEST_F(DebugLogClose, NoLineAfterCloseAndTheFileIsClosed)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Flashwright");
    EXPECT_EQ(OpenDescriptorsOf(path_), 1);
    Debug_Printf("before close");
    Debug_Close();
    EXPECT_FALSE(Debug_IsEnabled());
    EXPECT_EQ(OpenDescriptorsOf(path_), 0);
    Debug_Printf("after close");
    DebugLogLevel = 7;
    Debug_Print(1, "after close, with a level");
    DebugLogLevel = 0;
    const std::string text = ReadAll(path_);
    EXPECT_NE(text.find("before close"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST_F(DebugLogClose, ReopenAfterCloseWritesAgain)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Flashwright");
    Debug_Close();
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Flashwright");
    Debug_Printf("second session");
    EXPECT_NE(ReadAll(path_).find("second session"), std::string::npos);
}

TEST_F(DebugLogClose, WriterStuckOnTheFileLockDoesNotHoldCloseAndWritesNothingLater)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Flashwright");
    // Another "process" (an open file description of its own) holds the file's lock.
    const int other = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    std::thread writer([] { Debug_Printf("stuck line"); });
    // Give the writer time to take the log's own lock and wait for the file's.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto closing = std::async(std::launch::async, [] { Debug_Close(); });
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Debug_Close waited for a writer without limit";
    EXPECT_FALSE(Debug_IsEnabled());
    Debug_Printf("line after close");

    ::flock(other, LOCK_UN);
    writer.join();
    ::close(other);
    EXPECT_EQ(ReadAll(path_).find("line after close"), std::string::npos);
    // Closing again once the writer is gone closes the file for good.
    Debug_Close();
    EXPECT_EQ(OpenDescriptorsOf(path_), 0);
}

}  // namespace
