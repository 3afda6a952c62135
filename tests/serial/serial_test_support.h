// Helpers of the serial-port tests: a pseudo-terminal pair standing in for a device on
// a port, and a capture of the debug log.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "corvalink/debuglog.h"

// The far end ("the device") holds the master; the code under test opens the slave's
// path like any port.
class PtyPair {
public:
    PtyPair()
    {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            path_ = name;
            ::close(slave);  // the code under test opens its own
        }
    }
    ~PtyPair() { CloseMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // Writes all of `text` (blocking).
    bool Write(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until `want` bytes came or `timeoutMs` passed without any.
    std::string Read(size_t want, int timeoutMs = 3000)
    {
        std::string got;
        while (got.size() < want) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Sends the debug log to a temporary file for the life of the object.
class LogCapture {
public:
    explicit LogCapture(int level = 0)
    {
        char name[] = "/tmp/serial_test_log_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        path_ = name;
        Debug_Close();
        DebugLogLevel = level;
        Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    }
    ~LogCapture()
    {
        Debug_Close();
        DebugLogLevel = 0;
        ::unlink(path_.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Contains(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }
    void Clear() const
    {
        if (::truncate(path_.c_str(), 0) != 0)
            ADD_FAILURE() << "cannot empty the log file";
    }

private:
    std::string path_;
};
