// A named pipe (FIFO) that a test puts where a program expects a file: while a PipeOpener
// lives, whoever opens the pipe to read it is let go at once (a writer opens it and closes
// it, so the reader reads its end), so that a program that wrongly opens it fails the test
// instead of holding it for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace uitest {

class PipeOpener {
public:
    // Makes the pipe `path` (true when it could).
    static bool Make(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

    explicit PipeOpener(std::string path) : path_(std::move(path))
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                // Only a pipe (the test may put a file of another kind there in turn);
                // the open succeeds only while a reader waits on it (ENXIO otherwise).
                struct stat st {};
                if (::lstat(path_.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_.fetch_add(1);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeOpener()
    {
        stop_.store(true);
        thread_.join();
    }
    PipeOpener(const PipeOpener&) = delete;
    PipeOpener& operator=(const PipeOpener&) = delete;

    // How often a reader waited on the pipe and was let go.
    int ReadersLetGo() const { return opened_.load(); }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

}  // namespace uitest
