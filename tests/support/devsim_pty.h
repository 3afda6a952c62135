// The device simulator on a pseudo-terminal of its own and on no network, for the tests of
// the USB port path: its control socket and the port's link live in a new folder under
// /tmp, removed when it stops.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devsim_client.h"

extern char** environ;

class DevsimOnPty {
public:
    DevsimOnPty() = default;
    DevsimOnPty(const DevsimOnPty&) = delete;
    DevsimOnPty& operator=(const DevsimOnPty&) = delete;
    ~DevsimOnPty() { Stop(); }

    // Starts the simulator at `program` in a new folder made from `folderTemplate` (a
    // mkdtemp template, short: the control socket's path must fit a Unix socket address)
    // and connects to its control socket; false, with Error() saying why, when it did not
    // come up.
    bool Start(const char* program, const char* folderTemplate)
    {
        std::vector<char> dir(folderTemplate, folderTemplate + std::char_traits<char>::length(folderTemplate) + 1);
        if (!::mkdtemp(dir.data())) {
            error_ = std::string("cannot make ") + folderTemplate;
            return false;
        }
        folder_ = dir.data();
        control_ = folder_ + "/ctl";
        link_ = folder_ + "/port";
        // --pty alone keeps the simulator off every network interface; say so anyway.
        std::vector<std::string> args = {program, "--control", control_, "--pty", link_, "--no-network",
                                         "--die-with-parent"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            error_ = std::string("cannot start ") + program;
            return false;
        }
        // The control socket appears last: once connected, the port's link is in place.
        if (!client.Connect(control_.c_str(), std::chrono::seconds(10))) {
            error_ = "devsim did not start";
            return false;
        }
        return true;
    }

    // Asks the simulator to quit and waits up to 5 s for it to end, killing it then, and
    // removes the folder; false when it had to be killed. Once only; true after that.
    bool Stop()
    {
        bool ended = true;
        if (pid_ > 0) {
            if (client.Connected())
                client.Command("quit", std::chrono::seconds(5));
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    ended = false;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            pid_ = -1;
        }
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            folder_.clear();
        }
        return ended;
    }

    // The slave side of the simulator's pseudo-terminal (where the link points), or empty.
    std::string Slave() const
    {
        char target[256] = {};
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    }

    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }
    const std::string& LinkPath() const { return link_; }

    devsim::Client client;

private:
    std::string folder_, control_, link_, error_;
    pid_t pid_ = -1;
};
